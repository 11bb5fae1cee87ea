#!/usr/bin/env bash
# Installs what is missing, builds the release build and runs the engine's driver zzpdf with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh" >&2
# A configured build folder is left to ninja, which configures again when a
# CMakeLists.txt changes.
if [ ! -f "$root/build/release/build.ninja" ]; then
  cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZZ_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$root/build/release" -j "$(nproc)" --target zzpdf >&2
exec "$root/build/release/tools/zzpdf/zzpdf" "$@"
