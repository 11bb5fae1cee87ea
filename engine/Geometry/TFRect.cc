/*
 * Combines, grows and measures axis-aligned boxes. The operators work in place on corner
 * coordinates and expect normalised operands, since they take minima for the lower corner and
 * maxima for the upper one. Distance builds on Direction, which sorts a point into one of nine
 * sectors around the box.
 */
#include "Geometry/TFRect.h"

#include <algorithm>
#include <cmath>
#include <utility>

void TFRect::Normalize() {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
}

void TFRect::Offset(double dx, double dy) {
  x1 += dx;
  y1 += dy;
  x2 += dx;
  y2 += dy;
}

void TFRect::Inflate(double dx, double dy) {
  x1 -= dx;
  y1 -= dy;
  x2 += dx;
  y2 += dy;
}

TFRect &TFRect::operator&=(const TFRect &r) {
  if (IsZero()) return *this;
  if (r.IsZero()) {
    *this = TFRect();
    return *this;
  }
  x1 = std::max(x1, r.x1);
  y1 = std::max(y1, r.y1);
  x2 = std::min(x2, r.x2);
  y2 = std::min(y2, r.y2);
  // Disjoint inputs leave the sides crossed, as x 0..5 with 7..9 gives x1 = 7, x2 = 5; boxes that
  // only touch keep a zero-width result.
  if (x1 > x2 || y1 > y2) *this = TFRect();
  return *this;
}

TFRect &TFRect::operator|=(const TFRect &r) {
  // Without this test the all-zero box would pull the union out to the origin.
  if (r.IsZero()) return *this;
  if (IsZero()) {
    *this = r;
    return *this;
  }
  x1 = std::min(x1, r.x1);
  y1 = std::min(y1, r.y1);
  x2 = std::max(x2, r.x2);
  y2 = std::max(y2, r.y2);
  return *this;
}

TFRect &TFRect::operator+=(const TFRect &r) {
  // A point-sized box is replaced, not included, wherever it lies; an all-zero r is not skipped
  // here, unlike in |=.
  if (x1 == x2 && y1 == y2) {
    *this = r;
    return *this;
  }
  x1 = std::min(x1, r.x1);
  y1 = std::min(y1, r.y1);
  x2 = std::max(x2, r.x2);
  y2 = std::max(y2, r.y2);
  return *this;
}

bool TFRect::Intersect(TFRect r) const { return !(r.x1 > x2) && !(x1 > r.x2) && !(r.y1 > y2) && !(y1 > r.y2); }

bool TFRect::Inner(const TFPoint &p) const { return x1 <= p.x && p.x <= x2 && y1 <= p.y && p.y <= y2; }

int TFRect::Direction(const TFPoint &p) const {
  // The edges y1 and y2 belong to sectors 0 and 4, so a point on them is not "inside" although
  // Inner accepts it; Distance still gives 0 there.
  if (x1 <= p.x && p.x <= x2) {
    if (p.y <= y1) return 0;
    if (p.y >= y2) return 4;
    return 8;
  }
  if (y1 <= p.y && p.y <= y2) return p.x <= x1 ? 6 : 2;
  if (p.x < x1) return p.y < y1 ? 7 : 5;
  return p.y < y1 ? 1 : 3;
}

double TFRect::Distance(const TFPoint &p) const {
  switch (Direction(p)) {
  case 0: return std::fabs(y1 - p.y);
  case 1: return GetDist(p, {x2, y1});
  case 2: return std::fabs(p.x - x2);
  case 3: return GetDist(p, {x2, y2});
  case 4: return std::fabs(p.y - y2);
  case 5: return GetDist(p, {x1, y2});
  case 6: return std::fabs(x1 - p.x);
  case 7: return GetDist(p, {x1, y1});
  default: return 0;
  }
}

void TFRect::GetBoundBox(const TFPoint *pts, int n) { *this = GetBoundingBox(pts, n); }

TFRect GetBoundingBox(const TFPoint *pts, int n) {
  TFRect r;
  if (!pts || n < 1) return r;
  // Starting from the first point keeps the origin out of the box.
  r = {pts[0].x, pts[0].y, pts[0].x, pts[0].y};
  for (int i = 1; i < n; ++i) {
    r.x1 = std::min(r.x1, pts[i].x);
    r.y1 = std::min(r.y1, pts[i].y);
    r.x2 = std::max(r.x2, pts[i].x);
    r.y2 = std::max(r.y2, pts[i].y);
  }
  return r;
}

void RectToPolygon(TFRect r, TFPoint *out) {
  out[0] = {r.x1, r.y1};
  out[1] = {r.x2, r.y1};
  out[2] = {r.x2, r.y2};
  out[3] = {r.x1, r.y2};
}

TFRect RectFromBBox(float x1, float y1, float x2, float y2) {
  float left = x1 < x2 ? x1 : x2, bottom = y1 < y2 ? y1 : y2;
  float w = std::fabs(x2 - x1), h = std::fabs(y2 - y1);
  // The far sides are rebuilt from the rounded width and height, so they can differ slightly from
  // the larger input.
  float right = left + w, top = bottom + h;
  return {left, bottom, right, top};
}

void CheckBound(TFRect *r, float x, float y) {
  // One branch per axis is enough only while the box is normalised.
  if (x < r->x1) {
    r->x1 = x;
  } else if (x > r->x2) {
    r->x2 = x;
  }
  if (y < r->y1) {
    r->y1 = y;
  } else if (y > r->y2) {
    r->y2 = y;
  }
}

bool CheckMinimumSize(TFRect *r, float minWidth, float minHeight) {
  bool grew = false;
  if (r->x2 - r->x1 < minWidth) {
    // The full minimum is added, not the shortfall: x 2..2.4 with minimum 1 becomes 1.5..2.9.
    r->Inflate(minWidth / 2, 0);
    grew = true;
  }
  if (r->y2 - r->y1 < minHeight) {
    r->Inflate(0, minHeight / 2);
    grew = true;
  }
  return grew;
}
