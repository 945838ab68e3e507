/*
 * Replays each input found under "midi" as its own test case, where an empty result is a pass.
 */
#include "FuzzReplay.h"

class MidiStreamInputs : public testing::TestWithParam<std::string>
{
};

TEST_P (MidiStreamInputs, PlayFinite)
{
    EXPECT_EQ (FuzzReplay::replay<FuzzChecks::MidiStreamCheck> (GetParam()), "");
}

INSTANTIATE_TEST_SUITE_P (Fuzz, MidiStreamInputs, testing::ValuesIn (FuzzReplay::inputsIn ("midi")), FuzzReplay::caseName);
