#include "Application/JackAudioDevice.h"

JackAudioDevice::JackAudioDevice (const JackLibrary& jackToUse, const juce::String& inputDeviceName,
                                  const juce::String& outputDeviceName, JackMidiInput& midi, bool connectMidi)
    : juce::AudioIODevice (outputDeviceName.isEmpty() ? inputDeviceName : outputDeviceName, "JACK"),
      inputDevice (inputDeviceName), outputDevice (outputDeviceName), jack (jackToUse), midiInput (midi),
      connectMidiAtOpen (connectMidi)
{
    jack_status_t status {};
    client = jack.clientOpen (clientName, JackNoStartServer, &status);

    if (client == nullptr)
        return;

    // The device's capture ports feed our inputs; our outputs feed its playback ports.
    inputChannelNames = portsOf (inputDevice, JackPortIsOutput);
    outputChannelNames = portsOf (outputDevice, JackPortIsInput);

    for (int i = 0; i < inputChannelNames.size(); ++i)
        inputPorts.add (
            jack.portRegister (client, ("in_" + juce::String (i + 1)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));

    for (int i = 0; i < outputChannelNames.size(); ++i)
        outputPorts.add (jack.portRegister (client, ("out_" + juce::String (i + 1)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE,
                                            JackPortIsOutput, 0));

    midiPort = jack.portRegister (client, midiInputName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    inputs.calloc ((size_t) inputPorts.size() + 1);
    outputs.calloc ((size_t) outputPorts.size() + 1);
}

JackAudioDevice::~JackAudioDevice()
{
    close();

    if (client != nullptr)
        jack.clientClose (client);
}

// The short names of a client's audio ports: "capture_1" of "system:capture_1".
juce::StringArray JackAudioDevice::portsOf (const juce::String& otherClient, unsigned long flags) const
{
    juce::StringArray names;

    if (const char** ports = jack.getPorts (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags))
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
    return { getCurrentSampleRate() };
}

juce::Array<int> JackAudioDevice::getAvailableBufferSizes()
{
    return { getCurrentBufferSizeSamples() };
}

int JackAudioDevice::getCurrentBufferSizeSamples()
{
    return client != nullptr ? (int) jack.getBufferSize (client) : 0;
}

double JackAudioDevice::getCurrentSampleRate()
{
    return client != nullptr ? (double) jack.getSampleRate (client) : 0.0;
}

juce::String JackAudioDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double, int)
{
    if (client == nullptr)
        return lastError = "No JACK server is running";

    close();
    lastError.clear();
    xruns.store (0, std::memory_order_relaxed);

    jack.setProcessCallback (client, processCallback, this);
    jack.setXrunCallback (client, xrunCallback, this);
    jack.onShutdown (client, shutdownCallback, this);

    if (jack.activate (client) != 0)
        return lastError = "The JACK server refused to start the client";

    deviceIsOpen = true;

    activeInputChannels = inputChannels;
    activeInputChannels.setRange (inputPorts.size(), juce::jmax (0, inputChannels.getHighestBit() + 1 - inputPorts.size()),
                                  false);
    activeOutputChannels = outputChannels;
    activeOutputChannels.setRange (outputPorts.size(), juce::jmax (0, outputChannels.getHighestBit() + 1 - outputPorts.size()),
                                   false);

    connectTo (inputChannelNames, inputPorts, activeInputChannels, false);
    connectTo (outputChannelNames, outputPorts, activeOutputChannels, true);

    if (connectMidiAtOpen)
        connectMidiToPhysicalOutputs();

    return {};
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
        jack.connect (client, oursAreOutputs ? our : other.toRawUTF8(), oursAreOutputs ? other.toRawUTF8() : our);
    }
}

void JackAudioDevice::connectMidiToPhysicalOutputs()
{
    if (const char** sources = jack.getPorts (client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput | JackPortIsPhysical))
    {
        for (int i = 0; sources[i] != nullptr; ++i)
            jack.connect (client, sources[i], jack.portName (midiPort));

        jack.free (sources);
    }
}

void JackAudioDevice::close()
{
    stop();

    if (client != nullptr && deviceIsOpen)
    {
        jack.deactivate (client);
        jack.setProcessCallback (client, processCallback, nullptr);
        jack.setXrunCallback (client, xrunCallback, nullptr);
        jack.onShutdown (client, shutdownCallback, nullptr);
    }

    deviceIsOpen = false;
}

void JackAudioDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (! deviceIsOpen || newCallback == callback)
        return;

    if (newCallback != nullptr)
        newCallback->audioDeviceAboutToStart (this);

    auto* oldCallback = callback;

    {
        const juce::ScopedLock lock (callbackLock);
        callback = newCallback;
    }

    if (oldCallback != nullptr)
        oldCallback->audioDeviceStopped();
}

// The cycle's MIDI first, so that the blocks of the same cycle find it.
void JackAudioDevice::takeMidi (jack_nframes_t numFrames) noexcept
{
    midiInput.beginCycle();

    if (midiPort == nullptr)
        return;

    auto* buffer = jack.portGetBuffer (midiPort, numFrames);
    const auto count = jack.midiGetEventCount (buffer);

    for (jack_nframes_t i = 0; i < count; ++i)
    {
        jack_midi_event_t event {};
        if (jack.midiEventGet (&event, buffer, i) == 0)
            midiInput.add ((int) event.time, event.buffer, event.size);
    }
}

void JackAudioDevice::process (jack_nframes_t numFrames)
{
    takeMidi (numFrames);

    int numInputs = 0, numOutputs = 0;

    for (int i = 0; i < inputPorts.size(); ++i)
        if (activeInputChannels[i])
            inputs[numInputs++] = static_cast<const float*> (jack.portGetBuffer (inputPorts.getUnchecked (i), numFrames));

    for (int i = 0; i < outputPorts.size(); ++i)
        if (activeOutputChannels[i])
            outputs[numOutputs++] = static_cast<float*> (jack.portGetBuffer (outputPorts.getUnchecked (i), numFrames));

    const juce::ScopedLock lock (callbackLock);

    if (callback != nullptr && numInputs + numOutputs > 0)
    {
        callback->audioDeviceIOCallbackWithContext (inputs.getData(), numInputs, outputs.getData(), numOutputs, (int) numFrames,
                                                    {});
        return;
    }

    for (int i = 0; i < numOutputs; ++i)
        juce::FloatVectorOperations::clear (outputs[i], (int) numFrames);
}

int JackAudioDevice::processCallback (jack_nframes_t numFrames, void* device)
{
    if (device != nullptr)
        static_cast<JackAudioDevice*> (device)->process (numFrames);

    return 0;
}

int JackAudioDevice::xrunCallback (void* device)
{
    if (device != nullptr)
        static_cast<JackAudioDevice*> (device)->xruns.fetch_add (1, std::memory_order_relaxed);

    return 0;
}

// The server went away: the client is gone with it.
void JackAudioDevice::shutdownCallback (void* device)
{
    if (auto* self = static_cast<JackAudioDevice*> (device))
    {
        self->client = nullptr;
        self->deviceIsOpen = false;
    }
}
