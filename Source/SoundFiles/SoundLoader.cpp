/*
 * Gathers decoded blocks into one stored sound without its trailing silence, and ends with a
 * Loaded that holds the sound or a problem. append holds zeros back until a later sample shows
 * that they are not the end, replaces samples that cannot be played and extends the digest; finish
 * then hands the storage over. A second kept channel has a nested loader, whose result paired
 * joins to the first. The static load drives these steps from a framework reader, and a whole
 * sound already in storage can be finished directly.
 */
#include "SoundFiles/SoundLoader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr int readChunkSamples = 1 << 16;
constexpr std::uint64_t digestPrime = 1099511628211ull;

// Uncompressed formats store every frame whole, so their headers can be checked against the size
// of the file before anything is read.
bool claimsMoreAudioThanItHolds (const juce::AudioFormatReader& reader)
{
    const auto name = reader.getFormatName();

    if (reader.input == nullptr || (name != "WAV file" && name != "AIFF file"))
        return false;

    const auto fileSize = reader.input->getTotalLength();
    const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) (reader.bitsPerSample / 8);
    // Dividing the file's size, rather than multiplying the claimed length, keeps a huge claim
    // from overflowing. A 1000-byte file with 4-byte frames holds at most 250.
    return fileSize >= 0 && bytesPerFrame > 0 && reader.lengthInSamples > fileSize / bytesPerFrame;
}

// Written without branches, so that it takes nothing from the pass that stores the samples.
// Returns whether any sample was replaced.
bool replaceUnplayableSamples (float* samples, int numSamples) noexcept
{
    constexpr auto largest = SoundLoader::largestPlayable;
    bool replaced = false;

    for (int i = 0; i < numSamples; ++i)
    {
        const float sample = samples[i];
        const float held = std::min (std::max (sample, -largest), largest);
        // A finite sample minus itself is 0, while infinity and NaN give NaN. This needs strict
        // IEEE arithmetic: fast-math options would let the compiler assume the test is true.
        const float kept = sample - sample == 0.0f ? held : 0.0f; // not so for NaN and infinity
        // Written as a negated equality so that NaN, which equals nothing, counts as replaced.
        replaced |= ! (kept == sample);
        samples[i] = kept;
    }

    return replaced;
}
} // namespace

SoundLoader::SoundLoader (int channels, juce::int64 longest, int channelsKept) : numChannels (channels), longestSound (longest)
{
    // The nested loader has a single channel, so it makes no further one. A mono sound gets none,
    // even when two channels are asked for.
    if (channelsKept >= 2 && channels >= 2)
        second = std::make_unique<SoundLoader> (1, longest);
}

SoundLoader::~SoundLoader() = default;

juce::String SoundLoader::tooLong (juce::int64 numFrames, juce::int64 longestSound)
{
    return "it is " + juce::String (numFrames) + " samples long, longer than the " + juce::String (longestSound)
           + " samples of the longest sound the instrument takes";
}

bool SoundLoader::append (const float* samples, int numSamples)
{
    if (problem.isNotEmpty())
        return false;

    // Counts silence too, so the limit applies to the decoded length and not to what is kept.
    decodedFrames += numSamples;

    if (decodedFrames > longestSound)
    {
        problem = "it decodes to more than " + juce::String (longestSound) + " samples, the longest sound the instrument takes";
        return false;
    }

    // For 0.2, 0, 0.5, 0, 0 this stops at 2: three samples are stored, and two zeros wait in
    // pendingZeros in case more sound follows.
    int last = numSamples - 1;
    while (last >= 0 && samples[last] == 0.0f)
        --last;

    if (last < 0)
    {
        pendingZeros += numSamples;
        return true;
    }

    // The waiting zeros go in first, so that the new samples keep their place in time.
    if (! kept.append (nullptr, pendingZeros) || ! kept.append (samples, last + 1))
    {
        problem = "there is not enough memory to hold it";
        return false;
    }

    // Taken only after both appends, because growing the storage may move it.
    auto* stored = kept.data() + kept.size() - (last + 1);
    samplesReplaced |= replaceUnplayableSamples (stored, last + 1);
    // The digest gets the same zeros and samples in the same order as the storage, after the
    // replacement, so it describes the sound as kept.
    addToDigest (nullptr, pendingZeros);
    addToDigest (stored, last + 1);

    pendingZeros = numSamples - 1 - last;
    return true;
}

namespace
{

// Null stands for zeros, as it does in SampleStorage::append.
std::uint32_t bitsOf (const float* samples, juce::int64 index) noexcept
{
    std::uint32_t bits = 0;
    if (samples != nullptr)
        std::memcpy (&bits, samples + index, sizeof (bits));
    return bits;
}
} // namespace

// FNV-1a over the samples' bits while they are still at hand, so a sound is known again without
// comparing it with the one in use. Sample n goes to lane n mod 4: one chain of multiplications
// would take longer than reading the file, four independent ones overlap. The lanes follow the
// sample's place in the sound, so the digest does not depend on how the sound arrived in blocks.
void SoundLoader::addToDigest (const float* samples, juce::int64 numSamples) noexcept
{
    juce::int64 i = 0;
    const auto addOne = [&]
    {
        auto& lane = digestLane[(size_t) (digestedSamples++ % digestLanes)];
        lane = (lane ^ bitsOf (samples, i++)) * digestPrime;
    };

    // Goes one sample at a time until the next one belongs to lane 0, where the grouped loop must
    // start. After 6 samples, two more go to lanes 2 and 3.
    while (i < numSamples && digestedSamples % digestLanes != 0)
        addOne();

    auto [a, b, c, d] = digestLane;
    const auto wholeGroups = (numSamples - i) / digestLanes;

    for (juce::int64 group = 0; group < wholeGroups; ++group, i += digestLanes)
    {
        a = (a ^ bitsOf (samples, i)) * digestPrime;
        b = (b ^ bitsOf (samples, i + 1)) * digestPrime;
        c = (c ^ bitsOf (samples, i + 2)) * digestPrime;
        d = (d ^ bitsOf (samples, i + 3)) * digestPrime;
    }

    // The loop worked on copies of the lanes. They must be stored back, and the count advanced,
    // before addOne uses the members again for the last samples.
    digestLane = { a, b, c, d };
    digestedSamples += wholeGroups * digestLanes;

    while (i < numSamples)
        addOne();
}

std::uint64_t SoundLoader::finalDigest() const noexcept
{
    auto digest = digestBasis;
    for (const auto lane : digestLane)
        digest = (digest ^ lane) * digestPrime;
    return digest;
}

// Takes the samples as they stand, without trimming or replacing any, so it matches a loaded mono
// sound only when given the samples as kept. A stereo sound's digest is mixed further in paired.
std::uint64_t SoundLoader::digestOf (const float* samples, juce::int64 numSamples) noexcept
{
    SoundLoader loader (1, numSamples);
    loader.addToDigest (samples, numSamples);
    return loader.finalDigest();
}

// Stops at the first finite sample other than zero; NaN and infinity do not count as sound.
void SoundLoader::lookAtOtherChannel (const float* samples, int numSamples)
{
    for (int i = 0; i < numSamples && ! otherChannelSounds; ++i)
        otherChannelSounds = samples[i] != 0.0f && std::isfinite (samples[i]);
}

SoundLoader::Loaded SoundLoader::finish (const juce::String& decodingProblem)
{
    auto first = finishChannel (decodingProblem);
    return second != nullptr ? paired (std::move (first), second->finishChannel (decodingProblem)) : std::move (first);
}

SoundLoader::Loaded SoundLoader::paired (Loaded&& first, Loaded&& second)
{
    // A problem in either channel refuses the whole sound, and the first channel's is the one
    // reported.
    if (first.problem.isEmpty() && second.problem.isNotEmpty())
        first.problem = second.problem;

    if (first.problem.isNotEmpty())
        return std::move (first);

    // Each channel lost its own trailing zeros, so the lengths can differ: with 900 and 1000
    // samples, the first gets 100 zeros back.
    const auto length = std::max (first.sound.size(), second.sound.size());

    if (! first.sound.append (nullptr, length - first.sound.size())
        || ! second.sound.append (nullptr, length - second.sound.size()))
        return SoundLoader (0, 0).finish ("there is not enough memory to hold it");

    // Padding may have grown the storage again after finishChannel had cut it to size.
    first.sound.shrinkToFit();
    second.sound.shrinkToFit();
    first.secondChannel = std::move (second.sound);
    first.keptChannels = 2;
    first.repaired |= second.repaired;
    // The second channel's digest and the common length join the first's: a sound kept in stereo
    // is never taken for its first channel alone.
    for (const auto part : { second.digest, (std::uint64_t) length })
        first.digest = (first.digest ^ part) * digestPrime;
    return std::move (first);
}

SoundLoader::Loaded SoundLoader::finishChannel (const juce::String& decodingProblem)
{
    Loaded loaded;
    loaded.numChannels = numChannels;
    loaded.sampleRate = sampleRate;
    loaded.digest = finalDigest();
    loaded.otherChannelSounds = otherChannelSounds;
    loaded.repaired = samplesReplaced;
    loaded.problem = decodingProblem.isNotEmpty() ? decodingProblem : problem;

    // Tests the decoded frames, not the kept ones: a file of nothing but silence loads without a
    // problem, as an empty sound.
    if (loaded.problem.isEmpty() && decodedFrames == 0)
        loaded.problem = "it holds no audio";

    if (loaded.problem.isEmpty())
    {
        kept.shrinkToFit();
        loaded.sound = std::move (kept);
    }

    return loaded;
}

// Trims and repairs the sound in the storage it came in, so no second copy is made. It replaces
// the calls to append and cannot follow them.
SoundLoader::Loaded SoundLoader::finish (SampleStorage&& wholeSound)
{
    jassert (decodedFrames == 0);
    decodedFrames = wholeSound.size();

    if (decodedFrames > longestSound)
        return finish ("it decodes to more than " + juce::String (longestSound)
                       + " samples, the longest sound the instrument takes");

    auto length = wholeSound.size();
    while (length > 0 && wholeSound.data()[length - 1] == 0.0f)
        --length;

    // Trimmed before the replacement, as in append: a final NaN is kept as a zero, so both ways
    // give the same length.
    wholeSound.truncate (length);
    samplesReplaced |= replaceUnplayableSamples (wholeSound.data(), (int) length);
    addToDigest (wholeSound.data(), length);
    kept = std::move (wholeSound);
    return finish();
}

SoundLoader::Loaded SoundLoader::load (juce::AudioFormatReader& reader, juce::int64 longestSound, int channelsKept)
{
    SoundLoader loader ((int) reader.numChannels, longestSound, channelsKept);
    loader.noteSampleRate (reader.sampleRate);

    // The claimed length is tested before the buffer is made or any audio is read, so a false
    // claim costs little.
    if (reader.numChannels == 0 || reader.lengthInSamples <= 0)
        return loader.finish ("it holds no audio");

    if (reader.lengthInSamples > longestSound)
        return loader.finish (tooLong (reader.lengthInSamples, longestSound));

    if (claimsMoreAudioThanItHolds (reader))
        return loader.finish ("it claims more audio than the file holds");

    juce::AudioBuffer<float> chunk ((int) reader.numChannels, readChunkSamples);

    for (juce::int64 position = 0; position < reader.lengthInSamples; position += readChunkSamples)
    {
        // The last turn may be shorter: of 100000 frames, the first reads 65536 and the second
        // 34464.
        const auto numSamples = (int) juce::jmin ((juce::int64) readChunkSamples, reader.lengthInSamples - position);
        // The other channels are read only while they might be the ones that sound.
        const auto numChannelsRead = loader.stillLooksAtOtherChannels() ? (int) reader.numChannels
                                     : loader.keepsSecondChannel()      ? 2
                                                                        : 1;

        if (! reader.read (chunk.getArrayOfWritePointers(), numChannelsRead, position, numSamples))
            return loader.finish ("its audio cannot be read to the end");

        // Leaves the loop without a message of its own, because finish reports the problem that
        // the loader noted.
        if (! loader.append (chunk.getReadPointer (0), numSamples)
            || (loader.keepsSecondChannel() && ! loader.appendSecond (chunk.getReadPointer (1), numSamples)))
            break;

        for (int channel = 1; channel < numChannelsRead; ++channel)
            loader.lookAtOtherChannel (chunk.getReadPointer (channel), numSamples);
    }

    return loader.finish();
}
