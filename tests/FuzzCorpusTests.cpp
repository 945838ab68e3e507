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

    std::sort (paths.begin(), paths.end());
    return paths;
}

std::string caseName (const testing::TestParamInfo<std::string>& caseInfo)
{
    const auto file = juce::File (caseInfo.param);
    return (file.getParentDirectory().getParentDirectory().getFileName() + "_" + file.getFileNameWithoutExtension())
        .retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_")
        .toStdString();
}

juce::MemoryBlock contentsOf (const std::string& path)
{
    juce::MemoryBlock bytes;
    juce::File (path).loadFileAsData (bytes);
    return bytes;
}
} // namespace

class SoundFileInputs : public testing::TestWithParam<std::string>
{
};

TEST_P (SoundFileInputs, LoadOrAreRefusedAndPlayFinite)
{
    static FuzzChecks::SoundFileCheck check;
    const auto bytes = contentsOf (GetParam());
    EXPECT_EQ (check.run (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize()), "");
}

INSTANTIATE_TEST_SUITE_P (Fuzz, SoundFileInputs, testing::ValuesIn (inputsIn ("sound")), caseName);

class MidiStreamInputs : public testing::TestWithParam<std::string>
{
};

TEST_P (MidiStreamInputs, PlayFinite)
{
    static FuzzChecks::MidiStreamCheck check;
    const auto bytes = contentsOf (GetParam());
    EXPECT_EQ (check.run (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize()), "");
}

INSTANTIATE_TEST_SUITE_P (Fuzz, MidiStreamInputs, testing::ValuesIn (inputsIn ("midi")), caseName);

class StateInputs : public testing::TestWithParam<std::string>
{
};

TEST_P (StateInputs, AreReadSafely)
{
    static FuzzChecks::StateCheck check;
    const auto bytes = contentsOf (GetParam());
    EXPECT_EQ (check.run (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize()), "");
}

INSTANTIATE_TEST_SUITE_P (Fuzz, StateInputs, testing::ValuesIn (inputsIn ("state")), caseName);
