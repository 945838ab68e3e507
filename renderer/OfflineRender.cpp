#include "OfflineRender.h"

#include <cmath>

OfflineRender::OfflineRender (const RenderSettings& settingsToUse) : settings (settingsToUse)
{
}

juce::String OfflineRender::prepare()
{
    if (auto problem = readMidiFile(); problem.isNotEmpty())
        return problem;

    processor.reset (dynamic_cast<QuorvexAudioProcessor*> (createPluginFilter()));
    processor->prepareToPlay (settings.sampleRate, settings.blockSize);

    if (auto problem = loadSample(); problem.isNotEmpty())
        return problem;

    if (settings.grainStarts && ! processor->getMainCloudSample().setGrainStartPositions (*settings.grainStarts))
    {
        const auto length = processor->getMainCloudSample().sampleBuffer.getNumSamples();
        const auto grainLength = processor->getMainCloudSample().grainLength;
        return "a grain start leaves no room for a whole " + juce::String (grainLength) + "-sample grain: the sample is "
               + juce::String (length) + " samples long after trimming its end, so starts go from 0 to "
               + juce::String (length - grainLength - 1);
    }

    applyInstrumentSettings();
    return {};
}

juce::String OfflineRender::readMidiFile()
{
    const auto& file = settings.midiFile;

    if (! file.existsAsFile())
        return "there is no MIDI file " + file.getFullPathName().quoted();

    juce::FileInputStream stream (file);

    if (stream.failedToOpen())
        return "the MIDI file " + file.getFullPathName().quoted() + " cannot be read: " + stream.getStatus().getErrorMessage();

    juce::MidiFile midi;

    if (! midi.readFrom (stream, false))
        return file.getFileName().quoted() + " is not a Standard MIDI File";

    midi.convertTimestampTicksToSeconds();

    for (int track = 0; track < midi.getNumTracks(); ++track)
        events.addSequence (*midi.getTrack (track), 0.0);

    events.sort();
    totalSamples = (juce::int64) std::ceil ((events.getEndTime() + settings.tailSeconds) * settings.sampleRate);
    return {};
}

juce::String OfflineRender::loadSample()
{
    return settings.sampleFile ? processor->loadSampleFile (*settings.sampleFile) : juce::String();
}

// The editor's opening values reach the engine the same way: tempo, volume, then the dividers.
void OfflineRender::applyInstrumentSettings()
{
    processor->setTempo (settings.tempo);
    processor->setMasterVolume (settings.volume);

    for (int zone = 0; zone < 3; ++zone)
        processor->setDividerForZone (zone, settings.dividers[(size_t) zone]);

    auto pattern = settings.pattern;
    processor->setPattern (pattern.data());
    processor->setFixedVolume (settings.fixPressure);
}

std::vector<float> OfflineRender::getGrainStarts() const
{
    return processor->getMainCloudSample().grainStartPositions;
}

bool OfflineRender::render (juce::AudioFormatWriter& writer, const std::atomic<bool>& cancel,
                            const std::function<void (juce::int64)>& progress)
{
    juce::AudioBuffer<float> buffer (2, settings.blockSize);
    juce::MidiBuffer blockMidi;
    int nextEvent = 0;

    for (juce::int64 done = 0; done < totalSamples; done += buffer.getNumSamples())
    {
        if (cancel.load())
            return false;

        const auto blockLength = (int) juce::jmin ((juce::int64) settings.blockSize, totalSamples - done);
        buffer.setSize (2, blockLength, false, false, true);
        buffer.clear(); // the input channels: silence, as with the application's muted input
        blockMidi.clear();

        for (; nextEvent < events.getNumEvents(); ++nextEvent)
        {
            const auto& message = events.getEventPointer (nextEvent)->message;
            const auto position = (juce::int64) std::floor (message.getTimeStamp() * settings.sampleRate + 0.5);

            if (position >= done + blockLength)
                break;

            if (! message.isMetaEvent())
                blockMidi.addEvent (message, (int) juce::jmax ((juce::int64) 0, position - done));
        }

        processor->processBlock (buffer, blockMidi);

        if (! writer.writeFromAudioSampleBuffer (buffer, 0, blockLength))
            return false;

        progress (done + blockLength);
    }

    return true;
}
