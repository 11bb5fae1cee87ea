// Image masks and images through resampling: the picture is scaled to its
// device size (box averaging when shrinking, replication when enlarging),
// then copied through the pipe for scale-only matrices or placed by
// inverse mapping for any other matrix.
#include "raster/Raster.h"
#include "raster/RasterBitmap.h"
#include "raster/RasterClip.h"
#include "raster/RasterImageParams.h"
#include "raster/RasterSpanClipper.h"
#include "raster/RasterState.h"
#include "util/Error.h"
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Determinants smaller than this in magnitude count as not invertible. Raster::isImageVisible,
// Raster::fillImageMask and Raster::drawImage test the caller's matrix against it, and makeFrame
// tests the matrix left after dividing by the scaled size.
constexpr double singularDet = 0.000001;
// A scaled picture larger than this is refused: it would be built from a
// few bytes of file data by an extreme matrix.
constexpr long long maxScaledImageBytes = 256LL << 20;

// Rounds to the nearest byte and clamps both ends: 0.5 gives floor(128.0) = 128. A NaN fails both
// comparisons and gives 0, so the cast only sees values from 1 to 254.
unsigned char alphaByte(double a) {
  double v = std::floor(a * 255 + 0.5);
  return v >= 255 ? 255 : v > 0 ? (unsigned char)v : 0;
}

// Integer stepping of one axis: how many source rows merge into an output
// row (shrinking) or how many output rows one source row makes (growing).
struct Stepper {
  // p is the whole step, q the remainder to spread and d the divisor. Between calls the
  // accumulated remainder t stays in 0..d-1.
  int p, q, d, t = 0;
  // Both sizes must be at least 1, since each can be the divisor; scaleMask and scaleImage check
  // this before scaleRows builds a stepper. With shrink set, scaled must not exceed src, or steps
  // of 0 would appear.
  Stepper(int src, int scaled, bool shrink) {
    if (shrink) {
      p = src / scaled;
      q = src % scaled;
      d = scaled;
    } else {
      p = scaled / src;
      q = scaled % src;
      d = src;
    }
  }
  // Spreads the remainder evenly, so that d calls add up to exactly p * d + q. For 10 source rows
  // shrunk to 4, p = 2, q = 2 and d = 4, and the steps are 2, 3, 2, 3.
  int next() {
    t += q;
    if (t >= d) {
      t -= d;
      return p + 1;
    }
    return p;
  }
};

// Device coordinate rules: the normal one, and the glyph one (a pixel is
// covered when its centre is).
int lowerCoord(double t, int glyph) { return glyph ? -rasterFloor(-(t + 0.5)) - 1 : rasterFloor(t); }
// The result is an exclusive end. The glyph rule is the same for both ends, so spans that meet
// share no pixel, but a narrow one can be empty: 2.6 to 3.4 gives 3 and 3. The normal rule adds 1
// and so covers at least one pixel.
int upperCoord(double t, int glyph) { return glyph ? -rasterFloor(-(t + 0.5)) - 1 : rasterFloor(t) + 1; }

// The product is taken in 64 bits. Callers pass the window's size, not that of the whole scaled
// picture, so a huge enlargement with a small visible part still passes. 16384 x 16384 at one byte
// per pixel is exactly the limit and is accepted.
bool tooLarge(int w, int h, int bytesPerPixel) {
  if ((long long)w * h * bytesPerPixel <= maxScaledImageBytes) return false;
  error(errSyntaxError, -1, "Image too large to draw at this size ({0:d} x {1:d} pixels)", w, h);
  return true;
}

// Resamples sw x sh rows delivered by read(line, alphaLine) to dw x dh
// and keeps the window win of the result in dest (win.w x win.h, rows of
// win.w * nc bytes): only the window is computed, and the source is not
// read past its last row, so that a picture enlarged far beyond the page
// costs what shows. K scales sums to bytes: 255 << 23 for masks (samples 0
// and 1), 1 << 23 for images. read returns false for a row its source
// cannot deliver: that row and every later one are zero rows, and the
// source is not asked again, so that a huge image declared over a few
// bytes of data costs its scaled size only.
template <typename Read>
void scaleRows(Read read, int sw, int sh, int dw, int dh, int nc, bool hasAlpha, bool mask,
               const RasterScaleWindow &win, RasterBitmap *dest) {
  const uint64_t K = mask ? (255ULL << 23) : (1ULL << 23);
  const int wx0 = win.x, wx1 = win.x + win.w, wy0 = win.y, wy1 = win.y + win.h;
  // The source buffers hold whole rows because read delivers whole rows; the output buffers hold
  // just the window's columns.
  std::vector<unsigned char> line((size_t)sw * nc), aline(hasAlpha ? sw : 0);
  std::vector<unsigned char> outRow((size_t)win.w * nc), outA(hasAlpha ? win.w : 0);
  const bool yShrink = dh < sh, xShrink = dw < sw;
  // Averages n samples with one division, in 23-bit fixed point, rounding down. For a mask box
  // with 3 of 4 samples set, 3 * (K / 4) >> 23 is 191, from 191.25.
  auto value = [K](uint64_t sum, uint64_t n) -> unsigned char {
    uint64_t v = (sum * (K / n)) >> 23;
    return (unsigned char)(v > 255 ? 255 : v);
  };
  // Counts result rows from the top of the whole scaled picture, not of the window; emit subtracts
  // wy0 when it stores a row.
  int yOut = 0;
  // The next count rows of the result are outRow.
  auto emit = [&](int count) {
    // yOut moves on by count even when no row falls in the window, which keeps the output position
    // in step with the source. Clamping to dh keeps it within the picture.
    int end = std::min(yOut + count, dh);
    for (int r = std::max(yOut, wy0); r < std::min(end, wy1); ++r) {
      memcpy(dest->row(r - wy0), outRow.data(), outRow.size());
      if (hasAlpha) memcpy(dest->alphaRow(r - wy0), outA.data(), outA.size());
    }
    yOut = std::max(end, yOut);
  };
  // Whether some of the next count rows fall in the window.
  auto wanted = [&](int count) { return yOut + count > wy0 && yOut < wy1; };
  // Once set, dry stays set, and the short-circuit in get keeps read from being called again.
  bool dry = false;
  auto get = [&] {
    dry = dry || !read(line.data(), hasAlpha ? aline.data() : nullptr);
    return !dry;
  };
  // The rest of the picture once the source is dry.
  auto zeroRest = [&] {
    // Clears the row buffers once and repeats them down to the last row; emit stores only the part
    // that lies in the window.
    std::fill(outRow.begin(), outRow.end(), 0);
    std::fill(outA.begin(), outA.end(), 0);
    emit(dh - yOut);
  };
  // The window's columns of outRow from rows sums of each source column
  // (colour sums cs, alpha sums as), merged across.
  auto shrinkColumns = [&](const auto *cs, const auto *as, int rows) {
    // Stepping starts at column 0 even when the window starts further right, because both the
    // remainder in xs and the source position xx depend on every earlier step. Starting at wx0
    // would shift the columns against a full rendering.
    Stepper xs(sw, dw, true);
    int xx = 0;
    for (int ox = 0; ox < wx1; ++ox) {
      int xStep = xs.next();
      if (ox >= wx0) {
        // The number of samples in the box: source rows already summed times the source columns
        // merged here.
        const uint64_t n = (uint64_t)rows * xStep;
        const size_t o = (size_t)(ox - wx0);
        for (int c = 0; c < nc; ++c) {
          uint64_t sum = 0;
          for (int k = 0; k < xStep; ++k) sum += cs[(size_t)(xx + k) * nc + c];
          outRow[o * nc + c] = value(sum, n);
        }
        if (hasAlpha) {
          uint64_t sum = 0;
          for (int k = 0; k < xStep; ++k) sum += as[xx + k];
          outA[o] = value(sum, n);
        }
      }
      xx += xStep;
    }
  };
  // The window's columns of outRow when enlarging across: each source
  // column's colour (color(index of its component)) and alpha (alpha(sx))
  // repeated over the output columns it covers.
  auto growColumns = [&](auto color, auto alpha) {
    // The steps say how many output columns each source column fills: 3 columns enlarged to 8 fill
    // 2, 3 and 3. As in shrinkColumns, those left of the window are still counted.
    Stepper xs(sw, dw, false);
    int ox = 0;
    for (int sx = 0; sx < sw && ox < wx1; ++sx) {
      int xStep = xs.next();
      if (ox + xStep <= wx0) {
        ox += xStep;
        continue;
      }
      // A source column may straddle the window's left edge, so its first copies can be skipped
      // one by one while ox goes on counting.
      for (int k = 0; k < xStep && ox < wx1; ++k, ++ox) {
        if (ox < wx0) continue;
        const size_t o = (size_t)(ox - wx0);
        for (int c = 0; c < nc; ++c) outRow[o * nc + c] = color((size_t)sx * nc + c);
        if (hasAlpha) outA[o] = alpha(sx);
      }
    }
  };
  Stepper ys(sh, dh, yShrink);
  if (yShrink) {
    // One running sum per source component. Rows are added down first and merged across
    // afterwards, so each source row is held only while it is being added.
    std::vector<uint32_t> colSum((size_t)sw * nc), aSum(hasAlpha ? sw : 0);
    for (int oy = 0; oy < dh && yOut < wy1; ++oy) {
      // Tested before the next box starts, so the box in which the source ran dry is still
      // emitted. Its missing rows count as zeros because the divisor stays yStep: two rows of 200
      // out of four give 100.
      if (dry) return zeroRest();
      int yStep = ys.next();
      const bool want = wanted(1);
      if (want) {
        std::fill(colSum.begin(), colSum.end(), 0);
        std::fill(aSum.begin(), aSum.end(), 0);
      }
      // Rows above the window are read and dropped, since the source can only be read in order.
      // The sums are skipped for them.
      for (int k = 0; k < yStep && get(); ++k) {
        if (!want) continue;
        for (size_t i = 0; i < colSum.size(); ++i) colSum[i] += line[i];
        for (size_t i = 0; i < aSum.size(); ++i) aSum[i] += aline[i];
      }
      if (!want) {
        emit(1);
        continue;
      }
      if (xShrink) {
        shrinkColumns(colSum.data(), aSum.data(), yStep);
      } else {
        // Only the vertical sums need averaging here, so the divisor is yStep alone; the columns
        // are then repeated.
        growColumns([&](size_t i) { return value(colSum[i], yStep); }, [&](int sx) { return value(aSum[sx], yStep); });
      }
      emit(1);
    }
    return;
  }
  // Each source row is read once and repeated yStep times; at equal heights every step is 1. The
  // loop ends as soon as the window is filled, leaving later source rows unread.
  for (int sy = 0; sy < sh && yOut < wy1; ++sy) {
    int yStep = ys.next();
    // yOut has not yet moved past this source row, so the rows it would have made become zero as
    // well.
    if (!get()) return zeroRest();
    if (!wanted(yStep)) {
      emit(yStep);
      continue;
    }
    if (xShrink) {
      shrinkColumns(line.data(), aline.data(), 1);
    } else {
      growColumns(
          [&](size_t i) -> unsigned char {
            // Mask samples arrive as 0 or 1 and have not passed through value on this path, so
            // they are widened to 0 or 255 here.
            unsigned char v = line[i];
            return mask ? (v ? 255 : 0) : v;
          },
          [&](int sx) { return aline[sx]; });
    }
    emit(yStep);
  }
}

} // namespace

// Splits the matrix into scales and shears, rounds the size to whole pixels, rebuilds the four
// corners from that and tests their bounding box against the clip. Nothing is drawn and no image
// data is needed.
int Raster::isImageVisible(double *mat) {
  double a = mat[0], b = mat[1], c = mat[2], d = mat[3], e = mat[4], f = mat[5];
  // This must come before the divisions below. With a non-zero determinant the larger of a and b
  // is non-zero, and so is yScale, which is the determinant divided by it up to sign.
  if (std::fabs(a * d - b * c) < singularDet) return 0;
  double xScale, yScale, xShear, yShear;
  bool rot = std::fabs(b) > std::fabs(a);
  if (rot) {
    // When b outweighs a, the axes are treated as turned by a quarter, which keeps the divisor the
    // larger of the two. The corner offsets are turned back further down.
    xScale = -b;
    yScale = c - a * d / b;
    yShear = -a / b;
    xShear = -d / yScale;
  } else {
    xScale = a;
    yScale = d - b * c / a;
    yShear = b / a;
    xShear = c / yScale;
  }
  int tx, tx2, ty, ty2;
  if (xScale >= 0) {
    // The hundredth widens the box outwards, so an edge lying exactly on a pixel boundary takes in
    // the neighbouring pixel: e = 3 starts at pixel 2.
    tx = rasterFloor(e - 0.01);
    tx2 = rasterFloor(e + xScale + 0.01);
  } else {
    tx = rasterFloor(e + 0.01);
    tx2 = rasterFloor(e + xScale - 0.01);
  }
  if (yScale >= 0) {
    ty = rasterFloor(f - 0.01);
    ty2 = rasterFloor(f + yScale + 0.01);
  } else {
    ty = rasterFloor(f + 0.01);
    ty2 = rasterFloor(f + yScale - 0.01);
  }
  long long W = std::llabs((long long)tx2 - tx), H = std::llabs((long long)ty2 - ty);
  long long xSign = xScale >= 0 ? 1 : -1, ySign = yScale >= 0 ? 1 : -1;
  // Corner offsets from the origin corner, shears included, kept in 64 bits so that extreme
  // matrices do not overflow before the clamp below.
  long long urx = xSign * W, ury = (long long)(yShear * urx);
  long long llx = rasterFloor(xShear * ySign * H + 0.5), lly = ySign * H + (long long)(yShear * llx);
  long long lrx = urx + llx, lry = ySign * H + (long long)(yShear * lrx);
  long long cx[4], cy[4];
  if (!rot) {
    long long px[4] = {0, urx, llx, lrx}, py[4] = {0, ury, lly, lry};
    for (int i = 0; i < 4; ++i) cx[i] = tx + px[i], cy[i] = ty + py[i];
  } else {
    // Undoes the quarter turn: an offset (u, v) in the turned axes becomes (v, -u) on the device.
    long long px[4] = {0, ury, lly, lry}, py[4] = {0, -urx, -llx, -lrx};
    for (int i = 0; i < 4; ++i) cx[i] = tx + px[i], cy[i] = ty + py[i];
  }
  auto clampI = [](long long v) {
    return (int)std::clamp(v, -(long long)rasterCoordLimit, (long long)rasterCoordLimit);
  };
  int xMin = clampI(*std::min_element(cx, cx + 4)), xMax = clampI(*std::max_element(cx, cx + 4));
  int yMin = clampI(*std::min_element(cy, cy + 4)), yMax = clampI(*std::max_element(cy, cy + 4));
  // A box that is only partly inside the clip counts as visible.
  return state->clip->testRect(xMin, yMin, xMax, yMax) != ClipAllOutside;
}

namespace {

// The window, or the whole picture; false for an empty or stray window.
bool windowOf(const RasterScaleWindow *window, int scaledWidth, int scaledHeight, RasterScaleWindow *win) {
  *win = window ? *window : RasterScaleWindow{0, 0, scaledWidth, scaledHeight};
  // Subtracting the window size from the picture size avoids an overflow in x + w. It also rejects
  // a window larger than the picture, as the difference is then negative while x is at least 0.
  return win->w >= 1 && win->h >= 1 && win->x >= 0 && win->y >= 0 && win->x <= scaledWidth - win->w &&
         win->y <= scaledHeight - win->h;
}

} // namespace

// Returns a new bitmap the size of the window, holding coverage from 0 to 255, which the caller
// must delete. Sizes below 1, a window outside the picture or a failed bitmap give nullptr before
// any row is read from src.
RasterBitmap *Raster::scaleMask(MaskRowSource src, void *data, int srcWidth, int srcHeight, int scaledWidth,
                                int scaledHeight, const RasterScaleWindow *window) {
  RasterScaleWindow win;
  if (srcWidth < 1 || srcHeight < 1 || scaledWidth < 1 || scaledHeight < 1) return nullptr;
  if (!windowOf(window, scaledWidth, scaledHeight, &win)) return nullptr;
  RasterBitmap *dest = new RasterBitmap(win.w, win.h, 1, Mono8, 0, 1);
  if (!dest->isOk()) {
    delete dest;
    return nullptr;
  }
  auto read = [&](unsigned char *line, unsigned char *) {
    if (!src(data, line)) return false;
    // Any non-zero sample becomes 1, because the mask scale K in scaleRows assumes sums of zeros
    // and ones.
    for (int x = 0; x < srcWidth; ++x) line[x] = line[x] ? 1 : 0;
    return true;
  };
  scaleRows(read, srcWidth, srcHeight, scaledWidth, scaledHeight, 1, false, true, win, dest);
  return dest;
}

// Works like scaleMask, but averages or repeats nCompsA colour bytes per pixel, plus an alpha byte
// if srcAlpha is set. nCompsA has to match srcMode, since it sets how many bytes are written to
// each row of the new bitmap. The caller owns the result.
RasterBitmap *Raster::scaleImage(ImageRowSource src, void *data, RasterColorMode srcMode, int nCompsA, int srcAlpha,
                                 int srcWidth, int srcHeight, int scaledWidth, int scaledHeight,
                                 const RasterScaleWindow *window) {
  RasterScaleWindow win;
  if (srcWidth < 1 || srcHeight < 1 || scaledWidth < 1 || scaledHeight < 1) return nullptr;
  if (!windowOf(window, scaledWidth, scaledHeight, &win)) return nullptr;
  RasterBitmap *dest = new RasterBitmap(win.w, win.h, 1, srcMode, srcAlpha, 1);
  if (!dest->isOk()) {
    delete dest;
    return nullptr;
  }
  auto read = [&](unsigned char *line, unsigned char *alphaLine) { return src(data, line, alphaLine) != 0; };
  // Three-byte pictures keep the R, G, B order of the row sources; the pipe
  // takes colours in that order for both three-byte modes.
  scaleRows(read, srcWidth, srcHeight, scaledWidth, scaledHeight, nCompsA, srcAlpha != 0, false, win, dest);
  return dest;
}

// Swaps rows from both ends towards the middle; with an odd height the middle row stays where it
// is. The alpha plane is flipped along with the colours, otherwise it would no longer match them.
void Raster::vertFlipImage(RasterBitmap *img, int width, int height, int nCompsA) {
  std::vector<unsigned char> tmp((size_t)width * nCompsA);
  for (int i = 0, j = height - 1; i < j; ++i, --j) {
    unsigned char *a = img->row(i), *b = img->row(j);
    memcpy(tmp.data(), a, tmp.size());
    memcpy(a, b, tmp.size());
    memcpy(b, tmp.data(), tmp.size());
    if (img->alpha) {
      unsigned char *p = img->alphaRow(i), *q = img->alphaRow(j);
      std::swap_ranges(p, p + width, q);
    }
  }
}

// Paints the fill colour with the mask bytes as shape. The caller passes the clip result of the
// whole box, and ClipAllInside turns off clipping per span.
void Raster::blitMask(RasterBitmap *mask, int xDest, int yDest, RasterClipResult clipRes) {
  RasterPipe pipe;
  pipeInit(&pipe, state->fillColor, alphaByte(state->fillAlpha), 1, 0);
  RasterClip *clip = state->clip;
  int x0 = xDest, x1 = xDest + mask->width, y0 = yDest, y1 = yDest + mask->height;
  if (clipRes != ClipAllInside) {
    x0 = std::max(x0, clip->getXMinI());
    x1 = std::min(x1, clip->getXMaxI() + 1);
    y0 = std::max(y0, clip->getYMinI());
    y1 = std::min(y1, clip->getYMaxI() + 1);
  }
  // The bitmap's bounds apply even when the clip test said all inside.
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, bitmap->width);
  y1 = std::min(y1, bitmap->height);
  if (x0 >= x1) return;
  RasterSpanClipper clipper(this, &pipe, clipRes == ClipAllInside ? RasterSpanClipKind::none : spanClipKind());
  for (int y = y0; y < y1; ++y) clipper.draw(x0, x1 - 1, y, mask->row(y - yDest) + (x0 - xDest), nullptr);
}

// Draws an inner rectangle straight through the pipe and passes the edges around it to
// blitImageClipped. x0, y0, x1 and y1 are image coordinates with exclusive ends.
void Raster::blitImage(RasterBitmap *img, int srcAlpha, int xDest, int yDest, RasterClipResult clipRes) {
  int w = img->width, h = img->height;
  RasterClip *clip = state->clip;
  int x0, y0, x1, y1;
  if (clipRes == ClipAllInside) {
    x0 = 0, y0 = 0, x1 = w, y1 = h;
  } else if (clip->getNumPaths()) {
    // With clip paths no part is known to be fully inside, so the inner rectangle is made empty at
    // the far corner. The top strip below then has height h and covers the whole image.
    x0 = x1 = w;
    y0 = y1 = h;
  } else {
    // Keeps only pixels wholly inside the clip rectangle by rounding the low edge up and the high
    // edge down. For a clip from 10.3 to 20.7 and xDest 0, columns 11 to 19 are inner, while 10
    // and 20 go to the clipped strips.
    x0 = std::max(-rasterFloor(-clip->getXMin()) - xDest, 0);
    y0 = std::max(-rasterFloor(-clip->getYMin()) - yDest, 0);
    x1 = std::max(x0, std::min(rasterFloor(clip->getXMax()) - xDest, w));
    y1 = std::max(y0, std::min(rasterFloor(clip->getYMax()) - yDest, h));
  }
  // The unclipped region never leaves the bitmap.
  x0 = std::clamp(x0, std::min(-xDest, w), w);
  y0 = std::clamp(y0, std::min(-yDest, h), h);
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  // x0 and y0 are at most w and h by now, so the clamp ranges are valid, and the ends cannot fall
  // below the starts.
  x1 = std::clamp(std::min(x1, bitmap->width - xDest), x0, w);
  y1 = std::clamp(std::min(y1, bitmap->height - yDest), y0, h);
  const int nc = rasterColorModeNComps[img->mode];
  if (x0 < x1 && y0 < y1) {
    RasterPipe pipe;
    pipeInit(&pipe, nullptr, alphaByte(state->fillAlpha), srcAlpha, 0);
    for (int y = y0; y < y1; ++y) {
      unsigned char *a = srcAlpha && img->alpha ? img->alphaRow(y) + x0 : nullptr;
      pipe.draw(xDest + x0, xDest + x1 - 1, yDest + y, a, img->row(y) + (size_t)x0 * nc);
    }
  }
  // The top and bottom strips take the full width, the side strips only the rows between them. No
  // pixel is therefore drawn twice, which would show with partial alpha. An inner part of 10..90
  // by 5..45 in a 100 x 50 image leaves two 100 x 5 and two 10 x 40 strips.
  if (y0 > 0) blitImageClipped(img, srcAlpha, 0, 0, xDest, yDest, w, y0);
  if (y1 < h) blitImageClipped(img, srcAlpha, 0, y1, xDest, yDest + y1, w, h - y1);
  if (x0 > 0 && y0 < y1) blitImageClipped(img, srcAlpha, 0, y0, xDest, yDest + y0, x0, y1 - y0);
  if (x1 < w && y0 < y1) blitImageClipped(img, srcAlpha, x1, y0, xDest + x1, yDest + y0, w - x1, y1 - y0);
}

void Raster::blitImageClipped(RasterBitmap *img, int srcAlpha, int xSrc, int ySrc, int xDest, int yDest, int w, int h) {
  // Cutting off the left part moves the source start by the same amount: xDest = -3 with w = 10
  // becomes xDest = 0, w = 7 and xSrc 3 further right.
  if (xDest < 0) {
    xSrc -= xDest;
    w += xDest;
    xDest = 0;
  }
  if (yDest < 0) {
    ySrc -= yDest;
    h += yDest;
    yDest = 0;
  }
  w = std::min(w, bitmap->width - xDest);
  h = std::min(h, bitmap->height - yDest);
  if (w < 1 || h < 1) return;
  const int nc = rasterColorModeNComps[img->mode];
  RasterPipe pipe;
  pipeInit(&pipe, nullptr, alphaByte(state->fillAlpha), 1, 0);
  RasterSpanClipper clipper(this, &pipe, spanClipKind());
  int x0 = xDest, x1 = xDest + w - 1;
  for (int k = 0; k < h; ++k) {
    unsigned char *shape = srcAlpha && img->alpha ? img->alphaRow(ySrc + k) + xSrc : nullptr;
    clipper.draw(x0, x1, yDest + k, shape, img->row(ySrc + k) + (size_t)xSrc * nc);
  }
}

// Cuts the half-open device box to the clip's bounds and the bitmap, and expresses the rest as a
// window of the scaled picture. The clip's integer bounds are inclusive, hence the + 1. Returns
// false, leaving win untouched, when nothing is left.
bool Raster::visibleWindow(int x0, int y0, int x1, int y1, bool flip, RasterScaleWindow *win) {
  RasterClip *clip = state->clip;
  int vx0 = std::max({x0, clip->getXMinI(), 0}), vx1 = std::min({x1, clip->getXMaxI() + 1, bitmap->width});
  int vy0 = std::max({y0, clip->getYMinI(), 0}), vy1 = std::min({y1, clip->getYMaxI() + 1, bitmap->height});
  if (vx0 >= vx1 || vy0 >= vy1) return false;
  // A flipped picture's first rows land at the bottom of its box.
  *win = {vx0 - x0, flip ? y1 - vy1 : vy0 - y0, vx1 - vx0, vy1 - vy0};
  return true;
}

// Returns rasterErrDeclined for a singular matrix, and on the scale-only path also when the window
// is too large or scaling fails. Returns 0 when drawn or when there is nothing to draw. glyphMode
// affects only the general path.
int Raster::fillImageMask(MaskRowSource src, void *data, int w, int h, double *mat, int glyphMode) {
  if (std::fabs(mat[0] * mat[3] - mat[1] * mat[2]) < singularDet) return rasterErrDeclined;
  if (w < 1 || h < 1) return 0;
  // Only an upright or vertically flipped picture takes the short path; one mirrored in x has a
  // negative mat[0] and goes through inverse mapping.
  if (mat[0] > 0 && mat[1] == 0 && mat[2] == 0 && mat[3] != 0) {
    bool flip = mat[3] < 0;
    int x0, x1, y0, y1;
    rasterImageSpan(mat[4], mat[0] + mat[4], &x0, &x1);
    // A negative mat[3] puts the far edge first, so the ends are swapped to pass the lower one
    // first.
    rasterImageSpan(flip ? mat[3] + mat[5] : mat[5], flip ? mat[5] : mat[3] + mat[5], &y0, &y1);
    RasterClipResult clipRes = (RasterClipResult)state->clip->testRect(x0, y0, x1 - 1, y1 - 1);
    if (clipRes == ClipAllOutside) return 0;
    RasterScaleWindow win;
    if (!visibleWindow(x0, y0, x1, y1, flip, &win)) return 0;
    if (tooLarge(win.w, win.h, 1)) return rasterErrDeclined;
    RasterBitmap *scaled = scaleMask(src, data, w, h, x1 - x0, y1 - y0, &win);
    if (!scaled) return rasterErrDeclined;
    if (flip) vertFlipImage(scaled, win.w, win.h, 1);
    // Undoes the flip in visibleWindow. For a box from 10 to 110 of which rows 10 to 39 show,
    // win.y is 70 and win.h is 30, so the top row lands at 110 - 70 - 30 = 10.
    blitMask(scaled, x0 + win.x, flip ? y1 - win.y - win.h : y0 + win.y, clipRes);
    delete scaled;
    return 0;
  }
  arbitraryTransformMask(src, data, w, h, mat, glyphMode);
  return 0;
}

int Raster::drawImage(ImageRowSource src, void *data, RasterColorMode srcMode, int srcAlpha, int w, int h,
                      double *mat) {
  RasterColorMode mode = bitmap->mode;
  // One-bit and eight-bit grey bitmaps both take Mono8 rows; any other bitmap needs rows in its
  // own mode.
  bool ok = (mode == Mono1 || mode == Mono8) ? srcMode == Mono8 : srcMode == mode;
  if (!ok) return rasterErrModeMismatch;
  const int nc = rasterColorModeNComps[srcMode];
  if (std::fabs(mat[0] * mat[3] - mat[1] * mat[2]) < singularDet) return rasterErrDeclined;
  if (w < 1 || h < 1) return 0;
  if (mat[0] > 0 && mat[1] == 0 && mat[2] == 0 && mat[3] != 0) {
    bool flip = mat[3] < 0;
    int x0, x1, y0, y1;
    rasterImageSpan(mat[4], mat[0] + mat[4], &x0, &x1);
    rasterImageSpan(flip ? mat[3] + mat[5] : mat[5], flip ? mat[5] : mat[3] + mat[5], &y0, &y1);
    RasterClipResult clipRes = (RasterClipResult)state->clip->testRect(x0, y0, x1 - 1, y1 - 1);
    if (clipRes == ClipAllOutside) return 0;
    RasterScaleWindow win;
    if (!visibleWindow(x0, y0, x1, y1, flip, &win)) return 0;
    // The alpha plane adds one byte per pixel to the size being checked.
    if (tooLarge(win.w, win.h, nc + (srcAlpha ? 1 : 0))) return rasterErrDeclined;
    RasterBitmap *scaled = scaleImage(src, data, srcMode, nc, srcAlpha, w, h, x1 - x0, y1 - y0, &win);
    if (!scaled) return rasterErrDeclined;
    if (flip) vertFlipImage(scaled, win.w, win.h, nc);
    blitImage(scaled, srcAlpha, x0 + win.x, flip ? y1 - win.y - win.h : y0 + win.y, clipRes);
    delete scaled;
    return 0;
  }
  arbitraryTransformImage(src, data, srcMode, nc, srcAlpha, w, h, mat);
  return 0;
}

namespace {

// Device geometry of a picture under a general matrix: its device box,
// its scaled size and the inverse of the scaled matrix.
struct ArbitraryFrame {
  int xMin, yMin, xMax, yMax; // xMax and yMax exclusive
  double cyMin, cyMax;        // extreme corner heights
  int scaledWidth, scaledHeight;
  // Takes a device offset (dx, dy) from the matrix origin to the scaled picture: column dx * ir00
  // + dy * ir10, row dx * ir01 + dy * ir11.
  double ir00, ir01, ir10, ir11;
  double cx[4], cy[4];
};

// The number of device pixels touched between e and e + p, whichever way p points. It is at least
// 1, so makeFrame can divide by it even when the glyph rule gives an empty span.
int extent(double p, double e, int glyph) {
  long long v = p >= 0 ? (long long)upperCoord(p + e, glyph) - lowerCoord(e, glyph)
                       : (long long)upperCoord(e, glyph) - lowerCoord(p + e, glyph);
  return (int)std::clamp(v, 1LL, (long long)rasterCoordLimit);
}

// Fills the frame from the images of the unit square's corners. On false the inverse is not set,
// so the frame must not be used.
bool makeFrame(double *mat, int glyph, ArbitraryFrame *fr) {
  double cx[4] = {mat[4], mat[2] + mat[4], mat[0] + mat[2] + mat[4], mat[0] + mat[4]};
  double cy[4] = {mat[5], mat[3] + mat[5], mat[1] + mat[3] + mat[5], mat[1] + mat[5]};
  fr->xMin = fr->yMin = INT_MAX;
  fr->xMax = fr->yMax = INT_MIN;
  fr->cyMin = cy[0];
  fr->cyMax = cy[0];
  for (int k = 0; k < 4; ++k) {
    fr->cx[k] = cx[k];
    fr->cy[k] = cy[k];
    fr->xMin = std::min(fr->xMin, lowerCoord(cx[k], glyph));
    fr->xMax = std::max(fr->xMax, upperCoord(cx[k], glyph));
    fr->yMin = std::min(fr->yMin, lowerCoord(cy[k], glyph));
    fr->yMax = std::max(fr->yMax, upperCoord(cy[k], glyph));
    fr->cyMin = std::min(fr->cyMin, cy[k]);
    fr->cyMax = std::max(fr->cyMax, cy[k]);
  }
  // Each side gets the larger of its horizontal and vertical extents. With mat[0] = 30, mat[1] =
  // 40 and no offset, these are 31 and 41 pixels, so the scaled width is 41.
  fr->scaledWidth = std::max(extent(mat[0], mat[4], glyph), extent(mat[1], mat[5], glyph));
  fr->scaledHeight = std::max(extent(mat[2], mat[4], glyph), extent(mat[3], mat[5], glyph));
  double r00 = mat[0] / fr->scaledWidth, r01 = mat[1] / fr->scaledWidth;
  double r10 = mat[2] / fr->scaledHeight, r11 = mat[3] / fr->scaledHeight;
  double det = r00 * r11 - r01 * r10;
  if (std::fabs(det) < singularDet) return false;
  fr->ir00 = r11 / det;
  fr->ir01 = -r01 / det;
  fr->ir10 = -r10 / det;
  fr->ir11 = r00 / det;
  return true;
}

// The x range [*xl, *xr] where the line at height Y crosses the picture.
bool crossing(const ArbitraryFrame &fr, double *mat, double Y, double *xl, double *xr) {
  double lo = -1e300, hi = 1e300;
  // Scaled-picture column and row along the line: A + X * slope.
  const double slopes[2] = {fr.ir00, fr.ir01};
  // The scaled column and row at device x = 0 on this line. Each must stay between 0 and its
  // limit, and the crossing is where both ranges of X overlap.
  const double bases[2] = {-mat[4] * fr.ir00 + (Y - mat[5]) * fr.ir10, -mat[4] * fr.ir01 + (Y - mat[5]) * fr.ir11};
  const double lims[2] = {(double)fr.scaledWidth, (double)fr.scaledHeight};
  for (int k = 0; k < 2; ++k) {
    // The coordinate does not change along the line, so it either rules out the whole line or sets
    // no bound. Dividing by such a slope would be meaningless.
    if (std::fabs(slopes[k]) < 1e-12) {
      if (bases[k] < -1e-9 || bases[k] > lims[k] + 1e-9) return false;
      continue;
    }
    // The X values at which the coordinate reaches 0 and its limit: a base of -5, a slope of 0.5
    // and a limit of 20 give 10 and 50. A negative slope reverses them, hence the swap.
    double a = -bases[k] / slopes[k], b = (lims[k] - bases[k]) / slopes[k];
    if (a > b) std::swap(a, b);
    lo = std::max(lo, a);
    hi = std::min(hi, b);
  }
  if (lo > hi) return false;
  *xl = lo;
  *xr = hi;
  return true;
}

// The window of the scaled picture that device pixels x0..x1 x y0..y1
// (inclusive) sample, with a pixel to spare against rounding.
RasterScaleWindow sampledWindow(const ArbitraryFrame &fr, const double *mat, int x0, int x1, int y0, int y1) {
  // The mapping is affine, so its extremes over the rectangle of pixel centres lie at the four
  // corners, and these suffice.
  double sMin = 0, sMax = 0, tMin = 0, tMax = 0;
  for (int i = 0; i < 4; ++i) {
    double dx = (i & 1 ? x1 : x0) + 0.5 - mat[4], dy = (i & 2 ? y1 : y0) + 0.5 - mat[5];
    double sx = dx * fr.ir00 + dy * fr.ir10, sy = dx * fr.ir01 + dy * fr.ir11;
    sMin = i ? std::min(sMin, sx) : sx;
    sMax = i ? std::max(sMax, sx) : sx;
    tMin = i ? std::min(tMin, sy) : sy;
    tMax = i ? std::max(tMax, sy) : sy;
  }
  // Clamps while still a double, so a far-off coordinate never reaches the int conversion out of
  // range.
  auto cell = [](double v, int n) { return (int)std::clamp(std::floor(v), 0.0, (double)(n - 1)); };
  int wx0 = std::max(cell(sMin, fr.scaledWidth) - 1, 0),
      wx1 = std::min(cell(sMax, fr.scaledWidth) + 1, fr.scaledWidth - 1);
  int wy0 = std::max(cell(tMin, fr.scaledHeight) - 1, 0),
      wy1 = std::min(cell(tMax, fr.scaledHeight) + 1, fr.scaledHeight - 1);
  return {wx0, wy0, wx1 - wx0 + 1, wy1 - wy0 + 1};
}

} // namespace

// Scales only the part of the mask that the visible pixels sample, then walks the device rows,
// finds each row's span with crossing and looks up every pixel through the inverse matrix. The
// looked-up bytes become the shape for the fill colour.
void Raster::arbitraryTransformMask(MaskRowSource src, void *data, int w, int h, double *mat, int glyphMode) {
  ArbitraryFrame fr;
  if (!makeFrame(mat, glyphMode, &fr)) return;
  RasterClip *clip = state->clip;
  RasterClipResult clipRes = (RasterClipResult)clip->testRect(fr.xMin, fr.yMin, fr.xMax - 1, fr.yMax - 1);
  if (clipRes == ClipAllOutside) return;
  int y0 = std::max({fr.yMin, clip->getYMinI(), 0}), y1 = std::min({fr.yMax - 1, clip->getYMaxI(), bitmap->height - 1});
  int vx0 = std::max({fr.xMin, clip->getXMinI(), 0}),
      vx1 = std::min({fr.xMax - 1, clip->getXMaxI(), bitmap->width - 1});
  if (y0 > y1 || vx0 > vx1) return;
  const RasterScaleWindow win = sampledWindow(fr, mat, vx0, vx1, y0, y1);
  if (tooLarge(win.w, win.h, 1)) return;
  RasterBitmap *scaled = scaleMask(src, data, w, h, fr.scaledWidth, fr.scaledHeight, &win);
  if (!scaled) return;
  RasterPipe pipe;
  pipeInit(&pipe, state->fillColor, alphaByte(state->fillAlpha), 1, 0);
  RasterSpanClipper clipper(this, &pipe, clipRes == ClipAllInside ? RasterSpanClipKind::none : spanClipKind());
  for (int y = y0; y <= y1; ++y) {
    // The centre of the first or last row can lie outside the picture's heights, where crossing
    // could find nothing. For heights 2.7 to 5.2, row 2 has its centre at 2.5 and is tested at 2.7
    // instead.
    double Y = std::clamp(y + 0.5, fr.cyMin, fr.cyMax), xl, xr;
    if (!crossing(fr, mat, Y, &xl, &xr)) continue;
    int xa = lowerCoord(xl, glyphMode), xb = upperCoord(xr, glyphMode);
    // Under the glyph rule a thin part can cover no pixel centre; it still gets one pixel, so that
    // fine strokes do not vanish.
    if (xa == xb) ++xb;
    xa = std::max(xa, 0);
    xb = std::min(xb, bitmap->width);
    if (xb <= xa) continue;
    for (int x = xa; x < xb; ++x) {
      double dx = x + 0.5 - mat[4], dy = y + 0.5 - mat[5];
      // The span is cut to the bitmap but not to the clip, so it can include pixels outside the
      // window. Clamping keeps the lookup inside scaled, and the span clipper deals with those
      // pixels afterwards.
      int sx = std::clamp(rasterFloor(dx * fr.ir00 + dy * fr.ir10), win.x, win.x + win.w - 1) - win.x;
      int sy = std::clamp(rasterFloor(dx * fr.ir01 + dy * fr.ir11), win.y, win.y + win.h - 1) - win.y;
      shapeRow[x] = scaled->row(sy)[sx];
    }
    clipper.draw(xa, xb - 1, y, shapeRow + xa, nullptr);
  }
  delete scaled;
}

// Follows the same path as arbitraryTransformMask with the normal coordinate rule, but gathers a
// row of colours as well as a shape.
void Raster::arbitraryTransformImage(ImageRowSource src, void *data, RasterColorMode srcMode, int nCompsA, int srcAlpha,
                                     int w, int h, double *mat) {
  ArbitraryFrame fr;
  if (!makeFrame(mat, 0, &fr)) return;
  RasterClip *clip = state->clip;
  RasterClipResult clipRes = (RasterClipResult)clip->testRect(fr.xMin, fr.yMin, fr.xMax - 1, fr.yMax - 1);
  if (clipRes == ClipAllOutside) return;
  int y0 = std::max({fr.yMin, clip->getYMinI(), 0}), y1 = std::min({fr.yMax - 1, clip->getYMaxI(), bitmap->height - 1});
  int vx0 = std::max({fr.xMin, clip->getXMinI(), 0}),
      vx1 = std::min({fr.xMax - 1, clip->getXMaxI(), bitmap->width - 1});
  if (y0 > y1 || vx0 > vx1) return;
  const RasterScaleWindow win = sampledWindow(fr, mat, vx0, vx1, y0, y1);
  if (tooLarge(win.w, win.h, nCompsA + (srcAlpha ? 1 : 0))) return;
  RasterBitmap *scaled = scaleImage(src, data, srcMode, nCompsA, srcAlpha, w, h, fr.scaledWidth, fr.scaledHeight, &win);
  if (!scaled) return;
  RasterPipe pipe;
  pipeInit(&pipe, nullptr, alphaByte(state->fillAlpha), 1, 0);
  RasterSpanClipper clipper(this, &pipe, clipRes == ClipAllInside ? RasterSpanClipKind::none : spanClipKind());
  // Holds the colours of one span, starting at xa, whereas shapeRow is indexed by the device
  // column itself.
  std::vector<unsigned char> colorRow((size_t)bitmap->width * nCompsA + 1);
  for (int y = y0; y <= y1; ++y) {
    double Y = std::clamp(y + 0.5, fr.cyMin, fr.cyMax), xl, xr;
    if (!crossing(fr, mat, Y, &xl, &xr)) continue;
    // The end is floor + 1, so a span has at least one pixel before it is cut to the bitmap and
    // needs no widening as in the mask version.
    int xa = rasterFloor(xl), xb = rasterFloor(xr) + 1;
    xa = std::max(xa, 0);
    xb = std::min(xb, bitmap->width);
    if (xb <= xa) continue;
    // Starts from full coverage for the clipper to work on. Rows it rejects are skipped before any
    // colour is looked up.
    memset(shapeRow + xa, 255, xb - xa);
    unsigned char *shape;
    if (!clipper.clip(xa, xb - 1, y, shapeRow + xa, &shape)) continue;
    for (int x = xa; x < xb; ++x) {
      double dx = x + 0.5 - mat[4], dy = y + 0.5 - mat[5];
      int sx = std::clamp(rasterFloor(dx * fr.ir00 + dy * fr.ir10), win.x, win.x + win.w - 1) - win.x;
      int sy = std::clamp(rasterFloor(dx * fr.ir01 + dy * fr.ir11), win.y, win.y + win.h - 1) - win.y;
      memcpy(&colorRow[(size_t)(x - xa) * nCompsA], scaled->row(sy) + (size_t)sx * nCompsA, nCompsA);
      if (srcAlpha && scaled->alpha) shapeRow[x] = (unsigned char)roundDiv255(shapeRow[x] * scaled->alphaRow(sy)[sx]);
    }
    pipe.draw(xa, xb - 1, y, shape, colorRow.data());
  }
  delete scaled;
}
