/*
 * Keeps the graphics state while PDF content is interpreted: the transformation matrix, colours,
 * line and text settings, the current path and a clip box. States form a stack linked through
 * saved: save pushes a copy and restore drops the top, so the caller must carry on with the
 * pointer each returns. Path coordinates go through ctm to device space, where the clip is one
 * upright rectangle that clipping can only shrink. The setters for counted objects take over a
 * reference from the caller.
 */
#include "pdf/gfx/GfxState.h"

#include <cmath>
#include <cstring>

#include "pdf/core/PDFRectangle.h"
#include "pdf/gfx/Function.h"
#include "pdf/gfx/GfxExtGState.h"
#include "pdf/gfx/GfxPattern.h"
#include "util/gmem.h"

// Compatible is an alias of Normal. The entries must fill nGfxBlendModeNames, since a missing one
// would leave a null name for strcmp in the lookup.
const GfxBlendModeInfo gfxBlendModeNames[nGfxBlendModeNames] = {
    {"Normal", gfxBlendNormal},         {"Compatible", gfxBlendNormal},
    {"Multiply", gfxBlendMultiply},     {"Screen", gfxBlendScreen},
    {"Overlay", gfxBlendOverlay},       {"Darken", gfxBlendDarken},
    {"Lighten", gfxBlendLighten},       {"ColorDodge", gfxBlendColorDodge},
    {"ColorBurn", gfxBlendColorBurn},   {"HardLight", gfxBlendHardLight},
    {"SoftLight", gfxBlendSoftLight},   {"Difference", gfxBlendDifference},
    {"Exclusion", gfxBlendExclusion},   {"Hue", gfxBlendHue},
    {"Saturation", gfxBlendSaturation}, {"Color", gfxBlendColor},
    {"Luminosity", gfxBlendLuminosity},
};

namespace {

// Keeps repeated concatenation of large scales from growing towards infinity: a product of 1e13 is
// stored as 1e10.
double clampMatrixEntry(double x) { return x < -1e10 ? -1e10 : x > 1e10 ? 1e10 : x; }

// Matching is case-sensitive. An unknown name leaves *mode untouched, which lets parseBlendMode go
// on to the next array entry.
int lookupBlendMode(const char *name, GfxBlendMode *mode) {
  for (int i = 0; i < nGfxBlendModeNames; ++i) {
    if (!strcmp(name, gfxBlendModeNames[i].name)) {
      *mode = gfxBlendModeNames[i].mode;
      return 1;
    }
  }
  return 0;
}

} // namespace

// Builds the matrix from default user space, 72 units per inch, to device pixels. At 144 dpi with
// rotate 0 and upsideDown set, a 612 by 792 box at the origin gives a y scale of -2 and a y offset
// of 1584: the top left corner (0, 792) maps to (0, 0), and the page measures 1224 by 1584. A
// rotate value other than 90, 180 or 270 is handled as 0.
GfxState::GfxState(double hDPIA, double vDPIA, PDFRectangle *pageBox, int rotateA, int upsideDown, XRef *xref) {
  hDPI = hDPIA;
  vDPI = vDPIA;
  rotate = rotateA;
  px1 = pageBox->x1;
  py1 = pageBox->y1;
  px2 = pageBox->x2;
  py2 = pageBox->y2;

  double kx = hDPI / 72.0;
  double ky = vDPI / 72.0;
  // At 90 and 270 the axes swap, so the page width comes from the box height. In each branch the
  // translation brings the box corner nearest the device origin to exactly (0, 0).
  if (rotate == 90) {
    ctm[0] = 0;
    ctm[1] = upsideDown ? ky : -ky;
    ctm[2] = kx;
    ctm[3] = 0;
    ctm[4] = -kx * py1;
    ctm[5] = ky * (upsideDown ? -px1 : px2);
    pageWidth = kx * (py2 - py1);
    pageHeight = ky * (px2 - px1);
  } else if (rotate == 180) {
    ctm[0] = -kx;
    ctm[1] = 0;
    ctm[2] = 0;
    ctm[3] = upsideDown ? ky : -ky;
    ctm[4] = kx * px2;
    ctm[5] = ky * (upsideDown ? -py1 : py2);
    pageWidth = kx * (px2 - px1);
    pageHeight = ky * (py2 - py1);
  } else if (rotate == 270) {
    ctm[0] = 0;
    ctm[1] = upsideDown ? -ky : ky;
    ctm[2] = -kx;
    ctm[3] = 0;
    ctm[4] = kx * py2;
    ctm[5] = ky * (upsideDown ? px2 : -px1);
    pageWidth = kx * (py2 - py1);
    pageHeight = ky * (px2 - px1);
  } else {
    ctm[0] = kx;
    ctm[1] = 0;
    ctm[2] = 0;
    ctm[3] = upsideDown ? -ky : ky;
    ctm[4] = -kx * px1;
    ctm[5] = ky * (upsideDown ? py2 : -py1);
    pageWidth = kx * (px2 - px1);
    pageHeight = ky * (py2 - py1);
  }

  // Zero in DeviceGray is black, so filling and stroking both start out black.
  fillColorSpace = adoptRef(GfxColorSpace::create(xref, csDeviceGray));
  strokeColorSpace = adoptRef(GfxColorSpace::create(xref, csDeviceGray));
  memset(&fillColor, 0, sizeof(fillColor));
  memset(&strokeColor, 0, sizeof(strokeColor));
  blendMode = gfxBlendNormal;
  fillOpacity = 1;
  strokeOpacity = 1;
  fillOverprint = 0;
  strokeOverprint = 0;
  overprintMode = 0;

  lineWidth = 1;
  lineDash = nullptr;
  lineDashLength = 0;
  lineDashStart = 0;
  flatness = 1;
  lineJoin = 0;
  lineCap = 0;
  miterLimit = 10;
  strokeAdjust = 0;

  font = nullptr;
  fontSize = 0;
  fontUnusable = 0;
  textMat[0] = 1;
  textMat[1] = 0;
  textMat[2] = 0;
  textMat[3] = 1;
  textMat[4] = 0;
  textMat[5] = 0;
  charSpace = 0;
  wordSpace = 0;
  horizScaling = 1;
  leading = 0;
  rise = 0;
  render = 0;

  path = adoptRef(new GfxPath());
  curX = curY = 0;
  lineX = lineY = 0;
  lineShiftX = lineShiftY = 0;

  // The clip starts as the whole page in device pixels, so the page size must be computed before
  // this point.
  clipXMin = 0;
  clipYMin = 0;
  clipXMax = pageWidth;
  clipYMax = pageHeight;

  saved = nullptr;
}

// Every counted member of a copy holds a reference of its own, the path
// included, so that deleting a stack of states releases each exactly once.
GfxState::GfxState(GfxState *state, int copyPath) {
  memcpy(ctm, state->ctm, sizeof(ctm));
  hDPI = state->hDPI;
  vDPI = state->vDPI;
  px1 = state->px1;
  py1 = state->py1;
  px2 = state->px2;
  py2 = state->py2;
  pageWidth = state->pageWidth;
  pageHeight = state->pageHeight;
  rotate = state->rotate;

  fillColorSpace = state->fillColorSpace;
  strokeColorSpace = state->strokeColorSpace;
  fillColor = state->fillColor;
  strokeColor = state->strokeColor;
  fillPattern = state->fillPattern;
  strokePattern = state->strokePattern;
  softMask = state->softMask;
  blendMode = state->blendMode;
  fillOpacity = state->fillOpacity;
  strokeOpacity = state->strokeOpacity;
  fillOverprint = state->fillOverprint;
  strokeOverprint = state->strokeOverprint;
  overprintMode = state->overprintMode;
  for (int i = 0; i < 4; ++i) {
    transfer[i] = state->transfer[i];
  }

  lineWidth = state->lineWidth;
  lineDashLength = state->lineDashLength;
  lineDashStart = state->lineDashStart;
  // Each state frees its own dash array in the destructor, so a copy needs separate memory.
  if (lineDashLength > 0 && state->lineDash) {
    lineDash = (double *)gmallocn(lineDashLength, sizeof(double));
    memcpy(lineDash, state->lineDash, lineDashLength * sizeof(double));
  } else {
    lineDash = nullptr;
  }
  flatness = state->flatness;
  lineJoin = state->lineJoin;
  lineCap = state->lineCap;
  miterLimit = state->miterLimit;
  strokeAdjust = state->strokeAdjust;

  font = state->font;
  fontSize = state->fontSize;
  fontUnusable = state->fontUnusable;
  memcpy(textMat, state->textMat, sizeof(textMat));
  charSpace = state->charSpace;
  wordSpace = state->wordSpace;
  horizScaling = state->horizScaling;
  leading = state->leading;
  rise = state->rise;
  render = state->render;

  // With copyPath zero both states point at the same GfxPath, and points added through one are
  // seen through the other.
  path = copyPath ? adoptRef(state->path->copy()) : state->path;
  curX = state->curX;
  curY = state->curY;
  lineX = state->lineX;
  lineY = state->lineY;
  lineShiftX = state->lineShiftX;
  lineShiftY = state->lineShiftY;

  clipXMin = state->clipXMin;
  clipYMin = state->clipYMin;
  clipXMax = state->clipXMax;
  clipYMax = state->clipYMax;

  // Copying the link would make two states own, and later delete, the same parent. save sets it
  // afterwards.
  saved = nullptr;
}

GfxState::~GfxState() {
  gfree(lineDash);
  // Unwind the stack below without recursing once per level.
  GfxState *s = saved;
  saved = nullptr;
  while (s) {
    GfxState *next = s->saved;
    // Cleared first, so the nested destructor finds no stack of its own and does not delete next
    // as well.
    s->saved = nullptr;
    delete s;
    s = next;
  }
}

// This object becomes the parent of the returned copy and is owned by it from then on. The path is
// shared rather than duplicated, because restore hands the top state's path down anyway.
GfxState *GfxState::save() {
  GfxState *newState = copy(0);
  newState->saved = this;
  return newState;
}

// With nothing saved, the same object comes back unchanged, so a surplus Q has no effect.
// Otherwise this object is deleted and only the returned parent may be used.
GfxState *GfxState::restore() {
  if (!saved) {
    return this;
  }
  GfxState *oldState = saved;
  // The parent takes over the path and the positions, which q/Q do not save.
  oldState->path = std::move(path);
  oldState->curX = curX;
  oldState->curY = curY;
  oldState->lineX = lineX;
  oldState->lineY = lineY;
  oldState->lineShiftX = lineShiftX;
  oldState->lineShiftY = lineShiftY;
  // Unlinks the parent before the delete; otherwise the destructor would free the state about to
  // be returned.
  saved = nullptr;
  delete this;
  return oldState;
}

// Removes the parent and keeps the current settings, making the stack one level shorter. With A, B
// and C from bottom to top, calling this on C deletes B and leaves C directly above A.
GfxState *GfxState::merge() {
  if (!saved) {
    return this;
  }
  GfxState *oldState = saved;
  saved = oldState->saved;
  // B must let go of A here, or deleting B would take the rest of the stack with it.
  oldState->saved = nullptr;
  delete oldState;
  return this;
}

// Measures how ctm stretches the vector (1, 1) and divides out its original length, the square
// root of 2. A uniform scale of 3 gives x = y = 3 and sqrt(0.5 * 18) = 3. Unequal scales are
// blended into one factor: 2 and 4 give about 3.16.
double GfxState::transformWidth(double w) const {
  double x = ctm[0] + ctm[2];
  double y = ctm[1] + ctm[3];
  return w * sqrt(0.5 * (x * x + y * y));
}

// Sends the vector (0, fontSize) through the text matrix and then the CTM and returns its length,
// so it follows the vertical scale of the text. Size 12 with an identity text matrix and a CTM
// scale of 2 gives 24.
double GfxState::getTransformedFontSize() const {
  double x1 = textMat[2] * fontSize;
  double y1 = textMat[3] * fontSize;
  double x2 = ctm[0] * x1 + ctm[2] * y1;
  double y2 = ctm[1] * x1 + ctm[3] * y1;
  return sqrt(x2 * x2 + y2 * y2);
}

// Gives the linear part of text matrix times CTM, scaled by the font size. Translation,
// horizScaling and rise are not included.
void GfxState::getFontTransMat(double *m11, double *m12, double *m21, double *m22) const {
  *m11 = (textMat[0] * ctm[0] + textMat[1] * ctm[2]) * fontSize;
  *m12 = (textMat[0] * ctm[1] + textMat[1] * ctm[3]) * fontSize;
  *m21 = (textMat[2] * ctm[0] + textMat[3] * ctm[2]) * fontSize;
  *m22 = (textMat[2] * ctm[1] + textMat[3] * ctm[3]) * fontSize;
}

void GfxState::setCTM(double a, double b, double c, double d, double e, double f) {
  ctm[0] = clampMatrixEntry(a);
  ctm[1] = clampMatrixEntry(b);
  ctm[2] = clampMatrixEntry(c);
  ctm[3] = clampMatrixEntry(d);
  ctm[4] = clampMatrixEntry(e);
  ctm[5] = clampMatrixEntry(f);
}

// The new matrix applies first and the existing one second. Concatenating scale 2 with offset (10,
// 20) onto a CTM of scale 3 gives scale 6 and offset (30, 60), because the offset is scaled by the
// old matrix too.
void GfxState::concatCTM(double a, double b, double c, double d, double e, double f) {
  double a1 = ctm[0], b1 = ctm[1], c1 = ctm[2], d1 = ctm[3];
  setCTM(a * a1 + b * c1, a * b1 + b * d1, c * a1 + d * c1, c * b1 + d * d1, e * a1 + f * c1 + ctm[4],
         e * b1 + f * d1 + ctm[5]);
}

// The shift is in device units. The clip box is in device space as well, so it has to move along
// to keep covering the same content.
void GfxState::shiftCTM(double tx, double ty) {
  ctm[4] += tx;
  ctm[5] += ty;
  clipXMin += tx;
  clipYMin += ty;
  clipXMax += tx;
  clipYMax += ty;
}

// Takes over the caller's reference without adding one. A caller that wants to keep using the
// object must hold another reference; the same goes for the setters below that use adoptRef.
void GfxState::setFillColorSpace(GfxColorSpace *colorSpace) { fillColorSpace = adoptRef(colorSpace); }

void GfxState::setStrokeColorSpace(GfxColorSpace *colorSpace) { strokeColorSpace = adoptRef(colorSpace); }

void GfxState::setFillPattern(GfxPattern *pattern) { fillPattern = adoptRef(pattern); }

void GfxState::setStrokePattern(GfxPattern *pattern) { strokePattern = adoptRef(pattern); }

// Reads exactly four entries, so funcs must be that long, and takes over one reference per entry.
void GfxState::setTransfer(Function **funcs) {
  for (int i = 0; i < 4; ++i) {
    transfer[i] = adoptRef(funcs[i]);
  }
}

void GfxState::setSoftMask(GfxSoftMask *softMaskA) { softMask = adoptRef(softMaskA); }

// The array becomes the state's property and is later released with gfree, so it must come from
// the matching allocator and the caller must not free it.
void GfxState::setLineDash(double *dash, int length, double start) {
  gfree(lineDash);
  lineDash = dash;
  lineDashLength = length;
  lineDashStart = start;
}

// Installs a new path instead of emptying the old one, so a saved state that shares the old path
// keeps its points.
void GfxState::clearPath() { path = adoptRef(new GfxPath()); }

// Takes device coordinates. Boxes that do not overlap leave a minimum above its maximum, which
// stands for an empty clip: 0 to 100 cut with 120 to 150 becomes 120 to 100.
void GfxState::intersectClip(double xMin, double yMin, double xMax, double yMax) {
  if (xMin > clipXMin) {
    clipXMin = xMin;
  }
  if (yMin > clipYMin) {
    clipYMin = yMin;
  }
  if (xMax < clipXMax) {
    clipXMax = xMax;
  }
  if (yMax < clipYMax) {
    clipYMax = yMax;
  }
}

// The first point sets both limits, so a later one can lie below the minimum or above the maximum
// but not both. A path without points gives all zeros.
void GfxState::getPathDeviceBBox(double *xMinA, double *yMinA, double *xMaxA, double *yMaxA) const {
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  for (int i = 0; i < path->getLength(); ++i) {
    double x, y;
    transform(path->getX(i), path->getY(i), &x, &y);
    if (i == 0) {
      xMin = xMax = x;
      yMin = yMax = y;
    } else {
      if (x < xMin) {
        xMin = x;
      } else if (x > xMax) {
        xMax = x;
      }
      if (y < yMin) {
        yMin = y;
      } else if (y > yMax) {
        yMax = y;
      }
    }
  }
  *xMinA = xMin;
  *yMinA = yMin;
  *xMaxA = xMax;
  *yMaxA = yMax;
}

// Clips to the bounding box, not the outline: a triangular path still leaves a whole rectangle.
void GfxState::clip() {
  double xMin, yMin, xMax, yMax;
  getPathDeviceBBox(&xMin, &yMin, &xMax, &yMax);
  intersectClip(xMin, yMin, xMax, yMax);
}

// Widens the path's box by half the line width on each side, scaled per device axis by the larger
// matrix entry feeding that axis. A line width of 4 under a CTM scale of 3 adds 6 pixels.
void GfxState::clipToStrokePath() {
  double xMin, yMin, xMax, yMax;
  getPathDeviceBBox(&xMin, &yMin, &xMax, &yMax);
  double t0 = fabs(ctm[0]), t1 = fabs(ctm[2]);
  double wx = 0.5 * lineWidth * (t0 > t1 ? t0 : t1);
  t0 = fabs(ctm[1]);
  t1 = fabs(ctm[3]);
  double wy = 0.5 * lineWidth * (t0 > t1 ? t0 : t1);
  intersectClip(xMin - wx, yMin - wy, xMax + wx, yMax + wy);
}

// Takes user-space corners. All four are transformed because under rotation any of them can become
// the device minimum or maximum; two opposite corners would not be enough.
void GfxState::clipToRect(double xMin, double yMin, double xMax, double yMax) {
  double x[4], y[4];
  transform(xMin, yMin, &x[0], &y[0]);
  transform(xMin, yMax, &x[1], &y[1]);
  transform(xMax, yMin, &x[2], &y[2]);
  transform(xMax, yMax, &x[3], &y[3]);
  double bx0 = x[0], by0 = y[0], bx1 = x[0], by1 = y[0];
  for (int i = 1; i < 4; ++i) {
    bx0 = x[i] < bx0 ? x[i] : bx0;
    by0 = y[i] < by0 ? y[i] : by0;
    bx1 = x[i] > bx1 ? x[i] : bx1;
    by1 = y[i] > by1 ? y[i] : by1;
  }
  intersectClip(bx0, by0, bx1, by1);
}

// Maps the device clip back to user space. Under rotation the result is the box around the turned
// rectangle and so can be larger than the clip itself. The CTM must be invertible.
void GfxState::getUserClipBBox(double *xMin, double *yMin, double *xMax, double *yMax) const {
  // This is the reciprocal of the determinant, so the entries below multiply by it.
  double det = 1 / (ctm[0] * ctm[3] - ctm[1] * ctm[2]);
  double ictm[6] = {ctm[3] * det,
                    -ctm[1] * det,
                    -ctm[2] * det,
                    ctm[0] * det,
                    (ctm[2] * ctm[5] - ctm[3] * ctm[4]) * det,
                    (ctm[1] * ctm[4] - ctm[0] * ctm[5]) * det};
  double cx[4] = {clipXMin, clipXMin, clipXMax, clipXMax};
  double cy[4] = {clipYMin, clipYMax, clipYMin, clipYMax};
  for (int i = 0; i < 4; ++i) {
    double ux = ictm[0] * cx[i] + ictm[2] * cy[i] + ictm[4];
    double uy = ictm[1] * cx[i] + ictm[3] * cy[i] + ictm[5];
    if (i == 0) {
      *xMin = *xMax = ux;
      *yMin = *yMax = uy;
    } else {
      *xMin = ux < *xMin ? ux : *xMin;
      *yMin = uy < *yMin ? uy : *yMin;
      *xMax = ux > *xMax ? ux : *xMax;
      *yMax = uy > *yMax ? uy : *yMax;
    }
  }
}

// Moves the current point by the offset after the text matrix has been applied, while lineShiftX
// and lineShiftY add up the raw text-space offset.
void GfxState::textShift(double tx, double ty) {
  double dx, dy;
  textTransformDelta(tx, ty, &dx, &dy);
  curX += dx;
  curY += dy;
  lineShiftX += tx;
  lineShiftY += ty;
}

// Accepts a name or an array of names in order of preference, where the first known one wins. An
// array with no known name, even an empty one, succeeds with Normal, but a single unknown name
// returns 0 and leaves *mode alone.
int GfxState::parseBlendMode(Object *obj, GfxBlendMode *mode) {
  if (obj->isName()) {
    return lookupBlendMode(obj->getName(), mode);
  }
  if (obj->isArray()) {
    for (int i = 0; i < obj->arrayGetLength(); ++i) {
      Object obj2;
      obj->arrayGet(i, &obj2);
      // An entry that is not a name rejects the array only if it is reached before a known mode.
      if (!obj2.isName()) {
        return 0;
      }
      if (lookupBlendMode(obj2.getName(), mode)) {
        return 1;
      }
    }
    *mode = gfxBlendNormal;
    return 1;
  }
  return 0;
}
