#!/usr/bin/env bash
# The first five minutes, as a new user meets them, with the real application in a window on the
# test display and the JACK dummy server:
#   1. a first start with a controller bridged to JACK (a physical JACK MIDI output) already there:
#      the application listens to it at once, and its notes sound;
#   2. a controller that sends no pressure: after three silent notes the window says why, and its
#      button ticks "fix pressure", after which the notes sound;
#   3. a sound that cannot be played, picked with "load sample": a message box says why;
#   4. a start with no audio device at all (no JACK server, no ALSA device): the window says so.
#   first_minutes_test.sh APP TOOL MIDI_SOURCE ARTIFACT_DIR
set -euo pipefail

app=$1 tool=$2 source=$3 artifacts=$4
mkdir -p "$artifacts"
home=$(mktemp -d)
sources=()
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    for pid in "${sources[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$home"
}
trap cleanup EXIT
source "$(dirname "$0")/app_test_support.sh"

start_source() { # name mode
    "$source" "$1" "$2" &
    sources+=($!)
    wait_for 10 "the MIDI source $1" sh -c "jack_lsp | grep -qx '$1:midi_out'"
}

# Silence is all zeros; a note of the built-in sound at pressure 100 peaks far above this anywhere.
audible() { awk -v p="$1" 'BEGIN { exit !(p > 0.00001) }'; }

# --- 1. A first start, a controller there ---
start_source tessolark-keys notes
start_app first
wait_for 30 "the application's MIDI input" sh -c "jack_lsp -c Tessolark:midi_in | grep -q 'tessolark-keys:midi_out'"
peak=$(recorded_peak 2 first-notes)
audible "$peak" || fail "the controller's notes were silent (peak $peak)"
echo "1. a first start listens to the controller bridged to JACK: peak $peak"
kill "${sources[0]}"

# --- 2. A controller that sends no pressure, plugged in while the application runs ---
start_source tessolark-quiet silent-notes
wait_for 30 "the controller plugged in later" sh -c "jack_lsp -c Tessolark:midi_in | grep -q 'tessolark-quiet:midi_out'"
expect_screen "$window" silent-notice "Notes are silent: this controller sends no pressure."
click_button_after "$window" silent-notice pressure. "fix pressure"
expect_gone "$window" notice-gone "Notes are silent"
peak=$(recorded_peak 2 fixed-notes)
audible "$peak" || fail "after \"fix pressure\" the notes are still silent (peak $peak)"
echo "2. silent notes are said, and \"fix pressure\" makes them sound: peak $peak"

# --- 3. A sound that cannot be played ---
refused="$home/not-a-sound.wav"
echo "these words are not a sound" >"$refused"
click_word "$window" notice-gone sample
wait_for 30 "the sample chooser" xdotool search --onlyvisible --name '^Select a WaveFile to use as main sample!$'
chooser=$(xdotool search --onlyvisible --name '^Select a WaveFile to use as main sample!$' | head -n1)
read -r _ _ chooser_width chooser_height < <(window=$chooser window_geometry)
xdotool mousemove --window "$chooser" $((chooser_width / 2)) $((chooser_height - 64)) click 1
xdotool type --delay 2 "$refused"
xdotool mousemove --window "$chooser" $((chooser_width - 55)) $((chooser_height - 24)) click 1 # "Open"
wait_for 30 "the message box" xdotool search --onlyvisible --name '^The sound was not loaded$'
box=$(xdotool search --onlyvisible --name '^The sound was not loaded$' | head -n1)
expect_screen "$box" refusal "cannot be loaded" "WAV, AIFF, FLAC or Ogg Vorbis"
xdotool mousemove --window "$box" 10 10 click 1 key Return # the box takes the focus, its "OK" the Return key
wait_for 30 "the message box to close" sh -c "! xdotool search --onlyvisible --name '^The sound was not loaded$'"
echo "3. a refused sound is said in a message box"
close_with_title_bar_button

# --- 4. No audio device ---
JACK_DEFAULT_SERVER=tessolark-no-such-server start_app no-device
expect_screen "$window" no-device "No audio output device could be opened."
echo "4. a start without an audio device says so"
close_with_title_bar_button

echo "PASS: the first five minutes; screenshots and recordings in $artifacts"
