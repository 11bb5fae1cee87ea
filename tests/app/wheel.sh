#!/usr/bin/env bash
# ZZAPP FILE: wheel.txt run headless and then in a GTK window (the wheel
# through GDK); their lines must be the same. Then the distances each
# step moved, in points of the screen, from the window run's lines.
set -euo pipefail
zzapp=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$2" "$dir/doc.pdf"
chmod u+w "$dir/doc.pdf"
script="$(dirname "$0")/wheel.txt"
lines() { grep -E '^  (scroll|display):' "$1"; }
if ! "$zzapp" run "$script" "$dir/doc.pdf" >"$dir/headless" 2>"$dir/err"; then
  cat "$dir/err" >&2
  exit 1
fi
if ! "$zzapp" run "$script" "$dir/doc.pdf" --window >"$dir/window" 2>"$dir/err"; then
  cat "$dir/window" "$dir/err" >&2
  exit 1
fi
if ! diff -u <(lines "$dir/headless") <(lines "$dir/window"); then
  echo "the lines differ"
  exit 1
fi
lines "$dir/window"
echo "lines agree"
# Successive scroll lines: the thumbnails' move, then the document's.
grep '^  scroll:' "$dir/window" | awk '
  { split($5, d, ","); doc[NR] = d[2]; thumbs[NR] = $7 }
  END {
    print "thumbnails, a notch: " thumbs[2] - thumbs[1]
    print "document, a notch: " doc[4] - doc[3]
    print "document, three notches: " doc[5] - doc[4]
    print "document, half a smooth notch: " doc[6] - doc[5]
  }'
