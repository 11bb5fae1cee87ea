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

// The set bits of packed row bits[] in columns a..b-1 (most significant
// bit first).
int countOnes(const unsigned char *bits, int a, int b) {
  if (a >= b) return 0;
  const int first = a >> 3, last = (b - 1) >> 3;
  const unsigned headMask = 0xffu >> (a & 7), tailMask = (0xffu << (7 - ((b - 1) & 7))) & 0xffu;
  if (first == last) return __builtin_popcount(bits[first] & headMask & tailMask);
  int n = __builtin_popcount(bits[first] & headMask) + __builtin_popcount(bits[last] & tailMask);
  int i = first + 1;
  for (; i + 8 <= last; i += 8) {
    uint64_t w;
    memcpy(&w, bits + i, 8);
    n += __builtin_popcountll(w);
  }
  for (; i < last; ++i) n += __builtin_popcount(bits[i]);
  return n;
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

  // Area averaging over packed rows. Every source column but one per target
  // column (the one that straddles its right edge) falls wholly in one
  // target column, and its sums are linear: those columns are counted by
  // their set bits; the straddling one goes through the same arithmetic as
  // the byte road, truncations included.
  void reduceBitArea(const std::vector<int> &colCount, const std::vector<int> &rowCount) {
    const int n = nCols();
    const AreaGrid g = areaGrid(colCount, rowCount);
    const int firstCol = g.firstCol, nSrcCols = g.nSrcCols, nSrcRows = g.nSrcRows, nRows = g.nRows;
    const std::vector<int> &wc = g.wc, &wr = g.wr;
    // Per target column: its whole source columns and its straddling one
    // (-1: none), as the byte road walks them.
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
    const int64_t D = g.D, half = D / 2;
    auto value = [&](int64_t v) -> double { return (double)std::clamp<int64_t>((v + half) / D, 0, 255); };
    std::vector<unsigned char> raw(bitRowBytes);
    std::vector<double> vals((size_t)n * C);
    std::vector<int64_t> rowsA((size_t)(n + 1) * C, 0), rowsB((size_t)(n + 1) * C, 0);
    int64_t *cur = rowsA.data(), *next = rowsB.data();
    auto sample = [&](int sc, int c) -> int64_t {
      return bitLookup[((raw[(size_t)sc >> 3] >> (7 - (sc & 7))) & 1) * C + c];
    };
    for (int rIdx = 0; rIdx < nSrcRows && !stopped; ++rIdx) {
      const int r = wr[rIdx];
      if (!readBitRow(raw.data())) {
        if (r >= 0) finishRow(&cur, &next, vals, 0, C, value);
        continue;
      }
      int emitted = 0;
      for (int p = 0; p < (int)spans.size(); ++p) {
        const Span &sp = spans[p];
        const int64_t whole = sp.to - sp.from;
        const int64_t ones = countOnes(raw.data(), firstCol + sp.from, firstCol + sp.to);
        for (int c = 0; c < C; ++c) {
          const int64_t l0 = bitLookup[c], l1 = bitLookup[C + c];
          const int64_t sum = whole * l0 + ones * (l1 - l0);
          const size_t i = (size_t)p * C + c, j = i + C;
          if (r < 0) {
            cur[i] += sum * 1024;
          } else {
            cur[i] += sum * (1024 - r);
            next[i] += sum * r;
          }
          if (sp.edge < 0) continue;
          const int64_t v = sample(firstCol + sp.edge, c), w = wc[sp.edge];
          if (r < 0) {
            cur[i] += v * (1024 - w);
            cur[j] += v * w;
          } else {
            cur[i] += (v * (1024 - w) * (1024 - r)) >> 10;
            vals[i] = value(cur[i]);
            next[i] += (v * (1024 - w) * r) >> 10;
            cur[j] += (v * w * (1024 - r)) >> 10;
            next[j] = (v * w * r) >> 10;
          }
        }
        if (sp.edge >= 0 && r >= 0) ++emitted;
      }
      if (r >= 0) finishRow(&cur, &next, vals, emitted, C, value);
    }
    finishImage(cur, vals, nRows, C, value);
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
      memset(mem, 0, bytes);
    }
    if (srcW == dstW && srcH == dstH) sameSize();
    else reduce();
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
