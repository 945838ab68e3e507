#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// Numbers written by people and files, read strictly: the whole text must be the number, and it
// must lie in its range. Shared by the renderer's options and the plug-in's saved state. Numbers
// are read and written with a point for decimals whatever the process's locale: a host that sets
// a locale with a decimal comma must neither misread a saved state nor write one that others
// misread.
class TextNumbers
{
public:
    // any thread. Digits only, with a minus sign for negative numbers.
    static std::optional<int> wholeNumber (const juce::String& text, int lowest, int highest);
    // any thread. Decimal or scientific notation with a point, finite.
    static std::optional<double> decimalNumber (const juce::String& text, double lowest, double highest);
    // any thread. The shortest decimal text that reads back as exactly this float.
    static juce::String exactText (float number);
    // any thread. The items of a comma-separated list.
    static juce::StringArray items (const juce::String& list);
    // any thread. Whole numbers as a comma-separated list.
    template <typename Numbers>
    static juce::String joined (const Numbers& numbers)
    {
        juce::StringArray items;
        for (auto number : numbers)
            items.add (juce::String ((juce::int64) number));
        return items.joinIntoString (",");
    }
};
