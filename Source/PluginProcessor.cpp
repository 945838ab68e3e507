/*
 * Passes the host's and the panel's calls to the parts that do the work. For each block, the audio
 * callback first takes in the host's changes of settings and then renders. The panel's control
 * operations for settings meet in setSetting, which updates the engine before the host. Presets,
 * tunings and restored states go through edits, and the parts share one MainCloudSample.
 */
#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "Presets/FactoryPresets.h"
#include "Voice/ReadPreparer.h"

#include <utility>

juce::AudioProcessor::BusesProperties QuorvexAudioProcessor::busesFor (WrapperType type)
{
    auto buses = BusesProperties();
    // An LV2 plug-in gets no input bus, which is why isBusesLayoutSupported accepts a layout
    // without one.
    if (type != juce::AudioProcessor::wrapperType_LV2)
        buses = buses.withInput ("Input", juce::AudioChannelSet::stereo(), true);
    return buses.withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

// Members are built in the header's order, not this list's: mainCloudSample must be declared
// before the parts that take a reference to it, renderer before settings, and state and settings
// before edits.
QuorvexAudioProcessor::QuorvexAudioProcessor()
    : AudioProcessor (busesFor (juce::PluginHostType::getPluginLoadedAs())),
      mainCloudSample (std::make_unique<MainCloudSample> (getCallbackLock())), renderer (*mainCloudSample),
      settings (*mainCloudSample, renderer.volume), state (*mainCloudSample, settings),
      edits (*mainCloudSample, state, settings, customProgram(),
             [this] { updateHostDisplay (ChangeDetails().withProgramChanged (true)); })
{
    hostParameters = std::make_unique<HostParameters> (*this);
    settings.showTo (*hostParameters);

    // The engine starts at the settings' defaults, which the host parameters and the panel show.
    const auto defaults = Settings::Values::defaults();
    for (int i = 0; i < Settings::numIds; ++i)
        if (const auto id = (Settings::Id) i; settings.get (id) != defaults[id])
            settings.put (id, defaults[id]);

    // The first function tells whether there is work and the second does it. Both use state and
    // mainCloudSample, so readPreparer is made last and, being declared last, destroyed first.
    readPreparer =
        std::make_unique<ReadPreparer> ([this] { return state.channelsNeedMatching() || mainCloudSample->readsNeedPreparing(); },
                                        [this]
                                        {
                                            state.matchChannels();
                                            mainCloudSample->prepareReads();
                                        });
}

// Defined here because the header only forward-declares ReadPreparer, and its unique_ptr needs the
// complete type to delete it.
QuorvexAudioProcessor::~QuorvexAudioProcessor() = default;

const juce::String QuorvexAudioProcessor::getName() const
{
    return "Tessolark";
}

void QuorvexAudioProcessor::prepareToPlay (double sampleRate, int /*maximumExpectedSamplesPerBlock*/)
{
    renderer.prepare (sampleRate);
}

void QuorvexAudioProcessor::releaseResources()
{
}

void QuorvexAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    const juce::ScopedNoDenormals noDenormals;
    settings.applyHostChanges();
    renderer.render (buffer, midiMessages, getTotalNumInputChannels(), getTotalNumOutputChannels(), getPlayHead(),
                     wrapperType == wrapperType_Standalone);
}

void QuorvexAudioProcessor::setTempo (int tempo)
{
    setSetting (Settings::tempo, (float) tempo);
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
    // The zone is added to the first divider's id, so the three ids must stay consecutive; without
    // the check, zone 3 would write to an id beyond the dividers.
    if (zone >= 0 && zone < 3)
        setSetting ((Settings::Id) (Settings::dividerZone0 + zone), (float) divider);
}

void QuorvexAudioProcessor::setPattern (int* pattern)
{
    for (int step = 0; step < MainCloudSample::numSteps; ++step)
        setSetting ((Settings::Id) (Settings::step1 + step), (float) pattern[step]);
}

void QuorvexAudioProcessor::setSetting (Settings::Id id, float value)
{
    // The value goes into the engine before the channels are matched and the reads prepared, so
    // both work from the new setting; the host is told last.
    settings.put (id, value);
    state.matchChannels();
    mainCloudSample->prepareReads();
    settings.show (id);
}

void QuorvexAudioProcessor::setMidiSource (MidiSource* source)
{
    // The host holds this lock around processBlock, so the source cannot change in the middle of a
    // block.
    const juce::ScopedLock lock (getCallbackLock());
    renderer.setMidiSource (source);
}

void QuorvexAudioProcessor::setTimeSource (TimeSource* source)
{
    const juce::ScopedLock lock (getCallbackLock());
    renderer.setTimeSource (source);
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
    // The custom program's index is one past the last preset: with 5 presets, they are 0 to 4 and
    // it is 5. On LV2, -1 keeps it out of the count.
    return wrapperType == wrapperType_LV2 ? -1 : FactoryPresets::count();
}

int QuorvexAudioProcessor::getNumPrograms()
{
    // With 5 presets this gives 6, or 5 on LV2; the minimum of 1 matters on LV2 when there are no
    // presets.
    return juce::jmax (1, FactoryPresets::count() + (customProgram() >= 0 ? 1 : 0));
}

int QuorvexAudioProcessor::getCurrentProgram()
{
    return edits.getCurrentProgram();
}

// Hosts choose programs on their message thread (VST3) or while they restore a state (LV2), never
// on the audio thread: the preset is loaded there and then.
void QuorvexAudioProcessor::setCurrentProgram (int index)
{
    // Choosing the custom program changes nothing, as it stands for what already plays. Any other
    // index out of range is refused by loadFactoryPreset.
    if (index != customProgram())
        loadFactoryPreset (index);
}

const juce::String QuorvexAudioProcessor::getProgramName (int index)
{
    if (index >= 0 && index < FactoryPresets::count())
        return FactoryPresets::all()[(size_t) index].name;

    return index == customProgram() ? "(custom)" : juce::String();
}

void QuorvexAudioProcessor::changeProgramName (int /*index*/, const juce::String& /*newName*/)
{
}

juce::String QuorvexAudioProcessor::loadTuningFile (Tuning::File kind, const juce::File& file)
{
    const auto made = state.tuningWithFile (kind, file);

    // A file that gives no tuning leaves the current one alone; the change goes through edits so
    // that it can be undone.
    if (made.tuning)
        edits.changeTuning (*made.tuning);
    return made.problem;
}

juce::String QuorvexAudioProcessor::loadFactoryPreset (int index)
{
    // Indexes count from 0 but the message counts from 1: index 7 is reported as preset 8.
    if (index < 0 || index >= FactoryPresets::count())
        return "there is no factory preset " + juce::String (index + 1);

    // The same path as loadPreset, except that the preset's own index, not the custom program, is
    // handed over as the program.
    return edits.loadPreset (FactoryPresets::stateOf (index), FactoryPresets::all()[(size_t) index].name, index);
}

// A host's session, the application's state file and a preset are the same state.
void QuorvexAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData = PluginState::writeBlock (state.capture (true));
}

void QuorvexAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    edits.restoreState (data, sizeInBytes);
}

bool QuorvexAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    // With an input bus, input and output must match: mono to mono passes, mono to stereo does
    // not.
    return getBusCount (true) == 0 || layouts.getMainInputChannelSet() == output;
}

// One slot for each thread, so processors made at the same time on different threads are not mixed
// up. It does not own the processor.
static thread_local QuorvexAudioProcessor* newestOnThisThread = nullptr;

QuorvexAudioProcessor* QuorvexAudioProcessor::takeNewestOnThisThread() noexcept
{
    return std::exchange (newestOnThisThread, nullptr);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The caller owns the processor; one made earlier on this thread and not yet taken is replaced
    // in the slot.
    newestOnThisThread = new QuorvexAudioProcessor();
    return newestOnThisThread;
}
