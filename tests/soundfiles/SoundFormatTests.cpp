/*
 * Builds sound files in memory, whole, mislabelled or damaged, and checks what comes out of
 * opening them: the right samples, or a refusal that names the right cause. Most tests turn a
 * builder's bytes into an Outcome through load(), which runs the opener and hands its result to a
 * fresh processor, so the opener's checks and the sample's own rules both take part. Two tables
 * feed the parameterised tests, one of files that must load and one of files that must be refused.
 * Later tests go around load() where they need a smaller limit, a real path on disk, or the
 * processor itself after the load. The tests share no mutable state, only the constant ramp they
 * encode.
 */
#include "EngineTestSupport.h"
#include "SoundFiles/FlacFileCheck.h"
#include "SoundFiles/OggVorbisFileCheck.h"
#include "SoundFiles/SoundFileOpener.h"
#include "SoundFormats.h"
#include "WavBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

using namespace TestSupport;
using SoundFormats::AiffBuilder;

// Sounds from outside in every format, through the path a dropped or named file takes.
namespace
{
// Many expected numbers below follow from these 5000 frames, such as the Ogg bounds of 5000 and
// 5000 + 2048 and the decoding limits of 4999 and 5000. Change the length and they must change
// with it.
const auto stereo = SoundFormats::ramp (5000, 2);

// Serves as the reference encoder: a lossless format is compared with this WAV at the same bit
// depth, so both sides carry the same rounding to 16 or 24 bits.
juce::MemoryBlock wav (const juce::AudioBuffer<float>& sound, int bitsPerSample)
{
    juce::MemoryBlock bytes;
    {
        // The writer owns the memory stream and deletes it. The inner scope ends both before the
        // bytes are returned, because the WAV header gets its final sizes, and the block is
        // trimmed to the bytes written, only when they are destroyed.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            new juce::MemoryOutputStream (bytes, false), 44100.0, (unsigned int) sound.getNumChannels(), bitsPerSample, {}, 0));
        writer->writeFromAudioSampleBuffer (sound, 0, sound.getNumSamples());
    }
    return bytes;
}

// Holds the result by value, so it outlives the processor that load() creates and destroys.
struct Outcome
{
    std::vector<float> sound; // empty when refused
    juce::String problem;
};

// Loads through a processor of its own, so no sound or setting from an earlier case can leak into
// the next one. A refusal by the opener or by the sample comes back the same way, as a problem
// with an empty sound.
Outcome load (const juce::MemoryBlock& bytes)
{
    QuorvexAudioProcessor processor;
    juce::String whyRefused;
    // The input stream reads the caller's bytes in place (the false means no copy), so they must
    // stay alive until this call returns.
    if (! processor.getMainCloudSample().useSound (
            SoundFileOpener::load (std::make_unique<juce::MemoryInputStream> (bytes.getData(), bytes.getSize(), false),
                                   MainCloudSample::longestSound),
            &whyRefused))
        return { {}, whyRefused };

    // Copies out channel 0 alone. A stereo file of 5000 frames therefore gives 5000 values, not
    // 10000, and the sizes tested below count frames.
    const auto& sound = processor.getMainCloudSample().sampleBuffer;
    return { { sound.getReadPointer (0), sound.getReadPointer (0) + sound.getNumSamples() }, {} };
}

std::vector<int> sine16 (int length)
{
    return WavBuilder::sine (length);
}

// Dividing by 32768, a power of two, is exact in a float, so the results can be compared with ==.
// For example, 16384 gives 0.5 and -32768 gives -1.0.
std::vector<float> asFloats (const std::vector<int>& samples16)
{
    std::vector<float> result;
    for (auto s : samples16)
        result.push_back ((float) s / 32768.0f);
    return result;
}

// Body of an AIFF sound data chunk: a 32-bit offset and a 32-bit block size come before the
// samples. Both are zero, so their byte order does not matter; the samples are little-endian,
// which is what the "sowt" encoding declares.
juce::MemoryBlock littleEndianSoundData (const std::vector<int>& samples)
{
    juce::MemoryOutputStream body;
    body.writeInt (0);
    body.writeInt (0);
    for (auto s : samples)
        body.writeShort ((short) s);
    return body.getMemoryBlock();
}

// The same two zero fields, then 32-bit floats in the big-endian order that "fl32" calls for. No
// scaling takes place, so the samples can be expected back bit for bit.
juce::MemoryBlock bigEndianFloatSoundData (const std::vector<float>& samples)
{
    juce::MemoryOutputStream body;
    body.writeInt (0);
    body.writeInt (0);
    for (auto s : samples)
        body.writeFloatBigEndian (s);
    return body.getMemoryBlock();
}

juce::MemoryBlock withId3Tag (const juce::MemoryBlock& file)
{
    juce::MemoryOutputStream out;
    // The length is given because the literal contains zero bytes, at which a C string would end.
    // The last four bytes are the tag size, seven bits to a byte and without the 10-byte header:
    // 0x14 is 20, so the loop below must write exactly 20 bytes for the real file to start where
    // the tag says it does.
    out.write ("ID3\x03\x00\x00\x00\x00\x00\x14", 10); // a tag of 20 bytes of padding
    for (int i = 0; i < 20; ++i)
        out.writeByte (0);
    out << file;
    return out.getMemoryBlock();
}

juce::MemoryBlock joined (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    // Works on a copy, so the first file stays as it was.
    auto result = a;
    result.append (b.getData(), b.getSize());
    return result;
}

// A chunk with this body is a bare header with a size of zero, so a reader must step straight on
// to the next header.
juce::MemoryBlock emptyChunk()
{
    return {};
}

// A row fills either sameSoundAsWav or expected and leaves the other empty. The test takes
// expected when it has samples and loads the WAV otherwise, so a row with neither fails.
struct FormatCase
{
    const char* name;
    juce::MemoryBlock bytes;
    juce::MemoryBlock sameSoundAsWav; // lossless formats: a WAV file holding the same samples
    std::vector<float> expected;      // or the samples themselves
};

// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of its
// type. Without it, a failure would print the raw bytes of the struct.
static void PrintTo (const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}
} // namespace

// The table's tests register under "Table/EveryFormat", while the plain TESTs below use
// "EveryFormat". The two suites therefore stay apart, although one uses this fixture and the other
// does not.
class EveryFormat : public testing::TestWithParam<FormatCase>
{
};

// Lossless formats give exactly the samples a WAV file of the same sound gives.
TEST_P (EveryFormat, LoadsTheSameSamplesAsWav)
{
    const auto loaded = load (GetParam().bytes);
    ASSERT_TRUE (loaded.problem.isEmpty()) << loaded.problem;

    // The WAV goes through the same load(), so whatever the processor does to a sound on the way
    // in happens to both sides, and only the format can make a difference.
    const auto expected = GetParam().expected.empty() ? load (GetParam().sameSoundAsWav).sound : GetParam().expected;
    // A refused WAV would leave this empty. Stopping here shows that the reference is at fault,
    // not the format under test.
    ASSERT_FALSE (expected.empty());
    EXPECT_EQ (loaded.sound, expected);
}

// The FLAC rows change only the total length in the header, a 36-bit field: 0 means unknown, (1 <<
// 36) - 1 is the largest value it can hold, and 100 is fewer than the 5000 frames present. All
// three must give the full sound. The AIFF row with markers puts other chunks around the format
// and starts its audio 6 bytes into the data. The names become test names, so they must be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P (
    Table, EveryFormat,
    testing::Values (
        FormatCase { "Aiff16", SoundFormats::aiff (stereo, 16), wav (stereo, 16), {} },
        FormatCase { "Aiff24", SoundFormats::aiff (stereo, 24), wav (stereo, 24), {} },
        FormatCase { "AiffCLittleEndian",
                     AiffBuilder (true)
                         .common ({ 1, 3000, 16, 48000.0, "sowt" })
                         .chunk ("SSND", littleEndianSoundData (sine16 (3000)))
                         .build(),
                     {},
                     asFloats (sine16 (3000)) },
        FormatCase { "AiffCFloat",
                     AiffBuilder (true)
                         .common ({ 1, 3000, 32, 44100.0, "fl32" })
                         .chunk ("SSND", bigEndianFloatSoundData (indexRamp (3000)))
                         .build(),
                     {},
                     indexRamp (3000) },
        FormatCase { "AiffWithMarkersAndOffset",
                     AiffBuilder()
                         .chunk ("MARK", juce::MemoryBlock (2, true))
                         .common ({ 1, 3000, 16, 22050.0 })
                         .chunk ("INST", juce::MemoryBlock (20, true))
                         .pcm16 (sine16 (3000), 6)
                         .build(),
                     {},
                     asFloats (sine16 (3000)) },
        FormatCase { "Flac16", SoundFormats::flac (stereo, 16), wav (stereo, 16), {} },
        FormatCase { "Flac24", SoundFormats::flac (stereo, 24), wav (stereo, 24), {} },
        FormatCase {
            "FlacClaimingNoLength", SoundFormats::withFlacClaimedLength (SoundFormats::flac (stereo), 0), wav (stereo, 16), {} },
        FormatCase { "FlacClaimingFarMore",
                     SoundFormats::withFlacClaimedLength (SoundFormats::flac (stereo), (1ull << 36) - 1),
                     wav (stereo, 16),
                     {} },
        FormatCase {
            "FlacClaimingLess", SoundFormats::withFlacClaimedLength (SoundFormats::flac (stereo), 100), wav (stereo, 16), {} },
        FormatCase { "FlacAfterAnId3Tag", withId3Tag (SoundFormats::flac (stereo)), wav (stereo, 16), {} },
        FormatCase { "WavWithEmptyChunksAroundTheFormat",
                     WavBuilder()
                         .chunk ("JUNK", emptyChunk())
                         .format ({})
                         .chunk ("fact", emptyChunk())
                         .chunk ("PAD ", emptyChunk())
                         .pcm16 (sine16 (3000))
                         .build(),
                     {},
                     asFloats (sine16 (3000)) },
        FormatCase { "WavWithAudioBeforeItsFormat",
                     WavBuilder().pcm16 (sine16 (3000)).format ({}).build(),
                     {},
                     asFloats (sine16 (3000)) }),
    [] (const testing::TestParamInfo<FormatCase>& caseInfo) { return std::string (caseInfo.param.name); });

// Vorbis is lossy: the samples are close. The granule position of the last page says where the
// stream ends inside its last block: a true one gives the exact length; a larger one (up to 2^40
// here), or one before the last block (100), the whole last block and no more.
TEST (EveryFormat, OggVorbisLoadsWhatItsStreamHoldsWhateverItsLastPageClaims)
{
    // The WAV's first channel stands in for the original. Vorbis cannot match it exactly, so the
    // tests compare within a tolerance.
    const auto reference = load (wav (stereo, 16)).sound;

    struct Claim
    {
        // Any negative value means the file is used unchanged, so this table cannot claim a
        // position of -1; the next test does that.
        std::int64_t granulePosition; // -1: as written
        size_t shortest, longest;
    };

    // The first two rows are true and allow one length only. The other two allow up to 7048
    // samples, since a false end leaves the surplus of the last block in place.
    for (const auto& claim : { Claim { -1, 5000, 5000 }, Claim { 5000, 5000, 5000 },
                               Claim { (std::int64_t) 1 << 40, 5000, 5000 + 2048 }, Claim { 100, 5000, 5000 + 2048 } })
    {
        const auto file = SoundFormats::oggVorbis (stereo);
        const auto loaded =
            load (claim.granulePosition < 0 ? file : SoundFormats::withOggClaimedLength (file, claim.granulePosition));
        ASSERT_TRUE (loaded.problem.isEmpty()) << loaded.problem;
        EXPECT_GE (loaded.sound.size(), claim.shortest) << "claimed " << claim.granulePosition;
        EXPECT_LE (loaded.sound.size(), claim.longest) << "claimed " << claim.granulePosition;

        // Keeps the largest difference over the samples both sounds have; anything decoded past
        // the reference's 5000 is left out. The limit of 0.02 is about 655 steps of a 16-bit
        // sample, far below what a shifted or missing block of a ramp or sine would be expected to
        // stay under.
        double error = 0.0;
        for (size_t i = 0; i < std::min (loaded.sound.size(), reference.size()); ++i)
            error = std::max (error, (double) std::abs (loaded.sound[i] - reference[i]));
        EXPECT_LT (error, 0.02) << "claimed " << claim.granulePosition;
    }
}

// Granule positions only say where a stream ends and where to seek; pages whose positions lie
// still hold their audio, which a decoder playing the stream from start to end gives. The sound
// kept is that audio, whole.
TEST (EveryFormat, OggVorbisWhoseGranulePositionsLieLoadsTheAudioItHolds)
{
    using SoundFormats::OggPages;
    const auto reference = load (wav (stereo, 16)).sound;

    struct Lie
    {
        const char* name;
        OggPages pages;
        // Written to the chosen pages as it stands, so -1 is a real value here. In Ogg it marks a
        // page on which no packet ends.
        std::int64_t granulePosition;
    };

    // The rows differ in which pages lie and in which direction. 1 << 62 is still positive in 64
    // signed bits but leaves little room, so sums with it come close to overflow.
    for (const auto& lie : { Lie { "last page unknown", OggPages::last, -1 },
                             Lie { "last page far past the end", OggPages::last, (std::int64_t) 1 << 62 },
                             Lie { "every audio page unknown", OggPages::everyAudio, -1 },
                             Lie { "first audio page far ahead", OggPages::firstAudio, 1000000000 } })
    {
        const auto loaded =
            load (SoundFormats::withOggGranulePositions (SoundFormats::oggVorbis (stereo), lie.pages, lie.granulePosition));
        ASSERT_TRUE (loaded.problem.isEmpty()) << lie.name << ": " << loaded.problem;
        // The lower bound is the one that matters most: trusting a false position must not drop
        // audio. The upper bound allows the extra tail of the last block.
        EXPECT_GE (loaded.sound.size(), 5000u) << lie.name;
        EXPECT_LE (loaded.sound.size(), 5000u + 2048u) << lie.name;

        double error = 0.0;
        for (size_t i = 0; i < std::min (loaded.sound.size(), reference.size()); ++i)
            error = std::max (error, (double) std::abs (loaded.sound[i] - reference[i]));
        EXPECT_LT (error, 0.02) << lie.name;
    }
}

// A long stream whose last page claims it ends at 0, or whose first audio page claims to start a
// billion samples in (so that its true end looks like one far before): the whole sound is kept, not
// the decoder's guess cut short by the last block's samples.
TEST (EveryFormat, OggVorbisKeepsItsWholeSoundWhateverItsFirstAndLastPagesClaim)
{
    using SoundFormats::OggPages;
    // Long enough for the stream to have many blocks, so that cutting it short by a claimed
    // position loses far more than the tolerated tail.
    constexpr int length = 199900;
    juce::AudioBuffer<float> sine (2, length);
    // The second channel runs at twice the frequency of the first, so taking the wrong channel
    // shows up as an error well over the limit.
    for (int channel = 0; channel < 2; ++channel)
        for (int k = 0; k < length; ++k)
            sine.setSample (channel, k, 0.5f * std::sin (0.01f * (float) k * (float) (channel + 1)));
    const auto file = SoundFormats::oggVorbis (sine);

    // Both claims put the apparent end before the true one: the first directly, the second by
    // moving the apparent start a billion samples ahead.
    for (const auto& [pages, granulePosition] :
         { std::pair (OggPages::last, (std::int64_t) 0), std::pair (OggPages::firstAudio, (std::int64_t) 1000000000) })
    {
        const auto loaded = load (SoundFormats::withOggGranulePositions (file, pages, granulePosition));
        ASSERT_TRUE (loaded.problem.isEmpty()) << granulePosition << ": " << loaded.problem;
        EXPECT_GE (loaded.sound.size(), (size_t) length) << granulePosition;
        EXPECT_LE (loaded.sound.size(), (size_t) length + 2048) << granulePosition;

        double error = 0.0;
        for (int k = 0; k < length; ++k)
            error = std::max (error, (double) std::abs (loaded.sound[(size_t) k] - sine.getSample (0, k)));
        EXPECT_LT (error, 0.02) << granulePosition;
    }
}

// Two recordings joined one after the other, each a Vorbis stream of its own with the same
// channels: both are kept, in order, and a grain may start in the second.
TEST (EveryFormat, ChainedOggVorbisStreamsOfEqualChannelsAreAllKept)
{
    // The second recording is the first turned upside down. Swapped, repeated or overlapping parts
    // would therefore differ from what is expected, which two equal recordings could not show.
    auto second = SoundFormats::ramp (12000, 1);
    second.applyGain (-1.0f);
    const auto chain = joined (SoundFormats::oggVorbis (SoundFormats::ramp (12000, 1), 1), SoundFormats::oggVorbis (second, 2));

    // Does not use load(), because the grain positions at the end have to be set on the sample
    // that was loaded.
    QuorvexAudioProcessor processor;
    auto& sample = processor.getMainCloudSample();
    juce::String whyRefused;
    ASSERT_TRUE (sample.useSound (
        SoundFileOpener::load (std::make_unique<juce::MemoryInputStream> (chain, false), MainCloudSample::longestSound),
        &whyRefused))
        << whyRefused;

    // Must stop the test on a mismatch, because the loop reads up to index 12000 + 11999 = 23999.
    ASSERT_EQ (sample.sampleBuffer.getNumSamples(), 24000);
    double error = 0.0;
    const auto first = SoundFormats::ramp (12000, 1);
    for (int i = 0; i < 12000; ++i)
    {
        error = std::max (error, (double) std::abs (sample.sampleBuffer.getSample (0, i) - first.getSample (0, i)));
        error = std::max (error, (double) std::abs (sample.sampleBuffer.getSample (0, 12000 + i) - second.getSample (0, i)));
    }
    EXPECT_LT (error, 0.02);
    // Seven of the eight starts lie past the join at 12000. The last one, 22999, leaves 1001
    // samples to the end of the 24000.
    EXPECT_TRUE (sample.setGrainStartPositions ({ 0, 13000, 15000, 17000, 19000, 21000, 22000, 22999 }));
}

// The cause is a fragment of the message, matched with its case, so the wording around it can
// change without touching the table.
struct RefusalCase
{
    const char* name;
    juce::MemoryBlock bytes;
    const char* cause;
};

static void PrintTo (const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class Refusals : public testing::TestWithParam<RefusalCase>
{
};

TEST_P (Refusals, NameTheRealCause)
{
    const auto loaded = load (GetParam().bytes);
    EXPECT_TRUE (loaded.sound.empty());
    EXPECT_TRUE (loaded.problem.contains (GetParam().cause)) << loaded.problem;
    // The message has to stay on one line, even when it quotes something from the file.
    EXPECT_FALSE (loaded.problem.containsChar ('\n'));
}

namespace
{
// The second channel keeps its ramp, so the file does hold sound and the refusal has to speak of
// the first channel, not of an empty file.
juce::AudioBuffer<float> stereoWithSilentFirstChannel (int length)
{
    auto sound = SoundFormats::ramp (length, 2);
    sound.clear (0, 0, length);
    return sound;
}

// Only 20 bytes of audio follow the two header fields, so an offset of 6000 points far outside the
// chunk. The cast to int keeps the bits, and the value is written big-endian as AIFF requires.
juce::MemoryBlock soundDataWithOffset (std::uint32_t offset)
{
    juce::MemoryOutputStream body;
    body.writeIntBigEndian ((int) offset);
    body.writeIntBigEndian (0);
    body.writeRepeatedByte (1, 20);
    return body.getMemoryBlock();
}

juce::MemoryBlock floats (float value, int length)
{
    return makeWav ({ std::vector<float> ((size_t) length, value) });
}
} // namespace

// Some files break more than one rule, and the row fixes which one is reported: the "INST" row has
// no audio chunk either, yet must name the chunk that runs past the end. Others are built to break
// just one: 3000 channels of 1 frame need exactly the 3000 samples present, so only the channel
// count is wrong. Literals with zero bytes in them carry an explicit length.
INSTANTIATE_TEST_SUITE_P (
    Table, Refusals,
    testing::Values (
        RefusalCase { "AllZeros", floats (0.0f, 5000), "it holds no sound" },
        RefusalCase { "AllNaN", floats (std::numeric_limits<float>::quiet_NaN(), 5000), "it holds no sound" },
        RefusalCase { "AllInfinity", floats (-std::numeric_limits<float>::infinity(), 5000), "it holds no sound" },
        RefusalCase { "FirstChannelSilent", wav (stereoWithSilentFirstChannel (5000), 16),
                      "its first channel is silent, and only the first of its 2 channels is played" },
        RefusalCase {
            "TooShortStereo", wav (SoundFormats::ramp (900, 2), 16),
            "holds 900 samples of sound before its trailing silence, and more than 1000 are needed, and only the first" },
        RefusalCase { "NotASoundFile", juce::MemoryBlock ("%PDF-1.4 not a sound", 20),
                      "not a WAV, AIFF, FLAC or Ogg Vorbis file" },
        RefusalCase { "Empty", juce::MemoryBlock(), "it is empty" },
        RefusalCase { "AiffWithoutFormat", AiffBuilder().pcm16 (sine16 (3000)).build(), "it has no format chunk" },
        RefusalCase { "AiffWithoutAudio", AiffBuilder().common ({ 1, 3000 }).build(), "it holds no audio data" },
        RefusalCase { "AiffWithTwoFormats", AiffBuilder().common ({ 1, 3000 }).common ({ 2, 3000 }).pcm16 (sine16 (3000)).build(),
                      "more than one format chunk" },
        RefusalCase { "AiffNoChannels", AiffBuilder().common ({ 0, 3000 }).pcm16 (sine16 (3000)).build(), "it has no channels" },
        RefusalCase { "AiffTooManyChannels", AiffBuilder().common ({ 3000, 1 }).pcm16 (sine16 (3000)).build(),
                      "3000 channels are more than the 128" },
        RefusalCase { "AiffTwelveBits", AiffBuilder().common ({ 1, 3000, 12 }).pcm16 (sine16 (3000)).build(),
                      "12-bit samples cannot be read" },
        RefusalCase { "AiffSampleRateZero", AiffBuilder().common ({ 1, 3000, 16, 0.0 }).pcm16 (sine16 (3000)).build(),
                      "sample rate is not valid" },
        RefusalCase { "AiffCMuLaw", AiffBuilder (true).common ({ 1, 3000, 16, 44100.0, "ulaw" }).pcm16 (sine16 (3000)).build(),
                      "encoded as \"ulaw\"" },
        RefusalCase { "AiffCFloatOfSixteenBits",
                      AiffBuilder (true).common ({ 1, 3000, 16, 44100.0, "fl32" }).pcm16 (sine16 (3000)).build(),
                      "declared with 16 bits" },
        RefusalCase { "AiffCommonTooShort",
                      AiffBuilder().chunk ("COMM", juce::MemoryBlock (10, true)).pcm16 (sine16 (3000)).build(),
                      "format chunk is too short" },
        RefusalCase { "AiffMoreFramesThanTheAudioHolds", AiffBuilder().common ({ 1, 6000 }).pcm16 (sine16 (3000)).build(),
                      "claims more audio than the file holds" },
        RefusalCase { "AiffAudioChunkPastTheEnd",
                      AiffBuilder().common ({ 1, 3000 }).pcm16 (sine16 (3000), 0, 0x7ffffff0u).build(),
                      "claims more audio than the file holds" },
        RefusalCase { "AiffAudioOffsetPastItsChunk",
                      AiffBuilder().common ({ 1, 3000 }).chunk ("SSND", soundDataWithOffset (6000)).build(),
                      "starts past the end of its audio data chunk" },
        RefusalCase { "AiffInstrumentChunkClaimingFourGigabytes",
                      AiffBuilder().common ({ 1, 3000 }).chunk ("INST", juce::MemoryBlock (20, true), 0xfffffff0u).build(),
                      "\"INST\" chunk runs past the end of the file" },
        RefusalCase { "FlacHeaderWithoutFrames",
                      []
                      {
                          auto file = SoundFormats::flac (stereo);
                          // 42 is 4 bytes of marker, 4 of block header and 34 of stream
                          // information, so the cut falls exactly before whatever follows them.
                          file.setSize (42); // "fLaC" and the stream information
                          return file;
                      }(),
                      "it holds no audio" },
        RefusalCase { "FlacGarbage", juce::MemoryBlock ("fLaC\x80\x00\x00\x01 garbage after the marker", 32),
                      "not a FLAC file that can be read" },
        RefusalCase { "OggWithoutVorbis", juce::MemoryBlock ("OggS\0\x02 this page holds nothing", 30),
                      "holds no Vorbis audio that can be read" },
        RefusalCase { "OggChainingMonoThenStereo",
                      joined (SoundFormats::oggVorbis (SoundFormats::ramp (3000, 1), 1), SoundFormats::oggVorbis (stereo, 2)),
                      "chains Vorbis streams with different numbers of channels" }),
    [] (const testing::TestParamInfo<RefusalCase>& caseInfo) { return std::string (caseInfo.param.name); });

// A stream that decodes past the longest sound is refused while it is being decoded, as soon as
// it passes it; shown here with a small limit.
TEST (CompressedFormats, DecodingPastTheLongestSoundIsRefusedWhileDecoding)
{
    const auto flac = SoundFormats::flac (stereo);
    const auto ogg = SoundFormats::oggVorbis (stereo);
    // Hides the load() above within this test and calls a format's checker directly, since load()
    // always passes the real longest sound as its limit.
    auto load = [] (auto format, const juce::MemoryBlock& file, juce::int64 longestSound)
    {
        juce::MemoryInputStream stream (file, false);
        return format (stream, longestSound, 1);
    };

    // One less than the 5000 frames encoded, so the very last frame is what goes over the limit.
    const auto flacCheck = load (FlacFileCheck::load, flac, 4999);
    const auto oggCheck = load (OggVorbisFileCheck::load, ogg, 4999);
    EXPECT_TRUE (flacCheck.problem.contains ("decodes to more than 4999 samples")) << flacCheck.problem;
    EXPECT_TRUE (oggCheck.problem.contains ("decodes to more than 4999 samples")) << oggCheck.problem;

    // A sound of exactly the limit is accepted. The limit counts frames: this stereo file passes
    // at 5000 although it holds 10000 values.
    EXPECT_EQ (load (FlacFileCheck::load, flac, 5000).sound.size(), 5000);
    EXPECT_EQ (load (OggVorbisFileCheck::load, ogg, 5000).sound.size(), 5000);
}

// A FIFO would make opening wait for a writer forever; a folder is not "no file".
TEST (SoundFiles, OnlyRegularFilesAreOpenedAndOthersSayWhatTheyAre)
{
    TemporaryFolder temporary;
    const auto fifo = temporary.directory.getChildFile ("pipe.wav");
    // Without the FIFO in place, the first case would only test a missing file.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // The FIFO has a .wav name, so the kind of file has to be found from the file system, not from
    // the extension. Reading /dev/zero would never come to an end.
    const std::pair<juce::File, const char*> cases[] = {
        { fifo, "is a FIFO (named pipe), not a file that can be read" },
        { temporary.directory, "is a folder, not a file that can be read" },
        { juce::File ("/dev/zero"), "is a device, not a file that can be read" },
        { temporary.directory.getChildFile ("missing.wav"), "there is no file" },
    };

    for (const auto& [file, cause] : cases)
    {
        const auto opened = SoundFileOpener::load (file, MainCloudSample::longestSound);
        EXPECT_EQ (opened.sound.size(), 0);
        EXPECT_TRUE (opened.problem.contains (cause)) << opened.problem;
    }
}

// The header is checked against the file's real size, which a sparse file provides cheaply.
TEST (SoundFiles, ASoundLongerThanTheLongestIsRefusedBeforeItIsRead)
{
    TemporaryFolder temporary;
    const auto file = temporary.directory.getChildFile ("long.wav");
    // One frame over the limit: 134217728 + 1 = 134217729, the number the message must show.
    const auto frames = (std::uint32_t) MainCloudSample::longestSound + 1;
    // Mono at 8 bits takes one byte per frame, so the frame count is also the chunk size in bytes.
    // The chunk claims that size but has no body yet.
    const auto header = WavBuilder().format ({ 1, 1, 44100, 8, {}, 1 }).chunk ("data", {}, frames).build();
    file.replaceWithData (header.getData(), header.getSize());
    // Extends the file to the size its header claims. The added bytes read as zeros and take up
    // next to no disk space, and with the claim now true, the length is what remains to refuse.
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) (header.getSize() + frames)), 0);

    QuorvexAudioProcessor processor;
    const auto problem = processor.loadSampleFile (file);
    EXPECT_TRUE (problem.contains ("is 134217729 samples long, longer than the 134217728 samples")) << problem;
    // A refused load leaves the sound that was there: 132300 is the length of the built-in one.
    EXPECT_EQ (processor.getMainCloudSample().sampleBuffer.getNumSamples(), 132300);
}

#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
// A long file of a little sound and much silence: the kept sound holds its own samples only, and
// no allocation of the file's whole length stays behind.
TEST (SoundFiles, TrimmedSoundHoldsOnlyItsOwnSamples)
{
    TemporaryFolder temporary;
    const auto file = temporary.directory.getChildFile ("mostly-silence.wav");
    constexpr int silentFrames = 20'000'000; // 80 MB as floats
    {
        auto sound = SoundFormats::ramp (3000, 1);
        // The writer takes over the released stream. The scope closes it, which completes the
        // header and flushes the file before it is loaded.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (file.createOutputStream().release(), 44100.0, 1, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (sound, 0, 3000);
        juce::AudioBuffer<float> silence (1, 1 << 16);
        silence.clear();
        // Writes whole blocks of 65536 frames, so it goes a little past the target: 306 blocks
        // make 20,054,016 frames.
        for (int written = 0; written < silentFrames; written += silence.getNumSamples())
            writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
    }

    QuorvexAudioProcessor processor;
    // All the memory the process has mapped, the heap and pages mapped apart from it alike.
    const auto memoryMapped = []
    {
        // Linux reports VmSize in kB, so dividing by 1024 gives megabytes; the number parser stops
        // at the unit. Sanitizers map large regions of their own, which would blur this figure.
        const auto status = juce::File ("/proc/self/status").loadFileAsString();
        return (double) status.fromFirstOccurrenceOf ("VmSize:", false, false).trim().getLargeIntValue() / 1024.0;
    };

    // Taken after the processor exists, so its built-in sound is already counted and the
    // difference shows only what the load added.
    const auto before = memoryMapped();
    ASSERT_TRUE (processor.loadSampleFile (file).isEmpty());
    EXPECT_EQ (processor.getMainCloudSample().sampleBuffer.getNumSamples(), 3000);
    // The 3000 kept samples need about 12 kB. The 4 MB allowance covers ordinary heap growth, yet
    // is far below the 80 MB that a buffer of the whole file would hold.
    EXPECT_LT (memoryMapped() - before, 4.0) << "megabytes still held after the load; the built-in sound was freed";
}
#endif
