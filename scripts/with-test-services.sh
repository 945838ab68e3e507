#!/usr/bin/env bash
# Runs a command with the services that the tests of the real application need: an X display
# (Xvfb) and a JACK audio server with the dummy driver, so there is a window system and a real
# audio path on a machine with neither screen nor sound card. Both are stopped afterwards.
#   scripts/with-test-services.sh COMMAND [ARGS...]
set -euo pipefail

pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT

# A display of our own, even where one exists, so tests never draw on someone's desktop. It keeps
# what clients made when the last one leaves (-noreset), so the atoms made below stay.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset 3>"$display_file" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
done
[ -s "$display_file" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$display_file")"
rm -f "$display_file"

# The framework's windows (message boxes among them) take the window manager's atoms for granted,
# and a bare X server has no window manager to make them: a property of each name on the root
# window makes them.
for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_CHANGE_STATE WM_STATE _NET_WM_WINDOW_TYPE \
    _NET_WM_STATE _NET_WM_STATE_HIDDEN; do
    xprop -root -f "$atom" 8s -set "$atom" tessolark-tests
done

# A name whose row in JACK's table of servers an earlier run stopped uncleanly may have left.
JACK_DEFAULT_SERVER=$("$(dirname "$0")/free-jack-server-name.sh" tessolark-test)
export JACK_DEFAULT_SERVER
# Real-time scheduling where the machine grants it, as on a musician's machine: then the audio
# threads of the server and its clients keep their cycles however busy the machine is, and the
# tests that record through it measure the instrument, not the load.
realtime=--no-realtime
chrt -f 10 true 2>/dev/null && realtime=--realtime
jackd "$realtime" -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
pids+=($!)
timeout 10 jack_wait --wait >/dev/null || { echo "the JACK dummy server did not start" >&2; exit 1; }

"$@"
