#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, build/fuzz) and runs them.
#   scripts/fuzz.sh [TARGET|all] [SECONDS] [-j N]   run one target or all, each for SECONDS (default 60)
#   scripts/fuzz.sh --smoke                          every target briefly (a fixed seed and number of
#                                                    runs, so the run is the same every time) plus its
#                                                    regression inputs: what the tests run
#   scripts/fuzz.sh --list                           the target names
#   --no-regressions   skip the regression inputs (where the tests have just replayed them)
#   --from DIR   take the libFuzzer binaries a clang check build made in DIR
#                (DIR/fuzz/libfuzzer) instead of building build/fuzz; where DIR
#                has none, build/fuzz is built as usual
# Working corpora grow in build/fuzz/corpus/TARGET; crashes land in
# build/fuzz/findings/TARGET. Minimise a crash with
#   build/fuzz/fuzz/fuzz_TARGET -minimize_crash=1 -runs=10000 CRASH
# and commit it under fuzz/regressions/TARGET.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

smoke=0
regressions=1
target=all
seconds=60
jobs=1
positional=()
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) smoke=1 ;;
    --list) list=1 ;;
    -j) jobs="$2"; shift ;;
    --from) from="$2"; shift ;;
    --no-regressions) regressions=0 ;;
    *) positional+=("$1") ;;
  esac
  shift
done
[ ${#positional[@]} -ge 1 ] && target="${positional[0]}"
[ ${#positional[@]} -ge 2 ] && seconds="${positional[1]}"
limits="-max_total_time=$seconds"
if [ "$smoke" = 1 ]; then
  # Brief: the long runs are separate. The time cap stops the slowest
  # targets (whole documents opened, drawn or saved per input) before their
  # runs are done.
  limits="-seed=1 -runs=${ZZ_FUZZ_SMOKE_RUNS:-1000} -max_total_time=${ZZ_FUZZ_SMOKE_SECONDS:-3}"
fi

bash scripts/setup.sh >&2
build="$root/build/fuzz"
bindir="$build/fuzz"
if [ -n "${from:-}" ] && [ -n "$(ls "$from"/fuzz/libfuzzer/fuzz_* 2>/dev/null)" ]; then
  bindir="$(cd "$from/fuzz/libfuzzer" && pwd)"
else
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Fuzz -DZZ_BUILD_TESTS=OFF \
    -DZZ_BUILD_FUZZ=ON >/dev/null
  cmake --build "$build" -j "$(nproc)" >&2
fi

all_targets=$(cd "$bindir" && ls fuzz_* | grep -v '\.' | sed 's/^fuzz_//' | sort)
if [ "${list:-0}" = 1 ]; then echo "$all_targets"; exit 0; fi
if [ "$target" = all ]; then targets=$all_targets; else targets=$target; fi

corpus="${ZZ_FUZZ_CORPUS:-$root/../shared/corpus}"
# Extra seeds and dictionary per target.
seed_dirs() {
  case "$1" in
    parser | document)
      [ -d "$corpus/sample-files" ] && echo "$corpus/sample-files"
      [ -d "$corpus/faults" ] && echo "$corpus/faults"
      ;;
  esac
  return 0
}
dict_for() {
  case "$1" in
    parser | document | fdf | import | rewrite | revert) echo "-dict=$root/fuzz/dicts/pdf.dict" ;;
    function) echo "-dict=$root/fuzz/dicts/postscript.dict" ;;
    tounicode) echo "-dict=$root/fuzz/dicts/cmap.dict" ;;
  esac
}

# Seconds one input may take. The media engine waits for GStreamer up to
# 20 s at each of its three steps (discovery, settling, the frame) by
# design; only past those is a run a hang. A few hundred bytes of JPEG 2000
# may declare 37 M samples, legitimate work that takes openjpeg about 8 s
# under the sanitizer on a quiet core, and longer beside the other targets
# (regressions/filter_jpx/large-image-no-dictionary).
timeout_for() {
  case "$1" in
    media) echo 70 ;;
    filter_jpx) echo 40 ;;
    *) echo 10 ;;
  esac
}

run_one() {
  local t="$1" bin="$bindir/fuzz_$1"
  local work="$build/corpus/$t" found="$build/findings/$t" log="$build/logs/$t.log"
  # A smoke run starts from the committed seeds only and keeps apart from
  # long runs that may be going on.
  if [ "$smoke" = 1 ]; then
    work="$build/smoke/$t" found="$build/smoke-findings/$t" log="$build/smoke-logs/$t.log"
    rm -rf "$work"
  fi
  mkdir -p "$work" "$found" "$(dirname "$log")"
  # The regression inputs first: each must run clean.
  if [ "$regressions" = 1 ] && [ -d "fuzz/regressions/$t" ] && [ -n "$(ls -A "fuzz/regressions/$t")" ]; then
    if ! "$bin" -rss_limit_mb=2048 -timeout="$(timeout_for "$t")" fuzz/regressions/"$t"/* >"$log.regressions" 2>&1; then
      echo "$t: a regression input fails; see $log.regressions"
      return 1
    fi
  fi
  local seeds=()
  [ -d "fuzz/seeds/$t" ] && seeds+=("fuzz/seeds/$t")
  while IFS= read -r d; do [ -n "$d" ] && seeds+=("$d"); done < <(seed_dirs "$t")
  local status=0
  # shellcheck disable=SC2046
  "$bin" "$work" "${seeds[@]}" $(dict_for "$t") $limits -rss_limit_mb=2048 -timeout="$(timeout_for "$t")" \
    -max_len=65536 -artifact_prefix="$found/" -print_final_stats=1 >"$log" 2>&1 || status=$?
  local cov
  cov=$(grep -ao 'cov: [0-9]*' "$log" | tail -1 | awk '{print $2}')
  local execs
  execs=$(grep -ao 'stat::number_of_executed_units: [0-9]*' "$log" | awk '{print $2}')
  if [ "$status" -ne 0 ]; then
    echo "$t: FINDING after ${execs:-?} runs (cov ${cov:-?}); see $log and $found"
    [ "$smoke" = 1 ] && grep -aE 'ERROR|SUMMARY|^    #[0-9] ' "$log" | head -20
    return 1
  fi
  echo "$t: ${execs:-?} runs, cov ${cov:-?}, no finding"
}

failed=0
if [ "$jobs" -gt 1 ]; then
  export -f run_one seed_dirs dict_for timeout_for
  export build bindir seconds root corpus smoke limits regressions
  printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c 'run_one {}' || failed=1
else
  for t in $targets; do run_one "$t" || failed=1; done
fi
exit $failed
