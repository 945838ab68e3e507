/*
 * Moves setting values between the engine's members and the host's parameters. put and get are
 * matching switches over the settings, one writing the member and the other reading it. Before a
 * block, applyHostChanges feeds what the host changed through put; withHostChanges lays pending
 * changes over a copy, and show and showAll pass the engine's values the other way. Until showTo
 * has supplied the parameters, the host side does nothing and the engine's values stand alone.
 */
#include "Processor/EngineSettings.h"

#include <algorithm>

EngineSettings::EngineSettings (MainCloudSample& sampleToSet, std::atomic<float>& volumeToSet)
    : sample (sampleToSet), volume (volumeToSet)
{
}

// Where each setting of the table lives in the engine: put there as the panel's operations put
// it, and read back from the members the voices read.
void EngineSettings::put (Settings::Id id, float value) noexcept
{
    // A setting with several parameters, such as the steps, has one case; the index tells which of
    // them is meant, so index 3 of the steps is pattern[3].
    const auto index = Settings::indexOf (id);
    const bool on = value != 0.0f;
    constexpr auto relaxed = std::memory_order_relaxed;

    switch ((int) Settings::settingOf (id).first) // the setting, by its first parameter
    {
        case Settings::tempo:
            // The cast drops the fraction: 120.7 is passed on as 120.
            sample.setTempo ((int) value);
            break;
        case Settings::volume:
            volume.store (value, relaxed);
            break;
        case Settings::fixPressure:
            sample.fixedVolume.store (on, relaxed);
            break;
        case Settings::dividerZone0:
            sample.setDividerForPressureZone (index, (int) value);
            break;
        case Settings::step1:
            sample.pattern[(size_t) index].store ((int) value, relaxed);
            break;
        case Settings::followHostTempo:
            sample.followHostTempo.store (on, relaxed);
            break;
        case Settings::lockToBeat:
            sample.lockToBeat.store (on, relaxed);
            break;
        case Settings::grainEdges:
            sample.softEdges.store (on, relaxed);
            break;
        case Settings::bendRange:
            sample.mpeConfiguration.setSettingRange ((int) value);
            break;
        case Settings::interpolation:
            // Limited before it becomes an enum, so that no number outside 0 to 2 is stored: 7
            // goes in as 2.
            sample.interpolation.store ((Interpolation) juce::jlimit (0, 2, (int) value), relaxed);
            break;
        case Settings::grainLength:
            sample.grainLength.store ((int) value, relaxed);
            break;
        case Settings::ownRate:
            sample.ownRate.store (on, relaxed);
            break;
        case Settings::pressureCurve:
            sample.pressureCurve.store ((PressureCurve) juce::jlimit (0, 3, (int) value), relaxed);
            break;
        case Settings::stereo:
            sample.stereo.store (on, relaxed);
            break;
        default:
            jassertfalse; // a setting of the table that reaches nothing in the engine
            break;
    }
}

float EngineSettings::get (Settings::Id id) const noexcept
{
    const auto index = Settings::indexOf (id);
    constexpr auto relaxed = std::memory_order_relaxed;

    // Each case here must read what the same case of put writes: newHostValues compares the host's
    // values with these, and a setting left out would read as 0.
    switch ((int) Settings::settingOf (id).first) // the setting, by its first parameter
    {
        case Settings::tempo:
            return (float) sample.getTempo();
        case Settings::volume:
            return volume.load (relaxed);
        case Settings::fixPressure:
            return sample.fixedVolume.load (relaxed) ? 1.0f : 0.0f;
        case Settings::dividerZone0:
            return (float) sample.getPressureZoneDivider (index);
        case Settings::step1:
            return (float) sample.getVolumeForStep (index);
        case Settings::followHostTempo:
            return sample.followHostTempo.load (relaxed) ? 1.0f : 0.0f;
        case Settings::lockToBeat:
            return sample.lockToBeat.load (relaxed) ? 1.0f : 0.0f;
        case Settings::grainEdges:
            return sample.softEdges.load (relaxed) ? 1.0f : 0.0f;
        case Settings::bendRange:
            return (float) sample.mpeConfiguration.getSettingRange();
        case Settings::interpolation:
            return (float) sample.interpolation.load (relaxed);
        case Settings::grainLength:
            return (float) sample.grainLength.load (relaxed);
        case Settings::ownRate:
            return sample.ownRate.load (relaxed) ? 1.0f : 0.0f;
        case Settings::pressureCurve:
            return (float) sample.pressureCurve.load (relaxed);
        case Settings::stereo:
            return sample.stereo.load (relaxed) ? 1.0f : 0.0f;
        default:
            break;
    }

    return 0.0f;
}

// The values are read one after another, not as one snapshot: what another thread puts meanwhile
// may be in the result or not.
Settings::Values EngineSettings::getAll() const noexcept
{
    Settings::Values values;

    for (int id = 0; id < Settings::numIds; ++id)
        values[(Settings::Id) id] = get ((Settings::Id) id);

    return values;
}

EngineSettings::HostValues EngineSettings::newHostValues (const HostParameters::Changes& changed) const noexcept
{
    // An empty entry means no change, which a plain float could not tell from a change to 0.
    HostValues values {};

    if (hostParameters == nullptr || std::none_of (changed.begin(), changed.end(), [] (bool c) { return c; }))
        return values;

    const auto host = hostParameters->read();
    // The engine's values go through asShown so that both sides are compared in the parameters'
    // form. If the engine's tempo shows as 120, a flagged 120 from the host gives no entry, and
    // 130 gives 130.
    const auto shown = hostParameters->asShown (getAll());

    for (int i = 0; i < Settings::numIds; ++i)
        if (const auto id = (Settings::Id) i; changed[(size_t) i] && host[id] != shown[id])
            values[(size_t) i] = host[id];

    return values;
}

void EngineSettings::applyHostChanges() noexcept
{
    if (hostParameters == nullptr)
        return;

    const auto values = newHostValues (hostParameters->takeHostChanges());

    for (int i = 0; i < Settings::numIds; ++i)
        if (values[(size_t) i])
            put ((Settings::Id) i, *values[(size_t) i]);
}

Settings::Values EngineSettings::withHostChanges() const noexcept
{
    auto settings = getAll();

    if (hostParameters == nullptr)
        return settings;

    // Peeks where applyHostChanges takes, and writes to the copy alone, so the engine is left as
    // it is and applying stays with the audio thread.
    const auto values = newHostValues (hostParameters->peekHostChanges());

    for (int i = 0; i < Settings::numIds; ++i)
        if (values[(size_t) i])
            settings[(Settings::Id) i] = *values[(size_t) i];

    return settings;
}

void EngineSettings::show (Settings::Id id)
{
    // All the settings are read and passed along, with the id naming the one to show.
    if (hostParameters != nullptr)
        hostParameters->show (id, getAll());
}

void EngineSettings::showAll()
{
    if (hostParameters != nullptr)
        hostParameters->showAll (getAll());
}
