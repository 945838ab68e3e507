#pragma once

#include <array>
#include <cstddef>

// Every setting of the instrument, declared once: the host parameters made from it, the saved
// state's attribute, the renderer's option with its help, the range and the one default. The host
// parameters (HostParameters), the state's writer and reader (PluginState), the renderer's options
// and --help (RenderSettings) and the processor's apply-and-report code are all made from this
// table; the processor's putIntoEngine and getSetting say where each setting lives in the engine.
//
// The defaults are the panel's: a fresh instrument plays them, its host parameters show them, and
// its panel opens at them (so the panel's opening values, volume 0.2 and dividers 1, 2 and 4, change
// nothing and record nothing), before and after the panel opens alike; the renderer starts from
// them too.
namespace Settings
{
// The host parameters, in the order hosts list them. Hosts keep the IDs in their sessions, and the
// VST3 parameter IDs are derived from them: new ones go at the end; none is ever renamed.
enum Id
{
    tempo,
    volume,
    fixPressure,
    dividerZone0,
    dividerZone1,
    dividerZone2,
    step1,
    step2,
    step3,
    step4,
    step5,
    step6,
    step7,
    step8,
    followHostTempo,
    lockToBeat,
    grainEdges,
    bendRange,
    interpolation,
    grainLength,
    ownRate,
    pressureCurve,
    stereo,
    numIds
};

// The most values one setting has: the pattern's eight steps.
constexpr int maxValues = 8;

enum class Kind
{
    whole,   // whole numbers from lowest to highest
    decimal, // numbers from lowest to highest, skewed for the host as the panel's control is
    onOff,   // 1 or 0
    choice   // the index of one of its choices' names
};

// One setting: one value, or several alike (the three dividers, the eight steps), each with a host
// parameter of its own and all of them in one state attribute and one renderer option.
struct Setting
{
    Id first;                 // its first host parameter; the others follow it
    int count = 1;            // how many values it has
    const char* parameterId;  // the host parameter's ID; with several, each ID adds its number
    int firstNumber = 0;      // the number of the first of several: "dividerZone0", "step1"
    const char* name;         // what hosts show; with several, each name adds its number
    Kind kind = Kind::onOff;  //
    float lowest = 0.0f;      // the range of a whole or decimal value
    float highest = 1.0f;     //
    float skew = 1.0f;        // of a decimal value, for the host's 0-to-1 scale
    const char* choices = ""; // a choice's names, comma-separated, in the state and on the command line
    std::array<float, maxValues> defaults {};
    const char* attribute = "";      // in the saved state
    int sinceVersion = 1;            // the state version that brought it
    bool keptOnlyWhenChosen = false; // in the state only away from its default; absent means the default
    const char* option = "";         // the renderer's option, without its dashes; an on/off option is a flag
    const char* valueName = "";      // what the renderer's help calls its value
    const char* help = "";           // the help line: {range} and {default} stand for the setting's own
    const char* rule = "";           // what the renderer says of a value it cannot take
    const char* countRule = "";      // ... and of a list of the wrong length

    constexpr Setting (Id firstId, const char* parameterIdText, const char* shownName)
        : first (firstId), parameterId (parameterIdText), name (shownName)
    {
    }

    constexpr Setting several (int howMany, int numberOfFirst) const
    {
        auto s = *this;
        s.count = howMany;
        s.firstNumber = numberOfFirst;
        return s;
    }
    constexpr Setting whole (int from, int to) const { return ranged (Kind::whole, (float) from, (float) to, 1.0f); }
    constexpr Setting decimal (float from, float to, float skewFactor) const
    {
        return ranged (Kind::decimal, from, to, skewFactor);
    }
    // A whole value whose host scale gives the low values more of its travel.
    constexpr Setting skewed (float skewFactor) const
    {
        auto s = *this;
        s.skew = skewFactor;
        return s;
    }
    constexpr Setting onOff() const { return ranged (Kind::onOff, 0.0f, 1.0f, 1.0f); }
    constexpr Setting choice (const char* names, int numNames) const
    {
        auto s = ranged (Kind::choice, 0.0f, (float) (numNames - 1), 1.0f);
        s.choices = names;
        return s;
    }
    constexpr Setting startingAt (float value) const
    {
        auto s = *this;
        for (auto& d : s.defaults)
            d = value;
        return s;
    }
    constexpr Setting startingAt (std::array<float, maxValues> values) const
    {
        auto s = *this;
        s.defaults = values;
        return s;
    }
    constexpr Setting inState (const char* attributeName, int version = 1) const
    {
        auto s = *this;
        s.attribute = attributeName;
        s.sinceVersion = version;
        return s;
    }
    // A refinement the instrument did not always have: a state written at its default stays as it
    // was before it came, and a state without it plays the default.
    constexpr Setting inStateWhenChosen (const char* attributeName, int version) const
    {
        auto s = inState (attributeName, version);
        s.keptOnlyWhenChosen = true;
        return s;
    }
    constexpr Setting onCommandLine (const char* optionName, const char* value, const char* helpLine, const char* valueRule,
                                     const char* listRule = "") const
    {
        auto s = *this;
        s.option = optionName;
        s.valueName = value;
        s.help = helpLine;
        s.rule = valueRule;
        s.countRule = listRule;
        return s;
    }
    constexpr Setting asFlag (const char* optionName, const char* helpLine) const
    {
        return onCommandLine (optionName, "", helpLine, "");
    }

    constexpr bool holds (Id id) const { return id >= first && id < first + count; }
    constexpr Id idOf (int index) const { return (Id) (first + index); }

private:
    constexpr Setting ranged (Kind k, float from, float to, float skewFactor) const
    {
        auto s = *this;
        s.kind = k;
        s.lowest = from;
        s.highest = to;
        s.skew = skewFactor;
        return s;
    }
};

// In the order of the saved state's attributes.
inline constexpr Setting table[] = {
    Setting (tempo, "tempo", "Tempo")
        .whole (0, 500)
        .startingAt (150.0f)
        .inState ("tempo")
        .onCommandLine ("tempo", "BPM", "steps per beat are set by the dividers; {range} (default {default})",
                        "the tempo must be a whole number of beats per minute from {range}"),
    Setting (volume, "volume", "Volume")
        .decimal (0.0f, 1.0f, 0.5f)
        .startingAt (0.2f)
        .inState ("volume")
        .onCommandLine ("volume", "GAIN", "master volume, {range} (default {default})",
                        "the master volume must be a number from {range}"),
    Setting (fixPressure, "fixPressure", "Fix pressure")
        .onOff()
        .startingAt (0.0f)
        .inState ("fixedVolume")
        .asFlag ("fix-pressure", "play every note at full level, whatever its pressure"),
    Setting (step1, "step", "Step ")
        .several (8, 1)
        .onOff()
        .startingAt (1.0f)
        .inState ("pattern")
        .onCommandLine ("pattern", "DIGITS", "eight steps, 1 on and 0 off (default {default})",
                        "the pattern must be eight digits, each 1 (step on) or 0 (step off), like 10110111"),
    Setting (dividerZone0, "dividerZone", "Divider of zone ")
        .several (3, 0)
        .whole (0, 99)
        .startingAt ({ 1.0f, 2.0f, 4.0f })
        .inState ("dividers")
        .onCommandLine ("dividers", "A,B,C", "dividers of pressure zones 0, 1 and 2; {range} (default {default})",
                        "each divider must be a whole number from {range} (0 keeps the zone silent)",
                        "give three dividers, for pressure zones 0, 1 and 2, like 1,2,4"),
    Setting (grainEdges, "grainEdges", "Grain edges")
        .choice ("hard,soft", 2)
        .startingAt (0.0f)
        .inState ("grainEdges")
        .onCommandLine ("grain-edges", "E",
                        "hard (every grain switched on and off at once) or soft (every edge of a grain, and each note's start "
                        "and end, faded over 2 ms); default {default}",
                        "the grain edges are hard (switched at once) or soft (faded over 2 ms)"),
    Setting (followHostTempo, "followHostTempo", "Follow tempo")
        .onOff()
        .startingAt (0.0f)
        .inState ("followHostTempo")
        .asFlag ("follow-midi-tempo", "the beat follows the MIDI file's tempo map (120 beats per minute until its first tempo "
                                      "event) instead of --tempo, for each note at its start"),
    Setting (lockToBeat, "lockToBeat", "Lock to beat")
        .onOff()
        .startingAt (0.0f)
        .inState ("lockToBeat")
        .asFlag ("lock-to-beat", "every step on the file's beats: a note with divider D plays grain 0 on every 8/D quarter "
                                 "notes from the file's start, as if the song's transport played from its first tick; with "
                                 "--follow-midi-tempo, a render lines up with the song sample for sample. Both do nothing for "
                                 "a file timed in SMPTE frames, which has no beats"),
    Setting (bendRange, "bendRange", "Bend range")
        .whole (1, 96)
        .startingAt (12.0f)
        .inState ("bendRange", 2)
        .onCommandLine ("bend-range", "SEMITONES",
                        "how far a full pitch bend moves a note, for controllers that send no MPE configuration; "
                        "{range} (default {default}); a controller's own pitch-bend sensitivity or MPE configuration "
                        "in the MIDI file takes over",
                        "the bend range must be a whole number of semitones from {range}"),
    Setting (interpolation, "interpolation", "Interpolation")
        .choice ("none,linear,sinc", 3)
        .startingAt (0.0f)
        .inStateWhenChosen ("interpolation", 2)
        .onCommandLine ("interpolation", "MODE",
                        "how grains are read between the sound's samples: none (the sample at the read position's "
                        "whole part), linear, or sinc (band-limited: no stair steps, nothing folded back); default {default}",
                        "the interpolation is none, linear or sinc"),
    // Half the host's travel goes to grains of up to about 2,000 samples.
    Setting (grainLength, "grainLength", "Grain length")
        .whole (16, 65536)
        .skewed (0.2f)
        .startingAt (1000.0f)
        .inStateWhenChosen ("grainLength", 2)
        .onCommandLine ("grain-length", "N",
                        "how many samples of the sound a grain reads before it starts again; {range} (default {default}); "
                        "a sound no longer than a grain plays from its start as one grain",
                        "the grain length must be a whole number of samples from {range}"),
    Setting (ownRate, "ownRate", "Own rate")
        .onOff()
        .startingAt (0.0f)
        .inStateWhenChosen ("ownRate", 2)
        .asFlag ("own-rate", "play the sound at the rate it was recorded at (a 48 kHz sound sounds the same in a render "
                             "at any rate) instead of taking its samples at the render's rate"),
    Setting (pressureCurve, "pressureCurve", "Pressure curve")
        .choice ("classic,linear,square,cube", 4)
        .startingAt (0.0f)
        .inStateWhenChosen ("pressureCurve", 2)
        .onCommandLine ("pressure-curve", "CURVE",
                        "how a note's pressure sets its level: classic (the strike's pressure to the fourth power, then "
                        "the pressure itself once it changes), or linear, square or cube, the same at the strike and "
                        "after; default {default}",
                        "the pressure curve is classic, linear, square or cube"),
    Setting (stereo, "stereo", "Stereo")
        .onOff()
        .startingAt (0.0f)
        .inStateWhenChosen ("stereo", 2)
        .asFlag ("stereo", "keep a sound's first two channels and play its left channel on the left and its right on the "
                           "right, instead of its first channel on both"),
};

// any thread. The setting that a host parameter belongs to.
constexpr const Setting& settingOf (Id id)
{
    for (const auto& setting : table)
        if (setting.holds (id))
            return setting;

    return table[0];
}

// any thread. Which of its setting's values a host parameter is: 0 for the first.
constexpr int indexOf (Id id)
{
    return id - settingOf (id).first;
}

// any thread. A host parameter's one default.
constexpr float defaultOf (Id id)
{
    return settingOf (id).defaults[(size_t) indexOf (id)];
}

// Each host parameter belongs to exactly one setting.
constexpr bool everyIdHasOneSetting()
{
    for (int id = 0; id < numIds; ++id)
    {
        int holders = 0;
        for (const auto& setting : table)
            holders += setting.holds ((Id) id) ? 1 : 0;
        if (holders != 1)
            return false;
    }
    return true;
}
static_assert (everyIdHasOneSetting());
} // namespace Settings
