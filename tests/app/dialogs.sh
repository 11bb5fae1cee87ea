#!/usr/bin/env bash
# zzapp SCRIPT FILE [zzapp options…]: the script run on a copy of the file,
# which its steps may save into.
set -euo pipefail
zzapp=$1
script=$2
source=$3
shift 3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$source" "$dir/doc.pdf"
chmod u+w "$dir/doc.pdf"
"$zzapp" run "$script" "$dir/doc.pdf" "$@"
