#!/usr/bin/env bash
# zzapp ZZPDF CORPUS_FILE [zzapp options…]: pages 2 to 3 of a copy of the
# file printed to a PDF, then every page in landscape; each output read back
# (page count, the first page's box).
set -euo pipefail
zzapp=$1
zzpdf=$2
source=$3
shift 3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$source" "$dir/doc.pdf"
chmod u+w "$dir/doc.pdf"
cat >"$dir/script.txt" <<SCRIPT
wait 1
print 2 3 -o $dir/range.pdf
print 0 99 landscape -o $dir/all.pdf
SCRIPT
if ! "$zzapp" run "$dir/script.txt" "$dir/doc.pdf" "$@" >"$dir/out" 2>"$dir/err"; then
  cat "$dir/out" "$dir/err" >&2
  exit 1
fi
grep '^print' "$dir/out"
for f in range all; do
  pages=$("$zzpdf" info "$dir/$f.pdf" | sed -n 's/^pages: //p')
  box=$(grep -a -o -m1 '/MediaBox \[[^]]*\]' "$dir/$f.pdf" | tr -s ' ')
  echo "$f: $pages pages, $box"
done
