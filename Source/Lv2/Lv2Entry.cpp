// The plug-in's LV2 entry point: the framework's client, with a tap beside it that reads the beat
// within the bar from the host's time:Position, which the client drops. The build renames the
// client's own entry point to frameworkLv2Descriptor.
#undef lv2_descriptor

#include "Lv2/Lv2TapRegistry.h"
#include "PluginProcessor.h"

#include <lv2/core/lv2.h>

#include <cstring>

extern "C" const LV2_Descriptor* frameworkLv2Descriptor (uint32_t index);

namespace
{
const LV2_Descriptor& framework()
{
    return *frameworkLv2Descriptor (0);
}

const LV2_URID_Map* findUridMap (const LV2_Feature* const* features)
{
    for (auto* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, LV2_URID__map) == 0)
            return static_cast<const LV2_URID_Map*> ((*feature)->data);

    return nullptr;
}

LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char* bundlePath, const LV2_Feature* const* features)
{
    // A processor made earlier on this thread is none of this instance's, and may be gone.
    QuorvexAudioProcessor::takeNewestOnThisThread();
    const auto handle = framework().instantiate (&framework(), sampleRate, bundlePath, features);
    auto* processor = QuorvexAudioProcessor::takeNewestOnThisThread();
    const auto* map = findUridMap (features);

    if (handle != nullptr && processor != nullptr && map != nullptr)
    {
        // The client numbers the audio ports first, then its atom input.
        const auto atomInputPort =
            (std::uint32_t) (processor->getTotalNumInputChannels() + processor->getTotalNumOutputChannels());
        Lv2TapRegistry::add (handle, std::make_unique<Lv2TimePositionTap> (*map, atomInputPort, processor->hostBeatInBar()));
    }

    return handle;
}

void connectPort (LV2_Handle instance, uint32_t port, void* data)
{
    if (auto* tap = Lv2TapRegistry::find (instance))
        tap->connect (port, data);

    framework().connect_port (instance, port, data);
}

void run (LV2_Handle instance, uint32_t numSamples)
{
    if (auto* tap = Lv2TapRegistry::find (instance))
        tap->readBlock();

    framework().run (instance, numSamples);
}

void cleanup (LV2_Handle instance)
{
    Lv2TapRegistry::remove (instance);
    framework().cleanup (instance);
}
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    if (frameworkLv2Descriptor (index) == nullptr)
        return nullptr;

    static const LV2_Descriptor descriptor = []
    {
        auto ours = framework();
        ours.instantiate = instantiate;
        ours.connect_port = connectPort;
        ours.run = run;
        ours.cleanup = cleanup;
        return ours;
    }();

    return &descriptor;
}
