#!/usr/bin/env bash
# Installs the Debian packages Tessolark needs that are missing, as root or through sudo.
#   scripts/install-deps.sh            what building and running needs
#   scripts/install-deps.sh --test     also what the test suite and the benchmark need
#   scripts/install-deps.sh --ci       also the sanitizer and fuzzing compilers
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache
    juce-modules-source juce-tools
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libgl-dev
    libcurl4-openssl-dev libflac-dev libvorbis-dev libogg-dev
)

# The tests: the test and benchmark libraries, a virtual display and JACK for the real application,
# the plug-in hosts we did not write (jalv, Ardour 7, lv2_validate), dpkg-dev for the package, and
# the locale sources from which a test makes a locale with a decimal comma.
test_packages=(libgtest-dev libbenchmark-dev xvfb jackd2 xdotool imagemagick x11-utils tesseract-ocr tesseract-ocr-eng
               jalv lilv-utils sordi lv2-dev ardour dpkg-dev locales)

case "${1:-}" in
    --test) packages+=("${test_packages[@]}") ;;
    --ci) packages+=("${test_packages[@]}" clang-14 libclang-rt-14-dev clang-22 libclang-rt-22-dev llvm-22) ;;
    "") ;;
    *) echo "usage: $0 [--test|--ci]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$package")
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null; then
    sudo=(sudo)
else
    echo "These Debian packages are missing and there is no sudo to install them: ${missing[*]}" >&2
    exit 1
fi

"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
