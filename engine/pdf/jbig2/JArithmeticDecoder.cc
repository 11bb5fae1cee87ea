#include "pdf/jbig2/JArithmeticDecoder.h"

#include <cstdio>

#include "pdf/stream/Stream.h"

namespace {

// Probability estimation (Qe, next index after MPS, after LPS, MPS switch).
struct QeEntry {
  uint16_t qe;
  uint8_t nmps, nlps, sw;
};

constexpr QeEntry qeTable[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

} // namespace

JArithmeticDecoderStats::JArithmeticDecoderStats(int contextSizeA)
    : contextSize(contextSizeA), cxTab(contextSizeA > 0 ? contextSizeA : 0, 0) {}

JArithmeticDecoderStats *JArithmeticDecoderStats::copy() const {
  JArithmeticDecoderStats *stats = new JArithmeticDecoderStats(contextSize);
  stats->cxTab = cxTab;
  return stats;
}

void JArithmeticDecoderStats::reset() { std::fill(cxTab.begin(), cxTab.end(), 0); }

void JArithmeticDecoderStats::copyFrom(const JArithmeticDecoderStats *stats) {
  if (stats->contextSize == contextSize) {
    cxTab = stats->cxTab;
  }
}

JArithmeticDecoder::JArithmeticDecoder() {}

// End of data reads as 0xFF and is not counted.
inline int JArithmeticDecoder::readByte() {
  int x = str ? str->getChar() : EOF;
  if (x == EOF) {
    return 0xFF;
  }
  ++nBytesRead;
  return x;
}

void JArithmeticDecoder::start() {
  buf0 = readByte();
  buf1 = readByte();
  nPastEnd = 0;
  c = buf0 << 16;
  byteIn();
  c <<= 7;
  ct -= 7;
  a = 0x8000;
}

inline void JArithmeticDecoder::byteIn() {
  if (buf0 == 0xFF) {
    if (buf1 > 0x8F) {
      // a marker: feed 1-bits without consuming anything
      c += 0xFF00;
      ct = 8;
      ++nPastEnd;
    } else {
      buf0 = buf1;
      buf1 = readByte();
      c += buf0 << 9;
      ct = 7;
    }
  } else {
    buf0 = buf1;
    buf1 = readByte();
    c += buf0 << 8;
    ct = 8;
  }
}

int JArithmeticDecoder::decodeBit(unsigned context, JArithmeticDecoderStats *stats) {
  uint8_t &cx = stats->cxTab[context];
  const QeEntry &e = qeTable[cx >> 1];
  const int mps = cx & 1;
  const uint32_t qe = e.qe;
  int d;
  a -= qe;
  if ((c >> 16) < qe) {
    // the lower subinterval: the LPS, unless the two were exchanged
    if (a < qe) {
      d = mps;
      cx = (uint8_t)((e.nmps << 1) | mps);
    } else {
      d = 1 - mps;
      cx = (uint8_t)((e.nlps << 1) | (e.sw ? d : mps));
    }
    a = qe;
  } else {
    c -= qe << 16;
    if (a & 0x8000) {
      return mps;
    }
    if (a < qe) {
      d = 1 - mps;
      cx = (uint8_t)((e.nlps << 1) | (e.sw ? d : mps));
    } else {
      d = mps;
      cx = (uint8_t)((e.nmps << 1) | mps);
    }
  }
  do {
    if (ct == 0) {
      byteIn();
    }
    a <<= 1;
    c <<= 1;
    --ct;
  } while (!(a & 0x8000));
  return d;
}

inline int JArithmeticDecoder::decodeIntBit(JArithmeticDecoderStats *stats) {
  int bit = decodeBit(prev, stats);
  if (prev < 0x100) {
    prev = (prev << 1) | bit;
  } else {
    prev = (((prev << 1) | bit) & 0x1FF) | 0x100;
  }
  return bit;
}

int JArithmeticDecoder::decodeInt(int *x, JArithmeticDecoderStats *stats) {
  prev = 1;
  int s = decodeIntBit(stats);
  unsigned nBits, offset;
  if (decodeIntBit(stats)) {
    if (decodeIntBit(stats)) {
      if (decodeIntBit(stats)) {
        if (decodeIntBit(stats)) {
          if (decodeIntBit(stats)) {
            nBits = 32;
            offset = 4436;
          } else {
            nBits = 12;
            offset = 340;
          }
        } else {
          nBits = 8;
          offset = 84;
        }
      } else {
        nBits = 6;
        offset = 20;
      }
    } else {
      nBits = 4;
      offset = 4;
    }
  } else {
    nBits = 2;
    offset = 0;
  }
  uint32_t v = 0;
  for (unsigned i = 0; i < nBits; ++i) {
    v = (v << 1) | decodeIntBit(stats);
  }
  v += offset;
  if (s) {
    if (v == 0) {
      return 0;
    }
    *x = (int)(0u - v);
  } else {
    *x = (int)v;
  }
  return 1;
}

unsigned JArithmeticDecoder::decodeIAID(unsigned codeLen, JArithmeticDecoderStats *stats) {
  unsigned p = 1;
  for (unsigned i = 0; i < codeLen; ++i) {
    p = (p << 1) | decodeBit(p, stats);
  }
  return p - (1u << codeLen);
}
