#include "Parameters/HostParameters.h"

namespace
{
const char* const ids[] = { "tempo", "volume", "fixPressure",     "dividerZone0", "dividerZone1", "dividerZone2",
                            "step1", "step2",  "step3",           "step4",        "step5",        "step6",
                            "step7", "step8",  "followHostTempo", "lockToBeat",   "grainEdges" };
static_assert (std::size (ids) == HostParameters::numParameters);

constexpr int versionHint = 1;

juce::ParameterID parameterId (HostParameters::Id id)
{
    return { HostParameters::idText (id), versionHint };
}
} // namespace

const char* HostParameters::idText (Id id) noexcept
{
    return ids[(size_t) id];
}

HostParameters::HostParameters (juce::AudioProcessor& processor)
{
    const Values defaults;
    std::array<std::unique_ptr<juce::RangedAudioParameter>, numParameters> made;

    made[tempo] = std::make_unique<juce::AudioParameterInt> (parameterId (tempo), "Tempo", 0, 500, defaults.tempo);
    made[volume] = std::make_unique<juce::AudioParameterFloat> (
        parameterId (volume), "Volume", juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 0.5f), defaults.volume);
    made[fixPressure] =
        std::make_unique<juce::AudioParameterBool> (parameterId (fixPressure), "Fix pressure", defaults.fixPressure);

    for (int zone = 0; zone < 3; ++zone)
    {
        const auto id = (Id) (dividerZone0 + zone);
        made[(size_t) id] = std::make_unique<juce::AudioParameterInt> (parameterId (id), "Divider of zone " + juce::String (zone),
                                                                       0, 99, defaults.dividers[(size_t) zone]);
    }

    for (int step = 0; step < 8; ++step)
    {
        const auto id = (Id) (step1 + step);
        made[(size_t) id] = std::make_unique<juce::AudioParameterBool> (parameterId (id), "Step " + juce::String (step + 1),
                                                                        defaults.steps[(size_t) step]);
    }

    made[followHostTempo] =
        std::make_unique<juce::AudioParameterBool> (parameterId (followHostTempo), "Follow tempo", defaults.followHostTempo);
    made[lockToBeat] = std::make_unique<juce::AudioParameterBool> (parameterId (lockToBeat), "Lock to beat", defaults.lockToBeat);
    made[grainEdges] = std::make_unique<juce::AudioParameterChoice> (
        parameterId (grainEdges), "Grain edges", juce::StringArray { "hard", "soft" }, (int) defaults.softEdges);

    for (size_t i = 0; i < made.size(); ++i)
    {
        parameters[i] = made[i].get();
        parameters[i]->addListener (this);
        processor.addParameter (made[i].release());
    }

    firstIndex = parameters[0]->getParameterIndex();
}

HostParameters::~HostParameters()
{
    for (auto* parameter : parameters)
        parameter->removeListener (this);
}

HostParameters::Values HostParameters::read() const noexcept
{
    Values values;
    values.tempo = dynamic_cast<juce::AudioParameterInt&> (parameter (tempo)).get();
    values.volume = dynamic_cast<juce::AudioParameterFloat&> (parameter (volume)).get();
    values.fixPressure = dynamic_cast<juce::AudioParameterBool&> (parameter (fixPressure)).get();

    for (int zone = 0; zone < 3; ++zone)
        values.dividers[(size_t) zone] = dynamic_cast<juce::AudioParameterInt&> (parameter ((Id) (dividerZone0 + zone))).get();

    for (int step = 0; step < 8; ++step)
        values.steps[(size_t) step] = dynamic_cast<juce::AudioParameterBool&> (parameter ((Id) (step1 + step))).get();

    values.followHostTempo = dynamic_cast<juce::AudioParameterBool&> (parameter (followHostTempo)).get();
    values.lockToBeat = dynamic_cast<juce::AudioParameterBool&> (parameter (lockToBeat)).get();
    values.softEdges = dynamic_cast<juce::AudioParameterChoice&> (parameter (grainEdges)).getIndex() == 1;
    return values;
}

HostParameters::Values HostParameters::asShown (const Values& engine) const noexcept
{
    auto shown = engine;
    const auto& volumeParameter = parameter (volume);
    shown.volume = volumeParameter.convertFrom0to1 (volumeParameter.convertTo0to1 (engine.volume));
    shown.tempo = juce::jlimit (0, 500, engine.tempo);

    for (auto& divider : shown.dividers)
        divider = juce::jlimit (0, 99, divider);

    return shown;
}

// The parameter's own 0-to-1 value for an engine value.
float HostParameters::normalisedValue (Id id, const Values& values) const noexcept
{
    const auto& p = parameter (id);

    if (id >= step1 && id <= step8)
        return values.steps[(size_t) (id - step1)] ? 1.0f : 0.0f;

    switch (id)
    {
        case tempo:
            return p.convertTo0to1 ((float) values.tempo);
        case volume:
            return p.convertTo0to1 (values.volume);
        case fixPressure:
            return values.fixPressure ? 1.0f : 0.0f;
        case dividerZone0:
        case dividerZone1:
        case dividerZone2:
            return p.convertTo0to1 ((float) values.dividers[(size_t) (id - dividerZone0)]);
        case followHostTempo:
            return values.followHostTempo ? 1.0f : 0.0f;
        case lockToBeat:
            return values.lockToBeat ? 1.0f : 0.0f;
        case grainEdges:
            return p.convertTo0to1 (values.softEdges ? 1.0f : 0.0f);
        case step1:
        case step8:
        case numParameters:
            break;
    }

    return 0.0f;
}

// The host hears of the change; our own listener, called on this thread within it, lets it pass.
void HostParameters::show (Id id, const Values& engine)
{
    auto& p = parameter (id);
    const auto value = normalisedValue (id, engine);

    if (p.getValue() == value)
        return;

    const auto previous = showingThread.exchange (std::this_thread::get_id());
    p.setValueNotifyingHost (value);
    showingThread.store (previous);
}

void HostParameters::showAll (const Values& engine)
{
    for (int id = 0; id < numParameters; ++id)
        show ((Id) id, engine);
}

std::array<bool, HostParameters::numParameters> HostParameters::takeHostChanges() noexcept
{
    return take (changedByHost);
}

std::array<bool, HostParameters::numParameters> HostParameters::takeHostChangesForPanel() noexcept
{
    return take (changedForPanel);
}

std::array<bool, HostParameters::numParameters>
HostParameters::take (std::array<std::atomic<bool>, numParameters>& flags) noexcept
{
    std::array<bool, numParameters> changes {};

    for (size_t i = 0; i < changes.size(); ++i)
        changes[i] = flags[i].exchange (false, std::memory_order_acq_rel);

    return changes;
}

void HostParameters::parameterValueChanged (int parameterIndex, float)
{
    if (showingThread.load() == std::this_thread::get_id())
        return;

    const auto index = parameterIndex - firstIndex;

    if (index >= 0 && index < numParameters)
    {
        changedByHost[(size_t) index].store (true, std::memory_order_release);
        changedForPanel[(size_t) index].store (true, std::memory_order_release);
    }
}
