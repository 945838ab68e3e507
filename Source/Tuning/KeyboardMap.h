#pragma once

#include "Tuning/TuningFileLines.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <variant>
#include <vector>

// Which degree of a scale each key plays, and where the scale stands, as a Scala keyboard map
// (.kbm) gives it: the keys retuned, the key of degree 0 (the middle note), the key whose frequency
// is given and that frequency, the degree at which the map's pattern repeats, and the pattern
// itself, "x" for a key that plays nothing.
class KeyboardMap
{
public:
    // A pattern longer than this is no keyboard map.
    static constexpr int longestPattern = 4096;

    // any thread. The map a file's text holds, or why it is none.
    static std::variant<KeyboardMap, TuningFileLines::Problem> read (const juce::String& text);

    // Every key the next degree, degree 0 on key 60, which sounds at 261.6256 Hz: the map of a
    // scale given alone.
    KeyboardMap() = default;

    // The degree a key plays in a scale of this many degrees, or nothing for a key left unmapped
    // or outside the keys retuned.
    std::optional<int> degreeOf (int key, int scaleDegrees) const noexcept;
    // The degree of the reference key, whose frequency is given (it may lie outside the keys
    // retuned); nothing when the pattern leaves it unmapped.
    std::optional<int> referenceDegree (int scaleDegrees) const noexcept;

    int getReferenceKey() const noexcept { return referenceKey; }
    double getReferenceFrequency() const noexcept { return referenceFrequency; }

private:
    std::optional<int> patternDegreeOf (int key, int scaleDegrees) const noexcept;

    int size = 0; // 0: every key the next degree, and no pattern
    int firstKey = 0, lastKey = 127, middleKey = 60, referenceKey = 60;
    double referenceFrequency = 440.0 * std::pow (2.0, -9.0 / 12.0);
    int formalOctave = 0;                    // the degree the pattern repeats at; 0: the scale's period
    std::vector<std::optional<int>> pattern; // from the middle key up; keys past its end are unmapped
};
