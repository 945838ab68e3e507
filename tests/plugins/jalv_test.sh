#!/usr/bin/env bash
# The LV2 plug-in in jalv, a host we did not write, on the tests' JACK dummy server.
#   1. Notes from jack_midiseq, with fixed volume on and the grain starts pinned in a saved state
#      that jalv loads: the recording (jack_rec) is not silent.
#      Every parameter of ours is among jalv's controls.
#   2. One MPE note from tessolark-jack-mpe-sender on channel 16 (timbre, pressure and a +12
#      semitone bend before the note), over a ramp sound: the instrument's own line shows the
#      pressure and timbre the note started with, and the recording shows the ramp read at twice
#      its speed, so the bend arrived.
#   3. The JACK transport rolling at 97 BPM, its timebase master a client of ours, and one held
#      note, with "follow tempo" and "lock to beat" on and divider 2: every step lasts a half beat
#      at 97 BPM, within a sample (a take spoilt by a loaded machine is made again).
#   4. The factory presets: jalv lists them and loads each through its own preset command (the
#      instrument says each preset's tempo as it restores it).
#   5. A song on the JACK transport with tempo changes (120, 150 from bar 5, 100 from bar 9), whose
#      timebase master (tessolark-jack-song) jumps past both changes while it rolls, as a loop or a
#      relocation does, stops and starts, and jumps back across one: every step started while the
#      song rolls lies within 1 ms of a half beat of the song. jalv tells the plug-in where it
#      stands in time:bar and time:barBeat only; the plug-in reads the beat beside the framework's
#      LV2 client, which drops it.
#   jalv_test.sh LV2_BUNDLE URI TOOL SENDER TRANSPORT SONG PRESETS_FOLDER ARTIFACT_DIR
set -euo pipefail

bundle=$(realpath "$1") uri=$2 tool=$3 sender=$4 transport=$5 song=$6 presets=$(realpath "$7") artifacts=$8
mkdir -p "$artifacts"
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$(dirname "$0")/../support/song_grid.sh"

[ -n "${JACK_DEFAULT_SERVER:-}" ] || fail "needs a JACK server: run it through scripts/with-test-services.sh"
export LV2_PATH
LV2_PATH=$(dirname "$bundle")

wait_for_port() {
    for _ in $(seq 100); do
        jack_lsp | grep -qx "$1" && return 0
        sleep 0.1
    done
    fail "no JACK port $1"
}

wait_for_line() { # text file
    for _ in $(seq 100); do
        grep -q "$1" "$2" && return 0
        sleep 0.1
    done
    fail "no \"$1\" in $2"
}

# jalv quits at the end of its standard input: it reads a FIFO that this script holds open. Its
# output is read while it runs, so it goes out line by line.
start_jalv() { # name state-dir log
    mkfifo "$work/$1.stdin"
    stdbuf -oL jalv -x -n "$1" -l "$2" "$uri" <"$work/$1.stdin" >"$3" 2>&1 &
    pids+=($!)
    exec {held}>"$work/$1.stdin"
    wait_for_port "$1:in"
}

# --- 1. Notes from jack_midiseq ---
# Grains 0 and 1, which the notes play, at loud places of the built-in sound.
"$tool" lv2-state "$work/fixed" "$uri" \
    '<TessolarkState fixedVolume="1" volume="1" grainStarts="0,13000,27000,41000,55000,69000,83000,97000"/>'
start_jalv tessolark-jalv "$work/fixed" "$artifacts/jalv-notes.out"
jack_midiseq tessolark-midiseq 48000 0 60 24000 12000 64 12000 >/dev/null 2>&1 &
pids+=($!)
wait_for_port tessolark-midiseq:out
jack_connect tessolark-midiseq:out tessolark-jalv:in
timeout 20 jack_rec -f "$artifacts/jalv-notes.wav" -d 2 -b 16 tessolark-jalv:audio_out_1 tessolark-jalv:audio_out_2 >/dev/null
peak=$("$tool" peak "$artifacts/jalv-notes.wav")
awk -v p="$peak" 'BEGIN { exit !(p > 0.01) }' || fail "jalv played jack_midiseq's notes in silence (peak $peak)"
echo "jalv, notes from jack_midiseq: peak $peak"

# --- 1b. Parameters: jalv lists every one of ours as a control. (Its console sets port controls
# only, not parameters, by name or by index: the in-process LV2 host and Ardour set them.) ---
echo controls >&"$held"
ids="tempo volume fixPressure dividerZone0 dividerZone1 dividerZone2 step1 step2 step3 step4 step5 step6 step7 step8
     followHostTempo lockToBeat grainEdges bendRange interpolation"
for _ in $(seq 300); do
    missing=$(for id in $ids; do grep -q "tessolark_$id = " "$artifacts/jalv-notes.out" || echo "$id"; done)
    [ -z "$missing" ] && break
    sleep 0.1
done
[ -z "$missing" ] || fail "jalv lists no control for the parameters: $missing"
echo "jalv, parameters: all $(echo $ids | wc -w) listed as controls"

# --- 4. The factory presets, through jalv's own preset command ---
echo presets >&"$held"
count=$(wc -l <"$presets/presets.txt")
wait_for_line "$uri:preset$count" "$artifacts/jalv-notes.out"
before=$(grep -c '^new tempo is: ' "$artifacts/jalv-notes.out" || true)
for index in $(seq "$count"); do
    echo "preset $uri:preset$index" >&"$held"
done
for _ in $(seq 300); do
    [ "$(grep -c '^new tempo is: ' "$artifacts/jalv-notes.out")" -ge $((before + count)) ] && break
    sleep 0.1
done
expected=$("$tool" preset-tempos "$presets")
said=$(grep '^new tempo is: ' "$artifacts/jalv-notes.out" | tail -n +$((before + 1)) | sed 's/^new tempo is: //')
[ "$said" = "$expected" ] || fail "jalv's presets came with the tempos $(echo $said), not $(echo $expected)"
echo "jalv, factory presets: all $count listed and loaded"
kill "${pids[@]}" 2>/dev/null || true
pids=()
sleep 0.5

# --- 2. One MPE note ---
ramp_length=20000
"$tool" ramp "$work/ramp.wav" "$ramp_length"
"$tool" lv2-state "$work/mpe" "$uri" \
    "<TessolarkState sampleFile=\"$work/ramp.wav\" grainStarts=\"0,2000,4000,6000,8000,10000,12000,14000\" fixedVolume=\"1\" volume=\"1\" dividers=\"1,1,1\"/>"
start_jalv tessolark-jalv-mpe "$work/mpe" "$artifacts/jalv-mpe.out"
"$sender" tessolark-mpe-sender &
sender_pid=$!
pids+=($sender_pid)
wait_for_port tessolark-mpe-sender:out
timeout 20 jack_rec -f "$artifacts/jalv-mpe.wav" -d 1.5 -b 32 tessolark-jalv-mpe:audio_out_1 >/dev/null &
recorder=$!
sleep 0.2
jack_connect tessolark-mpe-sender:out tessolark-jalv-mpe:in
wait "$recorder" || fail "jack_rec failed"
wait "$sender_pid" || fail "the MPE sender did not finish"

line=$(grep -m1 '^noteStarted:' "$artifacts/jalv-mpe.out" || true)
expected='noteStarted:  pressure: 0.785693 pressureZone: 1 timbre: 0.195324' # 100 and 25 as 14-bit values
[ "$line" = "$expected" ] || fail "the note started with \"$line\", not \"$expected\""
speed=$("$tool" read-speed "$artifacts/jalv-mpe.wav" "$ramp_length")
[ "$speed" = "2.00" ] || fail "the ramp was read at speed $speed, not 2.00: the +12 semitone bend did not arrive"
echo "jalv, MPE on channel 16: $line; read speed $speed"
kill "${pids[@]}" 2>/dev/null || true
pids=()
sleep 0.5

# --- 3. The JACK transport's tempo ---
bpm=97
"$tool" lv2-state "$work/sync" "$uri" \
    "<TessolarkState sampleFile=\"$work/ramp.wav\" grainStarts=\"0,2000,4000,6000,8000,10000,12000,14000\" fixedVolume=\"1\"
     volume=\"1\" dividers=\"2,2,2\" followHostTempo=\"1\" lockToBeat=\"1\"/>"
start_jalv tessolark-jalv-sync "$work/sync" "$artifacts/jalv-sync.out"
"$sender" tessolark-held-note 60 &
pids+=($!)
wait_for_port tessolark-held-note:out
jack_connect tessolark-held-note:out tessolark-jalv-sync:in
# A loaded machine may make the server skip a cycle of 256 samples, which the recording then lacks:
# a step that much shorter is left out. A cycle that jalv itself lost cannot be known to the
# plug-in, as jalv reports the transport only when it changes; the server reports it as an xrun,
# which the transport master counts. One take decides, unless the server reported an xrun during
# it: that take is provably spoilt and is made again, with the song started anew, five at most.
step_length=$(awk -v bpm=$bpm 'BEGIN { print 60 / bpm * 48000 / 2 }')
for take in 1 2 3 4 5; do
    "$transport" tessolark-transport "$bpm" 8 >"$work/transport.out" &
    master=$!
    wait_for_line ROLLING "$work/transport.out"
    timeout 20 jack_rec -f "$artifacts/jalv-sync.wav" -d 6 -b 32 -B 480000 tessolark-jalv-sync:audio_out_1 >/dev/null
    wait "$master" || fail "the JACK transport master failed"
    "$tool" onsets "$artifacts/jalv-sync.wav" >"$artifacts/jalv-sync-steps.txt"
    status=0
    awk -v step="$step_length" '
        NR > 1 {
            error = $1 - last - step
            dropped = -error / 256
            if (dropped >= 0.5 && (dropped - int(dropped + 0.5)) ^ 2 * 65536 <= 1) { ++left; last = $1; next }
            if (error < 0) error = -error
            if (error > worst) worst = error
            ++steps
        }
        { last = $1 }
        END {
            printf "jalv, JACK transport at 97 BPM: %d steps (and %d with a dropped block), each within %.2f samples of a half beat (%.2f)\n", steps, left, worst, step
            if (worst > 1.0) exit 1
            exit steps >= 12 ? 0 : 2
        }' "$artifacts/jalv-sync-steps.txt" || status=$?
    [ $status != 0 ] || break
    grep -q '^XRUNS [1-9]' "$work/transport.out" \
        || fail "the steps in jalv do not last a half beat of the JACK transport's tempo, in a take without xruns"
    echo "take $take: $(grep '^XRUNS' "$work/transport.out") on the server; recording again" >&2
done
[ $status = 0 ] || fail "the steps in jalv do not last a half beat of the JACK transport's tempo in five takes, each spoilt by xruns"
kill "${pids[@]}" 2>/dev/null || true
pids=()
sleep 0.5

# --- 5. A song with tempo changes, jumps, stops and starts ---
# The same state; the song holds its note once jalv hears it, and rolls a second later. Both
# channels are written in the same JACK cycles, so each onset is judged against the song's position
# in its own sample. One take decides, unless the server reported an xrun during it.
start_jalv tessolark-jalv-song "$work/sync" "$artifacts/jalv-song.out"
for take in 1 2 3 4 5; do
    "$song" tessolark-song >"$work/song.out" &
    song_pid=$!
    pids+=($song_pid)
    wait_for_port tessolark-song:grid
    timeout 60 jack_rec -f "$artifacts/jalv-song.wav" -d 14 -b 32 -B 960000 tessolark-jalv-song:audio_out_1 tessolark-song:grid >/dev/null &
    recorder=$!
    sleep 0.5
    jack_connect tessolark-song:midi_out tessolark-jalv-song:in
    wait "$recorder" || fail "jack_rec failed"
    grep -qx DONE "$work/song.out" || fail "the song was not over when the recording was"
    kill "$song_pid"
    wait "$song_pid" || fail "the song's timebase master failed"
    "$tool" onsets "$artifacts/jalv-song.wav" 0 1 >"$artifacts/jalv-song-steps.txt"
    status=0
    judge_steps_on_song_grid "$artifacts/jalv-song-steps.txt" "jalv, a song with tempo changes and jumps" || status=$?
    [ $status != 0 ] || break
    grep -q '^XRUNS [1-9]' "$work/song.out" \
        || fail "in jalv the steps did not keep to a song with tempo changes and jumps, in a take without xruns"
    echo "take $take: $(grep '^XRUNS' "$work/song.out") on the server; again" >&2
done
[ $status = 0 ] || fail "in jalv the steps did not keep to a song with tempo changes and jumps in five takes, each spoilt by xruns"
echo "PASS: jalv plays the LV2 plug-in, with pressure, timbre and pitch bend, at the JACK transport's tempo, through a song's changes and jumps"
