/*
 * Turns a setting's values into text and back, going by the setting's kind in the table. Reading
 * goes through read, which passes switches to readSwitches and numbers to readNumbers and looks a
 * choice up among its names; the result is a Reading, which put then copies into Values. Check the
 * reading's problem before calling put, which copies the values without looking at it. Writing
 * goes the other way in one step, and the help texts are built on it.
 */
#include "Settings/SettingText.h"

#include "Utilities/TextNumbers.h"

namespace Settings
{
namespace
{
// One number of a setting, in its range.
std::optional<float> readNumber (const Setting& setting, const juce::String& text)
{
    if (setting.kind == Kind::decimal)
    {
        const auto number = TextNumbers::decimalNumber (text, setting.lowest, setting.highest);
        return number ? std::optional<float> ((float) *number) : std::nullopt;
    }

    const auto number = TextNumbers::wholeNumber (text, (int) setting.lowest, (int) setting.highest);
    return number ? std::optional<float> ((float) *number) : std::nullopt;
}

juce::String numberText (const Setting& setting, float value)
{
    // The cast drops nothing for a whole setting: its range is whole numbers up to 65536, which a
    // float holds exactly.
    return setting.kind == Kind::decimal ? TextNumbers::exactText (value) : juce::String ((int) value);
}

using Problem = SettingText::Reading::Problem;

SettingText::Reading readSwitches (const Setting& setting, const juce::String& text)
{
    SettingText::Reading reading;

    // The length must be tested as well, because containsOnly accepts an empty text. For the eight
    // steps "10110111" passes, while "1011" is a value problem, not a count problem.
    if (text.length() != setting.count || ! text.containsOnly ("01"))
    {
        reading.problem = Problem::value;
        return reading;
    }

    for (int i = 0; i < setting.count; ++i)
        reading.values[(size_t) i] = text[i] == '1' ? 1.0f : 0.0f;

    return reading;
}

SettingText::Reading readNumbers (const Setting& setting, const juce::String& text, bool fromCommandLine)
{
    SettingText::Reading reading;
    // A lone number is not split at commas, so it always makes one item and a bad text is reported
    // as a value problem. Only real lists can fail on their count.
    auto items = setting.count == 1 ? juce::StringArray (text) : TextNumbers::items (text);

    if (items.size() != setting.count)
    {
        reading.problem = Problem::count;
        return reading;
    }

    for (int i = 0; i < setting.count; ++i)
    {
        const auto number = readNumber (setting, fromCommandLine ? items[i].trim() : items[i]);

        if (! number)
        {
            // Items before the bad one are already in the reading, so a failed reading can be
            // partly filled.
            reading.problem = Problem::value;
            return reading;
        }

        reading.values[(size_t) i] = *number;
    }

    return reading;
}
} // namespace

juce::String SettingText::write (const Setting& setting, const Values& values)
{
    juce::StringArray items;
    juce::String digits;

    for (int i = 0; i < setting.count; ++i)
    {
        const auto value = values[setting.idOf (i)];

        if (setting.kind == Kind::onOff)
            digits << (value != 0.0f ? "1" : "0");
        else if (setting.kind == Kind::choice)
            items.add (choiceNames (setting)[(int) value]);
        else
            items.add (numberText (setting, value));
    }

    // Switches join without commas and the rest with them: the default steps give "11111111", the
    // default dividers "1,2,4".
    return setting.kind == Kind::onOff ? digits : items.joinIntoString (",");
}

SettingText::Reading SettingText::read (const Setting& setting, const juce::String& text, bool fromCommandLine)
{
    const auto trimmed = fromCommandLine ? text.trim() : text;

    if (setting.kind == Kind::onOff)
        return readSwitches (setting, trimmed);

    if (setting.kind == Kind::choice)
    {
        Reading reading;
        const auto index = choiceNames (setting).indexOf (trimmed);
        // An unknown name has index -1, which is stored here too; only the problem marks it as
        // unusable.
        reading.values[0] = (float) index;
        reading.problem = index < 0 ? Reading::Problem::value : Reading::Problem::none;
        return reading;
    }

    return readNumbers (setting, trimmed, fromCommandLine);
}

void SettingText::put (const Setting& setting, const Reading& reading, Values& values) noexcept
{
    for (int i = 0; i < setting.count; ++i)
        values[setting.idOf (i)] = reading.values[(size_t) i];
}

juce::String SettingText::range (const Setting& setting)
{
    return numberText (setting, setting.lowest) + " to " + numberText (setting, setting.highest);
}

juce::String SettingText::defaultText (const Setting& setting)
{
    return write (setting, Values::defaults());
}

juce::String SettingText::describe (const Setting& setting, const char* text)
{
    return juce::String (text).replace ("{range}", range (setting)).replace ("{default}", defaultText (setting));
}

// A text of the setting's, followed by the parameter's number when the setting has several.
static juce::String numbered (const char* text, Id id)
{
    const auto& setting = settingOf (id);
    // For step3 the index is 2 and the first number 1, which gives "step3"; dividerZone2 counts
    // from 0 and gives "dividerZone2".
    return setting.count > 1 ? text + juce::String (setting.firstNumber + indexOf (id)) : juce::String (text);
}

juce::String SettingText::parameterId (Id id)
{
    return numbered (settingOf (id).parameterId, id);
}

juce::String SettingText::parameterName (Id id)
{
    return numbered (settingOf (id).name, id);
}

juce::StringArray SettingText::choiceNames (const Setting& setting)
{
    // A name's position is the setting's value: in "none,linear,sinc", sinc is 2.
    return juce::StringArray::fromTokens (setting.choices, ",", {});
}
} // namespace Settings
