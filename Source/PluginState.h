#pragma once

#include <juce_core/juce_core.h>

#include <memory>

class QuorvexAudioProcessor;

// The instrument's state as a plug-in keeps it in a host's session: readable, versioned XML,
// written and read here and nowhere else.
//
//   <TessolarkState version="1" sampleFile="/abs/path.wav" grainStarts="0,1000,...,7000"
//                   tempo="150" volume="0.2" fixedVolume="0" pattern="11111111" dividers="1,2,4"/>
//
// sampleFile is empty for the built-in sound. Reading trusts nothing: a state that is not ours
// changes nothing; a field that is missing or out of range leaves its value as it is while the
// others are read; a sound file that is missing or cannot be played leaves the built-in sound;
// grain starts that do not fit the sound are drawn anew.
class PluginState
{
public:
    static constexpr const char* tagName = "TessolarkState";
    static constexpr int version = 1;

    // message thread
    static std::unique_ptr<juce::XmlElement> write (QuorvexAudioProcessor& processor);
    // message thread. Decodes any sound here, then swaps it in as a load does. Returns false,
    // changing nothing, for a state that is not ours.
    static bool read (QuorvexAudioProcessor& processor, const juce::XmlElement& state);

    // any thread. The XML of a state block framed as the framework's copyXmlToBinary frames it, or
    // null. The framework's own getXmlFromBinary reads past the end of a block whose text ends in
    // a broken UTF-8 sequence, and its parser loops forever on some broken documents: this one
    // reads the text with StateXmlReader.
    static std::unique_ptr<juce::XmlElement> parse (const void* data, int sizeInBytes);
};
