#include "raster/RasterXPathScanner.h"

#include "raster/RasterBitmap.h"
#include "raster/RasterLimits.h"
#include "raster/RasterPath.h"
#include "raster/RasterTypes.h"
#include "util/gmem.h"
#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

const unsigned char maskL[8] = {0xff, 0x7f, 0x3f, 0x1f, 0x0f, 0x07, 0x03, 0x01};
const unsigned char maskR[8] = {0x00, 0x80, 0xc0, 0xe0, 0xf0, 0xf8, 0xfc, 0xfe};

// Sets the bits [s, e) of a bit row. Inline at every call: most spans are a
// few bytes, and the call would cost more than the stores.
[[gnu::always_inline]] inline void setBits(unsigned char *row, int s, int e) {
  if (s >= e) return;
  int sb = s >> 3, eb = e >> 3;
  if (sb == eb) {
    row[sb] |= maskL[s & 7] & maskR[e & 7];
    return;
  }
  if (s & 7) {
    row[sb++] |= maskL[s & 7];
  }
  // Spans of a few bytes, as the sides of a thin stroke, without a call:
  // two stores that may overlap.
  const int n = eb - sb;
  if (n >= 8 && n <= 16) {
    const unsigned long long ones = ~0ULL;
    memcpy(row + sb, &ones, 8);
    memcpy(row + eb - 8, &ones, 8);
  } else if (n >= 2 && n < 8) {
    const unsigned ones = ~0u;
    if (n >= 4) {
      memcpy(row + sb, &ones, 4);
      memcpy(row + eb - 4, &ones, 4);
    } else {
      memcpy(row + sb, &ones, 2);
      memcpy(row + eb - 2, &ones, 2);
    }
  } else if (n == 1) {
    row[sb] = 0xff;
  } else if (n > 16) {
    memset(row + sb, 0xff, n);
  }
  if (e & 7) row[eb] |= maskR[e & 7];
}

// Clears the bits [s, e) of a bit row.
void clearBits(unsigned char *row, int s, int e) {
  if (s >= e) return;
  int sb = s >> 3, eb = e >> 3;
  if (sb == eb) {
    row[sb] &= maskR[s & 7] | maskL[e & 7];
    return;
  }
  if (s & 7) {
    row[sb++] &= maskR[s & 7];
  }
  if (eb > sb) memset(row + sb, 0, eb - sb);
  if (e & 7) row[eb] &= maskL[e & 7];
}

bool isNaN(double v) { return v != v; }

using TwoDoubles = double __attribute__((vector_size(16)));
using TwoLongs = long long __attribute__((vector_size(16)));
using TwoInts = int __attribute__((vector_size(8)));

// The floors of both lanes, for values within the coordinate limit: the
// truncation and correction that give rasterFloor there.
inline TwoInts floorPair(TwoDoubles v) {
  const TwoInts t = __builtin_convertvector(v, TwoInts);
  const TwoLongs below = v < __builtin_convertvector(t, TwoDoubles);
  return t + __builtin_convertvector(below, TwoInts);
}

// Lane by lane minimum and maximum.
inline TwoDoubles minPair(TwoDoubles a, TwoDoubles b) {
#ifdef __SSE2__
  return (TwoDoubles)_mm_min_pd((__m128d)a, (__m128d)b);
#else
  return a < b ? a : b;
#endif
}
inline TwoDoubles maxPair(TwoDoubles a, TwoDoubles b) {
#ifdef __SSE2__
  return (TwoDoubles)_mm_max_pd((__m128d)a, (__m128d)b);
#else
  return a > b ? a : b;
#endif
}

// A crossing record by its four stores: gathering the ints into one vector
// store first costs more.
[[gnu::always_inline]] inline void put(RasterCrossing *c, int row, int x0, int x1, int winding) {
  c->row = row;
  c->x0 = x0;
  c->x1 = x1;
  c->winding = winding;
}

// The crossings [first, first + k) of one segment, in row order; flip
// when the segment runs up, so that its start lies in the last row. Its
// start's crossing joins the crossing at join, where the last segment
// ended, when the two share a row and overlap: overlapping crossings always
// fall in one span, and their windings add, so every span stays as it was,
// with one record fewer to sort and walk (on a flattened curve, up to a
// third). count and join are the scanner's, or a caller's copies kept in
// registers; true when a record went.
[[gnu::always_inline]] inline bool joinCrossings(RasterCrossing *all, int &count, int &join, int first, int k,
                                                 bool flip) {
  const int start = flip ? first + k - 1 : first;
  int end = flip ? first : first + k - 1;
  bool joined = false;
  if (join >= 0) {
    RasterCrossing &p = all[join];
    const RasterCrossing c = all[start];
    if (p.row == c.row && c.x0 <= p.x1 && p.x0 <= c.x1) {
      p.x0 = std::min(p.x0, c.x0);
      p.x1 = std::max(p.x1, c.x1);
      p.winding += c.winding;
      --count;
      if (k == 1) return true;
      // The last record fills the hole: order within the rows comes later.
      if (!flip) all[first] = all[first + k - 1];
      end = first;
      joined = true;
    }
  }
  join = end;
  return joined;
}

// floor(v) within the coordinate limit, as rasterFloor gives it there.
inline int floorInLimit(double v) {
  const int t = (int)v;
  return t - (v < t ? 1 : 0);
}

// The floors of a and b clamped to [lo, hi], both at once, by the truncation
// and correction that give rasterFloor within the coordinate limit (which
// lo and hi keep).
inline TwoInts floorClampedPair(double a, double b, double lo, double hi) {
  TwoDoubles v = {a, b};
  const TwoDoubles vLo = {lo, lo}, vHi = {hi, hi};
#ifdef __SSE2__
  // The vector max and min are these very selects (lo > v ? lo : v), one
  // instruction each where the compiler would compare and blend.
  v = (TwoDoubles)_mm_min_pd((__m128d)vHi, _mm_max_pd((__m128d)vLo, (__m128d)v));
#else
  v = v < vLo ? vLo : v;
  v = v > vHi ? vHi : v;
#endif
  return floorPair(v);
}

#ifdef __SSE2__
static_assert(sizeof(RasterCrossing) == 16 && offsetof(RasterCrossing, x0) == 4 && offsetof(RasterCrossing, x1) == 8 &&
                  offsetof(RasterCrossing, winding) == 12,
              "a crossing is one vector");

// floorClampedPair on four values, two in a and two in b, by the very same
// steps lane by lane: the clamp, the truncation and its correction.
inline __m128i floorClampedQuad(__m128d a, __m128d b, __m128d lo, __m128d hi) {
  a = _mm_min_pd(hi, _mm_max_pd(lo, a));
  b = _mm_min_pd(hi, _mm_max_pd(lo, b));
  const __m128i ta = _mm_cvttpd_epi32(a), tb = _mm_cvttpd_epi32(b);
  // The 64-bit masks of the lanes below their truncation, as 32-bit ones.
  const __m128 belowA = _mm_castpd_ps(_mm_cmplt_pd(a, _mm_cvtepi32_pd(ta)));
  const __m128 belowB = _mm_castpd_ps(_mm_cmplt_pd(b, _mm_cvtepi32_pd(tb)));
  const __m128i below = _mm_castps_si128(_mm_shuffle_ps(belowA, belowB, _MM_SHUFFLE(2, 0, 2, 0)));
  return _mm_add_epi32(_mm_unpacklo_epi64(ta, tb), below);
}

// The middle rows of a segment four at a time, from row r while r + 3 < r1,
// each row's record from the bound above it (fa for the first) and the one
// below, as the loop by pairs puts them; r, out and fa move on past them.
// The records are put together in lanes: the long rows of a stroke's
// sides spend most of their time here.
[[gnu::always_inline]] inline void putFourRows(RasterCrossing *&out, int &r, int r1, int &fa, double x0, double y0,
                                               double dxdy, double xLo, double xHi, int wind) {
  const __m128d lo = _mm_set1_pd(xLo), hi = _mm_set1_pd(xHi), vx0 = _mm_set1_pd(x0), vy0 = _mm_set1_pd(y0);
  const __m128d slope = _mm_set1_pd(dxdy), four = _mm_set1_pd(4);
  const __m128i w = _mm_set1_epi32(wind), rowStep = _mm_set1_epi32(4);
  __m128d ya = _mm_setr_pd((double)r + 1, (double)r + 2), yb = _mm_setr_pd((double)r + 3, (double)r + 4);
  __m128i rows = _mm_setr_epi32(r, r + 1, r + 2, r + 3);
  __m128i carry = _mm_cvtsi32_si128(fa);
  __m128i *v = reinterpret_cast<__m128i *>(out);
  for (; r + 3 < r1; r += 4) {
    const __m128i below = floorClampedQuad(_mm_add_pd(vx0, _mm_mul_pd(_mm_sub_pd(ya, vy0), slope)),
                                           _mm_add_pd(vx0, _mm_mul_pd(_mm_sub_pd(yb, vy0), slope)), lo, hi);
    const __m128i above = _mm_or_si128(_mm_slli_si128(below, 4), carry);
    // Lane by lane minimum and maximum of the two bounds.
    const __m128i swap = _mm_and_si128(_mm_xor_si128(above, below), _mm_cmpgt_epi32(above, below));
    const __m128i x0s = _mm_xor_si128(above, swap), x1s = _mm_xor_si128(below, swap);
    const __m128i rx0Lo = _mm_unpacklo_epi32(rows, x0s), rx0Hi = _mm_unpackhi_epi32(rows, x0s);
    const __m128i x1wLo = _mm_unpacklo_epi32(x1s, w), x1wHi = _mm_unpackhi_epi32(x1s, w);
    _mm_storeu_si128(v + 0, _mm_unpacklo_epi64(rx0Lo, x1wLo));
    _mm_storeu_si128(v + 1, _mm_unpackhi_epi64(rx0Lo, x1wLo));
    _mm_storeu_si128(v + 2, _mm_unpacklo_epi64(rx0Hi, x1wHi));
    _mm_storeu_si128(v + 3, _mm_unpackhi_epi64(rx0Hi, x1wHi));
    v += 4;
    carry = _mm_srli_si128(below, 12);
    rows = _mm_add_epi32(rows, rowStep);
    ya = _mm_add_pd(ya, four);
    yb = _mm_add_pd(yb, four);
  }
  out = reinterpret_cast<RasterCrossing *>(v);
  fa = _mm_cvtsi128_si32(carry);
}
#endif

// Crossing blocks of finished scanners, kept per thread: the next fill of
// like size grows and sorts its crossings without the allocator, and
// without touching fresh pages.
class SpareCrossings {
public:
  SpareCrossings() = default;
  SpareCrossings(const SpareCrossings &) = delete;
  SpareCrossings &operator=(const SpareCrossings &) = delete;
  ~SpareCrossings() {
    for (RasterCrossing *b : block) gfree(b);
  }
  // A kept block of at least n crossings (its capacity in *cap), or null:
  // the smallest that fits, or the largest where more may follow.
  RasterCrossing *take(int n, int *cap, bool largest) {
    int best = -1;
    for (int i = 0; i < slots; ++i) {
      if (!block[i] || capacity[i] < n) continue;
      if (best < 0 || (largest ? capacity[i] > capacity[best] : capacity[i] < capacity[best])) best = i;
    }
    if (best < 0) return nullptr;
    RasterCrossing *b = block[best];
    *cap = capacity[best];
    block[best] = nullptr;
    capacity[best] = 0;
    return b;
  }
  // Keeps b or frees it: a huge path's memory is not held, and of two
  // blocks the larger stays.
  void give(RasterCrossing *b, int cap) {
    if (!b) return;
    int slot = -1;
    for (int i = 0; i < slots; ++i) {
      if (!block[i]) {
        slot = i;
        break;
      }
      if (capacity[i] < cap && (slot < 0 || capacity[i] < capacity[slot])) slot = i;
    }
    if (cap > maxKept || slot < 0) {
      gfree(b);
      return;
    }
    gfree(block[slot]);
    block[slot] = b;
    capacity[slot] = cap;
  }

private:
  // Two: a scanner holds its crossings and its sorted copy at once.
  static constexpr int slots = 2;
  // 1 MB: a full page's fill, anti-aliased, fits.
  static constexpr int maxKept = 1 << 16;
  RasterCrossing *block[slots] = {};
  int capacity[slots] = {};
};

thread_local SpareCrossings spareCrossings;

#ifdef __SSE2__

// Orders a and b by x0 without a branch: x0 is the second lane.
inline void orderCrossings(__m128i &a, __m128i &b) {
  const __m128i swap = _mm_shuffle_epi32(_mm_cmpgt_epi32(a, b), 0x55);
  const __m128i t = _mm_and_si128(_mm_xor_si128(a, b), swap);
  a = _mm_xor_si128(a, t);
  b = _mm_xor_si128(b, t);
}

// Sorts three or four crossings by x0 through a sorting network (ties may
// change places: crossings of equal x0 fall in one span either way).
inline void sortFewCrossings(RasterCrossing *c, int n) {
  __m128i *const v = reinterpret_cast<__m128i *>(c);
  __m128i a = _mm_loadu_si128(v), b = _mm_loadu_si128(v + 1), d = _mm_loadu_si128(v + 2);
  if (n == 3) {
    orderCrossings(a, b);
    orderCrossings(b, d);
    orderCrossings(a, b);
  } else {
    __m128i f = _mm_loadu_si128(v + 3);
    orderCrossings(a, b);
    orderCrossings(d, f);
    orderCrossings(a, d);
    orderCrossings(b, f);
    orderCrossings(b, d);
    _mm_storeu_si128(v + 3, f);
  }
  _mm_storeu_si128(v, a);
  _mm_storeu_si128(v + 1, b);
  _mm_storeu_si128(v + 2, d);
}
#endif

} // namespace

RasterXPathScanner::RasterXPathScanner(int eoA, int antialiasA, int rowMinA, int rowMaxA, int colMinA, int colMaxA)
    : matrix(nullptr), flatness(1), eo(eoA), antialias(antialiasA), xMin(1), yMin(1), xMax(0), yMax(0), rowMin(rowMinA),
      rowMax(rowMaxA), colMin(colMinA), colMax(colMaxA), partialClip(0), crossings(smallCrossings), crossingCount(0),
      crossingCapacity(smallCrossingCount), crossingLimit(rasterMaxCrossings), tooComplex(0), joinIndex(-1),
      rowStart(nullptr), cursorRow(-1), cursorIndex(0), cursorWinding(0) {
  if (antialias) {
    // The last sub-row and sub-column of the last pixel are inside too.
    clipYMin = rowMin * rasterAAFactor;
    clipYMax = rowMax * rasterAAFactor + rasterAAFactor - 1;
    clipXMin = colMin * rasterAAFactor;
    clipXMax = colMax * rasterAAFactor + rasterAAFactor - 1;
  } else {
    clipYMin = rowMin;
    clipYMax = rowMax;
    clipXMin = colMin;
    clipXMax = colMax;
  }
  clipInLimit = clipXMin >= -rasterCoordLimit && clipXMax <= rasterCoordLimit && clipYMin >= -rasterCoordLimit &&
                clipYMax <= rasterCoordLimit;
}

RasterXPathScanner::RasterXPathScanner(RasterXPathScanner *other)
    : RasterXPathScanner(other->eo, other->antialias, other->rowMin, other->rowMax, other->colMin, other->colMax) {
  xMin = other->xMin;
  yMin = other->yMin;
  xMax = other->xMax;
  yMax = other->yMax;
  partialClip = other->partialClip;
  crossingLimit = other->crossingLimit;
  tooComplex = other->tooComplex;
  crossingCount = other->crossingCount;
  if (crossingCount > smallCrossingCount) {
    crossingCapacity = crossingCount;
    crossings = (RasterCrossing *)gmallocn(crossingCapacity, sizeof(RasterCrossing));
  }
  if (crossingCount > 0) memcpy(crossings, other->crossings, crossingCount * sizeof(RasterCrossing));
  if (other->rowStart) {
    int n = yMax - yMin + 2;
    rowStart = n <= smallRowCount + 1 ? smallRowStart : (int *)gmallocn(n, sizeof(int));
    memcpy(rowStart, other->rowStart, n * sizeof(int));
  }
  cursorIndex = other->cursorIndex;
  cursorWinding = other->cursorWinding;
  cursorRow = yMin - 1;
}

RasterXPathScanner::~RasterXPathScanner() {
  freeRows();
  freeCrossings();
}

void RasterXPathScanner::freeCrossings() {
  if (crossings != smallCrossings) spareCrossings.give(crossings, crossingCapacity);
  crossings = nullptr;
  joinIndex = -1;
}

void RasterXPathScanner::freeRows() {
  if (rowStart != smallRowStart) gfree(rowStart);
  rowStart = nullptr;
}

// Makes room for n more crossings. Geometry that needs more than the limit
// refuses the whole scanner, whose crossings go at once.
bool RasterXPathScanner::growCrossings(int n) {
  if (tooComplex) return false;
  long long need = (long long)crossingCount + n;
  if (need <= crossingCapacity && need <= crossingLimit) return true;
  long long cap = crossingCapacity > 0 ? crossingCapacity : 16;
  while (cap < need) cap *= 2;
  if (cap > crossingLimit) cap = crossingLimit;
  int bytes;
  if (need > crossingLimit || !checkedAllocSize(cap, sizeof(RasterCrossing), &bytes, INT_MAX)) {
    tooComplex = 1;
    freeCrossings();
    crossingCount = crossingCapacity = 0;
    return false;
  }
  int spareCap;
  if (RasterCrossing *spare = spareCrossings.take((int)need, &spareCap, true)) {
    if (crossingCount > 0) memcpy(spare, crossings, crossingCount * sizeof(RasterCrossing));
    if (crossings != smallCrossings) spareCrossings.give(crossings, crossingCapacity);
    crossings = spare;
    crossingCapacity = spareCap;
    return true;
  }
  if (crossings == smallCrossings) {
    crossings = (RasterCrossing *)gmalloc(bytes);
    memcpy(crossings, smallCrossings, crossingCount * sizeof(RasterCrossing));
  } else {
    crossings = (RasterCrossing *)grealloc(crossings, bytes);
  }
  crossingCapacity = (int)cap;
  return true;
}

// A chain of segments inside the clip box (the sides of a polygon, the
// chords of a flattened curve), each starting where the last one ended. The
// points are gathered and then added in one loop, where the scanner's state
// stays in registers: a point is scaled and floored once, for both of its
// segments, and the box grows once. The records are addSegment's, segment
// by segment; the clip box lies within the coordinate limit, so no clamp or
// clip check is needed.
class RasterXPathScanner::Chain {
public:
  explicit Chain(RasterXPathScanner *scannerA) : s(scannerA) {}
  Chain(const Chain &) = delete;
  Chain &operator=(const Chain &) = delete;
  ~Chain() { end(); }

  bool isOpen() const { return open; }
  // Starts at device point (x, y), which chainTakes.
  void begin(double x, double y) {
    open = true;
    any = false;
    const double scale = s->antialias ? rasterAAFactor : 1;
    p = TwoDoubles{x, y} * scale;
    f = floorPair(p);
    lo = hi = p;
  }
  // The segment from the last point to (x, y), which chainTakes.
  void lineTo(double x, double y) {
    points[pending++] = TwoDoubles{x, y};
    if (pending == maxPending) flush();
  }
  // Adds what is gathered and grows the scanner's box; nothing when not open.
  void end() {
    if (!open) return;
    flush();
    open = false;
    if (any) {
      const TwoInts a = floorPair(lo), b = floorPair(hi);
      s->extendXRange(a[0], b[0]);
      s->extendYRange(a[1], b[1]);
    }
  }

private:
  static constexpr int maxPending = 256;
  RasterXPathScanner *const s;
  bool open = false;
  // Whether a segment went in, so that lo and hi hold the points of segments.
  bool any = false;
  // The last point (x, y) in scanner units, its floors, and the box of the points.
  TwoDoubles p = {0, 0};
  TwoInts f = {0, 0};
  TwoDoubles lo = {0, 0}, hi = {0, 0};
  int pending = 0;
  TwoDoubles points[maxPending];

  void flush();
};

void RasterXPathScanner::Chain::flush() {
  const int n = pending;
  pending = 0;
  RasterXPathScanner *const sc = s;
  if (sc->tooComplex || n == 0) return;
  // Locals throughout: stores of the records could alias any member.
  const double scale = sc->antialias ? rasterAAFactor : 1;
  const bool eo = sc->eo != 0;
  RasterCrossing *all = sc->crossings;
  int count = sc->crossingCount, join = sc->joinIndex;
  int room = std::min(sc->crossingCapacity, sc->crossingLimit) - count;
  TwoDoubles p0 = p, boxLo = lo, boxHi = hi;
  TwoInts f0 = f;
  bool added = any;
  // The floors of a segment's end where it found no room, and whether
  // its columns had gone into the box.
  TwoInts failRows = {0, 0};
  std::optional<bool> failColumns;
  auto reserve = [&](int k) {
    if (k <= room) return true;
    sc->crossingCount = count;
    if (!sc->growCrossings(k)) return false;
    all = sc->crossings;
    room = std::min(sc->crossingCapacity, sc->crossingLimit) - count;
    return true;
  };
  for (int i = 0; i < n; ++i) {
    const TwoDoubles q = points[i] * scale;
    const TwoInts g = floorPair(q);
    const double x0 = p0[0], y0 = p0[1], x1 = q[0], y1 = q[1];
    const int fx0 = f0[0];
    if (y0 == y1) {
      if (!reserve(1)) {
        failRows = g;
        failColumns = true;
        break;
      }
      put(all + count, f0[1], std::min(fx0, g[0]), std::max(fx0, g[0]), 0);
      ++count;
      --room;
      if (joinCrossings(all, count, join, count - 1, 1, false)) ++room;
    } else {
      const bool flip = y0 > y1;
      const double yLo = flip ? y1 : y0, yHi = flip ? y0 : y1;
      const int r0 = flip ? g[1] : f0[1], r1 = flip ? f0[1] : g[1];
      const int wind = (flip || eo) ? 1 : -1;
      auto windingAt = [&](int r) { return (yLo <= r && r < yHi) ? wind : 0; };
      const int k = r1 - r0 + 1;
      if (!reserve(k)) {
        failRows = g;
        failColumns = x0 == x1;
        break;
      }
      if (k == 1) {
        // Within one row, as the short edges where a stroke's pieces meet:
        // the crossing goes straight into the last one where they overlap,
        // as joinCrossings would take it, without a record in between.
        int lo = fx0, hi = fx0;
        if (x0 != x1) {
          const double dxdy = (x1 - x0) / (y1 - y0);
          const double xLo = x0 < x1 ? x0 : x1, xHi = x0 < x1 ? x1 : x0;
          const double v = x0 + ((double)(flip ? r0 : r1 + 1) - y0) * dxdy;
          const int b = floorInLimit(std::min(std::max(v, xLo), xHi));
          lo = std::min(fx0, b);
          hi = std::max(fx0, b);
        }
        const int w = windingAt(r0);
        RasterCrossing *const p = join >= 0 ? all + join : nullptr;
        if (p && p->row == r0 && lo <= p->x1 && p->x0 <= hi) {
          p->x0 = std::min(p->x0, lo);
          p->x1 = std::max(p->x1, hi);
          p->winding += w;
        } else {
          put(all + count, r0, lo, hi, w);
          join = count;
          ++count;
          --room;
        }
      } else {
        RasterCrossing *out = all + count;
        if (x0 == x1) {
          for (int r = r0; r <= r1; ++r) put(out++, r, fx0, fx0, windingAt(r));
        } else {
          const double dxdy = (x1 - x0) / (y1 - y0);
          const double xLo = x0 < x1 ? x0 : x1, xHi = x0 < x1 ? x1 : x0;
          auto bound = [&](int r) {
            const double v = x0 + ((double)r - y0) * dxdy;
            return floorInLimit(std::min(std::max(v, xLo), xHi));
          };
          // The row boundary beyond the start is the start's floor: the line
          // runs on past the start, and the clamp brings it back exactly.
          int fa = flip ? bound(r0) : fx0;
          if (r0 < r1) {
            const int fb = bound(r0 + 1);
            put(out++, r0, std::min(fa, fb), std::max(fa, fb), windingAt(r0));
            fa = fb;
            // Rows strictly between the end rows lie within [yLo, yHi).
            int r = r0 + 1;
#ifdef __SSE2__
            if (r + 3 < r1) putFourRows(out, r, r1, fa, x0, y0, dxdy, xLo, xHi, wind);
#endif
            for (; r + 1 < r1; r += 2) {
              const TwoInts b =
                  floorClampedPair(x0 + ((double)r + 1 - y0) * dxdy, x0 + ((double)r + 2 - y0) * dxdy, xLo, xHi);
              put(out + 0, r, std::min(fa, b[0]), std::max(fa, b[0]), wind);
              put(out + 1, r + 1, std::min(b[0], b[1]), std::max(b[0], b[1]), wind);
              out += 2;
              fa = b[1];
            }
            for (; r < r1; ++r) {
              const int b = bound(r + 1);
              put(out++, r, std::min(fa, b), std::max(fa, b), wind);
              fa = b;
            }
          }
          const int fb = flip ? fx0 : bound(r1 + 1);
          put(out, r1, std::min(fa, fb), std::max(fa, fb), windingAt(r1));
        }
        const int first = count;
        count += k;
        room -= k;
        if (joinCrossings(all, count, join, first, k, flip)) ++room;
      }
    }
    boxLo = minPair(boxLo, q);
    boxHi = maxPair(boxHi, q);
    added = true;
    p0 = q;
    f0 = g;
  }
  if (failColumns.has_value()) {
    // The scanner dropped its crossings: its box is as addSegment leaves it,
    // with the failing segment's rows, and its columns where they went in.
    if (added) {
      const TwoInts a = floorPair(boxLo), b = floorPair(boxHi);
      sc->extendXRange(a[0], b[0]);
      sc->extendYRange(a[1], b[1]);
    }
    const TwoInts g = failRows;
    sc->extendYRange(std::min(f0[1], g[1]), std::max(f0[1], g[1]));
    if (*failColumns) sc->extendXRange(std::min(f0[0], g[0]), std::max(f0[0], g[0]));
    any = false;
    return;
  }
  sc->crossingCount = count;
  sc->joinIndex = join;
  p = p0;
  f = f0;
  lo = boxLo;
  hi = boxHi;
  any = added;
}

void RasterXPathScanner::addPath(RasterPath *path, double *matrixA, double flatnessA) {
  matrix = matrixA;
  flatness = flatnessA;
  int n = path->length;
  if (n <= 0 || tooComplex) return;
  double *m = matrix;
  // A glyph's points fit on the stack.
  constexpr int smallPoints = 64;
  double small[2 * smallPoints];
  double *const px = n <= smallPoints ? small : (double *)gmallocn(n, 2 * sizeof(double));
  double *const py = px + n;
  for (int i = 0; i < n; ++i) {
    double x = path->points[i].x, y = path->points[i].y;
    px[i] = m[0] * x + m[2] * y + m[4];
    py[i] = m[1] * x + m[3] * y + m[5];
  }
  rasterAdjustPoints(path, px, py);
  // Runs of segments and curves inside the clip box go in as one chain.
  Chain chain(this);
  auto line = [&](double x0, double y0, double x1, double y1) {
    if (chainTakes(x1, y1) && (chain.isOpen() || chainTakes(x0, y0))) {
      if (!chain.isOpen()) chain.begin(x0, y0);
      chain.lineTo(x1, y1);
      return;
    }
    chain.end();
    addSegment(x0, y0, x1, y1);
  };
  double cx = 0, cy = 0, sx = 0, sy = 0;
  int i = 0;
  while (i < n && !tooComplex) {
    unsigned char f = path->flags[i];
    if (f & rasterPathFirst) {
      // A chain runs on from its last point only.
      chain.end();
      cx = sx = px[i];
      cy = sy = py[i];
      // A lone first point may also be the sub-path's last.
      ++i;
      continue;
    }
    int lastUsed;
    if ((f & rasterPathCurve) && i + 2 < n) {
      if (chainTakes(px[i], py[i]) && chainTakes(px[i + 1], py[i + 1]) && chainTakes(px[i + 2], py[i + 2]) &&
          (chain.isOpen() || chainTakes(cx, cy))) {
        if (!chain.isOpen()) chain.begin(cx, cy);
        flattenInto(&chain, cx, cy, px[i], py[i], px[i + 1], py[i + 1], px[i + 2], py[i + 2], flatness);
      } else {
        chain.end();
        addCurve(cx, cy, px[i], py[i], px[i + 1], py[i + 1], px[i + 2], py[i + 2], flatness);
      }
      cx = px[i + 2];
      cy = py[i + 2];
      lastUsed = i + 2;
      i += 3;
    } else {
      line(cx, cy, px[i], py[i]);
      cx = px[i];
      cy = py[i];
      lastUsed = i;
      ++i;
    }
    if ((path->flags[lastUsed] & rasterPathLast) && (cx != sx || cy != sy)) {
      line(cx, cy, sx, sy);
      cx = sx;
      cy = sy;
    }
  }
  chain.end();
  if (px != small) gfree(px);
}

// Runs of points inside the clip box go in as one chain, the others as
// single segments: the records are addSegment's either way.
void RasterXPathScanner::addPolyline(const double *xy, int n) {
  if (tooComplex) return;
  Chain chain(this);
  for (int i = 0; i + 1 < n; ++i) {
    const double x0 = xy[2 * i], y0 = xy[2 * i + 1], x1 = xy[2 * i + 2], y1 = xy[2 * i + 3];
    if (chainTakes(x1, y1) && (chain.isOpen() || chainTakes(x0, y0))) {
      if (!chain.isOpen()) chain.begin(x0, y0);
      chain.lineTo(x1, y1);
      continue;
    }
    chain.end();
    addSegment(x0, y0, x1, y1);
  }
}

// A curve whose points all lie inside the clip box, into an open chain that
// ends at (x0, y0): every piece's points lie in the hull of these (midpoints
// of values in a range stay in it, also rounded), so no chord leaves the box.
void RasterXPathScanner::flattenInto(Chain *chain, double x0, double y0, double x1, double y1, double x2, double y2,
                                     double x3, double y3, double flatnessA) {
  const double flatness2 = flatnessA * flatnessA;
  rasterFlattenCurve(
      x0, y0, x1, y1, x2, y2, x3, y3,
      [&](double, double, double bx, double by, double cx, double cy, double, double, double mx, double my) {
        return rasterCurvePieceFlat(bx, by, cx, cy, mx, my, flatness2);
      },
      [&](double, double, double bx, double by, bool) { chain->lineTo(bx, by); });
}

void RasterXPathScanner::addCurve(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
                                  double y3, double flatnessA) {
  if (tooComplex) return;
  if (chainTakes(x0, y0) && chainTakes(x1, y1) && chainTakes(x2, y2) && chainTakes(x3, y3)) {
    Chain chain(this);
    chain.begin(x0, y0);
    flattenInto(&chain, x0, y0, x1, y1, x2, y2, x3, y3, flatnessA);
    return;
  }
  double flatness2 = flatnessA * flatnessA;
  double rMin = rowMin, rMax = rowMax, cMin = colMin, cMax = colMax;
  rasterFlattenCurve(
      x0, y0, x1, y1, x2, y2, x3, y3,
      [&](double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy, double mx,
          double my) {
        // Pieces wholly beyond one side of the clip go in as their chord.
        if ((ay < rMin && by < rMin && cy < rMin && dy < rMin) || (ay > rMax && by > rMax && cy > rMax && dy > rMax) ||
            (ax < cMin && bx < cMin && cx < cMin && dx < cMin) || (ax > cMax && bx > cMax && cx > cMax && dx > cMax)) {
          return true;
        }
        return rasterCurvePieceFlat(bx, by, cx, cy, mx, my, flatness2);
      },
      [&](double ax, double ay, double bx, double by, bool) { addSegment(ax, ay, bx, by); });
}

// joinCrossings on the scanner's own records.
[[gnu::always_inline]] inline void RasterXPathScanner::joinSegment(int first, int count, bool flip) {
  joinCrossings(crossings, crossingCount, joinIndex, first, count, flip);
}

void RasterXPathScanner::addSegment(double x0, double y0, double x1, double y1) {
  if (tooComplex) return;
  if (isNaN(x0) || isNaN(y0) || isNaN(x1) || isNaN(y1)) return;
  if (antialias) {
    x0 *= rasterAAFactor;
    y0 *= rasterAAFactor;
    x1 *= rasterAAFactor;
    y1 *= rasterAAFactor;
  }
  double yLo = y0 < y1 ? y0 : y1, yHi = y0 < y1 ? y1 : y0;
  bool flip = y0 > y1;
  int wind = (flip || eo) ? 1 : -1;
  auto windingAt = [&](int r) { return (yLo <= r && r < yHi) ? wind : 0; };

  if (y0 == y1) {
    int r = rasterFloor(y0);
    int fx0 = rasterFloor(x0), fx1 = rasterFloor(x1);
    extendY(r);
    extendX(fx0);
    extendX(fx1);
    if (r >= clipYMin && r <= clipYMax && (fx0 >= clipXMin || fx1 >= clipXMin) && !(fx0 > clipXMax && fx1 > clipXMax) &&
        reserveCrossings(1)) {
      addCrossing(r, std::min(fx0, fx1), std::max(fx0, fx1), 0);
      joinSegment(crossingCount - 1, 1, false);
    }
    return;
  }

  // NaN is out above, so both floors can go at once.
  const TwoInts ry = floorClampedPair(yLo, yHi, -rasterCoordLimit, rasterCoordLimit);
  const int rLo = ry[0], rHi = ry[1];
  if (x0 == x1) {
    extendYRange(rLo, rHi);
    int col = x0 < clipXMin ? clipXMin - 1 : x0 > clipXMax ? clipXMax + 1 : rasterFloor(x0);
    extendX(col);
    int r0 = std::max(rLo, clipYMin), r1 = std::min(rHi, clipYMax);
    if (r0 > r1 || !reserveCrossings(r1 - r0 + 1)) return;
    for (int r = r0; r <= r1; ++r) addCrossing(r, col, col, windingAt(r));
    joinSegment(crossingCount - (r1 - r0 + 1), r1 - r0 + 1, flip);
    return;
  }

  extendYRange(rLo, rHi);
  const int r0 = std::max(rLo, clipYMin), r1 = std::min(rHi, clipYMax);
  if (r0 > r1) return;
  if (!reserveCrossings(r1 - r0 + 1)) return;
  double xLo = x0 < x1 ? x0 : x1, xHi = x0 < x1 ? x1 : x0;
  const TwoInts fx = floorClampedPair(xLo, xHi, -rasterCoordLimit, rasterCoordLimit);
  const int fxLo = fx[0], fxHi = fx[1];
  extendXRange(fxLo, fxHi);
  const int first = crossingCount, count = r1 - r0 + 1;
  if (fxHi < clipXMin) {
    for (int r = r0; r <= r1; ++r) addCrossing(r, clipXMin - 1, clipXMin - 1, windingAt(r));
    joinSegment(first, count, flip);
    return;
  }
  if (clipXMax < fxLo) {
    for (int r = r0; r <= r1; ++r) addCrossing(r, clipXMax + 1, clipXMax + 1, windingAt(r));
    joinSegment(first, count, flip);
    return;
  }
  const double dxdy = (x1 - x0) / (y1 - y0);
  // Written through a local pointer: stores of ints could alias the members.
  RasterCrossing *out = crossings + crossingCount;
  crossingCount += count;
  auto rows = [&](auto floorX, auto pairsTag) {
    auto xFloor = [&](double v) { return floorX(v < xLo ? xLo : v > xHi ? xHi : v); };
    // A row's lower x is the next row's upper x, the same expression. Where
    // the first row holds the start, its upper x is the start's: the line
    // runs on past the start and the clamp brings it back (computed, a slope
    // too steep for a double would give 0 times infinity there).
    int fa = !flip && r0 == rLo ? floorX(x0) : xFloor(x0 + ((double)r0 - y0) * dxdy);
    auto add = [&](int r, int w) {
      const int fb = xFloor(x0 + ((double)r + 1 - y0) * dxdy);
      *out++ = {r, std::min(fa, fb), std::max(fa, fb), w};
      fa = fb;
    };
    add(r0, windingAt(r0));
    // Rows strictly between the end rows lie within [yLo, yHi).
    int r = r0 + 1;
    if constexpr (decltype(pairsTag)::value) {
      for (; r + 1 < r1; r += 2) {
        const TwoInts f =
            floorClampedPair(x0 + ((double)r + 1 - y0) * dxdy, x0 + ((double)r + 2 - y0) * dxdy, xLo, xHi);
        out[0] = {r, std::min(fa, f[0]), std::max(fa, f[0]), wind};
        out[1] = {r + 1, std::min(f[0], f[1]), std::max(f[0], f[1]), wind};
        out += 2;
        fa = f[1];
      }
    }
    for (; r < r1; ++r) add(r, wind);
    if (r1 > r0) add(r1, windingAt(r1));
  };
  if (xLo >= -rasterCoordLimit && xHi <= rasterCoordLimit) {
    // Within the coordinate limit a plain truncation gives rasterFloor, and
    // the middle rows go two at a time.
    rows([](double v) { return floorInLimit(v); }, std::true_type());
  } else {
    rows(rasterFloor, std::false_type());
  }
  joinSegment(first, count, flip);
}

void RasterXPathScanner::computeIntersections() {
  joinIndex = -1;
  if (crossingCount == 0 || yMax < yMin) {
    // getBBoxAA then gives rows 0 to -1.
    yMin = 0;
    yMax = antialias ? -rasterAAFactor : -1;
    return;
  }
  if (yMin < clipYMin) {
    yMin = clipYMin;
    partialClip = 1;
  }
  if (yMax > clipYMax) {
    yMax = clipYMax;
    partialClip = 1;
  }
  if (yMax < yMin) {
    // Every crossing lies within the clip rows, so this cannot happen with
    // crossings present; keep the rows empty anyway.
    yMin = 0;
    yMax = antialias ? -rasterAAFactor : -1;
    return;
  }
  // Bucketed by row, then each row sorted by x0: rows hold few crossings, so
  // this is linear where one sort of the whole array is not. Locals
  // throughout: stores of ints could alias the members.
  const int n = yMax - yMin + 1, first = yMin, count = crossingCount;
  RasterCrossing *const all = crossings;
  const bool smallRows = n <= smallRowCount;
  int nextSmall[smallRowCount];
  int *const start = smallRows ? smallRowStart : (int *)gmallocn(n + 1, sizeof(int));
  int *const next = smallRows ? nextSmall : (int *)gmallocn(n, sizeof(int));
  memset(start, 0, (n + 1) * sizeof(int));
  for (int i = 0; i < count; ++i) {
    // Every crossing lies within the clip rows and the box's rows.
    assert(all[i].row >= first && all[i].row - first < n);
    ++start[all[i].row - first + 1];
  }
  // The running sum in a register: through memory each row waits on the last.
  int sum = 0;
  for (int r = 0; r < n; ++r) {
    next[r] = sum;
    sum += start[r + 1];
    start[r + 1] = sum;
  }
  rowStart = start;
  if (all == smallCrossings) {
    // Scattered into a copy on the stack, then back.
    RasterCrossing sorted[smallCrossingCount];
    for (int i = 0; i < count; ++i) sorted[next[all[i].row - first]++] = all[i];
    memcpy(all, sorted, count * sizeof(RasterCrossing));
  } else if (count <= rasterMaxSortScratch) {
    // Scattered into a copy: independent stores, no chain of cache misses.
    int sortedCap = count;
    RasterCrossing *sorted = spareCrossings.take(count, &sortedCap, false);
    if (!sorted) sorted = (RasterCrossing *)gmallocn(count, sizeof(RasterCrossing));
    for (int i = 0; i < count; ++i) sorted[next[all[i].row - first]++] = all[i];
    spareCrossings.give(all, crossingCapacity);
    crossings = sorted;
    crossingCapacity = sortedCap;
  } else {
    // In place, so that a huge array is never held twice: records before
    // next[r] are settled, and each move settles one more.
    for (int r = 0; r < n; ++r) {
      while (next[r] < start[r + 1]) {
        RasterCrossing c = all[next[r]];
        int cr = c.row - first;
        while (cr != r) {
          std::swap(c, all[next[cr]++]);
          cr = c.row - first;
        }
        all[next[r]++] = c;
      }
    }
  }
  if (!smallRows) gfree(next);
  auto byX = [](const RasterCrossing &a, const RasterCrossing &b) { return a.x0 < b.x0; };
  RasterCrossing *const sorted = crossings;
  for (int r = 0; r < n; ++r) {
    RasterCrossing *b = sorted + start[r], *e = sorted + start[r + 1];
    if (e - b == 2) {
      // Most rows: the two sides of a shape.
      if (b[1].x0 < b[0].x0) std::swap(b[0], b[1]);
      continue;
    }
#ifdef __SSE2__
    if (e - b == 4 || e - b == 3) {
      // A stroke's rows: its two sides, each with two edges, in no order
      // that a branch could learn.
      sortFewCrossings(b, (int)(e - b));
      continue;
    }
#endif
    if (e - b > 16) {
      std::sort(b, e, byX);
      continue;
    }
    for (RasterCrossing *i = b + 1; i < e; ++i) {
      RasterCrossing c = *i;
      RasterCrossing *j = i;
      for (; j > b && c.x0 < j[-1].x0; --j) *j = j[-1];
      *j = c;
    }
  }
}

void RasterXPathScanner::getBBoxAA(int *xMinA, int *yMinA, int *xMaxA, int *yMaxA) {
  *xMinA = xMin / rasterAAFactor;
  *yMinA = yMin / rasterAAFactor;
  *xMaxA = xMax / rasterAAFactor;
  *yMaxA = yMax / rasterAAFactor;
}

void RasterXPathScanner::getSpanBounds(int y, int *spanXMin, int *spanXMax) {
  int start, end;
  if (!rowRange(y, &start, &end) || start >= end) {
    *spanXMin = xMax + 1;
    *spanXMax = xMax;
    return;
  }
  *spanXMin = crossings[start].x0;
  int mx = crossings[start].x1;
  for (int i = start + 1; i < end; ++i) mx = std::max(mx, crossings[i].x1);
  *spanXMax = mx;
}

int RasterXPathScanner::test(int x, int y) {
  int start, end;
  if (!rowRange(y, &start, &end)) return 0;
  int wind = 0;
  for (int i = start; i < end && crossings[i].x0 <= x; ++i) {
    if (x <= crossings[i].x1) return 1;
    wind += crossings[i].winding;
  }
  return inside(wind) ? 1 : 0;
}

int RasterXPathScanner::testSpan(int x0, int x1, int y) {
  int start, end;
  if (!rowRange(y, &start, &end)) return 0;
  int wind = 0;
  int i = start;
  while (i < end && crossings[i].x1 < x0) wind += crossings[i++].winding;
  if (x1 < x0) return 1;
  int c = x0 - 1;
  for (; i < end; ++i) {
    if (crossings[i].x0 > c + 1 && !inside(wind)) return 0;
    if (crossings[i].x1 > c) c = crossings[i].x1;
    wind += crossings[i].winding;
    if (c >= x1) return 1;
  }
  return 0;
}

void RasterXPathScanner::renderAALine(RasterBitmap *aaBuf, int *x0, int *x1, int y) {
  renderAALine(aaBuf, x0, x1, y, nullptr);
}

template <int MaxPieces>
bool RasterXPathScanner::findSpanRows(int y, int bufW, RasterAASpanRow *pieces, int *count) const {
  const int first = rasterAAFactor * y;
  if (!isListedWidth()) return false;
  if (!rowStart || first < yMin || first + rasterAAFactor - 1 > yMax) return false;
  // Locals throughout, and inside() as a mask: this runs for every row of a
  // large fill or stroke.
  const int *const starts = rowStart + (first - yMin);
  const RasterCrossing *const all = crossings;
  const int insideMask = eo ? 1 : -1;
  // Sub-pixels from here on are not negative: pixels by shifts.
  auto pixel = [](int v) { return (int)((unsigned)v / rasterAAFactor); };
  // Each piece's pixels so far, and the sub-pixels that all its spans cover.
  int lo[MaxPieces], hi[MaxPieces], coreStart[MaxPieces], coreEnd[MaxPieces];
  int n = MaxPieces;
#pragma GCC unroll 8
  for (int i = 0; i < rasterAAFactor; ++i) {
    const RasterCrossing *c = all + starts[i], *const end = all + starts[i + 1];
    if (c == end) return false;
    int j = 0;
    do {
      // One span: it takes crossings while they overlap it or lie inside.
      int e = c->x1, wind = c->winding;
      const int s0 = c->x0;
      for (++c; c < end; ++c) {
        if (c->x0 > e && (wind & insideMask) == 0) break;
        e = std::max(e, c->x1);
        wind += c->winding;
      }
      if (j == n) return false;
      const int s = std::max(s0, 0);
      const int end1 = e >= bufW ? bufW : e + 1;
      if (s >= end1) return false;
      const int a = pixel(s), b = pixel(end1 - 1);
      if (i == 0) {
        lo[j] = a;
        hi[j] = b;
        coreStart[j] = s;
        coreEnd[j] = end1;
      } else if (lo[j] <= b + 1 && hi[j] + 1 >= a) {
        // The piece's spans touch, so its pixels run from the first to the last.
        lo[j] = std::min(lo[j], a);
        hi[j] = std::max(hi[j], b);
        coreStart[j] = std::max(coreStart[j], s);
        coreEnd[j] = std::min(coreEnd[j], end1);
      } else {
        return false;
      }
      pieces[j].start[i] = s;
      pieces[j].end[i] = end1;
      ++j;
    } while (c < end);
    if (i == 0) n = j;
    else if (j != n) return false;
  }
  for (int j = 0; j < n; ++j) {
    // No pixel takes coverage from two pieces.
    if (j > 0 && lo[j] <= hi[j - 1]) return false;
    RasterAASpanRow &p = pieces[j];
    p.x0 = lo[j];
    p.x1 = hi[j];
    p.coreX0 = 1;
    p.coreX1 = 0;
    const int c0 = pixel(coreStart[j] + rasterAAFactor - 1), c1 = pixel(coreEnd[j]) - 1;
    if (c1 - c0 + 1 >= RasterAALineSpans::minCore) {
      p.coreX0 = c0;
      p.coreX1 = c1;
    }
  }
  *count = n;
  return true;
}

bool RasterXPathScanner::getSingleSpanRow(int y, int bufW, RasterAASpanRow *row) const {
  int count;
  return findSpanRows<1>(y, bufW, row, &count);
}

bool RasterXPathScanner::getSpanRows(int y, int bufW, RasterAASpanRows *rows) const {
  return findSpanRows<RasterAASpanRows::maxPieces>(y, bufW, rows->pieces, &rows->count);
}

void RasterXPathScanner::renderSpanRow(RasterBitmap *aaBuf, const RasterAASpanRow &row, int *x0, int *x1,
                                       RasterAALineSpans *spans) {
  *x0 = row.x0;
  *x1 = row.x1;
  spans->count = 1;
  spans->ranges[0] = row.x0;
  spans->ranges[1] = row.x1;
  spans->coreX0 = row.coreX0;
  spans->coreX1 = row.coreX1;
  if (row.coreX0 > row.coreX1) {
    for (int i = 0; i < rasterAAFactor; ++i) setBits(aaBuf->row(i), row.start[i], row.end[i]);
    return;
  }
  // Each sub-row's span holds the core: its two sides only.
  const int k0 = row.coreX0 * rasterAAFactor, k1 = (row.coreX1 + 1) * rasterAAFactor;
  for (int i = 0; i < rasterAAFactor; ++i) {
    unsigned char *bits = aaBuf->row(i);
    setBits(bits, row.start[i], k0);
    setBits(bits, k1, row.end[i]);
  }
}

void RasterXPathScanner::renderAALine(RasterBitmap *aaBuf, int *x0, int *x1, int y, RasterAALineSpans *spans,
                                      bool skipSingleSpan) {
  int bufW = aaBuf->width;
  if (spans && !skipSingleSpan && isListedWidth()) {
    // A row of one touching span per sub-row, as inside a convex fill,
    // without the general merging.
    RasterAASpanRow row;
    if (getSingleSpanRow(y, bufW, &row)) {
      renderSpanRow(aaBuf, row, x0, x1, spans);
      return;
    }
  }
  if (!spans) {
    for (int i = 0; i < rasterAAFactor; ++i) {
      memset(aaBuf->row(i), 0, aaBuf->rowStep < 0 ? -aaBuf->rowStep : aaBuf->rowStep);
    }
  }
  int minStart = bufW, maxEnd = -1;
  // The listed ranges stay sorted, disjoint and apart by at least one pixel;
  // each sub-row's spans come left to right, so one cursor walks the list.
  int *const ranges = spans ? spans->ranges : nullptr;
  int n = 0;
  // A narrow scanner's rows, as a glyph's, are drawn whole: their gaps cost
  // less than listing them.
  bool listed = spans != nullptr && xMax - xMin >= RasterAALineSpans::minListedWidth * rasterAAFactor;
  // The sub-pixels that every sub-row covers, while each has one span.
  bool single = true;
  int coreStart = 0, coreEnd = bufW;
  // A listing row that may have a core holds its spans (sub-row, start,
  // end) until the core is known, whose bits it never sets; once a core is
  // ruled out it sets them at once.
  constexpr int maxHeld = 4;
  constexpr int minCoreWidth = RasterAALineSpans::minCore * rasterAAFactor;
  int held[3 * maxHeld];
  int nHeld = 0;
  bool holding = listed && xMax - xMin >= minCoreWidth;
  for (int i = 0; i < rasterAAFactor; ++i) {
    int start, end;
    int nonEmpty = 0;
    if (rowRange(rasterAAFactor * y + i, &start, &end)) {
      unsigned char *row = aaBuf->row(i);
      int idx = start, wind = 0, s, e;
      int cursor = 0;
      while (nextSpan(end, &idx, &wind, &s, &e)) {
        int cs = std::max(s, 0);
        int ce = e >= bufW ? bufW : e + 1;
        minStart = std::min(minStart, cs);
        maxEnd = std::max(maxEnd, ce);
        if (cs >= ce) continue;
        if (holding && (nonEmpty > 0 || ce - cs < minCoreWidth)) {
          // Two spans in a sub-row, or a narrow one: no core.
          for (int h = 0; h < nHeld; ++h) setBits(aaBuf->row(held[3 * h]), held[3 * h + 1], held[3 * h + 2]);
          holding = false;
        }
        if (holding) {
          held[3 * nHeld] = i;
          held[3 * nHeld + 1] = cs;
          held[3 * nHeld + 2] = ce;
          ++nHeld;
        } else {
          setBits(row, cs, ce);
        }
        if (!listed) continue;
        ++nonEmpty;
        coreStart = std::max(coreStart, cs);
        coreEnd = std::min(coreEnd, ce);
        const int a = cs / rasterAAFactor, b = (ce - 1) / rasterAAFactor;
        while (cursor < n && ranges[2 * cursor + 1] + 1 < a) ++cursor;
        if (cursor < n && ranges[2 * cursor] <= b + 1) {
          ranges[2 * cursor] = std::min(ranges[2 * cursor], a);
          ranges[2 * cursor + 1] = std::max(ranges[2 * cursor + 1], b);
          // Grown to the right, it may now reach the ranges after it.
          int last = cursor;
          while (last + 1 < n && ranges[2 * last + 2] <= ranges[2 * cursor + 1] + 1) ++last;
          if (last > cursor) {
            ranges[2 * cursor + 1] = std::max(ranges[2 * cursor + 1], ranges[2 * last + 1]);
            memmove(ranges + 2 * cursor + 2, ranges + 2 * last + 2, (n - last - 1) * 2 * sizeof(int));
            n -= last - cursor;
          }
        } else if (n == RasterAALineSpans::maxRanges) {
          listed = false;
        } else {
          if (cursor < n) memmove(ranges + 2 * cursor + 2, ranges + 2 * cursor, (n - cursor) * 2 * sizeof(int));
          ranges[2 * cursor] = a;
          ranges[2 * cursor + 1] = b;
          ++n;
        }
      }
    }
    if (nonEmpty != 1) single = false;
  }
  *x0 = minStart / rasterAAFactor;
  *x1 = (maxEnd - 1) / rasterAAFactor;
  if (!spans) return;
  spans->count = listed ? n : 0;
  spans->coreX0 = 1;
  spans->coreX1 = 0;
  if (listed && single) {
    // Whole pixels only: the first at or after coreStart, the last ending
    // at or before coreEnd.
    const int c0 = (coreStart + rasterAAFactor - 1) / rasterAAFactor, c1 = coreEnd / rasterAAFactor - 1;
    if (c1 - c0 + 1 >= RasterAALineSpans::minCore) {
      spans->coreX0 = c0;
      spans->coreX1 = c1;
    }
  }
  if (!holding) return;
  if (spans->coreX0 > spans->coreX1) {
    for (int h = 0; h < nHeld; ++h) setBits(aaBuf->row(held[3 * h]), held[3 * h + 1], held[3 * h + 2]);
    return;
  }
  // Each sub-row's one span holds the core: its two sides only.
  const int k0 = spans->coreX0 * rasterAAFactor, k1 = (spans->coreX1 + 1) * rasterAAFactor;
  for (int h = 0; h < nHeld; ++h) {
    unsigned char *row = aaBuf->row(held[3 * h]);
    setBits(row, held[3 * h + 1], k0);
    setBits(row, k1, held[3 * h + 2]);
  }
}

void RasterXPathScanner::clipAALine(RasterBitmap *aaBuf, int *x0, int *x1, int y) {
  int bufW = aaBuf->width;
  int limit = rasterAAFactor * (*x1 + 1);
  for (int i = 0; i < rasterAAFactor; ++i) {
    unsigned char *row = aaBuf->row(i);
    int c = rasterAAFactor * *x0;
    int start, end;
    if (rowRange(rasterAAFactor * y + i, &start, &end)) {
      int idx = start, wind = 0, s, e;
      while (idx < end && c < limit && nextSpan(end, &idx, &wind, &s, &e)) {
        clearBits(row, std::max(c, 0), std::min(s, bufW));
        if (e >= c) c = e + 1;
      }
    }
    clearBits(row, std::max(c, 0), std::min(limit, bufW));
  }
}

int RasterXPathScanner::clipSpanBinary(unsigned char *shape, int y, int x0, int x1) {
  int start, end;
  if (!rowRange(y, &start, &end)) return 0;
  auto clearRange = [&](int from, int to) {
    for (int j = from; j <= to; ++j) shape[antialias ? j / rasterAAFactor : j] = 0;
  };
  int p = x0;
  int idx = start, wind = 0, s, e;
  while (x0 <= x1 && nextSpan(end, &idx, &wind, &s, &e)) {
    clearRange(std::max(x0, p), std::min(s - 1, x1));
    p = e + 1;
    if (e >= x1) break;
  }
  clearRange(std::max(x0, p), x1);
  return 1;
}
