#include "Lv2/Lv2TapRegistry.h"
#include "Lv2/Lv2TimePositionTap.h"

#include "Lv2/Lv2Sdk.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
// A host's side of the plug-in's atom input: URIDs, and a sequence of time:Position objects (and
// one MIDI event) forged into it as Ardour and jalv forge them.
struct Host
{
    static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = *static_cast<std::map<std::string, LV2_URID>*> (handle);
        return ids.emplace (uri, (LV2_URID) ids.size() + 1).first->second;
    }

    struct Position
    {
        std::optional<std::int64_t> frame;
        std::optional<float> barBeat;
        bool blank = false;
    };

    void forge (const std::vector<Position>& positions)
    {
        lv2_atom_forge_set_buffer (&forger, buffer.data(), buffer.size());
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forger, &sequence, 0);

        const std::uint8_t noteOn[] { 0x90, 60, 100 };
        lv2_atom_forge_frame_time (&forger, 0);
        lv2_atom_forge_atom (&forger, sizeof (noteOn), map.map (map.handle, LV2_MIDI__MidiEvent));
        lv2_atom_forge_write (&forger, noteOn, sizeof (noteOn));

        for (const auto& position : positions)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forger, 0);
            const auto type = map.map (map.handle, LV2_TIME__Position);
            // Older hosts forge their positions as the blank objects of older LV2.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
            position.blank ? lv2_atom_forge_blank (&forger, &object, 1, type) : lv2_atom_forge_object (&forger, &object, 0, type);
#pragma GCC diagnostic pop
            lv2_atom_forge_key (&forger, map.map (map.handle, LV2_TIME__speed));
            lv2_atom_forge_float (&forger, 1.0f);

            if (position.frame)
            {
                lv2_atom_forge_key (&forger, map.map (map.handle, LV2_TIME__frame));
                lv2_atom_forge_long (&forger, *position.frame);
            }
            if (position.barBeat)
            {
                lv2_atom_forge_key (&forger, map.map (map.handle, LV2_TIME__barBeat));
                lv2_atom_forge_float (&forger, *position.barBeat);
            }
            lv2_atom_forge_pop (&forger, &object);
        }

        lv2_atom_forge_pop (&forger, &sequence);
    }

    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map map { &ids, mapUri };
    LV2_Atom_Forge forger = [this]
    {
        LV2_Atom_Forge made;
        lv2_atom_forge_init (&made, &map);
        return made;
    }();
    alignas (8) std::array<std::uint8_t, 1024> buffer {};
};
} // namespace

// Each block's report is the block's last time:Position, as the framework's play head takes it: a
// beat within the bar with the sample position it came with, in an Object or a Blank; nothing from
// a block without a position, from a position without the beat, or from another port.
TEST (Lv2TimePosition, TheBlocksLastPositionGivesTheBeatInTheBar)
{
    struct Case
    {
        const char* what;
        std::vector<Host::Position> positions;
        BeatInBar expected;
    };

    const Case cases[] {
        { "a relocation", { { 441000, 2.5f } }, { true, true, 441000, 2.5 } },
        { "a blank object", { { 441000, 1.25f, true } }, { true, true, 441000, 1.25 } },
        { "without a sample position", { { std::nullopt, 3.0f } }, { true, false, 0, 3.0 } },
        { "the last of two", { { 100, 0.5f }, { 200, 1.5f } }, { true, true, 200, 1.5 } },
        { "a last one without the beat", { { 100, 0.5f }, { 200, std::nullopt } }, {} },
        { "no position", {}, {} },
    };

    constexpr std::uint32_t atomInput = 2;

    for (const auto& c : cases)
    {
        Host host;
        BeatInBar report { true, true, -1, -1.0 };
        Lv2TimePositionTap tap (host.map, atomInput, report);
        host.forge (c.positions);

        tap.readBlock();
        EXPECT_FALSE (report.reported) << c.what << ": read before its port was connected";

        tap.connect (atomInput + 1, host.buffer.data());
        tap.readBlock();
        EXPECT_FALSE (report.reported) << c.what << ": read from another port";

        tap.connect (atomInput, host.buffer.data());
        tap.readBlock();
        EXPECT_EQ (report.reported, c.expected.reported) << c.what;
        EXPECT_EQ (report.hasSamplePosition, c.expected.hasSamplePosition) << c.what;
        EXPECT_EQ (report.samplePosition, c.expected.samplePosition) << c.what;
        EXPECT_EQ (report.beats, c.expected.beats) << c.what;
    }
}

// Every live instance finds its own tap, however many live at once (a large session holds more
// than one block of them), and a removed one none; its slot serves the next instance.
TEST (Lv2TapRegistry, EveryLiveInstanceFindsItsOwnTap)
{
    Host host;
    BeatInBar report;
    constexpr int instances = 600;
    std::vector<int> handles (instances);
    std::vector<Lv2TimePositionTap*> taps;

    for (auto& handle : handles)
    {
        auto tap = std::make_unique<Lv2TimePositionTap> (host.map, 0, report);
        taps.push_back (tap.get());
        Lv2TapRegistry::add (&handle, std::move (tap));
    }

    for (int i = 0; i < instances; ++i)
        ASSERT_EQ (Lv2TapRegistry::find (&handles[(size_t) i]), taps[(size_t) i]) << "instance " << i;

    Lv2TapRegistry::remove (&handles[300]);
    EXPECT_EQ (Lv2TapRegistry::find (&handles[300]), nullptr);
    int another = 0;
    auto tap = std::make_unique<Lv2TimePositionTap> (host.map, 0, report);
    auto* anotherTap = tap.get();
    Lv2TapRegistry::add (&another, std::move (tap));
    EXPECT_EQ (Lv2TapRegistry::find (&another), anotherTap);
    EXPECT_EQ (Lv2TapRegistry::find (&handles[599]), taps[599]);

    Lv2TapRegistry::remove (&another);
    for (auto& handle : handles)
        Lv2TapRegistry::remove (&handle);
    EXPECT_EQ (Lv2TapRegistry::find (&handles[0]), nullptr);
}
