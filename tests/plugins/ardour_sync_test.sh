#!/usr/bin/env bash
# The VST3 and LV2 plug-ins in time with an Ardour 7 song, headless. For each format: a session at
# 97 BPM that changes to 133 BPM at bar 5 and to 110 at bar 9, a MIDI track holding Tessolark fed
# one note held from the moment the transport rolls; the plug-in's state has "follow tempo" and
# "lock to beat" on, a ramp sound, grains pinned, pattern 10000000 and divider 2: grain 0 must
# start on every bar line. Ardour exports the song's first 25 seconds, and every bar line of
# Ardour's tempo map has an onset within 1 ms, every bar lasts its length within 1 ms, and nothing
# starts off the bar lines. Then each exports 10 seconds from bar 9 beat 3, a relocation past both
# changes, with the same verdict: the LV2 knows where it stands from the beat within the bar Ardour
# sends in time:barBeat, which the plug-in reads beside the framework's LV2 client.
#   ardour_sync_test.sh VST3_BUNDLE LV2_BUNDLE TOOL ARTIFACT_DIR
set -euo pipefail

vst3=$(realpath "$1") lv2=$(realpath "$2") tool=$3 artifacts=$4
source "$(dirname "$0")/ardour/ardour_support.sh"

tempo_map="0:97,16:133,32:110"
"$tool" ramp "$work/ramp.wav" 20000
state="<TessolarkState sampleFile=\"$work/ramp.wav\" grainStarts=\"0,1000,2000,3000,4000,5000,6000,7000\" volume=\"1\"
    fixedVolume=\"1\" pattern=\"10000000\" dividers=\"2,2,2\" followHostTempo=\"1\" lockToBeat=\"1\"/>"

for format in LV2 VST3; do
    ardour_step "$artifacts/ardour-sync-$format-make.log" make TESSOLARK_PLUGIN_TYPE=$format \
        TESSOLARK_GENERATOR="Tessolark Held Test Note" TESSOLARK_TEMPO_MAP="$tempo_map"
    "$tool" ardour-state "$work/session" "$state" || fail "cannot put the state into the $format's saved session"

    ardour_step "$artifacts/ardour-sync-$format-export.log" export TESSOLARK_EXPORT_SECONDS=25
    cp "$work/export/take.wav" "$artifacts/ardour-sync-$format.wav"
    read -r _ lines _ matched _ error _ period_error _ off < <("$tool" grid-onsets "$artifacts/ardour-sync-$format.wav" "$tempo_map" 4)
    echo "Ardour 7, $format: $matched of $lines bar lines matched; largest error $error ms, in a bar's length $period_error ms; $off onsets off the grid"
    [ "$lines" -ge 12 ] && [ "$matched" = "$lines" ] && [ "$off" = 0 ] \
        && awk -v e="$error" -v p="$period_error" 'BEGIN { exit !(e < 1.0 && p < 1.0) }' \
        || fail "in Ardour the $format's steps are not on the song's bar lines"

    from=$(awk 'BEGIN { printf "%.6f", 16 * 60 / 97 + 16 * 60 / 133 + 2 * 60 / 110 }') # bar 9 beat 3
    ardour_step "$artifacts/ardour-sync-$format-relocated.log" export TESSOLARK_EXPORT_SECONDS=10 TESSOLARK_EXPORT_FROM="$from"
    cp "$work/export/take.wav" "$artifacts/ardour-sync-$format-relocated.wav"
    # From there the song is at 110 BPM, its next bar line two beats on.
    read -r _ lines _ matched _ error _ period_error _ off < <("$tool" grid-onsets "$artifacts/ardour-sync-$format-relocated.wav" "0:110" 4 2)
    echo "Ardour 7, $format from bar 9 beat 3: $matched of $lines bar lines matched; largest error $error ms; $off onsets off the grid"
    [ "$lines" -ge 4 ] && [ "$matched" = "$lines" ] && [ "$off" = 0 ] && awk -v e="$error" 'BEGIN { exit !(e < 1.0) }' \
        || fail "in Ardour the $format's steps are off the song's bar lines after a relocation"
done

echo "PASS: in Ardour 7 the VST3 and the LV2 plug-in keep the song's tempo and bar lines"
