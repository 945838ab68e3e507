/*
 * Creates the instrument, plays it through the framework's player and keeps the device setup, the
 * mute switch and the switched-off MIDI inputs in the settings. Audio arrives on the device's
 * thread, is replaced by silence while the input is muted, goes through the player to the
 * processor and has its non-finite samples zeroed on the way out. On the message thread a timer
 * restarts or drops the JACK device and keeps the MIDI inputs up to date. The processor has to
 * exist before the devices are set up, because they are opened with its channel counts, and has to
 * leave the player before it is deleted.
 */
#include "Application/ApplicationHost.h"

#include "Application/JackAudioDeviceType.h"
#include "Application/JackMidiConnections.h"
#include "State/StateFile.h"

// The framework's device types, with its JACK type (which has no MIDI) replaced by ours.
class ApplicationHost::DeviceManager : public juce::AudioDeviceManager
{
public:
    DeviceManager (JackMidiInput& midi, JackTransport& transportToRead) : jackMidi (midi), transport (transportToRead) {}

    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
    {
        juce::AudioDeviceManager::createAudioDeviceTypes (types);

        // Counting down keeps the indices still to be visited valid after a removal: with three
        // types i goes 2, 1, 0. The array owns its types, so removing one also deletes it.
        for (int i = types.size(); --i >= 0;)
            if (types[i]->getTypeName() == "JACK")
                types.remove (i);

        // Without a JACK library get returns null, and the list then has no JACK entry at all.
        if (const auto* jack = JackLibrary::get())
            types.add (new JackAudioDeviceType (*jack, jackMidi, transport));
    }

private:
    // Both objects belong to the host, which declares them before the device manager, so they are
    // destroyed after it and after the devices that use them.
    JackMidiInput& jackMidi;
    JackTransport& transport;
};

// The MIDI inputs as the framework reports and switches them.
class ApplicationHost::FrameworkMidiInputs : public MidiInputEnabler::Inputs
{
public:
    explicit FrameworkMidiInputs (juce::AudioDeviceManager& manager) : devices (manager) {}

    // The list is asked for anew on each call, so an input plugged in later turns up at the next
    // update.
    juce::Array<juce::MidiDeviceInfo> available() override { return juce::MidiInput::getAvailableDevices(); }
    bool isEnabled (const juce::String& identifier) override { return devices.isMidiInputDeviceEnabled (identifier); }
    void setEnabled (const juce::String& identifier, bool enabled) override
    {
        devices.setMidiInputDeviceEnabled (identifier, enabled);
    }

private:
    juce::AudioDeviceManager& devices;
};

// The framework's own settings dialog: the device selector, and the switch that mutes the input.
class ApplicationHost::SettingsComponent : public juce::Component
{
public:
    // The selector allows from zero channels up to the given maximum. Its four switches show the
    // MIDI inputs, leave out the MIDI output, list channels as stereo pairs and keep the advanced
    // options in view.
    SettingsComponent (ApplicationHost& hostToUse, int maxInputs, int maxOutputs)
        : host (hostToUse), selector (host.deviceManager, 0, maxInputs, 0, maxOutputs, true, false, true, false),
          muteLabel ("Feedback Loop:", "Feedback Loop:"), muteButton ("Mute audio input")
    {
        setOpaque (true);
        muteButton.setClickingTogglesState (true);
        // The button shares the host's value instead of copying it, so a change from either side
        // reaches the host's listener and the window's notice too.
        muteButton.getToggleStateValue().referTo (host.shouldMuteInput);
        addAndMakeVisible (selector);

        if (host.processorHasPotentialFeedbackLoop)
        {
            addAndMakeVisible (muteButton);
            addAndMakeVisible (muteLabel);
            muteLabel.attachToComponent (&muteButton, true);
        }
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    }

    void resized() override
    {
        // Placing the selector calls childBoundsChanged, which would set the size again from
        // inside this layout; the flag holds that off until the method returns.
        const juce::ScopedValueSetter<bool> scope (isResizing, true);
        auto area = getLocalBounds();

        if (host.processorHasPotentialFeedbackLoop)
        {
            const auto itemHeight = selector.getItemHeight();
            const auto extra = area.removeFromTop (itemHeight);
            // In a dialog 500 wide with items 24 high the button gets x 175, y 12, width 300 and
            // height 24, and the attached label uses the space to its left. The button ends at 36,
            // the height taken here in two steps, 24 and 12.
            muteButton.setBounds (extra.proportionOfWidth (0.35f), itemHeight / 2, extra.proportionOfWidth (0.60f), itemHeight);
            area.removeFromTop (itemHeight / 2);
        }

        selector.setBounds (area);
    }

    // The selector changes its own height when its contents change, for instance with another
    // device type, and the dialog then grows or shrinks with it.
    void childBoundsChanged (juce::Component* child) override
    {
        if (! isResizing && child == &selector)
            setToRecommendedSize();
    }

    void setToRecommendedSize()
    {
        const auto itemHeight = selector.getItemHeight();
        // The extra height must match what resized takes off the top: with items 24 high, 24 + 12
        // = 36. The width is left as it is.
        setSize (getWidth(), selector.getHeight() + (host.processorHasPotentialFeedbackLoop ? itemHeight + itemHeight / 2 : 0));
    }

private:
    ApplicationHost& host;
    juce::AudioDeviceSelectorComponent selector;
    juce::Label muteLabel;
    juce::ToggleButton muteButton;
    bool isResizing = false;
};

ApplicationHost::ApplicationHost (juce::PropertySet& settingsToUse, bool firstStart)
    : settings (settingsToUse), deviceManagerOwner (std::make_unique<DeviceManager> (jackMidi, jackTransport)),
      deviceManager (*deviceManagerOwner)
{
    shouldMuteInput.addListener (this);
    shouldMuteInput = true;

    // The order matters: setUpAudioDevices reads the processor's channel counts, and startPlaying
    // hands over the processor made here.
    createPlugin();
    setUpAudioDevices (firstStart);
    startPlaying();
}

ApplicationHost::~ApplicationHost()
{
    // The timer goes first, since its callback works with the device manager. The processor then
    // leaves the player while the devices are still there, and the devices go last.
    stopTimer();
    deletePlugin();
    shutDownAudioDevices();
}

void ApplicationHost::createPlugin()
{
    // The type is a setting that the processor's constructor picks up, so it is set just before
    // the creation and put back right after, or a processor created later would also count as
    // standalone.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    processor.reset (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor->disableNonMainBuses();
    // Provisional values: the player sets the device's real rate and block size when it prepares
    // the processor.
    processor->setRateAndBufferSizeDetails (44100, 512);
    // Sound can run from the speakers back into the microphone only when there is both a main
    // input and a main output; the mute switch and its notice depend on this.
    processorHasPotentialFeedbackLoop =
        processor->getMainBusNumInputChannels() > 0 && processor->getMainBusNumOutputChannels() > 0;

    if (auto* instrument = dynamic_cast<QuorvexAudioProcessor*> (processor.get()))
    {
        // A new processor knows neither source, so they are handed over here, which also covers
        // the one made by resetToDefaultState.
        instrument->setMidiSource (&jackMidi);
        instrument->setTimeSource (&jackTransport);
    }
}

void ApplicationHost::deletePlugin()
{
    // The player must let go of the processor before it is deleted, as the audio thread may be
    // using it.
    stopPlaying();
    processor = nullptr;
}

void ApplicationHost::startPlaying()
{
    // With a device already running, the player prepares the processor here; otherwise it does so
    // when a device starts.
    player.setProcessor (processor.get());
}

void ApplicationHost::stopPlaying()
{
    player.setProcessor (nullptr);
}

void ApplicationHost::resetToDefaultState()
{
    // The devices stay open throughout: between the two processors the player has none and puts
    // out silence.
    deletePlugin();
    settings.removeValue ("filterState");
    createPlugin();
    startPlaying();
}

// The stored setup, or the default devices; and then every MIDI input the user has not turned off.
void ApplicationHost::setUpAudioDevices (bool firstStart)
{
    deviceManager.addAudioCallback (this);
    deviceManager.addMidiInputDeviceCallback ({}, &player);

    const auto savedState = settings.getXmlValue ("audioSetup");
    // Listeners of a Value are told later, from the message loop. Until then muteInput keeps its
    // initial true, so the input stays muted while the stored choice is on its way.
    shouldMuteInput.setValue (settings.getBoolValue ("shouldMuteInput", true));
    // The channel counts come from the processor's main buses. The last argument lets the manager
    // fall back on a default device when the stored one cannot be opened.
    deviceManager.initialise (processor->getMainBusNumInputChannels(), processor->getMainBusNumOutputChannels(), savedState.get(),
                              true);

    midiInputs = std::make_unique<FrameworkMidiInputs> (deviceManager);
    // A first start begins with no input counted as turned off. Later the stored text is split
    // into one identifier a line, the form in which updateMidiInputs joins it.
    midiInputEnabler = std::make_unique<MidiInputEnabler> (
        *midiInputs, firstStart ? juce::StringArray() : juce::StringArray::fromLines (settings.getValue ("disabledMidiInputs")));
    // JACK's MIDI sources sit behind the same interface as the framework's inputs, so a second
    // enabler applies the same rules to them with a list of its own.
    jackMidiSources = std::make_unique<JackMidiConnections> (deviceManager);
    jackMidiEnabler = std::make_unique<MidiInputEnabler> (
        *jackMidiSources,
        firstStart ? juce::StringArray() : juce::StringArray::fromLines (settings.getValue ("disconnectedJackMidiSources")));
    // One update right away, as the timer's first slow check comes a second later.
    updateMidiInputs();
    startTimer (changesInterval);
}

void ApplicationHost::shutDownAudioDevices()
{
    settings.setValue ("audioSetup", deviceManager.createStateXml().get());
    settings.setValue ("shouldMuteInput", (bool) shouldMuteInput.getValue());

    deviceManager.removeMidiInputDeviceCallback ({}, &player);
    deviceManager.removeAudioCallback (this);
}

void ApplicationHost::updateMidiInputs()
{
    // The setting is written only when update returns true, not at each check.
    if (midiInputEnabler->update())
        settings.setValue ("disabledMidiInputs", midiInputEnabler->getUserDisabled().joinIntoString ("\n"));

    // Null when no device is open or when it is not a JACK one; a change to or from null counts as
    // a new device below.
    auto* jack = dynamic_cast<JackAudioDevice*> (deviceManager.getCurrentAudioDevice());

    if (jack != lastJackDevice)
    {
        jackMidiEnabler->forgetWhatWasOn(); // a new client: its midi_in has no connections yet
        lastJackDevice = jack;
    }

    if (jackMidiEnabler->update())
        settings.setValue ("disconnectedJackMidiSources", jackMidiEnabler->getUserDisabled().joinIntoString ("\n"));
}

// JACK's changes are acted on at once; the MIDI inputs are looked at every second, and while the
// JACK server is away, whether it is back.
void ApplicationHost::timerCallback()
{
    // Fetched anew at each tick, because the device manager may have replaced or deleted the
    // device since the last one.
    auto* jack = dynamic_cast<JackAudioDevice*> (deviceManager.getCurrentAudioDevice());

    // This call also restarts a device whose block size or rate changed; it returns false once the
    // server is gone.
    if (jack != nullptr && ! jack->handleChanges())
    {
        loseJackServer();
        jack = nullptr; // closed, and deleted with it
    }

    const bool midiPortsChanged = jack != nullptr && jack->takeMidiPortChanges();

    // At 50 ms a tick the product reaches 1000 at the 20th tick, so the slow checks run once a
    // second. A change of MIDI ports runs them at once and starts the count again.
    if (midiPortsChanged || ++ticksSinceSlowChecks * changesInterval >= 1000)
    {
        ticksSinceSlowChecks = 0;
        updateMidiInputs();

        if (waitingForJackServer)
            reconnectToJackServer();
    }
}

// The device is dead: the device manager closes it (the window then says why) and keeps its setup,
// with which it opens a new one once a server is back.
void ApplicationHost::loseJackServer()
{
    waitingForJackServer = true;
    deviceManager.closeAudioDevice();
    // A later device could be given the same address as the deleted one; compared with null it is
    // still taken as new.
    lastJackDevice = nullptr;
    jackTransport.clear();
    std::fprintf (stderr, "Tessolark: the JACK server went away; waiting for it to come back\n");
}

void ApplicationHost::reconnectToJackServer()
{
    const auto* library = JackLibrary::get();
    jack_status_t status {};
    const JackLibrary::Probe quietWhileLooking;
    // JackNoStartServer makes this a mere question: a server that is not running is not launched
    // by it. A null answer leaves everything as it is until the next slow check.
    auto* probe = library != nullptr ? library->clientOpen ("TessolarkProbe", JackNoStartServer, &status) : nullptr;

    if (probe == nullptr)
        return;

    // The probe client has answered by being opened; the device opens a client of its own.
    library->clientClose (probe);

    // The JACK type lists its devices again first, so that the stored setup is looked up among
    // those of the server now running.
    for (auto* type : deviceManager.getAvailableDeviceTypes())
        if (type->getTypeName() == "JACK")
            type->scanForDevices();

    deviceManager.restartLastAudioDevice();

    // If the device did not open, the flag stays set and the next slow check tries again.
    if (deviceManager.getCurrentAudioDevice() != nullptr)
    {
        waitingForJackServer = false;
        std::fprintf (stderr, "Tessolark: the JACK server is back\n");
    }
}

void ApplicationHost::valueChanged (juce::Value& value)
{
    // The audio callback reads this atomic copy, as a Value belongs to the message thread.
    muteInput = (bool) value.getValue();
}

// The instrument starts afresh on every start: the settings file keeps no state of it (an empty
// block, as the framework's wrapper writes for a processor that keeps none), and a state is
// restored only from a file the musician loads.
void ApplicationHost::savePluginState()
{
    settings.setValue ("filterState", juce::MemoryBlock().toBase64Encoding());
}

juce::File ApplicationHost::getLastFile() const
{
    const juce::File last (settings.getValue ("lastStateFile"));
    return last != juce::File() ? last : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

void ApplicationHost::setLastFile (const juce::FileChooser& chooser)
{
    settings.setValue ("lastStateFile", chooser.getResult().getFullPathName());
}

// The same state the plug-ins save, with the sound carried: a preset file, or one a plug-in wrote.
void ApplicationHost::askUserToSaveState()
{
    // The chooser is a member because launchAsync returns at once and the chooser has to live
    // until its callback has run.
    stateFileChooser = std::make_unique<juce::FileChooser> (TRANS ("Save current state"), getLastFile(), juce::String());
    const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::warnAboutOverwriting;

    stateFileChooser->launchAsync (
        flags,
        [this] (const juce::FileChooser& chooser)
        {
            // Cancelling the dialog gives a default File, and nothing is remembered or written.
            if (chooser.getResult() == juce::File())
                return;

            // Remembered before the write, so the next dialog opens at the same place even when
            // saving fails. The state is then taken as it is now, not as it was when the dialog
            // opened.
            setLastFile (chooser);
            juce::MemoryBlock data;
            processor->getStateInformation (data);

            if (const auto problem = StateFile::write (chooser.getResult(), data); problem.isNotEmpty())
                juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, TRANS ("Error whilst saving"),
                                                        TRANS ("Couldn't write to the specified file!") + "\n" + problem);
        });
}

// A file that is not such a state says why, and changes nothing; loading one is undoable.
void ApplicationHost::askUserToLoadState()
{
    stateFileChooser = std::make_unique<juce::FileChooser> (TRANS ("Load a saved state"), getLastFile(), juce::String());
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    stateFileChooser->launchAsync (flags,
                                   [this] (const juce::FileChooser& chooser)
                                   {
                                       if (chooser.getResult() == juce::File())
                                           return;

                                       setLastFile (chooser);
                                       loadStateFile (chooser.getResult());
                                   });
}

juce::String ApplicationHost::loadStateFile (const juce::File& file)
{
    // Reading and loading report in the same way, with a text that is empty on success. The preset
    // is tried only after a clean read and is named after the file without its extension, so
    // "Warm.dat" gives "Warm".
    const auto state = StateFile::read (file);
    auto problem = state.problem;

    if (problem.isEmpty())
        if (auto* instrument = dynamic_cast<QuorvexAudioProcessor*> (processor.get()))
            problem = instrument->loadPreset (state.bytes, file.getFileNameWithoutExtension());

    if (problem.isNotEmpty())
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, TRANS ("Error whilst loading"),
                                                TRANS ("Couldn't read from the specified file!") + "\n" + problem);

    return problem;
}

void ApplicationHost::showAudioSettingsDialog()
{
    // A processor without a main bus in one direction leaves that maximum at 0, and the selector
    // then offers no channels there.
    auto maxInputs = 0, maxOutputs = 0;

    if (auto* bus = processor->getBus (true, 0))
        maxInputs = juce::jmax (0, bus->getDefaultLayout().size());

    if (auto* bus = processor->getBus (false, 0))
        maxOutputs = juce::jmax (0, bus->getDefaultLayout().size());

    auto content = std::make_unique<SettingsComponent> (*this, maxInputs, maxOutputs);
    // The width has to be set first: setToRecommendedSize keeps it and takes its height from the
    // selector, which this call lays out.
    content->setSize (500, 550);
    content->setToRecommendedSize();

    juce::DialogWindow::LaunchOptions options;
    // Ownership passes to the options here, so the content is reached through them from now on.
    options.content.setOwned (content.release());
    options.dialogTitle = TRANS ("Audio/MIDI Settings");
    options.dialogBackgroundColour = options.content->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}

// A block larger than the device was started for (a device that changed its size, until it starts
// again) is played as silence: the muted input's silence and the instrument are ready for no more.
// As a last line of defence, nothing that is not a number leaves the application.
void ApplicationHost::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                        float* const* outputChannelData, int numOutputChannels, int numSamples,
                                                        const juce::AudioIODeviceCallbackContext& context)
{
    // Shorter blocks pass: a device started for 512 samples may deliver 256, while 1024 are played
    // as silence.
    if (numSamples > startedBlockSize || numInputChannels > emptyBuffer.getNumChannels())
    {
        for (int channel = 0; channel < numOutputChannels; ++channel)
            juce::FloatVectorOperations::clear (outputChannelData[channel], numSamples);
        return;
    }

    // Muting swaps the input pointers for zeroed channels and keeps the channel count, so the
    // processor sees the same layout. The check above ensures that there are enough channels and
    // samples.
    if (muteInput)
    {
        emptyBuffer.clear();
        inputChannelData = emptyBuffer.getArrayOfReadPointers();
    }

    player.audioDeviceIOCallbackWithContext (inputChannelData, numInputChannels, outputChannelData, numOutputChannels, numSamples,
                                             context);

    for (int channel = 0; channel < numOutputChannels; ++channel)
        replaceNonFinite (outputChannelData[channel], numSamples);
}

void ApplicationHost::replaceNonFinite (float* samples, int numSamples) noexcept
{
    // Infinities and NaN become 0 and finite values stay, however large: 0.5, infinity, 3.0
    // becomes 0.5, 0, 3.0.
    for (int i = 0; i < numSamples; ++i)
        if (! std::isfinite (samples[i]))
            samples[i] = 0.0f;
}

void ApplicationHost::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // The limits and the silent buffer are in place before the player prepares the processor. The
    // buffer has one channel for each active input but at least two: inputs 0, 2 and 3 give three,
    // a single input gives two.
    startedBlockSize = device->getCurrentBufferSizeSamples();
    emptyBuffer.setSize (juce::jmax (2, device->getActiveInputChannels().countNumberOfSetBits()), startedBlockSize);
    emptyBuffer.clear();
    player.audioDeviceAboutToStart (device);

    // Said for the first device that starts; later restarts and changes of device print nothing.
    if (! audioSystemSaid)
    {
        audioSystemSaid = true;
        std::fprintf (stderr, "Tessolark plays through %s: %s, %d Hz, %d samples a block\n", device->getTypeName().toRawUTF8(),
                      device->getName().toRawUTF8(), (int) device->getCurrentSampleRate(), startedBlockSize);
    }
}

void ApplicationHost::audioDeviceStopped()
{
    player.audioDeviceStopped();
    // With no channels left here, a block that has inputs fails the size check and is played as
    // silence until the next start.
    emptyBuffer.setSize (0, 0);
}
