#pragma once

#include "Sync/BeatInBar.h"

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cstdint>

// Reads what the framework's LV2 client drops from a host's time:Position: the beat within the
// bar, with the sample position it was said for. It watches the plug-in's atom input beside the
// client, which reads the same events for MIDI, parameters and the rest of the position.
class Lv2TimePositionTap
{
public:
    // while the plug-in is made. report: where each block's reading goes; it must outlive the tap.
    Lv2TimePositionTap (const LV2_URID_Map& map, std::uint32_t atomInputPort, BeatInBar& report);

    // Called with every port the host connects, as the client is.
    void connect (std::uint32_t port, void* data) noexcept;
    // audio thread, before the client runs each block: the report takes the block's last
    // time:Position, as the client's play head does.
    void readBlock() noexcept;

private:
    void readEvent (const LV2_Atom_Event& event) noexcept;
    bool readNumber (const LV2_Atom* atom, double& value) const noexcept;

    const std::uint32_t atomInputPort;
    BeatInBar& report;
    const LV2_Atom_Sequence* atomInput = nullptr;
    LV2_URID sequenceType, objectType, blankType, positionType, frameKey, barBeatKey;
    // Int, Long, Float and Double: the forms a number may take.
    LV2_URID numberTypes[4];
};
