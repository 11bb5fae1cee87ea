#!/usr/bin/env bash
# Builds the release benchmarks and runs them (all, or those matching $1).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh" >&2
cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZZ_BUILD_TESTS=OFF -DZZ_BUILD_BENCH=ON >/dev/null
cmake --build "$root/build/bench" -j "${JOBS:-$(nproc)}" >&2
for b in "$root"/build/bench/bench/bench_*; do
  [ -x "$b" ] || continue
  "$b" ${1:+--benchmark_filter="$1"}
done
