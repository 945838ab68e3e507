/*
 * Gives the engine tests their sounds, MIDI messages and rendering. A sound goes from indexRamp
 * through makeWav, which writes a WAV file in memory, and readerFor into the processor that a Rig
 * holds; Rig::render then plays MIDI through it block by block and returns the output. firstRun
 * measures sound and silence in such samples.
 */
#include "EngineTestSupport.h"

#include <cmath>

namespace TestSupport
{
namespace
{
// Writes the low byte first on any machine: 0x0102 in two bytes becomes 02 01. numBytes may be at
// most 4.
void putLE (juce::MemoryOutputStream& out, juce::uint32 value, int numBytes)
{
    for (int i = 0; i < numBytes; ++i)
        out.writeByte ((char) (value >> (8 * i)));
}

void putSample (juce::MemoryOutputStream& out, float value, int bitsPerSample)
{
    if (bitsPerSample == 32)
    {
        out.writeFloat (value);
        return;
    }

    const double fullScale = std::ldexp (1.0, bitsPerSample - 1);
    // At 16 bits full scale is 32768, so 0.5 becomes 16384 while 1.0 is held to 32767, the largest
    // value that fits; -1.0 reaches -32768 unclipped.
    const double clipped = juce::jlimit (-fullScale, fullScale - 1.0, std::round ((double) value * fullScale));
    // Going through a signed integer gives negative values their two's complement form, of which
    // the low bytes are kept: -1 at 24 bits is FF FF FF.
    putLE (out, (juce::uint32) (juce::int32) clipped, bitsPerSample / 8);
}
} // namespace

// Sample i holds i + 1, so a value tells its position and none is zero, which firstRun takes for
// silence. Only float files keep the ramp; as integer PCM every value clips to full scale.
std::vector<float> indexRamp (int length)
{
    std::vector<float> ramp ((size_t) length);

    for (int i = 0; i < length; ++i)
        ramp[(size_t) i] = (float) (i + 1);

    return ramp;
}

// 32 bits means IEEE float, anything else integer PCM.
juce::MemoryBlock makeWav (const std::vector<std::vector<float>>& channels, int bitsPerSample, double sampleRate)
{
    const auto numChannels = (juce::uint32) channels.size();
    // The first channel sets the length, so the others must have at least as many samples.
    const auto numFrames = channels.empty() ? 0u : (juce::uint32) channels[0].size();
    const auto blockAlign = numChannels * (juce::uint32) bitsPerSample / 8;
    const auto dataSize = numFrames * blockAlign;

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The size counts what follows it: 4 bytes for "WAVE", 24 for the format chunk with its
    // header, 8 for the data chunk's header, then the samples.
    putLE (out, 4 + 24 + 8 + dataSize, 4);
    out.write ("WAVEfmt ", 8);
    putLE (out, 16, 4);
    putLE (out, bitsPerSample == 32 ? 3 : 1, 2);
    putLE (out, numChannels, 2);
    putLE (out, (juce::uint32) sampleRate, 4);
    putLE (out, (juce::uint32) sampleRate * blockAlign, 4);
    putLE (out, blockAlign, 2);
    putLE (out, (juce::uint32) bitsPerSample, 2);
    out.write ("data", 4);
    putLE (out, dataSize, 4);

    for (juce::uint32 frame = 0; frame < numFrames; ++frame)
        for (const auto& channel : channels)
            putSample (out, channel[frame], bitsPerSample);

    return out.getMemoryBlock();
}

std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::MemoryBlock& wav)
{
    // The stream keeps its own copy of the bytes, so the reader may outlive the block. The reader
    // owns the stream; if none can be made, the stream is deleted and the result is null.
    auto* stream = new juce::MemoryInputStream (wav, true);
    return std::unique_ptr<juce::AudioFormatReader> (juce::WavAudioFormat().createReaderFor (stream, true));
}

Rig::Rig (double sampleRate, int rampLength, std::vector<float> starts) : sample (processor.getMainCloudSample())
{
    processor.prepareToPlay (sampleRate, 512);
    processor.setMasterVolume (1.0f);

    const auto reader = readerFor (makeWav ({ indexRamp (rampLength) }));
    const bool loaded = processor.loadNewSample (reader.get());
    const bool pinned = sample.setGrainStartPositions (starts);
    jassert (loaded && pinned);
    // jassert does nothing in release builds, where these two would otherwise be unused; a failed
    // setup stops only a debug build.
    juce::ignoreUnused (loaded, pinned);
}

std::vector<float> Rig::render (int numSamples, const juce::MidiBuffer& midi, int blockSize)
{
    std::vector<float> out;
    out.reserve ((size_t) numSamples);
    juce::AudioBuffer<float> buffer (numOutputChannels, blockSize);

    for (int done = 0; done < numSamples; done += blockSize)
    {
        // The last block may be short: 1000 samples in blocks of 512 give 512 and 488.
        const int thisBlock = juce::jmin (blockSize, numSamples - done);
        buffer.setSize (numOutputChannels, thisBlock, false, false, true);
        buffer.clear();

        juce::MidiBuffer blockMidi;
        // Positions in midi count from the start of this call and are shifted into their block:
        // with blocks of 512, an event at 600 lands at 88 in the second. Events at or after
        // numSamples are not played.
        for (const auto event : midi)
            if (event.samplePosition >= done && event.samplePosition < done + thisBlock)
                blockMidi.addEvent (event.getMessage(), event.samplePosition - done);

        {
            const juce::ScopedLock lock (processor.getCallbackLock());
            processor.processBlock (buffer, blockMidi);
        }

        // Only the first output channel is returned.
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + thisBlock);
    }

    return out;
}

juce::MidiMessage noteOn (int channel, int note, int velocity)
{
    return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity);
}

juce::MidiMessage noteOff (int channel, int note)
{
    return juce::MidiMessage::noteOff (channel, note);
}

juce::MidiMessage pressure (int channel, int value)
{
    return juce::MidiMessage::channelPressureChange (channel, value);
}

juce::MidiMessage timbre (int channel, int value)
{
    // MPE carries timbre on controller 74.
    return juce::MidiMessage::controllerEvent (channel, 74, value);
}

juce::MidiMessage pitchBend (int channel, int value14Bit)
{
    // The value runs from 0 to 16383, with no bend at 8192.
    return juce::MidiMessage::pitchWheel (channel, value14Bit);
}

// From index 0, the samples 1, 2, 0, 0, 3 give 2 sounding and 2 silent. Silence means exactly
// zero, and a start in silence gives 0 sounding.
Run firstRun (const std::vector<float>& samples, int from)
{
    Run run;
    auto i = (size_t) from;

    while (i < samples.size() && samples[i] != 0.0f)
    {
        ++run.sounding;
        ++i;
    }

    while (i < samples.size() && samples[i] == 0.0f)
    {
        ++run.silent;
        ++i;
    }

    return run;
}
} // namespace TestSupport
