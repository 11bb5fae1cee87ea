#include "diDAZWriter/Encoder/CFlateEncoder.h"

#include <zlib.h>

namespace {

// A finished deflate state kept for the thread's next stream. Making one
// takes some 270 KB that zlib clears; an edit that regenerates thousands of
// small appearance streams would otherwise take fresh pages from the system
// for each, a cost that grows with the process's heap. A reset state
// compresses exactly as a new one of the same level.
struct SpareDeflate {
  std::unique_ptr<z_stream_s> zs;
  std::unique_ptr<unsigned char[]> out;
  int level = 0;
  ~SpareDeflate();
};

thread_local SpareDeflate spareDeflate;
// Set once the thread's spare is gone: an encoder freed later in the
// thread's (or the program's) end keeps nothing.
thread_local bool spareDeflateGone = false;

SpareDeflate::~SpareDeflate() {
  if (zs) deflateEnd(zs.get());
  spareDeflateGone = true;
}

} // namespace

CFlateEncoder::CFlateEncoder(CEncoder *nextA, int levelA) : CEncoder(nextA) {
  level = (levelA == 0 || levelA == 1 || levelA == 9) ? levelA : Z_DEFAULT_COMPRESSION;
}

CFlateEncoder::~CFlateEncoder() { release(); }

void CFlateEncoder::release() {
  if (zs) {
    if (!spareDeflateGone && !spareDeflate.zs && deflateReset(zs.get()) == Z_OK) {
      spareDeflate.zs = std::move(zs);
      spareDeflate.out = std::move(out);
      spareDeflate.level = level;
    } else {
      deflateEnd(zs.get());
    }
  }
  zs.reset();
  out.reset();
}

int CFlateEncoder::Open() {
  if (open) return 0;
  if (next && !next->Open()) return 0;
  if (!spareDeflateGone && spareDeflate.zs && spareDeflate.level == level) {
    // Already reset when it was put aside.
    zs = std::move(spareDeflate.zs);
    out = std::move(spareDeflate.out);
  } else if (zs = std::make_unique<z_stream_s>(); deflateInit(zs.get(), level) != Z_OK) {
    zs.reset();
    err = 2;
    return 0;
  }
  if (!out) out = std::make_unique<unsigned char[]>(outSize);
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
