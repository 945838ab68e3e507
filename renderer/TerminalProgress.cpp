/*
 * Keeps one line on standard error up to date by drawing over it. update decides whether a draw is
 * due, draw writes the line and notes that it did, and finish erases it on the strength of that
 * note.
 */
#include "TerminalProgress.h"

#include <cstdio>
#include <unistd.h>

namespace
{
constexpr double quietSeconds = 1.5; // renders shorter than this never show a bar
constexpr double redrawSeconds = 0.2;
constexpr int barWidth = 30;

double now()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}
} // namespace

// A total of at least 1 keeps draw from dividing by zero.
TerminalProgress::TerminalProgress (juce::int64 totalSamples, double sampleRate)
    : total (juce::jmax ((juce::int64) 1, totalSamples)), rate (sampleRate), enabled (isatty (STDERR_FILENO) != 0),
      startTime (now())
{
}

void TerminalProgress::update (juce::int64 samplesDone)
{
    if (! enabled)
        return;

    const auto time = now();
    const auto elapsed = time - startTime;

    if (elapsed < quietSeconds || time - lastDrawTime < redrawSeconds)
        return;

    lastDrawTime = time;
    draw (samplesDone, elapsed);
}

void TerminalProgress::draw (juce::int64 samplesDone, double elapsedSeconds)
{
    const double fraction = (double) samplesDone / (double) total;
    const int filled = juce::jlimit (0, barWidth, (int) (fraction * barWidth));
    // Assumes the rest goes at the average speed so far: a quarter done in 3 seconds leaves 3 *
    // 0.75 / 0.25 = 9.
    const double secondsLeft = fraction > 0.0 ? elapsedSeconds * (1.0 - fraction) / fraction : 0.0;

    // The carriage return starts over on the same line, and the closing escape code clears what a
    // longer earlier line left behind.
    const auto line = "\r[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", barWidth - filled)
                      + "] " + juce::String ((double) samplesDone / rate, 1) + " s of " + juce::String ((double) total / rate, 1)
                      + " s rendered, about " + juce::String (juce::roundToInt (secondsLeft)) + " s left \x1b[K";

    std::fputs (line.toRawUTF8(), stderr);
    std::fflush (stderr);
    drawn = true;
}

void TerminalProgress::finish()
{
    if (drawn)
    {
        std::fputs ("\r\x1b[K", stderr);
        std::fflush (stderr);
    }
}
