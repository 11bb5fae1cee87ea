// The piece fills of smooth shadings: one triangle, a list of triangles and
// a path, each in the state's fill colour with a constant alpha. Piece
// edges are never anti-aliased (neighbouring pieces would leave seams);
// only a partial clip gives pixels a shape below 255.
#include <algorithm>
#include <cmath>
#include <vector>

#include "raster/Raster.h"
#include "raster/RasterBitmap.h"
#include "raster/RasterClip.h"
#include "raster/RasterLimits.h"
#include "raster/RasterPath.h"
#include "raster/RasterSpanClipper.h"
#include "raster/RasterState.h"
#include "raster/RasterXPathScanner.h"
#include "raster/TriangleRasterizer.h"

namespace {

unsigned char constAlpha(double a) {
  double v = std::floor(a * 255 + 0.5);
  if (!(v > 0)) return 0;
  return v >= 255 ? 255 : (unsigned char)v;
}

struct IntBox {
  int xMin, yMin, xMax, yMax;
};

// The box of integer vertices, widened one pixel to the left as the spans
// are (so that neighbouring triangles overlap instead of leaving gaps).
IntBox vertexBox(const int *v, int nPoints) {
  IntBox b{v[0], v[1], v[0], v[1]};
  for (int i = 1; i < nPoints; ++i) {
    b.xMin = std::min(b.xMin, v[2 * i]);
    b.xMax = std::max(b.xMax, v[2 * i]);
    b.yMin = std::min(b.yMin, v[2 * i + 1]);
    b.yMax = std::max(b.yMax, v[2 * i + 1]);
  }
  if (b.xMin > 0) --b.xMin;
  return b;
}

// Transforms (x, y) pairs and floors them to device pixels.
void toDevice(const double *pts, int nPoints, const double *m, int *out) {
  static const double identity[6] = {1, 0, 0, 1, 0, 0};
  if (!m) m = identity;
  for (int i = 0; i < nPoints; ++i) {
    double x = pts[2 * i], y = pts[2 * i + 1];
    out[2 * i] = rasterFloor(m[0] * x + m[2] * y + m[4]);
    out[2 * i + 1] = rasterFloor(m[1] * x + m[3] * y + m[5]);
  }
}

int spanLeft(int left) { return left > 0 ? left - 1 : left; }

} // namespace

// Draws the rows of one triangle. partial: the clip cuts its box; the
// clipper cuts each span by the clip's paths when it has any.
static void drawTriangleRows(Raster *r, RasterSpanClipper *clipper, const TriangleRasterizer &tr, const IntBox &box,
                             bool partial) {
  RasterClip *clip = r->state->clip;
  RasterBitmap *bm = r->bitmap;
  // The pipes never clip: spans stay inside the bitmap.
  int yLo = std::max(box.yMin, 0), yHi = std::min(box.yMax, bm->height - 1);
  int xLo = std::max(box.xMin, 0), xHi = std::min(box.xMax, bm->width - 1);
  if (partial) {
    yLo = std::max(yLo, clip->getYMinI());
    yHi = std::min(yHi, clip->getYMaxI());
    xLo = std::max(xLo, clip->getXMinI());
    xHi = std::min(xHi, clip->getXMaxI());
  }
  for (int y = yLo; y <= yHi; ++y) {
    int left, right;
    if (!tr.getScanline(y, &left, &right)) continue;
    int x0 = std::max(spanLeft(left), xLo), x1 = std::min(right, xHi);
    if (x0 > x1) continue;
    clipper->draw(x0, x1, y, nullptr, nullptr);
  }
}

// Spans of a shading piece under a clip with paths: anti-aliased where the
// rasteriser anti-aliases (aa), else pixel by pixel.
static RasterSpanClipKind pieceClipKind(bool usesShape, bool aa) {
  if (!usesShape) return RasterSpanClipKind::none;
  return aa ? RasterSpanClipKind::antialiased : RasterSpanClipKind::binary;
}

int Raster::fillTriangle(double x0, double y0, double x1, double y1, double x2, double y2, double *matrix) {
  const double pts[6] = {x0, y0, x1, y1, x2, y2};
  int v[6];
  toDevice(pts, 3, matrix, v);
  IntBox box = vertexBox(v, 3);
  RasterClip *clip = state->clip;
  int res = clip->testRect(box.xMin, box.yMin, box.xMax, box.yMax);
  if (res == ClipAllOutside) return 0;
  TriangleRasterizer tr(v[0], v[1], v[2], v[3], v[4], v[5]);
  bool partial = res == ClipPartial;
  bool usesShape = partial && clip->getNumPaths() > 0;
  RasterPipe pipe;
  pipeInit(&pipe, state->fillColor, constAlpha(state->fillAlpha), usesShape, 0);
  RasterSpanClipper clipper(this, &pipe, pieceClipKind(usesShape, vectorAntialias && aaRows && !inShading));
  drawTriangleRows(this, &clipper, tr, box, partial);
  return 0;
}

int Raster::fillTriangles(double *points, int n, double *matrix) {
  if (n <= 0 || !points) return 0;
  std::vector<int> v((size_t)n * 6);
  toDevice(points, 3 * n, matrix, v.data());
  RasterClip *clip = state->clip;
  IntBox all = vertexBox(v.data(), 3 * n);
  int res = clip->testRect(all.xMin, all.yMin, all.xMax, all.yMax);
  if (res == ClipAllOutside) return 0;
  unsigned char alpha = constAlpha(state->fillAlpha);
  bool aaClip = vectorAntialias && aaRows && !inShading;
  RasterPipe plain;
  pipeInit(&plain, state->fillColor, alpha, 0, 0);
  RasterSpanClipper plainSpans(this, &plain, RasterSpanClipKind::none);
  RasterPipe shaped;
  RasterSpanClipper shapedSpans(this, &shaped, pieceClipKind(true, aaClip));
  bool shapedReady = false;
  for (int i = 0; i < n; ++i) {
    const int *t = &v[(size_t)i * 6];
    TriangleRasterizer tr(t[0], t[1], t[2], t[3], t[4], t[5]);
    if (res == ClipAllInside) {
      drawTriangleRows(this, &plainSpans, tr, vertexBox(t, 3), false);
      continue;
    }
    IntBox box = vertexBox(t, 3);
    int r = clip->testRect(box.xMin, box.yMin, box.xMax, box.yMax);
    if (r == ClipAllOutside) continue;
    if (r == ClipAllInside) {
      drawTriangleRows(this, &plainSpans, tr, box, false);
      continue;
    }
    bool usesShape = clip->getNumPaths() > 0;
    if (!usesShape) {
      drawTriangleRows(this, &plainSpans, tr, box, true);
      continue;
    }
    if (!shapedReady) {
      pipeInit(&shaped, state->fillColor, alpha, 1, 0);
      shapedReady = true;
    }
    drawTriangleRows(this, &shapedSpans, tr, box, true);
  }
  return 0;
}

int Raster::fillShadingPath(RasterPath *path, int eo, double *matrix, double flatness) {
  double identity[6] = {1, 0, 0, 1, 0, 0};
  if (!matrix) matrix = identity;
  if (flatness < 1) flatness = state->flatness;
  RasterClip *clip = state->clip;
  RasterXPathScanner scanner(eo, 0, clip->getYMinI(), clip->getYMaxI(), clip->getXMinI(), clip->getXMaxI());
  scanner.addPath(path, matrix, flatness);
  scanner.computeIntersections();
  if (!scanner.isOk()) return rasterRefuseComplexPath();
  if (scanner.getXMax() < scanner.getXMin() || scanner.getYMax() < scanner.getYMin()) return 0;
  int res = clip->testRect(scanner.getXMin(), scanner.getYMin(), scanner.getXMax(), scanner.getYMax());
  if (res == ClipAllOutside) return 0;
  bool partial = res == ClipPartial;
  bool usesShape = partial && clip->getNumPaths() > 0;
  RasterPipe pipe;
  pipeInit(&pipe, state->fillColor, constAlpha(state->fillAlpha), usesShape, 0);
  RasterSpanClipper clipper(this, &pipe, pieceClipKind(usesShape, vectorAntialias && aaRows));
  int yLo = std::max(scanner.getYMin(), 0), yHi = std::min(scanner.getYMax(), bitmap->height - 1);
  int xLo = std::max(scanner.getXMin(), 0), xHi = std::min(scanner.getXMax(), bitmap->width - 1);
  if (partial) {
    yLo = std::max(yLo, clip->getYMinI());
    yHi = std::min(yHi, clip->getYMaxI());
    xLo = std::max(xLo, clip->getXMinI());
    xHi = std::min(xHi, clip->getXMaxI());
  }
  for (int y = yLo; y <= yHi; ++y) {
    int x0, x1;
    while (scanner.getNextSpan(y, &x0, &x1)) {
      x0 = std::max(x0, xLo);
      x1 = std::min(x1, xHi);
      if (x0 > x1) continue;
      clipper.draw(x0, x1, y, nullptr, nullptr);
    }
  }
  return 0;
}
