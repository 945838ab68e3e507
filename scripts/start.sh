#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tessolark with its built-in sound.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh build -DTESSOLARK_BUILD_TESTS=OFF -DTESSOLARK_BUILD_BENCHMARKS=OFF

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Tessolark needs a graphical desktop to open its window, and this session has none (DISPLAY is not set); build/tessolark-render plays MIDI files through it without one (see README.md)." >&2
    exit 1
fi

exec build/Tessolark_artefacts/Release/Standalone/Tessolark "$@"
