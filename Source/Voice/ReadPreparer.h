#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// Makes or frees the sound's octave levels on the message thread when the interpolation changes
// where nothing else can: a host's automation reaches the engine on the audio thread, which must
// not build them. Every other change prepares them itself, at once.
class ReadPreparer : private juce::Timer
{
public:
    // message thread. Asks a few times a second whether the reads need preparing, and prepares
    // them; only where a message loop runs (not in the offline renderer).
    ReadPreparer (std::function<bool()> needsPreparing, std::function<void()> prepare);
    // message thread
    ~ReadPreparer() override;

private:
    void timerCallback() override;

    std::function<bool()> readsNeedPreparing;
    std::function<void()> prepareReads;
};
