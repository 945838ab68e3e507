#pragma once

#include "Tuning/TuningFileLines.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <variant>
#include <vector>

// A scale as a Scala scale file (.scl) gives it: a description, then its degrees above the implicit
// 1/1, in cents or as ratios, the last one the interval at which the scale repeats.
class ScalaScale
{
public:
    // More degrees than any scale a keyboard of 128 keys can use is no scale.
    static constexpr int mostDegrees = 4096;

    // any thread. The scale a file's text holds, or why it is none.
    static std::variant<ScalaScale, TuningFileLines::Problem> read (const juce::String& text);

    // Twelve equal steps to the octave: the scale a keyboard map alone plays.
    static ScalaScale twelveToneEqual();

    const juce::String& getDescription() const noexcept { return description; }
    int getNumDegrees() const noexcept { return (int) cents.size(); }
    // The pitch of any degree in cents above degree 0, repeating at the last degree (a scale of no
    // degrees has only its 1/1).
    double centsOf (int degree) const noexcept;

private:
    juce::String description;
    std::vector<double> cents; // of degrees 1 to n
};
