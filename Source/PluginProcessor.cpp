#include "PluginProcessor.h"

#include "GrainCloud.h"
#include "PluginEditor.h"
#include "SoundFiles/SoundCarrier.h"
#include "SoundFiles/SoundFileOpener.h"
#include "State/PluginState.h"

#include <algorithm>

juce::AudioProcessor::BusesProperties QuorvexAudioProcessor::busesFor (WrapperType type)
{
    auto buses = BusesProperties();
    if (type != juce::AudioProcessor::wrapperType_LV2)
        buses = buses.withInput ("Input", juce::AudioChannelSet::stereo(), true);
    return buses.withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

QuorvexAudioProcessor::QuorvexAudioProcessor() : AudioProcessor (busesFor (juce::PluginHostType::getPluginLoadedAs()))
{
    mainCloudSample = std::make_unique<MainCloudSample> (getCallbackLock());
    hostParameters = std::make_unique<HostParameters> (*this);

    for (int i = 0; i < numVoices; ++i)
        synth.addVoice (new GrainCloud (mainCloudSample.get()));

    synth.enableLegacyMode (12, juce::Range<int> (1, 17));
    midiForVoices.ensureSize (reservedMidiBytes);
    synth.setVoiceStealingEnabled (false);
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
    synth.renderNextBlock (buffer, withoutTransportMessages (midiMessages), 0, numSamples);
    buffer.applyGain (masterVolume.load (std::memory_order_relaxed));
}

void QuorvexAudioProcessor::setTempo (int tempo)
{
    mainCloudSample->setTempo (tempo);
    show (HostParameters::tempo);
}

void QuorvexAudioProcessor::setMasterVolume (float volume)
{
    masterVolume.store (volume, std::memory_order_relaxed);
    show (HostParameters::volume);
}

void QuorvexAudioProcessor::setFixedVolume (bool fixed)
{
    mainCloudSample->fixedVolume.store (fixed, std::memory_order_relaxed);
    show (HostParameters::fixPressure);
}

void QuorvexAudioProcessor::setDividerForZone (int zone, int divider)
{
    mainCloudSample->setDividerForPressureZone (zone, divider);
    if (zone >= 0 && zone < 3)
        show ((HostParameters::Id) (HostParameters::dividerZone0 + zone));
}

void QuorvexAudioProcessor::setPattern (int* pattern)
{
    mainCloudSample->setPattern (pattern);
    for (int step = 0; step < MainCloudSample::numSteps; ++step)
        show ((HostParameters::Id) (HostParameters::step1 + step));
}

void QuorvexAudioProcessor::setSoftEdges (bool soft)
{
    mainCloudSample->softEdges.store (soft, std::memory_order_relaxed);
    show (HostParameters::grainEdges);
}

void QuorvexAudioProcessor::setFollowHostTempo (bool follow)
{
    mainCloudSample->followHostTempo.store (follow, std::memory_order_relaxed);
    show (HostParameters::followHostTempo);
}

void QuorvexAudioProcessor::setLockToBeat (bool lock)
{
    mainCloudSample->lockToBeat.store (lock, std::memory_order_relaxed);
    show (HostParameters::lockToBeat);
}

void QuorvexAudioProcessor::show (HostParameters::Id id)
{
    hostParameters->show (id, getSettings());
}

HostParameters::Values QuorvexAudioProcessor::getSettings() const noexcept
{
    const auto& sample = *mainCloudSample;
    HostParameters::Values values;
    values.tempo = sample.getTempo();
    values.volume = getMasterVolume();
    values.fixPressure = getFixedVolume();

    for (int zone = 0; zone < 3; ++zone)
        values.dividers[(size_t) zone] = sample.getPressureZoneDivider (zone);

    for (int step = 0; step < MainCloudSample::numSteps; ++step)
        values.steps[(size_t) step] = sample.getVolumeForStep (step) != 0;

    values.followHostTempo = getFollowHostTempo();
    values.lockToBeat = getLockToBeat();
    values.softEdges = getSoftEdges();
    return values;
}

// What the host changed since the last block reaches the engine through the panel's operations,
// unless the parameter merely shows what the engine already plays (a host that sends back the
// values it was shown changes nothing, not even the last bit of the volume).
void QuorvexAudioProcessor::applyHostChanges() noexcept
{
    using P = HostParameters;
    const auto changed = hostParameters->takeHostChanges();

    if (std::none_of (changed.begin(), changed.end(), [] (bool c) { return c; }))
        return;

    auto& sample = *mainCloudSample;
    const auto host = hostParameters->read();
    const auto shown = hostParameters->asShown (getSettings());

    if (changed[P::tempo] && host.tempo != shown.tempo)
        sample.setTempo (host.tempo);
    if (changed[P::volume] && host.volume != shown.volume)
        masterVolume.store (host.volume, std::memory_order_relaxed);
    if (changed[P::fixPressure] && host.fixPressure != shown.fixPressure)
        sample.fixedVolume.store (host.fixPressure, std::memory_order_relaxed);

    for (int zone = 0; zone < 3; ++zone)
        if (changed[(size_t) (P::dividerZone0 + zone)] && host.dividers[(size_t) zone] != shown.dividers[(size_t) zone])
            sample.setDividerForPressureZone (zone, host.dividers[(size_t) zone]);

    int pattern[MainCloudSample::numSteps];
    bool patternChanged = false;

    for (int step = 0; step < MainCloudSample::numSteps; ++step)
    {
        const bool fromHost = changed[(size_t) (P::step1 + step)] && host.steps[(size_t) step] != shown.steps[(size_t) step];
        pattern[step] = fromHost ? (host.steps[(size_t) step] ? 1 : 0) : sample.getVolumeForStep (step);
        patternChanged = patternChanged || fromHost;
    }

    if (patternChanged)
        sample.setPattern (pattern);

    if (changed[P::followHostTempo] && host.followHostTempo != shown.followHostTempo)
        sample.followHostTempo.store (host.followHostTempo, std::memory_order_relaxed);
    if (changed[P::lockToBeat] && host.lockToBeat != shown.lockToBeat)
        sample.lockToBeat.store (host.lockToBeat, std::memory_order_relaxed);
    if (changed[P::grainEdges] && host.softEdges != shown.softEdges)
        sample.softEdges.store (host.softEdges, std::memory_order_relaxed);
}

// The application has no host around it: the music it plays with sends MIDI clock.
MusicalTime QuorvexAudioProcessor::readTempoSource (const juce::MidiBuffer& midi, int numSamples) noexcept
{
    const auto sampleRate = mainCloudSample->sampleRate.load (std::memory_order_relaxed);

    if (wrapperType == wrapperType_Standalone)
        return midiClockFollower.nextBlock (midi, numSamples, sampleRate);

    return playHeadReader.nextBlock (getPlayHead(), sampleRate, numSamples);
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
    if (! mainCloudSample->loadSample (reader, whyRefused, sameSound))
        return false;

    sampleFile = juce::File();
    return true;
}

juce::String QuorvexAudioProcessor::loadSampleFile (const juce::File& file, MainCloudSample::SameSound sameSound)
{
    auto loaded = SoundFileOpener::load (file, MainCloudSample::longestSound);

    if (loaded.problem.isNotEmpty())
        return loaded.problem;

    juce::String whyRefused;

    if (! mainCloudSample->useSound (std::move (loaded), &whyRefused, sameSound))
        return file.getFileName().quoted() + " cannot be played: " + whyRefused;

    sampleFile = file;
    return {};
}

void QuorvexAudioProcessor::setMidiSource (MidiSource* source)
{
    const juce::ScopedLock lock (getCallbackLock());
    midiSource = source;
}

juce::String QuorvexAudioProcessor::takeRefusal()
{
    const juce::ScopedLock lock (refusalLock);
    return std::exchange (refusal, {});
}

void QuorvexAudioProcessor::useBuiltInSound (MainCloudSample::SameSound sameSound)
{
    mainCloudSample->loadBuiltInSound (sameSound);
    sampleFile = juce::File();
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

int QuorvexAudioProcessor::getNumPrograms()
{
    return 1;
}

int QuorvexAudioProcessor::getCurrentProgram()
{
    return 0;
}

void QuorvexAudioProcessor::setCurrentProgram (int /*index*/)
{
}

const juce::String QuorvexAudioProcessor::getProgramName (int /*index*/)
{
    return {};
}

void QuorvexAudioProcessor::changeProgramName (int /*index*/, const juce::String& /*newName*/)
{
}

// The application starts afresh every time: it writes nothing and ignores what it is given. In a
// host, a session must come back as it was saved.
void QuorvexAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (wrapperType == wrapperType_Standalone)
        return;

    applyHostChanges(); // a change the host made since the last block is saved too
    destData = PluginState::writeBlock (captureState());
}

void QuorvexAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (wrapperType == wrapperType_Standalone)
        return;

    if (const auto element = PluginState::parse (data, sizeInBytes))
        if (auto settings = PluginState::read (*element, MainCloudSample::longestSound))
        {
            settings->carriedSound = PluginState::carriedSoundIn (data, sizeInBytes);
            restoreState (*settings);
            editorShownOrStateRestored = true;
        }
}

PluginState::Settings QuorvexAudioProcessor::captureState()
{
    const auto& sample = *mainCloudSample;
    PluginState::Settings settings;
    settings.sampleFile = sampleFile.getFullPathName();
    settings.grainStarts = std::vector<int> (sample.grainStartPositions.begin(), sample.grainStartPositions.end());
    settings.tempo = getTempo();
    settings.volume = getMasterVolume();
    settings.fixedVolume = getFixedVolume();
    settings.softEdges = getSoftEdges();
    settings.followHostTempo = getFollowHostTempo();
    settings.lockToBeat = getLockToBeat();

    if (sampleFile != juce::File())
        if (const auto& sound = packedSound(); ! sound.isEmpty())
            settings.carriedSound = sound;

    std::array<int, PluginState::numSteps> pattern {};
    for (int step = 0; step < PluginState::numSteps; ++step)
        pattern[(size_t) step] = sample.getVolumeForStep (step) != 0 ? 1 : 0;
    settings.pattern = pattern;

    std::array<int, PluginState::numZones> dividers {};
    for (int zone = 0; zone < PluginState::numZones; ++zone)
        dividers[(size_t) zone] = sample.getPressureZoneDivider (zone);
    settings.dividers = dividers;
    return settings;
}

// The sound the state carries, packed once for every save of the same sound.
const juce::MemoryBlock& QuorvexAudioProcessor::packedSound()
{
    const auto& sample = *mainCloudSample;
    const auto length = sample.sampleBuffer.getNumSamples();

    if (packed.digest != sample.getSoundDigest() || packed.length != length)
        packed = { SoundCarrier::pack (sample.sampleBuffer.getReadPointer (0), length), sample.getSoundDigest(), length };

    return packed.bytes;
}

// A carried sound plays as it was saved, whatever became of its file, which is kept as a name.
bool QuorvexAudioProcessor::restoreCarriedSound (const PluginState::Settings& settings)
{
    if (! settings.carriedSound)
        return false;

    auto loaded = SoundCarrier::unpack (settings.carriedSound->getData(), settings.carriedSound->getSize());

    if (loaded.problem.isNotEmpty()
        || ! mainCloudSample->useSound (std::move (loaded), nullptr, MainCloudSample::SameSound::keepGrains))
        return false;

    const auto path = settings.sampleFile.value_or (juce::String());
    sampleFile = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    const juce::ScopedLock lock (refusalLock);
    refusal.clear();
    return true;
}

// The sound comes first: loading one draws new grain starts, which the state's then replace. A
// carried sound is used as it is; else a sound file that is missing or cannot be played leaves the
// built-in sound. Grain starts that do not fit the sound are drawn anew; every other field missing
// leaves its setting as it is, the grain starts too while the sound stays the same. The host is
// shown every setting afterwards.
void QuorvexAudioProcessor::restoreState (const PluginState::Settings& settings)
{
    constexpr auto keepGrains = MainCloudSample::SameSound::keepGrains;

    if (! restoreCarriedSound (settings) && settings.sampleFile)
    {
        const auto& path = *settings.sampleFile;
        juce::String problem;

        if (path.isNotEmpty())
            problem = juce::File::isAbsolutePath (path) ? loadSampleFile (juce::File (path), keepGrains)
                                                        : path.quoted() + " cannot be loaded: it is not a full path";

        if (path.isEmpty() || problem.isNotEmpty())
            useBuiltInSound (keepGrains);

        const juce::ScopedLock lock (refusalLock);
        refusal = problem;
    }

    if (settings.grainStarts
        && ! mainCloudSample->setGrainStartPositions ({ settings.grainStarts->begin(), settings.grainStarts->end() }))
        shuffleSample();

    if (settings.tempo)
        setTempo (*settings.tempo);
    if (settings.volume)
        setMasterVolume (*settings.volume);
    if (settings.fixedVolume)
        setFixedVolume (*settings.fixedVolume);
    if (settings.pattern)
    {
        auto pattern = *settings.pattern;
        setPattern (pattern.data());
    }
    if (settings.dividers)
        for (int zone = 0; zone < PluginState::numZones; ++zone)
            setDividerForZone (zone, (*settings.dividers)[(size_t) zone]);
    if (settings.softEdges)
        setSoftEdges (*settings.softEdges);
    if (settings.followHostTempo)
        setFollowHostTempo (*settings.followHostTempo);
    if (settings.lockToBeat)
        setLockToBeat (*settings.lockToBeat);

    hostParameters->showAll (getSettings());
}

bool QuorvexAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return getBusCount (true) == 0 || layouts.getMainInputChannelSet() == output;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuorvexAudioProcessor();
}
