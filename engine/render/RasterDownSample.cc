#include "render/RasterDownSample.h"

#include <algorithm>
#include <bit>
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

// (v + D / 2) / D for 0 <= v + D / 2 < 2^27 and 1 <= D <= 2^18, clamped to
// 0..255, as a product and a shift: with s = 27 + ceil(log2 D) and M =
// ceil(2^s / D), whose excess e = M * D - 2^s is below D, x * M / 2^s = x /
// D + x * e / (D * 2^s), and x * e < 2^s keeps the floor exact; M stays
// within 2^28, so the product within 64 bits.
struct Quotient32 {
  static constexpr int64_t maxDivisor = 1 << 18;
  uint64_t M;
  int shift;
  uint32_t half;
  explicit Quotient32(int64_t d) : half((uint32_t)(d / 2)) {
    int bits = 0;
    while (((int64_t)1 << bits) < d) ++bits;
    shift = 27 + bits;
    M = (((uint64_t)1 << shift) + (uint64_t)d - 1) / (uint64_t)d;
  }
  unsigned char operator()(int32_t v) const {
    const uint64_t q = ((uint64_t)(uint32_t)(v + (int32_t)half) * M) >> shift;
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

// Per byte value, the set bits of each group of k bits (most significant
// first) in byte lanes: group j in bits 8j..8j+7; k 1, 2, 4 or 8.
struct LaneTable {
  uint64_t v[256];
  constexpr explicit LaneTable(int k) : v() {
    for (int b = 0; b < 256; ++b) {
      for (int j = 0; j < 8 / k; ++j) {
        int n = 0;
        for (int i = 0; i < k; ++i) n += (b >> (7 - j * k - i)) & 1;
        v[b] |= (uint64_t)n << (8 * j);
      }
    }
  }
};
constexpr LaneTable laneTables[4] = {LaneTable(1), LaneTable(2), LaneTable(4), LaneTable(8)};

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
    storeRow(color, alpha);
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
    if (!transfer && C != 4) {
      // Nothing to convert: the area's bytes are stored as they are read.
      const std::vector<unsigned char> zero((size_t)nCols() * K, 0);
      skip(y0);
      for (int y = y0; y < y1 && !stopped; ++y) {
        if (!readRow(row.data())) {
          storeRow(zero.data(), zero.data() + (size_t)nCols() * C);
          continue;
        }
        storeRow(row.data() + (size_t)x0 * C, row.data() + (size_t)srcW * C + x0);
      }
      return;
    }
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
    if (area && bitStream && areaGrid(colCount, rowCount).D <= Quotient32::maxDivisor) {
      return reduceBitArea(colCount, rowCount);
    }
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

  // Area averaging over packed rows whose targets each end on a whole
  // source column: every product of the byte road is then exact, so the
  // sums of a target are its columns' count times the value of 0 plus its
  // set bits times the step to the value of 1, each bit weighted by its
  // row's share. The set bits are counted once per row, already weighted
  // where the row straddles, and a target costs two products when its
  // output row ends.
  template <class AllSet>
  void reduceAligned(const std::vector<BitTarget> &targets, std::vector<unsigned char> &raw, AllSet allSet, bool gray,
                     const int32_t *l0, const int32_t *dl, const Quotient32 &value, int nSrcRows, int nRows,
                     const std::vector<int> &wr) {
    const int n = nCols(), np = (int)targets.size(), nc = C, ne = gray ? 1 : C;
    // Columns a target counts (its straddling one whole, when it has one).
    std::vector<int32_t> own(np), cols(np);
    for (int p = 0; p < np; ++p) {
      own[p] = targets[p].wOwn >> 10;
      cols[p] = targets[p].whole + own[p];
    }
    // Set bits of the linear rows; weighted set bits of straddling rows,
    // for the row under way and the next; the rows' total weights, in
    // 1/1024 of a row.
    std::vector<int32_t> ones(np, 0), weighted(np, 0), weightedNext(np, 0), b(np);
    int32_t fullRows = 0, rowWeight = 0, rowWeightNext = 0;
    std::vector<unsigned char> bytes((size_t)n * nc, 0);
    ++rasterDownSampleWholeColumnImages;
    // Targets of 1, 2, 4 or 8 columns each, side by side from a byte's
    // start, are counted as bytes, eight targets a 64-bit word: a lookup
    // per source byte gives its targets' counts in byte lanes (target p in
    // byte p, as stored in a little-endian word). A lane holds at most a
    // target's columns times its rows, below 72.
    const int k = cols.empty() ? 0 : cols[0], firstCol = targets.empty() ? 0 : targets[0].from;
    bool laned =
        std::endian::native == std::endian::little && (k == 1 || k == 2 || k == 4 || k == 8) && firstCol % 8 == 0;
    for (int p = 0; p < np && laned; ++p) laned = cols[p] == k && targets[p].from == firstCol + p * k;
    const size_t words = ((size_t)np + 7) / 8;
    std::vector<uint64_t> laneSum(laned ? words : 0, 0), laneRow(laned ? words : 0, 0);
    const LaneTable *const lanes = laned ? &laneTables[k == 1 ? 0 : k == 2 ? 1 : k == 4 ? 2 : 3] : nullptr;
    // The row's words of counts into dst, added (Add) or stored.
    auto countLanes = [&](uint64_t *dst, auto add) {
      constexpr bool Add = decltype(add)::value;
      const unsigned char *const rw = raw.data() + firstCol / 8;
      const uint64_t *const t = lanes->v;
      const int kk = k, per = 8 / k; // targets a byte
      const size_t nw = words;
      for (size_t i = 0; i < nw; ++i) {
        const unsigned char *const src = rw + i * (size_t)kk;
        uint64_t w = 0;
        for (int j = 0; j < kk; ++j) w |= t[src[j]] << (8 * per * j);
        if constexpr (Add) dst[i] += w;
        else dst[i] = w;
      }
    };
    // Moves the lane counts into the targets' sums, as count() would have
    // left them, and clears them; r > 0: the last row was a straddling one
    // at share r, in laneRow.
    auto unpackLanes = [&](int r) {
      const unsigned char *const sum = (const unsigned char *)laneSum.data(), *const row =
                                                                                  (const unsigned char *)laneRow.data();
      int32_t *const on = ones.data(), *const w = weighted.data(), *const wn = weightedNext.data();
      const int32_t rIn = 1024 - r, rr = r, m = np; // locals: the stores may not alias them
      if (rr > 0) {
        for (int p = 0; p < m; ++p) {
          on[p] = sum[p];
          w[p] += row[p] * rIn;
          wn[p] = row[p] * rr;
        }
      } else {
        for (int p = 0; p < m; ++p) on[p] = sum[p];
      }
      std::fill(laneSum.begin(), laneSum.end(), 0);
    };
    auto count = [&](auto straddles, int r) {
      constexpr bool Straddles = decltype(straddles)::value;
      const BitTarget *const tg = targets.data();
      const unsigned char *const rw = raw.data();
      const int32_t *const ow = own.data();
      int32_t *const on = ones.data(), *const w = weighted.data(), *const wn = weightedNext.data();
      const int32_t rIn = 1024 - r, rr = r, m = np;
      for (int p = 0; p < m; ++p) {
        int set, edgeBit;
        readBitTarget(tg[p], rw, &set, &edgeBit);
        const int32_t k = set + ow[p] * edgeBit;
        if constexpr (Straddles) {
          w[p] += k * rIn;
          wn[p] = k * rr;
        } else {
          on[p] += k;
        }
      }
    };
    // The bytes of a row of targets, NC a target: one component (ne 1)
    // spread over them, or component c of three.
    auto store = [&](unsigned char *o, int c, auto width, auto spread) {
      constexpr int NC = decltype(width)::value;
      constexpr bool Spread = decltype(spread)::value;
      const int32_t L0 = l0[c], DL = dl[c], W = rowWeight, full = fullRows, m = np;
      const int32_t *const cl = cols.data(), *const wt = weighted.data();
      int32_t *const on = ones.data(), *const bb = b.data();
      const Quotient32 q = value;
      for (int p = 0; p < m; ++p) {
        int32_t v;
        if (c == 0) {
          v = 1024 * (on[p] + full * cl[p]) + wt[p];
          bb[p] = v;
        } else {
          v = bb[p];
        }
        const unsigned char x = q(L0 * cl[p] * W + DL * v);
        if constexpr (Spread) {
          for (int k = 0; k < NC; ++k) o[(size_t)p * NC + k] = x;
        } else {
          o[(size_t)p * NC + c] = x;
        }
      }
    };
    // One component counted in lanes: the straddling row that ended the
    // previous output row stays as its lanes and share (laneCarry, rCarry)
    // instead of as sums. Linear rows counted in laneSum so far.
    std::vector<uint64_t> laneCarry(laned ? words : 0, 0);
    int32_t rCarry = 0, lanedRows = 0;
    std::vector<unsigned char> valueOf;
    // As unpackLanes(r) then store(), in one pass. A target's value depends
    // only on its three lane counts, so when the row has far more targets
    // than count combinations, the values come from a table made per row.
    auto storeLanes = [&](unsigned char *o, int r, auto width, auto straddles) {
      constexpr int NC = decltype(width)::value;
      constexpr bool Straddles = decltype(straddles)::value;
      const unsigned char *const sum = (const unsigned char *)laneSum.data(),
                                 *const row = (const unsigned char *)laneRow.data(),
                                 *const prev = (const unsigned char *)laneCarry.data();
      const int32_t DL = dl[0], base = l0[0] * k * (rowWeight + (Straddles ? 1024 - r : 0)), full = 1024 * fullRows * k,
                    rIn = 1024 - r, rp = rCarry, m = np;
      const Quotient32 q = value;
      const int sums = k * lanedRows + 1, rows = Straddles ? k + 1 : 1, prevs = rp > 0 ? k + 1 : 1;
      const int mS = rows * prevs, mR = Straddles ? prevs : 0, mP = rp > 0 ? 1 : 0;
      if ((long)sums * mS * 4 <= m) {
        valueOf.resize((size_t)sums * mS);
        for (int a = 0; a < sums; ++a) {
          for (int b = 0; b < rows; ++b) {
            for (int c = 0; c < prevs; ++c)
              valueOf[(size_t)a * mS + b * prevs + c] = q(base + DL * (1024 * a + full + b * rIn + c * rp));
          }
        }
        const unsigned char *const t = valueOf.data();
        for (int p = 0; p < m; ++p) {
          const unsigned char x = t[sum[p] * mS + row[p] * mR + prev[p] * mP];
          for (int j = 0; j < NC; ++j) o[(size_t)p * NC + j] = x;
        }
      } else {
        for (int p = 0; p < m; ++p) {
          int32_t v = 1024 * sum[p] + full + prev[p] * rp * mP;
          if constexpr (Straddles) v += row[p] * rIn;
          const unsigned char x = q(base + DL * v);
          for (int j = 0; j < NC; ++j) o[(size_t)p * NC + j] = x;
        }
      }
      std::fill(laneSum.begin(), laneSum.end(), 0);
      lanedRows = 0;
      if (Straddles) laneCarry.swap(laneRow);
      rCarry = Straddles ? r : 0;
    };
    auto endRow = [&] {
      unsigned char *const o = out ? bytes.data() : mem + (size_t)rowsDone * n * nc;
      if (ne == 1 && nc == 3) store(o, 0, std::integral_constant<int, 3>(), std::true_type());
      else if (ne == 1) store(o, 0, std::integral_constant<int, 1>(), std::true_type());
      else {
        for (int c = 0; c < ne; ++c) store(o, c, std::integral_constant<int, 3>(), std::false_type());
      }
      std::fill(ones.begin(), ones.end(), 0);
      for (size_t i = (size_t)np * nc; i < (size_t)n * nc; ++i) o[i] = value(0);
      storeRow(o, nullptr);
      weighted.swap(weightedNext);
      std::fill(weightedNext.begin(), weightedNext.end(), 0);
      fullRows = 0;
      rowWeight = rowWeightNext;
      rowWeightNext = 0;
    };
    // Ends a row of one component counted in lanes; r > 0: in a straddling
    // row at share r, in laneRow.
    auto endLanedRow = [&](int r) {
      unsigned char *const o = out ? bytes.data() : mem + (size_t)rowsDone * n * nc;
      auto byStraddle = [&](auto width) {
        if (r > 0) storeLanes(o, r, width, std::true_type());
        else storeLanes(o, r, width, std::false_type());
      };
      if (nc == 3) byStraddle(std::integral_constant<int, 3>());
      else byStraddle(std::integral_constant<int, 1>());
      for (size_t i = (size_t)np * nc; i < (size_t)n * nc; ++i) o[i] = value(0);
      storeRow(o, nullptr);
      fullRows = 0;
      rowWeight = r > 0 ? r : 0;
    };
    // Ends the row under way, without a straddling row.
    auto endAnyRow = [&] {
      if (laned && ne == 1) return endLanedRow(0);
      if (laned) unpackLanes(0);
      endRow();
    };
    for (int rIdx = 0; rIdx < nSrcRows && !stopped; ++rIdx) {
      const int r = wr[rIdx];
      if (!readBitRow(raw.data())) {
        // A zero row adds nothing; it only ends the output row under way,
        // if it ends one, and leaves nothing for the next.
        if (r >= 0) endAnyRow();
        continue;
      }
      if (r > 0) {
        if (laned && ne == 1) {
          countLanes(laneRow.data(), std::false_type());
          endLanedRow(r);
          continue;
        }
        if (laned) {
          countLanes(laneRow.data(), std::false_type());
          unpackLanes(r);
        } else {
          count(std::true_type(), r);
        }
        rowWeight += 1024 - r;
        rowWeightNext = r;
        endRow();
        continue;
      }
      if (allSet()) ++fullRows;
      else if (laned) {
        countLanes(laneSum.data(), std::true_type());
        ++lanedRows;
      } else count(std::false_type(), 0);
      rowWeight += 1024;
      if (r == 0) endAnyRow();
    }
    if (!stopped && rowsDone < nRows && !(abortCheck && abortCheck(abortData))) endAnyRow();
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
    // The targets' weights as arrays, each read at p and (for the column
    // that straddles in from the left) at p - 1: index -1 is a zero pad.
    std::vector<int32_t> kV(nSpans), wholeV(nSpans), wOwnV(nSpans), wPrevV(nSpans);
    for (int p = 0; p < nSpans; ++p) {
      kV[p] = targets[p].K;
      wholeV[p] = targets[p].whole;
      wOwnV[p] = targets[p].wOwn;
      wPrevV[p] = p > 0 ? targets[p - 1].wNext : 0;
    }
    // Whether every target's columns end on a whole source column (the
    // reduction across is by a whole number).
    bool aligned = true;
    for (const BitTarget &t : targets) aligned = aligned && t.wNext == 0 && (t.wOwn == 0 || t.wOwn == 1024);
    // Room for a window read past the row's end.
    std::vector<unsigned char> raw((size_t)bitRowBytes + 8, 0);
    const Quotient32 value(g.D);
    // A lookup that gives every component the same values (a gray sample
    // drawn in RGB) is reduced as one component and spread at the end.
    bool gray = true;
    for (int c = 1; c < C; ++c) {
      gray = gray && bitLookup[c] == bitLookup[0] && bitLookup[C + c] == bitLookup[C];
    }
    int32_t l0[3] = {0, 0, 0}, dl[3] = {0, 0, 0};
    for (int c = 0; c < C; ++c) {
      l0[c] = bitLookup[c];
      dl[c] = (int32_t)bitLookup[C + c] - bitLookup[c];
    }
    // Counts of the linear rows of the output row under way: set bits of
    // the whole columns and set straddling bits per target; rows of all
    // set bits are only counted. The straddling row's own counts, when
    // the output row ends in one.
    std::vector<int32_t> ones(nSpans, 0), edgeOnesV(nSpans + 1, 0), rowSetV(nSpans, 0), rowEdgeV(nSpans + 1, 0);
    int32_t *const edgeOnes = edgeOnesV.data() + 1, *const rowEdges = rowEdgeV.data() + 1;
    int linearRows = 0, fullRows = 0;
    // The byte road's sums that a straddling row at a non-zero share leaves
    // for the next output row, per component worked out (component after
    // component); and whether the row under way has any.
    std::vector<int32_t> carryV((size_t)nSpans * 3, 0), carryNextV((size_t)nSpans * 3, 0), sums(nSpans);
    bool carried = false;
    std::vector<unsigned char> bytes((size_t)n * C, 0);
    // Whether the row's bits under the rectangle are all set.
    const int rowFrom = firstCol, rowTo = firstCol + nSrcCols;
    auto allSet = [&] { return countOnes(raw.data(), rowFrom, rowTo) == rowTo - rowFrom; };
    // Ends the output row; r > 0: with the row in raw, which straddles
    // its bottom edge at share r and goes through the byte road's
    // arithmetic, its sums for the next row kept as the carry. The
    // straddling column of target p - 1 also reaches target p. The sums
    // stay below 2^27 (the divisor is below 2^18), so they are worked out
    // in 32 bits, one pass a component, with no state carried from target
    // to target; the counts are cleared once read.
    auto finish = [&](int r, auto components) {
      constexpr int NE = decltype(components)::value;
      const int np = nSpans, nc = C;
      if (r > 0) {
        const BitTarget *const tg = targets.data();
        const unsigned char *const rw = raw.data();
        for (int p = 0; p < np; ++p) readBitTarget(tg[p], rw, &rowSetV[p], &rowEdges[p]);
      }
      // In place when the picture is made in memory.
      unsigned char *const o = out ? bytes.data() : mem + (size_t)rowsDone * n * nc;
      auto component = [&](int c, auto hasCarry, auto straddles, auto width, auto aligned) {
        constexpr bool HasCarry = decltype(hasCarry)::value, Straddles = decltype(straddles)::value;
        constexpr bool Aligned = decltype(aligned)::value;
        constexpr int NC = decltype(width)::value;
        const int32_t L0 = l0[c], DL = dl[c], lin = linearRows, full = fullRows, rIn = 1024 - r, rr = r;
        const int32_t *__restrict const on = ones.data(), *__restrict const eo = edgeOnes,
                                        *__restrict const rs = rowSetV.data(), *__restrict const re = rowEdges;
        const int32_t *__restrict const K = kV.data(), *__restrict const whole = wholeV.data(),
                                        *__restrict const wOwn = wOwnV.data(), *__restrict const wPrev = wPrevV.data();
        const int32_t *__restrict const carry = carryV.data() + (size_t)c * np;
        int32_t *__restrict const carryNext = carryNextV.data() + (size_t)c * np, *__restrict const v = sums.data();
        for (int p = 0; p < np; ++p) {
          const int32_t a = K[p] * lin;
          if constexpr (Aligned) {
            // No column reaches the next target: a straddling column
            // counts whole (own 1) or not at all, and the byte road's
            // truncations drop nothing.
            const int32_t own = wOwn[p] >> 10;
            const int32_t b = 1024 * (on[p] + full * whole[p] + own * (eo[p] + full));
            int32_t s = L0 * a + DL * b;
            if constexpr (HasCarry) s += carry[p];
            if constexpr (Straddles) {
              const int32_t t = whole[p] * L0 + rs[p] * DL + own * (L0 + re[p] * DL);
              s += t * rIn;
              carryNext[p] = t * rr;
            }
            v[p] = s;
            continue;
          }
          const int32_t b = 1024 * (on[p] + full * whole[p]) + wOwn[p] * (eo[p] + full) + wPrev[p] * (eo[p - 1] + full);
          int32_t s = L0 * a + DL * b;
          if constexpr (HasCarry) s += carry[p];
          if constexpr (Straddles) {
            const int32_t sum = whole[p] * L0 + rs[p] * DL;
            const int32_t u = L0 + re[p] * DL, uPrev = L0 + re[p - 1] * DL;
            const int32_t inOwn = u * wOwn[p], inPrev = uPrev * wPrev[p];
            s += sum * rIn + ((inPrev * rIn) >> 10) + ((inOwn * rIn) >> 10);
            carryNext[p] = sum * rr + ((inPrev * rr) >> 10) + ((inOwn * rr) >> 10);
          }
          v[p] = s;
        }
        const Quotient32 q = value;
        for (int p = 0; p < np; ++p) {
          const unsigned char x = q(v[p]);
          if constexpr (NE == 1) {
            for (int k = 0; k < NC; ++k) o[(size_t)p * NC + k] = x;
          } else {
            o[(size_t)p * NC + c] = x;
          }
        }
      };
      auto byAlignment = [&](int c, auto hasCarry, auto straddles, auto width) {
        if (aligned) component(c, hasCarry, straddles, width, std::true_type());
        else component(c, hasCarry, straddles, width, std::false_type());
      };
      auto byWidth = [&](int c, auto hasCarry, auto straddles) {
        if (nc == 3) byAlignment(c, hasCarry, straddles, std::integral_constant<int, 3>());
        else byAlignment(c, hasCarry, straddles, std::integral_constant<int, 1>());
      };
      for (int c = 0; c < NE; ++c) {
        if (carried && r > 0) byWidth(c, std::true_type(), std::true_type());
        else if (carried) byWidth(c, std::true_type(), std::false_type());
        else if (r > 0) byWidth(c, std::false_type(), std::true_type());
        else byWidth(c, std::false_type(), std::false_type());
      }
      std::fill(ones.begin(), ones.end(), 0);
      std::fill(edgeOnes, edgeOnes + np, 0);
      for (size_t i = (size_t)np * nc; i < (size_t)n * nc; ++i) o[i] = value(0);
      storeRow(o, nullptr);
      linearRows = fullRows = 0;
      if (r > 0) carryV.swap(carryNextV);
      carried = r > 0;
    };
    if (aligned) return reduceAligned(targets, raw, allSet, gray, l0, dl, value, nSrcRows, nRows, wr);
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
        int32_t *const on = ones.data(), *const eo = edgeOnes;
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

thread_local long rasterDownSampleWholeColumnImages = 0;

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
