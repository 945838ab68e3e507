# Helpers of the tests in Ardour 7, sourced by them: Ardour's settings, cache and scripts in a
# scratch folder, the VST3 scanned, and one step of session.lua at a time. A script sets `vst3`,
# `lv2` and `artifacts` before it sources this.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Ardour's settings, cache and scripts in a folder of their own.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" LV2_PATH
LV2_PATH=$(dirname "$lv2")
mkdir -p "$HOME" "$XDG_CONFIG_HOME/ardour7/scripts" "$XDG_CONFIG_HOME/ardour7/export" "$XDG_CACHE_HOME"
cp "$here/ardour/"*.lua "$XDG_CONFIG_HOME/ardour7/scripts/"
cp "$here/ardour/tessolark-float.preset" "$XDG_CONFIG_HOME/ardour7/export/"
cat >"$XDG_CONFIG_HOME/ardour7/config" <<CONFIG
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="plugin-path-vst3" value="$(dirname "$vst3")"/>
  </Config>
</Ardour>
CONFIG

# A Lua session reads VST3 plug-ins from the scanner's cache only.
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst3-scanner -f "$vst3" >"$artifacts/ardour-vst3-scan.log" 2>&1 \
    || fail "Ardour's VST3 scanner failed (see $artifacts/ardour-vst3-scan.log)"

# One step of session.lua. Ardour's Lua session aborts now and then in its own code, mostly while it
# tears down after the step's work is saved (it then printed DONE), rarely before: such a run is
# made again, from scratch.
ardour_step() { # log step [VARIABLE=value...]
    local log=$1 step=$2
    shift 2
    for attempt in 1 2 3 4 5; do
        [ "$step" = make ] && rm -rf "$work/session"
        [ "$step" = export ] && rm -rf "$work/export" && mkdir -p "$work/export"
        env TESSOLARK_STEP="$step" TESSOLARK_SESSION_DIR="$work/session" TESSOLARK_EXPORT_FOLDER="$work/export" "$@" \
            timeout 120 ardour7-lua "$here/ardour/session.lua" >"$log" 2>&1 || true
        grep -q '^DONE$' "$log" && return 0
        echo "Ardour's $step step ended early (attempt $attempt; see $log), made again" >&2
    done
    fail "Ardour's $step step never finished (see $log)"
}

