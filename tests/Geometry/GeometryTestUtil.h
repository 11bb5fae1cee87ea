// Printers for the geometry records in test failure messages.
#pragma once

#include <ostream>

#include "Geometry/TFPoint.h"
#include "Geometry/TFRect.h"

inline void PrintTo(const TFPoint &p, std::ostream *os) { *os << "(" << p.x << ", " << p.y << ")"; }

inline void PrintTo(const TFRect &r, std::ostream *os) {
  *os << "(" << r.x1 << ", " << r.y1 << ", " << r.x2 << ", " << r.y2 << ")";
}
