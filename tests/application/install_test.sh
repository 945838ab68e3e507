#!/usr/bin/env bash
# `cmake --install` puts the application where Linux desktops expect it, and the plug-ins where
# hosts look for them.
#   install_test.sh BUILD_DIR with-plugins|without-plugins
set -euo pipefail

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$1" --prefix "$prefix" >/dev/null

plugins=()
[ "${2:-}" = with-plugins ] && plugins=(lib/vst3/Tessolark.vst3/Contents/x86_64-linux/Tessolark.so
    lib/lv2/Tessolark.lv2/libTessolark.so lib/lv2/Tessolark.lv2/manifest.ttl)

for file in bin/tessolark bin/tessolark-render share/tessolark/demo.mid \
    share/applications/tessolark.desktop share/icons/hicolor/scalable/apps/tessolark.svg "${plugins[@]}"; do
    [ -e "$prefix/$file" ] || { echo "FAIL: $file was not installed" >&2; exit 1; }
done
[ -x "$prefix/bin/tessolark" ] || { echo "FAIL: bin/tessolark is not executable" >&2; exit 1; }
grep -q '^Exec=tessolark$' "$prefix/share/applications/tessolark.desktop" || { echo "FAIL: the menu entry does not start tessolark" >&2; exit 1; }
grep -q '^Icon=tessolark$' "$prefix/share/applications/tessolark.desktop" || { echo "FAIL: the menu entry has no icon" >&2; exit 1; }
"$prefix/bin/tessolark-render" --help >/dev/null || { echo "FAIL: the installed renderer does not run" >&2; exit 1; }

[ ${#plugins[@]} -gt 0 ] || { echo "PASS: executables, demo, menu entry and icon installed (no plug-ins built)"; exit 0; }

# For one user: the plug-in bundles in ~/.vst3 and ~/.lv2.
HOME="$prefix/home" cmake --install "$1" --component user-plugins >/dev/null
for file in .vst3/Tessolark.vst3/Contents/x86_64-linux/Tessolark.so .lv2/Tessolark.lv2/libTessolark.so .lv2/Tessolark.lv2/manifest.ttl; do
    [ -e "$prefix/home/$file" ] || { echo "FAIL: ~/$file was not installed for the user" >&2; exit 1; }
done
echo "PASS: executables, demo, menu entry, icon and plug-ins installed; plug-ins for one user too"
