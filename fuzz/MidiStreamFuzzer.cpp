// libFuzzer target: arbitrary settings and MIDI byte streams, block by block, into processBlock.
#include "FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    return FuzzChecks::runOrAbort<FuzzChecks::MidiStreamCheck> (data, size);
}
