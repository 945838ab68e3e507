#pragma once

#include "Application/JackLibrary.h"
#include "Application/JackMidiInput.h"
#include "Application/JackTransport.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

// The application's audio on a JACK server, as the client "Tessolark": audio ports in_1, in_2 and
// out_1, out_2 connected to the chosen device's ports (the framework's JACK device names them so),
// and beside them a MIDI input port, midi_in, whose events reach the instrument at their sample
// positions in the cycle they arrive in. Each cycle it also reads the JACK transport.
//
// JACK changes under it: a new buffer size or sample rate (PipeWire's JACK changes its buffer size
// whenever another program asks), a server that goes away, MIDI ports that come and go. JACK tells
// of these on threads of its own, where the device only notes them; the message thread then acts
// (see handleChanges): the callback is started again at the new size or rate (the instrument is
// prepared for it), and until then the device plays silence rather than blocks it is not ready
// for. The process thread never waits: the callback is swapped by the message thread and handed
// over without a lock.
class JackAudioDevice : public juce::AudioIODevice
{
public:
    // message thread. inputDevice and outputDevice name JACK clients whose ports are used.
    JackAudioDevice (const JackLibrary& jack, const juce::String& inputDevice, const juce::String& outputDevice,
                     JackMidiInput& midiInput, JackTransport& transport);
    ~JackAudioDevice() override;

    juce::StringArray getOutputChannelNames() override { return outputChannelNames; }
    juce::StringArray getInputChannelNames() override { return inputChannelNames; }
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override { return getCurrentBufferSizeSamples(); }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate,
                       int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return deviceIsOpen; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override { start (nullptr); }
    bool isPlaying() override { return callback.load() != nullptr; }
    juce::String getLastError() override { return lastError; }

    int getCurrentBufferSizeSamples() override;
    double getCurrentSampleRate() override;
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputChannels; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputChannels; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
    int getXRunCount() const noexcept override { return xruns.load (std::memory_order_relaxed); }

    // message thread, now and then. Acts on what JACK said since the last call: starts the
    // callback again at a new buffer size or sample rate. Returns false once the server has gone
    // away: the device is dead, to be closed and made anew when a server is back.
    bool handleChanges();
    // message thread. Whether MIDI ports came, went or were connected since the last call.
    bool takeMidiPortChanges() noexcept { return midiPortsChanged.exchange (false); }

    // message thread. The physical MIDI outputs on the server, and connecting them to midi_in.
    juce::StringArray getPhysicalMidiOutputs() const;
    bool isConnectedToMidiInput (const juce::String& port) const;
    void connectToMidiInput (const juce::String& port, bool connected);

    // The JACK client's and ports' names, as others see them.
    static constexpr const char* clientName = "Tessolark";
    static constexpr const char* midiInputName = "midi_in";

    const juce::String inputDevice, outputDevice;

private:
    juce::StringArray portsOf (const juce::String& client, const char* type, unsigned long flags) const;
    void connectTo (const juce::StringArray& others, const juce::Array<jack_port_t*>& ours, const juce::BigInteger& which,
                    bool oursAreOutputs);
    void setCallbacks (bool on);
    void process (jack_nframes_t numFrames);
    void takeMidi (jack_nframes_t numFrames) noexcept;
    void playSilence (jack_nframes_t numFrames) noexcept;
    juce::StringArray midiInputConnections() const;

    static int processCallback (jack_nframes_t numFrames, void* device);
    static int xrunCallback (void* device);
    static int bufferSizeCallback (jack_nframes_t numFrames, void* device);
    static int sampleRateCallback (jack_nframes_t rate, void* device);
    static void portRegistrationCallback (jack_port_id_t, int, void* device);
    static void portConnectCallback (jack_port_id_t, jack_port_id_t, int, void* device);
    static void shutdownCallback (jack_status_t, const char*, void* device);

    const JackLibrary& jack;
    JackMidiInput& midiInput;
    JackTransport& transport;
    jack_client_t* client = nullptr;
    juce::Array<jack_port_t*> inputPorts, outputPorts;
    jack_port_t* midiPort = nullptr;
    juce::StringArray inputChannelNames, outputChannelNames;
    juce::BigInteger activeInputChannels, activeOutputChannels;
    juce::HeapBlock<const float*> inputs;
    juce::HeapBlock<float*> outputs;
    juce::HeapBlock<int> activeInputPorts, activeOutputPorts; // the ports of the active channels
    int numActiveInputs = 0, numActiveOutputs = 0;

    bool deviceIsOpen = false;
    juce::String lastError;

    // The callback, and how many cycles are inside it: the message thread swaps the one and waits
    // for the other to come to zero; the process thread never waits.
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    std::atomic<int> cyclesInCallback { 0 };
    // The block size and rate the callback was started for; a cycle of another size, or after the
    // server's rate changed, plays silence until the callback is started again.
    std::atomic<int> startedBufferSize { 0 };
    std::atomic<jack_nframes_t> startedSampleRate { 0 }, serverSampleRate { 0 };
    // What midi_in was connected to when the device closed to be opened again: deactivating the
    // client drops its connections, and none of them was the user's doing.
    juce::StringArray midiConnectionsToRestore;

    std::atomic<bool> restartNeeded { false }, serverGone { false }, midiPortsChanged { false };
    std::atomic<int> xruns { 0 };
};
