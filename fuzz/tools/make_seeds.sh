#!/usr/bin/env bash
# Regenerates the committed seeds under fuzz/seeds from our fixture encoders
# (zlib, libjpeg, libtiff's fax coder), the JPEG 2000 test files, the JBIG2
# test streams and the encrypted test files. Needs the check build.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/check"
seeds="$root/fuzz/seeds"
cmake --build "$build" --target zz_testsupport >/dev/null
g++ -std=c++20 -O1 -I"$root/engine" -I"$root/tests/support" -I"$root/tests/render" "$root/fuzz/tools/make_seeds.cc" \
  "$build/tests/support/libzz_testsupport.a" "$build/tests/support/libzz_testbase.a" "$build/engine/pdf/libzz_pdf.a" \
  "$build/engine/Geometry/libzz_geometry.a" "$build/engine/fontfile/libzz_fontfile.a" \
  "$build/engine/crypto/libzz_crypto.a" "$build/engine/text/libzz_text.a" "$build/engine/util/libzz_util.a" -lz -ljpeg \
  -ltiff -lopenjp2 -lfreetype -lidn -fsanitize=address,undefined -o "$build/make_seeds"
"$build/make_seeds" "$seeds"

# JPEG 2000: image byte, then the file.
mkdir -p "$seeds/filter_jpx"
for f in gray8.jp2 rgba.jp2 gray12.j2k subsamp.j2k; do
  { printf '\x80'; cat "$root/tests/data/jpx/$f"; } >"$seeds/filter_jpx/$f"
done

# Parser: small object files; document: small whole files.
mkdir -p "$seeds/parser" "$seeds/document"
printf '1 0 obj << /A [1 2.5 -3 (s\\(t\\)r) <48656c6c6f> /N#20x true null 2 0 R] >> endobj\n2 0 obj << /Length 5 /Filter /AHx >> stream\n41424>\nendstream endobj\n' >"$seeds/parser/objects"
cp "$root/tests/data/encrypted/plain.pdf" "$seeds/document/plain.pdf"
cp "$root/tests/data/encrypted/rc4-40.pdf" "$seeds/document/rc4-40.pdf"
mkdir -p "$seeds/render"
cp "$root/tests/data/encrypted/plain.pdf" "$seeds/render/plain.pdf"

# JBIG2 and security seeds from test data, in python.
python3 "$root/fuzz/tools/make_seeds.py" "$root" "$seeds"
