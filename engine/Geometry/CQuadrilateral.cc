/*
 * Tests points and rectangles against a four-cornered region. The constructors store the corners
 * and derive the bounding box, which Contains and Intersect use to reject quickly. For an
 * axis-aligned rectangle the box alone settles the answer; other shapes go through side tests
 * against their edges. Those tests need counter-clockwise corners, so Normalize has to run first
 * when the order is not known.
 */
#include "Geometry/CQuadrilateral.h"

#include <algorithm>
#include <cmath>

#include "Geometry/TLine.h"
#include "Geometry/TRadian.h"

namespace {

// Coordinates closer than this count as equal when deciding whether a
// quadrilateral is an axis-aligned rectangle.
constexpr double kAlignTolerance = 0.001;

struct AngleRecord {
  double angle;
  int index;
};

bool near(double a, double b) { return std::fabs(a - b) <= kAlignTolerance; }

void rectCorners(const CPDFRect *r, TFPoint out[4]) {
  out[0] = {r->x1, r->y1};
  out[1] = {r->x2, r->y1};
  out[2] = {r->x2, r->y2};
  out[3] = {r->x1, r->y2};
}

} // namespace

// A NaN angle is neither greater nor less, so it compares as equal to everything.
int cmpAngleCCW(const void *a, const void *b) {
  double x = ((const AngleRecord *)a)->angle, y = ((const AngleRecord *)b)->angle;
  if (x > y) return 1;
  if (x < y) return -1;
  return 0;
}

CQuadrilateral::CQuadrilateral(const double *coords) {
  if (coords) {
    for (int i = 0; i < 4; ++i) pts[i] = {coords[2 * i], coords[2 * i + 1]};
  }
  CalcBBox();
}

CQuadrilateral::CQuadrilateral(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3)
    : pts{{x0, y0}, {x1, y1}, {x2, y2}, {x3, y3}} {
  CalcBBox();
}

void CQuadrilateral::CalcBBox() {
  bbMin = bbMax = pts[0];
  for (int i = 1; i < 4; ++i) {
    bbMin.x = std::min(bbMin.x, pts[i].x);
    bbMin.y = std::min(bbMin.y, pts[i].y);
    bbMax.x = std::max(bbMax.x, pts[i].x);
    bbMax.y = std::max(bbMax.y, pts[i].y);
  }
}

// Sorts the corners by their angle around the average point, taken from 0 to 2 pi, then turns the
// list so that old corner 0 leads. Corners (0,0), (1,1), (1,0), (0,1) lie at 225, 45, 315 and 135
// degrees, sort to indices 1, 3, 0, 2 and come out as (0,0), (1,0), (1,1), (0,1). The box stays
// valid because only the order changes.
void CQuadrilateral::Normalize() {
  TFPoint c{(pts[0].x + pts[1].x + pts[2].x + pts[3].x) / 4, (pts[0].y + pts[1].y + pts[2].y + pts[3].y) / 4};
  AngleRecord rec[4];
  for (int i = 0; i < 4; ++i) {
    TRadian r;
    r.set(pts[i].x - c.x, pts[i].y - c.y);
    rec[i] = {r.angle < 0 ? r.angle + k2Pi : r.angle, i};
  }
  // Insertion sort: stable, and safe with any comparator answers.
  for (int i = 1; i < 4; ++i) {
    for (int j = i; j > 0 && cmpAngleCCW(&rec[j - 1], &rec[j]) > 0; --j) std::swap(rec[j - 1], rec[j]);
  }
  int first = 0;
  while (rec[first].index != 0) ++first;
  TFPoint old[4] = {pts[0], pts[1], pts[2], pts[3]};
  for (int i = 0; i < 4; ++i) pts[i] = old[rec[(first + i) % 4].index];
}

bool CQuadrilateral::IsAxisAlignedRect() const {
  for (int i = 0; i < 4; ++i) {
    const TFPoint &p = pts[i], &q = pts[(i + 1) % 4];
    if (!near(p.x, q.x) && !near(p.y, q.y)) return false;
    if (!near(p.x, bbMin.x) && !near(p.x, bbMax.x)) return false;
    if (!near(p.y, bbMin.y) && !near(p.y, bbMax.y)) return false;
  }
  return true;
}

bool CQuadrilateral::insideEdges(TFPoint p) const {
  for (int i = 0; i < 4; ++i) {
    TLineSeg edge(pts[i], pts[(i + 1) % 4]);
    if (edge.ccw(p) <= 0) return false;
  }
  return true;
}

bool CQuadrilateral::Contains(TFPoint p) const {
  // The negated form also rejects a NaN coordinate.
  if (!(bbMin.x <= p.x && p.x <= bbMax.x && bbMin.y <= p.y && p.y <= bbMax.y)) return false;
  if (IsAxisAlignedRect()) return true;
  return insideEdges(p);
}

bool CQuadrilateral::Contains(const CPDFRect *r) const {
  if (!r) return false;
  if (!(r->x1 >= bbMin.x && r->y1 >= bbMin.y && bbMax.x >= r->x2 && bbMax.y >= r->y2)) return false;
  if (IsAxisAlignedRect()) return true;
  TFPoint corners[4];
  rectCorners(r, corners);
  // The points on the inner side of all four edges form a convex set, so four corners inside mean
  // that the whole rectangle is inside.
  for (const TFPoint &p : corners) {
    if (!insideEdges(p)) return false;
  }
  return true;
}

int CQuadrilateral::IntersectLines(const CPDFRect *r) const {
  if (!r) return 0;
  TFPoint corners[4];
  rectCorners(r, corners);
  for (int i = 0; i < 4; ++i) {
    TLineSeg edge(pts[i], pts[(i + 1) % 4]);
    for (int j = 0; j < 4; ++j) {
      TLineSeg side(corners[j], corners[(j + 1) % 4]);
      if (edge.intersect(side)) return 1;
    }
  }
  return 0;
}

bool CQuadrilateral::Intersect(const CPDFRect *r) const {
  if (!r) return false;
  bool boxesMeet = !(bbMax.x < r->x1) && !(bbMin.x > r->x2) && !(bbMax.y < r->y1) && !(bbMin.y > r->y2);
  if (!boxesMeet) return false;
  if (IsAxisAlignedRect()) return true;
  if (bbMin.x >= r->x1 && bbMin.y >= r->y1 && bbMax.x <= r->x2 && bbMax.y <= r->y2) return true;
  // The boxes meet and the region's box is not within r, so what remains is r lying inside the
  // region or the two outlines crossing.
  return Contains(r) || IntersectLines(r);
}
