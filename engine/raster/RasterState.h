/*
 * Keeps the colours, line style, clip, halftone screen and soft mask in force while drawing, as
 * public fields that the rasteriser reads directly. A copied level shares the larger objects with
 * its source, and a flag beside each tells whether this level frees it. Code that changes clip
 * directly must call unshareClip first.
 */
#pragma once

#include "raster/RasterTypes.h"

class RasterBitmap;
class RasterClip;
class RasterPath;
class RasterScreen;
struct RasterScreenParams;

// One level of the rasteriser's graphics-state stack.
class RasterState {
public:
  RasterState(int width, int height, int vectorAntialias, RasterScreenParams *screenParams);
  RasterState(int width, int height, int vectorAntialias, RasterScreen *screenA);
  explicit RasterState(RasterState *other);
  ~RasterState();
  RasterState(const RasterState &) = delete;
  RasterState &operator=(const RasterState &) = delete;
  RasterState *copy() { return new RasterState(this); }

  void setStrokeColor(unsigned char *c);
  void setFillColor(unsigned char *c);
  // Takes ownership of screenA.
  void setScreen(RasterScreen *screenA);
  void setLineDash(double *dash, int length, double phase);
  int clipToPath(RasterPath *path, int eo);
  int clipToRect(double x0, double y0, double x1, double y1);
  // A mask not owned is left to its owner when the state goes.
  void setSoftMask(RasterBitmap *mask, bool owned = true);
  void setTransfer(unsigned char *red, unsigned char *green, unsigned char *blue, unsigned char *gray);
  // Gives this level a clip of its own before it changes.
  void unshareClip();

  // Maps (x, y) to (m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]).
  double matrix[6];
  unsigned char strokeColor[3];
  unsigned char fillColor[3];
  RasterScreen *screen;
  int screenBorrowed;
  RasterBlendFunc blendFunc;
  double strokeAlpha;
  double fillAlpha;
  double lineWidth;
  int lineCap;
  int lineJoin;
  double miterLimit;
  double flatness;
  // Owned by this level; null for a solid line.
  double *lineDash;
  int lineDashLength;
  double lineDashPhase;
  int strokeAdjust;
  RasterClip *clip;
  int clipBorrowed;
  RasterBitmap *softMask;
  int ownsSoftMask;
  int inNonIsolatedGroup;
  int inKnockoutGroup;
  unsigned char transferR[256];
  unsigned char transferG[256];
  unsigned char transferB[256];
  unsigned char transferGray[256];
  unsigned int overprintMask;
  RasterState *next;

private:
  void initDefaults(int width, int height, int vectorAntialias);
};
