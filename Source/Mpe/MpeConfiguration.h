#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

// How the MPE controller at the instrument's input says it is set up, and how far its notes bend.
//
// Until a controller says otherwise the instrument hears every channel as a note channel (the
// framework's legacy mode) and bends notes by the bend range setting. A controller that sends the
// MPE Configuration Message (RPN 6 on channel 1 for the lower zone, on channel 16 for the upper)
// sets its zones, each with the MPE defaults: its member channels bend 48 semitones, its master
// channel 2, and the master channel's bend moves every note of its zone; a zone of no member
// channels ends, and with no zone left the instrument is back in legacy mode. Pitch-bend
// sensitivity (RPN 0, whole semitones with an optional fine part in cents) sets, in a zone, the
// member channels' range when it comes on any of them (for all of them, as MPE says) and the master
// range on its master channel, and in legacy mode the one range of every channel. What a controller sets holds until
// the setting is moved again.
//
// Everything but the setting and the report of the range in use is read and written on the audio
// thread only, inside the synthesiser's handling of each message, where the voices read it too.
class MpeConfiguration
{
public:
    // What reading a message did.
    struct Heard
    {
        bool configuration = false; // the message belongs to an RPN (or NRPN) message, not to the notes
        bool layoutChanged = false; // the zones or legacy mode changed: the synthesiser must follow
    };

    // message thread. In legacy mode, bending by the setting's range.
    explicit MpeConfiguration (int settingSemitones);

    // audio thread. Reads every message before the synthesiser does.
    Heard read (const juce::MidiMessage& message) noexcept;
    // audio thread, before each block. A bend range setting moved since the last call is used from
    // now on, over what a controller set.
    void takeSettingChange() noexcept;

    // audio thread. Whether every channel is a note channel, and the zones otherwise.
    bool isLegacy() const noexcept { return legacy; }
    const juce::MPEZoneLayout& getLayout() const noexcept { return layout; }
    // audio thread. The bend range of legacy mode, in semitones.
    float getLegacyRange() const noexcept { return legacyRange; }

    // audio thread. How far a note is bent, in semitones: its own bend and its zone's master bend,
    // as the framework would work it out with these ranges.
    float bendOf (const juce::MPENote& note) const noexcept;

    // message thread. The bend range setting, in whole semitones.
    void setSettingRange (int semitones) noexcept;
    // any thread
    int getSettingRange() const noexcept { return settingRange.load (std::memory_order_relaxed); }
    // any thread. How far notes on note channels bend now (in legacy mode, or on the member
    // channels of the lower zone, else the upper), and whether a controller set it.
    float getRangeInUse() const noexcept { return rangeInUse.load (std::memory_order_relaxed); }
    bool isSetByController() const noexcept { return setByController.load (std::memory_order_relaxed); }

    // The ranges a new zone starts with.
    static constexpr float defaultMemberRange = 48.0f, defaultMasterRange = 2.0f;
    // The widest bend the framework allows, and the MPE standard's own limit.
    static constexpr float widestRange = 96.0f;

private:
    // Where an RPN message stands on one channel.
    struct ChannelRpn
    {
        int parameter = -1; // the RPN selected, or -1 for none (or an NRPN)
        int msb = 127, lsb = 127;
        bool isRegistered = false;
        int coarse = -1;      // the data entry MSB received since the parameter was selected
        int pendingFine = -1; // a data entry LSB received before it
    };

    struct ZoneRanges
    {
        float member = defaultMemberRange, master = defaultMasterRange;
    };

    bool readController (int channel, int controller, int value) noexcept;
    bool setParameter (int channel, int parameter, int coarse, int fine) noexcept;
    bool setZone (int channel, int memberChannels) noexcept;
    void setBendRange (int channel, float semitones) noexcept;
    void publish() noexcept;

    std::array<ChannelRpn, 16> rpn {};
    std::array<juce::MPEValue, 16> lastBend {};
    juce::MPEZoneLayout layout;
    ZoneRanges lower, upper;
    bool legacy = true;
    float legacyRange;

    std::atomic<int> settingRange, settingMoves { 0 };
    int settingMovesTaken = 0;
    std::atomic<float> rangeInUse;
    std::atomic<bool> setByController { false };
};
