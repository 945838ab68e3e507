#!/usr/bin/env bash
# The LV2 bundle's Turtle: its manifest names the plug-in by our absolute URI, and lv2_validate
# (sord_validate against the LV2 vocabularies) finds nothing beyond the known findings in what
# JUCE 7.0.5 generates, each listed below with its reason.
#   lv2_validate_test.sh LV2_BUNDLE URI
set -euo pipefail

bundle=$1 uri=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

case "$uri" in *:*) ;; *) fail "\"$uri\" is not an absolute URI" ;; esac
grep -q "^<$uri>\$" "$bundle/manifest.ttl" || fail "manifest.ttl does not name <$uri>"
grep -q "lv2:binary <libTessolark.so>" "$bundle/manifest.ttl" || fail "manifest.ttl names no binary"
# An empty link resolves to the bundle's own file: the maker has no homepage or e-mail to give.
! grep -E "foaf:(homepage|mbox) <(file:[^>]*)?>" "$bundle"/*.ttl || fail "the Turtle links the maker's homepage or e-mail to a file"
grep -q 'foaf:name "Olvenmark"' "$bundle/dsp.ttl" || fail "dsp.ttl no longer names the maker"

# Each allowed finding: the message, then the predicate and object it is about (subjects and
# blank nodes differ from build to build).
allowed=(
    # JUCE describes the maintainer and the release without typing the plug-in as a doap:Project.
    "Subject not in domain <http://usefulinc.com/ns/doap#Project>|http://usefulinc.com/ns/doap#maintainer|_"
    "Subject not in domain <http://usefulinc.com/ns/doap#Project>|http://usefulinc.com/ns/doap#release|_"
    # JUCE lists ui:noUserResize, a feature, as extension data of its UI.
    "Object not in range <http://lv2plug.in/ns/lv2core#ExtensionData>|http://lv2plug.in/ns/lv2core#extensionData|http://lv2plug.in/ns/extensions/ui#noUserResize"
    # JUCE lists opts:interface, extension data, as an optional feature of its UI.
    "Object not in range <http://lv2plug.in/ns/lv2core#Feature>|http://lv2plug.in/ns/lv2core#optionalFeature|http://lv2plug.in/ns/ext/options#interface"
    # JUCE's program presets (the factory presets) store the program's number under a property of
    # its own, undescribed.
    "Use of undefined property|URI:Program|N"
    "Property <URI:Program> has no label|URI:Program|N"
    # JUCE marks its on/off and choice parameters, which are lv2:Parameters, with the port
    # properties lv2:toggled and lv2:enumeration, as hosts read them for ports too.
    "Subject not in domain <http://lv2plug.in/ns/lv2core#Port>|http://lv2plug.in/ns/lv2core#portProperty|http://lv2plug.in/ns/lv2core#toggled"
    "Subject not in domain <http://lv2plug.in/ns/lv2core#Port>|http://lv2plug.in/ns/lv2core#portProperty|http://lv2plug.in/ns/lv2core#enumeration"
)

report=$(cd "$bundle" && lv2_validate manifest.ttl dsp.ttl ui.ttl 2>&1 || true)

# One line per finding: message|predicate|object, blank nodes as _ and our URI as URI.
findings=$(printf '%s\n' "$report" | awk -v uri="$uri" '
    function emit() { if (message != "") { print message "|" fields[2] "|" fields[3] } message = "" }
    /^(error|warning): / { emit(); message = $0; sub(/^(error|warning): /, "", message); count = 0; next }
    message != "" && /^ +[^ ]/ { value = $1; if (value ~ /^b[0-9]+$/) value = "_"; fields[++count] = value }
    END { emit() }' | sed "s|$uri|URI|g; s/|URI:Program|[0-9]*\$/|URI:Program|N/" | sort -u)

unexpected=$(comm -23 <(printf '%s\n' "$findings") <(printf '%s\n' "${allowed[@]}" | sort) | sed '/^$/d')
[ -z "$unexpected" ] || { printf '%s\n' "$report" >&2; fail "lv2_validate found: $unexpected"; }
printf '%s\n' "$report" | grep -q '^Found [0-9]* errors' || printf '%s\n' "$report" | grep -q 'checked' \
    || fail "lv2_validate did not run: $report"
echo "PASS: the manifest names <$uri>; lv2_validate finds only the $(printf '%s\n' "$findings" | sed '/^$/d' | wc -l) kinds of known findings in JUCE's Turtle"
