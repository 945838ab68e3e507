#include "EngineTestSupport.h"
#include "SoundFiles/SoundFileOpener.h"
#include "SoundFormats.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace TestSupport;

// Stereo: with the switch on, a sound's first two channels are kept and each voice plays its
// grain's left channel on the left output and its right channel on the right; the second channel
// goes wherever the sound goes (the state, an undo step) and is read again when the switch comes
// on. Off, or for a sound of one channel, every output plays the first channel, as always.
namespace
{
// A channel whose every sample differs from every other channel's: first, first + 1, ...
std::vector<float> valuesFrom (float first, int length)
{
    std::vector<float> values ((size_t) length);
    for (int i = 0; i < length; ++i)
        values[(size_t) i] = first + (float) i;
    return values;
}

const auto left = valuesFrom (1.0f, 20000);
const auto right = valuesFrom (100001.0f, 20000);

juce::MemoryBlock stateOf (QuorvexAudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

int soundChannels (QuorvexAudioProcessor& processor)
{
    return processor.getMainCloudSample().sampleBuffer.getNumChannels();
}

// The ramp's channels: loaded through the reader, a note held that reads them at a bent speed.
struct Performance
{
    Interpolation mode = Interpolation::none;
    bool soft = false;
    int outputs = 2;
};

// A note over one sound, then, while it still sounds, over another: a soft edge then fades out the
// last value it read of the first.
std::vector<std::vector<float>> play (const Performance& how, const std::vector<std::vector<float>>& channels, bool stereo)
{
    Rig rig;
    rig.numOutputChannels = how.outputs;
    rig.processor.setSetting (Settings::stereo, stereo ? 1.0f : 0.0f);
    rig.processor.setFixedVolume (true);
    rig.processor.setTempo (30);
    rig.processor.setSetting (Settings::interpolation, (float) how.mode);
    rig.processor.setSetting (Settings::grainEdges, how.soft ? 1.0f : 0.0f);
    const std::vector<float> starts { 0, 1000, 2000, 3000, 4000, 5000, 6000, 7000 };

    const auto use = [&] (const std::vector<std::vector<float>>& sound)
    {
        EXPECT_TRUE (rig.processor.loadNewSample (readerFor (makeWav (sound)).get()));
        EXPECT_TRUE (rig.sample.setGrainStartPositions (starts));
    };

    use (channels);
    auto out = rig.renderChannels (2500, longNote (69, 9000));

    std::vector<std::vector<float>> reversed;
    for (const auto& channel : channels)
        reversed.emplace_back (channel.rbegin(), channel.rend());
    use (reversed);

    const auto rest = rig.renderChannels (2000);
    for (size_t channel = 0; channel < out.size(); ++channel)
        out[channel].insert (out[channel].end(), rest[channel].begin(), rest[channel].end());
    return out;
}

int countSounding (const std::vector<float>& samples)
{
    return (int) std::count_if (samples.begin(), samples.end(), [] (float x) { return x != 0.0f; });
}
} // namespace

// Each side of a sound in stereo plays exactly what its channel alone plays, whatever the read,
// with hard or soft edges (a held value fading out included), on two outputs or on others.
TEST (Stereo, EachSidePlaysItsOwnChannelAsItWouldAlone)
{
    const Performance cases[] = {
        { Interpolation::none, false, 2 },  { Interpolation::linear, false, 2 }, { Interpolation::sinc, false, 2 },
        { Interpolation::none, true, 2 },   { Interpolation::linear, true, 2 },  { Interpolation::sinc, true, 2 },
        { Interpolation::linear, true, 1 }, { Interpolation::sinc, false, 3 },
    };

    for (const auto& c : cases)
    {
        const auto name =
            "read " + juce::String ((int) c.mode) + (c.soft ? ", soft" : ", hard") + ", " + juce::String (c.outputs) + " outputs";
        const auto both = play (c, { left, right }, true);
        const auto leftAlone = play (c, { left }, false)[0];
        const auto rightAlone = play (c, { right }, false)[0];

        ASSERT_GT (countSounding (leftAlone), 3000) << name;
        EXPECT_TRUE (both[0] == leftAlone) << name;

        if (c.outputs > 1)
        {
            EXPECT_TRUE (both[1] == rightAlone) << name;
        }
        if (c.outputs > 2)
        {
            EXPECT_TRUE (both[2] == leftAlone) << name << ": outputs past the second play the left";
        }
    }
}

TEST (Stereo, OffOrForASoundOfOneChannelBothSidesPlayTheFirstChannel)
{
    const Performance hard, soft { Interpolation::linear, true, 2 };

    for (const auto& how : { hard, soft })
    {
        const auto leftAlone = play (how, { left }, false)[0];
        const auto switchedOff = play (how, { left, right }, false);
        const auto monoInStereo = play (how, { left }, true);

        EXPECT_TRUE (switchedOff[0] == leftAlone && switchedOff[1] == leftAlone);
        EXPECT_TRUE (monoInStereo[0] == leftAlone && monoInStereo[1] == leftAlone);
    }
}

// Every format keeps both channels in the same single pass, each without the trailing silence
// that both share: a first channel that ends sooner is kept as long as the second.
TEST (Stereo, EveryFormatKeepsTheFirstTwoChannels)
{
    auto sound = SoundFormats::ramp (3000, 3);
    sound.clear (0, 2500, 500); // the first channel ends 500 samples sooner

    const std::pair<const char*, juce::MemoryBlock> files[] = {
        { "WAV", makeWav ({ { sound.getReadPointer (0), sound.getReadPointer (0) + 3000 },
                            { sound.getReadPointer (1), sound.getReadPointer (1) + 3000 },
                            { sound.getReadPointer (2), sound.getReadPointer (2) + 3000 } }) },
        { "AIFF", SoundFormats::aiff (sound, 24) },
        { "FLAC", SoundFormats::flac (sound, 16) },
        { "Ogg Vorbis", SoundFormats::oggVorbis (sound) },
    };

    for (const auto& file : files)
    {
        const auto* format = file.first;
        const auto& bytes = file.second;
        const auto load = [&bytes] (int channels)
        {
            return SoundFileOpener::load (std::make_unique<juce::MemoryInputStream> (bytes, false), MainCloudSample::longestSound,
                                          channels);
        };
        const auto mono = load (1);
        const auto stereo = load (2);
        ASSERT_TRUE (stereo.problem.isEmpty()) << format << ": " << stereo.problem;
        EXPECT_EQ (mono.keptChannels, 1) << format;
        EXPECT_EQ (mono.secondChannel.size(), 0) << format;
        ASSERT_EQ (stereo.keptChannels, 2) << format;
        ASSERT_EQ (stereo.secondChannel.size(), stereo.sound.size()) << format;
        EXPECT_NE (stereo.digest, mono.digest) << format;

        if (juce::String (format) == "Ogg Vorbis") // lossy: the second channel is twice the first
        {
            double first = 0.0, second = 0.0;
            for (int i = 0; i < 2400; ++i)
            {
                first += std::abs (stereo.sound.data()[i]);
                second += std::abs (stereo.secondChannel.data()[i]);
            }
            EXPECT_NEAR (second / first, 2.0, 0.05) << format;
            continue;
        }

        // What the framework's reader reads of the same file, channel by channel.
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const std::unique_ptr<juce::AudioFormatReader> reader (
            formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (bytes, false)));
        juce::AudioBuffer<float> expected (3, 3000);
        ASSERT_TRUE (reader != nullptr && reader->read (&expected, 0, 3000, 0, true, true)) << format;

        EXPECT_EQ (mono.sound.size(), 2500) << format;
        ASSERT_EQ (stereo.sound.size(), 3000) << format;
        for (int i = 0; i < 3000; ++i)
        {
            ASSERT_EQ (stereo.sound.data()[i], expected.getSample (0, i)) << format << " left " << i;
            ASSERT_EQ (stereo.secondChannel.data()[i], expected.getSample (1, i)) << format << " right " << i;
        }
        EXPECT_EQ (std::memcmp (mono.sound.data(), stereo.sound.data(), 2500 * sizeof (float)), 0) << format;
    }

    MainCloudSample sample;
    sample.stereo = true;
    ASSERT_TRUE (sample.loadSample (readerFor (makeWav ({ left, right })).get()));
    EXPECT_EQ (sample.getSoundChannels(), 2) << "through the framework's reader";
    EXPECT_EQ (sample.sampleBuffer.getSample (1, 7), right[7]);
}

// Switched on, the sound gets its second channel from wherever it still is, the grains staying
// where they were; where it is nowhere, the sound plays in mono and the panel hears why. Switched
// off, it plays and saves exactly as a sound of one channel would.
TEST (Stereo, SwitchedOnTheSecondChannelIsReadAgainFromTheFileOrTheState)
{
    enum class Source
    {
        file,
        stereoStateWithoutItsFile,
        monoStateWithoutItsFile,
        fileChangedSince
    };
    const std::pair<Source, const char*> cases[] = {
        { Source::file, nullptr },
        { Source::stereoStateWithoutItsFile, nullptr },
        { Source::monoStateWithoutItsFile, "only its first channel was kept" },
        { Source::fileChangedSince, "has changed since the sound was loaded from it" },
    };

    for (const auto& [source, refusal] : cases)
    {
        TemporaryFolder folder;
        const auto file = folder.write ("both.wav", makeWav ({ left, right }));
        QuorvexAudioProcessor processor;
        ASSERT_TRUE (processor.loadSampleFile (file).isEmpty());
        const auto monoState = stateOf (processor);

        if (source == Source::stereoStateWithoutItsFile)
        {
            processor.setSetting (Settings::stereo, 1.0f);
            ASSERT_EQ (soundChannels (processor), 2);
            const auto carried = stateOf (processor);
            processor.setSetting (Settings::stereo, 0.0f);
            EXPECT_EQ (stateOf (processor), monoState) << "switched off again, it saves as it did";
            file.deleteFile();
            processor.setStateInformation (carried.getData(), (int) carried.getSize());
            processor.setSetting (Settings::stereo, 0.0f); // the carried second channel waits
        }
        if (source == Source::monoStateWithoutItsFile)
        {
            file.deleteFile();
            processor.setStateInformation (monoState.getData(), (int) monoState.getSize());
        }
        if (source == Source::fileChangedSince)
            file.replaceWithData (makeWav ({ right, left }).getData(), makeWav ({ right, left }).getSize());

        const auto starts = processor.getMainCloudSample().startsInUse();
        processor.takeRefusal();
        processor.setSetting (Settings::stereo, 1.0f);
        const auto why = processor.takeRefusal();
        EXPECT_EQ (processor.getMainCloudSample().startsInUse(), starts);

        if (refusal != nullptr)
        {
            EXPECT_EQ (soundChannels (processor), 1) << refusal;
            EXPECT_TRUE (why.contains (refusal)) << why;
            EXPECT_TRUE (why.contains ("plays in mono")) << why;
            continue;
        }

        EXPECT_TRUE (why.isEmpty()) << why;
        ASSERT_EQ (soundChannels (processor), 2);
        EXPECT_EQ (processor.getMainCloudSample().sampleBuffer.getSample (1, 19999), right[19999]);

        processor.setSetting (Settings::stereo, 0.0f);
        EXPECT_EQ (soundChannels (processor), 1);
        EXPECT_EQ (processor.getMainCloudSample().startsInUse(), starts);
    }
}

// A state of a sound in stereo carries both channels: restored once its file is gone it plays
// sample for sample as the instrument that saved it, and an undo step holds both too.
TEST (Stereo, AStereoStatePlaysTheSameOnceItsFileIsGone)
{
    TemporaryFolder folder;
    const auto file = folder.write ("both.wav", makeWav ({ left, right }));
    Rig saved;
    saved.processor.setSetting (Settings::stereo, 1.0f);
    ASSERT_TRUE (saved.processor.loadSampleFile (file).isEmpty());
    saved.processor.setFixedVolume (true);
    saved.processor.setTempo (30);
    const auto state = stateOf (saved.processor);
    file.deleteFile();

    Rig restored;
    restored.processor.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_EQ (soundChannels (restored.processor), 2);
    const auto expected = saved.renderChannels (3000, longNote (69, 9000));
    EXPECT_TRUE (restored.renderChannels (3000, longNote (69, 9000)) == expected);
    EXPECT_GT (countSounding (expected[1]), 2000);

    ASSERT_TRUE (restored.processor.loadFactoryPreset (1).isEmpty());
    ASSERT_TRUE (restored.processor.getUndoManager().undo());
    ASSERT_EQ (soundChannels (restored.processor), 2);
    EXPECT_EQ (restored.sample.sampleBuffer.getSample (1, 5), right[5]);
}

// With soft edges, switching stereo on or off while a note sounds moves neither side faster than
// full scale over the fade: each side fades out the last value it played, the right one its own.
TEST (Stereo, SwitchingWhileANoteSoundsIsSmoothOnBothSides)
{
    TemporaryFolder folder;
    const std::vector<float> high (20000, 0.25f), low (20000, -0.75f);
    const auto file = folder.write ("sides.wav", makeWav ({ high, low }));
    Rig rig;
    ASSERT_TRUE (rig.processor.loadSampleFile (file).isEmpty());
    rig.processor.setFixedVolume (true);
    rig.processor.setTempo (30);
    rig.processor.setSetting (Settings::grainEdges, 1.0f);
    rig.processor.setSetting (Settings::stereo, 1.0f);
    ASSERT_EQ (soundChannels (rig.processor), 2);

    std::vector<std::vector<float>> heard (2);
    const auto listen = [&] (const std::vector<std::vector<float>>& part)
    {
        for (size_t side = 0; side < 2; ++side)
            heard[side].insert (heard[side].end(), part[side].begin(), part[side].end());
    };

    listen (rig.renderChannels (3000, longNote()));
    for (const auto stereo : { 0.0f, 1.0f, 0.0f })
    {
        rig.processor.setSetting (Settings::stereo, stereo);
        ASSERT_EQ (soundChannels (rig.processor), stereo != 0.0f ? 2 : 1);
        listen (rig.renderChannels (1000));
    }

    const auto fade = (float) rig.sample.edgeFadeSamples.load();
    EXPECT_FLOAT_EQ (heard[1][2999], -0.75f) << "the right side in stereo, at full level";
    EXPECT_FLOAT_EQ (heard[1][3999], 0.25f) << "the first channel on both sides, once switched off";

    for (size_t side = 0; side < 2; ++side)
        for (size_t n = 1; n < heard[side].size(); ++n)
            ASSERT_LE (std::abs (heard[side][n] - heard[side][n - 1]), 1.0f / fade + 1.0e-6f)
                << "side " << side << ", sample " << n;
}
