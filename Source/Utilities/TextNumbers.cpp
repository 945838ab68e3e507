#include "TextNumbers.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

std::optional<int> TextNumbers::wholeNumber (const juce::String& text, int lowest, int highest)
{
    const auto digits = text.startsWithChar ('-') ? text.substring (1) : text;

    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 12)
        return std::nullopt;

    const auto value = text.getLargeIntValue();
    return value >= lowest && value <= highest ? std::optional<int> ((int) value) : std::nullopt;
}

std::optional<double> TextNumbers::decimalNumber (const juce::String& text, double lowest, double highest)
{
    const auto utf8 = text.toStdString();

    if (utf8.empty())
        return std::nullopt;

    char* end = nullptr;
    errno = 0;
    const double value = std::strtod (utf8.c_str(), &end);

    if (errno != 0 || end != utf8.c_str() + utf8.size() || ! std::isfinite (value) || value < lowest || value > highest)
        return std::nullopt;

    return value;
}

juce::StringArray TextNumbers::items (const juce::String& list)
{
    juce::StringArray result;
    result.addTokens (list, ",", {});
    return result;
}
