#pragma once

#include "Sync/BeatInBar.h"
#include "Sync/MeterMap.h"
#include "Sync/MusicalTime.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

// Reads a host's play head at the start of each block, and fills in what some hosts leave out.
//
// Blocks without a report: the framework's LV2 client gives a position only in the blocks whose
// host sent a time:Position (jalv sends one when its transport changes), and none in the blocks
// between. The last report is then taken to run on: its position advanced by the samples since,
// at its tempo, while it plays.
//
// Reports without a position in beats: the framework's LV2 client reads the beat position only
// from time:beat, which neither Ardour nor jalv sends; they send the sample position, the tempo,
// the bar, the beat within the bar and the meter, and the client drops the beat within the bar.
// Where the plug-in's LV2 entry point read it beside the client (BeatInBar), the position is the
// bar's start plus that beat, exact in any song. Otherwise, while the transport plays on without a
// jump, the position is carried on at the reported tempo; a tempo that changed within a block is
// taken to have changed on the block's first whole beat, where tempo marks stand. From a
// standstill or after a jump it is worked out from the sample position as if the tempo had always
// been the reported one, held inside the reported bar. Bars count in the meters heard (MeterMap):
// a meter change the transport played through moves every later bar's start, as it does the song's.
class PlayHeadReader
{
public:
    // audio thread, at the start of every block
    MusicalTime nextBlock (juce::AudioPlayHead* playHead, double sampleRate, int numSamples,
                           const BeatInBar& beatInBar = {}) noexcept;

private:
    MusicalTime fromReport (const juce::AudioPlayHead::PositionInfo& report, double sampleRate,
                            const BeatInBar& beatInBar) const noexcept;
    std::optional<double> fromBarAndBeat (const juce::AudioPlayHead::PositionInfo& report,
                                          const BeatInBar& beatInBar) const noexcept;
    double carriedOn (double newBpm, double sampleRate) const noexcept;
    double fromSamplePosition (const juce::AudioPlayHead::PositionInfo& report, double bpm, double sampleRate) const noexcept;
    void hearMeter (const juce::AudioPlayHead::PositionInfo& report) noexcept;
    static std::optional<double> quarterNotesPerBar (const juce::AudioPlayHead::PositionInfo& report) noexcept;

    // What the last block was, and where its transport stands after it.
    MusicalTime last;
    bool hasReport = false;
    std::int64_t lastBlockSamples = 0;
    std::optional<std::int64_t> samplePositionAfter;
    MeterMap meters;
    std::optional<std::int64_t> lastBar; // of the last report that said it
};
