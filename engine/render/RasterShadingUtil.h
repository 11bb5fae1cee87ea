// Helpers of the raster output device's shaded fills: colour arithmetic
// (pieces are refined until the colours at their corners are close) and a
// check for geometry that cannot be drawn.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "pdf/gfx/GfxColorSpace.h"

// Largest difference (16.16) of two components that still counts as close:
// 1/64 of the full range.
constexpr long long shadingColorDelta = 1024;

// The colour space's component count, kept within a GfxColor.
inline int shadingNComps(GfxColorSpace *cs) {
  int n = cs ? cs->getNComps() : 0;
  return n < 0 ? 0 : n > gfxColorMaxComps ? gfxColorMaxComps : n;
}

inline bool shadingColorsClose(const GfxColor *a, const GfxColor *b, int nComps) {
  for (int i = 0; i < nComps; ++i) {
    if (std::llabs((long long)a->c[i] - b->c[i]) > shadingColorDelta) return false;
  }
  return true;
}

// True when every component of c lies between those of a and b, give or
// take what counts as close.
inline bool shadingColorBetween(const GfxColor *c, const GfxColor *a, const GfxColor *b, int nComps) {
  for (int i = 0; i < nComps; ++i) {
    long long lo = std::min(a->c[i], b->c[i]), hi = std::max(a->c[i], b->c[i]);
    if (c->c[i] < lo - shadingColorDelta || c->c[i] > hi + shadingColorDelta) return false;
  }
  return true;
}

// The component-wise mean, truncated toward zero; components beyond nComps
// are 0.
inline void shadingColorMean(const GfxColor *a, const GfxColor *b, int nComps, GfxColor *out) {
  GfxColor m;
  memset(&m, 0, sizeof(m));
  for (int i = 0; i < nComps; ++i) m.c[i] = (GfxColorComp)(((long long)a->c[i] + b->c[i]) / 2);
  *out = m;
}

// False when any value is infinite or not a number.
inline bool shadingAllFinite(std::initializer_list<double> values) {
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}
