#!/usr/bin/env bash
# ZZAPP FILE: search-wrap.txt in a GTK window; its scroll lines, then
# whether the wrap reached the last row and how far a wheel notch moved the
# list, in points.
set -euo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$2" "$dir/doc.pdf"
if ! "$1" run "$(dirname "$0")/search-wrap.txt" "$dir/doc.pdf" --window >"$dir/window" 2>"$dir/err"; then
  cat "$dir/window" "$dir/err" >&2
  exit 1
fi
grep '^  scroll:' "$dir/window" | sed 's/^  scroll: .* search /search /'
grep '^  scroll:' "$dir/window" | awk '
  { for (i = 1; i < NF; ++i) { if ($i == "search") v[NR] = $(i + 1); if ($i == "of") n[NR] = $(i + 1); if ($i == "selected") s[NR] = $(i + 1) } }
  END {
    if (s[2] == n[2] - 1) print "wrapped to the last row"
    print "a notch moved the list " v[2] - v[3] " points"
  }'
