// libFuzzer target: arbitrary bytes as a sound file, through the instrument's load path.
#include "FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    return FuzzChecks::runOrAbort<FuzzChecks::SoundFileCheck> (data, size);
}
