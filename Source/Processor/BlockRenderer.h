#pragma once

#include "MainCloudSample.h"
#include "Mpe/MpeSynthesiser.h"
#include "Sync/BeatClock.h"
#include "Sync/BeatInBar.h"
#include "Sync/MidiClockFollower.h"
#include "Sync/PlayHeadReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <optional>

// The audio callback and what it reads: the twelve voices in an MPE synthesiser playing from the
// main sample, the tempo sources that set their beat grid, and the master volume.
//
// Thread rules: render runs on the audio thread only, with the processor's callback lock held;
// prepare runs while no block renders (the host prepares with the audio stopped); the sources are
// set under the callback lock. The volume is an atomic that any thread sets, and followedTempo one
// that any thread reads. Nothing here allocates, locks or waits once prepared.
class BlockRenderer
{
public:
    static constexpr int numVoices = 12;

    // MIDI that arrives beside the host's, placed at its sample positions in each block: the
    // application's JACK MIDI input.
    class MidiSource
    {
    public:
        virtual ~MidiSource() = default;
        // audio thread. Adds the events that fall in the next numSamples samples.
        virtual void addEventsForNextBlock (juce::MidiBuffer& midi, int numSamples) noexcept = 0;
    };

    // A tempo source beside the host's play head and the MIDI clock, which leads while it reports a
    // time: the application's JACK transport.
    class TimeSource
    {
    public:
        virtual ~TimeSource() = default;
        // audio thread. The time at the start of the next block, or nothing.
        virtual std::optional<MusicalTime> timeOfNextBlock() noexcept = 0;
    };

    // message thread. The sample must outlive the renderer.
    explicit BlockRenderer (MainCloudSample& sample);

    // while no block renders
    void prepare (double sampleRate);
    // audio thread. The voices' block, over the host's input channels below inputChannels; the
    // application (standalone) reads MIDI clock and the time source, a plug-in its host's play head.
    void render (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int inputChannels, int outputChannels,
                 juce::AudioPlayHead* playHead, bool standalone) noexcept;

    // with the callback lock held
    void setMidiSource (MidiSource* source) noexcept { midiSource = source; }
    void setTimeSource (TimeSource* source) noexcept { timeSource = source; }

    // The beat within the bar the host reported for the next block: written by the LV2 entry point
    // on the audio thread just before the block.
    BeatInBar& hostBeatInBar() noexcept { return beatInBar; }

    // any thread. The setting; the voices' output is scaled by it.
    std::atomic<float> volume { Settings::defaultOf (Settings::volume) };
    // any thread. The tempo the steps follow, as of the last block; 0 while none is followed.
    std::atomic<double> followedTempo { 0.0 };

private:
    void applyVolume (juce::AudioBuffer<float>& buffer) noexcept;
    MusicalTime readTempoSource (const juce::MidiBuffer& midi, int numSamples, juce::AudioPlayHead* playHead,
                                 bool standalone) noexcept;
    void followTempoSource (const juce::MidiBuffer& midi, int numSamples, juce::AudioPlayHead* playHead,
                            bool standalone) noexcept;
    const juce::MidiBuffer& withoutTransportMessages (const juce::MidiBuffer& midi) noexcept;

    MainCloudSample& sample;
    MpeSynthesiser synth;
    float playedVolume = Settings::defaultOf (Settings::volume); // the volume the last sample had
    bool volumeNotPlayedYet = true;
    MidiSource* midiSource = nullptr;
    TimeSource* timeSource = nullptr;
    PlayHeadReader playHeadReader;
    BeatInBar beatInBar;
    MidiClockFollower midiClockFollower;
    BeatClock beatClock;
    double preparedSampleRate = 0.0;
    static constexpr size_t reservedMidiBytes = 64 * 1024;
    juce::MidiBuffer midiForVoices;
};
