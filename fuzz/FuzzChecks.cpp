/*
 * Turns fuzzer input into calls on a live processor and returns the first broken rule as text, or
 * an empty string. Each check keeps one processor for its lifetime, so a run starts from what the
 * previous input left, and the before-and-after comparisons are made against that, not against a
 * fresh instrument. Sound and state inputs end in a rendered note, whereas the MIDI check spends
 * its first six bytes on settings and the rest on blocks of events. Output is scanned for NaN and
 * infinity after each block.
 */
#include "FuzzChecks.h"

#include "SoundFiles/SoundFileOpener.h"
#include "State/PluginState.h"

#include <cmath>

namespace FuzzChecks
{
namespace
{
// Also the size given to prepareToPlay by the MIDI check, so its blocks must not exceed it.
constexpr int maxBlockSize = 1024;
// Bounds the work of one input: 64 blocks of at most 1024 samples are under 1.5 seconds of sound
// at 44100 Hz.
constexpr int maxBlocks = 64;

// Takes bytes from the front of the input; past its end it gives zeros.
class ByteReader
{
public:
    ByteReader (const std::uint8_t* dataToRead, std::size_t sizeToRead) : data (dataToRead), size (sizeToRead) {}

    int next() { return position < size ? data[position++] : 0; }
    bool atEnd() const { return position >= size; }
    const std::uint8_t* here() const { return data + position; }
    std::size_t remaining() const { return size - position; }
    // The clamp keeps position at or below size; otherwise the unsigned subtraction in remaining()
    // would wrap to a huge count.
    void skip (std::size_t count) { position += std::min (count, remaining()); }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

// Goes through one channel at a time, so the sample reported is the first in the lowest faulty
// channel, not necessarily the earliest in time.
juce::String firstNonFiniteSample (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (channel, i)))
                return "non-finite output sample " + juce::String (buffer.getSample (channel, i)) + " at " + juce::String (i);

    return {};
}

// The note ends at sample 400 of the first block; the second block has no events of its own and
// renders what follows the note off.
juce::String renderNote (QuorvexAudioProcessor& processor)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 400);

    for (int block = 0; block < 2; ++block)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        midi.clear();

        if (auto fault = firstNonFiniteSample (buffer); fault.isNotEmpty())
            return fault;
    }

    return {};
}

// A short sound whose every sample is heard, so notes in the MIDI fuzzer always read real data.
juce::AudioBuffer<float> shortSound()
{
    // The offset of 0.01 makes sample 0 non-zero, and the peak of 0.81 stays clear of clipping
    // when written at 24 bits.
    juce::AudioBuffer<float> sound (1, 4000);
    for (int i = 0; i < sound.getNumSamples(); ++i)
        sound.setSample (0, i, std::sin ((float) i * 0.05f) * 0.8f + 0.01f);
    return sound;
}

void loadShortSound (QuorvexAudioProcessor& processor)
{
    juce::MemoryBlock wav;
    {
        // The writer owns the stream and deletes it. The scope must end before wav is read:
        // destroying the writer completes the header, and destroying the stream trims wav to the
        // bytes written.
        auto* stream = new juce::MemoryOutputStream (wav, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream, 44100.0, 1, 24, {}, 0));
        const auto sound = shortSound();
        writer->writeFromAudioSampleBuffer (sound, 0, sound.getNumSamples());
    }

    // Loaded outside the assertion, because jassert does not evaluate its argument in release
    // builds; the variable is then unused.
    [[maybe_unused]] const bool loaded = processor.getMainCloudSample().useSound (
        SoundFileOpener::load (std::make_unique<juce::MemoryInputStream> (wav, true), MainCloudSample::longestSound));
    jassert (loaded);
}

void applySettings (QuorvexAudioProcessor& processor, ByteReader& bytes)
{
    processor.setTempo (bytes.next() * 2); // 0 to 510: beyond the editor's range on purpose

    // The top bits of the first two dividers' bytes switch the tempo following and the beat lock.
    for (int zone = 0; zone < 3; ++zone)
    {
        const int divider = bytes.next();
        // The remainder keeps dividers within 0 to 99, zero included. The top bit is not masked
        // off first: a byte of 0x82 (130) gives divider 30 and also turns its zone's switch on.
        processor.setDividerForZone (zone, divider % 100);
        if (zone == 0)
            processor.setSetting (Settings::followHostTempo, (divider & 0x80) != 0);
        if (zone == 1)
            processor.setSetting (Settings::lockToBeat, (divider & 0x80) != 0);
    }

    // The lowest bit is the first step: 0xb7 gives 1, 1, 1, 0, 1, 1, 0, 1.
    const int patternBits = bytes.next();
    int pattern[8];
    for (int step = 0; step < 8; ++step)
        pattern[step] = (patternBits >> step) & 1;
    processor.setPattern (pattern);

    const int flags = bytes.next();
    // Bit 0 is the fixed volume and the seven bits above it the master volume, so 0x41 means
    // fixed, at 32/127. Bit 7 serves twice, as the volume's top bit and as the shuffle switch, so
    // a shuffle comes with a volume of at least 64/127.
    processor.setFixedVolume ((flags & 1) != 0);
    processor.setMasterVolume ((float) (flags >> 1) / 127.0f);

    if ((flags & 0x80) != 0)
        processor.shuffleSample();
}
} // namespace

SoundFileCheck::SoundFileCheck()
{
    processor.prepareToPlay (44100.0, 512);
    processor.setFixedVolume (true);
}

juce::String SoundFileCheck::run (const std::uint8_t* data, std::size_t size)
{
    // A reference, so it shows the buffer as it is after loading; the pointer, length and grain
    // starts below are copies taken before it.
    const auto& sound = processor.getMainCloudSample().sampleBuffer;
    const auto* samplesBefore = sound.getReadPointer (0);
    const auto lengthBefore = sound.getNumSamples();
    const auto startsBefore = processor.getMainCloudSample().grainStartPositions;

    const bool loaded = processor.getMainCloudSample().useSound (
        SoundFileOpener::load (std::make_unique<juce::MemoryInputStream> (data, size, false), MainCloudSample::longestSound));

    if (! loaded
        && (sound.getReadPointer (0) != samplesBefore || sound.getNumSamples() != lengthBefore
            || processor.getMainCloudSample().grainStartPositions != startsBefore))
        return "a refused file changed the sound";

    if (loaded && sound.getNumSamples() <= processor.getMainCloudSample().grainLength)
        return "a sound too short for a grain was loaded";

    return renderNote (processor);
}

StateCheck::StateCheck()
{
    processor.prepareToPlay (44100.0, 512);
}

juce::String StateCheck::run (const std::uint8_t* data, std::size_t size)
{
    juce::MemoryBlock state;

    // An odd first byte passes the rest through untouched. An even one, or empty input, builds the
    // XML frame, so that mutations of the text get past the mark and length and reach the parser.
    if (size > 0 && (data[0] & 1) != 0)
    {
        state.append (data + 1, size - 1);
    }
    else
    {
        juce::MemoryOutputStream framed (state, false);
        framed.writeInt (0x21324356); // the framework's mark for XML state
        // The length counts the text alone, without the closing zero byte.
        framed.writeInt ((int) (size > 0 ? size - 1 : 0));
        if (size > 1)
            framed.write (data + 1, size - 1);
        framed.writeByte (0);
    }

    juce::MemoryBlock before;
    processor.getStateInformation (before);
    processor.setStateInformation (state.getData(), (int) state.getSize());

    const auto element = PluginState::parse (state.getData(), (int) state.getSize());
    juce::MemoryBlock after;
    processor.getStateInformation (after);

    if ((! element || element->tagName != juce::String (PluginState::tagName)) && after != before)
        return "a state that is not ours changed the instrument";

    // What the instrument writes reads back as itself: a session saved again is the same session.
    processor.setStateInformation (after.getData(), (int) after.getSize());
    juce::MemoryBlock again;
    processor.getStateInformation (again);

    if (again != after)
        return "the state written does not read back as itself: " + after.toString() + " became " + again.toString();

    const auto& sample = processor.getMainCloudSample();
    if (sample.sampleBuffer.getNumSamples() <= sample.grainLength)
        return "the sound is too short for a grain";

    // Written as a negated range so that a NaN start, for which both comparisons are false, is
    // caught too. With 1000 samples and a grain of 900, the last start allowed is 99.
    for (auto start : sample.grainStartPositions)
        if (! (start >= 0.0f && start <= (float) (sample.sampleBuffer.getNumSamples() - sample.grainLength - 1)))
            return "a grain start does not fit the sound: " + juce::String (start);

    return renderNote (processor);
}

MidiStreamCheck::MidiStreamCheck()
{
    // The type is read while an AudioProcessor is being constructed, so it must be set before the
    // processor is made. This is why the processor is held by pointer: a plain member would exist
    // before this body ran. It is reset so that processors made later do not inherit it.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    processor = std::make_unique<QuorvexAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor->prepareToPlay (44100.0, maxBlockSize);
    loadShortSound (*processor);
}

// Layout: six bytes of settings (tempo, three dividers, pattern, flags); then blocks, each a size byte pair and events, each
// event a gap byte (samples after the previous event), a length byte (1 to 4 bytes of MIDI, or 0 to end the block) and the MIDI
// bytes themselves, as they came.
juce::String MidiStreamCheck::run (const std::uint8_t* data, std::size_t size)
{
    ByteReader bytes (data, size);
    processor->prepareToPlay (44100.0, maxBlockSize); // every input starts with no notes held
    applySettings (*processor, bytes);

    juce::AudioBuffer<float> buffer (2, maxBlockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < maxBlocks && ! bytes.atEnd(); ++block)
    {
        const int high = bytes.next(); // one read a statement: the operands' order is the compiler's
        const int blockSize = 1 + ((high << 8 | bytes.next()) % maxBlockSize);
        midi.clear();

        // Each pass consumes at least one byte, so the loop ends even when no end-of-block mark
        // comes.
        for (int position = 0; ! bytes.atEnd();)
        {
            position += bytes.next();
            // Any length byte divisible by 5 ends the block, not just 0.
            const auto length = (std::size_t) (bytes.next() % 5);

            if (length == 0 || bytes.atEnd())
                break;

            // Events may land up to seven samples past the block's end: in a block of 513,
            // positions run to 520. The length is cut to what remains, so a truncated message is
            // passed on short.
            midi.addEvent (bytes.here(), (int) std::min (length, bytes.remaining()), position % (blockSize + 8));
            bytes.skip (length);
        }

        // The last argument keeps the memory allocated for maxBlockSize, so changing size costs no
        // allocation. The old samples are still there until the clear below.
        buffer.setSize (2, blockSize, false, false, true);
        buffer.clear();
        processor->processBlock (buffer, midi);

        if (auto fault = firstNonFiniteSample (buffer); fault.isNotEmpty())
            return fault + " in block " + juce::String (block);
    }

    return {};
}
} // namespace FuzzChecks
