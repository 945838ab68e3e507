#!/usr/bin/env bash
# `cmake --install` puts the application where Linux desktops expect it.
#   install_test.sh BUILD_DIR
set -euo pipefail

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$1" --prefix "$prefix" >/dev/null

for file in bin/tessolark bin/tessolark-render share/tessolark/demo.mid \
    share/applications/tessolark.desktop share/icons/hicolor/scalable/apps/tessolark.svg; do
    [ -e "$prefix/$file" ] || { echo "FAIL: $file was not installed" >&2; exit 1; }
done
[ -x "$prefix/bin/tessolark" ] || { echo "FAIL: bin/tessolark is not executable" >&2; exit 1; }
grep -q '^Exec=tessolark$' "$prefix/share/applications/tessolark.desktop" || { echo "FAIL: the menu entry does not start tessolark" >&2; exit 1; }
grep -q '^Icon=tessolark$' "$prefix/share/applications/tessolark.desktop" || { echo "FAIL: the menu entry has no icon" >&2; exit 1; }
"$prefix/bin/tessolark-render" --help >/dev/null || { echo "FAIL: the installed renderer does not run" >&2; exit 1; }
echo "PASS: executables, demo, menu entry and icon installed"
