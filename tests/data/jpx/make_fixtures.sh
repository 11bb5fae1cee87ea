#!/bin/sh
# Regenerates the JPEG 2000 fixtures of this folder (run once, results committed).
# Sources are drawn by the Python below; opj_compress encodes them losslessly and
# opj_decompress writes the expected planes (.raw: planar, every component
# upsampled to the image size, 8-bit samples as bytes, deeper samples as 16-bit
# little-endian, signed samples in two's complement).
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

python3 - "$tmp" <<'PY'
import struct, sys, zlib
d = sys.argv[1]

def pnm(name, magic, w, h, maxval, data):
    with open(f"{d}/{name}", "wb") as f:
        f.write(f"{magic}\n{w} {h}\n{maxval}\n".encode())
        f.write(bytes(data))

def png_rgba(name, w, h, px):
    def chunk(t, b):
        c = t + b
        return struct.pack(">I", len(b)) + c + struct.pack(">I", zlib.crc32(c) & 0xffffffff)
    raw = b"".join(b"\0" + bytes(px[y * w * 4:(y + 1) * w * 4]) for y in range(h))
    with open(f"{d}/{name}", "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw)))
        f.write(chunk(b"IEND", b""))

w, h = 37, 23
pnm("gray8.pgm", "P5", w, h, 255, [(x * 7 + y * 11 + (x * y) % 13) & 255 for y in range(h) for x in range(w)])
w, h = 41, 29
pnm("rgb8.ppm", "P6", w, h, 255,
    [v for y in range(h) for x in range(w) for v in ((x * 6) & 255, (y * 8) & 255, (x * y) & 255)])
w, h = 30, 20
png_rgba("rgba.png", w, h,
         [v for y in range(h) for x in range(w) for v in ((x * 8) & 255, (y * 12) & 255, 90, (x * y * 3) & 255)])
w, h = 24, 16
g12 = [((x * 170 + y * 97) % 4096) for y in range(h) for x in range(w)]
pnm("gray12.pgm", "P5", w, h, 4095, [b for v in g12 for b in (v >> 8, v & 255)])
with open(f"{d}/gray4.raw", "wb") as f:
    f.write(bytes((x + y) % 16 for y in range(h) for x in range(w)))
w, h = 20, 12
with open(f"{d}/signed8.raw", "wb") as f:
    f.write(bytes(((x * 13 - y * 21) % 256) for y in range(h) for x in range(w)))
w, h = 32, 24
with open(f"{d}/subsamp.raw", "wb") as f:
    f.write(bytes((x * 5 + y * 3) & 255 for y in range(h) for x in range(w)))
    f.write(bytes((x * 16 + 255 - y * 20) & 255 for y in range(h // 2) for x in range(w // 2)))
w, h = 1280, 960
pnm("big.pgm", "P5", w, h, 255, [((x >> 2) + (y >> 2)) & 255 for y in range(h) for x in range(w)])
PY

opj_compress -i "$tmp/gray8.pgm" -o gray8.jp2 -n 3 >/dev/null
opj_compress -i "$tmp/rgb8.ppm" -o rgb8.j2k -n 4 >/dev/null
opj_compress -i "$tmp/rgb8.ppm" -o rgb8.jp2 -n 4 >/dev/null
opj_compress -i "$tmp/rgba.png" -o rgba.jp2 -n 3 >/dev/null
opj_compress -i "$tmp/gray12.pgm" -o gray12.j2k -n 3 >/dev/null
opj_compress -i "$tmp/gray4.raw" -o gray4.jp2 -n 3 -F 24,16,1,4,u >/dev/null
opj_compress -i "$tmp/signed8.raw" -o signed8.j2k -n 3 -F 20,12,1,8,s >/dev/null
opj_compress -i "$tmp/subsamp.raw" -o subsamp.j2k -n 3 -F 32,24,2,8,u@1x1:2x2 >/dev/null
opj_compress -i "$tmp/subsamp.raw" -o suboff.j2k -n 3 -F 32,24,2,8,u@1x1:2x2 -d 3,1 >/dev/null
opj_compress -i "$tmp/rgb8.ppm" -o offset.j2k -n 3 -d 5,3 >/dev/null
opj_compress -i "$tmp/rgb8.ppm" -o tiles.j2k -n 3 -t 16,16 >/dev/null
opj_compress -i "$tmp/big.pgm" -o big.j2k -n 6 -r 200 >/dev/null

for f in gray8.jp2 rgb8.j2k rgba.jp2 gray12.j2k gray4.jp2 signed8.j2k subsamp.j2k suboff.j2k offset.j2k tiles.j2k; do
  opj_decompress -i "$f" -o "${f%.*}.raw" -upsample >/dev/null
done
opj_decompress -i rgb8.jp2 -o rgb8_r1.raw -r 1 >/dev/null
opj_decompress -i rgb8.jp2 -o rgb8_r2.raw -r 2 >/dev/null
opj_decompress -i big.j2k -o "$tmp/big_r1.raw" -r 1 >/dev/null
opj_decompress -i big.j2k -o "$tmp/big_r2.raw" -r 2 >/dev/null
# The reduced planes of the big image are too large to keep: record their FNV-1a hashes.
python3 - "$tmp" > big.fnv <<'PY'
import sys
for r in (1, 2):
    h = 0xcbf29ce484222325
    for b in open(f"{sys.argv[1]}/big_r{r}.raw", "rb").read():
        h = ((h ^ b) * 0x100000001b3) & 0xffffffffffffffff
    print(r, f"{h:016x}")
PY
