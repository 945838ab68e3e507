#pragma once

#include "FuzzChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// The fuzzers' seed corpus and every input a fuzzer ever found at fault, replayed with the
// fuzzers' own checks as part of the regular suite; each room replays its own kind.
namespace FuzzReplay
{
inline std::vector<std::string> inputsIn (const char* kind)
{
    std::vector<std::string> paths;
    const auto fuzz = juce::File (TESSOLARK_SOURCE_DIR).getChildFile ("fuzz");

    for (const auto* folder : { "corpus", "regressions" })
        for (const auto& entry : juce::RangedDirectoryIterator (fuzz.getChildFile (folder).getChildFile (kind), false))
            paths.push_back (entry.getFile().getFullPathName().toStdString());

    std::sort (paths.begin(), paths.end());
    return paths;
}

inline std::string caseName (const testing::TestParamInfo<std::string>& caseInfo)
{
    const auto file = juce::File (caseInfo.param);
    return (file.getParentDirectory().getParentDirectory().getFileName() + "_" + file.getFileNameWithoutExtension())
        .retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_")
        .toStdString();
}

// The fault a fuzzer's check sees in the input stored at path, or nothing.
template <typename Check>
juce::String replay (const std::string& path)
{
    static Check check;
    juce::MemoryBlock bytes;
    juce::File (path).loadFileAsData (bytes);
    return check.run (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
}
} // namespace FuzzReplay
