#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// A performance for the plug-in host tests: the instrument's state, MIDI at sample positions,
// and how the host drives it (rate, block size, a change of rate). It is played the same way by
// the hosted plug-in and by tessolark-direct-render, which links the instrument itself; this
// header is compiled into both, each with its own copy of the framework.
struct Performance
{
    enum class RateChange
    {
        none,
        prepareAgain, // the processor is prepared again, as a VST3 host does
        newInstance   // a new instance takes over the saved state, as JUCE's LV2 host does
    };

    double sampleRate = 44100.0;
    int blockSize = 512;
    int numSamples = 0;
    RateChange rateChange = RateChange::none;
    int rateChangeAt = 0; // the first block that starts at or after this sample
    double secondSampleRate = 48000.0;
    juce::MemoryBlock state; // as the instrument's getStateInformation writes it
    juce::MidiBuffer midi;

    juce::MemoryBlock toBytes() const
    {
        juce::MemoryOutputStream out;
        out.writeDouble (sampleRate);
        out.writeInt (blockSize);
        out.writeInt (numSamples);
        out.writeInt ((int) rateChange);
        out.writeInt (rateChangeAt);
        out.writeDouble (secondSampleRate);
        out.writeInt ((int) state.getSize());
        out << state;
        out.writeInt (midi.getNumEvents());
        for (const auto event : midi)
        {
            out.writeInt (event.samplePosition);
            out.writeInt (event.numBytes);
            out.write (event.data, (size_t) event.numBytes);
        }
        return out.getMemoryBlock();
    }

    static Performance fromBytes (const juce::MemoryBlock& bytes)
    {
        juce::MemoryInputStream in (bytes, false);
        Performance p;
        p.sampleRate = in.readDouble();
        p.blockSize = in.readInt();
        p.numSamples = in.readInt();
        p.rateChange = (RateChange) in.readInt();
        p.rateChangeAt = in.readInt();
        p.secondSampleRate = in.readDouble();
        in.readIntoMemoryBlock (p.state, in.readInt());
        for (int events = in.readInt(); --events >= 0;)
        {
            const int position = in.readInt();
            juce::MemoryBlock message;
            in.readIntoMemoryBlock (message, in.readInt());
            p.midi.addEvent (message.getData(), (int) message.getSize(), position);
        }
        return p;
    }

    // The MIDI of the block starting at `start`, positioned within it.
    juce::MidiBuffer midiForBlock (int start, int length) const
    {
        juce::MidiBuffer block;
        for (const auto event : midi)
            if (event.samplePosition >= start && event.samplePosition < start + length)
                block.addEvent (event.data, event.numBytes, event.samplePosition - start);
        return block;
    }

    // Plays the performance through a processor made by `create` (which may be asked again for
    // a new instance at a change of rate), returning both output channels one after the other.
    template <typename Processor, typename Create>
    std::vector<float> play (Create&& create) const
    {
        // prepareToPlay alone, as a host does it: JUCE's VST3 host skips preparing again when the
        // rate it is given is already the processor's.
        std::unique_ptr<Processor> processor = create (state);
        processor->prepareToPlay (sampleRate, blockSize);

        std::vector<float> left, right;
        juce::AudioBuffer<float> buffer (2, blockSize);
        bool rateChanged = false;

        for (int done = 0; done < numSamples; done += blockSize)
        {
            if (rateChange != RateChange::none && ! rateChanged && done >= rateChangeAt)
            {
                rateChanged = true;

                if (rateChange == RateChange::newInstance)
                {
                    juce::MemoryBlock saved;
                    processor->getStateInformation (saved);
                    processor = create (saved);
                }

                processor->prepareToPlay (secondSampleRate, blockSize);
            }

            const int length = juce::jmin (blockSize, numSamples - done);
            buffer.setSize (2, length, false, false, true);
            buffer.clear();
            auto blockMidi = midiForBlock (done, length);
            processor->processBlock (buffer, blockMidi);
            left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + length);
            right.insert (right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + length);
        }

        processor->releaseResources();
        left.insert (left.end(), right.begin(), right.end());
        return left;
    }
};
