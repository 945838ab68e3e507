/*
 * Replays each "sound" input through FuzzChecks::SoundFileCheck as its own test, which passes on
 * an empty result.
 */
#include "FuzzReplay.h"

class SoundFileInputs : public testing::TestWithParam<std::string>
{
};

TEST_P (SoundFileInputs, LoadOrAreRefusedAndPlayFinite)
{
    EXPECT_EQ (FuzzReplay::replay<FuzzChecks::SoundFileCheck> (GetParam()), "");
}

INSTANTIATE_TEST_SUITE_P (Fuzz, SoundFileInputs, testing::ValuesIn (FuzzReplay::inputsIn ("sound")), FuzzReplay::caseName);
