#pragma once

#include "raster/RasterEdgeSink.h"
#include "raster/RasterFlatten.h"
#include "raster/RasterTypes.h"
#include "raster/RasterXPath.h"

#include <algorithm>

class RasterBitmap;
class RasterPath;

// One edge's crossing of one scanner row.
struct RasterCrossing {
  int row;
  int x0, x1;
  int winding;
};

// Where an anti-aliased row rendered by the scanner holds coverage.
struct RasterAALineSpans {
  static constexpr int maxRanges = 32;
  // Narrower cores are not worth a draw of their own.
  static constexpr int minCore = 16;
  // Scanners narrower than this list no ranges.
  static constexpr int minListedWidth = 32;
  // Pixel ranges (first, last) holding coverage: disjoint, left to right,
  // apart; count 0 when there are none, more than maxRanges, or the scanner
  // is narrow.
  int ranges[2 * maxRanges];
  int count;
  // At least minCore pixels wholly covered, known when the ranges are and
  // each sub-row holds one span; coreX1 < coreX0 otherwise. Their bits are
  // left clear: the caller draws them without coverage.
  int coreX0, coreX1;
};

// An anti-aliased row whose every sub-row holds one span, the spans
// touching: sub-row i covers sub-pixels [start[i], end[i]), the row's
// pixels run from x0 to x1, and coreX0..coreX1 is a core as in
// RasterAALineSpans (coreX1 < coreX0 when there is none).
struct RasterAASpanRow {
  int start[rasterAAFactor], end[rasterAAFactor];
  int x0, x1;
  int coreX0, coreX1;
};

// An anti-aliased row whose every sub-row holds the same number of spans,
// as a stroke's two sides: piece j takes the j-th span of each sub-row, as
// a RasterAASpanRow, and the pieces' pixels run left to right, apart.
struct RasterAASpanRows {
  static constexpr int maxPieces = 8;
  int count;
  RasterAASpanRow pieces[maxPieces];
};

// Scan converter: takes device-space geometry (paths, segments, curves, or
// the loops of a stroke outline builder) and answers span queries per row.
// With anti-aliasing all units are sub-pixels (rasterAAFactor to a pixel).
class RasterXPathScanner final : public RasterEdgeSink {
public:
  RasterXPathScanner(int eoA, int antialiasA, int rowMinA, int rowMaxA, int colMinA, int colMaxA);
  explicit RasterXPathScanner(RasterXPathScanner *other);
  ~RasterXPathScanner() override;
  RasterXPathScanner(const RasterXPathScanner &) = delete;
  RasterXPathScanner &operator=(const RasterXPathScanner &) = delete;

  void addPath(RasterPath *path, double *matrixA, double flatnessA);
  void addSegment(double x0, double y0, double x1, double y1) override;
  void addPolyline(const double *xy, int n) override;
  void addCurve(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3,
                double flatnessA) override;
  void doStrokeAdjust(RasterXPathAdjust *adjust, double *x, double *y) { rasterApplyAdjust(adjust, x, y); }

  void computeIntersections();
  void getBBoxAA(int *xMinA, int *yMinA, int *xMaxA, int *yMaxA);
  void getSpanBounds(int y, int *spanXMin, int *spanXMax);
  int test(int x, int y);
  int testSpan(int x0, int x1, int y);
  int getNextSpan(int y, int *x0, int *x1);
  // f(x0, x1) for each span of row y, left to right: the spans of
  // getNextSpan, without a call per span or the cursor.
  template <class F> void forEachSpan(int y, F f) const {
    int idx, end;
    if (!rowRange(y, &idx, &end)) return;
    int wind = 0, s, e;
    while (nextSpan(end, &idx, &wind, &s, &e)) f(s, e);
  }
  void renderAALine(RasterBitmap *aaBuf, int *x0, int *x1, int y);
  // renderAALine into a buffer that the caller keeps clear between rows
  // (it clears what the spans tell after each row, less the core), and that
  // also tells where the coverage is. skipSingleSpan: straight to the
  // general merging, as when the caller's getSingleSpanRow found no row y
  // (the bits and spans are the same either way).
  void renderAALine(RasterBitmap *aaBuf, int *x0, int *x1, int y, RasterAALineSpans *spans,
                    bool skipSingleSpan = false);
  // renderAALine with spans of a row that getSingleSpanRow found.
  void renderSpanRow(RasterBitmap *aaBuf, const RasterAASpanRow &row, int *x0, int *x1, RasterAALineSpans *spans);
  // Row y as one span per sub-row (sub-pixels cut to [0, bufW)), for a
  // scanner at least RasterAALineSpans::minListedWidth pixels wide; false
  // for any other row. Sets no bits.
  bool getSingleSpanRow(int y, int bufW, RasterAASpanRow *row) const;
  // Row y as pieces of one span per sub-row, on the terms of
  // getSingleSpanRow (which is the one-piece case); false for any other row.
  bool getSpanRows(int y, int bufW, RasterAASpanRows *rows) const;
  // Whether getSingleSpanRow may find rows: a narrow scanner never does.
  bool isListedWidth() const { return xMax - xMin >= RasterAALineSpans::minListedWidth * rasterAAFactor; }
  void clipAALine(RasterBitmap *aaBuf, int *x0, int *x1, int y);
  int clipSpanBinary(unsigned char *shape, int y, int x0, int x1);
  // False once the geometry needed more crossings than the limit: the
  // scanner then drops everything and answers as an empty one.
  bool isOk() const { return !tooComplex; }

  // Bounding box of everything added, in scanner units (inclusive; empty
  // when a maximum is below its minimum); after computeIntersections its
  // rows are cut to the clip's.
  int getXMin() const { return xMin; }
  int getYMin() const { return yMin; }
  int getXMax() const { return xMax; }
  int getYMax() const { return yMax; }
  // Set when computeIntersections cut the rows to the clip's.
  int getPartialClip() const { return partialClip; }
  // The crossing records, sorted by row and then x0 once computed; the
  // records of row y run from getRowStart()[y - getYMin()] up to the next
  // entry (rows null until computed, and without rows).
  const RasterCrossing *getCrossings() const { return crossings; }
  int getCrossingCount() const { return crossingCount; }
  const int *getRowStart() const { return rowStart; }

private:
  double *matrix;
  double flatness;

  int eo;
  int antialias;
  int xMin, yMin, xMax, yMax;
  int clipYMin, clipYMax, clipXMin, clipXMax;
  // The clip box lies within the coordinate limit (as any bitmap's does).
  bool clipInLimit;
  int rowMin, rowMax, colMin, colMax;
  int partialClip;
  RasterCrossing *crossings;
  int crossingCount;
  int crossingCapacity;
  int crossingLimit;
  int tooComplex;
  // The crossing in the row where the last segment ended, -1 when unknown:
  // the next segment's first crossing may join it.
  int joinIndex;
  int *rowStart;
  int cursorRow, cursorIndex, cursorWinding;
  // Small geometry, as a glyph, keeps its crossings and rows here: no heap
  // at all for a fill of text size.
  static constexpr int smallCrossingCount = 256;
  static constexpr int smallRowCount = 128;
  RasterCrossing smallCrossings[smallCrossingCount];
  int smallRowStart[smallRowCount + 1];

  bool inside(int w) const { return eo ? (w & 1) != 0 : w != 0; }
  void freeCrossings();
  void freeRows();
  // Room for n more crossings; the common case, room already there, inline.
  bool reserveCrossings(int n) {
    return (!tooComplex && n <= crossingCapacity - crossingCount && crossingCount + n <= crossingLimit) ||
           growCrossings(n);
  }
  bool growCrossings(int n);
  void addCrossing(int row, int x0, int x1, int winding) { crossings[crossingCount++] = {row, x0, x1, winding}; }
  void joinSegment(int first, int count, bool flip);
  // Segments inside the clip box, each from where the last one ended.
  class Chain;
  // Whether a device point lies inside the clip box, and a chain may take it.
  bool chainTakes(double x, double y) const {
    return clipInLimit && x >= colMin && x <= colMax && y >= rowMin && y <= rowMax;
  }
  void flattenInto(Chain *chain, double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3,
                   double flatnessA);
  // Grows [lo, hi] to hold v; empty while hi < lo.
  static void extend(int v, int &lo, int &hi) {
    if (hi < lo) {
      lo = hi = v;
    } else {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  void extendX(int x) { extend(x, xMin, xMax); }
  void extendY(int y) { extend(y, yMin, yMax); }
  // Grows [lo, hi] to hold [a, b], a <= b: as extend(a) then extend(b).
  static void extendRange(int a, int b, int &lo, int &hi) {
    if (hi < lo) {
      lo = a;
      hi = b;
    } else {
      lo = std::min(lo, a);
      hi = std::max(hi, b);
    }
  }
  void extendXRange(int a, int b) { extendRange(a, b, xMin, xMax); }
  void extendYRange(int a, int b) { extendRange(a, b, yMin, yMax); }
  bool rowRange(int y, int *start, int *end) const {
    if (!rowStart || y < yMin || y > yMax) return false;
    *start = rowStart[y - yMin];
    *end = rowStart[y - yMin + 1];
    return true;
  }
  bool nextSpan(int end, int *idx, int *wind, int *s, int *e) const;
  template <int MaxPieces> bool findSpanRows(int y, int bufW, RasterAASpanRow *pieces, int *count) const;
};

// Inline: a fill without anti-aliasing asks for every row's spans.
inline bool RasterXPathScanner::nextSpan(int end, int *idx, int *wind, int *s, int *e) const {
  if (*idx >= end) return false;
  const RasterCrossing *c = &crossings[*idx];
  *s = c->x0;
  *e = c->x1;
  *wind += c->winding;
  ++*idx;
  while (*idx < end) {
    c = &crossings[*idx];
    if (!(c->x0 <= *e || inside(*wind))) break;
    if (c->x1 > *e) *e = c->x1;
    *wind += c->winding;
    ++*idx;
  }
  return true;
}

inline int RasterXPathScanner::getNextSpan(int y, int *x0, int *x1) {
  int start, end;
  if (!rowRange(y, &start, &end)) return 0;
  if (y != cursorRow) {
    cursorIndex = start;
    cursorWinding = 0;
    cursorRow = y;
  }
  int s, e;
  if (!nextSpan(end, &cursorIndex, &cursorWinding, &s, &e)) return 0;
  *x0 = s;
  *x1 = e;
  return 1;
}
