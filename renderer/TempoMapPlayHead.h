#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// A MIDI file's tempo map as a host's play head: the transport plays from the file's start, at 120
// beats per minute until the first Set Tempo event, as Standard MIDI Files define. The renderer
// moves it to each block's first sample before the block is processed. A file timed in SMPTE
// frames has no beats: the play head then reports nothing.
class TempoMapPlayHead : public juce::AudioPlayHead
{
public:
    TempoMapPlayHead (const juce::MidiFile& midi, double sampleRate);

    void moveTo (juce::int64 sample) noexcept { currentSample = sample; }

    // The first sample after `sample` at which a new tempo holds: a block ends before it, so that
    // every block plays at one tempo. The largest int64 where no change follows.
    juce::int64 nextChangeAfter (juce::int64 sample) const noexcept;

    juce::Optional<PositionInfo> getPosition() const override;

private:
    // From where a tempo starts, until the next one.
    struct Stretch
    {
        double startSeconds;
        double startQuarterNotes;
        double bpm;
    };

    std::vector<Stretch> stretches;
    double sampleRate;
    juce::int64 currentSample = 0;
};
