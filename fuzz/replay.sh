#!/usr/bin/env bash
# Runs a libFuzzer binary once over every input file in the given folders,
# as the replay binary does where there is no libFuzzer: libFuzzer runs the
# files it is handed one by one, whole, but with no file at all it would
# start fuzzing.
#   fuzz/replay.sh BINARY FOLDER...
set -euo pipefail
bin="$1"
shift
files=()
for d in "$@"; do
  [ -d "$d" ] || continue # an absent folder has no cases
  while IFS= read -r -d '' f; do files+=("$f"); done < <(find "$d" -name '.?*' -prune -o -type f -print0 | sort -z)
done
echo "${#files[@]} inputs run"
[ ${#files[@]} -gt 0 ] || exit 0
exec "$bin" -rss_limit_mb=2048 "${files[@]}"
