#!/usr/bin/env bash
# The reliability checks that CI runs after the test suite:
#   1. the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer (clang 14);
#   2. the fuzzers (sound files, MIDI streams, plug-in states) for a bounded time each (libFuzzer, same build), from the seed corpus and
#      every input a fuzzer ever found at fault: the sound-file fuzzer's time split between WAV,
#      AIFF, FLAC and Ogg Vorbis seeds;
#   3. the concurrency tests under ThreadSanitizer (gcc);
#   4. the real-time test under RealtimeSanitizer (clang 22).
# Any sanitizer report fails the run.
#   scripts/sanitize.sh            TESSOLARK_FUZZ_SECONDS sets each fuzzer's time (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh --ci

step() { printf '\n=== %s ===\n' "$*"; }

step "AddressSanitizer and UndefinedBehaviorSanitizer: the whole suite"
CC=clang-14 CXX=clang++-14 scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSOLARK_PLUGIN_FORMATS= \
    -DTESSOLARK_SANITIZE=address -DTESSOLARK_FUZZ=ON -DTESSOLARK_BUILD_BENCHMARKS=OFF -DTESSOLARK_BUILD_TESTS=ON
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
scripts/with-test-services.sh ctest --test-dir build-asan --output-on-failure

# One fuzzing session: fuzz_session FUZZER KIND SECONDS PATTERN... runs the fuzzer from the seeds
# and regressions of that kind whose names match a pattern, and reports its executions.
fuzz_session() {
    local fuzzer=$1 kind=$2 seconds=$3 label=$4
    shift 4
    step "Fuzzing $label for $seconds seconds"
    local work
    work=$(mktemp -d)
    mkdir -p "$work/corpus" "$work/findings"
    for pattern in "$@"; do
        find fuzz/corpus/"$kind" fuzz/regressions/"$kind" -name "$pattern" -exec cp {} "$work/corpus/" \; 2>/dev/null || true
    done
    if ! build-asan/fuzz/tessolark-fuzz-"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -max_len=8192 -print_final_stats=1 -artifact_prefix="$work/findings/" "$work/corpus" \
            >"$work/log" 2>&1; then
        grep -v -E '^(Cloud created|note stoped|noteStarted|new tempo)' "$work/log" | tail -n 60
        echo "The $fuzzer fuzzer found a fault; its input is in $work/findings: add it to fuzz/regressions/$kind/." >&2
        exit 1
    fi
    echo "$label: $(grep -E '^stat::number_of_executed_units' "$work/log" | awk '{print $2}') executions"
    rm -rf "$work"
}

# The sound files' budget is shared by their four formats, each fuzzed from its own seeds.
fuzz_seconds=${TESSOLARK_FUZZ_SECONDS:-60}
format_seconds=$((fuzz_seconds / 4))
fuzz_session sound-file sound "$format_seconds" "WAV sound files" '*.wav'
fuzz_session sound-file sound "$format_seconds" "AIFF sound files" '*.aiff' '*.aifc'
fuzz_session sound-file sound "$format_seconds" "FLAC sound files" '*.flac'
fuzz_session sound-file sound "$format_seconds" "Ogg Vorbis sound files" '*.ogg'
fuzz_session midi-stream midi "$fuzz_seconds" "MIDI streams" '*'
fuzz_session state state "$((fuzz_seconds / 2))" "plug-in states" '*'

step "ThreadSanitizer: the concurrency tests"
# Only the test program: the concurrency tests are all it runs.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSOLARK_PLUGIN_FORMATS= -DTESSOLARK_SANITIZE=thread \
    -DTESSOLARK_BUILD_BENCHMARKS=OFF -DTESSOLARK_BUILD_TESTS=ON
cmake --build build-tsan --target tessolark-tests
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp" \
    build-tsan/tests/tessolark-tests --gtest_filter='Concurrency.*:DiagnosticLines.*'

step "RealtimeSanitizer: the audio path"
# Unoptimised, so every frame of the framework's locking shows and the suppressions match exactly.
CC=clang-22 CXX=clang++-22 cmake -S . -B build-rtsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSOLARK_PLUGIN_FORMATS= \
    -DTESSOLARK_SANITIZE=realtime -DTESSOLARK_BUILD_BENCHMARKS=OFF -DTESSOLARK_BUILD_TESTS=ON
cmake --build build-rtsan --target tessolark-realtime-tests
ctest --test-dir build-rtsan -R '^RealTime\.' --output-on-failure

step "All sanitizer checks passed"
