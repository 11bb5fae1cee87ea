#!/bin/sh
# Regenerates the JBIG2 fixtures of this folder (run by hand, results committed;
# the tests need neither this script nor jbig2dec).
# jbig2_fixture_gen (tests/pdf/jbig2/Jbig2FixtureGen.cc) writes each stream as
# NAME.jb2, the embedded page stream of a PDF, and NAME.glob, its
# /JBIG2Globals stream, where there is one; jbig2dec decodes them, in its
# embedded mode, into NAME.pbm (binary PBM, 1 = black).
# jbig2dec 0.19 prints a warning for two cases and still gives our pixels:
# halftone_single (it reads one gray plane where a single pattern needs none)
# and mmr_unknown_length (it notes the unknown data length).
# Usage: make_fixtures.sh [BUILD_DIR]   (default: build/check of this tree)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=${1:-$root/build/check}

command -v jbig2dec >/dev/null || { echo "jbig2dec is needed (apt-get install jbig2dec)" >&2; exit 1; }
cmake --build "$build" --target jbig2_fixture_gen >/dev/null

cd "$here"
rm -f ./*.jb2 ./*.glob ./*.pbm
"$build/tests/pdf/jbig2_fixture_gen" . >/dev/null
for f in *.jb2; do
  name=${f%.jb2}
  # jbig2dec exits 0 even after a problem: its messages are shown
  if [ -f "$name.glob" ]; then
    msgs=$(jbig2dec -e -t pbm -o "$name.pbm" "$name.glob" "$f" 2>&1 | grep -E "FATAL|WARNING|ERROR" || true)
  else
    msgs=$(jbig2dec -e -t pbm -o "$name.pbm" "$f" 2>&1 | grep -E "FATAL|WARNING|ERROR" || true)
  fi
  if [ -n "$msgs" ]; then
    echo "$name: $msgs" >&2
  fi
  [ -s "$name.pbm" ] || { echo "$name: no page decoded" >&2; exit 1; }
done
