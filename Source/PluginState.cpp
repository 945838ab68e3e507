/*
 * Turns the instrument's state into XML and back, and finds the XML text inside a host's binary
 * block. Reading checks the tag first, then restores the sound, the grain starts and the settings,
 * each through the processor or its sample. Fields are checked as text before they are applied, so
 * one bad field does not stop the others.
 */
#include "PluginState.h"

#include "PluginProcessor.h"
#include "StateXmlReader.h"
#include "TextNumbers.h"

#include <cstring>

namespace
{
// A list of exactly `count` whole numbers, each from lowest to highest.
std::optional<std::vector<int>> wholeNumbers (const juce::String& text, int count, int lowest, int highest)
{
    const auto items = TextNumbers::items (text);

    // The list is taken whole or not at all: for three dividers from 0 to 99, both "1,2" and
    // "1,2,100" give nothing.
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

void readSound (QuorvexAudioProcessor& processor, const juce::XmlElement& state)
{
    // A missing attribute keeps the current sound, while an empty one asks for the built-in sound.
    if (! state.hasAttribute ("sampleFile"))
        return;

    const auto path = state.getStringAttribute ("sampleFile");

    // The order matters: only an absolute path is made into a File, and the load itself happens in
    // the last test, where any text returned means a refusal.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || processor.loadSampleFile (juce::File (path)).isNotEmpty())
        processor.useBuiltInSound();
}

void readGrainStarts (QuorvexAudioProcessor& processor, const juce::XmlElement& state)
{
    const auto starts =
        wholeNumbers (state.getStringAttribute ("grainStarts"), MainCloudSample::numSteps, 0, MainCloudSample::longestSound);
    if (! starts)
        return;

    auto& sample = processor.getMainCloudSample();
    // The range check above knows only the longest sound allowed; this call tests the starts
    // against the sound now loaded, and new ones are drawn if it refuses them.
    if (! sample.setGrainStartPositions ({ starts->begin(), starts->end() }))
        sample.createGrains();
}

void readSettings (QuorvexAudioProcessor& processor, const juce::XmlElement& state)
{
    if (const auto tempo = TextNumbers::wholeNumber (state.getStringAttribute ("tempo"), 0, 500))
        processor.setTempo (*tempo);

    if (const auto volume = TextNumbers::decimalNumber (state.getStringAttribute ("volume"), 0.0, 1.0))
        processor.setMasterVolume ((float) *volume);

    if (const auto fixed = state.getStringAttribute ("fixedVolume"); fixed == "0" || fixed == "1")
        processor.setFixedVolume (fixed == "1");

    // Length and characters are checked before any step is set, so a pattern is never half
    // applied. "10100000" turns on steps 0 and 2 alone.
    if (const auto pattern = state.getStringAttribute ("pattern");
        pattern.length() == MainCloudSample::numSteps && pattern.containsOnly ("01"))
    {
        int steps[MainCloudSample::numSteps];
        for (int step = 0; step < MainCloudSample::numSteps; ++step)
            steps[step] = pattern[step] == '1' ? 1 : 0;
        processor.setPattern (steps);
    }

    if (const auto dividers = wholeNumbers (state.getStringAttribute ("dividers"), 3, 0, 99))
        for (int zone = 0; zone < 3; ++zone)
            processor.setDividerForZone (zone, (*dividers)[(size_t) zone]);
}
} // namespace

std::unique_ptr<juce::XmlElement> PluginState::parse (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 xmlMark = 0x21324356; // what copyXmlToBinary writes first

    // The size is tested before the mark is read, so a short block is not read past its end; 8
    // bytes would be a header without text.
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != xmlMark)
        return nullptr;

    // The text's length, then the text, ended by a zero byte that the length does not count.
    const auto* text = static_cast<const char*> (data) + 8;
    const auto declared = (int) juce::ByteOrder::littleEndianInt (text - 4);
    // The declared length is not relied on: a block of 100 bytes declaring 500 gives 92, and a
    // value too large for int turns negative and gives 0.
    const auto length = juce::jlimit (0, sizeInBytes - 8, declared);
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, (size_t) length));

    // A zero byte within that length ends the text early: with one at offset 40, only 40 bytes are
    // parsed.
    return StateXmlReader::read (text, zero != nullptr ? (int) (zero - text) : length);
}

std::unique_ptr<juce::XmlElement> PluginState::write (QuorvexAudioProcessor& processor)
{
    auto state = std::make_unique<juce::XmlElement> (tagName);
    auto& sample = processor.getMainCloudSample();
    juce::String pattern;
    std::vector<int> dividers;

    // Any volume other than 0 is saved as 1, so a step's on or off is kept but not its level.
    for (int step = 0; step < MainCloudSample::numSteps; ++step)
        pattern << (sample.getVolumeForStep (step) != 0 ? "1" : "0");

    for (int zone = 0; zone < 3; ++zone)
        dividers.push_back (sample.getPressureZoneDivider (zone));

    state->setAttribute ("version", version);
    // The built-in sound has no file, so its path is empty, which readSound turns back into the
    // built-in sound.
    state->setAttribute ("sampleFile", processor.getSampleFile().getFullPathName());
    state->setAttribute ("grainStarts", TextNumbers::joined (sample.grainStartPositions));
    state->setAttribute ("tempo", processor.getTempo());
    state->setAttribute ("volume", juce::String (processor.getMasterVolume()));
    state->setAttribute ("fixedVolume", processor.getFixedVolume() ? "1" : "0");
    state->setAttribute ("pattern", pattern);
    state->setAttribute ("dividers", TextNumbers::joined (dividers));
    return state;
}

// The sound comes first: loading one draws new grain starts, which the state's then replace.
bool PluginState::read (QuorvexAudioProcessor& processor, const juce::XmlElement& state)
{
    if (! state.hasTagName (tagName))
        return false;

    readSound (processor, state);
    readGrainStarts (processor, state);
    readSettings (processor, state);
    // True means that the tag was ours, not that every field was accepted.
    return true;
}
