#!/usr/bin/env bash
# The real application: started in a window on the test display with the JACK dummy server
# running and HOME pointing at a fresh folder. It must show its window, make its twelve voices,
# run its audio through JACK, quit cleanly from its close button, leave its settings file, and read
# that file back at the next start. Screenshots are kept in ARTIFACT_DIR for a person to look at.
#   application_test.sh APP ARTIFACT_DIR
set -euo pipefail

app=$1
artifacts=$2
mkdir -p "$artifacts"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

[ -n "${DISPLAY:-}" ] && [ -n "${JACK_DEFAULT_SERVER:-}" ] \
    || fail "needs a display and a JACK server: run it through scripts/with-test-services.sh"

home=$(mktemp -d)
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT

settings="$home/.config/Tessolark.settings"

wait_for() { # seconds, description, command...
    local seconds=$1 what=$2
    shift 2
    for _ in $(seq $((seconds * 10))); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    fail "timed out waiting for $what"
}

start_app() { # run name
    HOME="$home" "$app" >"$artifacts/$1.out" 2>"$artifacts/$1.err" &
    app_pid=$!
    wait_for 30 "the Tessolark window" xdotool search --onlyvisible --name '^Tessolark$'
    window=$(xdotool search --onlyvisible --name '^Tessolark$' | head -n1)
    sleep 1 # let the first frames be painted
}

window_geometry() { # prints: x y width height
    xwininfo -id "$window" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                                  /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}'
}

close_with_title_bar_button() {
    read -r _ _ width _ < <(window_geometry)
    xdotool mousemove --window "$window" $((width - 20)) 15 click 1
    local waited=0
    while kill -0 "$app_pid" 2>/dev/null; do
        sleep 0.1
        waited=$((waited + 1))
        [ $waited -lt 150 ] || fail "the application did not quit after its close button"
    done
    wait "$app_pid" || fail "the application exited with status $?"
    app_pid=""
}

setting() { # key -> value attribute, or nothing
    sed -n "s/.*<VALUE name=\"$1\" val=\"\\([^\"]*\\)\".*/\\1/p" "$settings"
}

# --- First start: no settings file ---
start_app first

wait_for 10 "twelve voices" test "$(grep -c '^Cloud created$' "$artifacts/first.out")" -eq 12
wait_for 10 "the application's JACK output ports" sh -c 'jack_lsp | grep -q "^Tessolark:out_2$"'

import -window "$window" "$artifacts/first-start.png"
convert "$artifacts/first-start.png" -resize 300% -colorspace Gray -negate "$artifacts/first-start-ocr.png"
text=$(tesseract "$artifacts/first-start-ocr.png" - 2>/dev/null | tr -s ' \n' ' ')
for expected in "Options" "Tessolark" "Audio input is muted to avoid feedback loop"; do
    [[ "$text" == *"$expected"* ]] || fail "the window does not show \"$expected\" (read: $text)"
done

# The "Options" menu, as the framework's standalone wrapper gives it; its last item replaces the
# processor, whose new voices announce themselves again.
xdotool mousemove --window "$window" 37 15 click 1
wait_for 10 "the Options menu" xdotool search --onlyvisible --name '^menu$'
menu=$(xdotool search --onlyvisible --name '^menu$' | head -n1)
sleep 0.5
import -window "$menu" "$artifacts/options-menu.png"
convert "$artifacts/options-menu.png" -resize 300% -colorspace Gray -negate "$artifacts/options-menu-ocr.png"
menu_text=$(tesseract "$artifacts/options-menu-ocr.png" - 2>/dev/null | tr -s ' \n' ' ')
for expected in "Audio/MIDI Settings..." "Save current state..." "Load a saved state..." "Reset to default state"; do
    [[ "$menu_text" == *"$expected"* ]] || fail "the Options menu has no \"$expected\" (read: $menu_text)"
done
read -r reset_x reset_y < <(tesseract "$artifacts/options-menu-ocr.png" - tsv 2>/dev/null \
    | awk -F'\t' '$12 == "Reset" {print int(($7 + $9 / 2) / 3), int(($8 + $10 / 2) / 3)}')
xdotool mousemove --window "$menu" "$reset_x" "$reset_y" click 1
wait_for 10 "twelve new voices after the reset" test "$(grep -c '^Cloud created$' "$artifacts/first.out")" -eq 24
wait_for 10 "audio running again after the reset" sh -c 'jack_lsp | grep -q "^Tessolark:out_2$"'

read -r x y width height < <(window_geometry)
screen_width=$(xwininfo -root | awk '/Width:/ {print $NF}')
screen_height=$(xwininfo -root | awk '/Height:/ {print $NF}')
offset_x=$((x + width / 2 - screen_width / 2))
offset_y=$((y + height / 2 - screen_height / 2))
[ ${offset_x#-} -le 16 ] && [ ${offset_y#-} -le 16 ] \
    || fail "a first start should centre the window, but its centre is off by $offset_x,$offset_y"

close_with_title_bar_button

[ -f "$settings" ] || fail "no settings file at $settings"
cp "$settings" "$artifacts/first.settings"
for key in audioSetup shouldMuteInput filterState windowX windowY; do
    grep -q "<VALUE name=\"$key\"" "$settings" || fail "the settings file has no \"$key\""
done
[ "$(setting filterState)" = "0." ] || fail "filterState should encode an empty block, not \"$(setting filterState)\""
[ "$(setting windowX)" = "$x" ] && [ "$(setting windowY)" = "$y" ] || fail "the window position was not stored"

# --- Second start: the stored position is read back ---
sed -i 's/<VALUE name="windowX" val="[^"]*"/<VALUE name="windowX" val="60"/;
        s/<VALUE name="windowY" val="[^"]*"/<VALUE name="windowY" val="40"/' "$settings"
start_app second
read -r x y _ _ < <(window_geometry)
[ "$x" -eq 60 ] && [ "$y" -eq 40 ] || fail "the second start placed the window at $x,$y instead of the stored 60,40"
import -window "$window" "$artifacts/second-start.png"
close_with_title_bar_button

[ "$(setting windowX)" = "60" ] || fail "the second run did not store its window position"
echo "PASS: window, voices, JACK audio, clean quit, settings written and read back; screenshots in $artifacts"
