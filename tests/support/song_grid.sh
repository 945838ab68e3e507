# Sourced by the tests that play a player beside tessolark-jack-song: judges the steps a player
# started while the song rolled, from the lines "SAMPLE DISTANCE" that `tessolark-host-test-tool
# onsets RECORDING 0 1` prints (the player's onsets, each with the song's distance in seconds to
# its nearest half beat, recorded in the same JACK cycles). Prints how many there were and the
# largest distance; fails unless there were 25 or more, each within 1 ms of a half beat.
judge_steps_on_song_grid() { # onsets-file label
    awk -v label="$2" '
        $2 > -0.5 && $2 < 0.5 {
            error = ($2 < 0 ? -$2 : $2) * 1000
            if (error > worst) { worst = error; where = $1 }
            ++judged
        }
        END {
            printf "%s: %d steps while the song rolls, the largest %.3f ms from a half beat (at sample %d)\n", label, judged, worst, where
            if (judged < 25) { print "too few steps while the song rolled"; exit 1 }
            if (worst > 1.0) { print "a step started more than 1 ms off the song'"'"'s half beats"; exit 1 }
        }' "$1"
}
