/*
 * Builds known sounds and MIDI, drives the processor with them and measures what comes out. A ramp
 * becomes WAV bytes, then a reader, then the sound loaded into a Rig, whose render calls cut MIDI
 * and audio into blocks as a host would. The stress run instead sets an audio thread, fed with
 * random MIDI and a random transport, against control changes made on the calling thread. Those
 * two threads share the processor, whose callback lock is held around each rendered block, and a
 * few atomics that carry the stop signal and the counts.
 */
#include "EngineTestSupport.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace TestSupport
{
namespace
{
// Lowest byte first, as WAV requires: 0x1234 in 2 bytes is written as 0x34, 0x12. At most 4 bytes,
// since a 32-bit value can't be shifted further.
void putLE (juce::MemoryOutputStream& out, juce::uint32 value, int numBytes)
{
    for (int i = 0; i < numBytes; ++i)
        out.writeByte ((char) (value >> (8 * i)));
}

void putSample (juce::MemoryOutputStream& out, float value, int bitsPerSample)
{
    // Floats are stored unscaled and unclipped, so ramp values far above 1 survive the trip
    // through the file.
    if (bitsPerSample == 32)
    {
        out.writeFloat (value);
        return;
    }

    // At 16 bits full scale is 32768: 0.5 becomes 16384, -1.0 becomes -32768, and 1.0 is held to
    // 32767, because the positive side has one step fewer.
    const double fullScale = std::ldexp (1.0, bitsPerSample - 1);
    const double clipped = juce::jlimit (-fullScale, fullScale - 1.0, std::round ((double) value * fullScale));
    // Going through the signed type keeps the two's complement bits, so the low bytes of a
    // negative sample are already its PCM form.
    putLE (out, (juce::uint32) (juce::int32) clipped, bitsPerSample / 8);
}
} // namespace

std::vector<float> indexRamp (int length)
{
    std::vector<float> ramp ((size_t) length);

    // A float holds whole numbers exactly up to 16,777,216; in a longer ramp neighbouring samples
    // could share a value.
    for (int i = 0; i < length; ++i)
        ramp[(size_t) i] = (float) (i + 1);

    return ramp;
}

// 32 bits means IEEE float, anything else integer PCM.
juce::MemoryBlock makeWav (const std::vector<std::vector<float>>& channels, int bitsPerSample, double sampleRate)
{
    const auto numChannels = (juce::uint32) channels.size();
    size_t longest = 0;
    for (const auto& channel : channels)
        longest = std::max (longest, channel.size());

    const auto numFrames = (juce::uint32) longest;
    // Bytes in one frame across all channels: two channels at 24 bits give 6.
    const auto blockAlign = numChannels * (juce::uint32) bitsPerSample / 8;
    const auto dataSize = numFrames * blockAlign;

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 for the format chunk (8
    // of header, 16 of body), 8 for the data chunk's header, then the samples.
    putLE (out, 4 + 24 + 8 + dataSize, 4);
    out.write ("WAVEfmt ", 8);
    putLE (out, 16, 4);
    // Format tag 3 is IEEE float, 1 is integer PCM.
    putLE (out, bitsPerSample == 32 ? 3 : 1, 2);
    putLE (out, numChannels, 2);
    putLE (out, (juce::uint32) sampleRate, 4);
    putLE (out, (juce::uint32) sampleRate * blockAlign, 4);
    putLE (out, blockAlign, 2);
    putLE (out, (juce::uint32) bitsPerSample, 2);
    out.write ("data", 4);
    putLE (out, dataSize, 4);

    // Samples are interleaved, one from each channel per frame; a channel that has run out
    // supplies zeros.
    for (juce::uint32 frame = 0; frame < numFrames; ++frame)
        for (const auto& channel : channels)
            putSample (out, frame < channel.size() ? channel[frame] : 0.0f, bitsPerSample);

    return out.getMemoryBlock();
}

std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::MemoryBlock& wav)
{
    // The raw pointer isn't leaked: the reader takes the stream over, and the true passed to
    // createReaderFor deletes it if the bytes can't be read as WAV, in which case the result is
    // null.
    auto* stream = new juce::MemoryInputStream (wav, true);
    return std::unique_ptr<juce::AudioFormatReader> (juce::WavAudioFormat().createReaderFor (stream, true));
}

// The reference is bound to the processor member, which is declared first and so is already
// constructed here.
Rig::Rig (double sampleRate, int rampLength, std::vector<float> starts) : sample (processor.getMainCloudSample())
{
    // 512 is the largest block announced to the processor, so render calls should keep blockSize
    // within it.
    processor.prepareToPlay (sampleRate, 512);
    processor.setMasterVolume (1.0f);

    const auto reader = readerFor (makeWav ({ indexRamp (rampLength) }));
    const bool loaded = processor.loadNewSample (reader.get());
    const bool pinned = sample.setGrainStartPositions (starts);
    // The calls are made outside the assertion because jassert doesn't evaluate its expression in
    // release builds; ignoreUnused then quiets the warning about the two flags.
    jassert (loaded && pinned);
    juce::ignoreUnused (loaded, pinned);
}

std::vector<float> Rig::render (int numSamples, const juce::MidiBuffer& midi, int blockSize)
{
    return renderChannels (numSamples, midi, blockSize)[0];
}

std::vector<std::vector<float>> Rig::renderChannels (int numSamples, const juce::MidiBuffer& midi, int blockSize)
{
    std::vector<std::vector<float>> out ((size_t) numOutputChannels);
    for (auto& channel : out)
        channel.reserve ((size_t) numSamples);
    // blockSize must be positive, or the loop below would never advance.
    juce::AudioBuffer<float> buffer (numOutputChannels, blockSize);

    for (int done = 0; done < numSamples; done += blockSize)
    {
        // The last block may be shorter: 1000 samples in blocks of 512 render as 512 and 488.
        const int thisBlock = juce::jmin (blockSize, numSamples - done);
        // The final true keeps the existing allocation, while the buffer still reports exactly
        // thisBlock samples to the processor.
        buffer.setSize (numOutputChannels, thisBlock, false, false, true);
        buffer.clear();

        // Each event goes to the block that contains it, counted from that block's start: with
        // blocks of 512, position 600 becomes 88 in the second. Events at or beyond numSamples are
        // never sent.
        juce::MidiBuffer blockMidi;
        for (const auto event : midi)
            if (event.samplePosition >= done && event.samplePosition < done + thisBlock)
                blockMidi.addEvent (event.getMessage(), event.samplePosition - done);

        {
            const juce::ScopedLock lock (processor.getCallbackLock());
            processor.processBlock (buffer, blockMidi);
        }

        for (int channel = 0; channel < numOutputChannels; ++channel)
            out[(size_t) channel].insert (out[(size_t) channel].end(), buffer.getReadPointer (channel),
                                          buffer.getReadPointer (channel) + thisBlock);
    }

    return out;
}

juce::MidiMessage noteOn (int channel, int note, int velocity)
{
    // A velocity of 0 would be taken as a note-off, by MIDI convention.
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
    // Controller 74 is the one MPE uses for timbre.
    return juce::MidiMessage::controllerEvent (channel, 74, value);
}

juce::MidiMessage pitchBend (int channel, int value14Bit)
{
    // Ranges from 0 to 16383, with 8192 as no bend.
    return juce::MidiMessage::pitchWheel (channel, value14Bit);
}

// Notes starting, changing and stopping on all sixteen channels, drawn from a fixed seed.
juce::MidiBuffer longNote (int note, int bend14Bit)
{
    juce::MidiBuffer midi;
    // Timbre and bend are added ahead of the note at the same position, so both are in place when
    // it starts.
    midi.addEvent (timbre (2, 127), 0);
    midi.addEvent (pitchBend (2, bend14Bit), 0);
    midi.addEvent (noteOn (2, note, 10), 0);
    return midi;
}

juce::MidiBuffer busyMidi (juce::Random& random, int blockSize)
{
    juce::MidiBuffer midi;

    for (int event = 0; event < 6; ++event)
    {
        const int channel = 1 + random.nextInt (16);
        // Positions run from 0 to blockSize - 1, so blockSize must be positive. Events needn't be
        // drawn in time order, as MidiBuffer sorts them.
        const int position = random.nextInt (blockSize);

        switch (random.nextInt (7))
        {
            case 0:
                // Notes 40 to 99; velocity starts at 1 so that this is always a real note-on.
                midi.addEvent (noteOn (channel, 40 + random.nextInt (60), 1 + random.nextInt (127)), position);
                break;
            case 1:
                // The note is drawn without regard to what is sounding, so many of these match no
                // held note.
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
            case 5:
                // A zone announced or ended, or a bend range: MPE controllers' setup messages.
                for (const auto setup :
                     juce::MidiRPNGenerator::generate (channel, random.nextBool() ? 6 : 0, random.nextInt (16), false, false))
                    midi.addEvent (setup.getMessage(), position);
                break;
            default:
                midi.addEvent (juce::MidiMessage::allNotesOff (channel), position);
                break;
        }
    }

    return midi;
}

namespace
{
void changeOneControl (QuorvexAudioProcessor& processor, int round, juce::Random& random, const juce::MemoryBlock* sounds)
{
    // The round number picks the control, so 300 rounds reach each case at least 37 times.
    switch (round % 8)
    {
        case 0:
            // Alternates the two sounds: round 0 loads the first, round 8 the second, round 16 the
            // first again. The temporary reader lives until the call returns.
            processor.loadNewSample (readerFor (sounds[(round / 8) % 2]).get());
            break;
        case 1:
            processor.shuffleSample();
            break;
        case 2:
            // 0 to 500, both ends included.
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
            processor.setSetting (Settings::grainEdges, random.nextBool());
            processor.setSetting (Settings::followHostTempo, random.nextBool());
            processor.setSetting (Settings::lockToBeat, random.nextBool());
            processor.setSetting (Settings::interpolation, (float) random.nextInt (3));
            processor.setSetting (Settings::grainLength, (float) (16 << random.nextInt (13))); // up to 65536
            processor.setSetting (Settings::ownRate, random.nextBool());
            processor.setSetting (Settings::pressureCurve, (float) random.nextInt (4));
            processor.setSetting (Settings::stereo, random.nextBool()); // the second channel kept or dropped
            // Either the default tuning or a scale of five equal steps of 240 cents, 1200 in all,
            // with a keyboard map of its own.
            processor.useTuning (random.nextBool() ? Tuning()
                                                   : *Tuning::fromTexts ("five\n5\n240.0\n480.0\n720.0\n960.0\n2/1\n",
                                                                         "2\n0\n127\n60\n60\n300\n0\n0\nx\n")
                                                          .tuning);
            break;
        default:
            // Eight equal starts; 1500 lies inside both sounds, which are 3000 and 9000 samples
            // long.
            processor.getMainCloudSample().setGrainStartPositions (std::vector<float> (8, 1500.0f));
            break;
    }
}
// A transport that moves on, jumps, stops and falls silent at random, with MIDI clock beside it:
// every tempo source's path runs.
void moveTransport (ScriptedPlayHead& playHead, juce::MidiBuffer& midi, juce::Random& random, int blockSize)
{
    playHead.reports = random.nextInt (4) != 0;
    playHead.playing = random.nextInt (10) != 0;
    // One block in twenty reports a tempo of 0, the rest 20 up to 320.
    playHead.bpm = random.nextInt (20) == 0 ? 0.0 : 20.0 + 300.0 * random.nextDouble();
    // The distance one block covers at 48 kHz: 256 samples at 120 beats per minute are about
    // 0.0107 quarter notes. bpm was set just above, so it can be dereferenced.
    const auto moved = playHead.quarterNotes.value_or (0.0) + blockSize * *playHead.bpm / 60.0 / 48000.0;
    // One block in fifty jumps to somewhere between -500 and 500, so positions before the song's
    // start occur too.
    playHead.quarterNotes = random.nextInt (50) == 0 ? 1000.0 * (random.nextDouble() - 0.5) : moved;

    // Clock ticks (0xf8) fill half the table and so come up half the time; the others are start,
    // continue and stop.
    const juce::uint8 transportMessages[] = { 0xf8, 0xf8, 0xf8, 0xfa, 0xfb, 0xfc };
    for (int i = 0; i < 4; ++i)
        midi.addEvent (juce::MidiMessage (transportMessages[random.nextInt (6)]), random.nextInt (blockSize));
    midi.addEvent (juce::MidiMessage::songPositionPointer (random.nextInt (16384)), random.nextInt (blockSize));
}
} // namespace

StressResult renderWhileControlsChange (QuorvexAudioProcessor& processor,
                                        const std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&)>& renderBlock,
                                        int minimumBlocks)
{
    // One mono float file and one stereo 24-bit file, so loading switches both channel count and
    // sample encoding.
    const juce::MemoryBlock sounds[] = { makeWav ({ indexRamp (3000) }), makeWav ({ indexRamp (9000), indexRamp (9000) }, 24) };
    std::atomic<bool> rendering { true };
    std::atomic<int> nonFiniteSamples { 0 };
    std::atomic<int> blocksRendered { 0 };
    ScriptedPlayHead playHead;
    processor.setPlayHead (&playHead);

    std::thread audioThread (
        [&]
        {
            // Each thread has its own generator, since juce::Random isn't made for sharing. The
            // seeds are fixed, but how the two threads interleave still varies between runs.
            juce::Random random (42);
            juce::AudioBuffer<float> buffer (2, 256);

            while (rendering.load())
            {
                buffer.clear();
                auto midi = busyMidi (random, buffer.getNumSamples());
                // Done before taking the lock: the play head's fields are written on this thread
                // alone.
                moveTransport (playHead, midi, random, buffer.getNumSamples());

                {
                    const juce::ScopedLock lock (processor.getCallbackLock());
                    renderBlock (buffer, midi);
                }

                // The buffer belongs to this thread, so counting needs no lock and doesn't hold up
                // the control changes.
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        if (! std::isfinite (buffer.getSample (channel, i)))
                            nonFiniteSamples.fetch_add (1);

                blocksRendered.fetch_add (1);
            }
        });

    juce::Random random (7);

    // Goes on until both goals are met: 300 rounds and minimumBlocks blocks. On a slow machine
    // more rounds are made while the audio thread catches up.
    for (int round = 0; round < 300 || blocksRendered.load() < minimumBlocks; ++round)
    {
        changeOneControl (processor, round, random, sounds);
        std::this_thread::yield();
    }

    // The order matters: the thread must have ended before the play head is detached, and the play
    // head detached before this function returns, because it is a local variable. The counts are
    // final once the thread is joined.
    rendering.store (false);
    audioThread.join();
    processor.setPlayHead (nullptr);
    return { blocksRendered.load(), nonFiniteSamples.load() };
}

// The time and a random number make the name; getNonexistentChildFile alters it further if it is
// already taken.
TemporaryFolder::TemporaryFolder()
    : directory (juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("tessolark-test-" + juce::String (juce::Time::getCurrentTime().toMilliseconds())
                                                   + "-"
                                                   + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()),
                                               {}))
{
    directory.createDirectory();
}

TemporaryFolder::~TemporaryFolder()
{
    directory.deleteRecursively();
}

juce::File TemporaryFolder::write (const juce::String& name, const juce::MemoryBlock& bytes) const
{
    const auto written = file (name);
    // An empty block leaves no file behind, since JUCE's replaceWithData then deletes the target.
    written.replaceWithData (bytes.getData(), bytes.getSize());
    return written;
}

juce::StringArray TemporaryFolder::names() const
{
    juce::StringArray result;
    for (const auto& entry : juce::RangedDirectoryIterator (directory, false, "*", juce::File::findFilesAndDirectories))
        result.add (entry.getFile().getFileName());
    // Directory order depends on the file system; a case-sensitive sort gives tests a fixed order
    // to compare with.
    result.sort (false);
    return result;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> ScriptedPlayHead::getPosition() const
{
    if (! reports)
        return juce::nullopt;

    // Fields the test left unset stay absent from the position, which is how a host that doesn't
    // supply them looks to the processor.
    PositionInfo position;
    position.setIsPlaying (playing);

    if (bpm)
        position.setBpm (*bpm);
    if (quarterNotes)
        position.setPpqPosition (*quarterNotes);
    if (samplePosition)
        position.setTimeInSamples (*samplePosition);
    if (bar)
    {
        position.setBarCount (*bar);
        position.setTimeSignature (meter);
    }

    return position;
}

// Compares with exact zero. For 5, 6, 0, 0, 7 it gives 2 sounding and 2 silent; from index 2 it
// gives 0 and 2. Starting at or past the end gives 0 and 0. The next run starts at from + sounding
// + silent.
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
