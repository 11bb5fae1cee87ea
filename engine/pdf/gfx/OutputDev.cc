/*
 * Gives a device its default behaviour: it draws nothing, but still reads past inline image data.
 * setDefaultCTM stores the default matrix together with its inverse, and the two point conversions
 * use them, so the matrix must be set first; until then both are the identity. Masked images fall
 * back to the plain image call through virtual dispatch, so a device that overrides just that call
 * still receives them.
 */
#include "pdf/gfx/OutputDev.h"

#include <climits>

#include "pdf/gfx/GfxImageColorMap.h"
#include "pdf/gfx/GfxState.h"
#include "pdf/stream/Stream.h"

namespace {

// Consumes the bytes of an inline image so that the content stream stays
// in step with its operators.
void skipInlineImage(Object *str, long long rowBytes, int height) {
  if (!str || !str->isStream()) {
    return;
  }
  Stream *s = str->getStream();
  s->reset();
  long long n;
  if (__builtin_mul_overflow(rowBytes, (long long)(height > 0 ? height : 0), &n)) {
    n = LLONG_MAX; // reading stops at the end of the data anyway
  }
  for (long long i = 0; i < n; ++i) {
    if (s->getChar() == EOF) {
      break;
    }
  }
  s->close();
}

} // namespace

OutputDev::OutputDev() {
  for (int i = 0; i < 6; ++i) {
    defCTM[i] = defICTM[i] = (i == 0 || i == 3) ? 1 : 0;
  }
}

OutputDev::~OutputDev() {}

void OutputDev::setDefaultCTM(double *ctm) {
  for (int i = 0; i < 6; ++i) {
    defCTM[i] = ctm[i];
  }
  // det holds the reciprocal of the determinant. For [2 0 0 2 10 20] it is 0.25, and the inverse
  // is [0.5 0 0 0.5 -5 -10].
  double det = 1 / (defCTM[0] * defCTM[3] - defCTM[1] * defCTM[2]);
  defICTM[0] = defCTM[3] * det;
  defICTM[1] = -defCTM[1] * det;
  defICTM[2] = -defCTM[2] * det;
  defICTM[3] = defCTM[0] * det;
  defICTM[4] = (defCTM[2] * defCTM[5] - defCTM[3] * defCTM[4]) * det;
  defICTM[5] = (defCTM[1] * defCTM[4] - defCTM[0] * defCTM[5]) * det;
}

void OutputDev::cvtDevToUser(double dx, double dy, double *ux, double *uy) {
  *ux = defICTM[0] * dx + defICTM[2] * dy + defICTM[4];
  *uy = defICTM[1] * dx + defICTM[3] * dy + defICTM[5];
}

namespace {

int truncToInt(double x) {
  // Casting an out-of-range double to int is undefined, so values are clamped first. NaN fails
  // this comparison too and becomes 0.
  if (!(x > -2147483648.0)) {
    return x != x ? 0 : INT_MIN;
  }
  if (x >= 2147483647.0) {
    return INT_MAX;
  }
  return (int)x;
}

} // namespace

// Adding 0.5 before truncation rounds nonnegative coordinates to the nearest pixel: 2.6 becomes
// 3.1, then 3.
void OutputDev::cvtUserToDev(double ux, double uy, int *dx, int *dy) {
  *dx = truncToInt(defCTM[0] * ux + defCTM[2] * uy + defCTM[4] + 0.5);
  *dy = truncToInt(defCTM[1] * ux + defCTM[3] * uy + defCTM[5] + 0.5);
}

// Each colour space goes out before the colour that is expressed in it. The CTM and text position
// hooks are not called here.
void OutputDev::updateAll(GfxState *state) {
  updateLineDash(state);
  updateFlatness(state);
  updateLineJoin(state);
  updateLineCap(state);
  updateMiterLimit(state);
  updateLineWidth(state);
  updateStrokeAdjust(state);
  updateFillColorSpace(state);
  updateFillColor(state);
  updateStrokeColorSpace(state);
  updateStrokeColor(state);
  updateBlendMode(state);
  updateFillOpacity(state);
  updateStrokeOpacity(state);
  updateFillOverprint(state);
  updateStrokeOverprint(state);
  updateOverprintMode(state);
  updateTransfer(state);
  updateFont(state);
}

void OutputDev::drawImageMask(GfxState * /*state*/, Object *str, int width, int height, int /*invert*/, int inlineImg) {
  if (inlineImg) {
    // Mask rows hold one bit per pixel, padded to whole bytes: width 10 takes 2 bytes.
    skipInlineImage(str, ((long long)width + 7) / 8, height);
  }
}

void OutputDev::setSoftMaskFromImageMask(GfxState *state, Object *str, int width, int height, int invert,
                                         int inlineImg) {
  drawImageMask(state, str, width, height, invert, inlineImg);
}

void OutputDev::drawImage(GfxState * /*state*/, Object *str, int width, int height, GfxImageColorMap *colorMap,
                          int * /*maskColors*/, int inlineImg) {
  if (inlineImg) {
    // Widened before multiplying, as the product can exceed an int. Five pixels of 3 components at
    // 4 bits are 60 bits, so 8 bytes.
    long long bits = (long long)width * colorMap->getNumPixelComps() * colorMap->getBits();
    skipInlineImage(str, (bits + 7) / 8, height);
  }
}

void OutputDev::drawMaskedImage(GfxState *state, Object *str, int width, int height, GfxImageColorMap *colorMap,
                                Object * /*maskStr*/, int /*maskWidth*/, int /*maskHeight*/, int /*maskInvert*/) {
  drawImage(state, str, width, height, colorMap, nullptr, 0);
}

void OutputDev::drawSoftMaskedImage(GfxState *state, Object *str, int width, int height, GfxImageColorMap *colorMap,
                                    Object * /*maskStr*/, int /*maskWidth*/, int /*maskHeight*/,
                                    GfxImageColorMap * /*maskColorMap*/, double * /*matte*/) {
  drawImage(state, str, width, height, colorMap, nullptr, 0);
}
