/*
 * Lists the clients of a running JACK server by opening a short-lived client of its own and
 * reading who owns the audio ports, then makes devices from the names found. A scan fills the two
 * name lists in which the other methods look names up, so it has to come first: until then
 * createDevice returns null.
 */
#include "Application/JackAudioDeviceType.h"

JackAudioDeviceType::JackAudioDeviceType (const JackLibrary& jackToUse, JackMidiInput& midi, JackTransport& transportToRead)
    : juce::AudioIODeviceType ("JACK"), jack (jackToUse), midiInput (midi), transport (transportToRead)
{
}

// Clients with audio outputs are input devices, clients with audio inputs output devices; the
// application's own client is none of them.
void JackAudioDeviceType::scanForDevices()
{
    inputNames.clear();
    outputNames.clear();

    jack_status_t status {};
    const JackLibrary::Probe quietWhileLooking;
    // JackNoStartServer makes this fail rather than launch a server; both lists then stay empty.
    auto* client = jack.clientOpen ("TessolarkScan", JackNoStartServer, &status);

    if (client == nullptr)
        return;

    for (const auto& [flags, names] :
         { std::pair { JackPortIsOutput, &inputNames }, std::pair { JackPortIsInput, &outputNames } })
        if (const char** ports = jack.getPorts (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, (unsigned long) flags))
        {
            for (int i = 0; ports[i] != nullptr; ++i)
            {
                // A full port name is client:port, so "system:capture_1" and "system:capture_2"
                // both give "system", which is listed once.
                const auto owner = juce::String (juce::CharPointer_UTF8 (ports[i])).upToFirstOccurrenceOf (":", false, false);

                if (owner != JackAudioDevice::clientName)
                    names->addIfNotAlreadyThere (owner);
            }

            // The array belongs to the caller; the names were copied out of it above.
            jack.free (ports);
        }

    jack.clientClose (client);
}

juce::StringArray JackAudioDeviceType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? inputNames : outputNames;
}

int JackAudioDeviceType::getDefaultDeviceIndex (bool) const
{
    return 0;
}

int JackAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (auto* jackDevice = dynamic_cast<JackAudioDevice*> (device))
        return asInput ? inputNames.indexOf (jackDevice->inputDevice) : outputNames.indexOf (jackDevice->outputDevice);

    return -1;
}

juce::AudioIODevice* JackAudioDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    // One known name is enough, so a device may have inputs only or outputs only.
    if (inputNames.indexOf (inputDeviceName) < 0 && outputNames.indexOf (outputDeviceName) < 0)
        return nullptr;

    return new JackAudioDevice (jack, inputDeviceName, outputDeviceName, midiInput, transport);
}
