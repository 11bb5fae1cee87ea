// An independent reading of outlines for the boolean operation tests: each
// sub-path flattened finely from its node array (curves by the Bernstein
// form), shoelace areas, even-odd membership and distances to the outline.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "Geometry/PathLib/TPath.h"
#include "Geometry/PathLib/TSubPath.h"

namespace region {

using Polygon = std::vector<TFPoint>;
using Outline = std::vector<Polygon>;

inline TFPoint bezier(TFPoint p0, TFPoint p1, TFPoint p2, TFPoint p3, double t) {
  double s = 1 - t, b0 = s * s * s, b1 = 3 * s * s * t, b2 = 3 * s * t * t, b3 = t * t * t;
  return {b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x, b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y};
}

// Every sub-path as a closed polygon (the last point joins the first).
inline Outline flatten(const TPath *p, int perCurve = 48) {
  Outline out;
  for (int i = 0; i < p->GetNumSubPath(); ++i) {
    const TSubPath *s = p->GetSubPathAt(i);
    Polygon poly;
    for (int k = 0; k < s->GetNumNodes(); ++k) {
      int type = s->GetNodeType(k);
      if (type == nodeMove || type == nodeLine) {
        poly.push_back(s->GetPoint(k));
      } else if (type == nodeCurve && k >= 3) {
        for (int j = 1; j <= perCurve; ++j) {
          poly.push_back(
              bezier(s->GetPoint(k - 3), s->GetPoint(k - 2), s->GetPoint(k - 1), s->GetPoint(k), (double)j / perCurve));
        }
      }
    }
    if (!poly.empty()) out.push_back(poly);
  }
  return out;
}

inline double signedArea(const Polygon &poly) {
  double a = 0;
  for (size_t i = 0; i < poly.size(); ++i) {
    const TFPoint &p = poly[i], &q = poly[(i + 1) % poly.size()];
    a += p.x * q.y - q.x * p.y;
  }
  return a / 2;
}

// Counter-clockwise outlines count positive, clockwise ones (holes) negative.
inline double orientedArea(const Outline &o) {
  double a = 0;
  for (const Polygon &p : o) a += signedArea(p);
  return a;
}

inline bool insideEvenOdd(const Outline &o, TFPoint pt) {
  bool in = false;
  for (const Polygon &poly : o) {
    for (size_t i = 0, n = poly.size(); i < n; ++i) {
      const TFPoint &a = poly[i], &b = poly[(i + 1) % n];
      if ((a.y > pt.y) != (b.y > pt.y) && pt.x < a.x + (pt.y - a.y) * (b.x - a.x) / (b.y - a.y)) in = !in;
    }
  }
  return in;
}

inline double distToSegment(TFPoint p, TFPoint a, TFPoint b) {
  double dx = b.x - a.x, dy = b.y - a.y, l = dx * dx + dy * dy;
  double t = l > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l, 0.0, 1.0) : 0;
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

inline double distToOutline(const Outline &o, TFPoint p) {
  double d = INFINITY;
  for (const Polygon &poly : o) {
    for (size_t i = 0, n = poly.size(); i < n; ++i) d = std::min(d, distToSegment(p, poly[i], poly[(i + 1) % n]));
  }
  return d;
}

struct Box {
  double x1 = INFINITY, y1 = INFINITY, x2 = -INFINITY, y2 = -INFINITY;
  void add(const Outline &o) {
    for (const Polygon &poly : o) {
      for (const TFPoint &p : poly) {
        x1 = std::min(x1, p.x), y1 = std::min(y1, p.y), x2 = std::max(x2, p.x), y2 = std::max(y2, p.y);
      }
    }
  }
};

// Area of the points of an n x n grid (cell centres) over the box that pred
// accepts.
template <class Pred> double gridArea(const Box &b, int n, Pred pred) {
  double w = (b.x2 - b.x1) / n, h = (b.y2 - b.y1) / n;
  long hits = 0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) hits += pred(TFPoint{b.x1 + (i + 0.5) * w, b.y1 + (j + 0.5) * h}) ? 1 : 0;
  }
  return hits * w * h;
}

} // namespace region
