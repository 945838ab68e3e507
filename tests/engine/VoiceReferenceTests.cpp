#include "ReferencePerformances.h"

#include <gtest/gtest.h>

using namespace ReferencePerformances;

namespace
{
const auto referenceFile = juce::File (TESSOLARK_SOURCE_DIR).getChildFile ("tests/engine/reference/voice-performances.txt");
} // namespace

namespace ReferencePerformances
{
static void PrintTo (const Performance& performance, std::ostream* os)
{
    *os << performance.name;
}
} // namespace ReferencePerformances

class VoiceReference : public testing::TestWithParam<Performance>
{
};

// The engine plays long random performances exactly as it did when the reference was made: every
// sample, to the last bit. Remake the reference (tessolark-make-voice-reference) only for a change
// that is meant to alter the sound.
TEST_P (VoiceReference, EverySampleMatchesTheReference)
{
    const auto& performance = GetParam();
    const auto expected = digestsIn (referenceFile.loadFileAsString(), performance);
    ASSERT_FALSE (expected.empty()) << "no reference for " << performance.name << " in " << referenceFile.getFullPathName();

    const auto rendered = render (performance);
    EXPECT_GT (rendered.numSoundingSamples, performance.numSamples / 4) << "the performance must mostly sound";
    ASSERT_EQ (rendered.digests.size(), expected.size());

    for (size_t chunk = 0; chunk < expected.size(); ++chunk)
        ASSERT_EQ (rendered.digests[chunk], expected[chunk])
            << "the output first differs in samples " << chunk * chunkSamples << " to " << (chunk + 1) * chunkSamples - 1
            << " (from " << (double) (chunk * chunkSamples) / performance.sampleRate << " s)";
}

INSTANTIATE_TEST_SUITE_P (Performances, VoiceReference, testing::ValuesIn (all()),
                          [] (const testing::TestParamInfo<Performance>& caseInfo) { return std::string (caseInfo.param.name); });
