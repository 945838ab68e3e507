#pragma once

#include "Settings/SettingValues.h"
#include "State/StateXmlReader.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

// The instrument's state as a plug-in keeps it in a host's session: readable, versioned XML,
// written and read here and nowhere else, as plain values that the processor gathers and applies.
//
//   <TessolarkState version="2" sampleFile="/abs/path.wav" grainStarts="0,1000,...,7000"
//                   tempo="150" volume="0.2" ...every setting of the table... carriesSound="1"
//                   soundRate="48000" tuning="! 19-EDO&#10;..." keyboardMap="..."/>
//
// sampleFile is empty for the built-in sound; soundRate, the rate a carried sound was recorded at,
// is there when its source said it (absent, the sound plays at the device's rate even at its own); the settings' attributes are
// those of the settings table, in its order. The state block (the XML framed as the framework's copyXmlToBinary frames it) may be
// followed by the sound itself, packed: its size in bytes (32 bits, little-endian), then the bytes; a sound played in stereo
// carries its second channel after its first, the same way. Readers of version 1 read the XML and never look further, and
// readers that take one channel never look past the first. Reading trusts nothing: a state that is not ours gives nothing; a
// field that is missing or out of range is left out while the others are read.
class PluginState
{
public:
    static constexpr const char* tagName = "TessolarkState";
    static constexpr int version = 2;
    static constexpr int grainCount = 8;

    // What a state holds; reading fills only the fields present and in range.
    struct Contents
    {
        std::optional<juce::String> sampleFile; // empty for the built-in sound
        std::optional<std::vector<int>> grainStarts;
        std::optional<std::array<bool, grainCount>> lockedGrains; // written when any is locked; absent: none
        // Every setting of the table, in its own attribute, written and read as the table says.
        std::array<std::optional<float>, Settings::numIds> settings {};
        std::optional<juce::MemoryBlock> carriedSound;         // the sound, packed, after the XML
        std::optional<juce::MemoryBlock> carriedSecondChannel; // after the sound, where it plays in stereo
        std::optional<int> soundRate;                          // of the carried sound, in whole hertz
        // The tuning, as the text of its Scala scale and keyboard map files; empty for none. Read
        // from every state (absent: twelve-tone equal temperament), written when not empty.
        std::optional<juce::String> tuningScale, keyboardMap;

        // any thread. Holds every setting at these values.
        void setSettings (const Settings::Values& values) noexcept;
    };

    // any thread. Writes every field that is present; every number reads back exactly.
    static std::unique_ptr<juce::XmlElement> write (const Contents& contents);
    // any thread. The whole state block: the XML, framed, and the carried sound after it.
    static juce::MemoryBlock writeBlock (const Contents& contents);
    // any thread. Nothing for a state that is not ours (its tag is compared exactly, as XML
    // names are); grain starts above largestGrainStart are out of range.
    static std::optional<Contents> read (const StateXmlReader::Element& state, int largestGrainStart);

    // any thread. The XML element of a state block framed as the framework's copyXmlToBinary
    // frames it, or nothing. The framework's own getXmlFromBinary reads past the end of a block
    // whose text ends in a broken UTF-8 sequence, and its parser loops forever on some broken
    // documents: this one reads the text with StateXmlReader.
    static std::optional<StateXmlReader::Element> parse (const void* data, int sizeInBytes);
    // any thread. The packed sound that follows the XML of a state block, or nothing.
    static std::optional<juce::MemoryBlock> carriedSoundIn (const void* data, int sizeInBytes);
    // any thread. The same, for a block that parse() has already read as a state.
    static std::optional<juce::MemoryBlock> carriedSoundAfterParsed (const void* data, int sizeInBytes);
    // any thread. The packed second channel that follows the carried sound, or nothing.
    static std::optional<juce::MemoryBlock> carriedSecondChannelAfterParsed (const void* data, int sizeInBytes);
    // any thread. Whether a block that parse() has already read carries a whole sound, without a copy.
    static bool carriesSoundAfterParsed (const void* data, int sizeInBytes);
};
