#include "render/RasterDownSample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "pdf/gfx/CMYK2RGB.h"
#include "pdf/gfx/Function.h"
#include "pdf/stream/CachedBlockStream.h"
#include "pdf/stream/Stream.h"
#include "raster/RasterImageParams.h"
#include "util/Error.h"
#include "util/gmem.h"

namespace {

// Reads up to n bytes, as many block reads as it takes; the count read.
long readFully(Stream *str, unsigned char *buf, long n) {
  long got = 0;
  while (got < n) {
    int k = str->getBlock((char *)buf + got, (int)std::min(n - got, (long)(1 << 30)));
    if (k <= 0) break;
    got += k;
  }
  return got;
}

// Set bits of a word, without the popcount instruction that a baseline
// x86-64 build lacks (the builtin then calls a library routine).
inline int popcount64(uint64_t v) {
  v = v - ((v >> 1) & 0x5555555555555555ull);
  v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
  v = (v + (v >> 4)) & 0x0f0f0f0f0f0f0f0full;
  return (int)((v * 0x0101010101010101ull) >> 56);
}

// Set bits of each byte value.
constexpr struct BitCount {
  unsigned char n[256];
  constexpr BitCount() : n() {
    for (int i = 0; i < 256; ++i)
      n[i] = (unsigned char)((i & 1) + (i >> 1 & 1) + (i >> 2 & 1) + (i >> 3 & 1) + (i >> 4 & 1) + (i >> 5 & 1) +
                             (i >> 6 & 1) + (i >> 7 & 1));
  }
  int operator[](uint64_t i) const { return n[i]; }
} bitCount;

// (v + D / 2) / D for a sum v >= 0 below 2^40 and 1 <= D < 2^23, clamped to
// 0..255, as the high half of a product: with M = ceil(2^64 / D), whose
// excess e = M * D - 2^64 is below D, x * M / 2^64 = x / D + x * e / (D *
// 2^64), and x * e < 2^64 keeps the floor exact.
struct RoundedQuotient {
  uint64_t M, half;
  explicit RoundedQuotient(int64_t d)
      : M(d == 1 ? 0 : (uint64_t)(((unsigned __int128)1 << 64) / (uint64_t)d) + 1), half((uint64_t)d / 2) {}
  unsigned char operator()(int64_t v) const {
    const uint64_t x = (uint64_t)v + half;
    const uint64_t q = M ? (uint64_t)(((unsigned __int128)x * M) >> 64) : x;
    return (unsigned char)std::min<uint64_t>(q, 255);
  }
};

// The set bits of packed row bits[] in columns a..b-1 (most significant
// bit first).
int countOnes(const unsigned char *bits, int a, int b) {
  if (a >= b) return 0;
  const int first = a >> 3, last = (b - 1) >> 3;
  const unsigned headMask = 0xffu >> (a & 7), tailMask = (0xffu << (7 - ((b - 1) & 7))) & 0xffu;
  if (first == last) return popcount64(bits[first] & headMask & tailMask);
  int n = popcount64(bits[first] & headMask) + popcount64(bits[last] & tailMask);
  int i = first + 1;
  for (; i + 8 <= last; i += 8) {
    uint64_t w;
    memcpy(&w, bits + i, 8);
    n += popcount64(w);
  }
  for (; i < last; ++i) n += popcount64(bits[i]);
  return n;
}

// A target column of a reduction over packed rows: its whole source columns
// from..to-1 and its straddling one (edge, -1: none) as absolute columns;
// the 64-bit window its bits are read from (byte at, its bits from shift
// on: whole columns, then the straddling one at edgeShift from the bottom),
// or wide when they do not fit in one; the weight of the straddling column
// that stays (wOwn) and that goes to the next target (wNext); and K, the
// weight of a row of samples all of value 1 over the target.
struct BitTarget {
  int at, from, to, edge;
  int K;
  int wOwn, wNext;
  unsigned char shift, edgeShift;
  unsigned short whole;
  bool wide;
};

// The set bits of the target's whole columns and its straddling bit in
// the packed row raw (8 readable bytes past its end). A target without a
// straddling column reads some bit, which its zero weights then drop.
inline void readBitTarget(const BitTarget &t, const unsigned char *raw, int *set, int *edgeBit) {
  if (t.wide) {
    *set = countOnes(raw, t.from, t.to);
    *edgeBit = t.edge >= 0 ? (raw[t.edge >> 3] >> (7 - (t.edge & 7))) & 1 : 0;
    return;
  }
  uint64_t v;
  memcpy(&v, raw + t.at, 8);
  v = __builtin_bswap64(v) << t.shift;
  const uint64_t top = (v >> 1) >> (63 - t.whole);
  *set = t.whole <= 8 ? bitCount[top] : popcount64(top);
  *edgeBit = (int)((v >> t.edgeShift) & 1);
}

// One reduction: source rows of srcW pixels of C components (+ alpha)
// become the rectangle x0..x1 x y0..y1 of a dstW x dstH image.
struct Reducer {
  int srcW, srcH, dstW, dstH;
  int C, A; // colour components averaged, 1 with alpha
  int x0, y0, x1, y1;
  bool area;           // area averaging (else bins)
  Function **transfer; // per component, or NULL
  CachedBlockStream *out;
  int (*abortCheck)(void *);
  void *abortData;
  // Fills the row (srcW * C bytes, then srcW alpha bytes); false when it
  // was not delivered.
  std::function<bool(unsigned char *)> read;
  // Drops n rows.
  std::function<void(long long)> skip;
  // Packed 1-bit rows read straight from a stream, each sample standing
  // for bitLookup[sample * C + c]: the reductions then count set bits per
  // target column instead of summing a byte per source pixel.
  Stream *bitStream = nullptr;
  int bitRowBytes = 0;
  const unsigned char *bitLookup = nullptr;
  int missing = 0;
  // The source ran dry: it is not asked again, and every later row is a
  // zero row, which adds nothing to any sum. A huge image declared over a
  // few bytes of data then costs its output size, not its source size.
  bool dry = false;

  Reducer(int sw, int sh, int dw, int dh, int c, int a, int ax0, int ay0, int ax1, int ay1, bool areaA,
          Function **transferA, CachedBlockStream *outA, int (*abortCheckA)(void *), void *abortDataA)
      : srcW(sw), srcH(sh), dstW(dw), dstH(dh), C(c), A(a), x0(ax0), y0(ay0), x1(ax1), y1(ay1), area(areaA),
        transfer(transferA), out(outA), abortCheck(abortCheckA), abortData(abortDataA) {}

  int OC() const { return C == 4 ? 3 : C; }
  int nCols() const { return x1 - x0; }

  unsigned char *mem = nullptr; // colour plane then alpha plane
  std::vector<unsigned char> outRow, cmykRow;
  int rowsDone = 0;
  int abortCount = 0;
  bool stopped = false;

  // false for a zero row; the row's bytes are then not to be used.
  bool readRow(unsigned char *row) {
    if (!dry && read(row)) return true;
    dry = true;
    ++missing;
    return false;
  }

  // Converts one finished row of values (C + A per pixel, as doubles when
  // exact, else bytes) and stores it.
  void emitRow(const std::vector<double> &vals) {
    const int n = nCols(), K = C + A;
    for (int x = 0; x < n; ++x) {
      for (int c = 0; c < C; ++c) {
        double v = vals[(size_t)x * K + c];
        if (transfer && transfer[c]) {
          double in = v / 255, o = 0;
          transfer[c]->transform(&in, &o);
          v = std::floor(o * 255 + 0.5);
        }
        cmykRow[(size_t)x * C + c] = (unsigned char)std::clamp((int)v, 0, 255);
      }
    }
    unsigned char *color = outRow.data();
    if (C == 4) CMYK2RGB(cmykRow.data(), color, n);
    else memcpy(color, cmykRow.data(), (size_t)n * C);
    unsigned char *alpha = outRow.data() + (size_t)n * OC();
    for (int x = 0; A && x < n; ++x) alpha[x] = (unsigned char)std::clamp((int)vals[(size_t)x * K + C], 0, 255);
    if (out) {
      out->write((const char *)color, (long)n * OC());
      if (A) out->write((const char *)alpha, n);
      if (out->getLastError() || !out->isOK()) stopped = true;
    } else {
      const int h = y1 - y0;
      memcpy(mem + (size_t)rowsDone * n * OC(), color, (size_t)n * OC());
      if (A) memcpy(mem + (size_t)h * n * OC() + (size_t)rowsDone * n, alpha, n);
    }
    ++rowsDone;
    if (abortCheck) {
      abortCount += n;
      if (abortCount > 1000) {
        if (abortCheck(abortData)) stopped = true;
        abortCount = 0;
      }
    }
  }

  // The packed row into raw; false for a zero row, as readRow.
  bool readBitRow(unsigned char *raw) {
    if (!dry && readFully(bitStream, raw, bitRowBytes) == bitRowBytes) return true;
    dry = true;
    ++missing;
    return false;
  }

  void sameSize() {
    const int K = C + A;
    std::vector<unsigned char> row((size_t)srcW * K);
    std::vector<double> vals((size_t)nCols() * K);
    skip(y0);
    for (int y = y0; y < y1 && !stopped; ++y) {
      if (!readRow(row.data())) {
        std::fill(vals.begin(), vals.end(), 0.0);
        emitRow(vals);
        continue;
      }
      for (int x = x0; x < x1; ++x) {
        for (int c = 0; c < C; ++c) vals[(size_t)(x - x0) * K + c] = row[(size_t)x * C + c];
        if (A) vals[(size_t)(x - x0) * K + C] = row[(size_t)srcW * C + x];
      }
      emitRow(vals);
    }
  }

  void reduce() {
    const int K = C + A, n = nCols();
    std::vector<int> colMap(srcW), colCount(dstW, 0), rowCount(dstH, 0);
    for (int i = 0; i < srcW; ++i) ++colCount[colMap[i] = mapScaleEntry(i, srcW, dstW, 1)];
    for (int i = 0; i < srcH; ++i) ++rowCount[mapScaleEntry(i, srcH, dstH, 1)];
    long long before = 0;
    for (int k = 0; k < y0; ++k) before += rowCount[k];
    skip(before);
    std::vector<unsigned char> row((size_t)srcW * K);
    std::vector<double> vals((size_t)n * K);
    if (!area && bitStream && monotone(colMap)) return reduceBitBins(colMap, colCount, rowCount);
    if (area && bitStream) return reduceBitArea(colCount, rowCount);
    if (!area) {
      std::vector<int64_t> acc((size_t)n * K);
      for (int k = y0; k < y1 && !stopped; ++k) {
        std::fill(acc.begin(), acc.end(), 0);
        for (int r = 0; r < rowCount[k]; ++r) {
          if (!readRow(row.data())) {
            missing += rowCount[k] - r - 1;
            break;
          }
          for (int sc = 0; sc < srcW; ++sc) {
            int t = colMap[sc];
            if (t < x0 || t >= x1) continue;
            int64_t *a = &acc[(size_t)(t - x0) * K];
            for (int c = 0; c < C; ++c) a[c] += row[(size_t)sc * C + c];
            if (A) a[C] += row[(size_t)srcW * C + sc];
          }
        }
        for (int x = 0; x < n; ++x) {
          int64_t cnt = (int64_t)rowCount[k] * colCount[x0 + x];
          for (int c = 0; c < K; ++c) {
            int64_t s = acc[(size_t)x * K + c];
            vals[(size_t)x * K + c] = (transfer && c < C) ? (double)s / cnt : (double)(s / cnt);
          }
        }
        emitRow(vals);
      }
      return;
    }
    // Area averaging in 1/1024 units.
    const AreaGrid g = areaGrid(colCount, rowCount);
    const int firstCol = g.firstCol, nSrcCols = g.nSrcCols, nSrcRows = g.nSrcRows, nRows = g.nRows;
    const std::vector<int> &wc = g.wc, &wr = g.wr;
    const int64_t D = g.D, half = D / 2;
    std::vector<int64_t> rowsA((size_t)(n + 1) * K, 0), rowsB((size_t)(n + 1) * K, 0);
    int64_t *cur = rowsA.data(), *next = rowsB.data();
    auto value = [&](int64_t s) -> double {
      return transfer ? std::clamp((double)s / D, 0.0, 255.0) : (double)std::clamp<int64_t>((s + half) / D, 0, 255);
    };
    for (int rIdx = 0; rIdx < nSrcRows && !stopped; ++rIdx) {
      const int r = wr[rIdx];
      if (!readRow(row.data())) {
        // A zero row only finishes the output row under way, if it ends one.
        if (r >= 0) finishRow(&cur, &next, vals, 0, K, value);
        continue;
      }
      int p = 0, emitted = 0;
      for (int m = 0; m < nSrcCols && p < n; ++m) {
        int sc = firstCol + m;
        int w = wc[m];
        for (int c = 0; c < K; ++c) {
          int64_t v = c < C ? row[(size_t)sc * C + c] : row[(size_t)srcW * C + sc];
          size_t i = (size_t)p * K + c, j = i + K;
          if (r < 0) {
            if (w < 0) {
              cur[i] += v * 1024;
            } else {
              cur[i] += v * (1024 - w);
              cur[j] += v * w;
            }
          } else if (w < 0) {
            cur[i] += v * (1024 - r);
            next[i] += v * r;
          } else {
            cur[i] += (v * (1024 - w) * (1024 - r)) >> 10;
            vals[(size_t)p * K + c] = value(cur[i]);
            next[i] += (v * (1024 - w) * r) >> 10;
            cur[j] += (v * w * (1024 - r)) >> 10;
            next[j] = (v * w * r) >> 10;
          }
        }
        if (w >= 0) {
          if (r >= 0) ++emitted;
          ++p;
        }
      }
      if (r >= 0) finishRow(&cur, &next, vals, emitted, K, value);
    }
    finishImage(cur, vals, nRows, K, value);
  }

  // Ends an output row of area averaging: the targets from emitted on take
  // their sums so far (K values a target), the row is stored, and the next
  // row's sums become the current ones.
  template <class Value>
  void finishRow(int64_t **cur, int64_t **next, std::vector<double> &vals, int emitted, int K, Value value) {
    const int n = nCols();
    for (; emitted < n; ++emitted) {
      for (int c = 0; c < K; ++c) vals[(size_t)emitted * K + c] = value((*cur)[(size_t)emitted * K + c]);
    }
    emitRow(vals);
    std::fill(*cur, *cur + (size_t)(n + 1) * K, 0);
    std::swap(*cur, *next);
  }

  // The last output row, when the source rows ended inside it.
  template <class Value>
  void finishImage(const int64_t *cur, std::vector<double> &vals, int nRows, int K, Value value) {
    if (stopped || rowsDone >= nRows || (abortCheck && abortCheck(abortData))) return;
    for (int x = 0; x < nCols(); ++x) {
      for (int c = 0; c < K; ++c) vals[(size_t)x * K + c] = value(cur[(size_t)x * K + c]);
    }
    emitRow(vals);
  }

  // The source columns and rows under the rectangle, where each falls, and
  // the divisor of a target's sum.
  struct AreaGrid {
    int firstCol, nSrcCols, nSrcRows, nRows;
    std::vector<int> wc, wr;
    int64_t D;
  };
  AreaGrid areaGrid(const std::vector<int> &colCount, const std::vector<int> &rowCount) const {
    AreaGrid g{0, 0, 0, y1 - y0, {}, {}, 1};
    for (int k = 0; k < x0; ++k) g.firstCol += colCount[k];
    for (int k = x0; k < x1; ++k) g.nSrcCols += colCount[k];
    for (int k = y0; k < y1; ++k) g.nSrcRows += rowCount[k];
    const float F = (float)g.nSrcCols / nCols(), G = (float)g.nSrcRows / g.nRows;
    g.wc = areaWeights(g.nSrcCols, F);
    g.wr = areaWeights(g.nSrcRows, G);
    g.D = std::max<int64_t>((int64_t)(1024 * F * G), 1);
    return g;
  }

  // Where each of count source columns (or rows) falls for a step of step
  // source pixels a target pixel: -1 wholly inside the current target,
  // else the 1/1024 share that goes to the next one.
  static std::vector<int> areaWeights(int count, float step) {
    std::vector<int> w(count);
    float b = step - 1;
    for (int m = 0; m < count; ++m) {
      if (b > m) {
        w[m] = -1;
      } else {
        w[m] = (int)((m - b) * 1024);
        b += step;
      }
    }
    return w;
  }

  static bool monotone(const std::vector<int> &map) { return std::is_sorted(map.begin(), map.end()); }

  // Bins over packed rows: the sum of a bin is its samples' count times the
  // value of 0 plus its set bits times the step to the value of 1.
  void reduceBitBins(const std::vector<int> &colMap, const std::vector<int> &colCount,
                     const std::vector<int> &rowCount) {
    const int n = nCols();
    std::vector<int> colStart(n);
    for (int x = 0; x < n; ++x) {
      colStart[x] = (int)(std::lower_bound(colMap.begin(), colMap.end(), x0 + x) - colMap.begin());
    }
    std::vector<unsigned char> raw(bitRowBytes);
    std::vector<int64_t> ones(n);
    std::vector<double> vals((size_t)n * C);
    for (int k = y0; k < y1 && !stopped; ++k) {
      std::fill(ones.begin(), ones.end(), 0);
      int rowsRead = 0;
      for (int r = 0; r < rowCount[k]; ++r) {
        if (!readBitRow(raw.data())) {
          missing += rowCount[k] - r - 1;
          break;
        }
        ++rowsRead;
        for (int x = 0; x < n; ++x) ones[x] += countOnes(raw.data(), colStart[x], colStart[x] + colCount[x0 + x]);
      }
      for (int x = 0; x < n; ++x) {
        const int64_t samples = (int64_t)rowsRead * colCount[x0 + x], cnt = (int64_t)rowCount[k] * colCount[x0 + x];
        for (int c = 0; c < C; ++c) {
          const int64_t l0 = bitLookup[c], l1 = bitLookup[C + c];
          vals[(size_t)x * C + c] = (double)((samples * l0 + ones[x] * (l1 - l0)) / cnt);
        }
      }
      emitRow(vals);
    }
  }

  // Stores one finished row of output bytes (colour, then alpha when A)
  // and polls the abort check.
  void storeRow(const unsigned char *color, const unsigned char *alpha) {
    const int n = nCols();
    if (out) {
      out->write((const char *)color, (long)n * OC());
      if (A && alpha) out->write((const char *)alpha, n);
      if (out->getLastError() || !out->isOK()) stopped = true;
    } else {
      const int h = y1 - y0;
      // A row made in place needs no copy.
      if (color != mem + (size_t)rowsDone * n * OC())
        memcpy(mem + (size_t)rowsDone * n * OC(), color, (size_t)n * OC());
      if (A && alpha) memcpy(mem + (size_t)h * n * OC() + (size_t)rowsDone * n, alpha, n);
    }
    ++rowsDone;
    if (abortCheck) {
      abortCount += n;
      if (abortCount > 1000) {
        if (abortCheck(abortData)) stopped = true;
        abortCount = 0;
      }
    }
  }

  // Area averaging over packed rows, to the byte road's values exactly.
  // Every source column but one per target column (the one that straddles
  // its right edge) falls wholly in one target column, and every source row
  // but the one that straddles the bottom edge of an output row (and then
  // only when it straddles at a non-zero share) falls wholly in one output
  // row. A sample is the value of 0 or of 1, so the byte road's sums over
  // those are linear in how many set bits they hold: the rows are counted
  // once per row as set bits per target column (whole columns) and set
  // straddling bits, without a component or a multiplication, and turned
  // into values when the output row ends. Only a straddling row at a
  // non-zero share goes through the byte road's arithmetic, truncations
  // included, component by component.
  void reduceBitArea(const std::vector<int> &colCount, const std::vector<int> &rowCount) {
    const int n = nCols();
    const AreaGrid g = areaGrid(colCount, rowCount);
    const int firstCol = g.firstCol, nSrcCols = g.nSrcCols, nSrcRows = g.nSrcRows, nRows = g.nRows;
    const std::vector<int> &wc = g.wc, &wr = g.wr;
    // Per target column: its whole source columns from..to-1 and its
    // straddling one (-1: none), as the byte road walks them.
    struct Span {
      int from, to, edge;
    };
    std::vector<Span> spans;
    {
      int from = 0;
      for (int m = 0; m < nSrcCols && (int)spans.size() < n; ++m) {
        if (wc[m] >= 0) {
          spans.push_back({from, m, m});
          from = m + 1;
        }
      }
      if ((int)spans.size() < n) spans.push_back({from, nSrcCols, -1});
    }
    const int nSpans = (int)spans.size();
    std::vector<BitTarget> targets(nSpans);
    for (int p = 0; p < nSpans; ++p) {
      const Span &sp = spans[p];
      BitTarget &t = targets[p];
      const int a = firstCol + sp.from, whole = sp.to - sp.from, bits = whole + (sp.edge >= 0 ? 1 : 0);
      t.at = a >> 3;
      t.from = a;
      t.to = firstCol + sp.to;
      t.edge = sp.edge >= 0 ? firstCol + sp.edge : -1;
      t.shift = (unsigned char)(a & 7);
      t.whole = whole;
      t.wide = (a & 7) + bits > 64;
      t.edgeShift = (unsigned char)(sp.edge >= 0 && !t.wide ? 63 - whole : 0);
      t.wOwn = sp.edge >= 0 ? 1024 - wc[sp.edge] : 0;
      t.wNext = sp.edge >= 0 ? wc[sp.edge] : 0;
      t.K = 1024 * whole + t.wOwn + (p > 0 ? targets[p - 1].wNext : 0);
    }
    // Room for a window read past the row's end.
    std::vector<unsigned char> raw((size_t)bitRowBytes + 8, 0);
    const RoundedQuotient value(g.D);
    // A lookup that gives every component the same values (a gray sample
    // drawn in RGB) is reduced as one component and spread at the end.
    bool gray = true;
    for (int c = 1; c < C; ++c) {
      gray = gray && bitLookup[c] == bitLookup[0] && bitLookup[C + c] == bitLookup[C];
    }
    int64_t l0[3] = {0, 0, 0}, dl[3] = {0, 0, 0};
    for (int c = 0; c < C; ++c) {
      l0[c] = bitLookup[c];
      dl[c] = (int64_t)bitLookup[C + c] - bitLookup[c];
    }
    // Counts of the linear rows of the output row under way: set bits of
    // the whole columns and set straddling bits per target; rows of all
    // set bits are only counted.
    std::vector<int32_t> ones(nSpans, 0), edgeOnes(nSpans, 0);
    int linearRows = 0, fullRows = 0;
    // The byte road's sums that a straddling row at a non-zero share leaves
    // for the next output row, per component worked out; and whether the
    // row under way has any.
    std::vector<int64_t> carryV((size_t)nSpans * 3, 0), carryNextV((size_t)nSpans * 3, 0);
    bool carried = false;
    std::vector<unsigned char> bytes((size_t)n * C, 0);
    // Whether the row's bits under the rectangle are all set.
    const int rowFrom = firstCol, rowTo = firstCol + nSrcCols;
    auto allSet = [&] { return countOnes(raw.data(), rowFrom, rowTo) == rowTo - rowFrom; };
    // Ends the output row; r > 0: with the row in raw, which straddles
    // its bottom edge at share r and goes through the byte road's
    // arithmetic, its sums for the next row kept as the carry. The
    // straddling column of target p also reaches target p + 1 (in). The
    // counts are cleared as they are read.
    auto finish = [&](int r, auto components) {
      constexpr int NE = decltype(components)::value;
      const int64_t *const carry = carried ? carryV.data() : nullptr;
      int64_t *const carryNext = carryNextV.data();
      const BitTarget *const tg = targets.data();
      int32_t *const on = ones.data(), *const eo = edgeOnes.data();
      const unsigned char *const rw = raw.data();
      const int64_t lin = linearRows, full = fullRows, rIn = 1024 - r;
      const int np = nSpans, nc = C;
      const RoundedQuotient q = value;
      int64_t L0[NE], DL[NE], in[NE], inNext[NE];
      for (int c = 0; c < NE; ++c) {
        L0[c] = l0[c];
        DL[c] = dl[c];
        in[c] = inNext[c] = 0;
      }
      // In place when the picture is made in memory.
      unsigned char *const o = out ? bytes.data() : mem + (size_t)rowsDone * n * nc;
      // One loop per case (carry in, straddling row, store width), whose
      // state stays in registers: this runs for every output pixel.
      auto targetsOf = [&](auto hasCarry, auto straddles, auto width) {
        constexpr bool HasCarry = decltype(hasCarry)::value, Straddles = decltype(straddles)::value;
        constexpr int NC = decltype(width)::value;
        int64_t prevEdge = 0, prevW = 0;
        for (int p = 0; p < np; ++p) {
          const BitTarget &t = tg[p];
          const int64_t edge = eo[p] + full, set = on[p] + full * t.whole;
          eo[p] = on[p] = 0;
          const int64_t a = t.K * lin, b = 1024 * set + t.wOwn * edge + prevW * prevEdge;
          prevEdge = edge;
          prevW = t.wNext;
          int rowSet = 0, rowEdge = 0;
          if constexpr (Straddles) readBitTarget(t, rw, &rowSet, &rowEdge);
          unsigned char x[NE];
          for (int c = 0; c < NE; ++c) {
            const size_t i = (size_t)p * NE + c;
            int64_t v = L0[c] * a + DL[c] * b;
            if constexpr (HasCarry) v += carry[i];
            if constexpr (Straddles) {
              const int64_t sum = t.whole * L0[c] + rowSet * DL[c];
              const int64_t u = L0[c] + rowEdge * DL[c], w = t.wNext, wIn = t.wOwn;
              // Without a straddling column both weights are 0.
              v += sum * rIn + in[c] + ((u * wIn * rIn) >> 10);
              carryNext[i] = sum * r + inNext[c] + ((u * wIn * r) >> 10);
              in[c] = (u * w * rIn) >> 10;
              inNext[c] = (u * w * r) >> 10;
            }
            x[c] = q(v);
          }
          unsigned char *const d = o + (size_t)p * NC;
          for (int c = 0; c < NC; ++c) d[c] = x[NE == 1 ? 0 : c];
        }
      };
      auto byWidth = [&](auto hasCarry, auto straddles) {
        if (nc == 3) targetsOf(hasCarry, straddles, std::integral_constant<int, 3>());
        else targetsOf(hasCarry, straddles, std::integral_constant<int, 1>());
      };
      auto byStraddle = [&](auto hasCarry) {
        if (r > 0) byWidth(hasCarry, std::true_type());
        else byWidth(hasCarry, std::false_type());
      };
      if (carry) byStraddle(std::true_type());
      else byStraddle(std::false_type());
      for (size_t i = (size_t)np * nc; i < (size_t)n * nc; ++i) o[i] = q(0);
      storeRow(o, nullptr);
      linearRows = fullRows = 0;
      if (r > 0) carryV.swap(carryNextV);
      carried = r > 0;
    };
    auto endRow = [&](int r) {
      if (gray) finish(r, std::integral_constant<int, 1>());
      else finish(r, std::integral_constant<int, 3>());
    };
    for (int rIdx = 0; rIdx < nSrcRows && !stopped; ++rIdx) {
      const int r = wr[rIdx];
      if (!readBitRow(raw.data())) {
        // A zero row adds nothing; it only ends the output row under way,
        // if it ends one, and leaves nothing for the next.
        if (r >= 0) endRow(0);
        continue;
      }
      if (r > 0) {
        endRow(r);
        continue;
      }
      // A linear row; a straddling one at share 0 gives the next row
      // nothing and this one whole products.
      if (allSet()) {
        ++fullRows;
      } else {
        const BitTarget *const tg = targets.data();
        int32_t *const on = ones.data(), *const eo = edgeOnes.data();
        const unsigned char *const rw = raw.data();
        for (int p = 0; p < nSpans; ++p) {
          int set, edgeBit;
          readBitTarget(tg[p], rw, &set, &edgeBit);
          on[p] += set;
          eo[p] += edgeBit;
        }
      }
      ++linearRows;
      if (r == 0) endRow(0);
    }
    if (!stopped && rowsDone < nRows && !(abortCheck && abortCheck(abortData))) endRow(0);
  }

  // Runs the reduction; the memory result (NULL with an output stream, on
  // failure or after an abort).
  unsigned char *run() {
    if (srcW < 1 || srcH < 1 || dstW < 1 || dstH < 1 || dstW > srcW || dstH > srcH || srcW > rasterDownSampleMaxSide ||
        srcH > rasterDownSampleMaxSide) {
      return nullptr;
    }
    if (x0 != x1 && y0 != y1) {
      x0 = std::clamp(x0, 0, dstW);
      x1 = std::clamp(x1, 0, dstW);
      y0 = std::clamp(y0, 0, dstH);
      y1 = std::clamp(y1, 0, dstH);
    } else {
      x0 = 0, x1 = dstW, y0 = 0, y1 = dstH;
    }
    if (x1 <= x0 || y1 <= y0) return nullptr;
    const int n = nCols();
    outRow.resize((size_t)n * (OC() + A));
    cmykRow.resize((size_t)n * C);
    if (!out) {
      int bytes;
      if (!checkedAllocSize((long long)n * (OC() + A), y1 - y0, &bytes)) {
        error(errSyntaxError, -1, "Decoded image area too large ({0:d} x {1:d})", n, y1 - y0);
        return nullptr;
      }
      mem = (unsigned char *)gmalloc(bytes);
    }
    if (srcW == dstW && srcH == dstH) sameSize();
    else reduce();
    if (mem && rowsDone < y1 - y0) {
      // Rows never stored read as zero; the stored ones are not cleared
      // first, as the whole picture would be on every reduction.
      const size_t rowLen = (size_t)n * OC(), h = (size_t)(y1 - y0);
      memset(mem + rowsDone * rowLen, 0, (h - rowsDone) * rowLen);
      if (A) memset(mem + h * rowLen + (size_t)rowsDone * n, 0, (h - rowsDone) * (size_t)n);
    }
    if (abortCheck && abortCheck(abortData)) stopped = true;
    if (stopped && !out) {
      gfree(mem);
      return nullptr;
    }
    return mem;
  }
};

bool averagingAllowed(int smooth, int srcW, int srcH, int dstW, int dstH) {
  return smooth && !s_bDownscaleInterpolation && (long long)(srcW / dstW) * (srcH / dstH) <= 63;
}

} // namespace

unsigned char *MakeDownSampledImage_3(DownSampleRowSource src, void *srcData, int srcWidth, int srcHeight, int dstWidth,
                                      int dstHeight, int nComps, int x0, int y0, int x1, int y1, int hasAlpha,
                                      CachedBlockStream *out, int (*abortCheck)(void *), void *abortData, int smooth,
                                      int *missingRows) {
  if (!src || (nComps != 1 && nComps != 3) || dstWidth < 1 || dstHeight < 1) return nullptr;
  Reducer r(srcWidth, srcHeight, dstWidth, dstHeight, nComps, hasAlpha ? 1 : 0, x0, y0, x1, y1,
            averagingAllowed(smooth, srcWidth, srcHeight, dstWidth, dstHeight), nullptr, out, abortCheck, abortData);
  const size_t colorBytes = (size_t)srcWidth * nComps;
  r.read = [&](unsigned char *row) { return src(srcData, row, hasAlpha ? row + colorBytes : nullptr) != 0; };
  std::vector<unsigned char> scratch;
  r.skip = [&](long long rows) {
    scratch.resize(colorBytes + (hasAlpha ? srcWidth : 0));
    for (long long i = 0; i < rows && !r.dry; ++i) r.readRow(scratch.data());
  };
  unsigned char *res = r.run();
  if (missingRows) *missingRows = r.missing;
  return res;
}

unsigned char *MakeDownSampledImage_4(Stream *str, int srcWidth, int srcHeight, int dstWidth, int dstHeight, int nComps,
                                      Function **transfer, int x0, int y0, int x1, int y1, int hasAlpha,
                                      CachedBlockStream *out, int (*abortCheck)(void *), void *abortData, int smooth,
                                      int *missingRows) {
  if (!str || (nComps != 1 && nComps != 3 && nComps != 4) || dstWidth < 1 || dstHeight < 1) return nullptr;
  Function *funcs[4] = {nullptr, nullptr, nullptr, nullptr};
  Function **fp = nullptr;
  auto oneInOne = [](Function *f) { return f && f->getInputSize() == 1 && f->getOutputSize() == 1; };
  if (transfer && oneInOne(transfer[0])) {
    bool all = oneInOne(transfer[1]) && oneInOne(transfer[2]) && oneInOne(transfer[3]);
    for (int k = 0; k < 4; ++k) funcs[k] = all ? transfer[k] : transfer[0];
    fp = funcs;
  }
  Reducer r(srcWidth, srcHeight, dstWidth, dstHeight, nComps, hasAlpha ? 1 : 0, x0, y0, x1, y1,
            averagingAllowed(smooth, srcWidth, srcHeight, dstWidth, dstHeight), fp, out, abortCheck, abortData);
  const long rowBytes = (long)srcWidth * (nComps + (hasAlpha ? 1 : 0));
  r.read = [&](unsigned char *row) {
    long got = readFully(str, row, rowBytes);
    if (got < rowBytes) memset(row + got, 0, rowBytes - got);
    return got == rowBytes;
  };
  std::vector<unsigned char> scratch;
  r.skip = [&](long long rows) {
    long long pos = str->getPos() + rows * rowBytes;
    if (str->getKind() == strCachedBlock && pos <= (long long)str->getLength()) {
      str->setPos((unsigned)pos);
      return;
    }
    scratch.resize(rowBytes);
    for (long long i = 0; i < rows && !r.dry; ++i) r.readRow(scratch.data());
  };
  unsigned char *res = r.run();
  if (missingRows) *missingRows = r.missing;
  return res;
}

unsigned char *GetImageLine(Stream *str, unsigned char *raw, int rowBytes, int bits, int n, unsigned char *out) {
  long got = readFully(str, raw, rowBytes);
  if (got < rowBytes) memset(raw + got, 0, rowBytes - got);
  if (bits == 8) {
    memcpy(out, raw, n);
  } else if (bits == 1) {
    for (int i = 0, k = 0; k < n; ++i) {
      int c = raw[i];
      for (int b = 7; b >= 0; --b) out[k++] = (unsigned char)((c >> b) & 1);
    }
  } else {
    const int mask = (1 << bits) - 1, perByte = 8 / bits;
    for (int k = 0; k < n; ++k) {
      int shift = 8 - bits * (k % perByte + 1);
      out[k] = (unsigned char)((raw[k / perByte] >> shift) & mask);
    }
  }
  return got == rowBytes ? out : nullptr;
}

unsigned char *MakeDownSampledImage_1(Stream *str, int srcWidth, int srcHeight, int dstWidth, int dstHeight, int nOut,
                                      int bits, unsigned char *lookup, int x0, int y0, int x1, int y1,
                                      CachedBlockStream *out, int (*abortCheck)(void *), void *abortData, int smooth,
                                      int *missingRows) {
  if (!str || (nOut != 1 && nOut != 3) || (bits != 1 && bits != 2 && bits != 4 && bits != 8) || srcWidth < 1 ||
      srcWidth > rasterDownSampleMaxSide || dstWidth < 1 || dstHeight < 1) {
    return nullptr;
  }
  bool area = lookup && averagingAllowed(smooth, srcWidth, srcHeight, dstWidth, dstHeight);
  Reducer r(srcWidth, srcHeight, dstWidth, dstHeight, nOut, 0, x0, y0, x1, y1, area, nullptr, out, abortCheck,
            abortData);
  const int rowBytes = (int)(((long long)bits * srcWidth + 7) / 8);
  if (bits == 1 && lookup) {
    r.bitStream = str;
    r.bitRowBytes = rowBytes;
    r.bitLookup = lookup;
  }
  std::vector<unsigned char> raw(rowBytes), line(((size_t)srcWidth + 7) / 8 * 8);
  r.read = [&](unsigned char *row) {
    bool ok = GetImageLine(str, raw.data(), rowBytes, bits, srcWidth, line.data()) != nullptr;
    if (!ok) return false; // the whole row reads as missing
    if (!lookup) {
      // Three bytes a sample need a table: without one the row stays zero.
      if (nOut == 1) memcpy(row, line.data(), srcWidth);
      else memset(row, 0, (size_t)srcWidth * 3);
    } else {
      for (int x = 0; x < srcWidth; ++x) memcpy(row + (size_t)x * nOut, lookup + (size_t)line[x] * nOut, nOut);
    }
    return true;
  };
  r.skip = [&](long long rows) {
    long long pos = str->getPos() + rows * rowBytes;
    if (str->getKind() == strCachedBlock && pos <= (long long)str->getLength()) {
      str->setPos((unsigned)pos);
      return;
    }
    for (long long i = 0; i < rows && !r.dry; ++i) {
      if (readFully(str, raw.data(), rowBytes) < rowBytes) {
        r.dry = true;
        ++r.missing;
      }
    }
  };
  unsigned char *res = r.run();
  if (missingRows) *missingRows = r.missing;
  return res;
}
