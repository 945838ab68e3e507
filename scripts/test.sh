#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite (with a virtual display and a
# JACK dummy audio server for the tests of the real application).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --test
scripts/build.sh build -DTESSOLARK_BUILD_TESTS=ON -DTESSOLARK_BUILD_BENCHMARKS=ON
scripts/with-test-services.sh ctest --test-dir build --output-on-failure "$@"
