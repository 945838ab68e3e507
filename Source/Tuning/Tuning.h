#pragma once

#include "Tuning/KeyboardMap.h"
#include "Tuning/ScalaScale.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

// The tuning a musician chose: a Scala scale, a keyboard map, both or neither (twelve-tone equal
// temperament with A at 440 Hz, as the instrument always played), kept as the files' text so that
// a state carries it, and the frequency every key plays in it.
class Tuning
{
public:
    static constexpr int numKeys = 128;
    // Each key's frequency in hertz, 0 for a key that plays nothing.
    using Frequencies = std::array<double, numKeys>;

    struct Made;

    // The two files a tuning is made of.
    enum class File
    {
        scale,
        keyboardMap
    };

    // Twelve-tone equal temperament.
    Tuning() = default;

    // any thread. This tuning with one of its files in place of its own.
    Made with (File file, const juce::String& text) const;

    // any thread. This tuning with the scale a file's text holds, with its map kept.
    Made withScale (const juce::String& scaleText) const;
    // any thread. This tuning with the keyboard map a file's text holds, with its scale kept.
    Made withMap (const juce::String& mapText) const;
    // any thread. A tuning as a state holds it, each text empty for none; why it is none otherwise
    // (the problem says which text: "the scale, line 3: ...").
    static Made fromTexts (const juce::String& scaleText, const juce::String& mapText);

    bool isEqualTemperament() const noexcept { return scaleText.isEmpty() && mapText.isEmpty(); }
    const juce::String& getScaleText() const noexcept { return scaleText; }
    const juce::String& getMapText() const noexcept { return mapText; }
    // What the panel shows: the scale's description (or its number of notes), and "mapped" with a map.
    juce::String getName() const;
    // Every key's frequency; keys outside what twelve equal steps reach with the widest bend are
    // held at those limits, so no read speed runs away.
    Frequencies frequencies() const;

    bool operator== (const Tuning& other) const noexcept { return scaleText == other.scaleText && mapText == other.mapText; }

private:
    juce::String scaleText, mapText;
    ScalaScale scale = ScalaScale::twelveToneEqual();
    KeyboardMap map;
};

// The result of a change: the new tuning, or why the file was refused ("line 3: ...": the caller
// names the file) and nothing changes.
struct Tuning::Made
{
    std::optional<Tuning> tuning;
    juce::String problem;
};
