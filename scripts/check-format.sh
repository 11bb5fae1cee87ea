#!/usr/bin/env bash
# Every C++ file of the tree is as the root .clang-format lays it out.
set -euo pipefail
cd "$(dirname "$0")/.."
fmt=$(command -v clang-format-14 || command -v clang-format)
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z -- '*.cc' '*.h' | xargs -0 -P "$(nproc)" -n 40 "$fmt" --dry-run -Werror
else
  find engine platform Porter tests tools bench fuzz resources \( -name '*.cc' -o -name '*.h' \) -print0 |
    xargs -0 -P "$(nproc)" -n 40 "$fmt" --dry-run -Werror
fi
