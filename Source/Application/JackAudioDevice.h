#pragma once

#include "Application/JackLibrary.h"
#include "Application/JackMidiInput.h"

#include <juce_audio_devices/juce_audio_devices.h>

// The application's audio on a JACK server, as the client "Tessolark": audio ports in_1, in_2 and
// out_1, out_2 connected to the chosen device's ports (the framework's JACK device names them so),
// and beside them a MIDI input port, midi_in, whose events reach the instrument at their sample
// positions in the cycle they arrive in. On a first start midi_in is connected to every physical
// JACK MIDI output, as the audio is connected to the physical outputs.
class JackAudioDevice : public juce::AudioIODevice
{
public:
    // message thread. inputDevice and outputDevice name JACK clients whose ports are used.
    JackAudioDevice (const JackLibrary& jack, const juce::String& inputDevice, const juce::String& outputDevice,
                     JackMidiInput& midiInput, bool connectMidiToPhysicalOutputs);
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
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return lastError; }

    int getCurrentBufferSizeSamples() override;
    double getCurrentSampleRate() override;
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputChannels; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputChannels; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
    int getXRunCount() const noexcept override { return xruns.load (std::memory_order_relaxed); }

    // The JACK client's and ports' names, as others see them.
    static constexpr const char* clientName = "Tessolark";
    static constexpr const char* midiInputName = "midi_in";

    const juce::String inputDevice, outputDevice;

private:
    juce::StringArray portsOf (const juce::String& client, unsigned long flags) const;
    void connectTo (const juce::StringArray& others, const juce::Array<jack_port_t*>& ours, const juce::BigInteger& which,
                    bool oursAreOutputs);
    void connectMidiToPhysicalOutputs();
    void process (jack_nframes_t numFrames);
    void takeMidi (jack_nframes_t numFrames) noexcept;

    static int processCallback (jack_nframes_t numFrames, void* device);
    static int xrunCallback (void* device);
    static void shutdownCallback (void* device);

    const JackLibrary& jack;
    JackMidiInput& midiInput;
    const bool connectMidiAtOpen;
    jack_client_t* client = nullptr;
    juce::Array<jack_port_t*> inputPorts, outputPorts;
    jack_port_t* midiPort = nullptr;
    juce::StringArray inputChannelNames, outputChannelNames;
    juce::BigInteger activeInputChannels, activeOutputChannels;
    juce::HeapBlock<const float*> inputs;
    juce::HeapBlock<float*> outputs;

    bool deviceIsOpen = false;
    juce::String lastError;
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::CriticalSection callbackLock;
    std::atomic<int> xruns { 0 };
};
