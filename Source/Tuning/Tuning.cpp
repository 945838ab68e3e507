/*
 * Builds tunings from file texts and turns a tuning into the frequency of each key. A tuning is
 * not changed in place: a copy takes a new text together with what was parsed from it, so the two
 * stay in step, and a refused text gives a problem and no tuning. For the frequencies, the map
 * turns a key into a degree and the scale turns that degree into cents.
 */
#include "Tuning/Tuning.h"

#include "Tuning/KeyboardTuning.h"

#include <cmath>

Tuning::Made Tuning::with (File file, const juce::String& text) const
{
    return file == File::scale ? withScale (text) : withMap (text);
}

namespace
{
// A file read: the tuning that `use` makes of it, or why it was refused.
template <typename Parsed, typename Use>
Tuning::Made madeFrom (std::variant<Parsed, TuningFileLines::Problem>&& read, Use&& use)
{
    if (auto* problem = std::get_if<TuningFileLines::Problem> (&read))
        return { std::nullopt, problem->describe() };

    return { use (std::move (std::get<Parsed> (read))), {} };
}
} // namespace

Tuning::Made Tuning::withScale (const juce::String& text) const
{
    return madeFrom (ScalaScale::read (text),
                     [&] (ScalaScale&& read)
                     {
                         auto tuning = *this;
                         tuning.scaleText = text;
                         tuning.scale = std::move (read);
                         return tuning;
                     });
}

Tuning::Made Tuning::withMap (const juce::String& text) const
{
    return madeFrom (KeyboardMap::read (text),
                     [&] (KeyboardMap&& read)
                     {
                         auto tuning = *this;
                         tuning.mapText = text;
                         tuning.map = std::move (read);
                         return tuning;
                     });
}

Tuning::Made Tuning::fromTexts (const juce::String& scaleText, const juce::String& mapText)
{
    // Starts from equal temperament, so an empty text leaves that half at its default.
    Made made { Tuning(), {} };

    if (scaleText.isNotEmpty())
    {
        made = made.tuning->withScale (scaleText);
        if (! made.tuning)
            made.problem = "the scale, " + made.problem;
    }

    // A refused scale has left no tuning to put a map on, so its problem is the one reported.
    if (made.tuning && mapText.isNotEmpty())
    {
        made = made.tuning->withMap (mapText);
        if (! made.tuning)
            made.problem = "the keyboard map, " + made.problem;
    }

    return made;
}

juce::String Tuning::getName() const
{
    // Only a loaded scale without a description is named by its count, such as "19-note scale".
    auto name = scaleText.isEmpty() || scale.getDescription().isNotEmpty() ? scale.getDescription()
                                                                           : juce::String (scale.getNumDegrees()) + "-note scale";
    return mapText.isEmpty() ? name : name + ", mapped";
}

Tuning::Frequencies Tuning::frequencies() const
{
    Frequencies hertz {};
    const auto degrees = scale.getNumDegrees();
    // Subtracting these cents makes the reference degree play exactly the reference frequency;
    // degree 0 stands in when the map gives none.
    const auto referenceCents = scale.centsOf (map.referenceDegree (degrees).value_or (0));

    for (int key = 0; key < numKeys; ++key)
        if (const auto degree = map.degreeOf (key, degrees))
        {
            // With a reference of 440 Hz, 1200 cents above it gives 440 * 2 = 880 Hz. Keys without
            // a degree keep their 0 and skip the limits.
            const auto cents = scale.centsOf (*degree) - referenceCents;
            hertz[(size_t) key] = juce::jlimit (KeyboardTuning::lowestFrequency, KeyboardTuning::highestFrequency,
                                                map.getReferenceFrequency() * std::pow (2.0, cents / 1200.0));
        }

    return hertz;
}
