#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// Long random performances played through the processor, each drawn from a fixed seed: many
// notes on all sixteen channels, pressure, bend and timbre moving, odd block sizes, and tempo,
// divider, pattern, fixed-volume, volume and grain changes between blocks. Their output is kept
// as digests of its bits, so that a change to the engine that alters a single output sample,
// even by its last bit, shows, and where.
namespace ReferencePerformances
{
struct Performance
{
    const char* name;
    double sampleRate;
    int seed;
    int numSamples;
};

const std::vector<Performance>& all();

// Samples of output per digest.
constexpr int chunkSamples = 8192;

struct Rendered
{
    std::vector<std::uint64_t> digests; // one per chunk of both channels' bits, the last chunk shorter
    int numSoundingSamples = 0;         // samples of channel 0 that are not zero
};

Rendered render (const Performance& performance);

// The reference file: for each performance a line "name numSamples", then its digests in hex.
juce::String format (const Performance& performance, const Rendered& rendered);
// The digests stored for a performance in the reference file's text; empty when it has none.
std::vector<std::uint64_t> digestsIn (const juce::String& referenceText, const Performance& performance);
} // namespace ReferencePerformances
