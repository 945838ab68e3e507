/*
 * Reads a keyboard map's text into a pattern of degrees and works out which degree a key plays.
 * HeaderReader takes the header values in their fixed order and remembers the first problem; the
 * pattern lines follow, up to the map's size. Looking up a key splits its distance from the middle
 * key into whole repeats of the pattern and an index within it.
 */
#include "Tuning/KeyboardMap.h"

#include <cmath>

namespace
{
using Problem = TuningFileLines::Problem;

// A whole number, with its sign, at the start of the line; what follows a space is no part of it.
std::optional<int> wholeNumberIn (const juce::String& line)
{
    // Nine digits at most fit an int, and the length difference allows a single sign, so "+-5" is
    // refused. "12 notes" gives 12.
    const auto value = line.trim().initialSectionNotContaining (" \t");
    const auto digits = value.trimCharactersAtStart ("+-");

    if (digits.isEmpty() || digits.length() > 9 || ! digits.containsOnly ("0123456789") || value.length() - digits.length() > 1)
        return std::nullopt;
    return value.getIntValue();
}

std::optional<double> frequencyIn (const juce::String& line)
{
    // The character check refuses "440Hz", whose leading number getDoubleValue would otherwise
    // accept. In "440 Hz" the unit is already cut off at the space.
    const auto value = line.trim().initialSectionNotContaining (" \t");

    if (value.isEmpty() || ! value.containsOnly ("0123456789.eE+-") || ! value.containsAnyOf ("0123456789"))
        return std::nullopt;

    const auto frequency = value.getDoubleValue();
    return std::isfinite (frequency) ? std::optional<double> (frequency) : std::nullopt;
}

// Rounds down, where plain division rounds towards zero: -1 by 12 gives -(12 / 12) = -1, and -13
// gives -(24 / 12) = -2. The divisor must be above 0.
int floorDivision (int value, int divisor) noexcept
{
    return value >= 0 ? value / divisor : -((divisor - 1 - value) / divisor);
}

// Reads the map's header lines in their order, each once, stopping at the first problem.
class HeaderReader
{
public:
    explicit HeaderReader (TuningFileLines& fileLines) : lines (fileLines) {}

    // The words in `what` go into both messages, the one for a missing line and the one for a bad
    // value. Both limits are themselves allowed.
    std::optional<int> number (const char* what, int lowest, int highest)
    {
        const auto line = nextLine (what);
        if (! line)
            return std::nullopt;

        const auto value = wholeNumberIn (line->text);
        if (! value || *value < lowest || *value > highest)
        {
            problem = Problem { line->number, line->text.trim().quoted() + " is not " + what + " from " + juce::String (lowest)
                                                  + " to " + juce::String (highest) };
            return std::nullopt;
        }
        lastLine = line->number;
        return value;
    }

    std::optional<double> frequency()
    {
        const auto line = nextLine ("the reference frequency");
        if (! line)
            return std::nullopt;

        const auto value = frequencyIn (line->text);
        if (! value || *value <= 0.0)
        {
            problem = Problem { line->number, line->text.trim().quoted() + " is not a frequency in hertz above 0" };
            return std::nullopt;
        }
        return value;
    }

    std::optional<Problem> problem;
    // The line of the last whole number accepted; the next call to number moves it on, so a caller
    // that needs it for a later message copies it at once.
    int lastLine = 0;

private:
    // Reads nothing more once there is a problem, which keeps the first one from being overwritten
    // by those that would follow from it.
    std::optional<TuningFileLines::Line> nextLine (const char* what)
    {
        if (problem)
            return std::nullopt;

        auto line = lines.next();
        if (! line)
            problem = Problem { lines.lineAfterEnd(), juce::String ("the file ends before ") + what };
        return line;
    }

    TuningFileLines& lines;
};
} // namespace

std::variant<KeyboardMap, TuningFileLines::Problem> KeyboardMap::read (const juce::String& text)
{
    TuningFileLines lines (text);
    HeaderReader header (lines);
    KeyboardMap map;

    const auto size = header.number ("the map's size", 0, longestPattern);
    const auto first = header.number ("the first key to retune", 0, 127);
    const auto last = header.number ("the last key to retune", 0, 127);
    const auto lastKeyLine = header.lastLine;
    const auto middle = header.number ("the middle key", 0, 127);
    const auto reference = header.number ("the reference key", 0, 127);
    const auto referenceLine = header.lastLine;
    const auto frequency = header.frequency();
    // The upper limit keeps patternDegreeOf within int: 127 repeats of 1048576 degrees come to
    // about 133 million, and adding a nine-digit degree still stays below 2147483647.
    const auto octave = header.number ("the degree of the formal octave", 0, 1 << 20);

    // One check is enough for all the values above: with no problem set, each of them was read and
    // can be dereferenced.
    if (header.problem)
        return *header.problem;

    if (*first > *last)
        return Problem { lastKeyLine, "the last key to retune is below the first" };

    map.size = *size;
    map.firstKey = *first;
    map.lastKey = *last;
    map.middleKey = *middle;
    map.referenceKey = *reference;
    map.referenceFrequency = *frequency;
    map.formalOctave = *octave;

    for (auto line = lines.nextWithText(); line; line = lines.nextWithText())
    {
        // Checked before the line is read as an entry, so a map of size 0 refuses its first
        // pattern line whatever it holds.
        if ((int) map.pattern.size() == map.size)
            return Problem { line->number, "more keys in the pattern than the map's size, " + juce::String (map.size) };

        const auto entry = line->text.trim().initialSectionNotContaining (" \t");
        const auto degree = wholeNumberIn (entry);

        if (entry.equalsIgnoreCase ("x"))
            map.pattern.push_back (std::nullopt);
        else if (degree)
            map.pattern.push_back (degree);
        else
            return Problem { line->number, entry.quoted() + " is neither a degree nor x" };
    }

    // The reference key's frequency is given for the degree it plays: it must play one.
    if (map.size > 0 && ! map.patternDegreeOf (map.referenceKey, 1))
        return Problem { referenceLine, "the reference key " + juce::String (map.referenceKey) + " plays no degree" };

    return map;
}

std::optional<int> KeyboardMap::degreeOf (int key, int scaleDegrees) const noexcept
{
    if (key < firstKey || key > lastKey)
        return std::nullopt;
    return patternDegreeOf (key, scaleDegrees);
}

std::optional<int> KeyboardMap::referenceDegree (int scaleDegrees) const noexcept
{
    // Skips degreeOf's check against firstKey and lastKey.
    return patternDegreeOf (referenceKey, scaleDegrees);
}

std::optional<int> KeyboardMap::patternDegreeOf (int key, int scaleDegrees) const noexcept
{
    const auto fromMiddle = key - middleKey;

    if (size == 0)
        return fromMiddle;

    // With size 12 and middle key 60, key 59 is -1 from the middle: repeats is -1 and index 11. If
    // that entry is 11 and the pattern repeats at degree 12, the key plays 11 - 12 = -1. Rounding
    // down is what keeps index from going negative.
    const auto repeats = floorDivision (fromMiddle, size);
    const auto index = (size_t) (fromMiddle - repeats * size);

    if (index >= pattern.size() || ! pattern[index])
        return std::nullopt;

    const auto degreesPerRepeat = formalOctave > 0 ? formalOctave : scaleDegrees;
    return *pattern[index] + repeats * degreesPerRepeat;
}
