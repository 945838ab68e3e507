# Helpers of the tests of the real application, sourced by them: start it in a window on the test
# display, find its windows, read them (screenshot and OCR), click what they show, and record what
# it plays on the JACK server. A script sets `app`, `artifacts` and `home` before it sources this.

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

[ -n "${DISPLAY:-}" ] && [ -n "${JACK_DEFAULT_SERVER:-}" ] \
    || fail "needs a display and a JACK server: run it through scripts/with-test-services.sh"

app_pid=""
settings="$home/.config/Tessolark.settings"

# Every wait ends when what it waits for happens; its limit is stretched where the application runs
# slower (under a sanitizer, TESSOLARK_TEST_PATIENCE times).
wait_for() { # seconds, description, command...
    local seconds=$(($1 * ${TESSOLARK_TEST_PATIENCE:-1})) what=$2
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
    # This run's own window: one that an earlier test's application left on the display while it
    # quit has the same name.
    wait_for 30 "the Tessolark window" xdotool search --all --onlyvisible --pid "$app_pid" --name '^Tessolark$'
    window=$(xdotool search --all --onlyvisible --pid "$app_pid" --name '^Tessolark$' | head -n1)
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

# Read twice, as a page and as one column: how tesseract lays out a page depends on all of it, the
# grains' view among it, whose bands stand where a first start's random grains put them; with some
# of them the page reading leaves out a whole band of text, which the column reading keeps.
read_text() { # window name-for-files -> the window's text, on one line
    import -window "$1" "$artifacts/$2.png"
    convert "$artifacts/$2.png" -resize 300% -colorspace Gray -negate "$artifacts/$2-ocr.png"
    { tesseract "$artifacts/$2-ocr.png" - && tesseract "$artifacts/$2-ocr.png" - --psm 4; } 2>/dev/null | tr -s ' \n' ' '
}

click_word() { # window name-for-files word: clicks the middle of that word as read on screen
    # The word as read, or else a word read as run together with its neighbours (see shows_text).
    local x="" y psm
    for psm in 3 4; do # as a page, then as one column (see read_text)
        read -r x y < <(tesseract "$artifacts/$2-ocr.png" - --psm $psm tsv 2>/dev/null | awk -F'\t' -v word="$3" '
            $12 == word { exact = int(($7 + $9 / 2) / 3) " " int(($8 + $10 / 2) / 3); exit }
            index($12, word) > 0 && joined == "" { joined = int(($7 + $9 / 2) / 3) " " int(($8 + $10 / 2) / 3) }
            END { if (exact != "") print exact; else if (joined != "") print joined }') || true
        [ -z "$x" ] || break
    done
    [ -n "$x" ] || fail "cannot find \"$3\" on screen"
    # The framework highlights what the pointer is over from a timer, and a menu takes a click
    # only on a highlighted item: click once the highlight shows (a loaded machine paints late).
    import -window "$1" "$artifacts/$2-before-hover.png"
    xdotool mousemove --window "$1" "$x" "$y"
    for _ in $(seq 100); do
        import -window "$1" "$artifacts/$2-hover.png"
        changed=$(compare -metric AE "$artifacts/$2-before-hover.png" "$artifacts/$2-hover.png" null: 2>&1 || true)
        [ "${changed%% *}" != 0 ] && break
        sleep 0.1
    done
    xdotool click 1
}

# Texts are compared without their spaces: where tesseract sees a gap between words depends on the
# whole page (it read "follow tempo" as "followtempo" beside some grain bands).
shows_text() { # text expected -> whether the text holds the expected one
    local text=${1// /} expected=${2// /}
    [[ "$text" == *"$expected"* ]]
}

missing_text() { # text expected... -> the first expected text that the text lacks, or nothing
    local text=$1
    shift
    for expected in "$@"; do
        shows_text "$text" "$expected" || { echo "$expected"; return; }
    done
}

# Reads the window until it shows every expected text: a loaded machine may paint late, and the
# splash screen fades at its own pace.
expect_screen() { # window name-for-files text expected...
    local window=$1 name=$2 text missing
    shift 2
    for _ in $(seq 30); do
        text=$(read_text "$window" "$name")
        missing=$(missing_text "$text" "$@")
        [ -z "$missing" ] && return 0
        sleep 1
    done
    fail "the screen does not show \"$missing\" (read: $text)"
}

setting() { # key -> value attribute, or nothing
    sed -n "s/.*<VALUE name=\"$1\" val=\"\\([^\"]*\\)\".*/\\1/p" "$settings"
}


# Reads the window until none of the texts shows any more.
expect_gone() { # window name-for-files text...
    local window=$1 name=$2 text
    shift 2
    for _ in $(seq 30); do
        text=$(read_text "$window" "$name")
        local still=""
        for gone in "$@"; do
            shows_text "$text" "$gone" && still=$gone
        done
        [ -z "$still" ] && return 0
        sleep 1
    done
    fail "the screen still shows \"$still\" (read: $text)"
}

# The loudest sample the application plays on its first output over a few seconds.
recorded_peak() { # seconds name-for-files -> peak, 0 to 1
    timeout 30 jack_rec -f "$artifacts/$2.wav" -d "$1" -b 32 Tessolark:out_1 >/dev/null
    "$tool" peak "$artifacts/$2.wav"
}

# A notice's button stands alone to the right of its text, in light letters on a dark button that
# the reading of the whole window misses: it is read on its own, then clicked.
click_button_after() { # window name-for-files last-word-of-the-text button-text
    local window=$1 name=$2 word=$3 label=$4 right middle width
    read -r right middle < <(tesseract "$artifacts/$name-ocr.png" - tsv 2>/dev/null \
        | awk -F'\t' -v word="$word" '$12 == word {print int(($7 + $9) / 3), int(($8 + $10 / 2) / 3); exit}')
    [ -n "$right" ] || fail "cannot find \"$word\" on screen"
    width=$(xwininfo -id "$window" | awk '/Width:/ {print $NF}')
    convert "$artifacts/$name.png" -crop "$((width - right - 4))x24+$((right + 2))+$((middle - 12))" +repage \
        -resize 400% -colorspace Gray -negate "$artifacts/$name-button.png"
    local read
    read=$(tesseract "$artifacts/$name-button.png" - --psm 7 2>/dev/null | tr -s ' \n' ' ')
    [[ "$read" == *"$label"* ]] || fail "the button after \"$word\" reads \"$read\", not \"$label\""
    xdotool mousemove --window "$window" $(((right + width) / 2)) "$middle" click 1
}
