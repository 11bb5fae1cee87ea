#!/usr/bin/env bash
# Installs what is missing, builds the release build and runs zzpdf with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh" >&2
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZZ_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/release" -j "$(nproc)" --target zzpdf >&2
exec "$root/build/release/tools/zzpdf/zzpdf" "$@"
