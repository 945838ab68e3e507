#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The lines of a scale or keyboard map file as the Scala formats read them: a line that begins with
// "!" is a comment, every other one counts, each with its line number for the file's refusals.
class TuningFileLines
{
public:
    // Why a file was refused: the line (from 1) and the reason.
    struct Problem
    {
        int line = 0;
        juce::String reason;

        juce::String describe() const { return "line " + juce::String (line) + ": " + reason; }
    };

    struct Line
    {
        int number = 0;
        juce::String text;
    };

    // any thread
    explicit TuningFileLines (const juce::String& text);

    // The next line that is no comment, or nothing at the end.
    std::optional<Line> next();
    // The next line that is neither a comment nor blank, or nothing at the end.
    std::optional<Line> nextWithText();
    // The line after the last one, for a file that ends too soon.
    int lineAfterEnd() const noexcept { return lines.size() + 1; }

private:
    juce::StringArray lines;
    int position = 0;
};
