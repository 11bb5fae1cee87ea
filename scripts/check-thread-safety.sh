#!/usr/bin/env bash
# The player model's lock contracts, proved by clang's thread-safety
# analysis: Lib/Model compiled (syntax only) with -Wthread-safety -Werror, so
# a field marked PLAT_GUARDED_BY that is read or written without its mutex
# fails, whatever compiler the build itself uses. Given a build folder, its
# unity sources of Lib/Model are read (the headers parsed once per unity
# file, not once per file); each file they do not include is read alone.
# Without clang there is nothing to prove with: skipped (exit 77).
set -euo pipefail
cd "$(dirname "$0")/.."
cxx=$(command -v clang++ || command -v clang++-14 || true)
if [ -z "$cxx" ]; then
  echo "clang++ not found: the thread-safety analysis is skipped"
  exit 77
fi
flags=(-std=c++20 -fsyntax-only -Wthread-safety -Werror -I"$PWD" -I"$PWD/engine"
  -isystem /usr/include/openjpeg-2.5 -isystem /usr/include/freetype2)
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z -- 'Lib/Model/*.cc')
else
  mapfile -d '' files < <(find Lib/Model -name '*.cc' -print0)
fi
sources=()
unity=()
if [ -n "${1:-}" ] && [ -d "$1/Lib/Model/CMakeFiles/zz_lib_model.dir/Unity" ]; then
  unity=("$1"/Lib/Model/CMakeFiles/zz_lib_model.dir/Unity/unity_*_cxx.cxx)
  [ -e "${unity[0]}" ] || unity=()
fi
if [ ${#unity[@]} -gt 0 ]; then
  sources=("${unity[@]}")
  included=$(cat "${unity[@]}")
  for f in "${files[@]}"; do
    [[ $included == *"/$f\""* ]] || sources+=("$f")
  done
else
  sources=("${files[@]}")
fi
printf '%s\0' "${sources[@]}" | xargs -0 -P "$(nproc)" -n 1 "$cxx" "${flags[@]}"
