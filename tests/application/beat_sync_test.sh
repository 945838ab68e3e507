#!/usr/bin/env bash
# The application in time with a drum machine, with the real application in a window on the test
# display and the JACK dummy server: "follow tempo" and "lock to beat" are clicked on the panel;
# then a drum machine of ours (tessolark-jack-midi-source in clock mode) sends MIDI clock at 97 BPM
# with up to 1 ms of jitter into the application's JACK MIDI input, Start after two beats, a held
# note off the beat, and Stop sixteen beats later. Recorded beside the drum machine's click on
# every true beat:
#   - the panel shows the followed tempo;
#   - every step of the note (divider 2: a step each half beat) starts within 1 ms of a half beat
#     while the song plays, each step within 0.1 % of the tempo's step length;
#   - after Stop the steps run on from where they were: no step longer or shorter by 0.1 %.
# A loaded machine can make the JACK dummy server skip cycles, which the recording then lacks: only
# steps between beats recorded whole are judged. It can also make a client miss a cycle (the
# application too, which is then out of step until the clock sets it right); the server reports
# each such xrun, and the drum machine prints them. One run decides, unless the server reported an
# xrun during it: that run is provably spoilt and is made again, five runs at most.
#   beat_sync_test.sh APP TOOL MIDI_SOURCE ARTIFACT_DIR
set -euo pipefail

app=$1 tool=$2 source=$3 artifacts=$4
mkdir -p "$artifacts"
home=$(mktemp -d)
source_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$source_pid" ] && kill "$source_pid" 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT
source "$(dirname "$0")/app_test_support.sh"

bpm=97
rate=48000

# One run: the application started, the switches clicked, the drum machine played and recorded.
# The verdict's status: 0 in time, 1 not, 2 the recording too broken to judge.
attempt() {
    start_app sync
    expect_screen "$window" panel "follow tempo" "lock to beat"
    click_word "$window" panel follow
    click_word "$window" panel lock

    "$source" tessolark-drums clock "$bpm" >"$artifacts/drums.out" &
    source_pid=$!
    wait_for 10 "the drum machine" sh -c "jack_lsp | grep -qx 'tessolark-drums:click'"
    # The recorder first: the drum machine starts once the application hears it.
    timeout 60 jack_rec -f "$artifacts/sync.wav" -d 16 -b 32 -B 960000 Tessolark:out_1 tessolark-drums:click >/dev/null &
    recorder=$!
    sleep 0.5
    jack_connect tessolark-drums:midi_out Tessolark:midi_in
    expect_screen "$window" followed "$bpm"
    wait "$recorder" || fail "jack_rec failed"

    "$tool" onsets "$artifacts/sync.wav" 0 >"$artifacts/sync-steps.txt"
    "$tool" onsets "$artifacts/sync.wav" 1 >"$artifacts/sync-beats.txt"

    # Beat 0 is Start, beat 16 Stop; the steps follow the song in between and run on after. Should the
    # recorder drop a block on a loaded machine, the drum machine's beats show where: a step length is
    # measured only between two beats that lie as far apart as the tempo puts them.
    awk -v rate="$rate" -v bpm="$bpm" '
        function intact(from, to,    k) {
            for (k = 1; k < n; ++k)
                if (beat[k] > from - beatLength && beat[k - 1] < to + beatLength && (beat[k] - beat[k - 1] - beatLength) ^ 2 > 4)
                    return 0
            return 1
        }
        # How far from a half beat a step lies, in ms, measured from a beat next to it: a block that the
        # recorder dropped between the step and one of its beats leaves the other.
        function phaseError(at, from,    offset, error) {
            offset = (at - from) / period
            error = (offset - (offset < 0 ? int(offset - 0.5) : int(offset + 0.5))) * period / rate * 1000
            return error < 0 ? -error : error
        }
        NR == FNR { beat[n++] = $1; next }
        { step[m++] = $1 }
        END {
            if (n < 17) { print "only " n " beats of the drum machine were recorded"; exit 2 }
            beatLength = 60 / bpm * rate
            period = beatLength / 2
            locked = 0; measured = 0; worstPhase = 0; worstPeriod = 0
            for (i = 0; i < m; ++i) {
                if (step[i] > beat[0] && step[i] < beat[16]) {
                    for (k = 0; k + 1 < n && beat[k + 1] <= step[i]; ++k) {}
                    if (k + 1 < n && ! intact(beat[k], beat[k + 1])) continue
                    error = phaseError(step[i], beat[k])
                    if (k + 1 < n && phaseError(step[i], beat[k + 1]) < error) error = phaseError(step[i], beat[k + 1])
                    if (error > worstPhase) worstPhase = error
                    ++locked
                }
                if (i > 0 && intact(step[i - 1], step[i])) {
                    change = (step[i] - step[i - 1]) / period - 1
                    if (change < 0) change = -change
                    if (change > worstPeriod) worstPeriod = change
                    ++measured
                }
            }
            printf "steps while the song plays: %d, largest error against the half beats %.3f ms; %d step lengths, largest error %.4f %%\n", locked, worstPhase, measured, worstPeriod * 100
            if (locked < 20 || measured < 16) { print "too few steps recorded whole to judge"; exit 2 }
            if (worstPhase > 1.0) { print "a step started more than 1 ms off the beat"; exit 1 }
            if (worstPeriod > 0.001) { print "a step was more than 0.1 % off the step length"; exit 1 }
        }' "$artifacts/sync-beats.txt" "$artifacts/sync-steps.txt"
}

for run in 1 2 3 4 5; do
    status=0
    attempt || status=$?
    kill "$app_pid" "$source_pid" 2>/dev/null || true
    wait "$app_pid" "$source_pid" 2>/dev/null || true
    app_pid="" source_pid=""
    [ $status != 0 ] || break
    xruns=$(grep -c '^XRUN$' "$artifacts/drums.out" || true)
    [ "$xruns" -gt 0 ] || fail "the steps did not keep time with the drum machine, in a run without xruns"
    echo "run $run had $xruns xruns on the server; run again" >&2
done
[ $status = 0 ] || fail "the steps did not keep time with the drum machine in five runs, each spoilt by xruns"
echo "PASS: the application follows MIDI clock: tempo shown, steps on the beat, held on Stop"
