#pragma once

#include <juce_core/juce_core.h>

// A progress bar on standard error for renders that take a while: only when standard error is a
// terminal (scripts stay quiet), and only once a render has run for a moment.
class TerminalProgress
{
public:
    TerminalProgress (juce::int64 totalSamples, double sampleRate);

    void update (juce::int64 samplesDone);
    // Removes the bar, if one was drawn.
    void finish();

private:
    void draw (juce::int64 samplesDone, double elapsedSeconds);

    const juce::int64 total;
    const double rate;
    const bool enabled;
    const double startTime;
    double lastDrawTime = 0.0;
    bool drawn = false;
};
