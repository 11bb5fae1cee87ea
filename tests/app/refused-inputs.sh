#!/usr/bin/env bash
# refused-inputs.sh ZZAPP STEPS [zzapp options…]: the steps run on a folder
# and an empty comic archive made here; the output sorted, as the alerts
# may come in either order.
set -euo pipefail
zzapp=$1
steps=$2
shift 2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/folder"
: >"$dir/empty.cbz"
"$zzapp" run "$steps" "$dir/folder" "$dir/empty.cbz" "$@" | sort
