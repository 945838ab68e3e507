/*
 * Turns a scale file's text into a list of pitches in cents above degree 0, and extends that list
 * to any degree. The description, the count and the pitch lines are read in that order, and the
 * first line that doesn't fit ends the reading with its number and a reason. Degree 0 isn't
 * stored, and the last pitch is the period by which the scale repeats.
 */
#include "Tuning/ScalaScale.h"

#include <cmath>
#include <limits>

namespace
{
using Problem = TuningFileLines::Problem;

// A run of decimal digits at `text`, as a number, moving past it; nothing where there is no digit.
std::optional<double> digitsAt (juce::String::CharPointerType& text)
{
    if (! juce::CharacterFunctions::isDigit (*text))
        return std::nullopt;

    // A double takes digit runs too long for an int without overflowing, so readPitch can compare
    // the result with largestRatioTerm afterwards.
    double value = 0.0;
    while (juce::CharacterFunctions::isDigit (*text))
        value = value * 10.0 + (double) (text.getAndAdvance() - '0');
    return value;
}

// The largest numerator or denominator a scale file may hold.
constexpr double largestRatioTerm = (double) std::numeric_limits<int>::max();

// One pitch line: cents when the value has a period, a ratio ("a/b", or "a" for a/1) otherwise;
// spaces before it and anything after it are no part of it.
std::variant<double, juce::String> readPitch (const juce::String& line)
{
    const auto trimmed = line.trimStart();
    // This pointer walks through the characters trimmed owns, so trimmed has to stay alive as long
    // as it does.
    auto text = trimmed.getCharPointer();
    const auto shown = line.trim().quoted();
    const bool negative = *text == '-';

    if (*text == '-' || *text == '+')
        ++text;

    auto whole = digitsAt (text);

    if (*text == '.')
    {
        ++text;
        auto fraction = text;
        const auto digits = juce::String (fraction).initialSectionContainingOnly ("0123456789");

        // One side of the period is enough: "5." gives 5 cents and ".5" gives 0.5, but a period
        // alone is refused.
        if (! whole && digits.isEmpty())
            return shown + " is neither cents nor a ratio";

        const auto cents = whole.value_or (0.0) + ("0." + digits).getDoubleValue();
        // The sign is put on at the end, over whole and fraction together. Cents may be negative,
        // while the ratios below may not.
        return negative ? -cents : cents;
    }

    // A value with a period anywhere is cents, and these are not.
    if (! whole || trimmed.initialSectionNotContaining (" \t").containsChar ('.'))
        return shown + " is neither cents nor a ratio (cents hold a period, a ratio is a/b or a whole number)";

    double denominator = 1.0;
    if (*text == '/')
    {
        ++text;
        const auto below = digitsAt (text);
        if (! below)
            return shown + " is no ratio: a/b needs whole numbers";
        denominator = *below;
    }

    if (*whole > largestRatioTerm || denominator > largestRatioTerm)
        return shown + " is no ratio: its numbers go up to 2147483647";

    // log2 has no finite result for a zero on either side, so these must be turned away before the
    // conversion.
    if (negative || *whole == 0.0 || denominator == 0.0)
        return shown + " is no ratio above zero";

    // An octave is 1200 cents: 2/1 gives 1200, and 3/2 about 701.955.
    return 1200.0 * std::log2 (*whole / denominator);
}

// The count line: a whole number, spaces allowed around it.
std::optional<int> readCount (const juce::String& line)
{
    const auto trimmed = line.trim();
    const auto digits = trimmed.initialSectionContainingOnly ("0123456789");

    // Unlike a pitch line, the count line may hold nothing after its number: "12 notes" is
    // refused. Nine digits at most keep the value within int.
    if (digits.isEmpty() || digits.length() > 9 || trimmed.substring (digits.length()).trim().isNotEmpty())
        return std::nullopt;
    return digits.getIntValue();
}
} // namespace

std::variant<ScalaScale, TuningFileLines::Problem> ScalaScale::read (const juce::String& text)
{
    TuningFileLines lines (text);
    ScalaScale scale;

    const auto description = lines.next();
    if (! description)
        return Problem { lines.lineAfterEnd(), "the file ends before the scale's description" };
    scale.description = description->text.trim();

    const auto countLine = lines.next();
    if (! countLine)
        return Problem { lines.lineAfterEnd(), "the file ends before the number of notes" };

    const auto count = readCount (countLine->text);
    if (! count)
        return Problem { countLine->number, countLine->text.trim().quoted() + " is not a number of notes" };
    // Refused before any pitch is read, so the count can't make the list grow past mostDegrees.
    if (*count > mostDegrees)
        return Problem { countLine->number, "more than " + juce::String (mostDegrees) + " notes" };

    for (int degree = 1; degree <= *count; ++degree)
    {
        const auto line = lines.next();
        if (! line)
            return Problem { lines.lineAfterEnd(),
                             "the file ends at note " + juce::String (degree - 1) + " of " + juce::String (*count) };

        const auto pitch = readPitch (line->text);
        // readPitch gives a string only as the reason for refusing a line; the line number is
        // added here.
        if (const auto* why = std::get_if<juce::String> (&pitch))
            return Problem { line->number, *why };

        scale.cents.push_back (std::get<double> (pitch));
    }

    if (const auto extra = lines.nextWithText())
        return Problem { extra->number, "more notes than the " + juce::String (*count) + " that line "
                                            + juce::String (countLine->number) + " gives" };

    return scale;
}

ScalaScale ScalaScale::twelveToneEqual()
{
    ScalaScale scale;
    scale.description = "12-tone equal temperament";
    // The twelfth entry, 1200, is the octave at which centsOf repeats the scale.
    for (int degree = 1; degree <= 12; ++degree)
        scale.cents.push_back (100.0 * degree);
    return scale;
}

double ScalaScale::centsOf (int degree) const noexcept
{
    const auto size = getNumDegrees();

    if (size == 0)
        return 0.0;

    // Rounds down so that degrees below 0 fall in periods below the first. In the twelve-tone
    // scale, degree -1 gives periods -1 and within 11, so -1200 + 1100 = -100 cents; degree 14
    // gives 1 and 2, so 1200 + 200 = 1400.
    const auto periods = degree >= 0 ? degree / size : -((size - 1 - degree) / size);
    const auto within = degree - periods * size;
    // The list starts at degree 1, hence the index one lower, and a within of 0 adds nothing to
    // the whole periods.
    return periods * cents.back() + (within == 0 ? 0.0 : cents[(size_t) within - 1]);
}
