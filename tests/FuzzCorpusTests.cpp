/*
 * Turns stored fuzz inputs into test cases, one per file. While the suites are being registered,
 * inputsIn lists the files of one kind and caseName derives a readable name from each path. A
 * running case receives only the path; replay loads the bytes, and the test passes when the check
 * returns an empty description.
 */
#include "FuzzChecks.h"

#include <gtest/gtest.h>

// The fuzzers' seed corpus and every input a fuzzer ever found at fault, replayed with the
// fuzzers' own checks as part of the regular suite.
namespace
{
std::vector<std::string> inputsIn (const char* kind)
{
    std::vector<std::string> paths;
    const auto fuzz = juce::File (TESSOLARK_SOURCE_DIR).getChildFile ("fuzz");

    for (const auto* folder : { "corpus", "regressions" })
        for (const auto& entry : juce::RangedDirectoryIterator (fuzz.getChildFile (folder).getChildFile (kind), false))
            paths.push_back (entry.getFile().getFullPathName().toStdString());

    // Directory iteration promises no order, so sorting keeps the cases in the same sequence on
    // each machine.
    std::sort (paths.begin(), paths.end());
    return paths;
}

std::string caseName (const testing::TestParamInfo<std::string>& caseInfo)
{
    // GoogleTest accepts only letters, digits and underscores here, and names must be unique
    // within a suite. "corpus/sound/a-b.wav" becomes "corpus_ab", so a sibling "ab.wav" or
    // "a-b.flac" would clash with it.
    const auto file = juce::File (caseInfo.param);
    return (file.getParentDirectory().getParentDirectory().getFileName() + "_" + file.getFileNameWithoutExtension())
        .retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_")
        .toStdString();
}

// The fault a fuzzer's check sees in the input stored at path, or nothing.
template <typename Check>
juce::String replay (const std::string& path)
{
    // Built on the first replay for this Check type and reused by the later cases in the same
    // process.
    static Check check;
    juce::MemoryBlock bytes;
    juce::File (path).loadFileAsData (bytes);
    return check.run (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
}
} // namespace

class SoundFileInputs : public testing::TestWithParam<std::string>
{
};

TEST_P (SoundFileInputs, LoadOrAreRefusedAndPlayFinite)
{
    EXPECT_EQ (replay<FuzzChecks::SoundFileCheck> (GetParam()), "");
}

INSTANTIATE_TEST_SUITE_P (Fuzz, SoundFileInputs, testing::ValuesIn (inputsIn ("sound")), caseName);

class MidiStreamInputs : public testing::TestWithParam<std::string>
{
};

TEST_P (MidiStreamInputs, PlayFinite)
{
    EXPECT_EQ (replay<FuzzChecks::MidiStreamCheck> (GetParam()), "");
}

INSTANTIATE_TEST_SUITE_P (Fuzz, MidiStreamInputs, testing::ValuesIn (inputsIn ("midi")), caseName);

class StateInputs : public testing::TestWithParam<std::string>
{
};

TEST_P (StateInputs, AreReadSafely)
{
    EXPECT_EQ (replay<FuzzChecks::StateCheck> (GetParam()), "");
}

INSTANTIATE_TEST_SUITE_P (Fuzz, StateInputs, testing::ValuesIn (inputsIn ("state")), caseName);
