#!/usr/bin/env bash
# The VST3 and LV2 plug-ins in Ardour 7, a host we did not write, run headless (Ardour's Lua session
# on its Dummy backend). For each format: Ardour finds the plug-in (the VST3 after Ardour's own
# scanner has read it) and puts it on a new MIDI track as it puts any instrument; a Lua generator
# before it sends timbre, channel pressure and pitch bend and then a note on channel 16. The
# session is saved with the grain starts pinned in the plug-in's state, reopened and exported, and:
#   - the instrument has two audio outputs and the export is not silent;
#   - the instrument's own line shows the pressure and timbre the note started with.
#   ardour_test.sh VST3_BUNDLE LV2_BUNDLE TOOL ARTIFACT_DIR
set -euo pipefail

vst3=$(realpath "$1") lv2=$(realpath "$2") tool=$3 artifacts=$4
source "$(dirname "$0")/ardour/ardour_support.sh"

expected='noteStarted:  pressure: 0.785693 pressureZone: 2 timbre: 0.195324' # 100 and 25 as 14-bit values; zone 1's divider, 2
# Grains 0 and 1, which the note plays, at loud places of the built-in sound.
pinned='<TessolarkState grainStarts="0,13000,27000,41000,55000,69000,83000,97000"/>'

for format in LV2 VST3; do
    ardour_step "$artifacts/ardour-$format-make.log" make TESSOLARK_PLUGIN_TYPE=$format
    log="$artifacts/ardour-$format-make.log"
    grep -q '^FOUND ' "$log" || fail "Ardour did not find the $format (see $log)"
    outputs=$(sed -n 's/^INSTRUMENT_AUDIO_OUTPUTS //p' "$log")
    [ "$outputs" = 2 ] || fail "the $format has $outputs audio outputs on Ardour's MIDI track, not 2"

    "$tool" ardour-state "$work/session" "$pinned" || fail "cannot put the state into the $format's saved session"

    log="$artifacts/ardour-$format-export.log"
    ardour_step "$log" export TESSOLARK_EXPORT_SECONDS=3
    cp "$work/export/take.wav" "$artifacts/ardour-$format.wav"
    peak=$("$tool" peak "$artifacts/ardour-$format.wav")
    awk -v p="$peak" 'BEGIN { exit !(p > 0.001) }' || fail "the $format played silence in Ardour (peak $peak)"
    line=$(grep -m1 '^noteStarted:' "$log" || true)
    [ "$line" = "$expected" ] || fail "in Ardour the $format's note started with \"$line\", not \"$expected\""
    echo "Ardour 7, $format: export peak $peak; $line"
done

echo "PASS: Ardour 7 plays the VST3 and the LV2 plug-in, with pressure and timbre"
