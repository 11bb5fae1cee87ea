#!/usr/bin/env bash
# zzapp SAMPLE_PDF PNG: the driver's steps of the document view headless:
# fields typed, a PNG dragged over (refused, no frame), a PDF dragged over
# (the frame) and left, two copies of the sample dropped (opened in turn
# in the same window).
set -euo pipefail
zzapp=$1
sample=$2
png=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$sample" "$dir/first.pdf"
cp "$sample" "$dir/a.pdf"
cp "$sample" "$dir/b.pdf"
cp "$png" "$dir/picture.png"
cat >"$dir/script" <<SCRIPT
wait 1
type page 0
wait 0.5
dump-display
type page 99
wait 0.5
dump-display
type zoom 50
wait 0.5
drag $dir/picture.png
dump-display
drag-exit
drag $dir/a.pdf
dump-display
drag-exit
drop $dir/a.pdf $dir/b.pdf
wait 3
dump
SCRIPT
"$zzapp" run "$dir/script" "$dir/first.pdf"
