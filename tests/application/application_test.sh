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

home=$(mktemp -d)
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT
source "$(dirname "$0")/app_test_support.sh"

# --- First start: no settings file ---
start_app first

wait_for 30 "twelve voices" sh -c "[ \$(grep -c '^Cloud created\$' '$artifacts/first.out') -eq 12 ]"
wait_for 30 "the application's JACK output ports" sh -c 'jack_lsp | grep -q "^Tessolark:out_2$"'

expect_screen "$window" first-start "Options" "Tessolark" "Audio input is muted to avoid feedback loop" \
    "load sample" "shuffle" "tempo" "volume" "fix pressure" "signature" "pattern" "generate random pattern"

# "load sample" opens the chooser; a WAV file chosen in it is loaded.
fixture="$home/fixture.wav"
printf 'RIFF\x2c\x4e\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x44\xac\x00\x00\x88\x58\x01\x00\x02\x00\x10\x00data\x08\x4e\x00\x00' >"$fixture"
head -c 20000 /dev/urandom >>"$fixture"
click_word "$window" first-start sample
wait_for 30 "the sample chooser" xdotool search --onlyvisible --name '^Select a WaveFile to use as main sample!$'
chooser=$(xdotool search --onlyvisible --name '^Select a WaveFile to use as main sample!$' | head -n1)
expect_screen "$chooser" sample-chooser "Select a WaveFile to use as main sample!"
read -r _ _ chooser_width chooser_height < <(window=$chooser window_geometry)
xdotool mousemove --window "$chooser" $((chooser_width / 2)) $((chooser_height - 64)) click 1
xdotool type --delay 2 "$fixture"
# The keys and the click reach the window in the order they were sent, however slowly it takes them.
xdotool mousemove --window "$chooser" $((chooser_width - 55)) $((chooser_height - 24)) click 1 # "Open"
wait_for 30 "the chooser to close" sh -c "! xdotool search --onlyvisible --name '^Select a WaveFile'"
kill -0 "$app_pid" || fail "the application died loading a sound"

# Once a click on a label has given the panel the keyboard, Ctrl+S saves a state and Ctrl+O loads
# one, through the choosers of the Options menu's items.
state_file="$home/keys.tessolark-state"
for keys in "ctrl+s/Save current state" "ctrl+o/Load a saved state"; do
    title=${keys#*/}
    click_word "$window" first-start tempo
    xdotool key "${keys%%/*}"
    wait_for 30 "the chooser \"$title\"" xdotool search --onlyvisible --name "^$title\$"
    chooser=$(xdotool search --onlyvisible --name "^$title\$" | head -n1)
    read -r _ _ chooser_width chooser_height < <(window=$chooser window_geometry)
    xdotool mousemove --window "$chooser" $((chooser_width / 2)) $((chooser_height - 64)) click 1
    xdotool type --delay 2 "$state_file"
    xdotool mousemove --window "$chooser" $((chooser_width - 55)) $((chooser_height - 24)) click 1 # "Save", "Open"
    wait_for 30 "the chooser \"$title\" to close" sh -c "! xdotool search --onlyvisible --name '^$title\$'"
    wait_for 30 "the state file" test -s "$state_file"
done
kill -0 "$app_pid" || fail "the application died saving and loading a state"

# The "Options" menu, as the framework's standalone wrapper gives it; its last item replaces the
# processor, whose new voices announce themselves again.
xdotool mousemove --window "$window" 37 15 click 1
wait_for 30 "the Options menu" xdotool search --onlyvisible --name '^menu$'
menu=$(xdotool search --onlyvisible --name '^menu$' | head -n1)
expect_screen "$menu" options-menu "Audio/MIDI Settings..." "Save current state..." "Load a saved state..." "Reset to default state"
click_word "$menu" options-menu Reset
wait_for 30 "twelve new voices after the reset" sh -c "[ \$(grep -c '^Cloud created\$' '$artifacts/first.out') -eq 24 ]"
wait_for 30 "audio running again after the reset" sh -c 'jack_lsp | grep -q "^Tessolark:out_2$"'

read -r x y width height < <(window_geometry)
screen_width=$(xwininfo -root | awk '/Width:/ {print $NF}')
screen_height=$(xwininfo -root | awk '/Height:/ {print $NF}')
offset_x=$((x + width / 2 - screen_width / 2))
offset_y=$((y + height / 2 - screen_height / 2))
[ ${offset_x#-} -le 16 ] && [ ${offset_y#-} -le 16 ] \
    || fail "a first start should centre the window, but its centre is off by $offset_x,$offset_y"

# The panel's size, from the Options menu: the window follows it, and the next start opens at it.
xdotool mousemove --window "$window" 37 15 click 1
wait_for 30 "the Options menu" xdotool search --onlyvisible --name '^menu$'
menu=$(xdotool search --onlyvisible --name '^menu$' | head -n1)
expect_screen "$menu" options-menu-size "Panel size"
click_word "$menu" options-menu-size Panel
wait_for 30 "the panel size menu" sh -c '[ "$(xdotool search --onlyvisible --name "^menu\$" | wc -l)" -ge 2 ]'
sizes=$(xdotool search --onlyvisible --name '^menu$' | grep -vx "$menu" | head -n1)
expect_screen "$sizes" panel-sizes "Panel size 100 %" "Panel size 300 %"
click_word "$sizes" panel-sizes 125
wait_for 30 "the window at 125 %" sh -c "[ \$(xwininfo -id $window | awk '/Width:/ {print \$NF}') -ge 500 ]"
read -r _ _ scaled_width scaled_height < <(window_geometry)

close_with_title_bar_button

[ -f "$settings" ] || fail "no settings file at $settings"
[ "$(setting panelScale)" = "1.25" ] || fail "the panel's scale was stored as \"$(setting panelScale)\", not 1.25"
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
read -r x y width height < <(window_geometry)
[ "$x" -eq 60 ] && [ "$y" -eq 40 ] || fail "the second start placed the window at $x,$y instead of the stored 60,40"
[ "$width" -eq "$scaled_width" ] && [ "$height" -eq "$scaled_height" ] \
    || fail "the second start opened at ${width}x$height, not at the stored scale's ${scaled_width}x$scaled_height"
import -window "$window" "$artifacts/second-start.png"
close_with_title_bar_button

[ "$(setting windowX)" = "60" ] || fail "the second run did not store its window position"

# --- Third start, at the smallest scale: every row's words can still be read ---
sed -i 's/<VALUE name="panelScale" val="[^"]*"/<VALUE name="panelScale" val="0.75"/' "$settings"
start_app smallest
read -r _ _ width _ < <(window_geometry)
[ "$width" -le 310 ] || fail "the panel at 75 % opened ${width} pixels wide"
expect_screen "$window" smallest "load sample" "tempo" "volume" "fix pressure" "signature" "pattern" \
    "follow tempo" "lock to beat" "soft edges" "interpolation" "grain length" "stereo" "own rate" "pressure" "tuning"
close_with_title_bar_button
echo "PASS: window, voices, JACK audio, clean quit, settings written and read back; screenshots in $artifacts"
