#!/usr/bin/env bash
# The VST3 and LV2 plug-ins' parameters and saved state in Ardour 7, headless. For each format: a
# MIDI track holding Tessolark, fed a note each second (0.15 s to 0.9 s), a ramp sound from a file,
# grain 0 alone in the pattern and divider 16; two automation lanes drawn in Ardour:
#   - tempo 150 until 2 s, then 100: the notes after 2 s repeat grain 0 every 0.3 s, not every 0.2 s;
#   - volume 0.1 until 1.5 s, then 1.
# Then "lock to beat" is switched on, so that the steps' phase comes from the song's position, not
# from how many blocks Ardour ran before the export, and the session saved (the plug-in's state
# with it) and exported: the second note, which plays what the first plays one second later, is as
# loud as the first until 1.5 s and ten times louder after. The sound file is deleted and the
# session exported again: both exports are the same, sample for sample. Last, with Touch automation
# armed, the volume control is touched while the song plays: the lane records the touched value,
# and the volume the control had around it.
#   ardour_automation_test.sh VST3_BUNDLE LV2_BUNDLE TOOL ARTIFACT_DIR
set -euo pipefail

vst3=$(realpath "$1") lv2=$(realpath "$2") tool=$3 artifacts=$4
source "$(dirname "$0")/ardour/ardour_support.sh"

"$tool" ramp "$work/ramp.wav" 20000
state="<TessolarkState sampleFile=\"$work/ramp.wav\" grainStarts=\"0,1000,2000,3000,4000,5000,6000,7000\" volume=\"1\"
    fixedVolume=\"1\" pattern=\"10000000\" dividers=\"16,16,16\" tempo=\"150\"/>"
# Ardour's VST3 controls take the parameters' 0-to-1 values (volume is skewed: 0.1 is 0.1^0.5),
# its LV2 controls the values themselves.
declare -A lanes=(
    [LV2]="tempo=0:150,2:100;volume=0:0.1,1.5:1"
    [VST3]="Tempo=0:0.3,2:0.2;Volume=0:0.316227766,1.5:1"
)

# The time between two onsets of the same note (notes sound from k + 0.15 s to k + 0.9 s), listed
# for the notes that start in [FROM, TO) seconds.
repeats() { # file from to
    "$tool" onsets "$1" | awk -v from="$2" -v to="$3" -v rate=48000 '
        BEGIN { last_second = -1 } { second = int ($1 / rate); if (second == last_second && second >= from && second < to) print $1 - last; last = $1; last_second = second }' \
        | sort -n | uniq | tr '\n' ' '
}

for format in LV2 VST3; do
    ardour_step "$artifacts/ardour-automation-$format-make.log" make TESSOLARK_PLUGIN_TYPE=$format
    "$tool" ardour-state "$work/session" "$state" || fail "cannot put the state into the $format's saved session"
    ardour_step "$artifacts/ardour-automation-$format-automate.log" automate TESSOLARK_AUTOMATION="${lanes[$format]}"
    grep '^LANE' "$artifacts/ardour-automation-$format-automate.log"

    ardour_step "$artifacts/ardour-automation-$format-export.log" export TESSOLARK_EXPORT_SECONDS=4
    take="$artifacts/ardour-automation-$format.wav"
    cp "$work/export/take.wav" "$take"

    before=$(repeats "$take" 0 2) after=$(repeats "$take" 2 4)
    echo "Ardour 7, $format: grain 0 repeats every $before samples before the tempo point, every $after after"
    [ "$before" = "9600 " ] && [ "$after" = "14400 " ] || fail "in Ardour the $format's tempo lane did not change the step period at 2 s"

    "$tool" ardour-state "$work/session" "${state/\/>/ lockToBeat=\"1\"\/>}" || fail "cannot put the state into the $format's session"
    ardour_step "$artifacts/ardour-automation-$format-save.log" automate
    ardour_step "$artifacts/ardour-automation-$format-export-locked.log" export TESSOLARK_EXPORT_SECONDS=4
    locked="$artifacts/ardour-automation-$format-locked.wav"
    cp "$work/export/take.wav" "$locked"
    first_before=$("$tool" peak "$locked" 0.15 0.45) first_after=$("$tool" peak "$locked" 0.55 0.9)
    second_before=$("$tool" peak "$locked" 1.15 1.45) second_after=$("$tool" peak "$locked" 1.55 1.9)
    echo "Ardour 7, $format: peaks of the first note $first_before, $first_after; of the second $second_before, $second_after"
    awk -v a="$first_before" -v b="$first_after" -v c="$second_before" -v d="$second_after" \
        'BEGIN { exit !(a > 0 && b > 0 && c / a > 0.99 && c / a < 1.01 && d / b > 9.9 && d / b < 10.1) }' \
        || fail "in Ardour the $format's volume lane did not make the second note ten times louder at 1.5 s"

    rm "$work/ramp.wav"
    ardour_step "$artifacts/ardour-automation-$format-export-without-file.log" export TESSOLARK_EXPORT_SECONDS=4
    cp "$work/export/take.wav" "$artifacts/ardour-automation-$format-without-file.wav"
    same=$("$tool" compare "$artifacts/ardour-automation-$format-locked.wav" "$artifacts/ardour-automation-$format-without-file.wav")
    peak=$("$tool" peak "$artifacts/ardour-automation-$format-locked.wav")
    echo "Ardour 7, $format: the session reopened after its sound file was deleted exports (peak $peak): $same"
    awk -v p="$peak" 'BEGIN { exit !(p > 0.01) }' || fail "in Ardour the $format's locked session is silent"
    [ "$same" = SAME ] || fail "in Ardour the $format's session sounds different once its sound file is gone"
    "$tool" ramp "$work/ramp.wav" 20000

    volume=${lanes[$format]##*;}
    first_volume=${volume#*=0:}
    first_volume=${first_volume%%,*}
    volume=${volume%%=*}
    log="$artifacts/ardour-automation-$format-record.log"
    ardour_step "$log" record TESSOLARK_TOUCHED="$volume" TESSOLARK_TOUCH_VALUE=0.5
    recorded=$(sed -n 's/^RECORDED [^ ]* //p' "$log" | sort -u | tr '\n' ' ')
    echo "Ardour 7, $format: the touched volume lane holds $recorded"
    grep -q '^RECORDED [^ ]* 0.5$' "$log" || fail "in Ardour the $format's touched volume was not recorded"
    echo "$recorded" | awk -v v="$first_volume" '{ exit !(NF == 2 && $2 == 0.5 && $1 - v < 1e-6 && v - $1 < 1e-6) }' \
        || fail "in Ardour the $format's touched volume lane does not hold the volume it had around the touch"
done

echo "PASS: in Ardour 7 the VST3 and the LV2 plug-in follow their automation lanes and sound the same without their sound file"
