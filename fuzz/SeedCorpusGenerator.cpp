// Writes the fuzzers' seed corpus (fuzz/corpus): sound files, good and malformed, and MIDI
// streams in the layout the MIDI fuzzer reads. The same files on every run.
//
// Usage: tessolark-make-fuzz-corpus CORPUS_FOLDER

#include "SoundFiles/SoundCarrier.h"
#include "SoundFormats.h"
#include "State/PluginState.h"
#include "WavBuilder.h"

#include <cstdio>
#include <cstring>
#include <functional>

namespace
{
using Format = WavBuilder::Format;

// Creates the folder with its missing parents, and replaces a file of the same name, so running
// the generator again refreshes the corpus in place.
void write (const juce::File& folder, const char* name, const juce::MemoryBlock& bytes)
{
    folder.createDirectory();
    folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize());
}

// A sawtooth from -0.45 to 0.545 that repeats every 200 samples. Its steps of 0.005 are not
// multiples of 1/32768, so the samples are not exact 16-bit values; the carried-sound seeds below
// depend on that.
std::vector<float> floatRamp (int length)
{
    std::vector<float> samples;
    for (int i = 0; i < length; ++i)
        samples.push_back ((float) (i % 200) / 200.0f - 0.45f);
    return samples;
}

// Interleaved little-endian samples: the same -127 to 127 pattern at each depth, shifted up to
// fill it. For i = 1 at 24 bits, 37 - 127 = -90 becomes the bytes 00 00 a6.
juce::MemoryBlock pcm (int bits, int numChannels, int frames)
{
    juce::MemoryOutputStream body;
    for (int i = 0; i < frames * numChannels; ++i)
    {
        const auto value = (juce::int64) (((i * 37) % 255) - 127) << (bits - 8);
        for (int byte = 0; byte < bits / 8; ++byte)
            body.writeByte ((char) (value >> (8 * byte)));
    }
    return body.getMemoryBlock();
}

void writeSoundCorpus (const juce::File& folder)
{
    const auto sine = WavBuilder::sine (1500);
    const auto sampleRate = 44100u;

    // The default format, against which the damaged files further down differ in one respect each.
    write (folder, "pcm16-mono.wav", WavBuilder().format ({}).pcm16 (sine).build());
    write (folder, "pcm8-mono.wav",
           WavBuilder().format ({ 1, 1, sampleRate, 8, {}, 1 }).chunk ("data", pcm (8, 1, 1500)).build());
    write (folder, "pcm24-stereo.wav",
           WavBuilder().format ({ 1, 2, sampleRate, 24, {}, 1 }).chunk ("data", pcm (24, 2, 1200)).build());
    write (folder, "pcm32-mono.wav",
           WavBuilder().format ({ 1, 1, sampleRate, 32, {}, 1 }).chunk ("data", pcm (32, 1, 1200)).build());
    // Format tag 3 is IEEE float in WAV and 1 is PCM; 0xfffe in the next file is the extensible
    // header.
    write (folder, "float-mono.wav", WavBuilder().format ({ 3, 1, 48000, 32, {}, 1 }).floats (floatRamp (1200)).build());
    write (folder, "extensible-float.wav",
           WavBuilder().format ({ 0xfffe, 1, 48000, 32, {}, 3 }).floats (floatRamp (1200)).build());
    // Chunks both before and after the format, so a reader has to skip by chunk size instead of
    // assuming fixed positions. The LIST text holds zero bytes, so its length of 16 must be given:
    // a C string would stop after the \4.
    write (folder, "metadata-chunks.wav",
           WavBuilder()
               .chunk ("bext", juce::MemoryBlock (610, true))
               .format ({})
               .chunk ("LIST", juce::MemoryBlock ("INFOINAM\4\0\0\0demo", 16))
               .chunk ("smpl", juce::MemoryBlock (60, true))
               .chunk ("cue ", juce::MemoryBlock (28, true))
               .pcm16 (sine)
               .build());
    // The samples take 1500 * 2 = 3000 bytes, while the header claims 9000, so a reader that
    // believes it runs past the end of the file.
    write (folder, "truncated-data.wav", WavBuilder().format ({}).pcm16 (sine, 9000).build());
    write (folder, "huge-data-size.wav", WavBuilder().format ({}).pcm16 (sine, 0xfffffff0u).build());
    write (folder, "huge-metadata-size.wav",
           WavBuilder().format ({}).chunk ("smpl", juce::MemoryBlock (36, true), 0xfffffff0u).pcm16 (sine).build());
    // With no channels a frame is zero bytes long, which tempts a reader to divide by zero.
    write (folder, "zero-channels.wav", WavBuilder().format ({ 1, 0, sampleRate, 16, {}, 1 }).pcm16 (sine).build());
    // A frame of 4000 channels takes 8000 bytes at 16 bits, more than the 3000 bytes of data, so
    // the file holds no whole frame.
    write (folder, "many-channels.wav", WavBuilder().format ({ 1, 4000, sampleRate, 16, {}, 1 }).pcm16 (sine).build());
    write (folder, "zero-sample-rate.wav", WavBuilder().format ({ 1, 1, 0, 16, {}, 1 }).pcm16 (sine).build());
    write (folder, "zero-length.wav", WavBuilder().format ({}).pcm16 ({}).build());
    write (folder, "one-sample.wav", WavBuilder().format ({}).pcm16 ({ 1234 }).build());
    write (folder, "all-silence.wav", WavBuilder().format ({}).pcm16 (std::vector<int> (1500, 0)).build());

    // NaN goes into samples 0, 97, 194 and so on to 1164, and infinity into the last, 1199.
    // SoundFileCheck demands finite output if such a file is loaded.
    auto withNaN = floatRamp (1200);
    for (size_t i = 0; i < withNaN.size(); i += 97)
        withNaN[i] = std::numeric_limits<float>::quiet_NaN();
    withNaN.back() = std::numeric_limits<float>::infinity();
    write (folder, "nan-floats.wav", WavBuilder().format ({ 3, 1, sampleRate, 32, {}, 1 }).floats (withNaN).build());

    // The other formats, small enough for the fuzzers' input size.
    using SoundFormats::AiffBuilder;
    write (folder, "aiff16-stereo.aiff", SoundFormats::aiff (SoundFormats::ramp (1200, 2), 16));
    write (folder, "aiff24-mono.aiff", SoundFormats::aiff (SoundFormats::ramp (1500, 1), 24));
    // AIFF samples are big-endian, except under the compression type sowt, which marks them as
    // little-endian.
    write (folder, "aifc-little-endian.aifc", AiffBuilder (true).common ({ 1, 1500, 16, 48000.0, "sowt" }).pcm16 (sine).build());
    // Two zero bytes make a marker chunk that lists no markers, and it comes ahead of the common
    // chunk.
    write (folder, "aiff-with-markers.aiff",
           AiffBuilder()
               .chunk ("MARK", juce::MemoryBlock (2, true))
               .common ({ 1, 1500 })
               .chunk ("INST", juce::MemoryBlock (20, true))
               .pcm16 (sine, 4)
               .build());
    write (folder, "flac16-mono.flac", SoundFormats::flac (SoundFormats::ramp (1500, 1), 16));
    write (folder, "flac24-stereo.flac", SoundFormats::flac (SoundFormats::ramp (1100, 2), 24));
    // A total of 0 samples in a FLAC header means that the length is unknown, so a reader cannot
    // size its buffer from it.
    write (folder, "flac-unknown-length.flac",
           SoundFormats::withFlacClaimedLength (SoundFormats::flac (SoundFormats::ramp (1500, 1), 16), 0));
    write (folder, "ogg-vorbis-mono.ogg", SoundFormats::oggVorbis (SoundFormats::ramp (1500, 1)));

    // Granule positions that lie, and chained streams of the same channels.
    using SoundFormats::OggPages;
    const auto ogg = SoundFormats::oggVorbis (SoundFormats::ramp (1500, 1));
    // In Ogg, a granule position of -1 says that no packet ends on the page, so these two files
    // withhold the positions a length is usually taken from.
    write (folder, "ogg-last-granule-unknown.ogg", SoundFormats::withOggGranulePositions (ogg, OggPages::last, -1));
    write (folder, "ogg-every-granule-unknown.ogg", SoundFormats::withOggGranulePositions (ogg, OggPages::everyAudio, -1));
    // At 44100 Hz this position would stand more than six hours into the sound, though only 1500
    // samples were encoded.
    write (folder, "ogg-first-granule-far-ahead.ogg",
           SoundFormats::withOggGranulePositions (ogg, OggPages::firstAudio, 1000000000));
    auto chain = SoundFormats::oggVorbis (SoundFormats::ramp (1500, 1), 1);
    const auto second = SoundFormats::oggVorbis (SoundFormats::ramp (1200, 1), 2);
    // Ogg streams are chained by plain concatenation, so both files go in whole, headers included:
    // 1500 samples, then 1200.
    chain.append (second.getData(), second.getSize());
    write (folder, "ogg-two-mono-streams.ogg", chain);
}

// A MIDI fuzzer input: settings, then blocks of events.
struct MidiStream
{
    // The order must match what applySettings reads. The tempo is stored halved to fit a byte, so
    // 75 stands for 150.
    MidiStream (int halfTempo, int d0, int d1, int d2, int pattern, int flags)
    {
        bytes.insert (bytes.end(), { halfTempo, d0, d1, d2, pattern, flags });
    }

    // High byte first, as MidiStreamCheck::run reads it. The reader takes the remainder by 1024
    // and adds one, so block (512) is rendered as 513 samples.
    MidiStream& block (int size)
    {
        bytes.insert (bytes.end(), { (size >> 8) & 0xff, size & 0xff });
        return *this;
    }

    // The gap counts from the previous event and must fit a byte. At most four MIDI bytes fit,
    // because the reader takes the length modulo 5: five would end the block and leave the message
    // to be read as the next one.
    MidiStream& event (int gap, std::initializer_list<int> midi)
    {
        bytes.push_back (gap);
        bytes.push_back ((int) midi.size());
        bytes.insert (bytes.end(), midi);
        return *this;
    }

    // A gap of 0 and a length of 0; without the pair, the next block's size bytes would be read as
    // another event.
    MidiStream& endBlock()
    {
        bytes.insert (bytes.end(), { 0, 0 });
        return *this;
    }

    juce::MemoryBlock build() const
    {
        juce::MemoryBlock block;
        // Copies the first byte in memory of each int, which is the low byte on a little-endian
        // machine.
        for (auto b : bytes)
            block.append (&b, 1);
        return block;
    }

    std::vector<int> bytes; // each one byte
};

void writeMidiCorpus (const juce::File& folder)
{
    // The note is released 200 samples into the first block; the empty second block renders what
    // comes after it.
    write (folder, "notes.bin",
           MidiStream (75, 1, 2, 4, 0xff, 0x41)
               .block (512)
               .event (0, { 0x90, 60, 100 })
               .event (200, { 0x80, 60, 0 })
               .endBlock()
               .block (512)
               .endBlock()
               .build());

    // Channel 2 throughout, the low digit of each status byte being 1. Pressure arrives before the
    // note, then bend at its maximum, controller 74 and new pressure follow at samples 40, 80 and
    // 120. The bend drops to its minimum in a tiny block of its own, and the note ends in a third.
    write (folder, "expression.bin",
           MidiStream (60, 1, 3, 6, 0xb7, 0x7e)
               .block (256)
               .event (0, { 0xd1, 90 })
               .event (0, { 0x91, 69, 120 })
               .event (40, { 0xe1, 0x7f, 0x7f })
               .event (40, { 0xb1, 74, 127 })
               .event (40, { 0xd1, 10 })
               .endBlock()
               .block (1)
               .event (0, { 0xe1, 0, 0 })
               .endBlock()
               .block (700)
               .event (90, { 0x81, 69, 64 })
               .endBlock()
               .build());

    // Flags of 0x81 fix the volume, set the master to 64/127 and shuffle the sample before the
    // notes.
    MidiStream twelve (40, 2, 2, 2, 0x5a, 0x81);
    twelve.block (1000);
    // Fourteen notes on as many channels, three samples apart and none released, so more are held
    // than there are voices. Velocities rise from 1 to 118.
    for (int channel = 0; channel < 14; ++channel)
        twelve.event (3, { 0x90 | channel, 40 + channel, 1 + channel * 9 });
    write (folder, "thirteen-notes.bin", twelve.endBlock().block (1000).endBlock().build());

    // Zero tempo and dividers are the values most likely to upset a division. Pattern 0x0f turns
    // on the first four steps only, and flags 0xff give full volume, fixed, with a shuffle.
    write (folder, "zero-tempo-and-dividers.bin",
           MidiStream (0, 0, 0, 0, 0x0f, 0xff)
               .block (300)
               .event (0, { 0x90, 50, 50 })
               .endBlock()
               .block (300)
               .event (5, { 0xb0, 74, 3 })
               .endBlock()
               .build());

    // Following the tempo and locked to the beat (the top bits of the first two dividers): MIDI
    // clock, Start, a note, a song position, Stop and Continue, then the clock lost.
    MidiStream clock (75, 0x82, 0x82, 2, 0xff, 0x41);
    for (int block = 0; block < 40; ++block)
    {
        // One clock in each block, which the reader renders as 442 samples. At 24 clocks to a
        // quarter note and 44100 Hz, that is about 249 beats a minute.
        clock.block (441).event (0, { 0xf8 });
        // Start at sample 10, a clock at the same sample, and the note five samples later.
        if (block == 4)
            clock.event (10, { 0xfa }).event (0, { 0xf8 }).event (5, { 0x90, 69, 100 });
        // The song position sends its low seven bits first: 0x10 + 1 * 128 = 144 sixteenths, or 36
        // quarter notes. It is sent between Stop and Continue, so playing resumes from there.
        if (block == 20)
            clock.event (10, { 0xfc }).event (10, { 0xf2, 0x10, 0x01 }).event (10, { 0xfb });
        clock.endBlock();
    }
    // These make 43 blocks in all, within the 64 that MidiStreamCheck::run renders; blocks added
    // past that limit would not be played.
    write (folder, "clock-follow-and-lock.bin",
           clock.block (4096).endBlock().block (4096).endBlock().block (4096).endBlock().build());

    // Messages that break the usual shape: a system exclusive in the four bytes an event allows,
    // data bytes with no status, a meta event as found in MIDI files, a note-on without its data,
    // and a lone clock. All settings bits are off, so the volume is zero and the pattern empty.
    write (folder, "sysex-and-stray-bytes.bin",
           MidiStream (100, 99, 0, 7, 0x00, 0x00)
               .block (128)
               .event (0, { 0xf0, 0x7e, 0x7f, 0xf7 })
               .event (1, { 0x45, 0x12 })
               .event (1, { 0xff, 0x2f, 0x00 })
               .event (1, { 0x92 })
               .event (1, { 0xf8 })
               .endBlock()
               .build());
}
// A state fuzzer input: 0 then XML text, or 1 then a state block as it is.
juce::MemoryBlock xmlState (const char* text)
{
    // The size is given because the block is a zero byte, which as a C string would be empty. The
    // text goes in without its terminator, since StateCheck::run adds one when framing it.
    juce::MemoryBlock block ("\0", 1);
    block.append (text, std::strlen (text));
    return block;
}

void writeStateCorpus (const juce::File& folder)
{
    write (folder, "everything.bin",
           xmlState (R"(<TessolarkState version="1" sampleFile="" grainStarts="0,1000,2000,3000,4000,5000,6000,7000" tempo="97" )"
                     R"(volume="0.37" fixedVolume="1" pattern="10110111" dividers="3,5,7"/>)"));
    // The sound file named here does not exist, so the grain starts arrive without the sound they
    // were meant for.
    write (folder, "missing-sound.bin",
           xmlState (R"(<TessolarkState sampleFile="/nonexistent/x.wav" grainStarts="1,2,3,4,5,6,7,8"/>)"));
    // Besides the extreme numbers, the lists are the wrong length: one pattern step and two grain
    // starts where the first seed has eight of each.
    write (
        folder, "out-of-range.bin",
        xmlState (
            R"(<TessolarkState tempo="501" volume="-1" fixedVolume="2" pattern="1" dividers="1,100,4" grainStarts="9999999,0"/>)"));
    // With a root tag other than PluginState::tagName, StateCheck::run requires the instrument's
    // state to stay the same to the byte.
    write (folder, "not-ours.bin", xmlState (R"(<PluginState><child tempo="1"/></PluginState>)"));
    // A tuning's scale and keyboard map, as texts a person wrote: one that plays, one that is refused.
    write (
        folder, "tuning.bin",
        xmlState (
            R"(<TessolarkState tuning="! a.scl&#10;three&#10; 3&#10;100.0 c&#10;3/2&#10;2&#10;" )"
            R"(keyboardMap="4&#13;&#10;0&#13;&#10;127&#13;&#10;60&#13;&#10;62&#13;&#10;300.5&#13;&#10;3&#13;&#10;0&#13;&#10;x&#13;&#10;1&#13;&#10;"/>)"));
    write (folder, "tuning-refused.bin",
           xmlState (R"(<TessolarkState tuning="a&#10;2&#10;-3/2&#10;1e3.0&#10;" keyboardMap="1&#10;0&#10;128&#10;"/>)"));
    // After the selecting 1 come the same four mark bytes that StateCheck writes, a length of
    // 0x7fffffff and only 16 bytes of text. The 25 counts the literal's closing zero.
    write (folder, "raw-bytes.bin", juce::MemoryBlock ("\1VC2!\xff\xff\xff\x7f<TessolarkState", 25));

    // States that carry their sound, packed both ways: integer samples in FLAC, others deflated.
    const auto carrying = [] (const std::vector<float>& sound)
    {
        PluginState::Contents contents;
        contents.sampleFile = "/nonexistent/carried.wav";
        contents.settings[Settings::tempo] = 97.0f;
        contents.carriedSound = SoundCarrier::pack (sound.data(), (int) sound.size());
        juce::MemoryBlock block ("\1", 1);
        // The temporary blocks last until the end of the statement, so the pointer stays valid
        // while append copies from it.
        block.append (PluginState::writeBlock (contents).getData(), PluginState::writeBlock (contents).getSize());
        return block;
    };
    // Whole multiples of 1/32768, from -150 to 149, so 16 bits hold them exactly and they take the
    // FLAC path.
    std::vector<float> sixteenBit;
    for (int i = 0; i < 1200; ++i)
        sixteenBit.push_back ((float) (i % 300 - 150) / 32768.0f);
    write (folder, "carried-flac.bin", carrying (sixteenBit));
    write (folder, "carried-floats.bin", carrying (floatRamp (1200)));

    // A sound in stereo: its second channel after its first, one in FLAC and one deflated.
    {
        PluginState::Contents contents;
        contents.sampleFile = "/nonexistent/carried-stereo.wav";
        contents.settings[Settings::stereo] = 1.0f;
        // Shorter than the first channel, 900 samples against 1200, so the two carried channels
        // disagree in length.
        const auto second = floatRamp (900);
        contents.carriedSound = SoundCarrier::pack (sixteenBit.data(), (int) sixteenBit.size());
        contents.carriedSecondChannel = SoundCarrier::pack (second.data(), (int) second.size());
        juce::MemoryBlock block ("\1", 1);
        const auto state = PluginState::writeBlock (contents);
        block.append (state.getData(), state.getSize());
        write (folder, "carried-stereo.bin", block);
    }

    // Damaged as a disk or a host's copy might leave them: the carried sound's last bytes gone, its
    // size field claiming more than follows, its sample count lying, its packed data unreadable.
    // The sound sits last: its size field is the four bytes before it.
    for (const auto& packing : { std::pair { "flac", sixteenBit }, { "floats", floatRamp (1200) } })
    {
        const auto& [name, sound] = packing;
        const juce::String prefix = juce::String ("carried-") + name + "-";
        const auto intact = carrying (sound);
        // The leading 1 is the fuzzer's selector and not part of the state, so it is stepped over.
        // The result is dereferenced unchecked, which holds as long as carrying() produces a state
        // with a sound.
        const auto soundSize =
            PluginState::carriedSoundIn (static_cast<const char*> (intact.getData()) + 1, (int) intact.getSize() - 1)->getSize();
        // Counted back from the end, so it already includes the selector byte. In a block of 5000
        // bytes with a sound of 4000, the sound starts at 1000 and its size field at 996.
        const auto soundStart = intact.getSize() - soundSize;
        const auto damaged = [&] (const char* damage, std::function<void (juce::MemoryBlock&)> change)
        {
            // Each damage starts from a fresh copy, so they do not add up and every file has a
            // single fault.
            auto block = intact;
            change (block);
            write (folder, (prefix + damage + ".bin").toRawUTF8(), block);
        };
        // Cuts the sound to half while its size field still states the whole.
        damaged ("truncated", [&] (juce::MemoryBlock& b) { b.setSize (soundStart + soundSize / 2); });
        damaged ("size-claims-more", [&] (juce::MemoryBlock& b) { b[(int) soundStart - 4] += 1; });
        damaged ("count-lies", [&] (juce::MemoryBlock& b) { b[(int) soundStart + 5] += 1; });
        // Bytes 0 to 8 are left alone, so the header still reads properly and the failure comes
        // from unpacking. At most 64 bytes are overwritten, fewer if the sound ends sooner.
        damaged (
            "not-decompressing", [&] (juce::MemoryBlock& b)
            { std::memset (static_cast<char*> (b.getData()) + soundStart + 9, 0xff, juce::jmin ((size_t) 64, soundSize - 9)); });
    }
}
} // namespace

// Returns 2 when the folder argument is absent or there is more than one.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }

    // A relative path is resolved against the working directory; an absolute one is taken as it
    // is.
    const auto corpus = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    writeSoundCorpus (corpus.getChildFile ("sound"));
    writeMidiCorpus (corpus.getChildFile ("midi"));
    writeStateCorpus (corpus.getChildFile ("state"));
    return 0;
}
