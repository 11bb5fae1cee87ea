// Path fills, clearing, visibility tests and span clipping.
#include "raster/Raster.h"
#include "raster/RasterBitmap.h"
#include "raster/RasterBlend.h"
#include "raster/RasterClip.h"
#include "raster/RasterLimits.h"
#include "raster/RasterPath.h"
#include "raster/RasterSpanClipper.h"
#include "raster/RasterState.h"
#include "raster/RasterXPathScanner.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {
unsigned char alphaByte(double a) {
  double v = std::floor(255 * a + 0.5);
  if (!(v > 0)) return 0;
  return v >= 255 ? 255 : (unsigned char)v;
}

// Set bits of each byte value; a table beats a library call for the count
// where the target has no population-count instruction.
constexpr auto byteBits = [] {
  std::array<unsigned char, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = (unsigned char)((i & 1) + t[i >> 1]);
  return t;
}();

// Pixels whose sub-columns share one byte of a bit row.
constexpr int aaPixelsPerByte = 8 / rasterAAFactor;

// For each byte value, the set bits of each pixel's sub-columns in it, one
// 8-bit field per pixel, the leftmost pixel lowest. Summed over the bit rows
// a field stays below 256.
constexpr auto pixelBits = [] {
  std::array<unsigned, 256> t{};
  for (int b = 0; b < 256; ++b) {
    for (int p = 0; p < aaPixelsPerByte; ++p) {
      int sub = (b >> (8 - rasterAAFactor * (p + 1))) & ((1 << rasterAAFactor) - 1);
      t[b] |= (unsigned)byteBits[sub] << (8 * p);
    }
  }
  return t;
}();
static_assert(rasterAACells < 256 && aaPixelsPerByte <= 4, "per-pixel counts fit their fields");

// Clears 1 to 16 bytes.
inline void clearFewBytes(unsigned char *p, int len) {
  const unsigned long long zero = 0;
  if (len >= 8) {
    memcpy(p, &zero, 8);
    memcpy(p + len - 8, &zero, 8);
  } else if (len >= 4) {
    memcpy(p, &zero, 4);
    memcpy(p + len - 4, &zero, 4);
  } else if (len >= 2) {
    memcpy(p, &zero, 2);
    memcpy(p + len - 2, &zero, 2);
  } else {
    p[0] = 0;
  }
}

// The bit rows of an anti-aliasing buffer, read a pixel's cell at a time.
class AACells {
public:
  explicit AACells(RasterBitmap *aaBuf) {
    for (int i = 0; i < rasterAAFactor; ++i) rows[i] = aaBuf->row(i);
  }
  // Covered sub-pixels of pixel x, 0 to rasterAACells.
  int coverage(int x) const {
    const int bit = x * rasterAAFactor;
    const int shift = 8 - rasterAAFactor - (bit & 7);
    const unsigned mask = (1u << rasterAAFactor) - 1;
    // Gathered into one word and counted a byte at a time.
    Cell cell = 0;
#pragma GCC unroll 8
    for (int i = 0; i < rasterAAFactor; ++i) {
      cell |= (Cell)((rows[i][bit >> 3] >> shift) & mask) << (i * rasterAAFactor);
    }
    int n = 0;
#pragma GCC unroll 8
    for (int i = 0; i < rasterAACells; i += 8) n += byteBits[(cell >> i) & 0xff];
    return n;
  }
  const unsigned char *row(int i) const { return rows[i]; }

private:
  using Cell = std::conditional_t<rasterAACells <= 32, unsigned, unsigned long long>;
  const unsigned char *rows[rasterAAFactor];
};

// The shape bytes of pixels from..to of a row of one span per sub-row: each
// pixel's covered sub-pixels are the overlap of every sub-row's span
// [start, end) with its sub-columns, looked up in table. Up to seven bytes
// past to may be written (Raster::shapeRowSlack).
void spanRowShape(const RasterAASpanRow &row, int from, int to, const unsigned char *table, unsigned char *out) {
#ifdef __SSE2__
  static_assert(rasterAAFactor == 4, "a sub-row's ends in one vector");
  // Eight pixels at a time in 16-bit lanes, the sub-pixels counted from the
  // first pixel's: each span's ends clamped to the pixels counted (beyond
  // them an overlap is the same), so that every value fits a lane.
  constexpr int lanes = 8, maxLanePixels = 2048;
  static_assert(Raster::shapeRowSlack >= lanes - 1, "a last group of lanes written whole");
  const int count = to - from + 1;
  if (count >= 2 && count <= maxLanePixels) {
    const int top = ((count + lanes - 1) / lanes) * lanes * rasterAAFactor;
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(rasterAAFactor);
    const __m128i base = _mm_set1_epi32(from * rasterAAFactor);
    // Starts then ends; the saturation keeps their order, the clamp does the rest.
    const __m128i ends = _mm_min_epi16(
        _mm_max_epi16(
            _mm_packs_epi32(_mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row.start)), base),
                            _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row.end)), base)),
            zero),
        _mm_set1_epi16((short)top));
    const __m128i s[rasterAAFactor] = {_mm_shuffle_epi32(_mm_shufflelo_epi16(ends, 0x00), 0x00),
                                       _mm_shuffle_epi32(_mm_shufflelo_epi16(ends, 0x55), 0x00),
                                       _mm_shuffle_epi32(_mm_shufflelo_epi16(ends, 0xaa), 0x00),
                                       _mm_shuffle_epi32(_mm_shufflelo_epi16(ends, 0xff), 0x00)};
    const __m128i e[rasterAAFactor] = {_mm_shuffle_epi32(_mm_shufflehi_epi16(ends, 0x00), 0xaa),
                                       _mm_shuffle_epi32(_mm_shufflehi_epi16(ends, 0x55), 0xaa),
                                       _mm_shuffle_epi32(_mm_shufflehi_epi16(ends, 0xaa), 0xaa),
                                       _mm_shuffle_epi32(_mm_shufflehi_epi16(ends, 0xff), 0xaa)};
    const __m128i step = _mm_set1_epi16(lanes * rasterAAFactor);
    __m128i sx = _mm_setr_epi16(0, rasterAAFactor, 2 * rasterAAFactor, 3 * rasterAAFactor, 4 * rasterAAFactor,
                                5 * rasterAAFactor, 6 * rasterAAFactor, 7 * rasterAAFactor);
    for (int k = 0; k < count; k += lanes) {
      __m128i n = zero;
#pragma GCC unroll 8
      for (int i = 0; i < rasterAAFactor; ++i) {
        const __m128i a = _mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(e[i], sx), zero), full);
        const __m128i b = _mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(s[i], sx), zero), full);
        n = _mm_add_epi16(n, _mm_sub_epi16(a, b));
      }
      alignas(16) unsigned short cells[lanes];
      _mm_store_si128(reinterpret_cast<__m128i *>(cells), n);
      // All eight: a count short of them would cost a mispredicted exit.
      unsigned char *const o = out + from + k;
#pragma GCC unroll 8
      for (int j = 0; j < lanes; ++j) o[j] = table[cells[j]];
      sx = _mm_add_epi16(sx, step);
    }
    return;
  }
#endif
  for (int x = from; x <= to; ++x) {
    const int sx = x * rasterAAFactor;
    int n = 0;
#pragma GCC unroll 8
    for (int i = 0; i < rasterAAFactor; ++i) {
      n += std::max(std::min(row.end[i], sx + rasterAAFactor) - std::max(row.start[i], sx), 0);
    }
    out[x] = table[n];
  }
}
} // namespace

void Raster::clear(unsigned char *color, unsigned char alpha) {
  RasterBitmap *b = bitmap;
  if (b->data && b->height > 0) {
    int absStep = b->rowStep < 0 ? -b->rowStep : b->rowStep;
    unsigned char *lowest = b->rowStep < 0 ? b->row(b->height - 1) : b->data;
    size_t total = (size_t)absStep * b->height;
    switch (b->mode) {
    case Mono1: memset(lowest, (color[0] & 0x80) ? 0xff : 0x00, total); break;
    case Mono8: memset(lowest, color[0], total); break;
    case RGB8:
    case BGR8:
      if (color[0] == color[1] && color[1] == color[2]) {
        memset(lowest, color[0], total);
      } else {
        unsigned char p[3];
        if (b->mode == RGB8) {
          p[0] = color[0];
          p[1] = color[1];
          p[2] = color[2];
        } else {
          p[0] = color[2];
          p[1] = color[1];
          p[2] = color[0];
        }
        for (int y = 0; y < b->height; ++y) {
          unsigned char *r = b->row(y);
          for (int x = 0; x < b->width; ++x, r += 3) {
            r[0] = p[0];
            r[1] = p[1];
            r[2] = p[2];
          }
        }
      }
      break;
    }
  }
  if (b->alpha) memset(b->alpha, alpha, (size_t)b->width * b->height);
}

int Raster::fill(RasterPath *path, int eo) {
  if (alphaByte(state->fillAlpha) == 0) return 0;
  return fillWithColor(path, eo, state->fillColor, state->fillAlpha);
}

// A fill that cannot change the target: an opaque Multiply or Darken with
// white, or Lighten with black. Only safe on an opaque target outside
// transparency groups; where the target has alpha such a fill still paints.
bool Raster::fillIsNoOp(const unsigned char *color) const {
  RasterBlendFunc f = state->blendFunc;
  if (!f || bitmap->alpha || state->inNonIsolatedGroup || state->inKnockoutGroup || state->softMask) {
    return false;
  }
  int n;
  if (bitmap->mode == RGB8) n = 3;
  else if (bitmap->mode == Mono8) n = 1;
  else return false;
  if (f == rasterOutBlendMultiply || f == rasterOutBlendDarken) {
    for (int i = 0; i < n; ++i) {
      if (color[i] <= 253) return false;
    }
    return true;
  }
  if (f == rasterOutBlendLighten) {
    for (int i = 0; i < n; ++i) {
      if (color[i] != 0) return false;
    }
    return true;
  }
  return false;
}

int Raster::fillWithColor(RasterPath *path, int eo, unsigned char *color, double alpha) {
  unsigned char a = alphaByte(alpha);
  if (a == 0) return 0;
  if (alpha == 1 && fillIsNoOp(color)) return 0;
  if (path->length == 0) return rasterErrEmptyPath;
  if (pathAllOutside(path)) return 0;
  RasterPath *scanPath = tweakFillPath(path);
  bool aa = vectorAntialias && !inShading && aaRows;
  RasterClip *clip = state->clip;
  RasterXPathScanner scanner(eo, aa, clip->getYMinI(), clip->getYMaxI(), clip->getXMinI(), clip->getXMaxI());
  scanner.addPath(scanPath, state->matrix, state->flatness);
  scanner.computeIntersections();
  if (scanPath != path) delete scanPath;
  if (!scanner.isOk()) return rasterRefuseComplexPath();
  drawScannedSpans(&scanner, color, a, aa);
  return 0;
}

// Draws what a finished scanner covers (fills and wide strokes).
void Raster::drawScannedSpans(RasterXPathScanner *scanner, unsigned char *color, unsigned char alpha, bool aa) {
  RasterClip *clip = state->clip;
  int bx0, by0, bx1, by1;
  if (aa) {
    scanner->getBBoxAA(&bx0, &by0, &bx1, &by1);
  } else {
    bx0 = scanner->getXMin();
    by0 = scanner->getYMin();
    bx1 = scanner->getXMax();
    by1 = scanner->getYMax();
  }
  if (bx1 < bx0 || by1 < by0) return;
  int res = clip->testRect(bx0, by0, bx1, by1);
  if (res == ClipAllOutside) return;
  bool partial = res == ClipPartial;
  bool pathClipped = partial && clip->getNumPaths() > 0;
  if (partial) {
    bx0 = std::max(bx0, clip->getXMinI());
    by0 = std::max(by0, clip->getYMinI());
    bx1 = std::min(bx1, clip->getXMaxI());
    by1 = std::min(by1, clip->getYMaxI());
  }
  // The pipes never clip: keep every span inside the bitmap.
  bx0 = std::max(bx0, 0);
  by0 = std::max(by0, 0);
  bx1 = std::min(bx1, bitmap->width - 1);
  by1 = std::min(by1, bitmap->height - 1);
  if (bx1 < bx0 || by1 < by0) return;
  RasterPipe pipe;
  pipeInit(&pipe, color, alpha, aa || pathClipped, 0);
  const RasterSpanClipKind clipKind = !pathClipped ? RasterSpanClipKind::none
                                      : aa         ? RasterSpanClipKind::antialiased
                                                   : RasterSpanClipKind::binary;
  RasterSpanClipper clipper(this, &pipe, clipKind);
  RasterAALineSpans spans;
  const bool listRanges = aa && !pathClipped && !state->softMask;
  const bool spanRows = listRanges && scanner->isListedWidth();
  constexpr int spanRowRetry = 8;
  int spanRowMiss = 0;
  bool afterPieces = false;
  RasterAASpanRows pieceRows;
  // Listing rows keep the bit rows clear between rows: cleared once here
  // where any row may set bits, then only where each row set them.
  auto clearBits = [&](int from, int to) {
    if (from > to) return;
    const int b0 = from * rasterAAFactor / 8, b1 = (to * rasterAAFactor + rasterAAFactor - 1) / 8;
    const int len = b1 - b0 + 1;
    if (len > 16) {
      for (int i = 0; i < rasterAAFactor; ++i) memset(aaRows->row(i) + b0, 0, len);
      return;
    }
    // A glyph's few bytes without a call: two stores that may overlap.
    for (int i = 0; i < rasterAAFactor; ++i) clearFewBytes(aaRows->row(i) + b0, len);
  };
  if (listRanges) {
    clearBits(std::max(scanner->getXMin() / rasterAAFactor, 0),
              std::min(scanner->getXMax() / rasterAAFactor, bitmap->width - 1));
  }
  if (!aa && clipKind == RasterSpanClipKind::none) {
    // Without anti-aliasing or clip paths the spans of many rows go to the
    // pipe in one call.
    constexpr int maxBatch = 64;
    RasterPipeSpan batch[maxBatch];
    int batched = 0;
    for (int y = by0; y <= by1; ++y) {
      scanner->forEachSpan(y, [&](int x0, int x1) {
        x0 = std::max(x0, bx0);
        x1 = std::min(x1, bx1);
        if (x0 > x1) return;
        batch[batched++] = {y, x0, x1};
        if (batched == maxBatch) {
          pipe.drawSpans(batch, batched);
          batched = 0;
        }
      });
    }
    if (batched > 0) pipe.drawSpans(batch, batched);
    return;
  }
  for (int y = by0; y <= by1; ++y) {
    if (!aa) {
      scanner->forEachSpan(y, [&](int x0, int x1) {
        x0 = std::max(x0, bx0);
        x1 = std::min(x1, bx1);
        if (x0 <= x1) clipper.draw(x0, x1, y, nullptr, nullptr);
      });
      continue;
    }
    // A row of one span per sub-row with a core, as inside a large convex
    // fill, is drawn from the spans' ends: its bits are never set.
    // So is a row of several such pieces, as a stroke's two sides.
    int x0, x1;
    bool spanRow = false;
    if (spanRows && spanRowMiss > 0) {
      --spanRowMiss;
      afterPieces = false;
    } else if (spanRows) {
      // The one-span test first: it is the quicker, and fills mostly pass
      // it. After a row of pieces, as along a stroke, the pieces' test
      // alone, which finds a row of one span as one piece.
      RasterAASpanRow &single = pieceRows.pieces[0];
      bool pieces;
      if (afterPieces) {
        pieces = scanner->getSpanRows(y, aaRows->width, &pieceRows);
        spanRow = pieces && pieceRows.count == 1;
        pieces = pieces && !spanRow;
      } else {
        spanRow = scanner->getSingleSpanRow(y, aaRows->width, &single);
        pieces = !spanRow && scanner->getSpanRows(y, aaRows->width, &pieceRows);
      }
      afterPieces = pieces;
      if (spanRow && single.coreX0 <= single.coreX1) {
        ++routeCounts.spanRows;
        drawSpanRow(&pipe, single, bx0, bx1, y);
        continue;
      }
      if (pieces) {
        ++routeCounts.pieceRows;
        if (bitmap->mode != Mono1) {
          // The pipe's first reads of the target wait on memory: start them
          // for every piece before any coverage is counted, and for the
          // next row, whose pieces lie close by.
          unsigned char *const row = bitmap->row(y);
          unsigned char *const next = y < by1 ? bitmap->row(y + 1) : row;
          for (int j = 0; j < pieceRows.count; ++j) {
            const int a = std::max(pieceRows.pieces[j].x0, bx0), b = std::min(pieceRows.pieces[j].x1, bx1);
            if (a > b) continue;
            __builtin_prefetch(row + a * nComps, 1);
            __builtin_prefetch(next + a * nComps, 1);
            // A narrow piece's far end mostly shares the first one's line.
            if ((b - a) * nComps >= 32) {
              __builtin_prefetch(row + b * nComps, 1);
              __builtin_prefetch(next + b * nComps, 1);
            }
          }
        }
        for (int j = 0; j < pieceRows.count; ++j) drawSpanRow(&pipe, pieceRows.pieces[j], bx0, bx1, y);
        continue;
      }
      // Rows that are neither come in runs, as where a stroke's sides
      // cross: after a miss the next few rows go straight to the general
      // merging.
      if (!spanRow) spanRowMiss = spanRowRetry;
    }
    // Without path clipping or a soft mask (whose span test takes the whole
    // span) only the pixel ranges that hold coverage are drawn, so that the
    // empty middle of a stroke costs nothing.
    int n = 0;
    if (spanRow) {
      scanner->renderSpanRow(aaRows, pieceRows.pieces[0], &x0, &x1, &spans);
      n = spans.count;
    } else if (listRanges) {
      scanner->renderAALine(aaRows, &x0, &x1, y, &spans, spanRows);
      n = spans.count;
    } else {
      scanner->renderAALine(aaRows, &x0, &x1, y);
    }
    clipper.clipCells(aaRows, &x0, &x1, y);
    drawAARow(&pipe, std::max(x0, bx0), std::min(x1, bx1), y, listRanges ? &spans : nullptr);
    if (!listRanges) continue;
    // Leave the bit rows clear for the next row.
    if (n == 0) {
      clearBits(std::max(x0, 0), std::min(x1, bitmap->width - 1));
    } else {
      // The core's bits were never set (an empty core clears nothing twice).
      for (int i = 0; i < n; ++i) {
        const int a = spans.ranges[2 * i], b = spans.ranges[2 * i + 1];
        if (spans.coreX0 > spans.coreX1) {
          clearBits(a, b);
          continue;
        }
        clearBits(a, std::min(b, spans.coreX0 - 1));
        clearBits(std::max(a, spans.coreX1 + 1), b);
      }
    }
  }
}

void Raster::drawAARow(RasterPipe *pipe, int x0, int x1, int y, const RasterAALineSpans *spans) {
  if (x0 > x1) return;
  const int n = spans ? spans->count : 0;
  if (n == 0) {
    drawAARange(pipe, x0, x1, y, spans != nullptr);
    return;
  }
  if (n > 1) ++routeCounts.rangedRows;
  // A wholly covered core, as inside a convex fill, needs no coverage (and
  // its bits are not set).
  for (int i = 0; i < n; ++i) {
    const int a = std::max(spans->ranges[2 * i], x0), b = std::min(spans->ranges[2 * i + 1], x1);
    if (a > b) continue;
    const int c0 = std::max(spans->coreX0, a), c1 = std::min(spans->coreX1, b);
    if (c1 < c0) {
      drawAARange(pipe, a, b, y, true);
      continue;
    }
    ++routeCounts.cores;
    if (a < c0) drawAARange(pipe, a, c0 - 1, y, true);
    pipe->draw(c0, c1, y, nullptr, nullptr);
    if (c1 < b) drawAARange(pipe, c1 + 1, b, y, true);
  }
}

void Raster::drawSpanRow(RasterPipe *pipe, const RasterAASpanRow &row, int x0, int x1, int y) {
  const int a = std::max(row.x0, x0), b = std::min(row.x1, x1);
  if (a > b) return;
  const unsigned char *const table = aaShapeTable;
  unsigned char *const out = shapeRow;
  auto edge = [&](int from, int to) { spanRowShape(row, from, to, table, out); };
  const int c0 = std::max(row.coreX0, a), c1 = std::min(row.coreX1, b);
  if (c1 < c0) {
    edge(a, b);
    pipe->draw(a, b, y, out + a, nullptr);
    return;
  }
  ++routeCounts.cores;
  // Both edges and the core in one call to the pipe. The right edge goes
  // second: the left one's last bytes may run past a core cut short.
  edge(a, c0 - 1);
  edge(c1 + 1, b);
  pipe->drawCored(a, c0, c1, b, y, out + a);
}

void Raster::drawAARange(RasterPipe *pipe, int x0, int x1, int y, bool split) {
  // The range's ends are where the pipe reads the target first: start
  // loading them while the coverage is counted.
  if (bitmap->mode != Mono1) {
    __builtin_prefetch(bitmap->row(y) + x0 * nComps, 1);
    __builtin_prefetch(bitmap->row(y) + x1 * nComps, 1);
  }
  if (!split) {
    aaCoverageToShape(x0, x1);
    pipe->draw(x0, x1, y, shapeRow + x0, nullptr);
    return;
  }
  // Fully covered runs, as inside a large fill, go to the pipe without shape
  // bytes (255 everywhere), which it need not read.
  constexpr int maxRuns = 16;
  int runs[2 * maxRuns];
  const int n = aaCoverageToShape(x0, x1, runs, maxRuns);
  int x = x0;
  for (int i = 0; i < n; ++i) {
    if (runs[2 * i] > x) pipe->draw(x, runs[2 * i] - 1, y, shapeRow + x, nullptr);
    pipe->draw(runs[2 * i], runs[2 * i + 1], y, nullptr, nullptr);
    x = runs[2 * i + 1] + 1;
  }
  routeCounts.fullRuns += n;
  if (x <= x1) pipe->draw(x, x1, y, shapeRow + x, nullptr);
}

int Raster::aaCoverageToShape(int x0, int x1, int *fullRuns, int maxRuns) {
  // Locals throughout: stores through the byte pointer could alias any member.
  const AACells cells(aaRows);
  unsigned char *const out = shapeRow;
  const unsigned char *const table = aaShapeTable;
  const unsigned char full = table[rasterAACells];
  const unsigned char *rows[rasterAAFactor];
  for (int i = 0; i < rasterAAFactor; ++i) rows[i] = cells.row(i);
  long empty = 0, covered = 0;
  // Runs of whole covered groups; only those of two groups or more are listed.
  int runs = 0, runStart = -1;
  constexpr int minRunGroups = 2;
  auto endRun = [&](int end) {
    if (runStart >= 0 && runs < maxRuns && end - runStart >= minRunGroups * 8 * aaPixelsPerByte) {
      fullRuns[2 * runs] = runStart;
      fullRuns[2 * runs + 1] = end - 1;
      ++runs;
    }
    runStart = -1;
  };
  int x = x0;
  for (; x <= x1 && x % aaPixelsPerByte != 0; ++x) out[x] = table[cells.coverage(x)];
  // Eight bytes of every bit row at a time: wholly empty or wholly covered
  // groups, as inside a large fill or between the sides of a stroke, are
  // written in one go.
  constexpr int wordPixels = 8 * aaPixelsPerByte;
  for (int b = x / aaPixelsPerByte; x + wordPixels - 1 <= x1; x += wordPixels, b += 8) {
    unsigned long long any = 0, all = ~0ULL;
#pragma GCC unroll 8
    for (int i = 0; i < rasterAAFactor; ++i) {
      unsigned long long w;
      memcpy(&w, rows[i] + b, 8);
      any |= w;
      all &= w;
    }
    if (all == ~0ULL) {
      memset(out + x, full, wordPixels);
      ++covered;
      if (runStart < 0) runStart = x;
      continue;
    }
    endRun(x);
    if (any == 0) {
      memset(out + x, 0, wordPixels);
      ++empty;
      continue;
    }
    for (int j = 0; j < 8; ++j) {
      unsigned sum = 0;
#pragma GCC unroll 8
      for (int i = 0; i < rasterAAFactor; ++i) sum += pixelBits[rows[i][b + j]];
      for (int p = 0; p < aaPixelsPerByte; ++p) out[x + j * aaPixelsPerByte + p] = table[(sum >> (8 * p)) & 0xff];
    }
  }
  endRun(x);
  // Then a byte, that is a few pixels, at a time.
  for (int b = x / aaPixelsPerByte; x + aaPixelsPerByte - 1 <= x1; x += aaPixelsPerByte, ++b) {
    unsigned sum = 0;
#pragma GCC unroll 8
    for (int i = 0; i < rasterAAFactor; ++i) sum += pixelBits[rows[i][b]];
    for (int p = 0; p < aaPixelsPerByte; ++p) out[x + p] = table[(sum >> (8 * p)) & 0xff];
  }
  for (; x <= x1; ++x) out[x] = table[cells.coverage(x)];
  routeCounts.emptyCells += empty;
  routeCounts.fullCells += covered;
  return runs;
}

int Raster::pathAllOutside(RasterPath *path) {
  double xMin = path->points[0].x, xMax = xMin, yMin = path->points[0].y, yMax = yMin;
  for (int i = 1; i < path->length; ++i) {
    xMin = std::min(xMin, path->points[i].x);
    xMax = std::max(xMax, path->points[i].x);
    yMin = std::min(yMin, path->points[i].y);
    yMax = std::max(yMax, path->points[i].y);
  }
  const double *m = state->matrix;
  double xs[4] = {xMin, xMax, xMin, xMax}, ys[4] = {yMin, yMin, yMax, yMax};
  double dx0 = 0, dx1 = 0, dy0 = 0, dy1 = 0;
  for (int i = 0; i < 4; ++i) {
    double tx = m[0] * xs[i] + m[2] * ys[i] + m[4];
    double ty = m[1] * xs[i] + m[3] * ys[i] + m[5];
    if (i == 0 || tx < dx0) dx0 = tx;
    if (i == 0 || tx > dx1) dx1 = tx;
    if (i == 0 || ty < dy0) dy0 = ty;
    if (i == 0 || ty > dy1) dy1 = ty;
  }
  return state->clip->testRect(rasterFloor(dx0), rasterFloor(dy0), rasterFloor(dx1), rasterFloor(dy1)) ==
         ClipAllOutside;
}

namespace {
bool samePoint(const RasterPathPoint &a, const RasterPathPoint &b) {
  return std::fabs(a.x - b.x) < 0.001 && std::fabs(a.y - b.y) < 0.001;
}

void addRectHints(RasterPath *p) {
  p->addStrokeAdjustHint(0, 2, 0, 4);
  p->addStrokeAdjustHint(1, 3, 0, 4);
}
} // namespace

RasterPath *Raster::tweakFillPath(RasterPath *path) {
  if (!state->strokeAdjust || path->hints) return path;
  const RasterPathPoint *pt = path->points;
  const unsigned char *fl = path->flags;
  auto hairline = [&](const RasterPathPoint &p, const RasterPathPoint &q) {
    const double *m = state->matrix;
    double ox = m[0] + m[2], oy = m[1] + m[3];
    double o = std::sqrt(ox * ox + oy * oy);
    double dx = q.x - p.x, dy = q.y - p.y;
    double d = std::sqrt(dx * dx + dy * dy);
    double r = (o < 0.001 || d < 0.001) ? 0 : 0.1414 / o / d;
    double u = dy * r, v = dx * r;
    RasterPath *np = new RasterPath();
    np->moveTo(p.x + u, p.y - v);
    np->lineTo(q.x + u, q.y - v);
    np->lineTo(q.x - u, q.y + v);
    np->lineTo(p.x - u, p.y + v);
    np->close(1);
    addRectHints(np);
    return np;
  };
  switch (path->length) {
  case 2: return hairline(pt[0], pt[1]);
  case 3:
    if (fl[1]) return path;
    if ((fl[0] & rasterPathClosed) || samePoint(pt[2], pt[0])) return hairline(pt[0], pt[1]);
    return path;
  case 4:
    if (fl[1] || fl[2]) return path;
    if ((samePoint(pt[0], pt[1]) && samePoint(pt[2], pt[3])) || (samePoint(pt[0], pt[3]) && samePoint(pt[1], pt[2]))) {
      return hairline(pt[0], pt[2]);
    }
    if (!(fl[0] & rasterPathClosed)) {
      path->close(1);
      addRectHints(path);
    }
    return path;
  case 5:
    if (fl[1] || fl[2] || fl[3] || !(fl[0] & rasterPathClosed)) return path;
    if ((samePoint(pt[0], pt[1]) && samePoint(pt[2], pt[3])) || (samePoint(pt[0], pt[3]) && samePoint(pt[1], pt[2]))) {
      return hairline(pt[0], pt[2]);
    }
    addRectHints(path);
    return path;
  default: return path;
  }
}

int Raster::isBoxVisible(double xMin, double yMin, double xMax, double yMax, int stroke, double *mat, int deviceSpace) {
  RasterClip *clip = state->clip;
  if (clip->isEmpty()) return 0;
  double x0 = std::min(xMin, xMax), x1 = std::max(xMin, xMax);
  double y0 = std::min(yMin, yMax), y1 = std::max(yMin, yMax);
  if (stroke && state->lineWidth != 0) {
    double f = state->lineCap == 2 ? 0.707 : 0.5;
    if (state->lineJoin == 0) f = std::max(f, state->miterLimit * 0.5);
    double margin = state->lineWidth * f + 1;
    x0 -= margin;
    y0 -= margin;
    x1 += margin;
    y1 += margin;
  }
  double m[6];
  const double *sm = state->matrix;
  if (mat) {
    m[0] = mat[0] * sm[0] + mat[1] * sm[2];
    m[1] = mat[0] * sm[1] + mat[1] * sm[3];
    m[2] = mat[2] * sm[0] + mat[3] * sm[2];
    m[3] = mat[2] * sm[1] + mat[3] * sm[3];
    m[4] = mat[4] * sm[0] + mat[5] * sm[2] + sm[4];
    m[5] = mat[4] * sm[1] + mat[5] * sm[3] + sm[5];
    for (double &v : m) v = std::clamp(v, -1e10, 1e10);
  } else {
    memcpy(m, sm, sizeof(m));
  }
  double dx0 = x0, dx1 = x1, dy0 = y0, dy1 = y1;
  if (!deviceSpace) {
    double xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; ++i) {
      double tx = m[0] * xs[i] + m[2] * ys[i] + m[4];
      double ty = m[1] * xs[i] + m[3] * ys[i] + m[5];
      if (i == 0 || tx < dx0) dx0 = tx;
      if (i == 0 || tx > dx1) dx1 = tx;
      if (i == 0 || ty < dy0) dy0 = ty;
      if (i == 0 || ty > dy1) dy1 = ty;
    }
  }
  if (clip->testRect(rasterFloor(dx0), rasterFloor(dy0), rasterFloor(dx1), rasterFloor(dy1)) == ClipAllOutside) {
    return 0;
  }
  if (dx1 < 0 || dx0 > bitmap->width || dy1 < 0 || dy0 > bitmap->height) return 0;
  return 1;
}

int Raster::clipSpan(unsigned char *shape, int y, int x0, int x1) {
  RasterClip *clip = state->clip;
  if (x1 < clip->getXMinI() || x0 > clip->getXMaxI() || y < clip->getYMinI() || y > clip->getYMaxI()) {
    if (x1 >= x0) memset(shape + x0, 0, x1 - x0 + 1);
    return 0;
  }
  if (!aaRows) return clip->clipSpanBinary(shape, y, x0, x1);
  for (int i = 0; i < rasterAAFactor; ++i) memset(aaRows->row(i), 0xff, aaRows->rowStep);
  int cx0 = x0, cx1 = x1;
  clip->clipAALine(aaRows, &cx0, &cx1, y);
  if (cx0 > x0) memset(shape + x0, 0, std::min(cx0, x1 + 1) - x0);
  if (cx1 < x1) {
    int from = std::max(cx1 + 1, x0);
    if (from <= x1) memset(shape + from, 0, x1 - from + 1);
  }
  cx0 = std::max(cx0, x0);
  cx1 = std::min(cx1, x1);
  if (cx1 < cx0) return 0;
  const AACells cells(aaRows);
  int any = 0;
  for (int x = cx0; x <= cx1; ++x) {
    int t = cells.coverage(x);
    if (t == 0) {
      shape[x] = 0;
      continue;
    }
    any = 1;
    int g = aaShapeTable[t];
    if (g == 255) continue;
    shape[x] = shape[x] == 255 ? (unsigned char)g : (unsigned char)roundDiv255(shape[x] * g);
  }
  return any;
}

int Raster::hasComplexClip() { return state->clip->getNumPaths() > 0; }

void Raster::drawStrokeSpan(RasterPipe *pipe, int x0, int x1, int y, int noClip) {
  RasterClip *clip = state->clip;
  x0 = std::max(x0, clip->getXMinI());
  x1 = std::min(x1, clip->getXMaxI());
  x0 = std::max(x0, 0);
  x1 = std::min(x1, bitmap->width - 1);
  if (x0 > x1 || y < 0 || y >= bitmap->height) return;
  memset(shapeRow + x0, 255, x1 - x0 + 1);
  RasterSpanClipper(this, pipe, noClip ? RasterSpanClipKind::none : RasterSpanClipKind::binary)
      .draw(x0, x1, y, shapeRow + x0, nullptr);
}
