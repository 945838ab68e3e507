#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace TestSupport;

// How long a grain is: a voice reads that many samples from its grain's start, then starts again;
// the starts always leave room for a whole grain, and a sound no longer than a grain plays from its
// start as one grain, wrapping at its end. On the index ramp, every output value names the sample
// that was read.
namespace
{
constexpr double pi = 3.14159265358979323846;

void playSlowly (Rig& rig, int grainLength)
{
    rig.processor.setFixedVolume (true);
    rig.processor.setTempo (30);
    rig.processor.setSetting (Settings::grainLength, (float) grainLength);
}

bool loadSound (Rig& rig, const std::vector<float>& sound, juce::String* whyRefused = nullptr)
{
    return rig.sample.loadSample (readerFor (makeWav ({ sound })).get(), whyRefused);
}

// The largest change from one sample to the next.
float largestStep (const std::vector<float>& out)
{
    float largest = 0.0f;
    for (size_t n = 1; n < out.size(); ++n)
        largest = std::max (largest, std::abs (out[n] - out[n - 1]));
    return largest;
}
} // namespace

TEST (GrainLength, AGrainReadsItsLengthFromItsStartThenStartsAgain)
{
    for (const int length : { 16, 999, 1000, 2500, 9000 })
    {
        Rig rig (44100.0, 20000, std::vector<float> (8, 3000.0f));
        playSlowly (rig, length);

        const auto out = rig.render (3 * length + 10, longNote());
        for (int n = 0; n < (int) out.size(); ++n)
            ASSERT_EQ (out[(size_t) n], (float) (3000 + n % length + 1)) << "length " << length << ", sample " << n;
    }
}

TEST (GrainLength, StartsAreDrawnOnlyWhereAWholeGrainFits)
{
    MainCloudSample sample;
    ASSERT_TRUE (sample.loadSample (readerFor (makeWav ({ indexRamp (6000) })).get()));
    sample.grainLength.store (5998);
    sample.seedGrainDraws (3);

    std::set<float> drawn;
    for (int shuffle = 0; shuffle < 40; ++shuffle)
    {
        sample.createGrains();
        drawn.insert (sample.grainStartPositions.begin(), sample.grainStartPositions.end());
    }
    EXPECT_EQ (drawn, (std::set<float> { 0.0f, 1.0f })) << "every start from 0 to 6000 - 5998 - 1";

    EXPECT_FALSE (sample.setGrainStartPositions ({ 0, 0, 0, 0, 0, 0, 0, 2 }));
    EXPECT_TRUE (sample.setGrainStartPositions ({ 0, 0, 0, 0, 0, 0, 0, 1 }));
}

// A sound is taken when it is longer than the grain it is loaded with; a longer grain set later
// plays it from its start, wrapping at its end (the linear read going on from its last sample to
// its first).
TEST (GrainLength, ASoundNoLongerThanAGrainPlaysFromItsStartWrappingAtItsEnd)
{
    Rig rig;
    juce::String why;
    EXPECT_FALSE (loadSound (rig, indexRamp (500), &why));
    EXPECT_TRUE (why.contains ("holds 500 samples") && why.contains ("more than 1000 are needed")) << why;

    playSlowly (rig, 16);
    ASSERT_TRUE (loadSound (rig, indexRamp (500)));
    rig.processor.setSetting (Settings::grainLength, 700.0f);
    EXPECT_EQ (rig.processor.getGrainLayout().starts, std::vector<float> (8, 0.0f));

    const auto plain = rig.render (2100, longNote());
    for (int n = 0; n < (int) plain.size(); ++n)
        ASSERT_EQ (plain[(size_t) n], (float) (n % 700 % 500 + 1)) << "sample " << n;

    Rig slow;
    playSlowly (slow, 16);
    ASSERT_TRUE (loadSound (slow, indexRamp (500)));
    slow.processor.setSetting (Settings::grainLength, 700.0f);
    slow.processor.setSetting (Settings::interpolation, (float) Interpolation::linear);
    const auto linear = slow.render (2800, longNote (57));
    for (int n = 0; n < (int) linear.size(); ++n)
    {
        const double inSound = std::fmod (std::fmod (0.5 * n, 700.0), 500.0);
        const int index = (int) inSound;
        const float here = (float) (index + 1), next = (float) ((index + 1) % 500 + 1);
        ASSERT_EQ (linear[(size_t) n], here + (float) (inSound - index) * (next - here)) << "sample " << n;
    }
}

// Starts that fit stay where they are; those that do not move back to the latest that does, locked
// or not, and stay there when the grain is shortened again. Through the host, the voices play them
// moved back from the next block, and they are moved back for good off the audio thread.
TEST (GrainLength, ANewLengthMovesBackOnlyTheStartsThatNoLongerFit)
{
    Rig rig;
    rig.processor.setGrainLocked (6, true);
    rig.processor.setSetting (Settings::grainLength, 15000.0f);
    const std::vector<float> movedBack { 0, 1000, 2000, 3000, 4000, 4999, 4999, 4999 };
    EXPECT_EQ (rig.processor.getGrainLayout().starts, movedBack);
    EXPECT_TRUE (rig.processor.getGrainLayout().locks[6]);

    rig.processor.setSetting (Settings::grainLength, 1000.0f);
    EXPECT_EQ (rig.processor.getGrainLayout().starts, movedBack);

    Rig host (44100.0, 20000, std::vector<float> (8, 10000.0f));
    playSlowly (host, 1000);
    auto& parameter = host.processor.getHostParameters().parameter (Settings::grainLength);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (15000.0f));

    const auto out = host.render (3000, longNote());
    for (int n = 0; n < (int) out.size(); ++n)
        ASSERT_EQ (out[(size_t) n], (float) (4999 + n + 1)) << "sample " << n;

    EXPECT_TRUE (host.sample.readsNeedPreparing());
    host.sample.prepareReads();
    EXPECT_FALSE (host.sample.readsNeedPreparing());
    EXPECT_EQ (host.sample.grainStartPositions, std::vector<float> (8, 4999.0f));
}

// A sine whose period (1,000 samples) divides the grain, so that the grain's own wraps are seamless:
// a grain shortened past the read position, or lengthened so that its start moves back, jumps to
// another phase of the sine. Soft edges crossfade it; hard edges switch at once.
TEST (GrainLength, AChangeWhileANoteSoundsIsFadedWithSoftEdges)
{
    std::vector<float> sine (20000);
    for (size_t n = 0; n < sine.size(); ++n)
        sine[n] = (float) (0.5 * std::sin (2.0 * pi * (double) n / 1000.0 + 0.3));

    struct Change
    {
        const char* what;
        float start;
        int newLength;
    };
    const Change changes[] = {
        { "shortened past the read position", 3000.0f, 300 },
        { "lengthened, its start moved back", 10500.0f, 15000 },
    };

    constexpr int fade = 88; // 2 ms at 44.1 kHz
    const float sineStep = (float) (2.0 * pi * 0.5 / 1000.0);
    const float bound = 2.0f * 0.5f / (float) fade + 2.0f * sineStep;

    for (const auto& change : changes)
        for (const bool soft : { true, false })
        {
            Rig rig;
            ASSERT_TRUE (loadSound (rig, sine));
            ASSERT_TRUE (rig.sample.setGrainStartPositions (std::vector<float> (8, change.start)));
            playSlowly (rig, 1000);
            rig.processor.setSetting (Settings::grainEdges, soft ? 1.0f : 0.0f);

            auto out = rig.render (1750, longNote());
            rig.processor.setSetting (Settings::grainLength, (float) change.newLength);
            const auto after = rig.render (3000);
            out.insert (out.end(), after.begin(), after.end());
            out.erase (out.begin(), out.begin() + 2 * fade); // the note's own start fades in

            if (soft)
                EXPECT_LE (largestStep (out), bound) << change.what;
            else
                EXPECT_GT (largestStep (out), 0.5f) << change.what;
        }
}
