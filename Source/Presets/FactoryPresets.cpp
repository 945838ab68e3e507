/*
 * Finds the built-in presets among the resources compiled into the program. The first call of
 * all() parses the list and keeps it until the program ends; an index is a position in that parsed
 * list, and each Preset points into the built-in data without copying it.
 */
#include "Presets/FactoryPresets.h"

#include "PresetData.h"

namespace
{
const char* resourceNamed (const juce::String& fileName, int& size)
{
    for (int i = 0; i < PresetData::namedResourceListSize; ++i)
        if (fileName == PresetData::originalFilenames[i])
            return PresetData::getNamedResource (PresetData::namedResourceList[i], size);

    size = 0;
    return nullptr;
}

// presets.txt: a line a preset, "file|name|description", in the menu's order.
std::vector<FactoryPresets::Preset> readList()
{
    std::vector<FactoryPresets::Preset> presets;
    int listSize = 0;
    const auto* list = resourceNamed ("presets.txt", listSize);

    for (const auto& line : juce::StringArray::fromLines (juce::String::fromUTF8 (list, listSize)))
    {
        const auto fields = juce::StringArray::fromTokens (line, "|", {});

        if (fields.size() != 3)
            continue;

        FactoryPresets::Preset preset { fields[1], fields[2] };
        preset.state = resourceNamed (fields[0], preset.size);
        jassert (preset.state != nullptr);

        // A line left out moves the presets after it down by one index.
        if (preset.state != nullptr)
            presets.push_back (preset);
    }

    return presets;
}
} // namespace

const std::vector<FactoryPresets::Preset>& FactoryPresets::all()
{
    // A function's static is initialised once, even if several threads arrive together.
    static const auto presets = readList();
    return presets;
}

juce::MemoryBlock FactoryPresets::stateOf (int index)
{
    if (index < 0 || index >= count())
        return {};

    const auto& preset = all()[(size_t) index];
    return { preset.state, (size_t) preset.size };
}
