#pragma once

#include <cmath>

// Colour modes of the rasteriser's bitmaps.
enum RasterColorMode {
  Mono1 = 0, // 1 bit a pixel, set bit white
  Mono8 = 1,
  RGB8 = 2,
  BGR8 = 3
};

// Bytes per pixel of the colour plane, by mode.
extern const int rasterColorModeNComps[4];

// Anti-aliasing samples each device pixel on a grid of rasterAAFactor x
// rasterAAFactor sub-pixels. One pixel's sub-columns must sit in one byte
// of a bit row.
constexpr int rasterAAFactor = 4;
constexpr int rasterAACells = rasterAAFactor * rasterAAFactor;
static_assert(8 % rasterAAFactor == 0, "a pixel's sub-columns share one byte");

// Results of the rasteriser's operations other than 0 (done, also when
// nothing had to be drawn).
constexpr int rasterErrEmptyPath = 2;      // a fill or stroke of a path without points
constexpr int rasterErrNoSave = 4;         // restoreState with no saved state left
constexpr int rasterErrEntryFailed = 5;    // a decoded-image cache entry or its storage cannot serve
constexpr int rasterErrNoGlyph = 6;        // fillChar: the font has no glyph or outline for the code
constexpr int rasterErrModeMismatch = 7;   // a colour mode or data form that does not suit
constexpr int rasterErrDeclined = 8;       // a singular matrix, or an image that the operation declines
constexpr int rasterErrPathTooComplex = 9; // a path refused for its size (after a message)

enum RasterClipResult { ClipAllInside = 0, ClipAllOutside = 1, ClipPartial = 2 };

// Rounded division by 255 of a product of two bytes.
inline int roundDiv255(int x) { return (x + (x >> 8) + 128) >> 8; }

// Device coordinates are clamped to this range before they become ints, so
// that hostile geometry cannot overflow integer arithmetic.
constexpr double rasterCoordLimit = 536870912.0; // 2^29

// floor(v) as an int, clamped to +/- rasterCoordLimit; NaN gives 0.
inline int rasterFloor(double v) {
  if (!(v == v)) return 0;
  if (v < -rasterCoordLimit) return -(int)rasterCoordLimit;
  if (v > rasterCoordLimit) return (int)rasterCoordLimit;
  // Truncation toward zero, one down for negative fractions: std::floor
  // without the call where the target lacks a rounding instruction.
  const int t = (int)v;
  return t - (v < t ? 1 : 0);
}

// The device pixels [*p0, *p1) that an image edge pair t0 < t1 covers:
// every pixel it reaches into, none beyond an edge that lies on a pixel
// boundary (taking the pixel after the far edge as well made a picture at
// whole coordinates a pixel larger each way).
inline void rasterImageSpan(double t0, double t1, int *p0, int *p1) {
  *p0 = rasterFloor(t0);
  *p1 = -rasterFloor(-t1);
  if (*p1 <= *p0) *p1 = *p0 + 1;
}

// The blend function of a state: src, dest and result colours (1 or 3 bytes).
typedef void (*RasterBlendFunc)(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode mode);
