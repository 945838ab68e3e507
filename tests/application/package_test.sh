#!/usr/bin/env bash
# CPack makes tessolark_1.0.0_amd64.deb holding the application, the renderer, both plug-in
# bundles where hosts look for them, the menu entry, the icon and the demo, with the libraries
# they need as dependencies.
#   package_test.sh BUILD_DIR
set -euo pipefail

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$1/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log" >&2; fail "cpack failed"; }
package="$out/tessolark_1.0.0_amd64.deb"
[ -f "$package" ] || fail "no $package: $(ls "$out")"

files=$(dpkg-deb -c "$package" | awk '{print $6}')
for file in ./usr/bin/tessolark ./usr/bin/tessolark-render \
    ./usr/lib/vst3/Tessolark.vst3/Contents/x86_64-linux/Tessolark.so \
    ./usr/lib/lv2/Tessolark.lv2/libTessolark.so ./usr/lib/lv2/Tessolark.lv2/manifest.ttl \
    ./usr/lib/lv2/Tessolark.lv2/dsp.ttl ./usr/lib/lv2/Tessolark.lv2/ui.ttl \
    ./usr/share/applications/tessolark.desktop ./usr/share/icons/hicolor/scalable/apps/tessolark.svg \
    ./usr/share/tessolark/demo.mid; do
    grep -qx "$file" <<<"$files" || fail "the package lacks $file"
done
! grep -q '^\./home\|\.vst3$\|/\.lv2' <<<"$files" || fail "the package holds per-user files"

[ "$(dpkg-deb -f "$package" Package)" = tessolark ] || fail "the package is not named tessolark"
[ "$(dpkg-deb -f "$package" Version)" = 1.0.0 ] || fail "the package's version is not 1.0.0"
depends=$(dpkg-deb -f "$package" Depends)
for library in libc6 libstdc++6 libasound2 libfreetype6 libflac12 libvorbis0a libvorbisfile3 libx11-6; do
    grep -q "\b$library\b" <<<"$depends" || fail "the package does not depend on $library: $depends"
done
echo "PASS: $(basename "$package"), $(grep -c . <<<"$files") entries; Depends: $depends"
