#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <thread>

// Every setting of the panel as a host parameter, so that hosts can show, automate and recall it.
// The IDs are stored in hosts' sessions (and the VST3 parameter IDs are derived from them): never
// rename one, only add.
//
// The engine's settings stay the truth; the parameters show them. A setting changed by the
// instrument (the panel, a restored state) is shown through show(), which the host hears of; a
// parameter changed by the host is noted, and taken by the audio thread with takeHostChanges()
// before its next block, to be applied through the same operations the panel uses. Noting a
// change neither allocates, locks nor waits, on whatever thread the host changes it.
class HostParameters : private juce::AudioProcessorParameter::Listener
{
public:
    enum Id
    {
        tempo,
        volume,
        fixPressure,
        dividerZone0,
        dividerZone1,
        dividerZone2,
        step1,
        step8 = step1 + 7,
        followHostTempo,
        lockToBeat,
        grainEdges,
        numParameters
    };

    // The settings as plain values, as the engine holds them.
    struct Values
    {
        int tempo = 150;
        float volume = 0.2f;
        bool fixPressure = false;
        std::array<int, 3> dividers { 1, 1, 1 };
        std::array<bool, 8> steps { true, true, true, true, true, true, true, true };
        bool followHostTempo = false;
        bool lockToBeat = false;
        bool softEdges = false;
    };

    // message thread. Makes the parameters and hands them to the processor, which owns them.
    explicit HostParameters (juce::AudioProcessor& processor);
    ~HostParameters() override;

    // any thread. The parameters' values, as engine values.
    Values read() const noexcept;
    // any thread. What the engine's values look like as parameter values (the volume rounded as its
    // parameter holds it).
    Values asShown (const Values& engine) const noexcept;

    // message thread, or the thread that sets up the instrument. Shows the engine's value of one
    // setting, or of all, telling the host of each that changed.
    void show (Id id, const Values& engine);
    void showAll (const Values& engine);

    // audio thread, or any thread while the audio thread waits. Which parameters the host changed
    // since the last call; each is reported once.
    std::array<bool, numParameters> takeHostChanges() noexcept;
    // message thread. The same for the panel, which follows the host's changes.
    std::array<bool, numParameters> takeHostChangesForPanel() noexcept;

    // message thread. An edit on the panel, for the host's touch and latch automation.
    void beginGesture (Id id) { parameter (id).beginChangeGesture(); }
    void endGesture (Id id) { parameter (id).endChangeGesture(); }

    // any thread
    juce::RangedAudioParameter& parameter (Id id) const noexcept { return *parameters[(size_t) id]; }
    static const char* idText (Id id) noexcept;

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    float normalisedValue (Id id, const Values& values) const noexcept;

    std::array<juce::RangedAudioParameter*, numParameters> parameters {};
    static std::array<bool, numParameters> take (std::array<std::atomic<bool>, numParameters>& flags) noexcept;

    std::array<std::atomic<bool>, numParameters> changedByHost {}, changedForPanel {};
    std::atomic<std::thread::id> showingThread {};
    int firstIndex = 0; // the processor's index of the first parameter
};
