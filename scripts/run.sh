#!/usr/bin/env bash
# Installs what is missing, builds the release build and opens the files or
# URLs given in the reader didaz-zezevo (with none, a sample document).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh" >&2
# A configured build folder is left to ninja, which configures again when a
# CMakeLists.txt changes.
if [ ! -f "$root/build/release/build.ninja" ]; then
  cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZZ_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$root/build/release" -j "$(nproc)" --target didaz-zezevo >&2
if [ $# -eq 0 ]; then
  set -- "$root/resources/app/sample.pdf"
fi
exec "$root/build/release/app/didaz-zezevo" "$@"
