#include "EngineTestSupport.h"
#include "GrainCloud.h"

#include <gtest/gtest.h>

#include <sanitizer/rtsan_interface.h>

#include <atomic>
#include <thread>

using namespace TestSupport;

#if ! (defined(__has_feature) && __has_feature(realtime_sanitizer))
#error "These tests mean something only under RealtimeSanitizer (-fsanitize=realtime)"
#endif

namespace
{
// RealtimeSanitizer treats everything that runs inside a nonblocking function as real-time code:
// any allocation, lock or system call that may block is reported. The host takes the callback
// lock before it calls processBlock, so that lock stays outside. A host's automation arrives on
// the audio thread just before the block, as the VST3 wrapper passes it on.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wfunction-effects"
void processBlockInRealTime (QuorvexAudioProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                             juce::AudioProcessorParameter& automated, float automatedValue) [[clang::nonblocking]]
{
    automated.setValueNotifyingHost (automatedValue);
    processor.processBlock (buffer, midi);
}

// Starts and stops voices the way the synthesiser does, without its locks, so our voice code can
// be checked on its own.
class VoiceDriver : public juce::MPESynthesiser
{
public:
    using juce::MPESynthesiser::startVoice;
    using juce::MPESynthesiser::stopVoice;
};

struct VoiceNotes
{
    juce::MPENote start, changed, released;
};

void playVoicesInRealTime (VoiceDriver& driver, std::vector<std::unique_ptr<GrainCloud>>& voices,
                           const std::vector<VoiceNotes>& notes, juce::AudioBuffer<float>& buffer,
                           MpeConfiguration& configuration, const juce::MidiBuffer& setup) [[clang::nonblocking]]
{
    configuration.takeSettingChange();
    for (const auto event : setup)
        configuration.read (event.getMessage());

    for (size_t i = 0; i < voices.size(); ++i)
    {
        auto* voice = voices[i].get();
        driver.startVoice (voice, notes[i].start);
        voice->renderNextBlock (buffer, 0, 100);

        driver.startVoice (voice, notes[i].changed); // stores the changed note, as the synthesiser does
        voice->notePressureChanged();
        voice->notePitchbendChanged();
        voice->noteTimbreChanged();
        voice->noteKeyStateChanged();
        voice->renderNextBlock (buffer, 100, buffer.getNumSamples() - 100);

        driver.stopVoice (voice, notes[i].released, true);
    }
}
#pragma clang diagnostic pop

std::vector<VoiceNotes> randomNotes (juce::Random& random, int count)
{
    std::vector<VoiceNotes> notes;
    auto value = [&random] { return juce::MPEValue::from14BitInt (random.nextInt (16384)); };

    for (int i = 0; i < count; ++i)
    {
        const int channel = 1 + i, key = 30 + random.nextInt (80);
        juce::MPENote start (channel, key, value(), value(), value(), value());
        juce::MPENote changed (channel, key, start.noteOnVelocity, value(), value(), value());
        auto released = changed;
        released.keyState = juce::MPENote::off;
        notes.push_back ({ start, changed, released });
    }

    return notes;
}
// What MPE controllers send to say how they are set up: zones, bend ranges with cents, and the
// master channels' bends, on any channel.
juce::MidiBuffer randomSetupMessages (juce::Random& random)
{
    juce::MidiBuffer midi;
    const int channel = random.nextBool() ? (random.nextBool() ? 1 : 16) : 1 + random.nextInt (16);
    const int parameter = random.nextBool() ? 6 : 0;
    for (const auto event :
         juce::MidiRPNGenerator::generate (channel, parameter, random.nextInt (16384), false, random.nextBool()))
        midi.addEvent (event.getMessage(), 0);
    midi.addEvent (pitchBend (channel, random.nextInt (16384)), 0);
    return midi;
}

// The voices are locked to a beat in most blocks, at any tempo and position.
BeatClock::Grid randomGrid (juce::Random& random, std::uint64_t block)
{
    BeatClock::Grid grid;
    grid.block = block;
    grid.locked = random.nextInt (4) != 0;
    grid.samplesPerBeat = random.nextInt (40000);
    grid.quarterNotes = 1000.0 * (random.nextDouble() - 0.5);
    grid.quarterNotesPerSample = random.nextDouble() / 4000.0;
    return grid;
}
} // namespace

// Notes start, change and stop in every block while another thread loads sounds, shuffles and
// changes every setting, the host automates one, and the tempo source moves, jumps and stops: a host's play head in a
// plug-in, MIDI clock in the application. Our own code on the audio thread must not allocate, lock
// or block.
TEST (RealTime, ProcessBlockNeitherAllocatesNorLocksNorBlocks)
{
    for (const auto wrapper : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Standalone })
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = wrapper;
        QuorvexAudioProcessor processor;
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
        processor.prepareToPlay (48000.0, 256);
        processor.getMainCloudSample().voiceFeed.startWatching(); // as while the panel shows the grains

        juce::Random automation (11);
        const auto result = renderWhileControlsChange (
            processor,
            [&] (auto& buffer, auto& midi)
            {
                const auto& parameters = processor.getParameters();
                processBlockInRealTime (processor, buffer, midi, *parameters[automation.nextInt (parameters.size())],
                                        automation.nextFloat());
            },
            2000);

        EXPECT_EQ (result.nonFiniteSamples, 0);
        EXPECT_GE (result.blocksRendered, 2000);
    }
}

// Our voices with nothing of the framework's synthesiser around them, and no suppressions: every
// notification and the rendering, while another thread loads, shuffles and changes the shared
// settings (holding the render lock for its swaps, as the processor's callback lock does).
TEST (RealTime, OurVoiceCodeNeitherAllocatesNorLocksNorBlocks)
{
    juce::CriticalSection renderLock;
    MainCloudSample sample (renderLock);
    sample.setSampleRate (48000.0);
    sample.voiceFeed.startWatching();

    VoiceDriver driver;
    std::vector<std::unique_ptr<GrainCloud>> voices;
    for (int i = 0; i < QuorvexAudioProcessor::numVoices; ++i)
        voices.push_back (std::make_unique<GrainCloud> (&sample));

    std::atomic<bool> playing { true };
    std::atomic<int> blocks { 0 };

    std::thread audioThread (
        [&]
        {
            juce::Random random (3);
            juce::AudioBuffer<float> buffer (2, 256);

            while (playing.load() || blocks.load() < 1000)
            {
                const auto notes = randomNotes (random, (int) voices.size());
                buffer.clear();
                const juce::ScopedLock lock (renderLock);
                sample.beatGrid = randomGrid (random, sample.beatGrid.block + 1);
                const auto setup = randomSetupMessages (random);
                playVoicesInRealTime (driver, voices, notes, buffer, sample.mpeConfiguration, setup);
                blocks.fetch_add (1);
            }
        });

    // The last in stereo: its voices read two channels, with the band-limited read's levels of each.
    const juce::MemoryBlock sounds[] = { makeWav ({ indexRamp (3000) }), makeWav ({ indexRamp (7000) }, 16),
                                         makeWav ({ indexRamp (5000), indexRamp (4000) }) };
    juce::Random random (11);

    for (int round = 0; round < 300; ++round)
    {
        sample.stereo.store (round % 3 == 2);
        sample.interpolation.store ((Interpolation) random.nextInt (3));
        sample.loadSample (readerFor (sounds[round % 3]).get());
        sample.prepareReads();
        sample.createGrains();
        sample.setTempo (random.nextInt (501));
        sample.setDividerForPressureZone (random.nextInt (3), random.nextInt (100));
        int pattern[8];
        for (auto& step : pattern)
            step = random.nextInt (2);
        sample.setPattern (pattern);
        sample.fixedVolume.store (random.nextBool());
        sample.softEdges.store (random.nextBool());
        sample.followHostTempo.store (random.nextBool());
        sample.mpeConfiguration.setSettingRange (1 + random.nextInt (96));
        std::this_thread::yield();
    }

    playing.store (false);
    audioThread.join();
    EXPECT_GE (blocks.load(), 1000);
}
