#pragma once

#include "Settings/SettingValues.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace Settings
{
// A setting's values as text, the same in a saved state and on the renderer's command line: a
// number ("150", "0.2"), a list of numbers ("1,2,4"), a row of digits for several switches
// ("10110111"), "1" or "0" for one switch, or a choice's name ("soft"). Read strictly: the whole
// text must be the values, each in its range, and numbers are read and written with a point
// whatever the locale, each so that it reads back exactly.
class SettingText
{
public:
    // What reading a setting's text gives.
    struct Reading
    {
        enum class Problem
        {
            none,
            count, // a list of the wrong length
            value  // a value that is not one, or out of range
        };

        std::array<float, maxValues> values {};
        Problem problem = Problem::none;
    };

    // any thread. The text of the setting's values.
    static juce::String write (const Setting& setting, const Values& values);
    // any thread. Reads the setting's values from its text; on the command line, space around the
    // text and around each item of a list is left out.
    static Reading read (const Setting& setting, const juce::String& text, bool fromCommandLine = false);
    // any thread. Puts the values read into place.
    static void put (const Setting& setting, const Reading& reading, Values& values) noexcept;

    // any thread. The setting's range ("0 to 500") and its default, as text.
    static juce::String range (const Setting& setting);
    static juce::String defaultText (const Setting& setting);
    // any thread. A text of the table's with {range} and {default} put in.
    static juce::String describe (const Setting& setting, const char* text);

    // any thread. A host parameter's ID and name: the setting's, numbered when it has several.
    static juce::String parameterId (Id id);
    static juce::String parameterName (Id id);
    // any thread. A choice setting's names.
    static juce::StringArray choiceNames (const Setting& setting);
};
} // namespace Settings
