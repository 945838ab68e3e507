#include "EngineTestSupport.h"
#include "SoundFiles/SoundCarrier.h"
#include "State/PluginState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace TestSupport;

// The message thread loads, shuffles and changes every setting while the audio thread renders
// under the callback lock, as a host does, and the host automates a setting before each block. Nothing may tear, crash or produce
// a non-finite sample; under ThreadSanitizer this test must be free of reports.
TEST (Concurrency, ControlsChangeWhileBlocksRender)
{
    QuorvexAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    juce::Random automation (11);
    const auto result = renderWhileControlsChange (processor,
                                                   [&] (auto& buffer, auto& midi)
                                                   {
                                                       const auto& parameters = processor.getParameters();
                                                       parameters[automation.nextInt (parameters.size())]->setValueNotifyingHost (
                                                           automation.nextFloat());
                                                       processor.processBlock (buffer, midi);
                                                   });

    EXPECT_EQ (result.nonFiniteSamples, 0);
    EXPECT_GE (result.blocksRendered, 300);
}

// A host saves and restores on threads of its own while the musician shapes grains, loads presets
// and undoes on the message thread and blocks render: every save is a whole state whose grains fit
// its sound and whose carried sound unpacks, and under ThreadSanitizer nothing races.
TEST (Concurrency, HostSavesAndRestoresBesideTheMusiciansEdits)
{
    QuorvexAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    TemporaryFolder folder;
    const auto file = folder.write ("ramp.wav", makeWav ({ indexRamp (5000) }));
    juce::MemoryBlock carried, builtIn;
    {
        QuorvexAudioProcessor other;
        ASSERT_TRUE (other.loadSampleFile (file).isEmpty());
        other.setTempo (90);
        other.getStateInformation (carried);
        other.useBuiltInSound();
        other.getStateInformation (builtIn);
    }

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 }, saves { 0 }, restores { 0 }, brokenSaves { 0 };

    std::thread audio (
        [&]
        {
            juce::Random random (3);
            juce::AudioBuffer<float> buffer (2, 256);
            while (running.load())
            {
                auto midi = busyMidi (random, 256);
                const juce::ScopedLock lock (processor.getCallbackLock());
                processor.processBlock (buffer, midi);
                blocks.fetch_add (1);
            }
        });
    std::thread saver (
        [&]
        {
            while (running.load())
            {
                juce::MemoryBlock state;
                processor.getStateInformation (state);
                const auto element = PluginState::parse (state.getData(), (int) state.getSize());
                const auto contents = element ? PluginState::read (*element, MainCloudSample::longestSound) : std::nullopt;
                const auto sound = PluginState::carriedSoundIn (state.getData(), (int) state.getSize());
                const auto unpacked = sound ? SoundCarrier::unpack (sound->getData(), sound->getSize()) : SoundLoader::Loaded {};
                const auto length = sound ? (int) unpacked.sound.size() : 0;
                const bool whole =
                    contents && contents->grainStarts && (! sound || unpacked.problem.isEmpty())
                    && (! sound
                        || *std::max_element (contents->grainStarts->begin(), contents->grainStarts->end()) < length - 1000);
                brokenSaves.fetch_add (whole ? 0 : 1);
                saves.fetch_add (1);
            }
        });
    std::thread restorer (
        [&]
        {
            for (int round = 0; running.load(); ++round)
            {
                const auto& state = round % 2 == 0 ? carried : builtIn;
                processor.setStateInformation (state.getData(), (int) state.getSize());
                restores.fetch_add (1);
            }
        });

    for (int round = 0; round < 200 || saves.load() < 20 || restores.load() < 20; ++round)
    {
        const auto before = processor.getGrainLayout();
        processor.moveGrain (round % 8, round * 37);
        processor.recordGrainChange (before);
        processor.setGrainLocked (round % 8, round % 3 == 0);
        if (round % 5 == 0)
            processor.shuffleSample();
        if (round % 7 == 0)
            processor.loadPreset (round % 14 == 0 ? carried : builtIn, "preset " + juce::String (round));
        if (round % 11 == 0)
            processor.getUndoManager().undo();
        processor.setPresetName (processor.getPresetName() + ".");
        processor.getSampleFile();
        processor.takeRefusal();
    }

    running.store (false);
    audio.join();
    saver.join();
    restorer.join();
    EXPECT_EQ (brokenSaves.load(), 0) << "of " << saves.load() << " saves";
    EXPECT_GT (blocks.load(), 0);
}
