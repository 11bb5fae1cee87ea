// Sampled images on the device: the placement of an image matrix and the
// painting of a decoded area (a rectangle of the image reduced to at most
// its device size), with bilinear enlargement where asked for.
#include "raster/Raster.h"
#include "raster/RasterBitmap.h"
#include "raster/RasterClip.h"
#include "raster/RasterImageParams.h"
#include "raster/RasterSpanClipper.h"
#include "raster/RasterState.h"
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr double singularDet = 0.000001;

unsigned char alphaByte(double a) {
  double v = std::floor(a * 255 + 0.5);
  return v >= 255 ? 255 : v > 0 ? (unsigned char)v : 0;
}

int axisExtent(double p, double e) {
  long long v =
      p >= 0 ? (long long)rasterFloor(p + e) - rasterFloor(e) + 1 : (long long)rasterFloor(e) - rasterFloor(p + e) + 1;
  return (int)std::clamp(v, 1LL, (long long)rasterCoordLimit);
}

// Position of one scaled-grid index in the decoded area: s (< 0 or past
// the area: outside) and the 8-bit fraction towards s + 1.
struct AxisSample {
  int s;
  int f;
};

AxisSample axisSample(int i, int scaled, int decoded, int areaStart, int areaLen, int roundMaps, int interpolate) {
  AxisSample a{-1, 0};
  if (i < 0 || i >= scaled) return a;
  if (decoded == scaled) {
    a.s = i - areaStart;
  } else if (interpolate) {
    // Between the two samples whose centres lie on either side of the
    // pixel's centre; beyond the outer centres the edge sample alone.
    double u = std::clamp((i + 0.5) * ((double)decoded / scaled) - 0.5, 0.0, (double)(decoded - 1));
    int m = (int)u;
    a.s = m - areaStart;
    a.f = std::clamp((int)(256 * (u - m)), 0, 255);
  } else {
    int m = mapScaleEntry(i, scaled, decoded, roundMaps);
    double mf = mapScaleEntryF(i, scaled, decoded);
    a.s = m - areaStart;
    a.f = std::clamp((int)(256 * (mf - m)), 0, 255);
  }
  if (a.s >= areaLen) a.s = -1;
  return a;
}

// Whether a transfer table leaves every value as it is.
bool identityTable(const unsigned char *t) {
  for (int i = 0; i < 256; ++i) {
    if (t[i] != i) return false;
  }
  return true;
}

// Whether a decoded area's rows can be taken whole: drawn at its own size,
// upright, its columns in the span consecutive samples.
bool straightRows(bool sheared, bool sameSize, const RasterImagePlacement *p, const std::vector<AxisSample> &byX,
                  int k0, int k1) {
  if (sheared || !sameSize || p->rotated || p->xSign != 1) return false;
  for (int k = k0; k <= k1; ++k) {
    if (byX[k].s != byX[k0].s + (k - k0)) return false;
  }
  return true;
}

// n pixels of nc components (1 or 3) from src to dst in the bitmap's mode,
// through the state's transfer tables (ident: all are the identity).
void copyStraightRow(const unsigned char *src, int nc, unsigned char *dst, int n, RasterColorMode mode,
                     const RasterState *st, bool ident) {
  if (mode == Mono8) {
    for (int x = 0; x < n; ++x) dst[x] = st->transferGray[src[(size_t)x * nc]];
    return;
  }
  if (nc == 3 && mode == RGB8 && ident) {
    memcpy(dst, src, (size_t)n * 3);
    return;
  }
  const int g = nc == 3 ? 1 : 0, b = nc == 3 ? 2 : 0;
  const bool bgr = mode == BGR8;
  for (int x = 0; x < n; ++x, src += nc, dst += 3) {
    const unsigned char r = st->transferR[src[0]], gg = st->transferG[src[g]], bb = st->transferB[src[b]];
    dst[0] = bgr ? bb : r;
    dst[1] = gg;
    dst[2] = bgr ? r : bb;
  }
}

} // namespace

int Raster::checkImageMatrix(double *mat, RasterImagePlacement *p) {
  double a = mat[0], b = mat[1], c = mat[2], d = mat[3], e = mat[4], f = mat[5];
  if (std::fabs(a * d - b * c) < singularDet) return rasterErrDeclined;
  RasterImagePlacement r;
  if (b == 0 && c == 0 && a > 0 && d != 0) {
    rasterImageSpan(e, a + e, &r.x0, &r.x1);
    if (d > 0) {
      rasterImageSpan(f, d + f, &r.y0, &r.y1);
    } else {
      rasterImageSpan(d + f, f, &r.y0, &r.y1);
    }
    // The first column and row start at the image's origin corner.
    r.tx = r.x0;
    r.ty = d > 0 ? r.y0 : r.y1 - 1;
    r.rotated = 0;
    r.xScale = a;
    r.yScale = d;
    r.xShear = r.yShear = 0;
    r.xSign = 1;
    r.ySign = d > 0 ? 1 : -1;
    r.scaledWidth = r.x1 - r.x0;
    r.scaledHeight = r.y1 - r.y0;
  } else {
    const double cx[4] = {e, c + e, a + c + e, a + e}, cy[4] = {f, d + f, b + d + f, b + f};
    r.x0 = r.y0 = INT_MAX;
    r.x1 = r.y1 = INT_MIN;
    for (int k = 0; k < 4; ++k) {
      r.x0 = std::min(r.x0, rasterFloor(cx[k]));
      r.x1 = std::max(r.x1, rasterFloor(cx[k]) + 1);
      r.y0 = std::min(r.y0, rasterFloor(cy[k]));
      r.y1 = std::max(r.y1, rasterFloor(cy[k]) + 1);
    }
    r.scaledWidth = std::max(axisExtent(a, e), axisExtent(b, f));
    r.scaledHeight = std::max(axisExtent(c, e), axisExtent(d, f));
    r.rotated = std::fabs(b) > std::fabs(a);
    if (r.rotated) {
      r.xScale = -b;
      r.yScale = c - a * d / b;
      r.xShear = -d / r.yScale;
      r.yShear = -a / b;
    } else {
      r.xScale = a;
      r.yScale = d - b * c / a;
      r.xShear = c / r.yScale;
      r.yShear = b / a;
    }
    r.xSign = r.xScale >= 0 ? 1 : -1;
    r.ySign = r.yScale >= 0 ? 1 : -1;
    // The first column and row start at the pixel holding the image's
    // origin, whichever way they run, as in the general image path.
    r.tx = rasterFloor(e);
    r.ty = rasterFloor(f);
  }
  r.clipRes = (RasterClipResult)state->clip->testRect(r.x0, r.y0, r.x1, r.y1);
  *p = r;
  return 0;
}

int Raster::placeDecodedArea(RasterDecodedArea *area, double *mat, RasterImagePlacement *p, int interpolate,
                             int roundMaps, RasterPlaceKind kind) {
  const int bw = area->x1 - area->x0, bh = area->y1 - area->y0;
  if (bw <= 0 || bh <= 0 || !area->data) return 0;
  const int x0 = std::max(p->x0, 0), x1 = std::min(p->x1, bitmap->width - 1);
  const int y0 = std::max(p->y0, 0), y1 = std::min(p->y1, bitmap->height - 1);
  if (x0 > x1 || y0 > y1) return 0;
  const int nc = area->nComps;
  const unsigned char *color = area->data;
  const unsigned char *alphaPl = area->hasAlpha ? area->data + (size_t)bw * bh * nc : nullptr;
  const int W = area->decodedWidth, H = area->decodedHeight;
  const bool sheared = p->xShear != 0 || p->yShear != 0;
  const bool sameSize = W == p->scaledWidth && H == p->scaledHeight;
  RasterClip *clip = state->clip;
  const bool clipped = p->clipRes != ClipAllInside;
  const bool aaClip = vectorAntialias && clip->getNumPaths() > 0;

  RasterPipe pipe;
  bool usesShape = kind == rasterPlaceCoverage || alphaPl || clipped;
  if (kind == rasterPlaceCoverage) pipeInit(&pipe, state->fillColor, alphaByte(state->fillAlpha), 1, 0);
  else if (kind == rasterPlacePipe) pipeInit(&pipe, nullptr, alphaByte(state->fillAlpha), usesShape, 0);
  RasterSpanClipKind clipKind = RasterSpanClipKind::none;
  if (clipped) clipKind = aaClip ? RasterSpanClipKind::antialiased : RasterSpanClipKind::binary;
  RasterSpanClipper clipper(this, &pipe, clipKind);

  // Axis-aligned images: one sample per device column and one per row.
  const int nx = x1 - x0 + 1, ny = y1 - y0 + 1;
  std::vector<AxisSample> byX, byY;
  int spanX0 = x0, spanX1 = x1;
  if (!sheared) {
    byX.resize(nx);
    byY.resize(ny);
    for (int x = x0; x <= x1; ++x) {
      byX[x - x0] = p->rotated
                        ? axisSample(p->ySign * (x - p->tx), p->scaledHeight, H, area->y0, bh, roundMaps, interpolate)
                        : axisSample(p->xSign * (x - p->tx), p->scaledWidth, W, area->x0, bw, roundMaps, interpolate);
    }
    for (int y = y0; y <= y1; ++y) {
      byY[y - y0] = p->rotated
                        ? axisSample(-p->xSign * (y - p->ty), p->scaledWidth, W, area->x0, bw, roundMaps, interpolate)
                        : axisSample(p->ySign * (y - p->ty), p->scaledHeight, H, area->y0, bh, roundMaps, interpolate);
    }
    while (spanX0 <= x1 && byX[spanX0 - x0].s < 0) ++spanX0;
    while (spanX1 >= spanX0 && byX[spanX1 - x0].s < 0) --spanX1;
    if (spanX0 > spanX1) return 0;
  }
  const double a = mat[0], b = mat[1], c = mat[2], d = mat[3], e = mat[4], f = mat[5];
  const double det = a * d - b * c;

  // An area drawn at its own size and upright is taken a row at a time:
  // opaque, wholly inside the clip, straight into the bitmap; a coverage
  // as the row's shape.
  const bool straight = straightRows(sheared, sameSize, p, byX, spanX0 - x0, spanX1 - x0);
  const bool straightDirect = straight && kind == rasterPlaceDirect && !clipped && bitmap->mode != Mono1;
  const bool straightCoverage = straight && kind == rasterPlaceCoverage && nc == 1 && !alphaPl;
  const bool identity = straightDirect && identityTable(state->transferR) && identityTable(state->transferG) &&
                        identityTable(state->transferB);

  // Counts a row towards the abort check; true to stop.
  auto stopAfterRow = [&] {
    if (!abortCheck) return false;
    abortCheckCount += bw;
    if (abortCheckCount < 1001) return false;
    abortCheckCount = 0;
    return abortCheck(abortCheckData) != 0;
  };
  std::vector<int> sxs(nx), sys(nx), fxs(nx), fys(nx);
  std::vector<unsigned char> rowBuf((size_t)nx * 3 + 3);
  unsigned char px[4];
  for (int y = y0; y <= y1; ++y) {
    int xa = spanX0, xb = spanX1;
    if (straightDirect || straightCoverage) {
      if (byY[y - y0].s < 0) continue;
      const unsigned char *src = color + ((size_t)byY[y - y0].s * bw + byX[xa - x0].s) * nc;
      if (straightCoverage) {
        memcpy(shapeRow + xa, src, xb - xa + 1);
        clipper.draw(xa, xb, y, shapeRow + xa, nullptr);
      } else {
        copyStraightRow(src, nc, bitmap->row(y) + (size_t)xa * (bitmap->mode == Mono8 ? 1 : 3), xb - xa + 1,
                        bitmap->mode, state, identity);
        if (bitmap->alpha) memset(bitmap->alphaRow(y) + xa, 255, xb - xa + 1);
      }
      if (stopAfterRow()) return 0;
      continue;
    }
    if (!sheared) {
      if (byY[y - y0].s < 0) continue;
      for (int x = xa; x <= xb; ++x) {
        const AxisSample &sc = p->rotated ? byY[y - y0] : byX[x - x0];
        const AxisSample &sr = p->rotated ? byX[x - x0] : byY[y - y0];
        int k = x - x0;
        sxs[k] = sc.s;
        fxs[k] = sc.f;
        sys[k] = sr.s;
        fys[k] = sr.f;
      }
    } else {
      xa = x1 + 1;
      xb = x0 - 1;
      for (int x = x0; x <= x1; ++x) {
        double u = W * (d * (x - e) - c * (y - f)) / det - area->x0;
        double v = H * (-b * (x - e) + a * (y - f)) / det - area->y0;
        int su = rasterFloor(u), sv = rasterFloor(v);
        int k = x - x0;
        if (su < 0 || su >= bw || sv < 0 || sv >= bh) {
          sxs[k] = -1;
          continue;
        }
        sxs[k] = su;
        sys[k] = sv;
        fxs[k] = std::clamp((int)(256 * (u - su)), 0, 255);
        fys[k] = std::clamp((int)(256 * (v - sv)), 0, 255);
        xa = std::min(xa, x);
        xb = std::max(xb, x);
      }
      if (xa > xb) continue;
    }
    for (int x = xa; x <= xb; ++x) {
      int k = x - x0;
      unsigned char *out = &rowBuf[(size_t)(x - xa) * nc];
      int sx = sxs[k], sy = sys[k];
      if (sx < 0 || sy < 0) {
        memset(out, 0, nc);
        shapeRow[x] = 0;
        continue;
      }
      size_t i00 = (size_t)sy * bw + sx;
      bool mix = interpolate && (sheared || !sameSize);
      if (!mix) {
        memcpy(out, color + i00 * nc, nc);
        shapeRow[x] = alphaPl ? alphaPl[i00] : 255;
      } else {
        int fx = fxs[k], fy = fys[k];
        int w11 = (fx * fy) >> 8, w10 = fx - w11, w01 = fy - w11, w00 = 256 - fx - fy + w11;
        // At the last column or row of the area the edge sample stands in
        // for the missing neighbour.
        const size_t right = sx + 1 < bw ? 1 : 0, down = sy + 1 < bh ? (size_t)bw : 0;
        size_t i10 = i00 + right, i01 = i00 + down, i11 = i01 + right;
        for (int ch = 0; ch < nc; ++ch) {
          out[ch] = (unsigned char)((w00 * color[i00 * nc + ch] + w10 * color[i10 * nc + ch] +
                                     w01 * color[i01 * nc + ch] + w11 * color[i11 * nc + ch]) >>
                                    8);
        }
        shapeRow[x] =
            alphaPl
                ? (unsigned char)((w00 * alphaPl[i00] + w10 * alphaPl[i10] + w01 * alphaPl[i01] + w11 * alphaPl[i11]) >>
                                  8)
                : 255;
      }
    }
    if (kind == rasterPlaceDirect) {
      RasterState *st = state;
      unsigned char *row = bitmap->row(y);
      for (int x = xa; x <= xb; ++x) {
        if (sxs[x - x0] < 0 || (p->clipRes == ClipPartial && !clip->test(x, y))) continue;
        const unsigned char *in = &rowBuf[(size_t)(x - xa) * nc];
        if (bitmap->mode == Mono8) {
          row[x] = st->transferGray[in[0]];
        } else {
          px[0] = st->transferR[in[0]];
          px[1] = st->transferG[in[nc == 3 ? 1 : 0]];
          px[2] = st->transferB[in[nc == 3 ? 2 : 0]];
          unsigned char *o = row + (size_t)x * 3;
          if (bitmap->mode == BGR8) {
            o[0] = px[2], o[1] = px[1], o[2] = px[0];
          } else {
            o[0] = px[0], o[1] = px[1], o[2] = px[2];
          }
        }
        if (bitmap->alpha) bitmap->alphaRow(y)[x] = 255;
      }
    } else {
      if (kind == rasterPlaceCoverage) {
        for (int x = xa; x <= xb; ++x) shapeRow[x] = rowBuf[x - xa];
      }
      clipper.draw(xa, xb, y, usesShape ? shapeRow + xa : nullptr,
                   kind == rasterPlaceCoverage ? nullptr : rowBuf.data());
    }
    if (stopAfterRow()) return 0;
  }
  return 0;
}
