// Points, sizes, rectangles and affine transforms in points, origin top
// left, y down. Plain values; a rectangle may have a negative size, and
// standardized() makes it positive.
#pragma once

#include <cmath>

namespace plat {

struct Point {
  double x = 0, y = 0;
  // Both coordinates numbers: no infinity, no NaN.
  bool isFinite() const { return std::isfinite(x) && std::isfinite(y); }
  bool operator==(const Point &o) const { return x == o.x && y == o.y; }
  bool operator!=(const Point &o) const { return !(*this == o); }
};

// The straight-line distance between two points.
inline double distance(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Halfway between two points.
inline Point midpoint(Point a, Point b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// The point at t (0 to 1) of the cubic Bézier from p0 to p3 with controls
// c1 and c2.
inline Point cubicAt(Point p0, Point c1, Point c2, Point p3, double t) {
  const double u = 1 - t;
  const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return {a * p0.x + b * c1.x + c * c2.x + d * p3.x, a * p0.y + b * c1.y + c * c2.y + d * p3.y};
}

struct Size {
  double width = 0, height = 0;
  // Both sides finite and above zero: a size worth laying out or drawing.
  bool isFinitePositive() const { return std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0; }
  bool operator==(const Size &o) const { return width == o.width && height == o.height; }
  bool operator!=(const Size &o) const { return !(*this == o); }
};

struct Rect {
  Point origin;
  Size size;

  Rect() = default;
  Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
  double minX() const { return std::fmin(origin.x, origin.x + size.width); }
  double minY() const { return std::fmin(origin.y, origin.y + size.height); }
  double maxX() const { return std::fmax(origin.x, origin.x + size.width); }
  double maxY() const { return std::fmax(origin.y, origin.y + size.height); }
  double width() const { return std::fabs(size.width); }
  double height() const { return std::fabs(size.height); }
  bool isEmpty() const { return size.width == 0 || size.height == 0; }
  // Every coordinate a number: no infinity, no NaN.
  bool isFinite() const {
    return std::isfinite(origin.x) && std::isfinite(origin.y) && std::isfinite(size.width) &&
           std::isfinite(size.height);
  }
  Rect standardized() const { return {minX(), minY(), width(), height()}; }
  // The middle of the rectangle, whatever the sign of its size.
  Point centre() const { return {origin.x + size.width / 2, origin.y + size.height / 2}; }
  // Moved out by dx on the left and right and dy at the top and bottom (in
  // for negative amounts); the size's sign is not standardized first.
  Rect grownBy(double dx, double dy) const {
    return {origin.x - dx, origin.y - dy, size.width + 2 * dx, size.height + 2 * dy};
  }
  bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
  // All of the inner rectangle lies in this one, the edges included.
  bool containsRect(const Rect &inner) const {
    return inner.minX() >= minX() && inner.maxX() <= maxX() && inner.minY() >= minY() && inner.maxY() <= maxY();
  }
  bool intersects(const Rect &o) const {
    return minX() < o.maxX() && o.minX() < maxX() && minY() < o.maxY() && o.minY() < maxY();
  }
  // The empty rectangle at the origin when the two do not meet.
  Rect intersection(const Rect &o) const {
    double x0 = std::fmax(minX(), o.minX()), y0 = std::fmax(minY(), o.minY());
    double x1 = std::fmin(maxX(), o.maxX()), y1 = std::fmin(maxY(), o.maxY());
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
  }
  bool operator==(const Rect &o) const { return origin == o.origin && size == o.size; }
  bool operator!=(const Rect &o) const { return !(*this == o); }
};

// x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static AffineTransform identity() { return {}; }
  static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static AffineTransform scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static AffineTransform rotation(double radians) {
    double c = std::cos(radians), s = std::sin(radians);
    return {c, s, -s, c, 0, 0};
  }
  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // This transform applied first, then o.
  AffineTransform then(const AffineTransform &o) const {
    return {a * o.a + b * o.c, a * o.b + b * o.d,          c * o.a + d * o.c,
            c * o.b + d * o.d, tx * o.a + ty * o.c + o.tx, tx * o.b + ty * o.d + o.ty};
  }
  double determinant() const { return a * d - b * c; }
  // The identity when the transform cannot be inverted.
  AffineTransform inverted() const {
    double det = determinant();
    if (det == 0 || !std::isfinite(det)) return {};
    return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
  }
  bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
  bool operator==(const AffineTransform &o) const {
    return a == o.a && b == o.b && c == o.c && d == o.d && tx == o.tx && ty == o.ty;
  }
  // The bounding box of the transformed rectangle.
  Rect applyToRect(const Rect &r) const {
    Point p[4] = {apply({r.minX(), r.minY()}), apply({r.maxX(), r.minY()}), apply({r.minX(), r.maxY()}),
                  apply({r.maxX(), r.maxY()})};
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const Point &q : p) {
      x0 = std::fmin(x0, q.x), x1 = std::fmax(x1, q.x), y0 = std::fmin(y0, q.y), y1 = std::fmax(y1, q.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
  }
};

} // namespace plat
