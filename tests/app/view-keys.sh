#!/usr/bin/env bash
# zzapp FILE SCALE [SCRIPT]: the script (view-keys.txt unless given) run
# headless and then in a GTK window, at that backing scale; the display
# lines of the two runs must be the same.
set -euo pipefail
zzapp=$1
source=$2
scale=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$source" "$dir/doc.pdf"
chmod u+w "$dir/doc.pdf"
script=${4:-"$(dirname "$0")/view-keys.txt"}
if ! "$zzapp" run "$script" "$dir/doc.pdf" --scale "$scale" >"$dir/headless" 2>"$dir/err"; then
  cat "$dir/err" >&2
  exit 1
fi
if ! "$zzapp" run "$script" "$dir/doc.pdf" --window --scale "$scale" >"$dir/window" 2>"$dir/err"; then
  cat "$dir/err" >&2
  exit 1
fi
grep -v '^window and snapshot agree' "$dir/window" >"$dir/window-display" || true
if ! diff -u "$dir/headless" "$dir/window-display"; then
  echo "the display lines differ"
  exit 1
fi
cat "$dir/headless"
echo "display lines agree"
grep '^window and snapshot agree' "$dir/window"
