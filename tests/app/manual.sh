#!/usr/bin/env bash
# ZZMANUAL COMMANDS.md ZZPDF: the manual made as the build makes it, its
# text read back by zzpdf (lines joined), then qpdf's check when installed.
set -euo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$1" "$2" "$dir/manual.pdf"
"$3" text "$dir/manual.pdf" | tr -s ' \n' '  '
echo
if command -v qpdf >/dev/null; then
  qpdf --check "$dir/manual.pdf" >/dev/null && echo "qpdf: no errors"
else
  echo "qpdf not installed"
fi
