#!/usr/bin/env bash
# zzapp's document browser run on a Documents folder made here:
#   browser.sh ZZAPP SCRIPT SAMPLE.pdf [zzapp options...]
set -euo pipefail
zzapp=$1 script=$2 sample=$3
shift 3
docs=$(mktemp -d)
trap 'rm -rf "$docs"' EXIT
mkdir -p "$docs/PlayList/Sub" "$docs/Other"
cp "$sample" "$docs/PlayList/talk.pdf"
cp "$sample" "$docs/PlayList/x.PDF"
echo zip > "$docs/PlayList/y.zip"
echo zezevo > "$docs/PlayList/z.zezevo"
echo text > "$docs/PlayList/notes.txt"
"$zzapp" run "$script" "$sample" --documents "$docs" "$@"
