#include "pdf/jbig2/JBIG2Bitmap.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "pdf/jbig2/JArithmeticDecoder.h"
#include "pdf/jbig2/JBIG2HuffmanDecoder.h"

bool JBIG2Bitmap::validSize(int64_t wA, int64_t hA) {
  if (wA < 1 || hA < 1 || wA > INT_MAX - 7 || hA > INT_MAX) {
    return false;
  }
  return ((wA + 7) >> 3) * hA <= maxDataSize;
}

JBIG2Bitmap::JBIG2Bitmap(unsigned segNumA, int wA, int hA) : JBIG2Segment(segNumA) {
  if (validSize(wA, hA)) {
    w = wA;
    h = hA;
    line = (wA + 7) >> 3;
  }
  data.assign((size_t)h * line + 1, 0);
}

JBIG2Bitmap::JBIG2Bitmap(unsigned segNumA, const JBIG2Bitmap *bitmap)
    : JBIG2Segment(segNumA), w(bitmap->w), h(bitmap->h), line(bitmap->line), data(bitmap->data) {
  data.back() = 0;
}

JBIG2Bitmap *JBIG2Bitmap::getSlice(unsigned x, unsigned y, unsigned wA, unsigned hA) const {
  JBIG2Bitmap *slice = new JBIG2Bitmap(0, wA > INT_MAX ? 0 : (int)wA, hA > INT_MAX ? 0 : (int)hA);
  if (!slice->isEmpty() && x < (unsigned)w && y < (unsigned)h) {
    // x and y are below INT_MAX here, so their negations are valid offsets
    slice->combine(this, -(int)x, -(int)y, 4);
  }
  return slice;
}

void JBIG2Bitmap::expand(int newH, unsigned pixel) {
  if (newH <= h || isEmpty() || !validSize(w, newH)) {
    return;
  }
  data.resize((size_t)newH * line + 1);
  std::fill(data.begin() + (size_t)h * line, data.end(), pixel ? 0xFF : 0x00);
  data.back() = 0;
  h = newH;
}

void JBIG2Bitmap::clearToZero() { memset(data.data(), 0x00, (size_t)h * line); }

void JBIG2Bitmap::clearToOne() { memset(data.data(), 0xFF, (size_t)h * line); }

void JBIG2Bitmap::duplicateRow(int yDest, int ySrc) {
  if (yDest < 0 || yDest >= h || ySrc < 0 || ySrc >= h) {
    return;
  }
  memcpy(data.data() + (size_t)yDest * line, data.data() + (size_t)ySrc * line, line);
}

void JBIG2Bitmap::combine(const JBIG2Bitmap *bitmap, int x, int y, unsigned combOp) {
  if (y == INT_MIN || combOp > 4 || bitmap->isEmpty() || isEmpty()) {
    return;
  }
  int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>((int64_t)y + bitmap->h, h);
  int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>((int64_t)x + bitmap->w, w);
  if (y0 >= y1 || x0 >= x1) {
    return;
  }
  // source pixel of a destination pixel p is p - x; s = shift within a byte
  const unsigned sh = (unsigned)(-(int64_t)x) & 7;
  const int64_t bx0 = x0 >> 3, bx1 = (x1 - 1) >> 3;
  for (int64_t yy = y0; yy < y1; ++yy) {
    uint8_t *dRow = data.data() + (size_t)yy * line;
    const uint8_t *sRow = bitmap->data.data() + (size_t)(yy - y) * bitmap->line;
    for (int64_t bx = bx0; bx <= bx1; ++bx) {
      int64_t p0 = std::max<int64_t>(bx * 8, x0), p1 = std::min<int64_t>(bx * 8 + 8, x1);
      unsigned mask = (0xFFu >> (p0 - bx * 8)) & (0xFFu << (bx * 8 + 8 - p1)) & 0xFF;
      int64_t s = bx * 8 - x; // source pixel under the byte's first bit
      unsigned v;
      if (s >= 0) {
        const uint8_t *q = sRow + (s >> 3);
        v = sh ? ((q[0] << sh) | (q[1] >> (8 - sh))) & 0xFF : q[0];
      } else {
        v = sRow[0] >> (-s);
      }
      uint8_t &d = dRow[bx];
      switch (combOp) {
      case 0: d = (uint8_t)(d | (v & mask)); break;
      case 1: d = (uint8_t)(d & (v | ~mask)); break;
      case 2: d = (uint8_t)(d ^ (v & mask)); break;
      case 3: d = (uint8_t)(d ^ (~v & mask)); break;
      default: d = (uint8_t)((d & ~mask) | (v & mask)); break;
      }
    }
  }
}

JBIG2SymbolDict::JBIG2SymbolDict(unsigned segNumA, unsigned sizeA) : JBIG2Segment(segNumA), bitmaps(sizeA) {}

JBIG2SymbolDict::~JBIG2SymbolDict() {}

void JBIG2SymbolDict::setBitmap(unsigned idx, JBIG2Bitmap *bitmap) { bitmaps[idx].reset(bitmap); }

void JBIG2SymbolDict::setGenericRegionStats(JArithmeticDecoderStats *stats) { genericRegionStats.reset(stats); }

void JBIG2SymbolDict::setRefinementRegionStats(JArithmeticDecoderStats *stats) { refinementRegionStats.reset(stats); }

JBIG2PatternDict::JBIG2PatternDict(unsigned segNumA, unsigned sizeA) : JBIG2Segment(segNumA), bitmaps(sizeA) {}

JBIG2PatternDict::~JBIG2PatternDict() {}

void JBIG2PatternDict::setBitmap(unsigned idx, JBIG2Bitmap *bitmap) { bitmaps[idx].reset(bitmap); }

JBIG2CodeTable::JBIG2CodeTable(unsigned segNumA, std::vector<JBIG2HuffmanTable> &&tableA)
    : JBIG2Segment(segNumA), table(std::move(tableA)) {}

JBIG2CodeTable::~JBIG2CodeTable() {}
