#include "PluginProcessor.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

namespace
{
// A device that is never opened: it only tells the player the rate, block size and channels.
class SilentDevice : public juce::AudioIODevice
{
public:
    SilentDevice() : juce::AudioIODevice ("silent", "test") {}

    juce::StringArray getOutputChannelNames() override { return { "left", "right" }; }
    juce::StringArray getInputChannelNames() override { return { "left", "right" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 3; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    static constexpr int blockSize = 256;
};
} // namespace

TEST (ApplicationShell, BuildCarriesTheInstrumentsIdentity)
{
    EXPECT_STREQ (JucePlugin_Name, "Tessolark");
    EXPECT_STREQ (JucePlugin_Manufacturer, "Olvenmark");
    EXPECT_STREQ (JucePlugin_VersionString, "1.0.0");
    EXPECT_STREQ (JUCE_STRINGIFY (JucePlugin_CFBundleIdentifier), "com.olvenmark.tessolark");
    EXPECT_EQ (JucePlugin_IsSynth, 1);
    EXPECT_EQ (JucePlugin_WantsMidiInput, 1);
    EXPECT_EQ (JucePlugin_ProducesMidiOutput, 0);
    EXPECT_EQ (JucePlugin_IsMidiEffect, 0);
    EXPECT_EQ (JucePlugin_Build_Standalone, 1);

    const std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    ASSERT_NE (dynamic_cast<QuorvexAudioProcessor*> (processor.get()), nullptr);
    EXPECT_EQ (processor->getName(), "Tessolark");
}

// The standalone host routes every enabled MIDI input through its player's MIDI collector into
// processBlock, whatever acceptsMidi answers.
TEST (ApplicationShell, MidiFromThePlayersCollectorSoundsAlthoughMidiIsNotAccepted)
{
    const std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    ASSERT_FALSE (processor->acceptsMidi());
    auto& instrument = dynamic_cast<QuorvexAudioProcessor&> (*processor);
    instrument.setFixedVolume (true);
    // Every grain where the built-in sound is loud.
    ASSERT_TRUE (instrument.getMainCloudSample().setGrainStartPositions (std::vector<float> (8, 13000.0f)));

    juce::AudioProcessorPlayer player;
    player.setProcessor (processor.get());
    SilentDevice device;
    player.audioDeviceAboutToStart (&device);

    std::vector<float> left (SilentDevice::blockSize), right (SilentDevice::blockSize);
    std::vector<float> silence (SilentDevice::blockSize, 0.0f);
    const float* inputs[] = { silence.data(), silence.data() };
    float* outputs[] = { left.data(), right.data() };

    auto renderBlock = [&]
    {
        player.audioDeviceIOCallbackWithContext (inputs, 2, outputs, 2, SilentDevice::blockSize, {});
        float peak = 0.0f;
        for (auto value : left)
            peak = std::max (peak, std::abs (value));
        return peak;
    };

    EXPECT_EQ (renderBlock(), 0.0f);

    // The collector drops a message whose time lies too far before the next block, which a loaded
    // machine can make happen; one stamped ahead of the clock is delivered in the next block.
    auto note = juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100);
    note.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001 + 10.0);
    player.getMidiMessageCollector().addMessageToQueue (note);

    const auto noteBlockPeak = renderBlock();
    EXPECT_GT (std::max (noteBlockPeak, renderBlock()), 0.0f);

    player.audioDeviceStopped();
    player.setProcessor (nullptr);
}
