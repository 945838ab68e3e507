#include "Parameters/HostParameters.h"

#include "Settings/SettingText.h"

namespace
{
using namespace Settings;

constexpr int versionHint = 1;

std::unique_ptr<juce::RangedAudioParameter> makeParameter (Id id)
{
    const auto& setting = settingOf (id);
    const juce::ParameterID parameterId { SettingText::parameterId (id), versionHint };
    const auto name = SettingText::parameterName (id);
    const auto initial = defaultOf (id);

    switch (setting.kind)
    {
        case Kind::whole:
            if (setting.skew != 1.0f) // an int parameter has no skew: a float one held to whole numbers
                return std::make_unique<juce::AudioParameterFloat> (
                    parameterId, name, juce::NormalisableRange<float> (setting.lowest, setting.highest, 1.0f, setting.skew),
                    initial);
            return std::make_unique<juce::AudioParameterInt> (parameterId, name, (int) setting.lowest, (int) setting.highest,
                                                              (int) initial);
        case Kind::decimal:
            return std::make_unique<juce::AudioParameterFloat> (
                parameterId, name, juce::NormalisableRange<float> (setting.lowest, setting.highest, 0.0f, setting.skew), initial);
        case Kind::choice:
            return std::make_unique<juce::AudioParameterChoice> (parameterId, name, SettingText::choiceNames (setting),
                                                                 (int) initial);
        case Kind::onOff:
            break;
    }

    return std::make_unique<juce::AudioParameterBool> (parameterId, name, initial != 0.0f);
}

// A parameter's value as the engine's: read back exactly as it was set, not through the 0-to-1 scale.
float engineValueOf (const juce::RangedAudioParameter& parameter, Kind kind)
{
    switch (kind)
    {
        case Kind::whole:
            if (const auto* whole = dynamic_cast<const juce::AudioParameterInt*> (&parameter))
                return (float) whole->get();
            return dynamic_cast<const juce::AudioParameterFloat&> (parameter).get();
        case Kind::decimal:
            return dynamic_cast<const juce::AudioParameterFloat&> (parameter).get();
        case Kind::choice:
            return (float) dynamic_cast<const juce::AudioParameterChoice&> (parameter).getIndex();
        case Kind::onOff:
            break;
    }

    return dynamic_cast<const juce::AudioParameterBool&> (parameter).get() ? 1.0f : 0.0f;
}
} // namespace

HostParameters::HostParameters (juce::AudioProcessor& processor)
{
    for (int id = 0; id < numIds; ++id)
    {
        auto made = makeParameter ((Id) id);
        parameters[(size_t) id] = made.get();
        made->addListener (this);
        processor.addParameter (made.release());
    }

    firstIndex = parameters[0]->getParameterIndex();
}

HostParameters::~HostParameters()
{
    for (auto* parameter : parameters)
        parameter->removeListener (this);
}

Values HostParameters::read() const noexcept
{
    Values values;

    for (int id = 0; id < numIds; ++id)
        values[(Id) id] = engineValueOf (parameter ((Id) id), settingOf ((Id) id).kind);

    return values;
}

Values HostParameters::asShown (const Values& engine) const noexcept
{
    Values shown;

    for (int id = 0; id < numIds; ++id)
    {
        const auto& p = parameter ((Id) id);
        shown[(Id) id] = p.convertFrom0to1 (p.convertTo0to1 (engine[(Id) id]));
    }

    return shown;
}

// The host hears of the change; our own listener, called on this thread within it, lets it pass.
void HostParameters::show (Id id, const Values& engine, bool evenIfUnchanged)
{
    auto& p = parameter (id);
    const auto value = p.convertTo0to1 (engine[id]);

    if (p.getValue() == value && ! evenIfUnchanged)
        return;

    const auto previous = showingThread.exchange (std::this_thread::get_id());
    p.setValueNotifyingHost (value);
    showingThread.store (previous);
    changedForPanel[(size_t) id].store (true, std::memory_order_release); // a restored state shows too
}

// A host may show a value of its own for a parameter whose value did not change (one it set itself
// before a preset): after a restore it is told every one.
void HostParameters::showAll (const Values& engine)
{
    for (int id = 0; id < numIds; ++id)
        show ((Id) id, engine, true);
}

HostParameters::Changes HostParameters::takeHostChanges() noexcept
{
    return take (changedByHost);
}

HostParameters::Changes HostParameters::peekHostChanges() const noexcept
{
    Changes changes {};

    for (size_t i = 0; i < changes.size(); ++i)
        changes[i] = changedByHost[i].load (std::memory_order_acquire);

    return changes;
}

HostParameters::Changes HostParameters::takeChangesForPanel() noexcept
{
    return take (changedForPanel);
}

HostParameters::Changes HostParameters::take (std::array<std::atomic<bool>, numIds>& flags) noexcept
{
    Changes changes {};

    // A plain look first: an exchange locks the bus, and most blocks bring no change at all.
    for (size_t i = 0; i < changes.size(); ++i)
        changes[i] = flags[i].load (std::memory_order_relaxed) && flags[i].exchange (false, std::memory_order_acq_rel);

    return changes;
}

void HostParameters::parameterValueChanged (int parameterIndex, float)
{
    if (showingThread.load() == std::this_thread::get_id())
        return;

    const auto index = parameterIndex - firstIndex;

    if (index >= 0 && index < numIds)
    {
        changedByHost[(size_t) index].store (true, std::memory_order_release);
        changedForPanel[(size_t) index].store (true, std::memory_order_release);
    }
}
