#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer build and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build/check -G Ninja -DCMAKE_BUILD_TYPE=Check >/dev/null
cmake --build build/check -j "$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir build/check --output-on-failure -j "$jobs" --timeout 600

# The thread tests again under ThreadSanitizer (their own small build).
bash scripts/tsan.sh

# Every fuzz target briefly, from its committed seeds, and every input that
# once crashed one (their replays also ran in ctest above).
bash scripts/fuzz.sh --smoke
