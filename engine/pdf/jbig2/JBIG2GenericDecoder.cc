#include "pdf/jbig2/JBIG2GenericDecoder.h"

#include <algorithm>
#include <cassert>

namespace {

// Context sizes in bits and typical-prediction contexts per template, in the
// bit layouts of the contexts below.
const unsigned genericContextBits[4] = {16, 13, 10, 10};
const unsigned genericLTPContext[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};

// Nominal AT pixels per template (template 0 has four, the others one).
const int nominalATX[4][4] = {{3, -3, 2, -2}, {3}, {2}, {2}};
const int nominalATY[4][4] = {{-1, -1, -2, -2}, {-1}, {-1}, {-1}};

unsigned numAT(unsigned templ) { return templ == 0 ? 4 : 1; }

// The context of pixel x = 8b + k of a row, from the last pixels decoded in
// the row (bit 0 = x - 1) and from windows of the two rows above holding
// bytes b - 1, b and b + 1 (bit 15 - j = pixel 8b + j). With the nominal AT
// pixels every row contributes one contiguous run of bits.
template <unsigned T> inline unsigned nominalContext(uint32_t cur, uint32_t w1, uint32_t w2, unsigned k) {
  if constexpr (T == 0) {
    // row y - 1: x + 3 .. x - 3 at bits 4 .. 10; row y - 2: x + 2 .. x - 2
    // at bits 11 .. 15
    return (cur & 0xF) | (((w1 >> (12 - k)) & 0x7F) << 4) | (((w2 >> (13 - k)) & 0x1F) << 11);
  } else if constexpr (T == 1) {
    // x + 3 .. x - 2 at bits 3 .. 8; x + 2 .. x - 1 at bits 9 .. 12
    return (cur & 0x7) | (((w1 >> (12 - k)) & 0x3F) << 3) | (((w2 >> (13 - k)) & 0xF) << 9);
  } else if constexpr (T == 2) {
    // x + 2 .. x - 2 at bits 2 .. 6; x + 1 .. x - 1 at bits 7 .. 9
    return (cur & 0x3) | (((w1 >> (13 - k)) & 0x1F) << 2) | (((w2 >> (14 - k)) & 0x7) << 7);
  } else {
    // x + 2 .. x - 3 at bits 4 .. 9
    return (cur & 0xF) | (((w1 >> (13 - k)) & 0x3F) << 4);
  }
}

// Byte b of a row above; 0 outside the bitmap. The padding bits of a row are
// 0: the bitmap was cleared and the runs never set them.
inline uint32_t rowByte(const uint8_t *row, int b, int line) { return (row && b < line) ? row[b] : 0; }

// The rows whole when the loop over the rows stopped before row y.
int wholeRows(const JArithmeticDecoder &dec, int y, int h) { return dec.exhausted() ? std::max(0, y - 1) : h; }

template <unsigned T>
int runNominal(JArithmeticDecoder &decoder, uint8_t *cxTab, const JBIG2GenericDecoder::Params &p, JBIG2Bitmap *bitmap) {
  JArithmeticDecoder dec = decoder;
  const int w = bitmap->getWidth(), h = bitmap->getHeight(), line = bitmap->getLineSize();
  uint8_t *data = bitmap->getDataPtr();
  int ltp = 0;
  int y = 0;
  for (; y < h && !dec.exhausted(); ++y) {
    uint8_t *row = data + (size_t)y * line;
    if (p.tpgdOn) {
      ltp ^= dec.decodeBit(genericLTPContext[T], cxTab);
      if (ltp) {
        if (y > 0) {
          bitmap->duplicateRow(y, y - 1);
        }
        continue;
      }
    }
    const uint8_t *row1 = y >= 1 ? row - line : nullptr;
    const uint8_t *row2 = y >= 2 ? row - 2 * line : nullptr;
    uint32_t w1 = rowByte(row1, 0, line), w2 = rowByte(row2, 0, line);
    uint32_t cur = 0;
    for (int b = 0, x0 = 0; x0 < w; ++b, x0 += 8) {
      w1 = ((w1 << 8) | rowByte(row1, b + 1, line)) & 0xFFFFFF;
      w2 = ((w2 << 8) | rowByte(row2, b + 1, line)) & 0xFFFFFF;
      if (w - x0 >= 8) {
        // a whole byte: unrolled, the shifts become constants
#pragma GCC unroll 8
        for (unsigned k = 0; k < 8; ++k) {
          cur = (cur << 1) | (uint32_t)dec.decodeBit(nominalContext<T>(cur, w1, w2, k), cxTab);
        }
        row[b] = (uint8_t)cur;
        continue;
      }
      const unsigned n = (unsigned)(w - x0);
      for (unsigned k = 0; k < n; ++k) {
        cur = (cur << 1) | (uint32_t)dec.decodeBit(nominalContext<T>(cur, w1, w2, k), cxTab);
      }
      row[b] = (uint8_t)(cur << (8 - n));
    }
  }
  decoder = dec;
  return wholeRows(dec, y, h);
}

// Where an adaptive template pixel comes from in the general run.
struct ATSource {
  enum Kind { Current, Above1, Above2, Zero, Slow } kind;
  unsigned shift;
  int dx, dy;
};

ATSource atSource(int dx, int dy) {
  if (dy > 0 || (dy == 0 && dx >= 0)) {
    return {ATSource::Zero, 0, dx, dy};
  }
  if (dy == 0 && dx >= -32) {
    return {ATSource::Current, (unsigned)(-dx - 1), dx, dy};
  }
  if (dy == -1 && dx >= -8 && dx <= 8) {
    return {ATSource::Above1, (unsigned)(8 - dx), dx, dy};
  }
  if (dy == -2 && dx >= -8 && dx <= 8) {
    return {ATSource::Above2, (unsigned)(8 - dx), dx, dy};
  }
  return {ATSource::Slow, 0, dx, dy};
}

} // namespace

unsigned JBIG2GenericDecoder::contextBits(unsigned templ) { return genericContextBits[templ & 3]; }

bool JBIG2GenericDecoder::hasNominalAT(const Params &p) {
  const unsigned t = p.templ & 3;
  for (unsigned i = 0; i < numAT(t); ++i) {
    if (p.atx[i] != nominalATX[t][i] || p.aty[i] != nominalATY[t][i]) {
      return false;
    }
  }
  return true;
}

JBIG2GenericDecoder::Run JBIG2GenericDecoder::chooseRun(const Params &p) {
  if (p.skip || !hasNominalAT(p)) {
    return &runGeneral;
  }
  static const Run runs[4] = {&runNominal<0>, &runNominal<1>, &runNominal<2>, &runNominal<3>};
  return runs[p.templ & 3];
}

int JBIG2GenericDecoder::decode(JArithmeticDecoder &dec, JArithmeticDecoderStats *stats, const Params &p,
                                JBIG2Bitmap *bitmap) {
  assert(stats->getContextSize() >= (1 << contextBits(p.templ)));
  return chooseRun(p)(dec, stats->getTable(), p, bitmap);
}

int JBIG2GenericDecoder::runGeneral(JArithmeticDecoder &decoder, uint8_t *cxTab, const Params &p, JBIG2Bitmap *bitmap) {
  JArithmeticDecoder dec = decoder;
  const unsigned templ = p.templ & 3;
  const int w = bitmap->getWidth(), h = bitmap->getHeight();
  const int line = bitmap->getLineSize();
  uint8_t *data = bitmap->getDataPtr();
  ATSource at[4];
  for (unsigned i = 0; i < 4; ++i) {
    at[i] = i < numAT(templ) ? atSource(p.atx[i], p.aty[i]) : atSource(0, 0);
  }
  const JBIG2Bitmap *skip = p.skip;

  int ltp = 0;
  int y = 0;
  for (; y < h && !dec.exhausted(); ++y) {
    uint8_t *row = data + (size_t)y * line;
    if (p.tpgdOn) {
      ltp ^= dec.decodeBit(genericLTPContext[templ], cxTab);
      if (ltp) {
        if (y > 0) {
          bitmap->duplicateRow(y, y - 1);
        }
        continue;
      }
    }
    const uint8_t *row1 = y >= 1 ? row - line : nullptr;
    const uint8_t *row2 = y >= 2 ? row - 2 * line : nullptr;
    auto pixelAt = [w](const uint8_t *r, int x) -> uint32_t {
      return (r && x < w) ? (r[x >> 3] >> (7 - (x & 7))) & 1 : 0;
    };
    // bit (8 - d) of r1/r2 is the pixel at x + d of the rows above;
    // bit j of c is the pixel at x - 1 - j of this row
    uint32_t r1 = 0, r2 = 0, c = 0;
    for (int d = 0; d <= 8; ++d) {
      r1 |= pixelAt(row1, d) << (8 - d);
      r2 |= pixelAt(row2, d) << (8 - d);
    }
    auto atBit = [&](const ATSource &a, int x) -> uint32_t {
      switch (a.kind) {
      case ATSource::Current: return (c >> a.shift) & 1;
      case ATSource::Above1: return (r1 >> a.shift) & 1;
      case ATSource::Above2: return (r2 >> a.shift) & 1;
      case ATSource::Zero: return 0;
      default: return (uint32_t)bitmap->getPixel(x + a.dx, y + a.dy);
      }
    };
    for (int x = 0; x < w; ++x) {
      // Rows can be millions of pixels wide: check the fill now and then.
      if ((x & 1023) == 1023 && dec.exhausted()) break;
      uint32_t pix = 0;
      if (!(skip && skip->getPixel(x, y))) {
        uint32_t cx;
        switch (templ) {
        case 0:
          cx = (c & 0xF) | (atBit(at[0], x) << 4) | (((r1 >> 6) & 0x1F) << 5) | (atBit(at[1], x) << 10) |
               (atBit(at[2], x) << 11) | (((r2 >> 7) & 7) << 12) | (atBit(at[3], x) << 15);
          break;
        case 1: cx = (c & 7) | (atBit(at[0], x) << 3) | (((r1 >> 6) & 0x1F) << 4) | (((r2 >> 6) & 0xF) << 9); break;
        case 2: cx = (c & 3) | (atBit(at[0], x) << 2) | (((r1 >> 7) & 0xF) << 3) | (((r2 >> 7) & 7) << 7); break;
        default: cx = (c & 0xF) | (atBit(at[0], x) << 4) | (((r1 >> 7) & 0x1F) << 5); break;
        }
        pix = (uint32_t)dec.decodeBit(cx, cxTab);
        if (pix) {
          row[x >> 3] |= (uint8_t)(0x80 >> (x & 7));
        }
      }
      c = (c << 1) | pix;
      r1 = (r1 << 1) | pixelAt(row1, x + 9);
      r2 = (r2 << 1) | pixelAt(row2, x + 9);
    }
  }
  decoder = dec;
  return wholeRows(dec, y, h);
}
