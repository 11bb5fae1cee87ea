// A parallelogram given by a corner and two edge vectors (text boxes on
// rotated baselines).
#pragma once

#include "Geometry/TFPoint.h"
#include "Geometry/TFRect.h"

struct CParallelogram {
  TFPoint origin, u, v; // corners origin, origin + u, origin + u + v, origin + v

  TFRect GetBBox() const;
  // Edges included.
  bool Contains(TFPoint p) const;
};
