#!/usr/bin/env bash
# JACK as it behaves on a Linux desktop, with the real application in a window on a JACK server
# of the test's own, and a controller bridged to JACK (a physical JACK MIDI output) playing notes:
#   1. the buffer size changes (512, 128, 2048, 64) as PipeWire's JACK changes it: after each the
#      application plays on, every sample a number, its steps as long as before;
#   2. the server stops (SIGTERM, then SIGKILL) and starts again 3 s later, once at 96 kHz: the
#      window says so, then the application is back on the new server by itself, its ports
#      connected, playing, and the notice gone;
#   3. SIGTERM quits as the close button does, the settings written;
#   4. on a second start the controller is connected again; one plugged in later is connected as
#      it appears; one the user disconnects stays disconnected, on the next start too.
#   jack_changes_test.sh APP TOOL MIDI_SOURCE ARTIFACT_DIR
set -euo pipefail

app=$1 tool=$2 source=$3 artifacts=$4
mkdir -p "$artifacts"
home=$(mktemp -d)
server_pid="" sources=()
# The clients go first: a server stopped while its clients die around it may hang and die
# uncleanly itself.
cleanup() {
    local clients=("${sources[@]}")
    [ -n "$app_pid" ] && clients+=("$app_pid")
    for pid in "${clients[@]}"; do kill "$pid" 2>/dev/null || true; done
    [ ${#clients[@]} = 0 ] || wait "${clients[@]}" 2>/dev/null || true
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT

# A name whose row in JACK's table of servers an earlier run may have left (this test kills a server).
JACK_DEFAULT_SERVER=$("$(dirname "$0")/../../scripts/free-jack-server-name.sh" tessolark-changes)
export JACK_DEFAULT_SERVER
app_pid=""
source "$(dirname "$0")/app_test_support.sh"

start_server() { # rate frames
    jackd --no-realtime -d dummy -r "$1" -p "$2" >>"$artifacts/jackd.log" 2>&1 &
    server_pid=$!
    timeout 10 jack_wait --wait >/dev/null || fail "the test's JACK server did not start"
}

stop_server() { # signal
    kill -"$1" "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
    for pid in "${sources[@]}"; do kill "$pid" 2>/dev/null || true; done
    sources=()
}

# Each source prints a line "XRUN" for every xrun the server reports (a cycle some client missed).
start_source() { # name
    "$source" "$1" notes >>"$artifacts/sources.out" &
    sources+=($!)
    wait_for 10 "the MIDI source $1" sh -c "jack_lsp | grep -qx '$1:midi_out'"
}

connected() { # port other-port
    jack_lsp -c "$1" 2>/dev/null | grep -qx "   $2"
}

xruns() { grep -c '^XRUN$' "$artifacts/sources.out" 2>/dev/null || true; }

# Three seconds of the application's output: heard, every sample a number, and among the steps of
# the controller's notes (velocity 100: zone 1, divider 2) two that last their half beat at 150
# BPM to the sample. Onsets are counted on the recording's own clock. A machine too busy for the
# smallest buffers makes clients miss cycles, which the server reports as xruns: only a take with
# none decides its steps' lengths, and one with some is recorded again, five times at most.
check_take() { # name rate
    for take in 1 2 3 4 5; do
        local before
        before=$(xruns)
        record_take "$@" && return 0
        [ "$(xruns)" != "$before" ] || fail "$1: no two steps last their half beat, in a take without xruns (onsets in $artifacts/$1-onsets.txt)"
        echo "$1: take $take had xruns on the server; recording again" >&2
    done
    fail "$1: no two steps last their half beat in five takes, each spoilt by xruns"
}

# One take; its status says whether its steps kept their length. Silence and samples that are not
# numbers fail at once: no xrun makes those.
record_take() { # name rate
    local wav="$artifacts/$1.wav" step=$(($2 * 60 / 150 / 2))
    timeout 30 jack_rec -f "$wav" -d 3 -b 32 Tessolark:out_1 >/dev/null || fail "$1: jack_rec failed"
    local nonfinite peak
    nonfinite=$("$tool" nonfinite "$wav")
    [ "$nonfinite" = 0 ] || fail "$1: $nonfinite samples of the output are not numbers"
    peak=$("$tool" peak "$wav")
    awk -v p="$peak" 'BEGIN { exit !(p > 0.001) }' || fail "$1: the output is silent (peak $peak)"
    "$tool" onsets "$wav" >"$artifacts/$1-onsets.txt"
    awk -v step=$step 'NR > 1 { d = $1 - last; if (d >= step - 1 && d <= step + 1) ++good } { last = $1 }
                       END { exit !(good >= 2) }' "$artifacts/$1-onsets.txt" || return 1
    echo "$1: peak $peak, every sample a number, steps of $step samples"
}

# --- 1. The buffer size changes under the application ---
start_server 48000 512
start_source keys
start_app changes
wait_for 30 "the controller connected" connected Tessolark:midi_in keys:midi_out
check_take at-512 48000
for frames in 128 2048 64; do
    jack_bufsize "$frames" >/dev/null
    wait_for 10 "the buffer size $frames" sh -c "[ \"\$(jack_bufsize)\" = $frames ]"
    check_take "at-$frames" 48000
done

# --- 2. The server goes away and comes back ---
for signal in TERM KILL; do
    stop_server "$signal"
    expect_screen "$window" "server-gone-$signal" "JACK server stopped"
    kill -0 "$app_pid" || fail "the application died with the server ($signal)"
    sleep 3 # the server comes back three seconds later, as a musician restarts it
    rate=$([ "$signal" = TERM ] && echo 96000 || echo 48000)
    start_server "$rate" 256
    start_source keys
    wait_for 30 "the application's ports on the new server" sh -c 'jack_lsp | grep -qx Tessolark:out_1'
    wait_for 30 "its outputs connected" connected Tessolark:out_1 system:playback_1
    wait_for 30 "its controller connected" connected Tessolark:midi_in keys:midi_out
    expect_gone "$window" "server-back-$signal" "JACK server stopped"
    check_take "back-after-$signal-at-$rate" "$rate"
done

# --- 3. SIGTERM quits as the close button does ---
kill -TERM "$app_pid"
wait "$app_pid" || fail "the application ended with status $? on SIGTERM"
app_pid=""
[ -f "$settings" ] || fail "SIGTERM left no settings file"
grep -q '<VALUE name="audioSetup"' "$settings" || fail "SIGTERM left no device setup in the settings"

# --- 4. A second start; a controller plugged in later; one the user disconnects ---
start_app second
wait_for 30 "the controller connected on a second start" connected Tessolark:midi_in keys:midi_out
start_source later-keys
wait_for 30 "the controller plugged in later connected" connected Tessolark:midi_in later-keys:midi_out
jack_disconnect later-keys:midi_out Tessolark:midi_in
# Once a controller plugged in after the disconnection is connected, the application has looked
# at its inputs again: the disconnected one must still be off.
start_source proof-keys
wait_for 30 "a further controller connected" connected Tessolark:midi_in proof-keys:midi_out
connected Tessolark:midi_in later-keys:midi_out && fail "the application connected again what the user disconnected"
close_with_title_bar_button
grep -q 'later-keys:midi_out' "$settings" || fail "the settings do not remember the disconnected controller"

start_app third
wait_for 30 "the controller connected on a third start" connected Tessolark:midi_in keys:midi_out
wait_for 30 "the further controller connected on a third start" connected Tessolark:midi_in proof-keys:midi_out
connected Tessolark:midi_in later-keys:midi_out && fail "a later start connected what the user disconnected"
close_with_title_bar_button

echo "PASS: buffer sizes, a server that goes and comes back (at 96 kHz too), SIGTERM, and controllers that come and go"
