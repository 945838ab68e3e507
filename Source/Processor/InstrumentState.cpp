#include "Processor/InstrumentState.h"

#include "SoundFiles/RegularFileStream.h"
#include "SoundFiles/SoundCarrier.h"
#include "SoundFiles/SoundFileOpener.h"

#include <algorithm>
#include <cstring>
#include <utility>

InstrumentState::InstrumentState (MainCloudSample& sampleToKeep, EngineSettings& settingsToKeep)
    : sample (sampleToKeep), settings (settingsToKeep)
{
}

bool InstrumentState::loadNewSample (juce::AudioFormatReader* reader, juce::String* whyRefused,
                                     MainCloudSample::SameSound sameSound)
{
    const juce::ScopedLock held (lock());

    if (! sample.loadSample (reader, whyRefused, sameSound))
        return false;

    soundName.clear();
    soundIsBuiltIn = false;
    newSoundFrom (nullptr, sample.stereo.load());
    return true;
}

// A sound loaded while the stereo switch was on kept every channel it had to keep.
void InstrumentState::newSoundFrom (std::shared_ptr<const juce::MemoryBlock> carriedSecond, bool sought)
{
    carriedSecondChannel = std::move (carriedSecond);
    secondChannelSought.store (sought);
}

juce::String InstrumentState::loadSampleFile (const juce::File& file, MainCloudSample::SameSound sameSound)
{
    const bool inStereo = sample.stereo.load();
    auto loaded = SoundFileOpener::load (file, MainCloudSample::longestSound, inStereo ? 2 : 1);

    if (loaded.problem.isNotEmpty())
        return loaded.problem;

    juce::String whyRefused;
    const juce::ScopedLock held (lock());

    if (! sample.useSound (std::move (loaded), &whyRefused, sameSound))
        return file.getFileName().quoted() + " cannot be played: " + whyRefused;

    soundName = file.getFullPathName();
    soundIsBuiltIn = false;
    newSoundFrom (nullptr, inStereo);
    return {};
}

void InstrumentState::useBuiltInSound (MainCloudSample::SameSound sameSound)
{
    const juce::ScopedLock held (lock());
    sample.loadBuiltInSound (sameSound);
    soundName.clear();
    soundIsBuiltIn = true;
    newSoundFrom (nullptr, sample.stereo.load());
}

juce::File InstrumentState::getSampleFile() const
{
    const juce::ScopedLock held (lock());
    return juce::File::isAbsolutePath (soundName) ? juce::File (soundName) : juce::File();
}

juce::String InstrumentState::takeRefusal()
{
    const juce::ScopedLock held (lock());
    return std::exchange (refusal, {});
}

juce::String InstrumentState::getPresetName() const
{
    const juce::ScopedLock held (lock());
    return presetName;
}

void InstrumentState::setPresetName (const juce::String& name)
{
    const juce::ScopedLock held (lock());
    presetName = name;
}

Tuning InstrumentState::getTuning() const
{
    const juce::ScopedLock held (lock());
    return tuning;
}

void InstrumentState::setTuning (const Tuning& newTuning)
{
    const juce::ScopedLock held (lock());
    tuning = newTuning;
    sample.keyboardTuning.use (tuning.isEqualTemperament() ? std::nullopt : std::optional (tuning.frequencies()));
    tuningChanges.fetch_add (1, std::memory_order_release);
}

// A tuning file's text: Scala's own files are ASCII or Latin-1; UTF-8 is read as such.
static juce::String tuningFileText (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = (int) bytes.getSize();

    if (juce::CharPointer_UTF8::isValidString (data, size))
        return juce::String::fromUTF8 (data, size);

    std::string utf8;
    for (int i = 0; i < size; ++i)
    {
        const auto byte = (unsigned char) data[i];
        if (byte < 0x80)
            utf8 += (char) byte;
        else
            utf8 += { (char) (0xc0 | (byte >> 6)), (char) (0x80 | (byte & 0x3f)) };
    }
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}

// Tuning files are small text files: anything longer is no tuning.
Tuning::Made InstrumentState::tuningWithFile (Tuning::File kind, const juce::File& file) const
{
    constexpr juce::int64 largestTuningFile = 1 << 20;
    auto opened = RegularFileStream::open (file, "tuning file");

    if (opened.stream == nullptr)
        return { std::nullopt, opened.problem };

    if (opened.stream->getTotalLength() > largestTuningFile)
        return { std::nullopt, file.getFileName().quoted() + " is too long for a tuning file (more than 1 MB)" };

    juce::MemoryBlock bytes;
    opened.stream->readIntoMemoryBlock (bytes, largestTuningFile);
    auto made = getTuning().with (kind, tuningFileText (bytes));

    if (! made.tuning)
        made.problem = file.getFileName().quoted() + ", " + made.problem;
    return made;
}

// A save reads the settings and changes nothing: a host may save on a thread of its own while
// blocks render.
PluginState::Contents InstrumentState::capture (bool withSound)
{
    const juce::ScopedLock held (lock());
    PluginState::Contents contents;
    contents.sampleFile = soundName;
    const auto starts = sample.startsInUse();
    contents.grainStarts = std::vector<int> (starts.begin(), starts.end());
    contents.setSettings (settings.withHostChanges());

    std::array<bool, PluginState::grainCount> locks {};
    for (int step = 0; step < MainCloudSample::numSteps; ++step)
        locks[(size_t) step] = sample.isGrainLocked (step);

    if (std::find (locks.begin(), locks.end(), true) != locks.end())
        contents.lockedGrains = locks;

    // The rate goes with the sound, carried here or held beside the state (an undo step's).
    if (const auto rate = juce::roundToInt (sample.soundRate.load()); rate > 0 && ! soundIsBuiltIn)
        contents.soundRate = rate;

    contents.tuningScale = tuning.getScaleText();
    contents.keyboardMap = tuning.getMapText();

    if (withSound && ! soundIsBuiltIn)
    {
        const auto sound = packedSound();

        if (sound.first != nullptr)
            contents.carriedSound = *sound.first;

        if (sound.second != nullptr)
            contents.carriedSecondChannel = *sound.second;
    }

    return contents;
}

// Each channel that plays, packed.
InstrumentState::PackedSound InstrumentState::packedSound()
{
    const juce::ScopedLock held (lock());

    if (soundIsBuiltIn)
        return {};

    const auto& sound = sample.sampleBuffer;
    const auto length = sound.getNumSamples();

    if (packed.digest != sample.getSoundDigest() || packed.length != length || packed.bytes.first == nullptr)
    {
        const auto pack = [&] (int channel) -> std::shared_ptr<const juce::MemoryBlock>
        {
            if (channel >= sound.getNumChannels())
                return nullptr;

            auto bytes = SoundCarrier::pack (sound.getReadPointer (channel), length);
            return bytes.isEmpty() ? nullptr : std::make_shared<const juce::MemoryBlock> (std::move (bytes));
        };

        PackedSound bytes { pack (0), pack (1) };

        if (bytes.first == nullptr)
            bytes = {};

        packed = { bytes, sample.getSoundDigest(), length };
    }

    return packed.bytes;
}

bool InstrumentState::channelsNeedMatching() const noexcept
{
    const auto playing = sample.getSoundChannels();
    return sample.stereo.load() ? playing == 1 && ! secondChannelSought.load() : playing == 2;
}

void InstrumentState::matchChannels()
{
    const juce::ScopedLock held (lock());

    if (! channelsNeedMatching())
        return;

    if (! sample.stereo.load())
    {
        sample.dropSecondChannel();
        secondChannelSought.store (false);
        return;
    }

    secondChannelSought.store (true);

    if (soundIsBuiltIn)
        sample.loadBuiltInSound (MainCloudSample::SameSound::keepStarts);
    else if (carriedSecondChannel != nullptr)
        useCarriedSecondChannel();
    else if (const auto file = getSampleFile(); file != juce::File())
        readSecondChannelFrom (file);
    else
        refusal = "The sound plays in mono: its second channel was not kept, and it has no file to read it from";
}

namespace
{
constexpr const char* monoForNow = "; the sound plays in mono: only its first channel was kept";
}

// The first channel is the one that plays: the carried second goes beside it.
void InstrumentState::useCarriedSecondChannel()
{
    auto second = SoundCarrier::unpack (carriedSecondChannel->getData(), carriedSecondChannel->getSize());

    if (second.problem.isNotEmpty())
    {
        refusal = "The sound plays in mono: the second channel the state carries cannot be read: " + second.problem;
        return;
    }

    SampleStorage firstChannel;
    const auto& sound = sample.sampleBuffer;

    if (! firstChannel.append (sound.getReadPointer (0), sound.getNumSamples()))
    {
        refusal = "The sound plays in mono: there is not enough memory for its second channel";
        return;
    }

    auto first = SoundLoader (1, MainCloudSample::longestSound).finish (std::move (firstChannel));
    first.sampleRate = sample.soundRate.load();
    sample.useSound (SoundLoader::paired (std::move (first), std::move (second)), nullptr,
                     MainCloudSample::SameSound::keepStarts);
}

// Only the same sound, read again: a file changed since leaves the sound in mono.
void InstrumentState::readSecondChannelFrom (const juce::File& file)
{
    auto loaded = SoundFileOpener::load (file, MainCloudSample::longestSound, 2);

    if (loaded.problem.isNotEmpty())
    {
        refusal = loaded.problem + monoForNow;
        return;
    }

    if (loaded.keptChannels < 2)
        return; // a sound of one channel plays the same on both sides

    if (! beginsWithSoundInUse (loaded))
    {
        refusal = file.getFileName().quoted() + " has changed since the sound was loaded from it" + monoForNow;
        return;
    }

    juce::String whyRefused;
    if (! sample.useSound (std::move (loaded), &whyRefused, MainCloudSample::SameSound::keepStarts))
        refusal = file.getFileName().quoted() + " cannot be played in stereo: " + whyRefused;
}

bool InstrumentState::beginsWithSoundInUse (const SoundLoader::Loaded& loaded) const
{
    const auto length = (juce::int64) sample.sampleBuffer.getNumSamples();
    const auto* read = loaded.sound.data();

    return loaded.sound.size() >= length
           && std::memcmp (read, sample.sampleBuffer.getReadPointer (0), (size_t) length * sizeof (float)) == 0
           && std::all_of (read + length, read + loaded.sound.size(), [] (float value) { return value == 0.0f; });
}

// The XML is parsed once; the carried sound is copied once, to be kept for the next save.
std::optional<PluginState::Contents> InstrumentState::read (const void* data, int sizeInBytes)
{
    const auto element = PluginState::parse (data, sizeInBytes);

    if (! element)
        return std::nullopt;

    auto contents = PluginState::read (*element, MainCloudSample::longestSound);

    if (contents)
    {
        contents->carriedSound = PluginState::carriedSoundAfterParsed (data, sizeInBytes);
        contents->carriedSecondChannel = PluginState::carriedSecondChannelAfterParsed (data, sizeInBytes);
    }

    return contents;
}

// A carried sound plays as it was saved, whatever became of its file, whose name is kept as text:
// the next save carries it again under that name.
bool InstrumentState::restoreCarriedSound (PluginState::Contents& contents, PackedSound sound)
{
    const auto shared = [] (std::optional<juce::MemoryBlock>& carried)
    { return carried ? std::make_shared<const juce::MemoryBlock> (std::move (*carried)) : nullptr; };

    if (sound.first == nullptr)
        sound = { shared (contents.carriedSound), shared (contents.carriedSecondChannel) };

    if (sound.first == nullptr)
        return false;

    auto loaded = SoundCarrier::unpack (sound.first->getData(), sound.first->getSize());
    juce::String secondChannelProblem;

    if (sample.stereo.load() && sound.second != nullptr && loaded.problem.isEmpty())
    {
        auto second = SoundCarrier::unpack (sound.second->getData(), sound.second->getSize());
        secondChannelProblem = second.problem;

        if (secondChannelProblem.isEmpty())
            loaded = SoundLoader::paired (std::move (loaded), std::move (second));
        else
            sound.second = nullptr;
    }

    const bool playsAsPacked = ! loaded.repaired;
    const bool inStereo = loaded.keptChannels == 2;
    loaded.sampleRate = contents.soundRate.value_or (0);

    if (loaded.problem.isNotEmpty() || ! sample.useSound (std::move (loaded), nullptr, MainCloudSample::SameSound::keepGrains))
        return false;

    soundName = contents.sampleFile.value_or (juce::String());
    soundIsBuiltIn = false;
    newSoundFrom (sound.second, inStereo);
    // The next save carries the sound as it came, unless what plays had to be read otherwise than
    // its bytes say: then it packs what plays.
    packed = { playsAsPacked ? PackedSound { sound.first, inStereo ? sound.second : nullptr } : PackedSound {},
               sample.getSoundDigest(), sample.sampleBuffer.getNumSamples() };
    refusal = secondChannelProblem.isEmpty()
                  ? juce::String()
                  : "The sound plays in mono: the second channel the state carries cannot be read: " + secondChannelProblem;
    return true;
}

// The sound comes first: loading one draws new grain starts, which the state's then replace. A
// carried sound is used as it is; else a sound file that is missing or cannot be played leaves the
// built-in sound. Grain starts that do not fit the sound are drawn anew; every other field missing
// leaves its setting as it is, the grain starts too while the sound stays the same.
void InstrumentState::restore (PluginState::Contents&& contents, PackedSound sound,
                               const std::optional<juce::String>& newPresetName)
{
    constexpr auto keepGrains = MainCloudSample::SameSound::keepGrains;
    const juce::ScopedLock held (lock());

    // The grain length decides which sounds and starts fit, and the stereo switch how many channels
    // the sound keeps: they come before them.
    for (const auto id : { Settings::grainLength, Settings::stereo })
        if (const auto& value = contents.settings[(size_t) id])
            settings.put (id, *value);

    if (! restoreCarriedSound (contents, std::move (sound)) && contents.sampleFile)
    {
        const auto& path = *contents.sampleFile;
        juce::String problem;

        if (path.isNotEmpty())
            problem = juce::File::isAbsolutePath (path) ? loadSampleFile (juce::File (path), keepGrains)
                                                        : path.quoted() + " cannot be loaded: it is not a full path";

        if (path.isEmpty() || problem.isNotEmpty())
            useBuiltInSound (keepGrains);

        refusal = problem;
    }

    restoreGrains (contents);
    restoreCount.fetch_add (1, std::memory_order_release);
    restoreSettings (contents);
    restoreTuning (contents);
    matchChannels();

    if (newPresetName)
        presetName = *newPresetName;
}

// Starts that do not fit are all drawn anew, whatever was locked before; then the state's locks.
void InstrumentState::restoreGrains (const PluginState::Contents& contents)
{
    const auto locks = contents.lockedGrains.value_or (std::array<bool, PluginState::grainCount> {});

    for (int step = 0; step < MainCloudSample::numSteps; ++step)
        sample.setGrainLocked (step, false);

    if (contents.grainStarts && ! sample.setGrainStartPositions ({ contents.grainStarts->begin(), contents.grainStarts->end() }))
        sample.createGrains();

    for (int step = 0; step < MainCloudSample::numSteps; ++step)
        sample.setGrainLocked (step, locks[(size_t) step]);
}

// The bend range a controller announced stays, unless the state's setting moves.
void InstrumentState::restoreSettings (const PluginState::Contents& contents)
{
    for (int id = 0; id < Settings::numIds; ++id)
        if (const auto& value = contents.settings[(size_t) id])
            if (id != Settings::bendRange || *value != settings.get (Settings::bendRange))
                settings.put ((Settings::Id) id, *value);

    sample.prepareReads();
}

// A state without a tuning plays in equal temperament; one whose tuning is no valid scale or map
// (written by hand, or damaged) keeps the tuning in use.
void InstrumentState::restoreTuning (const PluginState::Contents& contents)
{
    if (! contents.tuningScale && ! contents.keyboardMap)
        return;

    const auto made =
        Tuning::fromTexts (contents.tuningScale.value_or (juce::String()), contents.keyboardMap.value_or (juce::String()));

    if (made.tuning && ! (*made.tuning == tuning))
        setTuning (*made.tuning);
}
