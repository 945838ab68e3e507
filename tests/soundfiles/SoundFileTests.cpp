/*
 * Builds WAV images in memory, some well formed and some broken, and checks that each one either
 * loads with an exact length or is refused without touching the sound already in the engine. Every
 * table row takes the same path: SoundFileOpener::load reads the bytes, useSound offers the result
 * to the engine, and a rendered note shows that something audible and finite still comes out. The
 * last test loads through file paths instead and checks the wording of the reported problem.
 */
#include "EngineTestSupport.h"
#include "SoundFiles/SoundFileOpener.h"
#include "WavBuilder.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace TestSupport;
using Format = WavBuilder::Format;

namespace
{
juce::MemoryBlock bytesOf (std::initializer_list<int> values)
{
    // Only the first byte of each int is copied, which is the low byte on a little-endian machine,
    // so values must fit in 0 to 255.
    juce::MemoryBlock block;
    for (auto v : values)
        block.append (&v, 1);
    return block;
}

juce::MemoryBlock zeros (size_t n)
{
    return juce::MemoryBlock (n, true);
}

// Written as 16-bit mono, these 3000 samples take 6000 bytes, the real data size that the claimed
// sizes in the table compare with.
const auto sound = WavBuilder::sine (3000);
const auto floatSound = indexRamp (3000);

// The data chunk's own 32-bit size is set to 0xffffffff, so the length has to come from ds64. With
// dataSize 6000 that agrees with the 3000 samples written; 1LL << 40 claims far more than the file
// holds, and without ds64 no usable size is left.
juce::MemoryBlock rf64 (std::int64_t dataSize, bool withDs64 = true)
{
    juce::MemoryOutputStream ds64;
    ds64.writeInt64 (0);        // RIFF size: not checked by readers we know
    ds64.writeInt64 (dataSize); // data size
    ds64.writeInt64 (3000);     // sample count
    ds64.writeInt (0);          // table length

    WavBuilder builder;
    builder.container ("RF64").riffSize (0xffffffff);
    if (withDs64)
        builder.chunk ("ds64", ds64.getMemoryBlock());
    auto file = builder.format ({}).pcm16 (sound, 0xffffffffu).build();

    if (withDs64) // the real RIFF size, now that it is known
    {
        // The RIFF size leaves out the 8 bytes of container id and size. It goes to offset 20: 12
        // bytes of RF64 header, then 8 bytes of chunk id and size, then the first ds64 field. This
        // holds only while ds64 is the first chunk.
        const auto riffSize = (std::int64_t) file.getSize() - 8;
        file.copyFrom (&riffSize, 20, sizeof (riffSize));
    }

    return file;
}

struct FileCase
{
    // Also serves as the GoogleTest parameter name, so it must be unique in the table and use only
    // letters, digits and underscores.
    const char* name;
    juce::MemoryBlock bytes;
    int loadedLength; // 0: refused
};

// GoogleTest finds this by argument-dependent lookup, and failures then show the case name instead
// of a dump of the struct's bytes.
static void PrintTo (const FileCase& c, std::ostream* os)
{
    *os << c.name;
}
} // namespace

class MalformedFiles : public testing::TestWithParam<FileCase>
{
};

// Each file goes the way of a file the user picks: the structure check, the one pass that reads
// it, the engine. A refused file changes nothing, and the sound that was playing still plays.
TEST_P (MalformedFiles, AreRefusedOrLoadedAndThePreviousSoundSurvives)
{
    Rig rig (44100.0, 5000);
    rig.processor.setFixedVolume (true);
    const auto soundBefore = rig.sample.sampleBuffer.getNumSamples();
    const auto startsBefore = rig.sample.grainStartPositions;

    const auto& bytes = GetParam().bytes;
    // The false makes the stream refer to the parameter's bytes without copying them; the
    // parameter outlives the stream.
    auto opened = SoundFileOpener::load (std::make_unique<juce::MemoryInputStream> (bytes.getData(), bytes.getSize(), false),
                                         MainCloudSample::longestSound);
    // Both flags must be taken before opened is moved from on the next line.
    const bool read = opened.problem.isEmpty(), hasSound = opened.sound.size() > 0;
    const bool loaded = rig.sample.useSound (std::move (opened));

    if (GetParam().loadedLength == 0)
    {
        EXPECT_FALSE (loaded);
        // A refusal can come from load, which then must return no sound, or from useSound after a
        // load that reported no problem.
        EXPECT_TRUE (read || ! hasSound) << "a file refused as it is read keeps no sound";
        EXPECT_EQ (rig.sample.sampleBuffer.getNumSamples(), soundBefore);
        EXPECT_EQ (rig.sample.grainStartPositions, startsBefore);
    }
    else
    {
        ASSERT_TRUE (loaded);
        EXPECT_EQ (rig.sample.sampleBuffer.getNumSamples(), GetParam().loadedLength);
    }

    juce::MidiBuffer note;
    note.addEvent (noteOn (1, 69, 90), 0);
    const auto out = rig.render (2000, note);
    float peak = 0.0f;
    // The finite check has to come first: std::max (peak, NaN) returns peak, so a NaN would
    // otherwise slip past the peak test unseen.
    for (auto value : out)
    {
        ASSERT_TRUE (std::isfinite (value));
        peak = std::max (peak, std::abs (value));
    }
    EXPECT_GT (peak, 0.0f) << "a sound still plays";
}

// The sample bytes need not agree with the format chunk; many rows pair the same 6000 bytes with a
// format that cannot describe them. With 65535 channels of 16 bits, for example, one frame would
// take 131070 bytes. An overlong RIFF size is tolerated, but a data, metadata or cue chunk
// claiming more than is there refuses the file.
INSTANTIATE_TEST_SUITE_P (
    Table, MalformedFiles,
    testing::Values (
        FileCase { "Plain16BitMono", WavBuilder().format ({}).pcm16 (sound).build(), 3000 },
        FileCase { "MetadataChunksAndOddPadding",
                   WavBuilder()
                       .chunk ("bext", zeros (602))
                       .chunk ("junk", zeros (73))
                       .format ({})
                       .chunk ("LIST", zeros (9))
                       .pcm16 (sound)
                       .build(),
                   3000 },
        FileCase { "ExtensibleFloat", WavBuilder().format ({ 0xfffe, 1, 48000, 32, {}, 3 }).floats (floatSound).build(), 3000 },
        FileCase { "ExtensiblePcm", WavBuilder().format ({ 0xfffe, 1, 48000, 16, {}, 1 }).pcm16 (sound).build(), 3000 },
        FileCase { "RiffSizeShorterThanTheFile", WavBuilder().riffSize (4).format ({}).pcm16 (sound).build(), 0 },
        FileCase { "RiffSizeLongerThanTheFile", WavBuilder().riffSize (0x7fffffff).format ({}).pcm16 (sound).build(), 3000 },
        FileCase { "Rf64", rf64 (6000), 3000 }, FileCase { "Rf64WithoutSizeChunk", rf64 (6000, false), 0 },
        FileCase { "Rf64ClaimingTooMuch", rf64 (1LL << 40), 0 },
        FileCase { "Text", juce::MemoryBlock ("this is not a sound", 19), 0 }, FileCase { "Empty", juce::MemoryBlock(), 0 },
        FileCase { "HeaderOnly", WavBuilder().build(), 0 },
        FileCase { "TruncatedInsideTheHeader", bytesOf ({ 'R', 'I', 'F', 'F', 1, 2 }), 0 },
        FileCase { "DataClaimingMoreThanTheFile", WavBuilder().format ({}).pcm16 (sound, 0x7ffffff0u).build(), 0 },
        FileCase { "DataClaimingFourGigabytes", WavBuilder().format ({}).pcm16 (sound, 0xffffffffu).build(), 0 },
        FileCase { "MetadataClaimingFourGigabytes",
                   WavBuilder().format ({}).chunk ("bext", zeros (8), 0xfffffff0u).pcm16 (sound).build(), 0 },
        FileCase { "CueChunkPastTheEnd", WavBuilder().format ({}).pcm16 (sound).chunk ("cue ", zeros (4), 4000).build(), 0 },
        FileCase { "ZeroChannels", WavBuilder().format ({ 1, 0, 44100, 16, {}, 1 }).pcm16 (sound).build(), 0 },
        FileCase { "MoreChannelsThanTheFrameworkCanName",
                   WavBuilder().format ({ 0xfffe, 255, 48000, 32, {}, 3 }).floats (std::vector<float> (255 * 8, 0.5f)).build(),
                   0 },
        FileCase { "FrameLargerThanTheReadersBuffer", WavBuilder().format ({ 1, 65535, 44100, 16, {}, 1 }).pcm16 (sound).build(),
                   0 },
        FileCase { "SampleRateZero", WavBuilder().format ({ 1, 1, 0, 16, {}, 1 }).pcm16 (sound).build(), 0 },
        FileCase { "HugeBitsWithDividingByteRate",
                   WavBuilder().format ({ 1, 1, 0xffffffffu, 72, 0x80000000u }).pcm16 (sound).build(), 0 },
        FileCase { "TwelveBitSamples", WavBuilder().format ({ 1, 1, 44100, 12, {}, 1 }).pcm16 (sound).build(), 0 },
        FileCase { "SixtyFourBitFloats", WavBuilder().format ({ 3, 1, 44100, 64, {}, 1 }).pcm16 (sound).build(), 0 },
        FileCase { "EncodedAudio", WavBuilder().format ({ 2, 1, 44100, 4, {}, 1 }).pcm16 (sound).build(), 0 },
        FileCase { "OggInsideWav", WavBuilder().format ({ 0x674f, 1, 44100, 16, {}, 1 }).pcm16 (sound).build(), 0 },
        FileCase { "NoFormatChunk", WavBuilder().pcm16 (sound).build(), 0 },
        FileCase { "TwoFormatChunks", WavBuilder().format ({}).format ({ 1, 2, 44100, 16, {}, 1 }).pcm16 (sound).build(), 0 },
        FileCase { "NoData", WavBuilder().format ({}).build(), 0 },
        FileCase { "ZeroLengthData", WavBuilder().format ({}).pcm16 ({}).build(), 0 },
        FileCase { "OneSample", WavBuilder().format ({}).pcm16 ({ 100 }).build(), 0 },
        FileCase { "AllSilence", WavBuilder().format ({}).pcm16 (std::vector<int> (3000, 0)).build(), 0 },
        FileCase { "NaNFloatsPlayAsZero",
                   makeWav ({ []
                              {
                                  // All 2000 samples count towards the length, including the NaN
                                  // at index 5, and the finite check on the rendered note stops
                                  // the test if a NaN reaches the output.
                                  auto v = indexRamp (2000);
                                  v[5] = std::numeric_limits<float>::quiet_NaN();
                                  return v;
                              }() }),
                   2000 }),
    [] (const testing::TestParamInfo<FileCase>& caseInfo) { return std::string (caseInfo.param.name); });

TEST (SoundFileOpener, NamesTheProblemForPeople)
{
    const auto missing = SoundFileOpener::load (juce::File ("/nonexistent/tessolark.wav"), MainCloudSample::longestSound);
    EXPECT_EQ (missing.sound.size(), 0);
    EXPECT_TRUE (missing.problem.contains ("no file")) << missing.problem;

    // createTempFile only picks an unused name; replaceWithData below creates the file.
    const auto file = juce::File::createTempFile (".wav");
    const auto bytes = WavBuilder().format ({}).pcm16 (sound, 0x7ffffff0u).build();
    file.replaceWithData (bytes.getData(), bytes.getSize());
    const auto truncated = SoundFileOpener::load (file, MainCloudSample::longestSound);
    // Deleted before the checks so that no outcome leaves it behind; getFileName below reads just
    // the path and still works.
    file.deleteFile();

    EXPECT_EQ (truncated.sound.size(), 0);
    EXPECT_TRUE (truncated.problem.contains (file.getFileName())) << truncated.problem;
    EXPECT_TRUE (truncated.problem.contains ("claims more audio than the file holds")) << truncated.problem;
}
