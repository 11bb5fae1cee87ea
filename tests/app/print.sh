#!/usr/bin/env bash
# zzapp ZZPDF CORPUS_FILE [zzapp options…]: ink drawn on page 2 of a copy of
# the file and saved (ink.txt), then pages 2 to 3 printed to a PDF and each
# printed page compared with the page drawn with the annotations a print
# shows, then every page in landscape; each output read back (page count,
# the first page's box).
set -euo pipefail
zzapp=$1
zzpdf=$2
source=$3
shift 3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$source" "$dir/doc.pdf"
chmod u+w "$dir/doc.pdf"
{
  cat "$(dirname "$0")/ink.txt"
  cat <<SCRIPT
print 2 3 -o $dir/range.pdf
check-print $dir/range.pdf 2
print 0 99 landscape -o $dir/all.pdf
SCRIPT
} >"$dir/script.txt"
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
