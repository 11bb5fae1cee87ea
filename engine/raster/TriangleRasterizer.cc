// Row walking of triangles, in integers: one division per edge and row.
#include "raster/TriangleRasterizer.h"

#include <utility>

namespace {

// a + d * num / den, truncated toward zero; the product in 64 bits so that
// device coordinates of any size stay defined.
int edgeX(int a, int d, int num, int den) { return (int)(a + (long long)d * num / den); }

} // namespace

TriangleRasterizer::TriangleRasterizer(int x0, int y0, int x1, int y1, int x2, int y2) {
  v[0] = {x0, y0};
  v[1] = {x1, y1};
  v[2] = {x2, y2};
  sortVerticesAscendingByY();
  const Point &t = v[0], &m = v[1], &b = v[2];
  if (m.y == b.y || m.y == t.y) {
    nTriangles = 1;
    Triangle &s = tri[0];
    s.a = t;
    s.b = m;
    s.c = b;
    s.dy = b.y - t.y;
    s.flatBottom = m.y == b.y;
    if (s.flatBottom) {
      s.dx1 = m.x - t.x;
      s.dx2 = b.x - t.x;
    } else {
      s.dx1 = b.x - t.x;
      s.dx2 = b.x - m.x;
    }
    return;
  }
  nTriangles = 2;
  // The long edge T-B crosses the middle row at h.
  int h = (int)((double)(b.x - t.x) * ((double)(m.y - t.y) / (double)(b.y - t.y)) + t.x);
  Point split{h, m.y};
  Triangle &upper = tri[0], &lower = tri[1];
  upper.a = t;
  upper.flatBottom = true;
  upper.dy = m.y - t.y;
  lower.c = b;
  lower.flatBottom = false;
  lower.dy = b.y - m.y;
  // The side of the long edge on which m lies decides which edge is the left one, as dx1 belongs
  // to the left edge and dx2 to the right. With T (0, 0), M (10, 5) and B (4, 10), h is 2 and the
  // middle row runs from 2 to 10; dx1 and dx2 are 2 and 10 above it, 2 and -6 below.
  if (m.x > h) {
    upper.b = split;
    upper.c = m;
    upper.dx1 = h - t.x;
    upper.dx2 = m.x - t.x;
    lower.a = split;
    lower.b = m;
    lower.dx1 = b.x - h;
    lower.dx2 = b.x - m.x;
  } else {
    upper.b = m;
    upper.c = split;
    upper.dx1 = m.x - t.x;
    upper.dx2 = h - t.x;
    lower.a = m;
    lower.b = split;
    lower.dx1 = b.x - m.x;
    lower.dx2 = b.x - h;
  }
}

// Three swaps order the rows; the tie-break then puts the left end of a horizontal side first, so
// the constructor can take dx1 as the left edge without comparing x.
void TriangleRasterizer::sortVerticesAscendingByY() {
  if (v[0].y > v[1].y) std::swap(v[0], v[1]);
  if (v[0].y > v[2].y) std::swap(v[0], v[2]);
  if (v[1].y > v[2].y) std::swap(v[1], v[2]);
  if (v[1].y == v[2].y) {
    if (v[1].x > v[2].x) std::swap(v[1], v[2]);
  } else if (v[0].y == v[1].y) {
    if (v[0].x > v[1].x) std::swap(v[0], v[1]);
  }
}

bool TriangleRasterizer::getScanline(int y, int *x0, int *x1) const {
  if (y < v[0].y || y > v[2].y) return false;
  // The middle row goes to the lower part, where y - a.y is 0 and the ends are the stored
  // vertices, without rounding.
  const Triangle &s = (nTriangles == 1 || y < v[1].y) ? tri[0] : tri[1];
  return s.getScanline(y, x0, x1);
}

bool TriangleRasterizer::Triangle::getScanline(int y, int *x0, int *x1) const {
  // A part of no height would divide by zero below, so its horizontal side is the answer.
  if (dy == 0) {
    *x0 = flatBottom ? b.x : a.x;
    *x1 = flatBottom ? c.x : b.x;
    return true;
  }
  *x0 = edgeX(a.x, y - a.y, dx1, dy);
  *x1 = flatBottom ? edgeX(a.x, y - a.y, dx2, dy) : edgeX(b.x, y - b.y, dx2, dy);
  return true;
}
