/*
 * Sets up, copies and releases one level of graphics state, and keeps track of which level owns
 * the screen, clip and soft mask. A copy borrows these three from its source, so the source must
 * outlive it or at least keep them alive; the dash array is duplicated instead. Setters replace
 * what a level holds and free the old object only if the level owned it. Clip changes go through
 * unshareClip first, so a borrowed clip is copied before it is touched.
 */
#include "raster/RasterState.h"

#include "raster/RasterBitmap.h"
#include "raster/RasterClip.h"
#include "raster/RasterScreen.h"
#include "util/gmem.h"
#include <cstring>

// Fills in everything but screen, which each calling constructor must set right after, as the
// destructor would delete it.
void RasterState::initDefaults(int width, int height, int vectorAntialias) {
  static const double identity[6] = {1, 0, 0, 1, 0, 0};
  memcpy(matrix, identity, sizeof(matrix));
  memset(strokeColor, 0, 3);
  memset(fillColor, 0, 3);
  screenBorrowed = 0;
  blendFunc = nullptr;
  strokeAlpha = 1;
  fillAlpha = 1;
  lineWidth = 0;
  lineCap = 0;
  lineJoin = 0;
  miterLimit = 10;
  flatness = 1;
  lineDash = nullptr;
  lineDashLength = 0;
  lineDashPhase = 0;
  strokeAdjust = 0;
  clip = new RasterClip(0, 0, width, height, vectorAntialias);
  clipBorrowed = 0;
  softMask = nullptr;
  ownsSoftMask = 0;
  inNonIsolatedGroup = 0;
  inKnockoutGroup = 0;
  // Identity tables: each value maps to itself until setTransfer replaces them.
  for (int i = 0; i < 256; ++i) {
    transferR[i] = transferG[i] = transferB[i] = transferGray[i] = (unsigned char)i;
  }
  overprintMask = 0xffffffff;
  next = nullptr;
}

RasterState::RasterState(int width, int height, int vectorAntialias, RasterScreenParams *screenParams) {
  initDefaults(width, height, vectorAntialias);
  screen = new RasterScreen(screenParams);
}

RasterState::RasterState(int width, int height, int vectorAntialias, RasterScreen *screenA) {
  initDefaults(width, height, vectorAntialias);
  // Takes a copy, so the caller keeps screenA and this state frees only its own.
  screen = screenA->copy();
}

RasterState::RasterState(RasterState *other) {
  memcpy(matrix, other->matrix, sizeof(matrix));
  memcpy(strokeColor, other->strokeColor, 3);
  memcpy(fillColor, other->fillColor, 3);
  screen = other->screen;
  screenBorrowed = 1;
  blendFunc = other->blendFunc;
  strokeAlpha = other->strokeAlpha;
  fillAlpha = other->fillAlpha;
  lineWidth = other->lineWidth;
  lineCap = other->lineCap;
  lineJoin = other->lineJoin;
  miterLimit = other->miterLimit;
  flatness = other->flatness;
  // The dash array has no borrowed flag and is freed by each level, so it must be duplicated;
  // sharing it would free it twice.
  if (other->lineDash && other->lineDashLength > 0) {
    lineDashLength = other->lineDashLength;
    lineDash = (double *)gmallocn(lineDashLength, sizeof(double));
    memcpy(lineDash, other->lineDash, lineDashLength * sizeof(double));
  } else {
    lineDash = nullptr;
    lineDashLength = 0;
  }
  lineDashPhase = other->lineDashPhase;
  strokeAdjust = other->strokeAdjust;
  clip = other->clip;
  clipBorrowed = 1;
  softMask = other->softMask;
  ownsSoftMask = 0;
  inNonIsolatedGroup = other->inNonIsolatedGroup;
  inKnockoutGroup = other->inKnockoutGroup;
  memcpy(transferR, other->transferR, 256);
  memcpy(transferG, other->transferG, 256);
  memcpy(transferB, other->transferB, 256);
  memcpy(transferGray, other->transferGray, 256);
  overprintMask = other->overprintMask;
  next = nullptr;
}

RasterState::~RasterState() {
  if (!screenBorrowed) delete screen;
  gfree(lineDash);
  if (!clipBorrowed) delete clip;
  if (ownsSoftMask) delete softMask;
}

void RasterState::setStrokeColor(unsigned char *c) { memcpy(strokeColor, c, 3); }

void RasterState::setFillColor(unsigned char *c) { memcpy(fillColor, c, 3); }

// Takes ownership of screenA. A borrowed screen is just dropped, since another level still uses
// it.
void RasterState::setScreen(RasterScreen *screenA) {
  if (!screenBorrowed) delete screen;
  screen = screenA;
  screenBorrowed = 0;
}

void RasterState::setLineDash(double *dash, int length, double phase) {
  gfree(lineDash);
  if (length < 1 || !dash) {
    lineDash = nullptr;
    // A length below 1 is stored as given, and a null dash as 0. Stroking treats both as a solid
    // line, because it tests for <= 0.
    lineDashLength = length < 1 ? length : 0;
  } else {
    lineDash = (double *)gmallocn(length, sizeof(double));
    memcpy(lineDash, dash, length * sizeof(double));
    lineDashLength = length;
  }
  lineDashPhase = phase;
}

// Does nothing when the level already has its own clip, so repeated clipping copies at most once.
void RasterState::unshareClip() {
  if (!clipBorrowed) return;
  clip = clip->copy();
  clipBorrowed = 0;
}

int RasterState::clipToPath(RasterPath *path, int eo) {
  unshareClip();
  return clip->clipToPath(path, matrix, flatness, eo);
}

int RasterState::clipToRect(double x0, double y0, double x1, double y1) {
  unshareClip();
  return clip->clipToRect(x0, y0, x1, y1);
}

void RasterState::setSoftMask(RasterBitmap *mask, bool owned) {
  if (ownsSoftMask) delete softMask;
  softMask = mask;
  ownsSoftMask = owned ? 1 : 0;
}

void RasterState::setTransfer(unsigned char *red, unsigned char *green, unsigned char *blue, unsigned char *gray) {
  memcpy(transferR, red, 256);
  memcpy(transferG, green, 256);
  memcpy(transferB, blue, 256);
  memcpy(transferGray, gray, 256);
}
