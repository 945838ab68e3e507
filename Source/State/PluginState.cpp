#include "State/PluginState.h"

#include "Utilities/TextNumbers.h"

#include <cstring>

namespace
{
// A list of exactly `count` whole numbers, each from lowest to highest.
std::optional<std::vector<int>> wholeNumbers (const juce::String& text, int count, int lowest, int highest)
{
    const auto items = TextNumbers::items (text);

    if (items.size() != count)
        return std::nullopt;

    std::vector<int> numbers;
    for (const auto& item : items)
    {
        const auto number = TextNumbers::wholeNumber (item, lowest, highest);
        if (! number)
            return std::nullopt;
        numbers.push_back (*number);
    }
    return numbers;
}

template <size_t count>
std::optional<std::array<int, count>> wholeNumberArray (const juce::String& text, int lowest, int highest)
{
    const auto numbers = wholeNumbers (text, (int) count, lowest, highest);
    if (! numbers)
        return std::nullopt;

    std::array<int, count> result {};
    std::copy (numbers->begin(), numbers->end(), result.begin());
    return result;
}

std::optional<std::array<int, PluginState::numSteps>> readPattern (const juce::String& text)
{
    if (text.length() != PluginState::numSteps || ! text.containsOnly ("01"))
        return std::nullopt;

    std::array<int, PluginState::numSteps> steps {};
    for (int step = 0; step < PluginState::numSteps; ++step)
        steps[(size_t) step] = text[step] == '1' ? 1 : 0;
    return steps;
}

juce::String writePattern (const std::array<int, PluginState::numSteps>& steps)
{
    juce::String text;
    for (auto step : steps)
        text << (step != 0 ? "1" : "0");
    return text;
}
// A switch is "1" for on, "0" for off; anything else is no value.
std::optional<bool> readSwitch (const StateXmlReader::Element& state, const char* name)
{
    const auto text = state.getStringAttribute (name);

    if (text == "0" || text == "1")
        return text == "1";

    return std::nullopt;
}

void writeSwitch (juce::XmlElement& state, const char* name, std::optional<bool> value)
{
    if (value)
        state.setAttribute (name, *value ? "1" : "0");
}
constexpr juce::uint32 xmlMark = 0x21324356; // what copyXmlToBinary writes first
} // namespace

std::optional<StateXmlReader::Element> PluginState::parse (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != xmlMark)
        return std::nullopt;

    // The text's length, then the text, ended by a zero byte that the length does not count.
    const auto* text = static_cast<const char*> (data) + 8;
    const auto declared = (int) juce::ByteOrder::littleEndianInt (text - 4);
    const auto length = juce::jlimit (0, sizeInBytes - 8, declared);
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, (size_t) length));

    return StateXmlReader::read (text, zero != nullptr ? (int) (zero - text) : length);
}

juce::MemoryBlock PluginState::writeBlock (const Settings& settings)
{
    // Framed as the framework's copyXmlToBinary frames XML, which hosts and older readers expect.
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        out.writeInt ((int) xmlMark);
        out.writeInt (0);
        write (settings)->writeTo (out, juce::XmlElement::TextFormat().singleLine());
        out.writeByte (0);
    }
    const auto textLength = juce::ByteOrder::swapIfBigEndian ((juce::uint32) block.getSize() - 9);
    block.copyFrom (&textLength, 4, sizeof (textLength));

    if (settings.carriedSound)
    {
        const auto size = juce::ByteOrder::swapIfBigEndian ((juce::uint32) settings.carriedSound->getSize());
        block.append (&size, sizeof (size));
        block.append (settings.carriedSound->getData(), settings.carriedSound->getSize());
    }

    return block;
}

std::optional<juce::MemoryBlock> PluginState::carriedSoundIn (const void* data, int sizeInBytes)
{
    if (! parse (data, sizeInBytes))
        return std::nullopt;

    // After the framing, the text and its ending zero byte.
    const auto* bytes = static_cast<const juce::uint8*> (data);
    const auto end = (juce::int64) sizeInBytes;
    const auto carriedAt = 8 + (juce::int64) juce::ByteOrder::littleEndianInt (bytes + 4) + 1;

    if (carriedAt + 4 > end)
        return std::nullopt;

    const auto carriedSize = (juce::int64) juce::ByteOrder::littleEndianInt (bytes + carriedAt);

    if (carriedSize <= 0 || carriedSize > end - carriedAt - 4)
        return std::nullopt;

    return juce::MemoryBlock (bytes + carriedAt + 4, (size_t) carriedSize);
}

std::unique_ptr<juce::XmlElement> PluginState::write (const Settings& settings)
{
    auto state = std::make_unique<juce::XmlElement> (tagName);
    state->setAttribute ("version", version);

    if (settings.sampleFile)
        state->setAttribute ("sampleFile", *settings.sampleFile);
    if (settings.grainStarts)
        state->setAttribute ("grainStarts", TextNumbers::joined (*settings.grainStarts));
    if (settings.tempo)
        state->setAttribute ("tempo", *settings.tempo);
    if (settings.volume)
        state->setAttribute ("volume", TextNumbers::exactText (*settings.volume));
    writeSwitch (*state, "fixedVolume", settings.fixedVolume);
    if (settings.pattern)
        state->setAttribute ("pattern", writePattern (*settings.pattern));
    if (settings.dividers)
        state->setAttribute ("dividers", TextNumbers::joined (*settings.dividers));
    if (settings.softEdges)
        state->setAttribute ("grainEdges", *settings.softEdges ? "soft" : "hard");

    writeSwitch (*state, "followHostTempo", settings.followHostTempo);
    writeSwitch (*state, "lockToBeat", settings.lockToBeat);

    if (settings.carriedSound)
        state->setAttribute ("carriesSound", "1");

    return state;
}

std::optional<PluginState::Settings> PluginState::read (const StateXmlReader::Element& state, int largestGrainStart)
{
    if (state.tagName != juce::String (tagName))
        return std::nullopt;

    Settings settings;

    if (state.hasAttribute ("sampleFile"))
        settings.sampleFile = state.getStringAttribute ("sampleFile");

    settings.grainStarts = wholeNumbers (state.getStringAttribute ("grainStarts"), numSteps, 0, largestGrainStart);
    settings.tempo = TextNumbers::wholeNumber (state.getStringAttribute ("tempo"), 0, 500);

    if (const auto volume = TextNumbers::decimalNumber (state.getStringAttribute ("volume"), 0.0, 1.0))
        settings.volume = (float) *volume;

    settings.fixedVolume = readSwitch (state, "fixedVolume");

    settings.pattern = readPattern (state.getStringAttribute ("pattern"));
    settings.dividers = wholeNumberArray<numZones> (state.getStringAttribute ("dividers"), 0, 99);

    if (const auto edges = state.getStringAttribute ("grainEdges"); edges == "soft" || edges == "hard")
        settings.softEdges = edges == "soft";

    settings.followHostTempo = readSwitch (state, "followHostTempo");
    settings.lockToBeat = readSwitch (state, "lockToBeat");
    return settings;
}
