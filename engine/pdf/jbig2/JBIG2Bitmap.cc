/*
 * Stores bilevel images as packed rows, leftmost pixel in the high bit, and combines one into
 * another at any bit offset. Sizes pass validSize before memory is taken, and a refused size
 * leaves an empty bitmap that the operations here skip. Slicing and composing share combine, which
 * clips the rectangle and hands it to a row loop built for the operator. That loop may read one
 * byte past a row, so the zero guard byte after the data has to be kept by whatever resizes or
 * fills it. The dictionary and code table segments at the end own what is put into them.
 */
#include "pdf/jbig2/JBIG2Bitmap.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "pdf/jbig2/JArithmeticDecoder.h"
#include "pdf/jbig2/JBIG2HuffmanDecoder.h"

bool JBIG2Bitmap::validSize(int64_t wA, int64_t hA) {
  // The limit on the width keeps the rounding up by 7 within an int when the constructor computes
  // line.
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
  // For a refused size h and line are still 0, which leaves just the guard byte.
  data.assign((size_t)h * line + 1, 0);
}

JBIG2Bitmap::JBIG2Bitmap(unsigned segNumA, const JBIG2Bitmap *bitmap)
    : JBIG2Segment(segNumA), w(bitmap->w), h(bitmap->h), line(bitmap->line), data(bitmap->data) {
  data.back() = 0;
}

JBIG2Bitmap *JBIG2Bitmap::getSlice(unsigned x, unsigned y, unsigned wA, unsigned hA) const {
  JBIG2Bitmap *slice = new JBIG2Bitmap(0, wA > INT_MAX ? 0 : (int)wA, hA > INT_MAX ? 0 : (int)hA);
  // Placing this bitmap at minus the window's origin brings pixel (x, y) to (0, 0) of the slice;
  // operator 4 replaces. Parts of the window outside this bitmap keep the zeros from the
  // constructor.
  if (!slice->isEmpty() && x < (unsigned)w && y < (unsigned)h) {
    // x and y are below INT_MAX here, so their negations are valid offsets
    slice->combine(this, -(int)x, -(int)y, 4);
  }
  return slice;
}

void JBIG2Bitmap::expand(int newH, unsigned pixel) {
  // Only growth is handled; a smaller, equal or refused height leaves the bitmap as it is.
  if (newH <= h || isEmpty() || !validSize(w, newH)) {
    return;
  }
  data.resize((size_t)newH * line + 1);
  // The fill starts at the old guard byte, which is now the first byte of the new rows, and runs
  // over the new guard, so that one is cleared again afterwards.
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

namespace {

// The operators are OR, AND, XOR, XNOR and replace, in that order. Bits of d outside the mask come
// through unchanged in each of them.
template <unsigned Op> inline uint8_t combineByte(uint8_t d, unsigned v, unsigned mask) {
  switch (Op) {
  case 0: return (uint8_t)(d | (v & mask));
  case 1: return (uint8_t)(d & (v | ~mask));
  case 2: return (uint8_t)(d ^ (v & mask));
  case 3: return (uint8_t)(d ^ (~v & mask));
  default: return (uint8_t)((d & ~mask) | (v & mask));
  }
}

// Rows y0 .. y1 - 1 and columns x0 .. x1 - 1 of dst, from src placed at
// (x, y). The bytes in the middle of a row take all 8 bits; the source bytes
// are shifted into alignment unless x is a multiple of 8.
template <unsigned Op>
void combineRows(uint8_t *dst, int64_t dLine, const uint8_t *src, int64_t sLine, int64_t x, int64_t y, int64_t x0,
                 int64_t x1, int64_t y0, int64_t y1) {
  // How far a source byte is shifted left to line up: for x = 3 it is 5, and destination byte 1
  // takes source bits 5 to 12 from two neighbouring bytes.
  const unsigned sh = (unsigned)(-x) & 7;
  const int64_t bx0 = x0 >> 3, bx1 = (x1 - 1) >> 3;
  // The masks protect pixels beside the rectangle: columns 3 to 13 touch bytes 0 and 1 with masks
  // 0x1F and 0xFC.
  const unsigned mask0 = 0xFFu >> (x0 - bx0 * 8), mask1 = (0xFFu << (bx1 * 8 + 8 - x1)) & 0xFF;
  // the source byte under destination byte bx; the guard byte after the
  // source's data makes the read-ahead at a row's end safe
  auto fetch = [&](const uint8_t *sRow, int64_t bx) -> unsigned {
    int64_t s = bx * 8 - x;
    // The source begins inside this destination byte, so its first byte moves right; the bits
    // before it are masked off.
    if (s < 0) {
      return sRow[0] >> (-s);
    }
    const uint8_t *q = sRow + (s >> 3);
    return sh ? ((q[0] << sh) | (q[1] >> (8 - sh))) & 0xFF : q[0];
  };
  for (int64_t yy = y0; yy < y1; ++yy) {
    uint8_t *dRow = dst + yy * dLine;
    const uint8_t *sRow = src + (yy - y) * sLine;
    // When the rectangle starts and ends in the same byte, both masks must apply in a single
    // write.
    if (bx0 == bx1) {
      dRow[bx0] = combineByte<Op>(dRow[bx0], fetch(sRow, bx0), mask0 & mask1);
      continue;
    }
    dRow[bx0] = combineByte<Op>(dRow[bx0], fetch(sRow, bx0), mask0);
    // middle bytes: their source bits all lie inside the source row
    const uint8_t *q = sRow + ((bx0 + 1) * 8 - x) / 8;
    if (sh == 0) {
      for (int64_t bx = bx0 + 1; bx < bx1; ++bx, ++q) {
        dRow[bx] = combineByte<Op>(dRow[bx], q[0], 0xFF);
      }
    } else {
      for (int64_t bx = bx0 + 1; bx < bx1; ++bx, ++q) {
        dRow[bx] = combineByte<Op>(dRow[bx], ((q[0] << sh) | (q[1] >> (8 - sh))) & 0xFF, 0xFF);
      }
    }
    dRow[bx1] = combineByte<Op>(dRow[bx1], fetch(sRow, bx1), mask1);
  }
}

} // namespace

void JBIG2Bitmap::combine(const JBIG2Bitmap *bitmap, int x, int y, unsigned combOp) {
  // Negating INT_MIN would overflow an int, and an operator above 4 has no entry in the table
  // below.
  if (y == INT_MIN || combOp > 4 || bitmap->isEmpty() || isEmpty()) {
    return;
  }
  // The sums are made in 64 bits, as an offset plus a size can exceed an int. A source 20 wide at
  // x = -5 on a bitmap 10 wide gives columns 0 to 9.
  int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>((int64_t)y + bitmap->h, h);
  int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>((int64_t)x + bitmap->w, w);
  if (y0 >= y1 || x0 >= x1) {
    return;
  }
  static void (*const rows[5])(uint8_t *, int64_t, const uint8_t *, int64_t, int64_t, int64_t, int64_t, int64_t,
                               int64_t, int64_t) = {&combineRows<0>, &combineRows<1>, &combineRows<2>, &combineRows<3>,
                                                    &combineRows<4>};
  rows[combOp](data.data(), line, bitmap->data.data(), bitmap->line, x, y, x0, x1, y0, y1);
}

JBIG2SymbolDict::JBIG2SymbolDict(unsigned segNumA, unsigned sizeA) : JBIG2Segment(segNumA), bitmaps(sizeA) {}

JBIG2SymbolDict::~JBIG2SymbolDict() {}

// Takes ownership of the bitmap and releases the one held before. The index is not checked here
// and must be below the size given to the constructor.
void JBIG2SymbolDict::setBitmap(unsigned idx, JBIG2Bitmap *bitmap) { bitmaps[idx].reset(bitmap); }

void JBIG2SymbolDict::setGenericRegionStats(JArithmeticDecoderStats *stats) { genericRegionStats.reset(stats); }

void JBIG2SymbolDict::setRefinementRegionStats(JArithmeticDecoderStats *stats) { refinementRegionStats.reset(stats); }

JBIG2PatternDict::JBIG2PatternDict(unsigned segNumA, unsigned sizeA) : JBIG2Segment(segNumA), bitmaps(sizeA) {}

JBIG2PatternDict::~JBIG2PatternDict() {}

void JBIG2PatternDict::setBitmap(unsigned idx, JBIG2Bitmap *bitmap) { bitmaps[idx].reset(bitmap); }

// The table is moved in, so the caller must not count on its vector's contents afterwards.
JBIG2CodeTable::JBIG2CodeTable(unsigned segNumA, std::vector<JBIG2HuffmanTable> &&tableA)
    : JBIG2Segment(segNumA), table(std::move(tableA)) {}

JBIG2CodeTable::~JBIG2CodeTable() {}
