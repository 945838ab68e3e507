/*
 * Drives one processor from two threads: one renders blocks of random MIDI under the callback
 * lock, while the test's own thread cycles through eight kinds of control change. Besides the
 * processor they share only three atomics, one to end the rendering and two to count its results.
 * The counts are judged after the render thread has been joined.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace TestSupport;

namespace
{
// Notes starting, changing and stopping on all sixteen channels, drawn from a fixed seed.
juce::MidiBuffer busyMidi (juce::Random& random, int blockSize)
{
    juce::MidiBuffer midi;

    for (int event = 0; event < 6; ++event)
    {
        const int channel = 1 + random.nextInt (16);
        const int position = random.nextInt (blockSize);

        // Draws 0 to 5, so the default case is all notes off. Note-on velocities start at 1
        // because MIDI treats a note-on with velocity 0 as a note-off.
        switch (random.nextInt (6))
        {
            case 0:
                midi.addEvent (noteOn (channel, 40 + random.nextInt (60), 1 + random.nextInt (127)), position);
                break;
            case 1:
                midi.addEvent (noteOff (channel, 40 + random.nextInt (60)), position);
                break;
            case 2:
                midi.addEvent (pressure (channel, random.nextInt (128)), position);
                break;
            case 3:
                midi.addEvent (timbre (channel, random.nextInt (128)), position);
                break;
            case 4:
                midi.addEvent (pitchBend (channel, random.nextInt (16384)), position);
                break;
            default:
                midi.addEvent (juce::MidiMessage::allNotesOff (channel), position);
                break;
        }
    }

    return midi;
}
} // namespace

// The message thread loads, shuffles and changes every setting while the audio thread renders
// under the callback lock, as a host does. Nothing may tear, crash or produce a non-finite sample;
// under ThreadSanitizer this test must be free of reports.
TEST (Concurrency, ControlsChangeWhileBlocksRender)
{
    QuorvexAudioProcessor processor;
    // Done before the render thread exists, so no block can meet an unprepared processor.
    processor.prepareToPlay (48000.0, 256);

    const juce::MemoryBlock sounds[] = { makeWav ({ indexRamp (3000) }), makeWav ({ indexRamp (9000), indexRamp (9000) }, 24) };
    std::atomic<bool> rendering { true };
    std::atomic<int> nonFiniteSamples { 0 };
    std::atomic<int> blocksRendered { 0 };

    std::thread audioThread (
        [&]
        {
            // Each thread has its own generator, since juce::Random is not made for sharing. The
            // seeds fix what each thread draws, but not how the two interleave.
            juce::Random random (42);
            juce::AudioBuffer<float> buffer (2, 256);

            while (rendering.load())
            {
                buffer.clear();
                auto midi = busyMidi (random, buffer.getNumSamples());

                {
                    const juce::ScopedLock lock (processor.getCallbackLock());
                    processor.processBlock (buffer, midi);
                }

                // The buffer belongs to this thread alone, so it is scanned after the lock is
                // released, which keeps the lock held for the processing only.
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        if (! std::isfinite (buffer.getSample (channel, i)))
                            nonFiniteSamples.fetch_add (1);

                blocksRendered.fetch_add (1);
            }
        });

    juce::Random random (7);

    // Runs until there have been both 300 rounds and 300 blocks, so a slow render thread prolongs
    // the test instead of failing the count at the end.
    for (int round = 0; round < 300 || blocksRendered.load() < 300; ++round)
    {
        switch (round % 8)
        {
            case 0:
                // Loads come in rounds 0, 8, 16 and so on, and round / 8 alternates the sounds:
                // round 0 takes the mono one, round 8 the 24-bit stereo one. The temporary reader
                // lives until the call returns.
                processor.loadNewSample (readerFor (sounds[(round / 8) % 2]).get());
                break;
            case 1:
                processor.shuffleSample();
                break;
            case 2:
                processor.setTempo (random.nextInt (501));
                break;
            case 3:
            {
                int pattern[8];
                for (auto& step : pattern)
                    step = random.nextInt (2);
                processor.setPattern (pattern);
                break;
            }
            case 4:
                processor.setDividerForZone (random.nextInt (3), random.nextInt (100));
                break;
            case 5:
                processor.setMasterVolume (random.nextFloat());
                break;
            case 6:
                processor.setFixedVolume (random.nextBool());
                break;
            default:
                // Position 1500 lies inside both sounds, which are 3000 and 9000 frames long.
                processor.getMainCloudSample().setGrainStartPositions (std::vector<float> (8, 1500.0f));
                break;
        }

        std::this_thread::yield();
    }

    // The flag must be cleared before the join, which would otherwise wait forever.
    rendering.store (false);
    audioThread.join();

    EXPECT_EQ (nonFiniteSamples.load(), 0);
    EXPECT_GE (blocksRendered.load(), 300);
}
