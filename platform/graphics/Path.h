// A Bézier path: subpaths of moves, lines, cubic curves and closes, in points
// (y down). A quadratic curve is kept as the cubic with control points two
// thirds of the way from each end toward the quadratic control point. Arcs
// take radians; "clockwise" means the angle decreases, as on the desktop's
// paths, which on a flipped (y down) view turns counter-clockwise on screen.
// bounds() is the exact box of the curves, not of their control points.
// contains, length and pointAtFraction work on the curves flattened within
// flatness (points); open subpaths count as closed for contains. A Path is a
// plain value: copy it to hand it to another thread.
#pragma once

#include <optional>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace plat {

enum class FillRule { NonZero, EvenOdd };

struct PathElement {
  enum class Type { MoveTo, LineTo, CurveTo, Close };
  Type type;
  // MoveTo and LineTo: points[0]; CurveTo: control 1, control 2, end.
  Point points[3];
  bool operator==(const PathElement &o) const;
};

class Path {
public:
  static constexpr double flatness = 0.01;

  void moveTo(Point p);
  // A line or curve without a current point starts a subpath there.
  void lineTo(Point p);
  void curveTo(Point end, Point control1, Point control2);
  void quadTo(Point end, Point control);
  void close();
  void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
  void addRect(const Rect &r);
  void addEllipse(const Rect &r);
  // Corners are quarter ellipses; radii are limited to half the sides.
  void addRoundedRect(const Rect &r, double radiusX, double radiusY);
  void append(const Path &other);
  void transform(const AffineTransform &t);

  const std::vector<PathElement> &elements() const { return items; }
  bool isEmpty() const { return items.empty(); }
  std::optional<Point> currentPoint() const;
  FillRule fillRule() const { return rule; }
  void setFillRule(FillRule r) { rule = r; }

  // The zero rectangle for an empty path.
  Rect bounds() const;
  bool contains(Point p, FillRule fill) const;
  double length() const;
  // The point at a fraction (0 to 1) of the length, and the direction of the
  // path there (a unit vector); false for a path of no length.
  bool pointAtFraction(double fraction, Point *point, Point *slope = nullptr) const;

  // Subpaths as polylines within flatness; closed ones end at their start.
  struct Polyline {
    std::vector<Point> points;
    bool closed = false;
  };
  std::vector<Polyline> flattened(double tolerance = flatness) const;

  bool operator==(const Path &o) const { return items == o.items && rule == o.rule; }

private:
  void ensureStart(Point p);
  std::vector<PathElement> items;
  FillRule rule = FillRule::NonZero;
  std::optional<Point> start, current;
};

} // namespace plat
