/*
 * Checks the processor from the host's side: what it reports about itself, which channel layouts
 * it takes, and what processBlock writes for given notes and input. The tests with exact numbers
 * play a ramp whose sample k holds k + 1, so a note at its recorded pitch, 69, makes the output
 * name the position read. They switch fixed volume on first, so that velocity doesn't scale those
 * numbers. Voices carry on from one render to the next on the same Rig, so the order of the blocks
 * matters.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace TestSupport;

namespace
{
// Events at one sample keep the order they are listed in, so a bend placed before a note-on is in
// force when the note starts.
juce::MidiBuffer notesAtStart (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer midi;
    for (const auto& message : messages)
        midi.addEvent (message, 0);
    return midi;
}

// An ASSERT ends just this helper, so the calling test goes on after the first bad value in a
// buffer is reported. Zero passes, since it is not subnormal.
void expectEveryValueClean (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto value = buffer.getSample (channel, i);
            ASSERT_TRUE (std::isfinite (value) && std::fpclassify (value) != FP_SUBNORMAL) << value;
        }
}
} // namespace

TEST (Processor, ReportsItsFixedIdentity)
{
    QuorvexAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Tessolark");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsMPE());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getMasterVolume(), 0.2f);
    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
}

// An LV2 host gives an instrument with audio inputs no audio outputs on a MIDI track with strict
// I/O (Ardour's default), so the LV2 plug-in has no input bus; every other form keeps its stereo one.
TEST (Processor, AsAnLv2PluginItHasNoInputBus)
{
    // The wrapper type is a static that the processor goes by while it is constructed, so it is
    // set just around that line and put back; otherwise processors built later would lose their
    // input bus as well.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_LV2;
    QuorvexAudioProcessor lv2;
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;

    EXPECT_EQ (lv2.getBusCount (true), 0);
    EXPECT_EQ (lv2.getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (lv2.checkBusesLayoutSupported (lv2.getBusesLayout()));

    lv2.prepareToPlay (44100.0, 256);
    lv2.setFixedVolume (true);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 90), 0);
    lv2.processBlock (buffer, midi);
    EXPECT_GT (buffer.getMagnitude (1, 0, 256), 0.0f) << "it plays into both output channels";
}

TEST (Processor, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    QuorvexAudioProcessor processor;
    using Set = juce::AudioChannelSet;

    struct Case
    {
        Set input, output;
        bool supported;
    };

    // A disabled input is refused here, though the LV2 form above accepts it, because this
    // processor was built with the wrapper type undefined.
    const Case cases[] = { { Set::mono(), Set::mono(), true },
                           { Set::stereo(), Set::stereo(), true },
                           { Set::mono(), Set::stereo(), false },
                           { Set::stereo(), Set::mono(), false },
                           { Set::disabled(), Set::stereo(), false },
                           { Set::create5point1(), Set::create5point1(), false },
                           { Set::stereo(), Set::create5point1(), false } };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.supported)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

// Output = (input on the input channels + the voices) x master volume.
TEST (Processor, MasterVolumeScalesVoicesAndPassedThroughInput)
{
    for (float volume : { 0.0f, 0.5f, 1.0f })
    {
        Rig rig;
        rig.processor.setFixedVolume (true);
        rig.processor.setMasterVolume (volume);

        juce::AudioBuffer<float> buffer (2, 64);
        for (int i = 0; i < 64; ++i)
        {
            buffer.setSample (0, i, 0.25f);
            buffer.setSample (1, i, -0.5f);
        }

        auto midi = notesAtStart ({ noteOn (1, 69, 10) });
        rig.processor.processBlock (buffer, midi);

        for (int i : { 0, 33, 63 })
        {
            // At volume 0.5, sample 33 is (0.25 + 34) x 0.5 = 17.125 on the left and (-0.5 + 34) x
            // 0.5 = 16.75 on the right.
            EXPECT_EQ (buffer.getSample (0, i), (0.25f + (float) (i + 1)) * volume) << "volume " << volume;
            EXPECT_EQ (buffer.getSample (1, i), (-0.5f + (float) (i + 1)) * volume) << "volume " << volume;
        }
    }
}

TEST (Processor, RefusedLayoutKeepsStereoAndFewerHostChannelsAreNotWrittenPast)
{
    Rig rig;
    rig.processor.setFixedVolume (true);
    juce::AudioProcessor::BusesLayout noInput;
    noInput.inputBuses.add (juce::AudioChannelSet::disabled());
    noInput.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_FALSE (rig.processor.setBusesLayout (noInput));
    EXPECT_EQ (rig.processor.getTotalNumInputChannels(), 2);

    // The processor still has two output channels while the host hands over one, so the voices
    // must leave out the second.
    juce::AudioBuffer<float> oneChannel (1, 32);
    for (int i = 0; i < 32; ++i)
        oneChannel.setSample (0, i, 0.0f);

    auto midi = notesAtStart ({ noteOn (1, 69, 10) });
    rig.processor.processBlock (oneChannel, midi);
    // Sample 31 of the ramp holds 32 and arrives unscaled: the rig plays at a master volume of 1,
    // where the processor's default of 0.2 would give 6.4.
    EXPECT_EQ (oneChannel.getSample (0, 31), 32.0f);
}

TEST (Processor, EmptyBlockLeavesTheBufferUntouched)
{
    Rig rig;
    float left[4] = { 0.5f, 0.5f, 0.5f, 0.5f };
    float right[4] = { -0.5f, -0.5f, -0.5f, -0.5f };
    float* channels[] = { left, right };
    // Wraps the arrays with a length of zero, so a stray write would land in them, where it can be
    // seen.
    juce::AudioBuffer<float> empty (channels, 2, 0);

    auto midi = notesAtStart ({ noteOn (1, 69, 100) });
    rig.processor.processBlock (empty, midi);

    EXPECT_EQ (left[0], 0.5f);
    EXPECT_EQ (right[3], -0.5f);
}

// Twelve voices and no stealing: a thirteenth note is dropped until a voice is free.
TEST (Processor, ThirteenthNoteIsDroppedUntilAVoiceIsFree)
{
    Rig rig;
    rig.processor.setFixedVolume (true);

    juce::MidiBuffer twelve;
    for (int channel = 1; channel <= 12; ++channel)
        twelve.addEvent (noteOn (channel, 69, 10), 0);

    auto out = rig.render (512, twelve);
    EXPECT_EQ (out[100], 12.0f * 101.0f);

    out = rig.render (512, notesAtStart ({ noteOn (13, 69, 10) }));
    // The voices carry on from the last block: 512 + 100 is position 612, worth 613. A thirteenth
    // voice would add its own 101.
    EXPECT_EQ (out[100], 12.0f * 613.0f) << "the thirteenth note starts no voice";

    out = rig.render (512, notesAtStart ({ noteOff (5, 69) }));
    // After 1124 samples the grain has started again at 1000 and reads position 124, worth 125, on
    // the eleven voices left.
    EXPECT_EQ (out[100], 11.0f * 125.0f);

    out = rig.render (512, notesAtStart ({ noteOn (14, 69, 10) }));
    EXPECT_NE (out[100], 11.0f * 637.0f) << "a freed voice plays the next note";
}

class AnyChannel : public testing::TestWithParam<int>
{
};

TEST_P (AnyChannel, PlaysNotesWithAFullOctaveOfBend)
{
    Rig rig;
    rig.processor.setFixedVolume (true);
    const auto channel = GetParam();

    // Bend 0 is the lowest 14-bit value, a full bend down: 81 - 12 = 69, the recorded pitch.
    const auto out = rig.render (100, notesAtStart ({ pitchBend (channel, 0), noteOn (channel, 81, 10) }));
    EXPECT_EQ (out[0], 1.0f);
    EXPECT_EQ (out[50], 51.0f) << "note 81 bent down 12 semitones reads at recorded speed";
}

// The end of the range is exclusive: channels 1 to 16.
INSTANTIATE_TEST_SUITE_P (Channels, AnyChannel, testing::Range (1, 17));

TEST (Processor, PrepareToPlayStopsHeldNotes)
{
    Rig rig;
    rig.processor.setFixedVolume (true);
    EXPECT_NE (rig.render (64, notesAtStart ({ noteOn (1, 69, 10) }))[10], 0.0f);

    rig.processor.prepareToPlay (48000.0, 256);
    for (auto value : rig.render (64))
        ASSERT_EQ (value, 0.0f);
}

struct HostCase
{
    double sampleRate;
    int blockSize;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in HostCase's namespace;
// without it a failing case is printed as raw bytes.
static void PrintTo (const HostCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz, blocks of " << c.blockSize;
}

class HostSettings : public testing::TestWithParam<HostCase>
{
};

// Hosts vary rates and block sizes; the sound must not depend on how the blocks are cut, and
// must never hold a NaN, infinity or subnormal value.
TEST_P (HostSettings, OutputDoesNotDependOnBlockSize)
{
    const auto [sampleRate, blockSize] = GetParam();
    juce::MidiBuffer midi;
    midi.addEvent (pressure (2, 90), 0);
    midi.addEvent (noteOn (2, 64, 80), 0);
    midi.addEvent (noteOn (3, 76, 120), 0);

    Rig reference (sampleRate);
    const auto expected = reference.render (40000, midi, 40000);

    Rig rig (sampleRate);
    const int numSamples = 40000;
    juce::AudioBuffer<float> buffer (2, blockSize);
    std::vector<float> out;

    for (int done = 0; done < numSamples; done += blockSize)
    {
        // The last block takes what is left: with blocks of 333, 120 of them make 39960 and the
        // last holds 40.
        const int thisBlock = juce::jmin (blockSize, numSamples - done);
        buffer.setSize (2, thisBlock, false, false, true);
        buffer.clear();
        juce::MidiBuffer blockMidi;
        // Every event lies at sample 0, so the first block takes them all, even when it is one
        // sample long.
        if (done == 0)
            blockMidi = midi;

        rig.processor.processBlock (buffer, blockMidi);
        expectEveryValueClean (buffer);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + thisBlock);
    }

    // Exact equality, with no tolerance, on the left channel; the right one is checked for bad
    // values alone.
    EXPECT_EQ (out, expected);
}

INSTANTIATE_TEST_SUITE_P (Sweep, HostSettings,
                          testing::Values (HostCase { 44100, 1 }, HostCase { 44100, 7 }, HostCase { 48000, 512 },
                                           HostCase { 96000, 333 }, HostCase { 48000, 8192 }));
