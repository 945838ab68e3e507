/*
 * Turns each stored input of the "state" kind into its own test case, run through StateCheck.
 */
#include "FuzzReplay.h"

class StateInputs : public testing::TestWithParam<std::string>
{
};

TEST_P (StateInputs, AreReadSafely)
{
    EXPECT_EQ (FuzzReplay::replay<FuzzChecks::StateCheck> (GetParam()), "");
}

INSTANTIATE_TEST_SUITE_P (Fuzz, StateInputs, testing::ValuesIn (FuzzReplay::inputsIn ("state")), FuzzReplay::caseName);
