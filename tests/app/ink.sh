#!/usr/bin/env bash
# zzapp ZZPDF CORPUS_FILE [zzapp options…]: ink.txt run on a copy of the
# file, then the saved file read back: how many annotations page 1 holds
# (the grey beside it took a stroke), its Ink annotations (colour, width)
# and the first one's opacity.
set -euo pipefail
zzapp=$1
zzpdf=$2
source=$3
shift 3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$source" "$dir/doc.pdf"
chmod u+w "$dir/doc.pdf"
# The run's messages (GTK's among them) only when it fails.
if ! "$zzapp" run "$(dirname "$0")/ink.txt" "$dir/doc.pdf" "$@" 2>"$dir/err"; then
  cat "$dir/err" >&2
  exit 1
fi
"$zzpdf" annots "$dir/doc.pdf" | awk -F'\t' '/^page/ { p = $2 } /^annot/ { n[p]++ } END { print "ink annots on page 1: " n[1] + 0 }'
"$zzpdf" annots "$dir/doc.pdf" | grep -E '^annot' | cut -f3,5- | sed 's/^/ink annot: /'
num=$("$zzpdf" annots "$dir/doc.pdf" | grep -E '^annot' | head -1 | cut -f2 | cut -d' ' -f1)
"$zzpdf" show "$dir/doc.pdf" "$num" | grep -E '/CA ' | sed 's/^ */ink opacity: /'
