#include "SoundFiles/SoundCarrier.h"
#include "SoundFormats.h"
#include "State/PluginState.h"
#include "StateTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

using namespace TestSupport;
using namespace StateTestSupport;

// A session keeps the sound itself: it plays the same after its file moved, changed or went away.
namespace
{
// Values no ramp would hit by chance, a negative zero and a subnormal among them: any bit lost or
// changed on the way shows in the sound kept.
std::vector<float> awkwardSound (int length)
{
    juce::Random random (20261215);
    std::vector<float> sound ((size_t) length);
    for (auto& sample : sound)
        sample = random.nextFloat() * 1.8f - 0.9f;
    sound[3] = -0.0f;
    sound[4] = std::numeric_limits<float>::denorm_min();
    return sound;
}

juce::AudioBuffer<float> asBuffer (const std::vector<float>& sound)
{
    juce::AudioBuffer<float> buffer (1, (int) sound.size());
    buffer.copyFrom (0, 0, sound.data(), (int) sound.size());
    return buffer;
}

bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    return a.getNumSamples() == b.getNumSamples()
           && std::memcmp (a.getReadPointer (0), b.getReadPointer (0), sizeof (float) * (size_t) a.getNumSamples()) == 0;
}

const std::vector<float> pinnedStarts { 10, 500, 900, 1300, 1700, 2100, 2500, 2900 };

// The block a state is made of: everything up to the carried sound's size, then the sound.
struct StateParts
{
    juce::MemoryBlock front, carried;

    explicit StateParts (const juce::MemoryBlock& state)
        : carried (PluginState::carriedSoundIn (state.getData(), (int) state.getSize()).value_or (juce::MemoryBlock()))
    {
        front.append (state.getData(), state.getSize() - carried.getSize() - 4);
    }

    juce::MemoryBlock with (const juce::MemoryBlock& sound, juce::uint32 claimedSize) const
    {
        auto state = front;
        const auto size = juce::ByteOrder::swapIfBigEndian (claimedSize);
        state.append (&size, 4);
        state.append (sound.getData(), sound.getSize());
        return state;
    }
};

struct Source
{
    const char* name;
    const char* fileName;
    std::function<juce::MemoryBlock()> file;
    int packing; // the carried sound's format byte
};

void PrintTo (const Source& source, std::ostream* os)
{
    *os << source.name;
}

class CarriedSound : public testing::TestWithParam<Source>
{
};
} // namespace

// Saved, the file deleted, restored into a new instance: the same samples, the same grains, the
// same output, and a state that saves again as it was.
TEST_P (CarriedSound, PlaysTheSameAfterItsFileIsGone)
{
    TemporaryFolder temporary;
    const auto file = temporary.write (GetParam().fileName, GetParam().file());

    QuorvexAudioProcessor original;
    ASSERT_TRUE (original.loadSampleFile (file).isEmpty());
    ASSERT_TRUE (original.getMainCloudSample().setGrainStartPositions (pinnedStarts));
    original.setTempo (133);
    const auto saved = stateOf (original);
    const auto carried = PluginState::carriedSoundIn (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (carried.has_value());
    EXPECT_EQ (static_cast<const juce::uint8*> (carried->getData())[4], GetParam().packing);
    ASSERT_TRUE (file.deleteFile());

    QuorvexAudioProcessor restored;
    restore (restored, saved);

    EXPECT_TRUE (sameBits (restored.getMainCloudSample().sampleBuffer, original.getMainCloudSample().sampleBuffer));
    EXPECT_EQ (restored.getMainCloudSample().grainStartPositions, pinnedStarts);
    EXPECT_EQ (restored.takeRefusal(), juce::String());
    EXPECT_TRUE (stateOf (restored) == saved) << "the file is kept as a name";
    const auto heard = play (original);
    EXPECT_GT (peakOf (heard), 0.001f);
    EXPECT_EQ (play (restored), heard);
}

namespace
{
struct Name
{
    const char* caseName;
    std::optional<juce::String> sampleFile; // as a state from elsewhere names its carried sound
};

void PrintTo (const Name& name, std::ostream* os)
{
    *os << name.caseName;
}

class CarriedSoundName : public testing::TestWithParam<Name>
{
};
} // namespace

// Whatever sound plays is the sound the next save carries, under the name it came with, kept as
// text and never opened; with its grains, so that it sounds the same after the next restore.
TEST_P (CarriedSoundName, TheSoundThatPlaysIsCarriedOnWithItsName)
{
    PluginState::Contents contents;
    contents.sampleFile = GetParam().sampleFile;
    contents.grainStarts = std::vector<int> (pinnedStarts.begin(), pinnedStarts.end());
    const auto sound = awkwardSound (6000);
    contents.carriedSound = SoundCarrier::pack (sound.data(), (int) sound.size());

    QuorvexAudioProcessor first;
    restore (first, PluginState::writeBlock (contents));
    ASSERT_EQ (first.getMainCloudSample().sampleBuffer.getNumSamples(), 6000);
    const auto saved = stateOf (first);

    const auto carried = PluginState::carriedSoundIn (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (carried.has_value());
    const auto element = PluginState::parse (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (element.has_value());
    EXPECT_EQ (element->getStringAttribute ("sampleFile"), GetParam().sampleFile.value_or (juce::String()));
    EXPECT_EQ (element->getStringAttribute ("grainStarts"), "10,500,900,1300,1700,2100,2500,2900");

    QuorvexAudioProcessor second;
    restore (second, saved);
    EXPECT_TRUE (sameBits (second.getMainCloudSample().sampleBuffer, asBuffer (sound)));
    EXPECT_EQ (second.getMainCloudSample().grainStartPositions, pinnedStarts);
    EXPECT_TRUE (stateOf (second) == saved);
    EXPECT_EQ (play (second), play (first));
}

INSTANTIATE_TEST_SUITE_P (Table, CarriedSoundName,
                          testing::Values (Name { "FromAnotherSystem", juce::String ("C:\\Users\\someone\\Music\\bell.wav") },
                                           Name { "Relative", juce::String ("sounds/bell.wav") },
                                           Name { "Empty", juce::String() }, Name { "Missing", std::nullopt }),
                          [] (const testing::TestParamInfo<Name>& caseInfo) { return std::string (caseInfo.param.caseName); });

INSTANTIATE_TEST_SUITE_P (
    Table, CarriedSound,
    testing::Values (Source { "Wav16", "sound.wav", [] { return makeWav ({ awkwardSound (6000) }, 16); }, 1 },
                     Source { "Wav24", "sound.wav", [] { return makeWav ({ awkwardSound (6000) }, 24); }, 2 },
                     Source { "Flac", "sound.flac", [] { return SoundFormats::flac (asBuffer (awkwardSound (6000)), 24); }, 2 },
                     Source { "WavFloat", "sound.wav", [] { return makeWav ({ awkwardSound (6000) }, 32); }, 3 },
                     Source { "OggVorbis", "sound.ogg", [] { return SoundFormats::oggVorbis (asBuffer (awkwardSound (6000))); },
                              3 }),
    [] (const testing::TestParamInfo<Source>& caseInfo) { return std::string (caseInfo.param.name); });

// The built-in sound is always at hand, and a sound too long to carry is kept by its path alone.
TEST (CarriedSoundIsLeftOut, ForTheBuiltInSoundAndTheLongest)
{
    QuorvexAudioProcessor builtIn;
    const auto builtInState = stateOf (builtIn);
    EXPECT_FALSE (PluginState::carriedSoundIn (builtInState.getData(), (int) builtInState.getSize()).has_value());

    std::vector<float> tooLong ((size_t) SoundCarrier::longestCarried + 1, 0.25f);
    EXPECT_EQ (SoundCarrier::pack (tooLong.data(), (int) tooLong.size()).getSize(), 0u);
    EXPECT_GT (SoundCarrier::pack (tooLong.data(), SoundCarrier::longestCarried).getSize(), 0u);
}

// A carried sound that is damaged is not used: the state restores as a state without one would,
// from the file it names, which here was edited since (3000 samples where 6000 were saved).
TEST (CarriedSoundDamaged, RestoresAsAStateWithoutOne)
{
    TemporaryFolder temporary;
    const auto file = temporary.write ("sound.wav", makeWav ({ awkwardSound (6000) }, 32));
    QuorvexAudioProcessor original;
    ASSERT_TRUE (original.loadSampleFile (file).isEmpty());
    const StateParts parts (stateOf (original));
    ASSERT_GT (parts.carried.getSize(), 100u);
    temporary.write ("sound.wav", makeWav ({ awkwardSound (3000) }, 32));

    const auto changed = [&] (std::function<void (juce::uint8*)> change)
    {
        auto sound = parts.carried;
        change (static_cast<juce::uint8*> (sound.getData()));
        return parts.with (sound, (juce::uint32) sound.getSize());
    };
    const auto size = (juce::uint32) parts.carried.getSize();
    juce::MemoryBlock truncated (parts.carried.getData(), parts.carried.getSize() / 2);
    const auto countAt = [] (juce::uint8* bytes) { return bytes + 5; };

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "intact (the control: the sound as saved)", parts.with (parts.carried, size) },
        { "truncated", parts.with (truncated, (juce::uint32) truncated.getSize()) },
        { "size claims more than follows", parts.with (parts.carried, size + 1) },
        { "size of zero", parts.with (parts.carried, 0) },
        { "says one sample more", changed ([&] (juce::uint8* b) { countAt (b)[0] += 1; }) },
        { "says one sample fewer", changed ([&] (juce::uint8* b) { countAt (b)[0] -= 1; }) },
        { "does not decompress", changed ([&] (juce::uint8* b) { std::memset (b + 9, 0xff, 64); }) },
        { "unknown packing", changed ([] (juce::uint8* b) { b[4] = 9; }) },
        { "not a sound", changed ([] (juce::uint8* b) { b[0] = 'X'; }) },
    };

    for (const auto& [name, state] : cases)
    {
        QuorvexAudioProcessor restored;
        restore (restored, state);
        const bool intact = &state == &cases[0].second;
        EXPECT_EQ (restored.getMainCloudSample().sampleBuffer.getNumSamples(), intact ? 6000 : 3000) << name;
        EXPECT_EQ (restored.takeRefusal(), juce::String()) << name;
    }

    ASSERT_TRUE (file.deleteFile());
    QuorvexAudioProcessor restored;
    restore (restored, parts.with (truncated, (juce::uint32) truncated.getSize()));
    EXPECT_EQ (restored.getMainCloudSample().sampleBuffer.getNumSamples(), 132300) << "no file either: the built-in sound";
    EXPECT_TRUE (restored.takeRefusal().contains ("sound.wav"));
}

// A carried sound that plays otherwise than its bytes say (samples not a number or infinite, played
// as silence; a FLAC header that claims other channels, depth or length than its frames hold) is
// saved again as what plays, packed anew: a save and a reopen give the same sound, every sample
// finite, and any reader of the state finds what plays.
TEST (CarriedSoundRepaired, IsSavedAgainAsItPlays)
{
    auto floats = awkwardSound (6000);
    floats[100] = std::numeric_limits<float>::quiet_NaN();
    floats[200] = std::numeric_limits<float>::infinity();
    std::vector<float> sixteenBit ((size_t) 6000);
    for (size_t i = 0; i < sixteenBit.size(); ++i)
        sixteenBit[i] = (float) ((int) (i * 37 % 2001) - 1000) / 32768.0f;

    QuorvexAudioProcessor original;
    ASSERT_TRUE (original.loadNewSample (readerFor (makeWav ({ awkwardSound (6000) }, 32)).get()));
    const StateParts parts (stateOf (original));

    // The FLAC stream's header: "TSND", format, count, then "fLaC", a block header and STREAMINFO,
    // whose 13th byte holds the channels and the top bit of the depth, and 14th to 18th its length.
    const auto flacWith = [&] (std::function<void (juce::uint8 * streamInfo)> change)
    {
        auto packed = SoundCarrier::pack (sixteenBit.data(), (int) sixteenBit.size());
        change (static_cast<juce::uint8*> (packed.getData()) + 9 + 4 + 4);
        return packed;
    };
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "floats as they are (the control)", SoundCarrier::pack (awkwardSound (6000).data(), 6000) },
        { "floats not a number and infinite", SoundCarrier::pack (floats.data(), (int) floats.size()) },
        { "FLAC claiming two channels", flacWith ([] (juce::uint8* info) { info[12] |= 0x02; }) },
        { "FLAC claiming 8 bits", flacWith ([] (juce::uint8* info) { info[13] = (juce::uint8) ((info[13] & 0x0f) | 0x70); }) },
        { "FLAC claiming 32 bits", flacWith (
                                       [] (juce::uint8* info)
                                       {
                                           info[12] |= 0x01;
                                           info[13] |= 0xf0;
                                       }) },
        { "FLAC claiming more samples", flacWith ([] (juce::uint8* info) { info[17] = (juce::uint8) (info[17] + 100); }) },
    };

    for (const auto& [name, sound] : cases)
    {
        QuorvexAudioProcessor restored, reopened;
        restore (restored, parts.with (sound, (juce::uint32) sound.getSize()));
        const auto& playing = restored.getMainCloudSample().sampleBuffer;
        const auto saved = stateOf (restored);
        restore (reopened, saved);

        EXPECT_TRUE (StateParts (saved).carried == SoundCarrier::pack (playing.getReadPointer (0), playing.getNumSamples()))
            << name << ": the state carries other bytes than what plays packs to";
        EXPECT_TRUE (sameBits (reopened.getMainCloudSample().sampleBuffer, playing)) << name;
        const auto* samples = playing.getReadPointer (0);
        EXPECT_TRUE (std::all_of (samples, samples + playing.getNumSamples(), [] (float s) { return std::isfinite (s); }))
            << name;
    }

    QuorvexAudioProcessor asItCame;
    restore (asItCame, parts.with (cases[0].second, (juce::uint32) cases[0].second.getSize()));
    EXPECT_TRUE (StateParts (stateOf (asItCame)).carried == cases[0].second) << "a sound that plays as packed is kept as it came";
}
