#include "PluginProcessor.h"

#include "GrainCloud.h"
#include "PluginEditor.h"
#include "Presets/FactoryPresets.h"
#include "SoundFiles/SoundCarrier.h"
#include "SoundFiles/SoundFileOpener.h"
#include "State/PluginState.h"
#include "Utilities/UndoableChange.h"
#include "Voice/ReadPreparer.h"

#include <algorithm>
#include <limits>
#include <utility>

juce::AudioProcessor::BusesProperties QuorvexAudioProcessor::busesFor (WrapperType type)
{
    auto buses = BusesProperties();
    if (type != juce::AudioProcessor::wrapperType_LV2)
        buses = buses.withInput ("Input", juce::AudioChannelSet::stereo(), true);
    return buses.withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

QuorvexAudioProcessor::QuorvexAudioProcessor()
    : AudioProcessor (busesFor (juce::PluginHostType::getPluginLoadedAs())),
      mainCloudSample (std::make_unique<MainCloudSample> (getCallbackLock())), synth (mainCloudSample->mpeConfiguration)
{
    hostParameters = std::make_unique<HostParameters> (*this);

    for (int i = 0; i < numVoices; ++i)
        synth.addVoice (new GrainCloud (mainCloudSample.get()));

    // The engine starts at the settings' defaults, which the host parameters and the panel show.
    const auto defaults = Settings::Values::defaults();
    for (int i = 0; i < Settings::numIds; ++i)
        if (const auto id = (Settings::Id) i; getSetting (id) != defaults[id])
            putIntoEngine (id, defaults[id]);

    // A new instrument draws grains of its own: it is no factory preset.
    currentProgram.store (customProgram());

    synth.enableLegacyMode (12, juce::Range<int> (1, 17));
    midiForVoices.ensureSize (reservedMidiBytes);
    synth.setVoiceStealingEnabled (false);
    readPreparer = std::make_unique<ReadPreparer> ([this] { return mainCloudSample->readsNeedPreparing(); },
                                                   [this] { mainCloudSample->prepareReads(); });
}

QuorvexAudioProcessor::~QuorvexAudioProcessor() = default;

const juce::String QuorvexAudioProcessor::getName() const
{
    return "Tessolark";
}

void QuorvexAudioProcessor::prepareToPlay (double sampleRate, int /*maximumExpectedSamplesPerBlock*/)
{
    mainCloudSample->setSampleRate (sampleRate);
    synth.setCurrentPlaybackSampleRate (sampleRate);
    volumeNotPlayedYet = true;

    // What the tempo sources learnt is counted in samples of the rate before: at another rate a
    // clock's line would give another tempo. They start again from what comes next. A new block
    // size (PipeWire changes it whenever another program asks) leaves them as they are.
    if (sampleRate != preparedSampleRate)
    {
        playHeadReader = PlayHeadReader();
        midiClockFollower = MidiClockFollower();
        beatClock.restart();
        preparedSampleRate = sampleRate;
    }
}

void QuorvexAudioProcessor::releaseResources()
{
}

void QuorvexAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();

    // Channels below the input count keep the host's input, which is mixed under the voices. A
    // host may hand over fewer channels than the buses declare.
    const auto lastOutputChannel = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());

    for (auto channel = getTotalNumInputChannels(); channel < lastOutputChannel; ++channel)
        buffer.clear (channel, 0, numSamples);

    applyHostChanges();

    if (midiSource != nullptr)
        midiSource->addEventsForNextBlock (midiMessages, numSamples);

    followTempoSource (midiMessages, numSamples);
    synth.beginBlock();
    synth.renderNextBlock (buffer, withoutTransportMessages (midiMessages), 0, numSamples);
    applyMasterVolume (buffer);
}

// With soft edges the volume moves toward the setting by at most full scale over the fade, in a
// straight line through the block; with hard edges, and in the first block after preparing (a
// volume set before playing is no move), it is the setting at once.
void QuorvexAudioProcessor::applyMasterVolume (juce::AudioBuffer<float>& buffer) noexcept
{
    const float target = masterVolume.load (std::memory_order_relaxed);
    const auto& sample = *mainCloudSample;
    const int fade = sample.edgeFadeSamples.load (std::memory_order_relaxed);

    const bool firstBlock = std::exchange (volumeNotPlayedYet, false);

    if (firstBlock || ! sample.softEdges.load (std::memory_order_relaxed) || fade <= 0 || playedVolume == target)
    {
        buffer.applyGain (target);
        playedVolume = target;
        return;
    }

    const auto numSamples = buffer.getNumSamples();
    const float most = (float) numSamples / (float) fade;
    const float reached = playedVolume + juce::jlimit (-most, most, target - playedVolume);
    buffer.applyGainRamp (0, numSamples, playedVolume, reached);
    playedVolume = reached;
}

void QuorvexAudioProcessor::setTempo (int tempo)
{
    mainCloudSample->setTempo (tempo);
    show (Settings::tempo);
}

void QuorvexAudioProcessor::setMasterVolume (float volume)
{
    setSetting (Settings::volume, volume);
}

void QuorvexAudioProcessor::setFixedVolume (bool fixed)
{
    setSetting (Settings::fixPressure, fixed ? 1.0f : 0.0f);
}

void QuorvexAudioProcessor::setDividerForZone (int zone, int divider)
{
    mainCloudSample->setDividerForPressureZone (zone, divider);
    if (zone >= 0 && zone < 3)
        show ((Settings::Id) (Settings::dividerZone0 + zone));
}

void QuorvexAudioProcessor::setPattern (int* pattern)
{
    mainCloudSample->setPattern (pattern);
    for (int step = 0; step < MainCloudSample::numSteps; ++step)
        show ((Settings::Id) (Settings::step1 + step));
}

void QuorvexAudioProcessor::setSetting (Settings::Id id, float value)
{
    putIntoEngine (id, value);
    mainCloudSample->prepareReads();
    show (id);
}

void QuorvexAudioProcessor::show (Settings::Id id)
{
    hostParameters->show (id, getSettings());
}

// Where each setting of the table lives in the engine: put there as the panel's operations put
// it, and read back from the members the voices read.
void QuorvexAudioProcessor::putIntoEngine (Settings::Id id, float value) noexcept
{
    auto& sample = *mainCloudSample;
    const auto index = Settings::indexOf (id);
    const bool on = value != 0.0f;
    constexpr auto relaxed = std::memory_order_relaxed;

    switch ((int) Settings::settingOf (id).first) // the setting, by its first parameter
    {
        case Settings::tempo:
            sample.setTempo ((int) value);
            break;
        case Settings::volume:
            masterVolume.store (value, relaxed);
            break;
        case Settings::fixPressure:
            sample.fixedVolume.store (on, relaxed);
            break;
        case Settings::dividerZone0:
            sample.setDividerForPressureZone (index, (int) value);
            break;
        case Settings::step1:
            sample.pattern[(size_t) index].store ((int) value, relaxed);
            break;
        case Settings::followHostTempo:
            sample.followHostTempo.store (on, relaxed);
            break;
        case Settings::lockToBeat:
            sample.lockToBeat.store (on, relaxed);
            break;
        case Settings::grainEdges:
            sample.softEdges.store (on, relaxed);
            break;
        case Settings::bendRange:
            sample.mpeConfiguration.setSettingRange ((int) value);
            break;
        case Settings::interpolation:
            sample.interpolation.store ((Interpolation) juce::jlimit (0, 2, (int) value), relaxed);
            break;
        default:
            jassertfalse; // a setting of the table that reaches nothing in the engine
            break;
    }
}

float QuorvexAudioProcessor::getSetting (Settings::Id id) const noexcept
{
    const auto& sample = *mainCloudSample;
    const auto index = Settings::indexOf (id);
    constexpr auto relaxed = std::memory_order_relaxed;

    switch ((int) Settings::settingOf (id).first) // the setting, by its first parameter
    {
        case Settings::tempo:
            return (float) sample.getTempo();
        case Settings::volume:
            return getMasterVolume();
        case Settings::fixPressure:
            return sample.fixedVolume.load (relaxed) ? 1.0f : 0.0f;
        case Settings::dividerZone0:
            return (float) sample.getPressureZoneDivider (index);
        case Settings::step1:
            return (float) sample.getVolumeForStep (index);
        case Settings::followHostTempo:
            return sample.followHostTempo.load (relaxed) ? 1.0f : 0.0f;
        case Settings::lockToBeat:
            return sample.lockToBeat.load (relaxed) ? 1.0f : 0.0f;
        case Settings::grainEdges:
            return sample.softEdges.load (relaxed) ? 1.0f : 0.0f;
        case Settings::bendRange:
            return (float) sample.mpeConfiguration.getSettingRange();
        case Settings::interpolation:
            return (float) sample.interpolation.load (relaxed);
        default:
            break;
    }

    return 0.0f;
}

Settings::Values QuorvexAudioProcessor::getSettings() const noexcept
{
    Settings::Values values;

    for (int id = 0; id < Settings::numIds; ++id)
        values[(Settings::Id) id] = getSetting ((Settings::Id) id);

    return values;
}

// The values the host changed to, where they differ from what the engine plays: a host that sends
// back the values it was shown changes nothing, not even the last bit of the volume.
QuorvexAudioProcessor::HostValues QuorvexAudioProcessor::newHostValues (const HostParameters::Changes& changed) const noexcept
{
    HostValues values {};

    if (std::none_of (changed.begin(), changed.end(), [] (bool c) { return c; }))
        return values;

    const auto host = hostParameters->read();
    const auto shown = hostParameters->asShown (getSettings());

    for (int i = 0; i < Settings::numIds; ++i)
        if (const auto id = (Settings::Id) i; changed[(size_t) i] && host[id] != shown[id])
            values[(size_t) i] = host[id];

    return values;
}

// What the host changed since the last block reaches the engine as the panel's changes do.
void QuorvexAudioProcessor::applyHostChanges() noexcept
{
    const auto values = newHostValues (hostParameters->takeHostChanges());

    for (int i = 0; i < Settings::numIds; ++i)
        if (values[(size_t) i])
            putIntoEngine ((Settings::Id) i, *values[(size_t) i]);
}

// What the next block will play: the engine's settings, with what the host changed that the engine
// has not yet taken.
Settings::Values QuorvexAudioProcessor::settingsWithHostChanges() const noexcept
{
    auto settings = getSettings();
    const auto values = newHostValues (hostParameters->peekHostChanges());

    for (int i = 0; i < Settings::numIds; ++i)
        if (values[(size_t) i])
            settings[(Settings::Id) i] = *values[(size_t) i];

    return settings;
}

// The application has no host around it: the music it plays with sends MIDI clock, or rolls the
// JACK transport, which leads.
MusicalTime QuorvexAudioProcessor::readTempoSource (const juce::MidiBuffer& midi, int numSamples) noexcept
{
    const auto sampleRate = mainCloudSample->sampleRate.load (std::memory_order_relaxed);

    if (wrapperType == wrapperType_Standalone)
    {
        // The clock is read in every block, so that it is in step when the transport stops leading.
        const auto clock = midiClockFollower.nextBlock (midi, numSamples, sampleRate);
        const auto transport = timeSource != nullptr ? timeSource->timeOfNextBlock() : std::nullopt;
        return transport ? *transport : clock;
    }

    return playHeadReader.nextBlock (getPlayHead(), sampleRate, numSamples, beatInBar);
}

// The synthesiser ignores clock and transport messages, but it splits its rendering at every
// message, which moves where the notes around them take effect: the voices get the block's MIDI
// without them. The copy goes into room reserved beforehand.
const juce::MidiBuffer& QuorvexAudioProcessor::withoutTransportMessages (const juce::MidiBuffer& midi) noexcept
{
    const auto isTransport = [] (const juce::MidiMessageMetadata& event)
    {
        const auto status = event.numBytes > 0 ? event.data[0] : 0;
        return status == 0xf2 || status == 0xf8 || status == 0xfa || status == 0xfb || status == 0xfc;
    };

    if (std::none_of (midi.begin(), midi.end(), isTransport))
        return midi;

    midiForVoices.clear();

    for (const auto event : midi)
        if (! isTransport (event))
            midiForVoices.addEvent (event.data, event.numBytes, event.samplePosition);

    return midiForVoices;
}

// The grid is set before the voices render the block, and read by them alone.
void QuorvexAudioProcessor::followTempoSource (const juce::MidiBuffer& midi, int numSamples) noexcept
{
    auto& sample = *mainCloudSample;
    const auto time = readTempoSource (midi, numSamples);
    const auto& grid = beatClock.nextBlock (time, sample.sampleRate.load (std::memory_order_relaxed), numSamples,
                                            sample.lockToBeat.load (std::memory_order_relaxed));
    sample.beatGrid = grid;

    const bool followed = grid.samplesPerBeat > 0 && sample.followHostTempo.load (std::memory_order_relaxed);
    followedTempo.store (followed ? *time.bpm : 0.0, std::memory_order_relaxed);
}

bool QuorvexAudioProcessor::loadNewSample (juce::AudioFormatReader* reader, juce::String* whyRefused,
                                           MainCloudSample::SameSound sameSound)
{
    const juce::ScopedLock lock (stateLock());

    if (! mainCloudSample->loadSample (reader, whyRefused, sameSound))
        return false;

    soundName.clear();
    soundIsBuiltIn = false;
    return true;
}

juce::String QuorvexAudioProcessor::loadSampleFile (const juce::File& file, MainCloudSample::SameSound sameSound)
{
    auto loaded = SoundFileOpener::load (file, MainCloudSample::longestSound);

    if (loaded.problem.isNotEmpty())
        return loaded.problem;

    juce::String whyRefused;
    const juce::ScopedLock lock (stateLock());

    if (! mainCloudSample->useSound (std::move (loaded), &whyRefused, sameSound))
        return file.getFileName().quoted() + " cannot be played: " + whyRefused;

    soundName = file.getFullPathName();
    soundIsBuiltIn = false;
    return {};
}

void QuorvexAudioProcessor::shuffleSample()
{
    const juce::ScopedLock lock (stateLock());
    const auto before = getGrainLayout();
    mainCloudSample->createGrains();
    recordGrainChange (before);
}

QuorvexAudioProcessor::GrainLayout QuorvexAudioProcessor::getGrainLayout() const
{
    const juce::ScopedLock lock (stateLock());
    const auto& sample = *mainCloudSample;
    GrainLayout layout;
    layout.starts = sample.grainStartPositions;
    layout.soundDigest = sample.getSoundDigest();
    layout.soundLength = sample.sampleBuffer.getNumSamples();

    for (int step = 0; step < MainCloudSample::numSteps; ++step)
        layout.locks[(size_t) step] = sample.isGrainLocked (step);

    return layout;
}

void QuorvexAudioProcessor::moveGrain (int step, int start)
{
    auto& sample = *mainCloudSample;

    if (step < 0 || step >= MainCloudSample::numSteps)
        return;

    const juce::ScopedLock lock (stateLock());
    auto starts = sample.grainStartPositions;
    const auto latest = juce::jmax (0, sample.sampleBuffer.getNumSamples() - sample.grainLength - 1);
    starts[(size_t) step] = (float) juce::jlimit (0, latest, start);
    sample.setGrainStartPositions (starts);
}

void QuorvexAudioProcessor::setGrainLocked (int step, bool locked)
{
    const juce::ScopedLock lock (stateLock());
    const auto before = getGrainLayout();
    mainCloudSample->setGrainLocked (step, locked);
    recordGrainChange (before);
}

// Undone or made again only for the sound the grains belong to.
void QuorvexAudioProcessor::recordGrainChange (const GrainLayout& before)
{
    const auto after = getGrainLayout();

    if (after.starts == before.starts && after.locks == before.locks)
        return;

    undoManager.beginNewTransaction();
    undoManager.perform (new UndoableChange ([this, after] { return useGrainLayout (after); },
                                             [this, before] { return useGrainLayout (before); }));
}

bool QuorvexAudioProcessor::useGrainLayout (const GrainLayout& layout)
{
    const juce::ScopedLock lock (stateLock());
    auto& sample = *mainCloudSample;

    if (layout.soundDigest != sample.getSoundDigest() || layout.soundLength != sample.sampleBuffer.getNumSamples()
        || ! sample.setGrainStartPositions (layout.starts))
        return false;

    for (int step = 0; step < MainCloudSample::numSteps; ++step)
        sample.setGrainLocked (step, layout.locks[(size_t) step]);

    return true;
}

void QuorvexAudioProcessor::setMidiSource (MidiSource* source)
{
    const juce::ScopedLock lock (getCallbackLock());
    midiSource = source;
}

void QuorvexAudioProcessor::setTimeSource (TimeSource* source)
{
    const juce::ScopedLock lock (getCallbackLock());
    timeSource = source;
}

juce::File QuorvexAudioProcessor::getSampleFile() const
{
    const juce::ScopedLock lock (stateLock());
    return juce::File::isAbsolutePath (soundName) ? juce::File (soundName) : juce::File();
}

juce::String QuorvexAudioProcessor::takeRefusal()
{
    const juce::ScopedLock lock (stateLock());
    return std::exchange (refusal, {});
}

void QuorvexAudioProcessor::useBuiltInSound (MainCloudSample::SameSound sameSound)
{
    const juce::ScopedLock lock (stateLock());
    mainCloudSample->loadBuiltInSound (sameSound);
    soundName.clear();
    soundIsBuiltIn = true;
}

double QuorvexAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool QuorvexAudioProcessor::acceptsMidi() const
{
    return false;
}

bool QuorvexAudioProcessor::producesMidi() const
{
    return false;
}

bool QuorvexAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* QuorvexAudioProcessor::createEditor()
{
    return new QuorvexAudioProcessorEditor (*this);
}

bool QuorvexAudioProcessor::hasEditor() const
{
    return true;
}

// The programs hosts list are the factory presets, and after them "(custom)": what plays after any
// other load, so that a host, which chooses only a program other than the current one, can always
// bring a factory preset back. An LV2 host shows no current program, and would list "(custom)" as a
// preset that does nothing: there it is left out.
int QuorvexAudioProcessor::customProgram() const noexcept
{
    return wrapperType == wrapperType_LV2 ? -1 : FactoryPresets::count();
}

int QuorvexAudioProcessor::getNumPrograms()
{
    return juce::jmax (1, FactoryPresets::count() + (customProgram() >= 0 ? 1 : 0));
}

int QuorvexAudioProcessor::getCurrentProgram()
{
    return juce::jmax (0, currentProgram.load (std::memory_order_relaxed));
}

// Hosts choose programs on their message thread (VST3) or while they restore a state (LV2), never
// on the audio thread: the preset is loaded there and then.
void QuorvexAudioProcessor::setCurrentProgram (int index)
{
    if (index != customProgram())
        loadFactoryPreset (index);
}

const juce::String QuorvexAudioProcessor::getProgramName (int index)
{
    if (index >= 0 && index < FactoryPresets::count())
        return FactoryPresets::all()[(size_t) index].name;

    return index == customProgram() ? "(custom)" : juce::String();
}

// Told to the host only when it changes: a host answers by choosing the program it was told.
void QuorvexAudioProcessor::showProgram (int index)
{
    if (currentProgram.exchange (index, std::memory_order_relaxed) != index)
        updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

juce::String QuorvexAudioProcessor::loadFactoryPreset (int index)
{
    if (index < 0 || index >= FactoryPresets::count())
        return "there is no factory preset " + juce::String (index + 1);

    return loadPreset (FactoryPresets::stateOf (index), FactoryPresets::all()[(size_t) index].name, index);
}

juce::String QuorvexAudioProcessor::loadPreset (const juce::MemoryBlock& state, const juce::String& name)
{
    return loadPreset (state, name, customProgram());
}

// Swapped in as a restored state is; on the message thread it is one step of the undo history,
// between the instrument as it was and as the preset left it, each held as it played.
juce::String QuorvexAudioProcessor::loadPreset (const juce::MemoryBlock& state, const juce::String& name, int program)
{
    auto contents = readState (state.getData(), (int) state.getSize());

    if (! contents)
        return name.quoted() + " is not a saved Tessolark state";

    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        restoreContents (std::move (*contents), nullptr, name, program);
        return {};
    }

    auto before = holdState();
    restoreContents (std::move (*contents), nullptr, name, program);
    auto after = holdState();
    const auto kilobytes = undoKilobytesOf (before, after);
    undoManager.beginNewTransaction();
    // The preset is in place already: the step's first making is nothing.
    undoManager.perform (new UndoableChange ([this, after, done = std::make_shared<bool> (true)]
                                             { return std::exchange (*done, false) || restoreHeldState (after); },
                                             [this, before] { return restoreHeldState (before); }, kilobytes));
    return {};
}

// What the instrument holds as it plays, with its sound packed once and shared with the next save
// and every step of the history that holds the same sound.
QuorvexAudioProcessor::HeldState QuorvexAudioProcessor::holdState()
{
    const juce::ScopedLock lock (stateLock());
    HeldState held;
    held.contents = captureState (false);
    held.sound = soundIsBuiltIn ? nullptr : packedSound();
    held.presetName = loadedPresetName;
    held.program = currentProgram.load (std::memory_order_relaxed);
    return held;
}

bool QuorvexAudioProcessor::restoreHeldState (const HeldState& held)
{
    auto contents = held.contents;
    restoreContents (std::move (contents), held.sound, held.presetName, held.program);
    return true;
}

// What a step adds to the history: its sounds, where no step before holds them already (the
// previous step ends where this one begins), and a kilobyte for the rest.
int QuorvexAudioProcessor::undoKilobytesOf (const HeldState& before, const HeldState& after)
{
    const auto sizeOf = [] (const std::shared_ptr<const juce::MemoryBlock>& sound) { return sound ? sound->getSize() : 0; };
    const auto heldAlready = lastSoundInHistory.lock();
    size_t bytes = 1024;

    if (before.sound != heldAlready)
        bytes += sizeOf (before.sound);

    if (after.sound != before.sound)
        bytes += sizeOf (after.sound);

    lastSoundInHistory = after.sound;
    return (int) juce::jmin ((size_t) std::numeric_limits<int>::max(), bytes / 1024);
}

juce::String QuorvexAudioProcessor::getPresetName() const
{
    const juce::ScopedLock lock (stateLock());
    return loadedPresetName;
}

void QuorvexAudioProcessor::setPresetName (const juce::String& name)
{
    const juce::ScopedLock lock (stateLock());
    loadedPresetName = name;
}

void QuorvexAudioProcessor::changeProgramName (int /*index*/, const juce::String& /*newName*/)
{
}

// A host's session, the application's state file and a preset are the same state. A save reads the
// settings and changes nothing: a host may save on a thread of its own while blocks render.
void QuorvexAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto contents = [this]
    {
        const juce::ScopedLock lock (stateLock());
        return captureState (true);
    }();

    destData = PluginState::writeBlock (std::move (contents));
}

void QuorvexAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto contents = readState (data, sizeInBytes))
        restoreContents (std::move (*contents), nullptr, std::nullopt, customProgram());
}

// The XML is parsed once; the carried sound is copied once, to be kept for the next save.
std::optional<PluginState::Contents> QuorvexAudioProcessor::readState (const void* data, int sizeInBytes)
{
    const auto element = PluginState::parse (data, sizeInBytes);

    if (! element)
        return std::nullopt;

    auto contents = PluginState::read (*element, MainCloudSample::longestSound);

    if (contents)
        contents->carriedSound = PluginState::carriedSoundAfterParsed (data, sizeInBytes);

    return contents;
}

void QuorvexAudioProcessor::restoreContents (PluginState::Contents&& contents, std::shared_ptr<const juce::MemoryBlock> sound,
                                             const std::optional<juce::String>& presetName, int program)
{
    {
        const juce::ScopedLock lock (stateLock());
        restoreState (std::move (contents), std::move (sound));

        if (presetName)
            loadedPresetName = *presetName;

        editorShownOrStateRestored.store (true);
    }

    // The host hears of the new values outside the lock: it may answer on a thread of its own.
    hostParameters->showAll (getSettings());
    showProgram (program);
}

PluginState::Contents QuorvexAudioProcessor::captureState (bool withSound)
{
    const auto& sample = *mainCloudSample;
    PluginState::Contents contents;
    contents.sampleFile = soundName;
    contents.grainStarts = std::vector<int> (sample.grainStartPositions.begin(), sample.grainStartPositions.end());
    contents.setSettings (settingsWithHostChanges());

    const auto locks = getGrainLayout().locks;
    if (std::find (locks.begin(), locks.end(), true) != locks.end())
        contents.lockedGrains = locks;

    if (withSound && ! soundIsBuiltIn)
        if (const auto sound = packedSound())
            contents.carriedSound = *sound;

    return contents;
}

// The sound the state carries, packed once for every save of the same sound; nothing for a sound
// too long to carry.
std::shared_ptr<const juce::MemoryBlock> QuorvexAudioProcessor::packedSound()
{
    const auto& sample = *mainCloudSample;
    const auto length = sample.sampleBuffer.getNumSamples();

    if (packed.digest != sample.getSoundDigest() || packed.length != length || packed.bytes == nullptr)
    {
        auto bytes = SoundCarrier::pack (sample.sampleBuffer.getReadPointer (0), length);
        packed = { bytes.isEmpty() ? nullptr : std::make_shared<const juce::MemoryBlock> (std::move (bytes)),
                   sample.getSoundDigest(), length };
    }

    return packed.bytes;
}

// A carried sound plays as it was saved, whatever became of its file, whose name is kept as text:
// the next save carries it again under that name. The sound comes in the state, or packed already
// and shared (an undo step's).
bool QuorvexAudioProcessor::restoreCarriedSound (PluginState::Contents& contents, std::shared_ptr<const juce::MemoryBlock> sound)
{
    if (sound == nullptr && contents.carriedSound)
        sound = std::make_shared<const juce::MemoryBlock> (std::move (*contents.carriedSound));

    if (sound == nullptr)
        return false;

    auto loaded = SoundCarrier::unpack (sound->getData(), sound->getSize());
    const bool playsAsPacked = ! loaded.repaired;

    if (loaded.problem.isNotEmpty()
        || ! mainCloudSample->useSound (std::move (loaded), nullptr, MainCloudSample::SameSound::keepGrains))
        return false;

    soundName = contents.sampleFile.value_or (juce::String());
    soundIsBuiltIn = false;
    // The next save carries the sound as it came, unless what plays had to be read otherwise than
    // its bytes say: then it packs what plays.
    packed = { playsAsPacked ? std::move (sound) : nullptr, mainCloudSample->getSoundDigest(),
               mainCloudSample->sampleBuffer.getNumSamples() };
    refusal.clear();
    return true;
}

// The sound comes first: loading one draws new grain starts, which the state's then replace. A
// carried sound is used as it is; else a sound file that is missing or cannot be played leaves the
// built-in sound. Grain starts that do not fit the sound are drawn anew; every other field missing
// leaves its setting as it is, the grain starts too while the sound stays the same. The host is
// shown every setting afterwards.
void QuorvexAudioProcessor::restoreState (PluginState::Contents&& contents, std::shared_ptr<const juce::MemoryBlock> sound)
{
    constexpr auto keepGrains = MainCloudSample::SameSound::keepGrains;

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

    // Starts that do not fit are all drawn anew, whatever was locked before; then the state's locks.
    const auto locks = contents.lockedGrains.value_or (std::array<bool, PluginState::grainCount> {});
    for (int step = 0; step < MainCloudSample::numSteps; ++step)
        mainCloudSample->setGrainLocked (step, false);

    if (contents.grainStarts
        && ! mainCloudSample->setGrainStartPositions ({ contents.grainStarts->begin(), contents.grainStarts->end() }))
        mainCloudSample->createGrains();

    for (int step = 0; step < MainCloudSample::numSteps; ++step)
        mainCloudSample->setGrainLocked (step, locks[(size_t) step]);

    restoreCount.fetch_add (1, std::memory_order_release);

    // The bend range a controller announced stays, unless the state's setting moves.
    for (int id = 0; id < Settings::numIds; ++id)
        if (const auto& value = contents.settings[(size_t) id])
            if (id != Settings::bendRange || *value != getSetting (Settings::bendRange))
                putIntoEngine ((Settings::Id) id, *value);

    mainCloudSample->prepareReads();
}

bool QuorvexAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return getBusCount (true) == 0 || layouts.getMainInputChannelSet() == output;
}

static thread_local QuorvexAudioProcessor* newestOnThisThread = nullptr;

QuorvexAudioProcessor* QuorvexAudioProcessor::takeNewestOnThisThread() noexcept
{
    return std::exchange (newestOnThisThread, nullptr);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    newestOnThisThread = new QuorvexAudioProcessor();
    return newestOnThisThread;
}
