/*
 * Turns text into numbers and back, giving nothing unless the whole text is a number within its
 * limits.
 */
#include "Utilities/TextNumbers.h"

#include <charconv>
#include <cmath>

std::optional<int> TextNumbers::wholeNumber (const juce::String& text, int lowest, int highest)
{
    const auto digits = text.startsWithChar ('-') ? text.substring (1) : text;

    // At most 12 digits fit easily in 64 bits, so the range check below sees the true value and
    // not one that wrapped.
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 12)
        return std::nullopt;

    const auto value = text.getLargeIntValue();
    return value >= lowest && value <= highest ? std::optional<int> ((int) value) : std::nullopt;
}

// from_chars never looks at the locale; it takes no plus sign, which people write.
std::optional<double> TextNumbers::decimalNumber (const juce::String& text, double lowest, double highest)
{
    const auto utf8 = text.toStdString();
    // Skips one plus sign, so "+5" reads as 5, but leaves "+-5" whole to be refused.
    const auto* first = utf8.data() + (utf8.size() > 1 && utf8[0] == '+' && utf8[1] != '-' ? 1 : 0);
    const auto* last = utf8.data() + utf8.size();

    double value = 0.0;
    const auto [end, error] = std::from_chars (first, last, value);

    // from_chars accepts "nan", which would pass both range comparisons, and stops quietly at the
    // "x" of "1.5x".
    if (first == last || error != std::errc() || end != last || ! std::isfinite (value) || value < lowest || value > highest)
        return std::nullopt;

    return value;
}

juce::StringArray TextNumbers::items (const juce::String& list)
{
    juce::StringArray result;
    result.addTokens (list, ",", {});
    return result;
}

juce::String TextNumbers::exactText (float number)
{
    char text[32] = {};
    // to_chars writes no terminating zero, so the length comes from where it stopped.
    const auto written = std::to_chars (text, text + sizeof (text) - 1, number);
    return juce::String (text, (size_t) (written.ptr - text));
}
