#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tessolark with its built-in sound.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh build

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Tessolark needs a graphical desktop to open its window, and this session has none (DISPLAY is not set); it is built in build/Tessolark_artefacts/Release/Standalone/." >&2
    exit 1
fi

exec build/Tessolark_artefacts/Release/Standalone/Tessolark "$@"
