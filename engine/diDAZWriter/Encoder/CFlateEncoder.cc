#include "diDAZWriter/Encoder/CFlateEncoder.h"

#include <zlib.h>

CFlateEncoder::CFlateEncoder(CEncoder *nextA, int levelA) : CEncoder(nextA) {
  level = (levelA == 0 || levelA == 1 || levelA == 9) ? levelA : Z_DEFAULT_COMPRESSION;
}

CFlateEncoder::~CFlateEncoder() { release(); }

void CFlateEncoder::release() {
  if (zs) deflateEnd(zs.get());
  zs.reset();
  out.reset();
}

int CFlateEncoder::Open() {
  if (open) return 0;
  if (next && !next->Open()) return 0;
  zs = std::make_unique<z_stream_s>();
  out = std::make_unique<unsigned char[]>(outSize);
  if (deflateInit(zs.get(), level) != Z_OK) {
    zs.reset();
    out.reset();
    err = 2;
    return 0;
  }
  zs->next_out = out.get();
  zs->avail_out = outSize;
  open = true;
  return 1;
}

long CFlateEncoder::Encode(unsigned char *data, long len) {
  if (!open || err || len <= 0) return 0;
  long left = len;
  while (left > 0) {
    // zlib counts in 32 bits.
    uInt chunk = left > 0x40000000L ? 0x40000000U : (uInt)left;
    zs->next_in = data + (len - left);
    zs->avail_in = chunk;
    while (zs->avail_in > 0) {
      if (deflate(zs.get(), Z_NO_FLUSH) == Z_STREAM_ERROR) {
        err = 2;
        return 0;
      }
      if (zs->avail_out == 0) {
        if (!passOn(out.get(), outSize)) {
          err = 1;
          return 0;
        }
        zs->next_out = out.get();
        zs->avail_out = outSize;
      }
    }
    left -= chunk;
  }
  count += len;
  return len;
}

int CFlateEncoder::Close() {
  if (!open) return 0;
  if (!err) {
    zs->next_in = nullptr;
    zs->avail_in = 0;
    for (;;) {
      int r = deflate(zs.get(), Z_FINISH);
      if (r != Z_OK && r != Z_STREAM_END) {
        err = 4;
        break;
      }
      if (!passOn(out.get(), outSize - (long)zs->avail_out)) {
        err = 3;
        break;
      }
      zs->next_out = out.get();
      zs->avail_out = outSize;
      if (r == Z_STREAM_END) break;
    }
  }
  release();
  open = false;
  int r = next ? next->Close() : 1;
  return err ? 0 : r;
}
