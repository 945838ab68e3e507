#pragma once

#include "MainCloudSample.h"
#include "Parameters/HostParameters.h"
#include "Settings/SettingsTable.h"

#include <array>
#include <atomic>
#include <optional>

// Each setting of the table has one owner: the engine member the voices (or the master volume)
// read. The host parameters show those values; what the host changes reaches them before the next
// block, and what the panel or a restore changes is shown to the host. This is the one place where
// a setting is bound to its member.
//
// Thread rules: put and get run on any thread (every member is an atomic; the bend range is the
// MPE configuration's own); applyHostChanges runs on the audio thread only; show and showAll run
// on the message thread or a host's thread restoring a state, never on the audio thread.
class EngineSettings
{
public:
    // message thread. The engine and the volume must outlive the settings.
    EngineSettings (MainCloudSample& sample, std::atomic<float>& volume);

    // message thread. The parameters the host sees, once they are made.
    void showTo (HostParameters& parameters) noexcept { hostParameters = &parameters; }

    // any thread. Puts a setting into the engine, where it plays from the next block.
    void put (Settings::Id id, float value) noexcept;
    // any thread. A setting as the engine plays it, and all of them.
    float get (Settings::Id id) const noexcept;
    Settings::Values getAll() const noexcept;

    // audio thread, before each block. What the host changed since the last block, where it differs
    // from what the engine plays (a host that sends back the values it was shown changes nothing).
    void applyHostChanges() noexcept;
    // any thread but the audio thread. What the next block will play: the engine's settings, with
    // what the host changed that the engine has not yet taken.
    Settings::Values withHostChanges() const noexcept;

    // Tells the host of a setting's value, or of all.
    void show (Settings::Id id);
    void showAll();

private:
    using HostValues = std::array<std::optional<float>, Settings::numIds>;
    HostValues newHostValues (const HostParameters::Changes& changed) const noexcept;

    MainCloudSample& sample;
    std::atomic<float>& volume;
    HostParameters* hostParameters = nullptr;
};
