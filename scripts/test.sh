#!/usr/bin/env bash
# Installs what is missing, builds every test under the address and undefined-behaviour
# sanitizers with warnings as errors, runs the fuzz targets briefly, then runs the tests.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp

# Fuzz smoke: a short run of each libFuzzer target over its seed corpus (clang only). The
# product libraries are instrumented too, so the coverage reported is the parsers' own.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_TESTS=OFF \
  -DQUILLON_FUZZ=ON -DQUILLON_WERROR=ON -DQUILLON_SANITIZE="address;undefined"
fuzzers=(option_text_fuzzer command_line_fuzzer ini_fuzzer bmp_fuzzer jpeg_fuzzer)
cmake --build build-fuzz -j "$jobs" --target "${fuzzers[@]}"
run_fuzzer() {
  local corpus
  corpus=$(mktemp -d)
  cp "$2"/* "$corpus"/
  if ! "build-fuzz/bin/$1" -max_total_time="${FUZZ_SECONDS:-15}" -rss_limit_mb=4096 "$corpus" \
      > "build-fuzz/$1.log" 2>&1; then
    tail -40 "build-fuzz/$1.log"
    rm -rf "$corpus"
    return 1
  fi
  rm -rf "$corpus"
  local done_line
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "build-fuzz/$1.log" | tail -1)
  echo "fuzz smoke $1: $(grep -o 'Done [0-9]* runs' "build-fuzz/$1.log"), coverage$(echo "$done_line" |
    grep -oE ' (cov|ft|corp): [0-9/a-zA-Z]+' | tr -d '\n'), no failure"
}
run_fuzzer option_text_fuzzer tests/fuzz/corpus
run_fuzzer command_line_fuzzer tests/fuzz/command_line_corpus
run_fuzzer ini_fuzzer tests/fuzz/ini_corpus
run_fuzzer bmp_fuzzer tests/fuzz/bmp_corpus
run_fuzzer jpeg_fuzzer tests/fuzz/jpeg_corpus

# The threading tests once more under the thread sanitizer. The estimate of the time left is
# measured against the real end in the main run below; the sanitizer's slowdown, uneven across the
# steps of a conversion, says nothing about it.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_WERROR=ON -DQUILLON_SANITIZE=thread
cmake --build build-tsan -j "$jobs" --target engine_thread_tests platform_tests player_tests app_session_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 600 -R "RunControlTest|ComponentTest|MainThread|RowWorkers|PlayerTest|EventRing|PacketQueue|BatchSession" \
    -E "TimeLeftOfABatchAgainstItsRealEnd"

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_WERROR=ON \
  -DQUILLON_SANITIZE="address;undefined"
cmake --build build-test -j "$jobs"
ctest --test-dir build-test --output-on-failure -j "$jobs" --timeout 600
