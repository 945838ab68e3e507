#!/usr/bin/env bash
# The VST3 and LV2 plug-ins in Ardour 7, a host we did not write, run headless (ardour7-lua on
# its Dummy backend). For each format: Ardour finds the plug-in (the VST3 after Ardour's own
# scanner has read it), puts it on a new MIDI track as it puts any instrument, a Lua generator
# before it sends timbre, channel pressure and pitch bend and then a note on channel 16, and:
#   - the instrument has two audio outputs and the master bus is not silent;
#   - the instrument's own line shows the pressure and timbre the note started with.
#   ardour_test.sh VST3_BUNDLE LV2_BUNDLE ARTIFACT_DIR
set -euo pipefail

vst3=$(realpath "$1") lv2=$(realpath "$2") artifacts=$3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Ardour's settings, cache and scripts in a folder of their own.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" LV2_PATH
LV2_PATH=$(dirname "$lv2")
mkdir -p "$HOME" "$XDG_CONFIG_HOME/ardour7/scripts" "$XDG_CACHE_HOME"
cp "$here/ardour/tessolark_mpe_notes.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"
cat >"$XDG_CONFIG_HOME/ardour7/config" <<CONFIG
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="plugin-path-vst3" value="$(dirname "$vst3")"/>
  </Config>
</Ardour>
CONFIG

# A Lua session reads VST3 plug-ins from the scanner's cache only.
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst3-scanner -f "$vst3" >"$artifacts/ardour-vst3-scan.log" 2>&1 \
    || fail "Ardour's VST3 scanner failed (see $artifacts/ardour-vst3-scan.log)"

expected='noteStarted:  pressure: 0.785693 pressureZone: 1 timbre: 0.195324' # 100 and 25 as 14-bit values

for format in LV2 VST3; do
    log="$artifacts/ardour-$format.log"
    rm -rf "$work/session"
    TESSOLARK_PLUGIN_TYPE=$format TESSOLARK_SESSION_DIR="$work/session" \
        timeout 120 ardour7-lua "$here/ardour/play_instrument.lua" >"$log" 2>&1 || fail "ardour7-lua failed with the $format (see $log)"

    grep -q '^FOUND ' "$log" || fail "Ardour did not find the $format (see $log)"
    outputs=$(sed -n 's/^INSTRUMENT_AUDIO_OUTPUTS //p' "$log")
    [ "$outputs" = 2 ] || fail "the $format has $outputs audio outputs on Ardour's MIDI track, not 2"
    peak=$(sed -n 's/^MASTER_PEAK_DB //p' "$log")
    awk -v p="$peak" 'BEGIN { exit !(p > -60) }' || fail "the $format played silence in Ardour (master peak $peak dB)"
    line=$(grep -m1 '^noteStarted:' "$log" || true)
    [ "$line" = "$expected" ] || fail "in Ardour the $format's note started with \"$line\", not \"$expected\""
    echo "Ardour 7, $format: master peak $peak dB; $line"
done

echo "PASS: Ardour 7 plays the VST3 and the LV2 plug-in, with pressure and timbre"
