#!/usr/bin/env bash
# refused-inputs.sh ZZAPP [zzapp options…]: refused-inputs.txt run on a
# folder and an empty comic archive made here.
set -euo pipefail
zzapp=$1
shift
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/folder"
: >"$dir/empty.cbz"
"$zzapp" run "$(dirname "$0")/refused-inputs.txt" "$dir/folder" "$dir/empty.cbz" "$@" | sort
