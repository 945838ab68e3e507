#include "EngineTestSupport.h"
#include "SoundFiles/SoundFileOpener.h"
#include "SoundFormats.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace TestSupport;

// A sound at its own rate: every format says the rate it was recorded at; with the switch on, a
// note at its recorded pitch reads the sound at that rate in a session at any rate; the rate goes
// wherever the sound goes (a saved state's carried sound, an undo step), and a sound that never said
// its rate plays at the session's.
namespace
{
juce::MemoryBlock rampAt48k()
{
    return makeWav ({ indexRamp (20000) }, 32, 48000.0);
}

juce::MemoryBlock stateOf (QuorvexAudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

juce::String stateAttribute (QuorvexAudioProcessor& processor, const char* name)
{
    const auto state = stateOf (processor);
    return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize())->getStringAttribute (name);
}
} // namespace

TEST (OwnRate, EveryFormatSaysTheRateItsSoundWasRecordedAt)
{
    const auto sound = SoundFormats::ramp (3000);
    const std::pair<const char*, juce::MemoryBlock> files[] = {
        { "WAV", makeWav ({ indexRamp (3000) }, 16, 22050.0) },
        { "AIFF", SoundFormats::aiff (sound, 16, 22050.0) },
        { "FLAC", SoundFormats::flac (sound, 16, 22050.0) },
        { "Ogg Vorbis", SoundFormats::oggVorbis (sound, 0x7e550001, 22050.0) },
    };

    for (const auto& [format, bytes] : files)
    {
        const auto loaded =
            SoundFileOpener::load (std::make_unique<juce::MemoryInputStream> (bytes, false), MainCloudSample::longestSound);
        EXPECT_TRUE (loaded.problem.isEmpty()) << format << ": " << loaded.problem;
        EXPECT_EQ (loaded.sampleRate, 22050.0) << format;
    }

    MainCloudSample sample;
    EXPECT_EQ (sample.soundRate.load(), 44100.0) << "the built-in sound's";
    ASSERT_TRUE (sample.loadSample (readerFor (rampAt48k()).get()));
    EXPECT_EQ (sample.soundRate.load(), 48000.0) << "through the framework's reader";
}

// On the ramp, a linear read names the position read: a note at its recorded pitch reads the
// 48 kHz sound 48,000 samples a second at its own rate, a sample a sample otherwise.
TEST (OwnRate, ASoundPlaysAtItsRecordedRateInASessionAtAnyRate)
{
    struct Case
    {
        double sessionRate;
        bool ownRate;
        double samplesPerSample;
    };
    const Case cases[] = {
        { 44100.0, true, 48000.0 / 44100.0 },
        { 96000.0, true, 0.5 },
        { 48000.0, true, 1.0 },
        { 96000.0, false, 1.0 },
    };

    for (const auto& c : cases)
    {
        Rig rig (c.sessionRate);
        ASSERT_TRUE (rig.sample.loadSample (readerFor (rampAt48k()).get()));
        ASSERT_TRUE (rig.sample.setGrainStartPositions (std::vector<float> (8, 3000.0f)));
        rig.processor.setFixedVolume (true);
        rig.processor.setTempo (30);
        rig.processor.setSetting (Settings::interpolation, (float) Interpolation::linear);
        rig.processor.setSetting (Settings::ownRate, c.ownRate ? 1.0f : 0.0f);

        const auto out = rig.render (900, longNote());
        for (int n = 0; n < (int) out.size(); ++n)
            ASSERT_NEAR (out[(size_t) n], 3001.0 + n * c.samplesPerSample, 0.01)
                << c.sessionRate << " Hz, own rate " << c.ownRate << ", sample " << n;
    }
}

TEST (OwnRate, TheRateGoesWithTheCarriedSoundThroughSavesRestoresAndUndo)
{
    TemporaryFolder folder;
    QuorvexAudioProcessor saved;
    ASSERT_TRUE (saved.loadSampleFile (folder.write ("ramp.wav", rampAt48k())).isEmpty());
    EXPECT_EQ (stateAttribute (saved, "soundRate"), "48000");
    EXPECT_EQ (stateAttribute (saved, "ownRate"), "") << "at its default, the setting keeps the state as it was";
    saved.setSetting (Settings::ownRate, 1.0f);
    EXPECT_EQ (stateAttribute (saved, "ownRate"), "1");
    const auto state = stateOf (saved);
    folder.file ("ramp.wav").deleteFile();

    QuorvexAudioProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (restored.getMainCloudSample().soundRate.load(), 48000.0) << "carried, the file gone";
    EXPECT_EQ (restored.getSetting (Settings::ownRate), 1.0f);

    ASSERT_TRUE (restored.loadFactoryPreset (1).isEmpty());
    EXPECT_EQ (restored.getMainCloudSample().soundRate.load(), 0.0) << "a preset's sound that never said its rate";
    EXPECT_EQ (restored.getSetting (Settings::ownRate), 0.0f);
    ASSERT_TRUE (restored.getUndoManager().undo());
    EXPECT_EQ (restored.getMainCloudSample().soundRate.load(), 48000.0);

    restored.prepareToPlay (44100.0, 512);
    EXPECT_EQ (restored.getMainCloudSample().speedOfSound(), 48000.0 / 44100.0);
    restored.getMainCloudSample().soundRate.store (0.0);
    EXPECT_EQ (restored.getMainCloudSample().speedOfSound(), 1.0) << "no rate known: the session's";
}
