#!/usr/bin/env bash
# The LV2 plug-in's factory presets in Ardour 7 (headless, its Lua session): Ardour lists every
# one under its name and loads it through its own preset list (the instrument says each preset's
# tempo as it restores it), and the session plays the last one loaded: twelve moderately pressed
# notes are heard, finite, and do not clip. (Ardour's headless session hangs loading a VST3's
# preset; the VST3's programs are tested in JUCE's own host.)
#   ardour_presets_test.sh VST3_BUNDLE LV2_BUNDLE TOOL PRESETS_FOLDER ARTIFACT_DIR
set -euo pipefail

vst3=$(realpath "$1") lv2=$(realpath "$2") tool=$3 presets=$(realpath "$4") artifacts=$5
source "$(dirname "$0")/ardour/ardour_support.sh"

labels=$(cut -d'|' -f2 "$presets/presets.txt" | paste -sd'|')
[ -n "$labels" ] || fail "no presets listed in $presets/presets.txt"

ardour_step "$artifacts/ardour-presets-make.log" make TESSOLARK_PLUGIN_TYPE=LV2 TESSOLARK_GENERATOR="Tessolark Twelve Notes"
log="$artifacts/ardour-presets-load.log"
ardour_step "$log" presets TESSOLARK_PRESETS="$labels"

# Each preset restored says its tempo, in the order they were loaded (after the session's own
# state, restored as it loads).
expected=$("$tool" preset-tempos "$presets")
said=$(grep '^new tempo is: ' "$log" | sed 's/^new tempo is: //' | tail -n "$(wc -l <"$presets/presets.txt")")
[ "$(grep -c '^LOADED' "$log")" = "$(wc -l <"$presets/presets.txt")" ] || fail "Ardour did not load every preset (see $log)"
[ "$said" = "$expected" ] || fail "the presets' tempos came as $(echo $said), not $(echo $expected) (see $log)"

ardour_step "$artifacts/ardour-presets-export.log" export TESSOLARK_EXPORT_SECONDS=1.5
cp "$work/export/take.wav" "$artifacts/ardour-last-preset.wav"
peak=$("$tool" peak "$artifacts/ardour-last-preset.wav")
awk -v p="$peak" 'BEGIN { exit !(p > 0.05 && p < 1.0) }' || fail "the last preset's twelve notes peaked at $peak in Ardour"
echo "PASS: Ardour 7 lists and loads all $(wc -l <"$presets/presets.txt") presets of the LV2; the last plays twelve notes at peak $peak"
