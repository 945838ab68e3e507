/*
 * Turns the position events in a block's atom input into one report of the beat within the bar.
 * The constructor maps the URIs to numbers once, so that reading a block compares integers. Each
 * block clears the report, walks the sequence and lets each position event overwrite what the one
 * before it left.
 */
#include "Lv2/Lv2TimePositionTap.h"

#include "Lv2/Lv2Sdk.h"

#include <cmath>

namespace
{
LV2_URID idOf (const LV2_URID_Map& map, const char* uri)
{
    return map.map (map.handle, uri);
}
} // namespace

Lv2TimePositionTap::Lv2TimePositionTap (const LV2_URID_Map& map, std::uint32_t atomInputPortIn, BeatInBar& reportIn)
    : atomInputPort (atomInputPortIn), report (reportIn), sequenceType (idOf (map, LV2_ATOM__Sequence)),
      objectType (idOf (map, LV2_ATOM__Object)), blankType (idOf (map, LV2_ATOM__Blank)),
      positionType (idOf (map, LV2_TIME__Position)), frameKey (idOf (map, LV2_TIME__frame)),
      barBeatKey (idOf (map, LV2_TIME__barBeat)), numberTypes { idOf (map, LV2_ATOM__Int), idOf (map, LV2_ATOM__Long),
                                                                idOf (map, LV2_ATOM__Float), idOf (map, LV2_ATOM__Double) }
{
}

void Lv2TimePositionTap::connect (std::uint32_t port, void* data) noexcept
{
    if (port == atomInputPort)
        atomInput = static_cast<const LV2_Atom_Sequence*> (data);
}

void Lv2TimePositionTap::readBlock() noexcept
{
    // Cleared even when nothing can be read, so a block without a position never repeats the last
    // block's beat.
    report = {};

    if (atomInput == nullptr || atomInput->atom.type != sequenceType)
        return;

    for (auto* event = lv2_atom_sequence_begin (&atomInput->body);
         ! lv2_atom_sequence_is_end (&atomInput->body, atomInput->atom.size, event); event = lv2_atom_sequence_next (event))
        readEvent (*event);
}

void Lv2TimePositionTap::readEvent (const LV2_Atom_Event& event) noexcept
{
    // Blank is the older type for the same object layout, so both are read alike.
    if (event.body.type != objectType && event.body.type != blankType)
        return;

    const auto& object = reinterpret_cast<const LV2_Atom_Object&> (event.body);

    if (object.body.otype != positionType)
        return;

    const LV2_Atom* frame = nullptr;
    const LV2_Atom* barBeat = nullptr;
    // The query points frame and barBeat at the values found; a key the event lacks leaves its
    // pointer null, which readNumber turns down.
    LV2_Atom_Object_Query query[] { { frameKey, &frame }, { barBeatKey, &barBeat }, LV2_ATOM_OBJECT_QUERY_END };
    lv2_atom_object_query (&object, query);

    // A later position stands for the whole block, so one without the beat takes back an earlier one's.
    report = {};
    double beats = 0.0;
    double samplePosition = 0.0;

    if (! readNumber (barBeat, beats) || ! std::isfinite (beats))
        return;

    report.reported = true;
    report.beats = beats;

    // The frame is optional: without it the beat still counts, with hasSamplePosition left unset.
    if (readNumber (frame, samplePosition))
    {
        report.hasSamplePosition = true;
        report.samplePosition = (std::int64_t) samplePosition;
    }
}

bool Lv2TimePositionTap::readNumber (const LV2_Atom* atom, double& value) const noexcept
{
    if (atom == nullptr)
        return false;

    // The size is checked along with the type, so that a body shorter than its type is not read.
    // When no form fits, value keeps what the caller put there.
    if (atom->type == numberTypes[0] && atom->size >= sizeof (std::int32_t))
        value = reinterpret_cast<const LV2_Atom_Int*> (atom)->body;
    else if (atom->type == numberTypes[1] && atom->size >= sizeof (std::int64_t))
        value = (double) reinterpret_cast<const LV2_Atom_Long*> (atom)->body;
    else if (atom->type == numberTypes[2] && atom->size >= sizeof (float))
        value = reinterpret_cast<const LV2_Atom_Float*> (atom)->body;
    else if (atom->type == numberTypes[3] && atom->size >= sizeof (double))
        value = reinterpret_cast<const LV2_Atom_Double*> (atom)->body;
    else
        return false;

    return true;
}
