#!/usr/bin/env bash
# The checks that wait on something outside the test's own thread (a window
# under Xvfb, GStreamer, WebKit, a network peer, a second process, worker
# threads) run N times in a row pinned to CORES while stress-ng keeps every
# other core busy, as on a loaded CI machine. Each failure is printed with
# its output; the run ends with the figures and fails when any check failed.
#   scripts/soak.sh [N] [CORES]     N rounds (default 10) on CORES (default 0,1)
# Environment: BUILD (default build/check, configured and built by the
# caller or by scripts/test.sh), SOAK_FILTER (a further ctest -R regex),
# SOAK_LIST=1 (only list the checks chosen).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
rounds=${1:-10}
cores=${2:-0,1}
build=${BUILD:-build/check}
if ! [[ "$rounds" =~ ^[1-9][0-9]*$ ]] || ! [[ "$cores" =~ ^[0-9]+([,-][0-9]+)*$ ]]; then
  echo "usage: scripts/soak.sh [N] [CORES]   (CORES as taskset takes them: 0,1 or 0-1)" >&2
  exit 2
fi
if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "soak: no build in $build (scripts/test.sh or cmake --build $build first)" >&2
  exit 2
fi

# The cores the checks may use, as a list of numbers.
pinned=()
IFS=, read -ra parts <<<"$cores"
for p in "${parts[@]}"; do
  if [[ "$p" == *-* ]]; then
    for ((c = ${p%-*}; c <= ${p#*-}; ++c)); do pinned+=("$c"); done
  else
    pinned+=("$p")
  fi
done
others=()
for ((c = 0; c < $(nproc --all); ++c)); do
  [[ " ${pinned[*]} " == *" $c "* ]] || others+=("$c")
done

work=$(mktemp -d)
load_pid=
stop_load() {
  if [ -n "$load_pid" ]; then
    kill -TERM "$load_pid" 2>/dev/null || true
    wait "$load_pid" 2>/dev/null || true
    load_pid=
  fi
}
cleanup() {
  stop_load
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The checks chosen: by what they run under (xvfb-run, dbus-run-session, the
# X server's lock) or by a name that says they use threads, media, the web
# view, the network or another process. ctest -I takes their numbers.
ctest --test-dir "$build" --show-only=json-v1 >"$work/tests.json"
python3 - "$work/tests.json" "$work/numbers" "$work/names" "${SOAK_FILTER:-}" <<'PY'
import json, re, sys
tests = json.load(open(sys.argv[1]))["tests"]
by_name = re.compile(
    r"Xvfb|Window|Thread|Http|Remote|RangeRead|Tls|Gst|Media|Web|Download|Audio|Video|"
    r"MainLoop|PageSync|Instances|SecondLaunch|NoSessionBus|Loopback|Services|ViewInput|ViewKeys")
extra = re.compile(sys.argv[4]) if sys.argv[4] else None
numbers, names = [], []
for i, t in enumerate(tests, 1):
    command = " ".join(t.get("command") or [])
    props = {p["name"]: p["value"] for p in t.get("properties", [])}
    locks = props.get("RESOURCE_LOCK") or []
    chosen = ("xvfb-run" in command or "dbus-run-session" in command or "xvfb" in locks
              or by_name.search(t["name"]))
    if props.get("DISABLED"):
        chosen = False
    if chosen and (extra is None or extra.search(t["name"])):
        numbers.append(str(i))
        names.append(t["name"])
open(sys.argv[2], "w").write(",".join(["0", "0", "0"] + numbers) + "\n")
open(sys.argv[3], "w").write("\n".join(names) + "\n")
PY
checks=$(grep -c . "$work/names" || true)
if [ "${SOAK_LIST:-}" = 1 ]; then
  cat "$work/names"
  exit 0
fi
if [ "$checks" -eq 0 ]; then
  echo "soak: no check chosen" >&2
  exit 2
fi

if [ ${#others[@]} -gt 0 ]; then
  if ! command -v stress-ng >/dev/null; then
    echo "soak: stress-ng is missing (scripts/setup.sh installs it)" >&2
    exit 2
  fi
  others_list=$(
    IFS=,
    echo "${others[*]}"
  )
  # One CPU worker on each other core, until stopped; at the lowest priority,
  # so that on a shared machine it takes only what nobody else wants.
  nice -n 19 stress-ng --cpu ${#others[@]} --taskset "$others_list" --timeout 0 --quiet &
  load_pid=$!
fi
echo "soak: $checks checks, $rounds rounds on cores $cores; load on ${#others[@]} other cores"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:quarantine_size_mb=16:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failures=0
runs=0
declare -A failed_names=()
for ((round = 1; round <= rounds; ++round)); do
  log="$work/round-$round.log"
  set +e
  taskset -c "$cores" ctest --test-dir "$build" -I "$work/numbers" -j "${#pinned[@]}" --output-on-failure \
    --timeout 900 >"$log" 2>&1
  rc=$?
  set -e
  # ctest's list of failures: "  NUMBER - NAME (Failed|Timeout|...)".
  mapfile -t lost < <(sed -n '/^The following tests FAILED:/,$p' "$log" | sed -n 's/^[[:space:]]*[0-9]* - \(.*\) ([^)]*)$/\1/p')
  summary=$(grep -E '^[0-9]+% tests passed' "$log" || echo "no summary")
  # ctest counts the fixtures the chosen checks need too.
  ran=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' <<<"$summary")
  runs=$((runs + ${ran:-0}))
  echo "round $round: $summary"
  if [ "$rc" -ne 0 ] && [ ${#lost[@]} -eq 0 ]; then
    failures=$((failures + 1))
    failed_names[ctest]=$((${failed_names[ctest]:-0} + 1))
    echo "---- round $round: ctest exited $rc without naming a failed check:"
    tail -n 50 "$log"
  fi
  for name in "${lost[@]}"; do
    failures=$((failures + 1))
    failed_names[$name]=$((${failed_names[$name]:-0} + 1))
    echo "---- round $round: $name failed; its output:"
    # The lines ctest printed for that test: from its result line to the next test's.
    awk -v n="$name" '
      on && (/^ *Start +[0-9]+: / || /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /) { on = 0 }
      /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / && index($0, ": " n " ") { on = 1 }
      on { print }' "$log" | tail -n 200
  done
done
stop_load
echo "soak: $rounds rounds of $checks checks: $runs test runs, $failures failures"
for name in "${!failed_names[@]}"; do echo "  $name: ${failed_names[$name]} of $rounds"; done
[ "$failures" -eq 0 ]
