#pragma once

#include "Settings/SettingValues.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <thread>

// Every setting of the table as a host parameter, so that hosts can show, automate and recall it.
//
// The engine's settings stay the truth; the parameters show them. A setting changed by the
// instrument (the panel, a restored state) is shown through show(), which the host hears of; a
// parameter changed by the host is noted, and taken by the audio thread with takeHostChanges()
// before its next block, to be applied through the same operations the panel uses. Noting a
// change neither allocates, locks nor waits, on whatever thread the host changes it.
class HostParameters : private juce::AudioProcessorParameter::Listener
{
public:
    using Changes = std::array<bool, Settings::numIds>;

    // message thread. Makes the parameters and hands them to the processor, which owns them.
    explicit HostParameters (juce::AudioProcessor& processor);
    ~HostParameters() override;

    // any thread. The parameters' values, as engine values.
    Settings::Values read() const noexcept;
    // any thread. What the engine's values look like as parameter values: in range, whole numbers
    // whole, the volume rounded as its parameter holds it.
    Settings::Values asShown (const Settings::Values& engine) const noexcept;

    // message thread, or the thread that sets up the instrument. Shows the engine's value of one
    // setting, telling the host if it changed (or in any case), or of all, telling the host of each.
    void show (Settings::Id id, const Settings::Values& engine, bool evenIfUnchanged = false);
    void showAll (const Settings::Values& engine);

    // audio thread, or any thread while the audio thread waits. Which parameters the host changed
    // since the last call; each is reported once.
    Changes takeHostChanges() noexcept;
    // any thread. The same, leaving them for the audio thread to take.
    Changes peekHostChanges() const noexcept;
    // message thread. Which parameters changed since the last call, by the host or shown by the
    // instrument (a restored state, a preset), for the panel to follow.
    Changes takeChangesForPanel() noexcept;

    // message thread. An edit on the panel, for the host's touch and latch automation.
    void beginGesture (Settings::Id id) { parameter (id).beginChangeGesture(); }
    void endGesture (Settings::Id id) { parameter (id).endChangeGesture(); }

    // any thread
    juce::RangedAudioParameter& parameter (Settings::Id id) const noexcept { return *parameters[(size_t) id]; }

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    static Changes take (std::array<std::atomic<bool>, Settings::numIds>& flags) noexcept;

    std::array<juce::RangedAudioParameter*, Settings::numIds> parameters {};
    std::array<std::atomic<bool>, Settings::numIds> changedByHost {}, changedForPanel {};
    std::atomic<std::thread::id> showingThread {};
    int firstIndex = 0; // the processor's index of the first parameter
};
