/*
 * Checks the sound object by itself: the state it starts in, how it loads and trims a sound, how
 * it draws, accepts and locks grain starts, and how it turns tempo into a beat length. Each test
 * that needs a MainCloudSample makes its own, so no state passes from one to the next. Expected
 * sounds are written out as float vectors, turned into WAV data in memory, loaded through a reader
 * and compared sample by sample. The built-in sound is checked apart from the loader, straight
 * from its bytes, and its 132,300 audible frames are what the limits on grain starts elsewhere
 * rest on.
 */
#include "BinaryData.h"
#include "EngineTestSupport.h"
#include "MainCloudSample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

using namespace TestSupport;

namespace
{
// Copies the first channel only, so the result stays valid for a later comparison after the buffer
// itself has been replaced.
std::vector<float> samplesOf (const juce::AudioBuffer<float>& buffer)
{
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
}

std::vector<float> concat (std::vector<float> a, const std::vector<float>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// Builds the value from the last byte down to the first, so the first byte ends up lowest: the
// bytes 44 AC 00 00 (hex) give 0xAC44, which is 44100. Without the cast to unsigned, a byte of
// 0x80 or more could be sign-extended and overwrite the bits above it.
juce::int64 readLE (const char* bytes, int numBytes)
{
    juce::int64 value = 0;
    for (int i = numBytes; --i >= 0;)
        value = (value << 8) | (juce::uint8) bytes[i];
    return value;
}

// Three bytes give 0 to 0xFFFFFF, and the upper half of that range stands for negative values: FF
// FF FF reads as 16777215, less 0x1000000 gives -1.
int pcm24 (const char* frame)
{
    const auto raw = (int) readLE (frame, 3);
    return raw >= 0x800000 ? raw - 0x1000000 : raw;
}
} // namespace

TEST (MainCloudSample, FreshInstanceHoldsTheTrimmedBuiltInSoundAndDefaults)
{
    MainCloudSample sample;

    EXPECT_EQ (sample.sampleBuffer.getNumChannels(), 1);
    // The file holds 176,400 frames, and the last 44,100 are zero in both channels; cutting them
    // leaves 132,300.
    EXPECT_EQ (sample.sampleBuffer.getNumSamples(), 132300);
    ASSERT_EQ (sample.grainStartPositions.size(), 8u);

    for (auto start : sample.grainStartPositions)
    {
        EXPECT_EQ (start, std::floor (start));
        EXPECT_GE (start, 0.0f);
        // The latest start is the length less the grain less one: 132300 - 1000 - 1 = 131299.
        EXPECT_LE (start, 131299.0f);
    }

    EXPECT_EQ (sample.grainLength.load(), 1000);
    EXPECT_EQ (sample.getTempo(), 150);
    // No sample rate has been set yet, so there is no beat length even though the tempo is already
    // 150.
    EXPECT_EQ (sample.samplesPerBeatToPlay.load(), 0);
    EXPECT_FALSE (sample.fixedVolume.load());
    EXPECT_EQ (sample.currentCloudProgress, 0);

    for (int step = 0; step < 8; ++step)
        EXPECT_EQ (sample.getVolumeForStep (step), 1);

    for (int zone = 0; zone < 3; ++zone)
        EXPECT_EQ (sample.getPressureZoneDivider (zone), 1);
}

// The embedded file's layout is part of what the instrument promises about its default sound.
TEST (BuiltInSound, HasTheDocumentedLayoutAndShape)
{
    const char* wav = BinaryData::Explosion_wav;
    ASSERT_EQ (BinaryData::Explosion_wavSize, 1059136);

    struct Field
    {
        int offset, numBytes;
        juce::int64 value;
    };

    EXPECT_EQ (juce::String (wav, 4), "RIFF");
    EXPECT_EQ (juce::String (wav + 8, 8), "WAVEfmt ");
    EXPECT_EQ (juce::String (wav + 36, 4), "bext");
    EXPECT_EQ (juce::String (wav + 646, 4), "junk");
    EXPECT_EQ (juce::String (wav + 728, 4), "data");

    // The sizes chain the chunks together: 44 + 602 = 646 is where "junk" begins, 654 + 74 = 728
    // is where "data" begins, and 736 + 1058400 is the whole file. The size at offset 4 leaves out
    // the first 8 bytes: 1059136 - 8 = 1059128. A frame is two channels of 3 bytes, hence 6 bytes
    // a frame and 44100 * 6 = 264600 bytes a second.
    for (const auto& field : { Field { 4, 4, 1059128 }, Field { 16, 4, 16 }, Field { 20, 2, 1 }, Field { 22, 2, 2 },
                               Field { 24, 4, 44100 }, Field { 28, 4, 264600 }, Field { 32, 2, 6 }, Field { 34, 2, 24 },
                               Field { 40, 4, 602 }, Field { 650, 4, 74 }, Field { 732, 4, 1058400 } })
        EXPECT_EQ (readLE (wav + field.offset, field.numBytes), field.value) << "at offset " << field.offset;

    for (int i = 654; i < 728; ++i)
        ASSERT_EQ (wav[i], 0) << "junk byte at " << i;

    const char* frames = wav + 736;
    // Frames are interleaved: 6 bytes a frame, with the second channel 3 bytes after the first.
    auto sampleAt = [frames] (int frame, int channel) { return pcm24 (frames + frame * 6 + channel * 3); };

    EXPECT_EQ (sampleAt (0, 0), 0);
    EXPECT_EQ (sampleAt (0, 1), 0);
    // The last audible frame must not be zero in the first channel, the one that is kept;
    // otherwise trimming would cut further and the loaded sound would be shorter than 132,300
    // samples.
    EXPECT_NE (sampleAt (132299, 0), 0);

    for (int frame = 132300; frame < 176400; ++frame)
        ASSERT_TRUE (sampleAt (frame, 0) == 0 && sampleAt (frame, 1) == 0) << "frame " << frame;

    int peak = 0;
    for (int frame = 0; frame < 132300; ++frame)
        peak = std::max ({ peak, std::abs (sampleAt (frame, 0)), std::abs (sampleAt (frame, 1)) });

    // Full scale for 24 bits is 8388607, so the louder channel has to peak at about half of it.
    EXPECT_NEAR (peak / 8388607.0, 0.5, 0.01);
}

// Runs the generator as a separate program that writes to a temporary file, then compares every
// byte with the file in the source tree. A change to either one alone fails here.
TEST (BuiltInSound, GeneratorRemakesTheCommittedFileExactly)
{
    const auto output = juce::File::createTempFile (".wav");
    juce::ChildProcess generator;
    ASSERT_TRUE (generator.start (juce::StringArray { TESSOLARK_EXPLOSION_GENERATOR, output.getFullPathName() }));
    // Waits up to 60,000 ms; the exit code and the output mean something only once the program has
    // ended.
    ASSERT_TRUE (generator.waitForProcessToFinish (60000));
    ASSERT_EQ (generator.getExitCode(), 0u);

    juce::MemoryBlock made;
    ASSERT_TRUE (output.loadFileAsData (made));
    // The bytes are already in memory, so the temporary file can go before the comparison.
    output.deleteFile();

    const auto committed = juce::File (TESSOLARK_SOURCE_DIR).getChildFile ("resources/Explosion.wav");
    juce::MemoryBlock expected;
    ASSERT_TRUE (committed.loadFileAsData (expected));
    EXPECT_TRUE (made == expected);
}

struct BeatCase
{
    double sampleRate;
    int tempo;
    int samplesPerBeat;
};

// GoogleTest finds this overload by the argument's type and uses it to describe the case in its
// output.
static void PrintTo (const BeatCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz, tempo " << c.tempo;
}

class SamplesPerBeat : public testing::TestWithParam<BeatCase>
{
};

// The expected value is the rate times 60 over the tempo, with the fraction dropped: 44100 * 60 /
// 150 = 17640, and 96000 * 60 / 7 = 822857.14 gives 822857. A result too large for an int stops at
// the largest int, as with the rate of 1.0e12.
TEST_P (SamplesPerBeat, FollowsTempoAndRate)
{
    MainCloudSample sample;
    sample.setSampleRate (GetParam().sampleRate);
    sample.setTempo (GetParam().tempo);
    EXPECT_EQ (sample.samplesPerBeatToPlay.load(), GetParam().samplesPerBeat);
}

// Tempo 0 (the editor's minimum) and below have no beat; 0 keeps the notes silent.
INSTANTIATE_TEST_SUITE_P (Table, SamplesPerBeat,
                          testing::Values (BeatCase { 44100, 150, 17640 }, BeatCase { 44100, 120, 22050 },
                                           BeatCase { 44100, 500, 5292 }, BeatCase { 44100, 1, 2646000 },
                                           BeatCase { 48000, 150, 19200 }, BeatCase { 96000, 7, 822857 },
                                           BeatCase { 44100, 0, 0 }, BeatCase { 44100, -5, 0 }, BeatCase { 0, 150, 0 },
                                           BeatCase { 1.0e12, 1, std::numeric_limits<int>::max() }));

// The instrument's own generator: shuffles a moment apart differ, and the C library's generator,
// which a host's own code may rely on, is left as it was.
TEST (MainCloudSample, ShufflesDrawAnewAndLeaveTheProcesssGeneratorAlone)
{
    MainCloudSample sample;
    sample.seedGrainDraws (42);

    // Seeding twice with the same value shows what the next number should be; if a shuffle between
    // the second seeding and the last check took even one number, that check would see a later
    // one.
    std::srand (1234);
    const auto expectedNext = std::rand();
    std::srand (1234);

    sample.createGrains();
    const auto first = sample.grainStartPositions;
    sample.createGrains();
    EXPECT_NE (sample.grainStartPositions, first);
    EXPECT_EQ (std::rand(), expectedNext);
}

// Every start that leaves room for a whole grain can be drawn, and no other; a locked grain keeps
// its start through every shuffle.
TEST (MainCloudSample, ShufflesDrawEveryFittingStartAndKeepLockedGrains)
{
    MainCloudSample sample;
    // With 1,002 samples and a grain of 1,000, only the starts 0 and 1 fit (1002 - 1000 - 1 = 1),
    // so 40 shuffles of seven free grains are enough to meet both.
    ASSERT_TRUE (sample.loadSample (readerFor (makeWav ({ indexRamp (1002) })).get()));
    sample.seedGrainDraws (7);
    // The locked grain is set to 1 first, so that a shuffle that ignored the lock would show up as
    // a 0.
    ASSERT_TRUE (sample.setGrainStartPositions ({ 0, 0, 0, 1, 0, 0, 0, 0 }));
    sample.setGrainLocked (3, true);

    std::set<float> drawn;
    for (int shuffle = 0; shuffle < 40; ++shuffle)
    {
        sample.createGrains();
        EXPECT_EQ (sample.grainStartPositions[3], 1.0f);
        // The locked step is left out: its 1 was set by hand and would otherwise count as drawn.
        for (int step = 0; step < 8; ++step)
            if (step != 3)
                drawn.insert (sample.grainStartPositions[(size_t) step]);
    }

    EXPECT_EQ (drawn, (std::set<float> { 0.0f, 1.0f }));
}

TEST (MainCloudSample, PatternCopiesExactlyEightValues)
{
    MainCloudSample sample;
    // The two 7s lie past the eight steps and must have no effect. Changing the second value after
    // the call shows that the pattern was copied: step 1 still reads 0.
    int values[] = { 1, 0, 1, 0, 1, 0, 1, 0, 7, 7 };
    sample.setPattern (values);
    values[1] = 1;

    const std::vector<int> expected { 1, 0, 1, 0, 1, 0, 1, 0 };
    for (int step = 0; step < 8; ++step)
        EXPECT_EQ (sample.getVolumeForStep (step), expected[(size_t) step]) << "step " << step;
}

TEST (MainCloudSample, DividerChangesOnlyItsOwnZoneAndZonesNeverAppear)
{
    MainCloudSample sample;
    sample.setDividerForPressureZone (2, 4);
    // Zones 3 and -1 do not exist: setting them is ignored without an error and adds no entry,
    // while reading zone 3 throws.
    sample.setDividerForPressureZone (3, 9);
    sample.setDividerForPressureZone (-1, 9);

    EXPECT_EQ (sample.getPressureZoneDivider (0), 1);
    EXPECT_EQ (sample.getPressureZoneDivider (1), 1);
    EXPECT_EQ (sample.getPressureZoneDivider (2), 4);
    EXPECT_EQ (sample.pressureZoneDividers.size(), 3u);
    EXPECT_THROW (sample.getPressureZoneDivider (3), std::out_of_range);
}

struct LoadCase
{
    const char* name;
    std::vector<std::vector<float>> channels;
    int bitsPerSample;
    std::vector<float> expected; // empty: refused
};

static void PrintTo (const LoadCase& c, std::ostream* os)
{
    *os << c.name;
}

class Loading : public testing::TestWithParam<LoadCase>
{
};

// A refused sound must leave both the old sound and the old starts as they were, so both are
// copied before the load. An accepted one must match its expected samples exactly and have eight
// whole-numbered starts that fit it.
TEST_P (Loading, KeepsFirstChannelTrimsEndZerosAndRefusesUnplayableSounds)
{
    MainCloudSample sample;
    const auto previousSound = samplesOf (sample.sampleBuffer);
    const auto previousStarts = sample.grainStartPositions;

    const auto reader = readerFor (makeWav (GetParam().channels, GetParam().bitsPerSample));
    ASSERT_NE (reader, nullptr);
    const bool loaded = sample.loadSample (reader.get());

    if (GetParam().expected.empty())
    {
        EXPECT_FALSE (loaded);
        EXPECT_EQ (samplesOf (sample.sampleBuffer), previousSound);
        EXPECT_EQ (sample.grainStartPositions, previousStarts);
        return;
    }

    ASSERT_TRUE (loaded);
    EXPECT_EQ (sample.sampleBuffer.getNumChannels(), 1);
    EXPECT_EQ (samplesOf (sample.sampleBuffer), GetParam().expected);

    // The length less a grain of 1,000 less one: 1,500 samples allow starts up to 499, and 1,001
    // allow only 0. The subtraction is unsigned, so an accepted case needs at least 1,001 expected
    // samples.
    const auto lastStart = (float) (GetParam().expected.size() - 1001);
    ASSERT_EQ (sample.grainStartPositions.size(), 8u);
    for (auto start : sample.grainStartPositions)
        EXPECT_TRUE (start >= 0.0f && start <= lastStart && start == std::floor (start)) << start;
}

namespace
{
// Longer than a grain and ending on a value other than zero, so trimming can remove only what a
// case adds after it.
const auto ramp1500 = indexRamp (1500);
const auto notANumber = std::numeric_limits<float>::quiet_NaN();
const auto infinity = std::numeric_limits<float>::infinity();

std::vector<float> withTail (std::vector<float> v, std::vector<float> tail)
{
    return concat (std::move (v), tail);
}

std::vector<float> zeros (int n)
{
    return std::vector<float> ((size_t) n, 0.0f);
}
} // namespace

// Trimming cuts exact zeros of either sign, with no threshold: 1.0e-30 stays. A NaN is not zero,
// so it stops the trimming and only then becomes 0, which is why that expected sound ends in a
// zero. Length is judged after trimming: 1,000 samples and 3,000 zeros come down to one grain and
// are refused. Only the first channel counts, so a silent one is refused even beside a ramp. The
// case names become test names, which GoogleTest limits to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (
    Table, Loading,
    testing::Values (LoadCase { "MonoTrailingZerosCut", { withTail (ramp1500, { 0.0f, -0.0f, 0.0f }) }, 32, ramp1500 },
                     LoadCase { "StereoKeepsOnlyTheFirstChannel",
                                { withTail (ramp1500, zeros (500)), std::vector<float> (2000, -9.0f) },
                                32,
                                ramp1500 },
                     LoadCase { "ZerosAtStartAndMiddleStay",
                                { concat (zeros (10), withTail (withTail (ramp1500, zeros (10)), { 2.0f, 0.0f })) },
                                32,
                                concat (zeros (10), withTail (withTail (ramp1500, zeros (10)), { 2.0f })) },
                     LoadCase {
                         "QuietButNonZeroEndKept", { withTail (ramp1500, { 1.0e-30f }) }, 32, withTail (ramp1500, { 1.0e-30f }) },
                     LoadCase { "NaNEndsTrimmingThenBecomesZero",
                                { withTail (withTail (ramp1500, { notANumber }), zeros (5)) },
                                32,
                                withTail (ramp1500, { 0.0f }) },
                     LoadCase { "InfinityInsideBecomesZero",
                                { withTail (withTail (ramp1500, { -infinity }), { 3.0f }) },
                                32,
                                withTail (withTail (ramp1500, { 0.0f }), { 3.0f }) },
                     LoadCase { "JustLongerThanAGrain", { indexRamp (1001) }, 32, indexRamp (1001) },
                     LoadCase { "OneGrainLongIsRefused", { withTail (indexRamp (1000), zeros (3000)) }, 32, {} },
                     LoadCase { "AllSilenceIsRefused", { zeros (5000), indexRamp (5000) }, 32, {} },
                     LoadCase { "EmptyIsRefused", { {} }, 16, {} }),
    [] (const testing::TestParamInfo<LoadCase>& caseInfo) { return std::string (caseInfo.param.name); });

// Reading only the first channel must give exactly what reading every channel and keeping the
// first gives, for each integer format.
TEST (MainCloudSample, FirstChannelMatchesAFullReadForIntegerFormats)
{
    for (int bits : { 16, 24 })
    {
        std::vector<std::vector<float>> channels (3);
        for (int i = 0; i < 70000; ++i)
        {
            channels[0].push_back (std::sin ((float) i * 0.01f) * 0.7f);
            channels[1].push_back (0.25f);
            channels[2].push_back (-0.5f);
        }

        const auto wav = makeWav (channels, bits);
        const auto fullReader = readerFor (wav);
        juce::AudioBuffer<float> full ((int) fullReader->numChannels, (int) fullReader->lengthInSamples);
        fullReader->read (&full, 0, full.getNumSamples(), 0, true, true);
        // The full read gets the same trimming as the loader applies, so the two lengths can be
        // compared.
        MainCloudSample::removeEndSilence (full);

        MainCloudSample sample;
        ASSERT_TRUE (sample.loadSample (readerFor (wav).get()));
        ASSERT_EQ (sample.sampleBuffer.getNumSamples(), full.getNumSamples()) << bits << " bits";
        EXPECT_EQ (samplesOf (sample.sampleBuffer), samplesOf (full)) << bits << " bits";
    }
}

TEST (MainCloudSample, RefusesAHeaderClaimingMoreAudioThanTheFileHolds)
{
    MainCloudSample sample;
    const auto previousSound = samplesOf (sample.sampleBuffer);

    auto wav = makeWav ({ indexRamp (5000) }, 16);
    // A mono 16-bit frame is 2 bytes, so this removes 1,000 frames. The 4,000 left would still be
    // longer than a grain, so the refusal comes from the mismatch and not from the length.
    wav.setSize (wav.getSize() - 2000); // the data chunk still claims 5000 frames

    EXPECT_FALSE (sample.loadSample (readerFor (wav).get()));
    EXPECT_EQ (samplesOf (sample.sampleBuffer), previousSound);
}

TEST (MainCloudSample, MonoAndTrimHelpersWorkOnAnyBuffer)
{
    juce::AudioBuffer<float> buffer (2, 4);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (0, 1, 2.0f);
    buffer.setSample (1, 3, 5.0f);

    // The first channel is kept as it is, not mixed with the second: the 5 at the end of the
    // second channel would otherwise keep trimming from cutting the buffer to two samples.
    MainCloudSample::makeMono (buffer);
    MainCloudSample::removeEndSilence (buffer);

    EXPECT_EQ (buffer.getNumChannels(), 1);
    EXPECT_EQ (samplesOf (buffer), (std::vector<float> { 1.0f, 2.0f }));

    // A buffer of nothing but zeros is trimmed to no samples at all.
    buffer.clear();
    MainCloudSample::removeEndSilence (buffer);
    EXPECT_EQ (buffer.getNumSamples(), 0);
}

TEST (MainCloudSample, ExplicitGrainStartsMustLeaveRoomForAWholeGrain)
{
    MainCloudSample sample;
    const auto drawn = sample.grainStartPositions;
    const std::vector<float> last { 131299, 0, 0, 0, 0, 0, 0, 0 };

    // One past the latest start: a grain from 131300 would end exactly at the sound's end, and one
    // sample must remain after it. The other refusals are a negative start, a fractional one and a
    // list that does not hold eight.
    EXPECT_FALSE (sample.setGrainStartPositions ({ 131300, 0, 0, 0, 0, 0, 0, 0 }));
    EXPECT_FALSE (sample.setGrainStartPositions ({ -1, 0, 0, 0, 0, 0, 0, 0 }));
    EXPECT_FALSE (sample.setGrainStartPositions ({ 0.5f, 0, 0, 0, 0, 0, 0, 0 }));
    EXPECT_FALSE (sample.setGrainStartPositions ({ 0, 0, 0 }));
    // A refused list changes nothing, not even the steps whose values would have been valid.
    EXPECT_EQ (sample.grainStartPositions, drawn);

    EXPECT_TRUE (sample.setGrainStartPositions (last));
    EXPECT_EQ (sample.grainStartPositions, last);
}
