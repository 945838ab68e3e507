// libFuzzer target: arbitrary bytes as a plug-in's saved state.
#include "FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    return FuzzChecks::runOrAbort<FuzzChecks::StateCheck> (data, size);
}
