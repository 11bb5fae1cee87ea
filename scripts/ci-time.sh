#!/usr/bin/env bash
# Where the time of a CI run goes.
#   scripts/ci-time.sh [--ccache] [CORES]
#                                    runs .ci/run as a fresh machine would (a fresh clone of
#                                    the committed HEAD, no ccache, pinned to CORES, default
#                                    0,1), then reports on it and removes the clone; with
#                                    --ccache the build uses the machine's compiler cache
#   scripts/ci-time.sh --report DIR  reports on the run already made in the clone DIR
# The report: the stage times scripts/test.sh printed, the build's compile time by
# folder (from ninja's log) and the 20 slowest tests (from ctest's cost data).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

report() {
  local dir="$1" log="$1/ci.log" build="$1/build/check"
  if [ -f "$log" ]; then
    echo "== stages (wall time)"
    sed -n '/^stage times:/,$p' "$log" | tail -n +2
  fi
  if [ -f "$build/.ninja_log" ]; then
    echo "== build: task seconds by folder (the build's wall time is in the stages)"
    awk -F'\t' '!/^#/ {
        t = ($2 - $1) / 1000; out = $4
        if (out !~ /\.o$/) k = "linking and archiving"
        else { split(out, p, "/"); k = p[1] "/" (p[1] == "engine" || p[1] == "tests" ? p[2] : "") }
        sum[k] += t; n[k]++; total += t
      }
      END {
        for (k in sum) printf "  %8.1f s %5d  %s\n", sum[k], n[k], k
        printf "  %8.1f s        all\n", total
      }' "$build/.ninja_log" | sort -rn
  fi
  local cost="$build/Testing/Temporary/CTestCostData.txt"
  if [ -f "$cost" ]; then
    echo "== the 20 slowest tests (seconds)"
    # A line is the name (which may hold spaces), the runs and the cost; ctest
    # garbles the line of a name holding a quote (no run count is left).
    # The last filter reads all its input: head would end sort with SIGPIPE.
    local lines
    lines=$(sed '/^---/,$d' "$cost" | awk '$(NF - 1) ~ /^[1-9][0-9]*$/')
    awk '{c = $NF; NF -= 2; sub(/ # GetParam.*/, ""); printf "  %7.2f  %s\n", c, $0}' <<<"$lines" |
      sort -rn | awk 'NR <= 20'
    awk '{s += $NF; n++} END {printf "  %7.1f  all %d tests, one after another\n", s, n}' <<<"$lines"
  fi
}

if [ "${1:-}" = --report ]; then
  report "$2"
  exit 0
fi

nocache=(CCACHE_DISABLE=1) how=without
if [ "${1:-}" = --ccache ]; then
  nocache=() how=with
  shift
fi
cores="${1:-0,1}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$root/build"
git clone -q "$root" "$work/main"
ln -s "$root/../shared" "$work/shared"
echo "ci-time: a fresh clone of $(git -C "$root" rev-parse --short HEAD) on cores $cores, $how ccache"
status=0
# CPU time as well as wall time: on a shared machine the wall time also
# holds what other work took from these cores.
TIMEFORMAT='ci-time: wall %0R s; CPU %0U s user, %0S s system'
{ time (cd "$work/main" && env CI=true "${nocache[@]}" taskset -c "$cores" bash .ci/run) >"$work/main/ci.log" 2>&1; } \
  2>"$work/time" || status=$?
cat "$work/time"
cp "$work/main/ci.log" "$root/build/ci-time.log"
echo "ci-time: .ci/run exited with $status; its output is in build/ci-time.log"
report "$work/main"
exit $status
