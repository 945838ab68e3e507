#include "OfflineRender.h"

#include "SoundFiles/RegularFileStream.h"
#include "State/StateFile.h"

#include <cmath>
#include <cstring>

OfflineRender::OfflineRender (const RenderSettings& settingsToUse) : settings (settingsToUse)
{
}

juce::String OfflineRender::prepare()
{
    if (auto problem = readMidiFile(); problem.isNotEmpty())
        return problem;

    processor.reset (dynamic_cast<QuorvexAudioProcessor*> (createPluginFilter()));
    processor->setPlayHead (tempoMap.get());
    processor->prepareToPlay (settings.sampleRate, settings.blockSize);

    if (auto problem = restoreState(); problem.isNotEmpty())
        return problem;

    // Before the sound: the grain length decides which sounds and starts fit.
    applyInstrumentSettings();

    if (auto problem = loadTuning(); problem.isNotEmpty())
        return problem;

    if (auto problem = loadSample(); problem.isNotEmpty())
        return problem;

    if (settings.grainStarts && ! processor->getMainCloudSample().setGrainStartPositions (*settings.grainStarts))
    {
        const auto length = getSoundLength();
        const auto grainLength = processor->getMainCloudSample().grainLength.load();
        return "a grain start leaves no room for a whole " + juce::String (grainLength) + "-sample grain: the sample is "
               + juce::String (length) + " samples long after trimming its end, so starts go from 0 to "
               + juce::String (MainCloudSample::latestStart (length, grainLength));
    }

    return {};
}

namespace
{
// The MIDI file format lets a header chunk be longer than its six bytes, to be skipped; the
// framework's reader takes the first extra byte for the next chunk. The header is given to it
// with its six bytes only.
juce::MemoryBlock withSixByteHeader (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());

    if (bytes.getSize() < 14 || std::memcmp (data, "MThd", 4) != 0)
        return bytes;

    const auto headerLength = (size_t) juce::ByteOrder::bigEndianInt (data + 4);

    if (headerLength <= 6 || 8 + headerLength > bytes.getSize())
        return bytes;

    juce::MemoryBlock result (data, 14);
    const juce::uint8 six[] = { 0, 0, 0, 6 };
    result.copyFrom (six, 4, 4);
    result.append (data + 8 + headerLength, bytes.getSize() - 8 - headerLength);
    return result;
}

// The framework's limit on MIDI files, which are small.
constexpr int largestMidiFile = 200 * 1024 * 1024;
} // namespace

juce::String OfflineRender::readMidiFile()
{
    const auto& file = settings.midiFile;
    auto opened = RegularFileStream::open (file, "MIDI file");

    if (opened.stream == nullptr)
        return opened.problem;

    juce::MemoryBlock bytes;
    opened.stream->readIntoMemoryBlock (bytes, largestMidiFile);
    juce::MemoryInputStream stream (withSixByteHeader (bytes), true);
    juce::MidiFile midi;

    if (! midi.readFrom (stream, false))
        return file.getFileName().quoted() + " is not a Standard MIDI File";

    if (const auto problem = checkTiming (midi); problem.isNotEmpty())
        return file.getFileName().quoted() + " cannot be rendered: " + problem;

    // The steps' time source, which the instrument follows when asked to.
    tempoMap = std::make_unique<TempoMapPlayHead> (midi, settings.sampleRate);

    midi.convertTimestampTicksToSeconds();

    for (int track = 0; track < midi.getNumTracks(); ++track)
        events.addSequence (*midi.getTrack (track), 0.0);

    events.sort();

    for (int i = 0; i < events.getNumEvents(); ++i)
        if (const auto time = events.getEventPointer (i)->message.getTimeStamp(); ! std::isfinite (time) || time < 0.0)
            return file.getFileName().quoted() + " cannot be rendered: its timing gives an event a time of " + juce::String (time)
                   + " seconds";

    const auto seconds = events.getEndTime() + settings.tailSeconds;

    if (seconds > longestSeconds)
        return file.getFileName().quoted() + " cannot be rendered: with the tail it lasts " + juce::String (seconds, 1)
               + " seconds, and a render can last at most " + juce::String (longestSeconds / 3600.0, 0) + " hours";

    totalSamples = (juce::int64) std::ceil (seconds * settings.sampleRate);
    return {};
}

// A time division of 0 gives no time at all: the framework would divide by it.
juce::String OfflineRender::checkTiming (const juce::MidiFile& midi)
{
    const auto division = (int) midi.getTimeFormat();

    if (division == 0)
        return "its time division is 0 ticks per quarter note";

    if (division < 0 && (division & 0xff) == 0)
        return "its SMPTE time division has 0 ticks per frame";

    return {};
}

juce::int64 OfflineRender::getOutputBytes() const
{
    constexpr juce::int64 headerBytes = 100; // RIFF or RF64 headers, at most
    return headerBytes + totalSamples * 2 * (settings.bitsPerSample() / 8);
}

// The scale first, then the map over it, each over the state's.
juce::String OfflineRender::loadTuning()
{
    using Kind = Tuning::File;

    for (const auto& [kind, file] :
         { std::pair (Kind::scale, settings.tuningFile), std::pair (Kind::keyboardMap, settings.keyboardMapFile) })
        if (file)
            if (auto problem = processor->loadTuningFile (kind, *file); problem.isNotEmpty())
                return problem;

    return {};
}

juce::String OfflineRender::loadSample()
{
    return settings.sampleFile ? processor->loadSampleFile (*settings.sampleFile) : juce::String();
}

// Every setting, as the panel would set it; over a state, only those given.
void OfflineRender::applyInstrumentSettings()
{
    for (int id = 0; id < Settings::numIds; ++id)
        if (! settings.stateFile || settings.givenOnCommandLine[(size_t) id])
            processor->setSetting ((Settings::Id) id, settings.instrument[(Settings::Id) id]);
}

// A state's sound that cannot be played is refused, rather than rendered with another sound.
juce::String OfflineRender::restoreState()
{
    if (! settings.stateFile)
        return {};

    const auto state = StateFile::read (*settings.stateFile);

    if (state.problem.isNotEmpty())
        return state.problem;

    processor->setStateInformation (state.bytes.getData(), (int) state.bytes.getSize());

    if (const auto refusal = processor->takeRefusal(); refusal.isNotEmpty())
        return "the state " + settings.stateFile->getFileName().quoted() + " names a sound that cannot be played: " + refusal;

    return {};
}

int OfflineRender::getSoundLength() const
{
    return processor->getMainCloudSample().sampleBuffer.getNumSamples();
}

std::vector<float> OfflineRender::getGrainStarts() const
{
    auto& sample = processor->getMainCloudSample();
    const juce::ScopedLock held (sample.getEditLock());
    return sample.startsInUse();
}

bool OfflineRender::render (juce::AudioFormatWriter& writer, const std::function<bool()>& shouldStop,
                            const std::function<void (juce::int64)>& progress)
{
    juce::AudioBuffer<float> buffer (2, settings.blockSize);
    juce::MidiBuffer blockMidi;
    int nextEvent = 0;
    const bool followsTempoMap =
        processor->getSetting (Settings::followHostTempo) >= 0.5f || processor->getSetting (Settings::lockToBeat) >= 0.5f;

    for (juce::int64 done = 0; done < totalSamples; done += buffer.getNumSamples())
    {
        if (shouldStop())
            return false;

        // A block that would hold a tempo change ends before it: the next then starts at the new
        // tempo and position, and no step inside it is placed by the old.
        const auto untilTempoChange =
            followsTempoMap && tempoMap != nullptr ? tempoMap->nextChangeAfter (done) - done : totalSamples;
        const auto blockLength = (int) juce::jmin ((juce::int64) settings.blockSize, totalSamples - done, untilTempoChange);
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

        if (tempoMap != nullptr)
            tempoMap->moveTo (done);

        processor->processBlock (buffer, blockMidi);

        if (! writer.writeFromAudioSampleBuffer (buffer, 0, blockLength))
            return false;

        progress (done + blockLength);
    }

    return true;
}
