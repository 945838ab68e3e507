/*
 * Turns plugin contents into one binary block and back. writeBlock() frames the XML from write()
 * and puts carried sounds behind it, each preceded by its size; parse() recovers the XML, read()
 * turns that into contents, and the carried-sound functions find the blocks behind the text. The
 * methods ending in AfterParsed read the framing without checking it, so they need data that
 * parse() has accepted. The byte layout is known to both the writing and the finding code, which
 * must change together.
 */
#include "State/PluginState.h"

#include "Settings/SettingText.h"
#include "Utilities/TextNumbers.h"

#include <cstring>
#include <utility>

namespace
{
// A list of exactly `count` whole numbers, each from lowest to highest.
std::optional<std::vector<int>> wholeNumbers (const juce::String& text, int count, int lowest, int highest)
{
    const auto items = TextNumbers::items (text);

    // A wrong number of items refuses the whole list, as does one bad item below, so a caller
    // never receives part of a list.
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

// Eight digits, "1" for a locked grain.
juce::String lockText (const std::array<bool, PluginState::grainCount>& locks)
{
    juce::String text;
    for (auto locked : locks)
        text << (locked ? "1" : "0");
    return text;
}

std::optional<std::array<bool, PluginState::grainCount>> readLocks (const juce::String& text)
{
    // The length is settled before the digits are indexed. "01000000" locks the second grain
    // alone.
    if (text.length() != PluginState::grainCount || ! text.containsOnly ("01"))
        return std::nullopt;

    std::array<bool, PluginState::grainCount> locks {};
    for (int grain = 0; grain < PluginState::grainCount; ++grain)
        locks[(size_t) grain] = text[grain] == '1';
    return locks;
}

constexpr juce::uint32 xmlMark = 0x21324356; // what copyXmlToBinary writes first
} // namespace

std::optional<StateXmlReader::Element> PluginState::parse (const void* data, int sizeInBytes)
{
    // The mark and the length take 8 bytes, and at least one byte must follow them. The size is
    // tested before the mark is read.
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != xmlMark)
        return std::nullopt;

    // The text's length, then the text, ended by a zero byte that the length does not count.
    const auto* text = static_cast<const char*> (data) + 8;
    const auto declared = (int) juce::ByteOrder::littleEndianInt (text - 4);
    // A declared length is held to the bytes present: 500 in a block of 108 becomes 100. One too
    // large for an int turns negative and becomes 0.
    const auto length = juce::jlimit (0, sizeInBytes - 8, declared);
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, (size_t) length));

    return StateXmlReader::read (text, zero != nullptr ? (int) (zero - text) : length);
}

juce::MemoryBlock PluginState::writeBlock (const Contents& contents)
{
    // Framed as the framework's copyXmlToBinary frames XML, which hosts and older readers expect.
    juce::MemoryBlock block;
    {
        // The stream has to be destroyed before the block is measured, because it may allocate
        // ahead and trims the block to the written size at its end. Hence the inner scope.
        juce::MemoryOutputStream out (block, false);
        out.writeInt ((int) xmlMark);
        // Holds the place of the text's length, which is known only after the XML has been
        // written.
        out.writeInt (0);
        write (contents)->writeTo (out, juce::XmlElement::TextFormat().singleLine());
        out.writeByte (0);
    }
    // The 9 bytes are the mark, the length and the ending zero, so a block of 109 has a text of
    // 100. This must come before any sound is appended, or the sound would be counted as text.
    const auto textLength = juce::ByteOrder::swapIfBigEndian ((juce::uint32) block.getSize() - 9);
    block.copyFrom (&textLength, 4, sizeof (textLength));

    const auto carry = [&block] (const juce::MemoryBlock& packed)
    {
        // Sizes are stored little-endian on every machine, as findCarriedBlock() reads them.
        const auto size = juce::ByteOrder::swapIfBigEndian ((juce::uint32) packed.getSize());
        block.append (&size, sizeof (size));
        block.append (packed.getData(), packed.getSize());
    };

    if (contents.carriedSound)
    {
        carry (*contents.carriedSound);

        // A second channel is written only behind a first, since it is found by stepping over the
        // first.
        if (contents.carriedSecondChannel)
            carry (*contents.carriedSecondChannel);
    }

    return block;
}

std::optional<juce::MemoryBlock> PluginState::carriedSoundIn (const void* data, int sizeInBytes)
{
    // Parsing first ensures that the block is longer than 8 bytes, so the length at byte 4 can be
    // read.
    if (! parse (data, sizeInBytes))
        return std::nullopt;

    return carriedSoundAfterParsed (data, sizeInBytes);
}

// Where a carried block lies from a place on (its size, then its bytes): its first byte and its
// size, or nothing.
static std::optional<std::pair<juce::int64, juce::int64>> findCarriedBlock (const void* data, int sizeInBytes,
                                                                            juce::int64 carriedAt)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    const auto end = (juce::int64) sizeInBytes;

    // A block that carries nothing ends here, which is the ordinary case and not an error.
    if (carriedAt + 4 > end)
        return std::nullopt;

    const auto carriedSize = (juce::int64) juce::ByteOrder::littleEndianInt (bytes + carriedAt);

    // A size of zero counts as nothing carried, and one larger than the bytes left after the size
    // field is refused.
    if (carriedSize <= 0 || carriedSize > end - carriedAt - 4)
        return std::nullopt;

    return std::pair (carriedAt + 4, carriedSize);
}

// The carried sound lies after the framing, the text and its ending zero byte.
static std::optional<std::pair<juce::int64, juce::int64>> findCarriedSound (const void* data, int sizeInBytes)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    // With a text of 100 bytes the sound's size lies at 109 and its bytes start at 113. The length
    // is widened to 64 bits before the sum, so a huge one lands past the end and finds nothing.
    return findCarriedBlock (data, sizeInBytes, 8 + (juce::int64) juce::ByteOrder::littleEndianInt (bytes + 4) + 1);
}

std::optional<juce::MemoryBlock> PluginState::carriedSecondChannelAfterParsed (const void* data, int sizeInBytes)
{
    const auto sound = findCarriedSound (data, sizeInBytes);
    // The second channel's size follows the last byte of the first: a sound at 113 of 50 bytes
    // puts it at 163.
    const auto found = sound ? findCarriedBlock (data, sizeInBytes, sound->first + sound->second) : std::nullopt;

    if (! found)
        return std::nullopt;

    return juce::MemoryBlock (static_cast<const juce::uint8*> (data) + found->first, (size_t) found->second);
}

std::optional<juce::MemoryBlock> PluginState::carriedSoundAfterParsed (const void* data, int sizeInBytes)
{
    const auto found = findCarriedSound (data, sizeInBytes);

    if (! found)
        return std::nullopt;

    // The bytes are copied, so the result does not depend on the caller's data staying alive.
    return juce::MemoryBlock (static_cast<const juce::uint8*> (data) + found->first, (size_t) found->second);
}

bool PluginState::carriesSoundAfterParsed (const void* data, int sizeInBytes)
{
    return findCarriedSound (data, sizeInBytes).has_value();
}

void PluginState::Contents::setSettings (const Settings::Values& values) noexcept
{
    for (int id = 0; id < Settings::numIds; ++id)
        settings[(size_t) id] = values[(Settings::Id) id];
}

std::unique_ptr<juce::XmlElement> PluginState::write (const Contents& contents)
{
    auto state = std::make_unique<juce::XmlElement> (tagName);
    state->setAttribute ("version", version);

    if (contents.sampleFile)
        state->setAttribute ("sampleFile", *contents.sampleFile);
    if (contents.grainStarts)
        state->setAttribute ("grainStarts", TextNumbers::joined (*contents.grainStarts));
    if (contents.lockedGrains)
        state->setAttribute ("lockedGrains", lockText (*contents.lockedGrains));

    for (const auto& setting : Settings::table)
    {
        Settings::Values values;
        bool complete = true, atDefault = true;

        for (int i = 0; i < setting.count; ++i)
        {
            const auto& value = contents.settings[(size_t) setting.idOf (i)];
            complete = complete && value.has_value();
            // The zero only fills the gap of a missing value; it is not written, because the
            // setting is then incomplete.
            values[setting.idOf (i)] = value.value_or (0.0f);
            atDefault = atDefault && value == setting.defaults[(size_t) i];
        }

        // A setting of several values is written whole or not at all. One kept only when chosen is
        // left out at its defaults, and read() takes its absence to mean just that.
        if (complete && ! (setting.keptOnlyWhenChosen && atDefault))
            state->setAttribute (setting.attribute, Settings::SettingText::write (setting, values));
    }

    for (const auto& [attribute, text] :
         { std::pair ("tuning", &contents.tuningScale), std::pair ("keyboardMap", &contents.keyboardMap) })
        if (text->has_value() && (*text)->isNotEmpty())
            state->setAttribute (attribute, **text);

    // Only the mark goes into the XML; writeBlock() appends the sound itself. The rate is written
    // only beside a carried sound.
    if (contents.carriedSound)
        state->setAttribute ("carriesSound", "1");

    if (contents.carriedSound && contents.soundRate)
        state->setAttribute ("soundRate", juce::String (*contents.soundRate));

    return state;
}

std::optional<PluginState::Contents> PluginState::read (const StateXmlReader::Element& state, int largestGrainStart)
{
    if (state.tagName != juce::String (tagName))
        return std::nullopt;

    Contents contents;

    if (state.hasAttribute ("sampleFile"))
        contents.sampleFile = state.getStringAttribute ("sampleFile");

    // Each field is read on its own, so an unreadable list stays unset without costing the rest of
    // the state.
    contents.grainStarts = wholeNumbers (state.getStringAttribute ("grainStarts"), grainCount, 0, largestGrainStart);
    contents.lockedGrains = readLocks (state.getStringAttribute ("lockedGrains"));
    contents.soundRate = TextNumbers::wholeNumber (state.getStringAttribute ("soundRate"), 1, 1 << 30);
    contents.tuningScale = state.getStringAttribute ("tuning");
    contents.keyboardMap = state.getStringAttribute ("keyboardMap");

    for (const auto& setting : Settings::table)
    {
        // Mirrors the omission in write(): absence stands for the defaults, so changing a default
        // changes what such saved states mean.
        if (setting.keptOnlyWhenChosen && ! state.hasAttribute (setting.attribute))
        {
            for (int i = 0; i < setting.count; ++i)
                contents.settings[(size_t) setting.idOf (i)] = setting.defaults[(size_t) i];
            continue;
        }

        const auto reading = Settings::SettingText::read (setting, state.getStringAttribute (setting.attribute));

        // On a problem all the setting's values stay unset, so no half-read setting is passed on.
        if (reading.problem == Settings::SettingText::Reading::Problem::none)
            for (int i = 0; i < setting.count; ++i)
                contents.settings[(size_t) setting.idOf (i)] = reading.values[(size_t) i];
    }

    return contents;
}
