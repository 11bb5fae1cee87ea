#!/usr/bin/env bash
# form-widgets.sh ZZAPP FORM [zzapp options…]: form-widgets.txt run on a
# copy of the form (the typed value is saved when the window closes).
set -euo pipefail
zzapp=$1
source=$2
shift 2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$source" "$dir/form.pdf"
chmod u+w "$dir/form.pdf"
exec "$zzapp" run "$(dirname "$0")/form-widgets.txt" "$dir/form.pdf" "$@"
