// The raster output device's tiling patterns: one cell is drawn into a
// bitmap of its own and stamped at every tile, so the pattern's content is
// interpreted once per fill; cells too large for that are drawn tile by
// tile as forms. The tile count is bounded and the abort check polled, so
// that no lattice, however fine, can stall the page.
#include <algorithm>
#include <cmath>

#include "pdf/config/GlobalParams.h"
#include "pdf/gfx/GfxState.h"
#include "pdf/interp/Gfx.h"
#include "raster/Raster.h"
#include "raster/RasterBitmap.h"
#include "raster/RasterClip.h"
#include "raster/RasterState.h"
#include "render/RasterOutputDev.h"
#include "render/RasterOutputDevInternal.h"
#include "util/Error.h"

namespace {

// Stamps between two polls of the abort check.
constexpr int stampsPerAbortPoll = 256;
// Stamped pixels one fill may composite: this many times the clip's area,
// and at least minStampPixels. Tiles far finer than their cell overlap
// without end otherwise (a million tiles of a page-sized cell).
constexpr long long maxStampOverdraw = 64;
constexpr long long minStampPixels = 1LL << 20;

void transform(const double *m, double x, double y, double *tx, double *ty) {
  *tx = m[0] * x + m[2] * y + m[4];
  *ty = m[1] * x + m[3] * y + m[5];
}

} // namespace

void RasterOutputDev::tilingPatternFill(GfxState *state, Gfx *gfx, Object *strRef, int, GfxResources *resources,
                                        double *mat, double *bbox, int x0, int y0, int x1, int y1, double xStep,
                                        double yStep) {
  // The device box of one cell.
  const double *ctm = state->getCTM();
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  for (int i = 0; i < 4; ++i) {
    double px, py, dx, dy;
    transform(mat, bbox[i & 1 ? 2 : 0], bbox[i & 2 ? 3 : 1], &px, &py);
    transform(ctm, px, py, &dx, &dy);
    xMin = i == 0 ? dx : std::min(xMin, dx);
    xMax = i == 0 ? dx : std::max(xMax, dx);
    yMin = i == 0 ? dy : std::min(yMin, dy);
    yMax = i == 0 ? dy : std::max(yMax, dy);
  }
  if (!std::isfinite(xMin) || !std::isfinite(xMax) || !std::isfinite(yMin) || !std::isfinite(yMax)) return;
  if (xMin == xMax || yMin == yMax) return;
  if (!std::isfinite(xStep) || !std::isfinite(yStep)) return;
  // With a step of 0 every tile of a row (or column) lands on the first.
  if (xStep == 0 && x1 > x0) x1 = x0 + 1;
  if (yStep == 0 && y1 > y0) y1 = y0 + 1;
  long long nx = (long long)x1 - x0, ny = (long long)y1 - y0;
  if (nx <= 0 || ny <= 0) return;
  if (nx > maxTilesPerFill / ny) {
    error(errSyntaxError, -1, "Too many tiles in tiling pattern fill");
    return;
  }

  double fx0 = std::floor(xMin), fy0 = std::floor(yMin);
  double wd = std::ceil(xMax) - fx0, hd = std::ceil(yMax) - fy0;
  bool stamp =
      wd * hd <= maxPatternCellPixels && std::fabs(fx0) < rasterCoordLimit && std::fabs(fy0) < rasterCoordLimit;
  // A cell that the bitmap budget cannot hold is drawn tile by tile.
  if (stamp && bitmapBytes((int)wd, (int)hd, colorMode, 1) > maxBitmapBytes - bytesInUse()) stamp = false;
  if (!stamp) {
    drawPatternTiles(state, gfx, strRef, resources, mat, bbox, x0, y0, x1, y1, xStep, yStep);
    return;
  }
  const int ix0 = (int)fx0, iy0 = (int)fy0, w = (int)wd, h = (int)hd;

  // Draw the cell into its own bitmap, the page's set aside.
  raster->flushGlyphs();
  RasterBitmap *savedBitmap = bitmap;
  Raster *savedRaster = raster;
  TranspGroup *savedGroups = transpGroupStack;
  T3GlyphStack *savedGlyphs = t3GlyphStack;
  PatternCell record{savedBitmap, savedRaster, patternCellStack};
  patternCellStack = &record;
  RasterBitmap *cell = new RasterBitmap(w, h, bitmapRowPad, colorMode, 1, bitmapTopDown);
  bitmap = cell;
  raster = new Raster(cell, vectorAntialias, savedRaster->getScreen());
  raster->minLineWidth = globalParams ? globalParams->getMinLineWidth() : 0;
  raster->setStrokeAdjust(savedRaster->getStrokeAdjust());
  raster->setFillColor(savedRaster->getFillColor());
  raster->setStrokeColor(savedRaster->getStrokeColor());
  unsigned char clear[3] = {0, 0, 0};
  raster->clear(clear, 0);
  double cxMin, cyMin, cxMax, cyMax;
  state->getClipBBox(&cxMin, &cyMin, &cxMax, &cyMax);
  state->shiftCTM(-ix0, -iy0);
  updateCTM(state, 0, 0, 0, 0, 0, 0);
  state->setClipBBox(0, 0, w, h);
  drawPatternCell(gfx, strRef, resources, mat, bbox);
  // Whatever the content left open belongs to the cell.
  while (t3GlyphStack != savedGlyphs || transpGroupStack != savedGroups) {
    if (t3GlyphStack != savedGlyphs && (transpGroupStack == savedGroups || t3GlyphStack->seq > transpGroupStack->seq)) {
      popType3Glyph();
    } else {
      popGroup();
    }
  }
  raster->flushGlyphs();
  state->shiftCTM(ix0, iy0);
  state->setClipBBox(cxMin, cyMin, cxMax, cyMax);
  delete raster;
  raster = savedRaster;
  bitmap = savedBitmap;
  patternCellStack = record.next;
  updateCTM(state, 0, 0, 0, 0, 0, 0);
  raster->setOverprintMask(0xffffffff);

  // Stamp it at every tile that reaches the clip.
  const double *m = state->getCTM();
  RasterClip *clip = raster->getClip();
  int stamps = 0;
  long long clipArea =
      ((long long)clip->getXMaxI() - clip->getXMinI() + 1) * ((long long)clip->getYMaxI() - clip->getYMinI() + 1);
  long long pixelBudget = std::max(minStampPixels, maxStampOverdraw * std::max(clipArea, 0LL));
  long long pixelsStamped = 0;
  for (int y = y0; y < y1; ++y) {
    if (abortCheck && abortCheck(abortCheckData)) break;
    bool aborted = false;
    for (int x = x0; x < x1; ++x) {
      double tx = x * xStep, ty = y * yStep;
      double u = mat[0] * tx + mat[2] * ty, v = mat[1] * tx + mat[3] * ty;
      int dx = rasterFloor(m[0] * u + m[2] * v + ix0 + 0.5);
      int dy = rasterFloor(m[1] * u + m[3] * v + iy0 + 0.5);
      if (dx > clip->getXMaxI() || dy > clip->getYMaxI() || dx + w - 1 < clip->getXMinI() ||
          dy + h - 1 < clip->getYMinI())
        continue;
      long long visW = (long long)std::min(dx + w - 1, clip->getXMaxI()) - std::max(dx, clip->getXMinI()) + 1;
      long long visH = (long long)std::min(dy + h - 1, clip->getYMaxI()) - std::max(dy, clip->getYMinI()) + 1;
      pixelsStamped += visW * visH;
      if (pixelsStamped > pixelBudget) {
        error(errSyntaxError, -1, "Tiling pattern tiles overlap too much; the rest of the fill is skipped");
        aborted = true;
        break;
      }
      raster->composite(cell, 0, 0, dx, dy, w, h, 0, 0);
      if (++stamps % stampsPerAbortPoll == 0 && abortCheck && abortCheck(abortCheckData)) {
        aborted = true;
        break;
      }
    }
    if (aborted) break;
  }
  delete cell;
}

void RasterOutputDev::drawPatternCell(Gfx *gfx, Object *strRef, GfxResources *resources, const double *mat,
                                      const double *bbox) {
  if (gfx) gfx->drawForm(strRef, resources, mat, bbox, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr);
}

// Each tile drawn as a form through the interpreter, under the same
// overdraw budget as stamped tiles: large cells at a fine step would
// otherwise paint the clip's area once per tile.
void RasterOutputDev::drawPatternTiles(GfxState *state, Gfx *gfx, Object *strRef, GfxResources *resources, double *mat,
                                       double *bbox, int x0, int y0, int x1, int y1, double xStep, double yStep) {
  const double *ctm = state->getCTM();
  RasterClip *clip = raster->getClip();
  const double cx0 = clip->getXMinI(), cy0 = clip->getYMinI(), cx1 = clip->getXMaxI() + 1.0,
               cy1 = clip->getYMaxI() + 1.0;
  const double clipArea = std::max(cx1 - cx0, 0.0) * std::max(cy1 - cy0, 0.0);
  const double pixelBudget = std::max((double)minStampPixels, (double)maxStampOverdraw * clipArea);
  double pixelsDrawn = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      double tx = x * xStep, ty = y * yStep;
      double tm[6] = {
          mat[0], mat[1], mat[2], mat[3], tx * mat[0] + ty * mat[2] + mat[4], tx * mat[1] + ty * mat[3] + mat[5]};
      if (!isBoxVisible(bbox[0], bbox[1], bbox[2], bbox[3], 0, tm, state, nullptr)) continue;
      // The tile's device box, cut to the clip.
      double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
      for (int i = 0; i < 4; ++i) {
        double u, v, dx, dy;
        transform(tm, bbox[i & 1 ? 2 : 0], bbox[i & 2 ? 3 : 1], &u, &v);
        transform(ctm, u, v, &dx, &dy);
        xMin = i ? std::min(xMin, dx) : dx;
        xMax = i ? std::max(xMax, dx) : dx;
        yMin = i ? std::min(yMin, dy) : dy;
        yMax = i ? std::max(yMax, dy) : dy;
      }
      pixelsDrawn += std::max(std::min(xMax, cx1) - std::max(xMin, cx0), 0.0) *
                     std::max(std::min(yMax, cy1) - std::max(yMin, cy0), 0.0);
      if (pixelsDrawn > pixelBudget) {
        error(errSyntaxError, -1, "Tiling pattern tiles overlap too much; the rest of the fill is skipped");
        return;
      }
      drawPatternCell(gfx, strRef, resources, tm, bbox);
      if (abortCheck && abortCheck(abortCheckData)) return;
    }
  }
}
