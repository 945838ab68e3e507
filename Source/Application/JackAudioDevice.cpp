/*
 * Plays the application as a client of a JACK server. The constructor opens the client and
 * registers its ports, open activates it and connects them, and start puts the framework's
 * callback in place for the cycles that follow. Each cycle that matches the started size and rate
 * collects MIDI and transport before it calls that callback. JACK's notifications set atomic
 * flags, which handleChanges, called regularly from outside, turns into a restart or the news that
 * the server is gone. The message thread and the audio cycles share the callback pointer and a
 * count of cycles in progress, so that a callback is told it stopped only when no cycle is still
 * using it.
 */
#include "Application/JackAudioDevice.h"

#include <thread>
#include <utility>

JackAudioDevice::JackAudioDevice (const JackLibrary& jackToUse, const juce::String& inputDeviceName,
                                  const juce::String& outputDeviceName, JackMidiInput& midi, JackTransport& transportToFollow)
    : juce::AudioIODevice (outputDeviceName.isEmpty() ? inputDeviceName : outputDeviceName, "JACK"),
      inputDevice (inputDeviceName), outputDevice (outputDeviceName), jack (jackToUse), midiInput (midi),
      transport (transportToFollow)
{
    jack_status_t status {};
    {
        const JackLibrary::Probe quietWhileLooking; // the server may have gone since the scan
        client = jack.clientOpen (clientName, JackNoStartServer, &status);
    }

    // Without a server the object still exists, with no client and no ports; open then returns an
    // error and the size and rate are 0.
    if (client == nullptr)
        return;

    // The device's capture ports feed our inputs; our outputs feed its playback ports.
    inputChannelNames = portsOf (inputDevice, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    outputChannelNames = portsOf (outputDevice, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);

    // Names count from 1, so index 0 becomes "in_1". The index also pairs our port with the
    // device's port of the same index when connectTo joins them.
    for (int i = 0; i < inputChannelNames.size(); ++i)
        inputPorts.add (
            jack.portRegister (client, ("in_" + juce::String (i + 1)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));

    for (int i = 0; i < outputChannelNames.size(); ++i)
        outputPorts.add (jack.portRegister (client, ("out_" + juce::String (i + 1)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE,
                                            JackPortIsOutput, 0));

    midiPort = jack.portRegister (client, midiInputName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    // The arrays are allocated here so that a cycle needs no memory of its own. The extra element
    // keeps the allocation from being empty when there are no ports.
    inputs.calloc ((size_t) inputPorts.size() + 1);
    outputs.calloc ((size_t) outputPorts.size() + 1);
    activeInputPorts.calloc ((size_t) inputPorts.size() + 1);
    activeOutputPorts.calloc ((size_t) outputPorts.size() + 1);
}

JackAudioDevice::~JackAudioDevice()
{
    // Closing deactivates the client first, so no cycle runs on this object while the client is
    // being closed.
    close();

    if (client != nullptr)
        jack.clientClose (client);
}

// The short names of a client's ports: "capture_1" of "system:capture_1".
juce::StringArray JackAudioDevice::portsOf (const juce::String& otherClient, const char* type, unsigned long flags) const
{
    juce::StringArray names;

    // JACK returns null when no port matches. Otherwise the list ends with a null pointer and has
    // to be released with JACK's own free.
    if (const char** ports = jack.getPorts (client, nullptr, type, flags))
    {
        for (int i = 0; ports[i] != nullptr; ++i)
            if (const juce::String port { juce::CharPointer_UTF8 (ports[i]) };
                port.upToFirstOccurrenceOf (":", false, false) == otherClient)
                names.add (port.fromFirstOccurrenceOf (":", false, false));

        jack.free (ports);
    }

    return names;
}

juce::Array<double> JackAudioDevice::getAvailableSampleRates()
{
    // The server sets the rate and the block size for its clients, so the current one is the only
    // choice offered.
    return { getCurrentSampleRate() };
}

juce::Array<int> JackAudioDevice::getAvailableBufferSizes()
{
    return { getCurrentBufferSizeSamples() };
}

int JackAudioDevice::getCurrentBufferSizeSamples()
{
    return client != nullptr && ! serverGone ? (int) jack.getBufferSize (client) : 0;
}

double JackAudioDevice::getCurrentSampleRate()
{
    return client != nullptr && ! serverGone ? (double) jack.getSampleRate (client) : 0.0;
}

// The channels are in place before the client is active, so the first cycle finds them.
juce::String JackAudioDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double, int)
{
    // The requested rate and block size are left unnamed and unused, as the server decides both.
    if (client == nullptr || serverGone)
        return lastError = "No JACK server is running";

    // A device already open is closed first, which also notes its MIDI connections so that they
    // can be restored below.
    close();
    lastError.clear();
    xruns.store (0, std::memory_order_relaxed);

    activeInputChannels = inputChannels;
    // Bits beyond our ports are cleared. With two ports and channels 0 to 3 requested, the highest
    // bit is 3, so the range starts at 2 and covers 2 bits. With no more channels than ports, jmax
    // gives 0 and nothing is cleared.
    activeInputChannels.setRange (inputPorts.size(), juce::jmax (0, inputChannels.getHighestBit() + 1 - inputPorts.size()),
                                  false);
    activeOutputChannels = outputChannels;
    activeOutputChannels.setRange (outputPorts.size(), juce::jmax (0, outputChannels.getHighestBit() + 1 - outputPorts.size()),
                                   false);

    // The active ports are packed together: with channels 0 and 2 active the list is 0, 2, and the
    // callback's second input is port 2.
    numActiveInputs = numActiveOutputs = 0;
    for (int i = 0; i < inputPorts.size(); ++i)
        if (activeInputChannels[i])
            activeInputPorts[numActiveInputs++] = i;
    for (int i = 0; i < outputPorts.size(); ++i)
        if (activeOutputChannels[i])
            activeOutputPorts[numActiveOutputs++] = i;

    // JACK accepts callbacks only while the client is inactive, so they are set before activate
    // and removed after deactivate.
    setCallbacks (true);

    if (jack.activate (client) != 0)
    {
        setCallbacks (false);
        return lastError = "The JACK server refused to start the client";
    }

    // Set before the connections are made, because connectToMidiInput does nothing on a closed
    // device; JACK also needs an active client to connect.
    deviceIsOpen = true;
    connectTo (inputChannelNames, inputPorts, activeInputChannels, false);
    connectTo (outputChannelNames, outputPorts, activeOutputChannels, true);

    // The exchange empties the list, so the connections noted by the last close are restored once.
    for (const auto& port : std::exchange (midiConnectionsToRestore, {}))
        connectToMidiInput (port, true);

    return {};
}

void JackAudioDevice::setCallbacks (bool on)
{
    // Switching off registers the same functions with a null pointer, which each of them checks
    // for.
    auto* self = on ? this : nullptr;
    jack.setProcessCallback (client, processCallback, self);
    jack.setXrunCallback (client, xrunCallback, self);
    jack.setBufferSizeCallback (client, bufferSizeCallback, self);
    jack.setSampleRateCallback (client, sampleRateCallback, self);
    jack.setPortRegistrationCallback (client, portRegistrationCallback, self);
    jack.setPortConnectCallback (client, portConnectCallback, self);
    jack.onInfoShutdown (client, shutdownCallback, self);
}

void JackAudioDevice::connectTo (const juce::StringArray& others, const juce::Array<jack_port_t*>& ours,
                                 const juce::BigInteger& which, bool oursAreOutputs)
{
    const auto& otherClient = oursAreOutputs ? outputDevice : inputDevice;

    for (int i = 0; i < ours.size(); ++i)
    {
        if (! which[i])
            continue;

        const auto other = otherClient + ":" + others[i];
        const auto* our = jack.portName (ours[i]);
        // JACK wants the source first and the destination second, so the order turns with the
        // direction: our output to "system:playback_1", but "system:capture_1" to our input. Our
        // own name is asked of JACK, as the server may have given the client another one.
        jack.connect (client, oursAreOutputs ? our : other.toRawUTF8(), oursAreOutputs ? other.toRawUTF8() : our);
    }
}

// In the reverse order of open: no more cycles, then the callbacks go. A server that went away
// takes its callbacks with it. With no cycle left to read it, the transport says nothing: a device
// that follows must not find this one's tempo and position.
void JackAudioDevice::close()
{
    stop();

    if (client != nullptr && deviceIsOpen && ! serverGone)
    {
        // Read before deactivate, which drops the connections of the client's ports.
        midiConnectionsToRestore = midiInputConnections();
        jack.deactivate (client);
        setCallbacks (false);
    }

    // These two steps also run when the server is gone or nothing was open, so the state ends up
    // the same either way.
    deviceIsOpen = false;
    transport.clear();
}

juce::StringArray JackAudioDevice::midiInputConnections() const
{
    juce::StringArray ports;

    if (midiPort != nullptr)
        if (const char** connections = jack.portGetConnections (midiPort))
        {
            for (int i = 0; connections[i] != nullptr; ++i)
                ports.add (juce::String (juce::CharPointer_UTF8 (connections[i])));

            jack.free (connections);
        }

    return ports;
}

// The new callback is ready before any cycle reaches it; the old one is told it stopped once no
// cycle is inside it any more.
void JackAudioDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (! deviceIsOpen || newCallback == callback.load())
        return;

    if (newCallback != nullptr)
    {
        // The size and rate are stored before the callback is swapped in, since a cycle compares
        // itself with them.
        startedBufferSize.store (getCurrentBufferSizeSamples());
        startedSampleRate.store ((jack_nframes_t) getCurrentSampleRate());
        newCallback->audioDeviceAboutToStart (this);
    }

    auto* oldCallback = callback.exchange (newCallback);

    // A cycle raises the count before it loads the callback. Once the count is 0 after the
    // exchange, later cycles find the new callback, so the old one can be told that it stopped.
    while (cyclesInCallback.load() > 0)
        std::this_thread::yield();

    if (oldCallback != nullptr)
        oldCallback->audioDeviceStopped();
}

bool JackAudioDevice::handleChanges()
{
    if (serverGone)
        return false;

    // The exchange takes the request, so several changes between two calls cause one restart, and
    // a change that comes in during the restart asks for another.
    if (restartNeeded.exchange (false))
        if (auto* current = callback.load())
        {
            // start returns early for the callback it already has, so the device has to stop
            // first.
            stop();
            start (current);
        }

    return true;
}

juce::StringArray JackAudioDevice::getPhysicalMidiOutputs() const
{
    juce::StringArray names;

    if (client == nullptr || serverGone)
        return names;

    // JACK returns ports that have both flags: hardware sources, which are outputs in its view.
    // Unlike in portsOf, the full names are kept, since connecting needs them.
    if (const char** ports = jack.getPorts (client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput | JackPortIsPhysical))
    {
        for (int i = 0; ports[i] != nullptr; ++i)
            names.add (juce::String (juce::CharPointer_UTF8 (ports[i])));

        jack.free (ports);
    }

    return names;
}

bool JackAudioDevice::isConnectedToMidiInput (const juce::String& port) const
{
    return midiPort != nullptr && ! serverGone && jack.portConnectedTo (midiPort, port.toRawUTF8()) != 0;
}

void JackAudioDevice::connectToMidiInput (const juce::String& port, bool connected)
{
    if (midiPort == nullptr || ! deviceIsOpen || serverGone)
        return;

    // The other port is the source in both cases and our MIDI input the destination.
    if (connected)
        jack.connect (client, port.toRawUTF8(), jack.portName (midiPort));
    else
        jack.disconnect (client, port.toRawUTF8(), jack.portName (midiPort));
}

// The cycle's MIDI first, so that the blocks of the same cycle find it.
void JackAudioDevice::takeMidi (jack_nframes_t numFrames) noexcept
{
    // A new cycle begins even without a MIDI port, before the early return.
    midiInput.beginCycle();

    if (midiPort == nullptr)
        return;

    // The buffer is valid for this cycle only and has to be fetched in each one. An event's time
    // is its frame within the cycle: in a cycle of 256 frames, 0 to 255.
    auto* buffer = jack.portGetBuffer (midiPort, numFrames);
    const auto count = jack.midiGetEventCount (buffer);

    for (jack_nframes_t i = 0; i < count; ++i)
    {
        jack_midi_event_t event {};
        // Zero means the event was read; one that could not be read is passed over.
        if (jack.midiEventGet (&event, buffer, i) == 0)
            midiInput.add ((int) event.time, event.buffer, event.size);
    }
}

void JackAudioDevice::playSilence (jack_nframes_t numFrames) noexcept
{
    // JACK does not clear output buffers, so whatever was in them would be heard if they were not
    // written.
    for (int i = 0; i < numActiveOutputs; ++i)
        juce::FloatVectorOperations::clear (
            static_cast<float*> (jack.portGetBuffer (outputPorts.getUnchecked (activeOutputPorts[i]), numFrames)),
            (int) numFrames);
}

void JackAudioDevice::process (jack_nframes_t numFrames)
{
    // A cycle of a size or rate the callback was not started for waits, in silence, for the restart.
    const auto rate = serverSampleRate.load (std::memory_order_relaxed);

    // For a device started with 256 frames, a cycle of 512 sets the flag and plays silence until
    // handleChanges has restarted it. A server rate of 0 is not compared.
    if ((int) numFrames != startedBufferSize.load (std::memory_order_relaxed)
        || (rate != 0 && rate != startedSampleRate.load (std::memory_order_relaxed)))
    {
        restartNeeded.store (true);
        playSilence (numFrames);
        return;
    }

    takeMidi (numFrames);
    jack_position_t position {};
    // Updated before the callback runs, so the blocks of this cycle find its tempo and position.
    transport.update (jack.transportQuery (client, &position), position);

    // The port buffers may move from one cycle to the next, so the pointers are fetched anew each
    // time.
    for (int i = 0; i < numActiveInputs; ++i)
        inputs[i] = static_cast<const float*> (jack.portGetBuffer (inputPorts.getUnchecked (activeInputPorts[i]), numFrames));

    for (int i = 0; i < numActiveOutputs; ++i)
        outputs[i] = static_cast<float*> (jack.portGetBuffer (outputPorts.getUnchecked (activeOutputPorts[i]), numFrames));

    // The count has to rise before the callback is loaded; the other way round, start could see 0
    // while this cycle still held the old callback.
    cyclesInCallback.fetch_add (1);

    // With no callback or no active channel the outputs are still written, with silence.
    if (auto* current = callback.load(); current != nullptr && numActiveInputs + numActiveOutputs > 0)
        current->audioDeviceIOCallbackWithContext (inputs.getData(), numActiveInputs, outputs.getData(), numActiveOutputs,
                                                   (int) numFrames, {});
    else
        playSilence (numFrames);

    cyclesInCallback.fetch_sub (1);
}

int JackAudioDevice::processCallback (jack_nframes_t numFrames, void* device)
{
    if (device != nullptr)
        static_cast<JackAudioDevice*> (device)->process (numFrames);

    return 0;
}

int JackAudioDevice::xrunCallback (void* device)
{
    // Relaxed order is enough, as no other data depends on this count.
    if (device != nullptr)
        static_cast<JackAudioDevice*> (device)->xruns.fetch_add (1, std::memory_order_relaxed);

    return 0;
}

// JACK's threads only note what changed; the message thread acts on it.
int JackAudioDevice::bufferSizeCallback (jack_nframes_t, void* device)
{
    if (device != nullptr)
        static_cast<JackAudioDevice*> (device)->restartNeeded.store (true);

    return 0;
}

int JackAudioDevice::sampleRateCallback (jack_nframes_t rate, void* device)
{
    if (device != nullptr)
        static_cast<JackAudioDevice*> (device)->serverSampleRate.store (rate);

    // The rate is stored first and the restart requested second, so whoever sees the request also
    // finds the new rate. The 0 stands in for a block size that the function ignores.
    return bufferSizeCallback (0, device);
}

void JackAudioDevice::portRegistrationCallback (jack_port_id_t, int, void* device)
{
    if (device != nullptr)
        static_cast<JackAudioDevice*> (device)->midiPortsChanged.store (true);
}

void JackAudioDevice::portConnectCallback (jack_port_id_t, jack_port_id_t, int, void* device)
{
    // Connections made or cut count as a change of the MIDI ports too, whichever ports they
    // concern; the ids are not used, so zeros do.
    portRegistrationCallback (0, 0, device);
}

// The server went away: the client is gone with it, and so is this device.
void JackAudioDevice::shutdownCallback (jack_status_t, const char*, void* device)
{
    // The flag is all that is set here; the next handleChanges returns false because of it, and
    // from now on the methods that check it stop calling the server.
    if (auto* self = static_cast<JackAudioDevice*> (device))
        self->serverGone.store (true);
}
