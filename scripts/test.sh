#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer build and runs every test.
# Ends with how long each stage took; scripts/ci-time.sh measures a whole run
# on a fresh clone.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
start=${EPOCHREALTIME/./}
times=()

# Seconds since t0 (from EPOCHREALTIME without its point), to a tenth.
since() {
  local t=$(((${EPOCHREALTIME/./} - $1) / 100000))
  printf '%d.%d' $((t / 10)) $((t % 10))
}
# stage NAME COMMAND...: runs the command and notes its wall time.
stage() {
  local name="$1" t0=${EPOCHREALTIME/./}
  shift
  "$@"
  times+=("$(printf '%-11s %7s s' "$name" "$(since "$t0")")")
}

# The times so far, also when a stage fails.
report() {
  times+=("$(printf '%-11s %7s s' total "$(since "$start")")")
  echo "stage times:"
  printf '  %s\n' "${times[@]}"
}
trap report EXIT

# CPU seconds (user and system) of the finished children of this shell.
child_cpu() {
  awk -v hz="$(getconf CLK_TCK)" '{ printf "%d", ($16 + $17) / hz }' "/proc/$$/stat"
}
# The build, with its step count and CPU time noted under the stage times,
# so that what a change adds to the build shows.
build() {
  local steps cpu0
  cpu0=$(child_cpu)
  steps=$(ninja -C build/check -n 2>/dev/null | grep -c '^\[' || true)
  cmake --build build/check -j "$jobs"
  build_note="$(printf '%-11s %7s' '' "$steps steps, $(($(child_cpu) - cpu0)) CPU s")"
}
build_note=

stage setup bash scripts/setup.sh
stage configure cmake -S . -B build/check -G Ninja -DCMAKE_BUILD_TYPE=Check >/dev/null
stage build build
times+=("$build_note")
# A smaller quarantine of freed blocks: the tests that draw whole pages
# spent a third of their time faulting fresh pages in; 16 MB still holds
# back what a test frees between a use and its use after free. The thread
# storage of loaded modules is left to the leak check's heap walk: the
# sanitizer's own record of it can hold wild bounds (fuzz/fuzz_media.cc).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:quarantine_size_mb=16:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
stage tests ctest --test-dir build/check --output-on-failure -j "$jobs" --timeout 600

# The thread tests again under ThreadSanitizer (their own small build).
stage tsan bash scripts/tsan.sh -j "$jobs"

# Every fuzz target briefly, from its committed seeds; the inputs that once
# crashed one were replayed by ctest above. A clang check build holds the
# libFuzzer binaries already; otherwise fuzz.sh builds them.
stage fuzz-smoke bash scripts/fuzz.sh --smoke --no-regressions --from build/check -j "$jobs"

