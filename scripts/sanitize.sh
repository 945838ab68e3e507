#!/usr/bin/env bash
# The reliability checks that CI runs after the test suite:
#   1. the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer (clang 14);
#   2. both fuzzers for a bounded time each (libFuzzer, same build), from the seed corpus and
#      every input a fuzzer ever found at fault;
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
CC=clang-14 CXX=clang++-14 scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTESSOLARK_SANITIZE=address -DTESSOLARK_FUZZ=ON -DTESSOLARK_BUILD_BENCHMARKS=OFF -DTESSOLARK_BUILD_TESTS=ON
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
scripts/with-test-services.sh ctest --test-dir build-asan --output-on-failure

fuzz_seconds=${TESSOLARK_FUZZ_SECONDS:-60}
for fuzzer in sound-file midi-stream; do
    kind=${fuzzer%%-*} # sound or midi
    step "Fuzzing $fuzzer for $fuzz_seconds seconds"
    work=$(mktemp -d)
    mkdir -p "$work/corpus" "$work/findings"
    cp fuzz/corpus/"$kind"/* "$work/corpus/"
    if [ -d fuzz/regressions/"$kind" ]; then cp fuzz/regressions/"$kind"/* "$work/corpus/"; fi
    if ! build-asan/fuzz/tessolark-fuzz-"$fuzzer" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
            -max_len=8192 -print_final_stats=1 -artifact_prefix="$work/findings/" "$work/corpus" \
            >"$work/log" 2>&1; then
        grep -v -E '^(Cloud created|note stoped|noteStarted|new tempo)' "$work/log" | tail -n 60
        echo "The $fuzzer fuzzer found a fault; its input is in $work/findings: add it to fuzz/regressions/$kind/." >&2
        exit 1
    fi
    grep -E '^stat::number_of_executed_units|^#[0-9]+ +DONE' "$work/log" || true
    rm -rf "$work"
done

step "ThreadSanitizer: the concurrency tests"
scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSOLARK_SANITIZE=thread -DTESSOLARK_BUILD_BENCHMARKS=OFF \
    -DTESSOLARK_BUILD_TESTS=ON
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp" \
    build-tsan/tests/tessolark-tests --gtest_filter='Concurrency.*:DiagnosticLines.*'

step "RealtimeSanitizer: the audio path"
# Unoptimised, so every frame of the framework's locking shows and the suppressions match exactly.
CC=clang-22 CXX=clang++-22 cmake -S . -B build-rtsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DTESSOLARK_SANITIZE=realtime -DTESSOLARK_BUILD_BENCHMARKS=OFF -DTESSOLARK_BUILD_TESTS=ON
cmake --build build-rtsan --target tessolark-realtime-tests
ctest --test-dir build-rtsan -R '^RealTime\.' --output-on-failure

step "All sanitizer checks passed"
