// An independent reading of outlines for the boolean operation tests: each
// sub-path flattened finely from its node array (curves by the Bernstein
// form), shoelace areas, even-odd membership and distances to the outline.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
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

// Random input shapes for the checks.
struct Random {
  std::mt19937 gen;
  explicit Random(unsigned seed) : gen(seed) {}
  double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); }
  int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); }
};

// A closed star-shaped outline of n corners round c at radii rmin..rmax,
// with lines or with curves bulging outwards a little.
inline void addStar(TPath *p, Random &r, TFPoint c, double rmin, double rmax, int n, bool curved) {
  std::vector<TFPoint> pts;
  double a0 = r.real(0, 2 * M_PI);
  for (int i = 0; i < n; ++i) {
    double a = a0 + 2 * M_PI * (i + r.real(0, 0.7)) / n, rad = r.real(rmin, rmax);
    pts.push_back({c.x + rad * std::cos(a), c.y + rad * std::sin(a)});
  }
  p->MoveTo(pts[0]);
  for (int i = 1; i <= n; ++i) {
    TFPoint q = pts[(size_t)(i % n)], prev = pts[(size_t)(i - 1)];
    if (curved) {
      TFPoint m{(prev.x + q.x) / 2, (prev.y + q.y) / 2}, bulge{0.2 * (m.x - c.x) / 3, 0.2 * (m.y - c.y) / 3};
      p->CurveTo({prev.x + (q.x - prev.x) / 3 + bulge.x, prev.y + (q.y - prev.y) / 3 + bulge.y},
                 {prev.x + 2 * (q.x - prev.x) / 3 + bulge.x, prev.y + 2 * (q.y - prev.y) / 3 + bulge.y}, q);
    } else if (i < n) {
      p->LineTo(q);
    }
  }
  p->ClosePath();
}

// Kinds: 0 a quadrilateral, 1 a polygon of 5 to 12 corners, 2 a curved
// outline, 3 a ring (an octagon with a polygon or curved hole).
inline TPath *randomShape(Random &r, int kind, double size) {
  auto *p = new TPath;
  TFPoint c{r.real(0.3, 0.7) * size, r.real(0.3, 0.7) * size};
  switch (kind) {
  case 0: addStar(p, r, c, 0.2 * size, 0.45 * size, 4, false); break;
  case 1: addStar(p, r, c, 0.1 * size, 0.45 * size, r.integer(5, 12), false); break;
  case 2: addStar(p, r, c, 0.2 * size, 0.45 * size, r.integer(3, 7), true); break;
  default:
    addStar(p, r, c, 0.35 * size, 0.45 * size, 8, false);
    addStar(p, r, c, 0.1 * size, 0.2 * size, 5, r.integer(0, 1) == 1);
    break;
  }
  p->UpdateBBox();
  return p;
}

// Redaction quadrilaterals on a letter-sized page. Kinds: 0 small ones
// anywhere at any angle, 1 larger ones, each fifth of both crossed into a
// bow tie; 2 word boxes on 60 text lines; 3 the same on a page turned by
// lineAngle.
inline TPath *randomQuad(Random &r, int kind, double lineAngle) {
  TFPoint pts[4];
  if (kind <= 1) {
    double cx = r.real(30, 580), cy = r.real(30, 760), a = r.real(0, M_PI);
    double w = kind == 0 ? r.real(2, 30) : r.real(5, 120), h = kind == 0 ? r.real(1.5, 10) : r.real(3, 40);
    TFPoint loc[4] = {{-w, -h}, {w, -h}, {w, h}, {-w, h}};
    if (r.integer(0, 4) == 0) std::swap(loc[2], loc[3]);
    for (int k = 0; k < 4; ++k) {
      TFPoint q{loc[k].x + r.real(-3, 3), loc[k].y + r.real(-3, 3)};
      pts[k] = {cx + q.x * std::cos(a) - q.y * std::sin(a), cy + q.x * std::sin(a) + q.y * std::cos(a)};
    }
  } else {
    double y1 = 40 + r.integer(0, 59) * 12, y2 = y1 + 10, x1 = r.real(40, 560), x2 = x1 + r.real(8, 60);
    TFPoint loc[4] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
    double c = kind == 2 ? 1 : std::cos(lineAngle), s = kind == 2 ? 0 : std::sin(lineAngle);
    for (int k = 0; k < 4; ++k) {
      pts[k] = {306 + (loc[k].x - 306) * c - (loc[k].y - 396) * s, 396 + (loc[k].x - 306) * s + (loc[k].y - 396) * c};
    }
  }
  auto *q = new TPath;
  q->MoveTo(pts[0]);
  for (int k = 1; k < 4; ++k) q->LineTo(pts[k]);
  q->ClosePath();
  q->UpdateBBox();
  return q;
}

} // namespace region
