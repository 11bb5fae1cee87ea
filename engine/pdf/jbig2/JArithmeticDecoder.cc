/*
 * Decodes integers and symbol IDs from arithmetic-coded JBIG2 data, one adaptive bit at a time.
 * After setStream, start() must load the registers before any decoding. The bits decoded so far
 * choose the context of the next one, and the statistics tables passed in adapt as they are used.
 */
#include "pdf/jbig2/JArithmeticDecoder.h"

#include <algorithm>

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

void JArithmeticDecoder::start() {
  buf0 = readByte();
  buf1 = readByte();
  nPastEnd = 0;
  c = buf0 << 16;
  byteIn();
  c <<= 7;
  ct -= 7;
  a = 0x80000000;
}

int JArithmeticDecoder::decodeIntBit(JArithmeticDecoderStats *stats) {
  int bit = decodeBit(prev, stats);
  if (prev < 0x100) {
    prev = (prev << 1) | bit;
  } else {
    // From here on the last eight bits stay under a fixed leading 1, so the context remains within
    // 256 to 511: 0x1FF followed by a 0 gives 0x1FE.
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
  // Each prefix starts where the shorter one ends: prefix 10 with bits 0101 gives 5 + 4 = 9.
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
  // Drops the leading 1 that kept prefixes of different lengths apart: bits 101 take p through 3,
  // 6 and 13, and 13 - 8 = 5.
  return p - (1u << codeLen);
}
