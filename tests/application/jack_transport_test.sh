#!/usr/bin/env bash
# The application in time with a song on JACK's transport, with the real application in a window on
# the test display and the JACK dummy server: "follow tempo" and "lock to beat" are clicked on the
# panel; then a timebase master of ours (tessolark-jack-song) holds a note on the application and
# plays a song with tempo changes (120, 150 from bar 5, 100 from bar 9), jumps past both changes,
# stops and starts, and jumps back across one. Recorded beside the song's own distance to its
# nearest half beat, on JACK's frames:
#   - every step the application starts while the song rolls (divider 2: a step each half beat)
#     lies within 1 ms of a half beat of the song, before and after each change, jump and start.
#   jack_transport_test.sh APP TOOL SONG ARTIFACT_DIR
set -euo pipefail

app=$1 tool=$2 song=$3 artifacts=$4
mkdir -p "$artifacts"
home=$(mktemp -d)
song_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$song_pid" ] && kill "$song_pid" 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT
source "$(dirname "$0")/app_test_support.sh"
source "$(dirname "$0")/../support/song_grid.sh"

# One take: the application started, the switches clicked, the song played and recorded, and the
# steps judged; its status is the verdict's.
attempt() {
    start_app transport
    expect_screen "$window" panel "follow tempo" "lock to beat"
    click_word "$window" panel follow
    click_word "$window" panel lock

    "$song" tessolark-song >"$artifacts/song.out" &
    song_pid=$!
    wait_for 10 "the song's timebase master" sh -c "jack_lsp | grep -qx 'tessolark-song:grid'"
    # The recorder first: the song holds its note once the application hears it, and rolls a second later.
    timeout 60 jack_rec -f "$artifacts/transport.wav" -d 14 -b 32 -B 960000 Tessolark:out_1 tessolark-song:grid >/dev/null &
    recorder=$!
    sleep 0.5
    jack_connect tessolark-song:midi_out Tessolark:midi_in
    wait "$recorder" || fail "jack_rec failed"
    grep -qx DONE "$artifacts/song.out" || fail "the song was not over when the recording was"
    kill "$song_pid"
    wait "$song_pid" || fail "the song's timebase master failed"
    song_pid=""
    close_with_title_bar_button

    # Both channels are written in the same JACK cycles, so a cycle the dummy server skips is missing
    # from both alike: each onset is judged against the song's position in its own sample.
    "$tool" onsets "$artifacts/transport.wav" 0 1 >"$artifacts/transport-steps.txt"
    judge_steps_on_song_grid "$artifacts/transport-steps.txt" "the application on JACK's transport"
}

# A client that misses a cycle on a loaded machine (the application among them) plays it late or not
# at all; the server reports each such xrun, and the song counts them. One take decides, unless the
# server reported an xrun during it: that take is provably spoilt and is made again, five at most.
for take in 1 2 3 4 5; do
    status=0
    attempt || status=$?
    [ $status != 0 ] || break
    grep -q '^XRUNS [1-9]' "$artifacts/song.out" \
        || fail "the steps did not keep to the song on JACK's transport, in a take without xruns"
    echo "take $take: $(grep '^XRUNS' "$artifacts/song.out") on the server; again" >&2
done
[ $status = 0 ] || fail "the steps did not keep to the song on JACK's transport in five takes, each spoilt by xruns"
echo "PASS: the application follows JACK's transport through tempo changes, jumps, stops and starts"
