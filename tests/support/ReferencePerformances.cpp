/*
 * Plays seeded pseudo-random performances through a processor, with notes, controller moves,
 * setting changes, uneven block sizes and one restart, and condenses the stereo output into a
 * 64-bit digest per chunk. render() takes its choices from a single generator, so adding, removing
 * or reordering a draw changes whatever follows it and with it the digests. format() writes the
 * digests as text under a line of name and length, and digestsIn() finds that line again to read
 * them back, so the two must agree on the layout.
 */
#include "ReferencePerformances.h"

#include "EngineTestSupport.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace ReferencePerformances
{
namespace
{
using namespace TestSupport;

// 512 is listed twice and so is drawn two times in fourteen.
const int blockSizes[] = { 1, 2, 7, 31, 32, 63, 64, 100, 441, 512, 512, 997, 1024, 4096 };

// Sample k of a sound holds (k + 1) / 2^15: every value exact, every index distinct.
juce::MemoryBlock fixtureSound (int length, int numChannels, int bitsPerSample)
{
    std::vector<std::vector<float>> channels;
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto ramp = indexRamp (length);
        for (auto& value : ramp)
            value = value / 32768.0f * (channel == 0 ? 1.0f : -0.5f);
        channels.push_back (ramp);
    }
    return makeWav (channels, bitsPerSample);
}

std::vector<float> randomGrainStarts (juce::Random& random, const MainCloudSample& sample)
{
    std::vector<float> starts;
    // nextInt excludes its bound, so starts run from 0 to room inclusive, and even the last leaves
    // one sample beyond the grain. The sample must be longer than a grain, and since the range
    // depends on its length, new positions are drawn after each load.
    const int room = sample.sampleBuffer.getNumSamples() - sample.grainLength - 1;
    for (int step = 0; step < MainCloudSample::numSteps; ++step)
        starts.push_back ((float) random.nextInt (room + 1));
    return starts;
}

// Between blocks, as the editor would from the message thread: about two changes a second.
void changeControls (QuorvexAudioProcessor& processor, juce::Random& random, const juce::MemoryBlock& otherSound)
{
    auto& sample = processor.getMainCloudSample();

    // Of the nine equally likely draws, dividers take two and 8 changes nothing. A new sound needs
    // a further one in four, so it comes about once in 36 calls.
    switch (random.nextInt (9))
    {
        case 0:
        {
            const int tempos[] = { 0, 1, 60, 97, 150, 150, 233, 500 };
            processor.setTempo (random.nextBool() ? tempos[random.nextInt (8)] : random.nextInt (501));
            break;
        }
        case 1:
        case 2:
        {
            // One draw per statement: the order in which a call's arguments are evaluated is the
            // compiler's, and the performance must be the same whichever builds it.
            const int zone = random.nextInt (3);
            // Zero comes up one time in ten, otherwise a divider from 1 to 12.
            const int divider = random.nextInt (10) == 0 ? 0 : 1 + random.nextInt (12);
            processor.setDividerForZone (zone, divider);
            break;
        }
        case 3:
        {
            int pattern[MainCloudSample::numSteps];
            for (auto& step : pattern)
                step = random.nextInt (4) == 0 ? 0 : 1;
            processor.setPattern (pattern);
            break;
        }
        case 4:
            processor.setFixedVolume (random.nextInt (3) == 0);
            break;
        case 5:
            processor.setMasterVolume (random.nextFloat());
            break;
        case 6:
            sample.setGrainStartPositions (randomGrainStarts (random, sample));
            break;
        case 7:
            if (random.nextInt (4) == 0)
            {
                processor.loadNewSample (readerFor (otherSound).get());
                sample.setGrainStartPositions (randomGrainStarts (random, sample)); // loading draws from the clock
            }
            break;
        default:
            break;
    }
}

// A note switched on and not yet released, remembered so that note-offs name a channel and note
// that were really played.
struct HeldNote
{
    int channel, note;
};

void addRandomEvent (juce::MidiBuffer& midi, juce::Random& random, std::vector<HeldNote>& held, int position)
{
    const int channel = 1 + random.nextInt (16);
    const int kind = random.nextInt (100);

    // The thresholds share out 100 draws: 24 note-ons, 20 note-offs, 20 pressures, 16 bends, 19
    // timbres and one all-notes-off. With 14 notes held, a would-be note-on becomes a note-off;
    // with none held, a would-be note-off becomes a pressure.
    if (kind < 24 && held.size() < 14) // sometimes more notes than voices
    {
        const int note = 30 + random.nextInt (80);
        if (random.nextBool())
            midi.addEvent (pressure (channel, random.nextInt (128)), position);
        if (random.nextInt (3) == 0)
            midi.addEvent (timbre (channel, random.nextInt (128)), position);
        // Velocity starts at 1 because MIDI takes a note-on with velocity 0 as a note-off.
        midi.addEvent (noteOn (channel, note, 1 + random.nextInt (127)), position);
        held.push_back ({ channel, note });
    }
    else if (kind < 44 && ! held.empty())
    {
        const auto index = (size_t) random.nextInt ((int) held.size());
        midi.addEvent (noteOff (held[index].channel, held[index].note), position);
        held.erase (held.begin() + (std::ptrdiff_t) index);
    }
    else if (kind < 64)
    {
        // Pressure goes to the channel of a held note when there is one, so that it mostly reaches
        // something sounding.
        const int pressedChannel = held.empty() ? channel : held[(size_t) random.nextInt ((int) held.size())].channel;
        midi.addEvent (pressure (pressedChannel, random.nextInt (128)), position);
    }
    else if (kind < 80)
    {
        midi.addEvent (pitchBend (channel, random.nextInt (16384)), position);
    }
    else if (kind < 99)
    {
        midi.addEvent (timbre (channel, random.nextInt (128)), position);
    }
    else
    {
        midi.addEvent (juce::MidiMessage::allNotesOff (channel), position);
        // The notes of this channel are forgotten, or later draws would send note-offs for notes
        // already ended.
        held.erase (std::remove_if (held.begin(), held.end(), [channel] (const HeldNote& h) { return h.channel == channel; }),
                    held.end());
    }
}

// Hashes the bit patterns, left before right in each frame, so a change in the lowest bit counts
// and 0.0 differs from -0.0. Shifting bytes out from the low end makes the result independent of
// the machine's byte order.
std::uint64_t digestOf (const float* left, const float* right, int numSamples)
{
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a

    for (int i = 0; i < numSamples; ++i)
    {
        for (const float value : { left[i], right[i] })
        {
            std::uint32_t bits;
            std::memcpy (&bits, &value, sizeof (bits));
            for (int byte = 0; byte < 4; ++byte)
                hash = (hash ^ ((bits >> (8 * byte)) & 0xff)) * 1099511628211ull;
        }
    }

    return hash;
}
} // namespace

const std::vector<Performance>& all()
{
    // Name, sample rate, seed and length in samples: two of a minute and one of half a minute.
    // Changing a rate, seed or length calls for new reference digests.
    static const std::vector<Performance> performances = {
        { "ManyNotesAt44100", 44100.0, 1, 60 * 44100 },
        { "OddBlocksAt48000", 48000.0, 2, 60 * 48000 },
        { "BusyAt96000", 96000.0, 3, 30 * 96000 },
    };
    return performances;
}

Rendered render (const Performance& performance)
{
    juce::Random random (performance.seed);
    QuorvexAudioProcessor processor;
    processor.prepareToPlay (performance.sampleRate, 512);
    processor.setMasterVolume (1.0f);
    processor.setDividerForZone (1, 2);
    processor.setDividerForZone (2, 4);

    auto& sample = processor.getMainCloudSample();
    // Both temporaries, the sound's bytes and their reader, live until the end of this statement
    // and so throughout the load.
    processor.loadNewSample (readerFor (fixtureSound (30000, 1, 32)).get());
    sample.setGrainStartPositions (randomGrainStarts (random, sample));
    const auto otherSound = fixtureSound (12000, 2, 24);

    juce::AudioBuffer<float> output (2, performance.numSamples);
    output.clear();
    juce::AudioBuffer<float> block;
    std::vector<HeldNote> held;
    bool restarted = false;

    for (int done = 0; done < performance.numSamples;)
    {
        const int blockSize =
            juce::jmin (blockSizes[random.nextInt ((int) std::size (blockSizes))], performance.numSamples - done);

        // The chance grows with the block's length, which keeps the rate per second the same for
        // any mix of sizes: 441 samples at 44100 Hz give 441 / 22050, or 0.02.
        if (random.nextDouble() < blockSize / (performance.sampleRate * 0.5))
            changeControls (processor, random, otherSound);

        if (! restarted && done >= performance.numSamples / 2) // a device restart stops every note
        {
            processor.prepareToPlay (performance.sampleRate, 512);
            held.clear();
            restarted = true;
        }

        juce::MidiBuffer midi;
        // Each pass succeeds with a chance of 25 events a second times the block's duration: 512
        // samples at 44100 Hz give 512 / 1764, about 0.29. For 4096 samples the quotient exceeds 1
        // and the condition always holds, so the coin toss below is what ends the loop.
        while (random.nextDouble() < blockSize / (performance.sampleRate / 25.0))
        {
            addRandomEvent (midi, random, held, random.nextInt (blockSize));
            if (blockSize > 1 && random.nextInt (2) == 0)
                break;
        }

        // The block is a window onto the output at the current offset, so the processor writes
        // straight into the final buffer, and the silence cleared there beforehand is its input.
        block.setDataToReferTo (output.getArrayOfWritePointers(), 2, done, blockSize);
        {
            const juce::ScopedLock lock (processor.getCallbackLock());
            processor.processBlock (block, midi);
        }
        done += blockSize;
    }

    Rendered rendered;
    for (int start = 0; start < performance.numSamples; start += chunkSamples)
        rendered.digests.push_back (digestOf (output.getReadPointer (0, start), output.getReadPointer (1, start),
                                              juce::jmin (chunkSamples, performance.numSamples - start)));

    // Silence has digests too, so this count of non-zero samples in the left channel shows whether
    // anything was heard.
    for (int i = 0; i < performance.numSamples; ++i)
        rendered.numSoundingSamples += output.getSample (0, i) != 0.0f ? 1 : 0;

    return rendered;
}

juce::String format (const Performance& performance, const Rendered& rendered)
{
    juce::String text;
    text << performance.name << " " << performance.numSamples << "\n";

    for (size_t i = 0; i < rendered.digests.size(); ++i)
        text << juce::String::toHexString ((juce::int64) rendered.digests[i]).paddedLeft ('0', 16)
             << ((i % 8 == 7 || i + 1 == rendered.digests.size()) ? "\n" : " ");

    return text;
}

std::vector<std::uint64_t> digestsIn (const juce::String& referenceText, const Performance& performance)
{
    juce::StringArray lines;
    lines.addLines (referenceText);
    const auto header = juce::String (performance.name) + " " + juce::String (performance.numSamples);
    std::vector<std::uint64_t> digests;
    // Rounded up, as render() also digests a shorter last chunk.
    const auto expectedCount = (size_t) ((performance.numSamples + chunkSamples - 1) / chunkSamples);

    // Without the header indexOf gives -1 and the result is empty. Otherwise reading starts on the
    // line after it and stops once enough digests are in, before the next performance's header:
    // ten digests take one line of eight and one of two. A text that ends early returns fewer.
    for (int line = lines.indexOf (header); line >= 0 && ++line < lines.size() && digests.size() < expectedCount;)
    {
        juce::StringArray words;
        words.addTokens (lines[line], " ", {});
        for (const auto& word : words)
            digests.push_back ((std::uint64_t) word.getHexValue64());
    }

    return digests;
}
} // namespace ReferencePerformances
