// libFuzzer target: arbitrary bytes as a sound file, through the instrument's load path.
#include "FuzzChecks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static FuzzChecks::SoundFileCheck check;

    if (const auto fault = check.run (data, size); fault.isNotEmpty())
    {
        std::fprintf (stderr, "FAULT: %s\n", fault.toRawUTF8());
        std::abort();
    }

    return 0;
}
