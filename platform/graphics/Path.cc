/*
 * Builds a path as a list of elements and measures it. Shapes, arcs and quadratic curves all come
 * down to moveTo, lineTo, curveTo and close, which alone append to items and keep start and
 * current in step with it. Since lineTo and curveTo open a subpath when there is no current point,
 * and close then does nothing, a non-empty list begins with a MoveTo, which flattened relies on.
 * bounds solves the cubics themselves, while contains, length and pointAtFraction walk polylines
 * that flattened makes afresh for each call.
 */
#include "platform/graphics/Path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plat {

namespace {

// Control distance of a quarter circle of radius 1 drawn as one cubic.
constexpr double kappa = 0.5522847498307936;
// Curves split no deeper than this when flattening.
constexpr int maxDepth = 16;

Point lerp(Point a, Point b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// Parameters in (0, 1) where one coordinate of the cubic has a turning point.
int extrema(double p0, double p1, double p2, double p3, double out[2]) {
  // Derivative / 3: a·t² + b·t + c.
  double a = -p0 + 3 * p1 - 3 * p2 + p3, b = 2 * (p0 - 2 * p1 + p2), c = p1 - p0;
  // Each coordinate gives at most two parameters, so out needs room for two; the return value says
  // how many were written.
  int n = 0;
  auto keep = [&](double t) {
    if (t > 0 && t < 1) out[n++] = t;
  };
  // Without a square term the derivative is a line, and the quadratic formula would divide by
  // zero. For 0, 1, 1, 0: a = 0, b = -2, c = 1, so the turning point is at t = 0.5.
  if (std::fabs(a) < 1e-12) {
    if (std::fabs(b) > 1e-12) keep(-c / b);
    return n;
  }
  double disc = b * b - 4 * a * c;
  // No real root: the coordinate runs one way along the whole curve, and its end points bound it.
  if (disc < 0) return 0;
  double root = std::sqrt(disc);
  keep((-b + root) / (2 * a));
  keep((-b - root) / (2 * a));
  return n;
}

double distanceToLine(Point p, Point a, Point b) {
  double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
  // With both ends in one place there is no line to measure from, so the distance to that point is
  // used instead of dividing by zero.
  if (len == 0) return std::hypot(p.x - a.x, p.y - a.y);
  return std::fabs((p.x - a.x) * dy - (p.y - a.y) * dx) / len;
}

// Appends the curve as line ends, leaving out p0, which the caller already has in out. A curve
// whose control points lie within tolerance of the chord becomes that chord; otherwise it is
// halved and both halves are done in order. maxDepth bounds one curve to 2^16 = 65536 points.
void flattenCubic(Point p0, Point p1, Point p2, Point p3, double tolerance, int depth, std::vector<Point> *out) {
  if (depth >= maxDepth || std::max(distanceToLine(p1, p0, p3), distanceToLine(p2, p0, p3)) <= tolerance) {
    out->push_back(p3);
    return;
  }
  // De Casteljau's construction at t = 0.5: m lies on the curve and is shared by both halves, so
  // they join without a gap.
  Point a = lerp(p0, p1, 0.5), b = lerp(p1, p2, 0.5), c = lerp(p2, p3, 0.5);
  Point d = lerp(a, b, 0.5), e = lerp(b, c, 0.5), m = lerp(d, e, 0.5);
  flattenCubic(p0, a, d, m, tolerance, depth + 1, out);
  flattenCubic(m, e, c, p3, tolerance, depth + 1, out);
}

} // namespace

// Compares only the points the type uses. The others carry no meaning, and a Close has none at
// all.
bool PathElement::operator==(const PathElement &o) const {
  if (type != o.type) return false;
  int n = type == Type::CurveTo ? 3 : type == Type::Close ? 0 : 1;
  for (int i = 0; i < n; ++i) {
    if (points[i] != o.points[i]) return false;
  }
  return true;
}

void Path::moveTo(Point p) {
  items.push_back({PathElement::Type::MoveTo, {p}});
  // start is kept so that close can bring the current point back to it.
  start = current = p;
}

// Keeps every line and curve behind a MoveTo. A first lineTo(p) thus gives a MoveTo and a LineTo
// at the same p, a segment of no length.
void Path::ensureStart(Point p) {
  if (!current) moveTo(p);
}

void Path::lineTo(Point p) {
  ensureStart(p);
  items.push_back({PathElement::Type::LineTo, {p}});
  current = p;
}

void Path::curveTo(Point end, Point control1, Point control2) {
  ensureStart(control1);
  items.push_back({PathElement::Type::CurveTo, {control1, control2, end}});
  current = end;
}

void Path::quadTo(Point end, Point q) {
  // Must come before current is read, which is empty on a new path. With ends 0 and 6 and q = 3,
  // the cubic's controls come out at 2 and 4.
  ensureStart(q);
  Point p0 = *current;
  curveTo(end, {p0.x + 2.0 / 3.0 * (q.x - p0.x), p0.y + 2.0 / 3.0 * (q.y - p0.y)},
          {end.x + 2.0 / 3.0 * (q.x - end.x), end.y + 2.0 / 3.0 * (q.y - end.y)});
}

void Path::close() {
  if (!current) return;
  items.push_back({PathElement::Type::Close, {}});
  // Drawing may go on from here without a new MoveTo, so a LineTo can directly follow a Close in
  // items; bounds and flattened both allow for that.
  current = start;
}

void Path::addArc(Point c, double r, double startAngle, double endAngle, bool clockwise) {
  double sweep = clockwise ? startAngle - endAngle : endAngle - startAngle;
  if (!std::isfinite(sweep) || !std::isfinite(r)) return;
  // A full turn or more becomes exactly one turn; a negative sweep is wrapped forward by one. From
  // 0 to -π/2 with clockwise false, the sweep is 3π/2. Equal angles give 0 and draw no curve.
  if (std::fabs(sweep) >= 2 * std::numbers::pi) {
    sweep = 2 * std::numbers::pi;
  } else if (sweep < 0) {
    sweep += 2 * std::numbers::pi;
  }
  double direction = clockwise ? -1 : 1;
  Point first{c.x + r * std::cos(startAngle), c.y + r * std::sin(startAngle)};
  // An open subpath is joined to the arc's first point by a line, so consecutive arcs connect.
  if (current) {
    lineTo(first);
  } else {
    moveTo(first);
  }
  // One cubic per quarter turn at most. The small subtraction keeps rounding from adding a piece:
  // a sweep of π gives 2, not 3. The minimum of 1 keeps the division below from dividing by zero
  // when the sweep is 0.
  int segments = std::max(1, static_cast<int>(std::ceil(sweep / (std::numbers::pi / 2) - 1e-9)));
  double step = sweep / segments * direction;
  // Control distance for an arc of this step at radius 1; a quarter turn gives about 0.5523, the
  // same as kappa. A clockwise step is negative, which makes k negative and turns the tangents
  // round as well.
  double k = 4.0 / 3.0 * std::tan(step / 4);
  double a = startAngle;
  for (int i = 0; i < segments && sweep > 0; ++i, a += step) {
    double b = a + step;
    Point p0{c.x + r * std::cos(a), c.y + r * std::sin(a)};
    Point p3{c.x + r * std::cos(b), c.y + r * std::sin(b)};
    curveTo(p3, {p0.x - k * r * std::sin(a), p0.y + k * r * std::cos(a)},
            {p3.x + k * r * std::sin(b), p3.y - k * r * std::cos(b)});
  }
}

void Path::addRect(const Rect &r) {
  moveTo({r.origin.x, r.origin.y});
  lineTo({r.origin.x + r.size.width, r.origin.y});
  lineTo({r.origin.x + r.size.width, r.origin.y + r.size.height});
  lineTo({r.origin.x, r.origin.y + r.size.height});
  close();
}

void Path::addEllipse(const Rect &rect) {
  // Standardized first, so that the half sides below are taken from a rectangle with its corners
  // in order.
  Rect r = rect.standardized();
  double rx = r.width() / 2, ry = r.height() / 2, cx = r.minX() + rx, cy = r.minY() + ry;
  double kx = kappa * rx, ky = kappa * ry;
  moveTo({cx + rx, cy});
  curveTo({cx, cy + ry}, {cx + rx, cy + ky}, {cx + kx, cy + ry});
  curveTo({cx - rx, cy}, {cx - kx, cy + ry}, {cx - rx, cy + ky});
  curveTo({cx, cy - ry}, {cx - rx, cy - ky}, {cx - kx, cy - ry});
  curveTo({cx + rx, cy}, {cx + kx, cy - ry}, {cx + rx, cy - ky});
  close();
}

void Path::addRoundedRect(const Rect &rect, double rx, double ry) {
  Rect r = rect.standardized();
  // std::clamp needs an upper bound no lower than 0, hence the standardized rectangle. A width of
  // 10 limits rx to 5, where the top and bottom lines shrink to no length.
  rx = std::clamp(rx, 0.0, r.width() / 2), ry = std::clamp(ry, 0.0, r.height() / 2);
  if (rx == 0 || ry == 0) return addRect(r);
  double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY(), kx = kappa * rx, ky = kappa * ry;
  moveTo({x0 + rx, y0});
  lineTo({x1 - rx, y0});
  curveTo({x1, y0 + ry}, {x1 - rx + kx, y0}, {x1, y0 + ry - ky});
  lineTo({x1, y1 - ry});
  curveTo({x1 - rx, y1}, {x1, y1 - ry + ky}, {x1 - rx + kx, y1});
  lineTo({x0 + rx, y1});
  curveTo({x0, y1 - ry}, {x0 + rx - kx, y1}, {x0, y1 - ry + ky});
  lineTo({x0, y0 + ry});
  curveTo({x0 + rx, y0}, {x0, y0 + ry - ky}, {x0 + rx - kx, y0});
  close();
}

// Replays the elements through the drawing methods so that start and current follow. The fill rule
// of other is not taken over.
void Path::append(const Path &other) {
  for (const PathElement &e : other.items) {
    switch (e.type) {
    case PathElement::Type::MoveTo: moveTo(e.points[0]); break;
    case PathElement::Type::LineTo: lineTo(e.points[0]); break;
    // Elements store the end point last, while curveTo takes it first.
    case PathElement::Type::CurveTo: curveTo(e.points[2], e.points[0], e.points[1]); break;
    case PathElement::Type::Close: close(); break;
    }
  }
}

void Path::transform(const AffineTransform &t) {
  for (PathElement &e : items) {
    // Unused points are transformed too, which does no harm since operator== ignores them.
    for (Point &p : e.points) p = t.apply(p);
  }
  // Both must move with the elements, or the next segment or close would go on from the old place.
  if (start) start = t.apply(*start);
  if (current) current = t.apply(*current);
}

std::optional<Point> Path::currentPoint() const { return current; }

Rect Path::bounds() const {
  bool any = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  auto add = [&](Point p) {
    // The first point sets the box, so the zeros above do not pull the origin into it.
    if (!any) x0 = x1 = p.x, y0 = y1 = p.y, any = true;
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  };
  Point last{}, first{};
  for (const PathElement &e : items) {
    switch (e.type) {
    case PathElement::Type::MoveTo: first = last = e.points[0], add(last); break;
    case PathElement::Type::LineTo: last = e.points[0], add(last); break;
    case PathElement::Type::Close: last = first; break;
    case PathElement::Type::CurveTo: {
      const Point *p = e.points;
      // Up to two turning points for x and two for y. Each is added as a whole point of the curve,
      // so it cannot push the box beyond the curve.
      double ts[4];
      int n = extrema(last.x, p[0].x, p[1].x, p[2].x, ts);
      n += extrema(last.y, p[0].y, p[1].y, p[2].y, ts + n);
      for (int i = 0; i < n; ++i) add(cubicAt(last, p[0], p[1], p[2], ts[i]));
      last = p[2];
      add(last);
      break;
    }
    }
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

std::vector<Path::Polyline> Path::flattened(double tolerance) const {
  std::vector<Polyline> out;
  Point last{};
  for (const PathElement &e : items) {
    switch (e.type) {
    case PathElement::Type::MoveTo:
      out.push_back({{e.points[0]}, false});
      last = e.points[0];
      break;
    case PathElement::Type::LineTo:
      // out is not empty here, because the first element is a MoveTo.
      out.back().points.push_back(e.points[0]);
      last = e.points[0];
      break;
    case PathElement::Type::CurveTo:
      flattenCubic(last, e.points[0], e.points[1], e.points[2], tolerance, 0, &out.back().points);
      last = e.points[2];
      break;
    case PathElement::Type::Close: {
      Polyline &p = out.back();
      p.closed = true;
      // The closing edge is made explicit, so length and pointAtFraction count it too. No point is
      // added when the path already came back to its start.
      if (p.points.back() != p.points.front()) p.points.push_back(p.points.front());
      last = p.points.front();
      // Drawing after a close starts a new subpath at the same point.
      out.push_back({{last}, false});
      break;
    }
    }
  }
  return out;
}

bool Path::contains(Point p, FillRule fill) const {
  int winding = 0;
  for (const Polyline &line : flattened()) {
    const std::vector<Point> &v = line.points;
    // Counts edges that cross the level of p on its greater-x side, up as +1 and down as -1. An
    // edge takes in its lower y but not its upper, so a vertex shared by two edges is not counted
    // twice. In a square from 0 to 10, the point (5, 5) meets only the edge at x = 10.
    for (std::size_t i = 0; i < v.size(); ++i) {
      // Open subpaths close implicitly.
      Point a = v[i], b = i + 1 < v.size() ? v[i + 1] : v.front();
      if (a.y <= p.y) {
        if (b.y > p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) > 0) ++winding;
      } else if (b.y <= p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) < 0) {
        --winding;
      }
    }
  }
  return fill == FillRule::EvenOdd ? (winding & 1) != 0 : winding != 0;
}

double Path::length() const {
  double total = 0;
  for (const Polyline &line : flattened()) {
    for (std::size_t i = 1; i < line.points.size(); ++i) {
      total += std::hypot(line.points[i].x - line.points[i - 1].x, line.points[i].y - line.points[i - 1].y);
    }
  }
  return total;
}

bool Path::pointAtFraction(double fraction, Point *point, Point *slope) const {
  double total = length();
  // Written as a negation so that a NaN length is refused as well.
  if (!(total > 0)) return false;
  double want = std::clamp(fraction, 0.0, 1.0) * total, walked = 0;
  Point lastPoint{}, lastSlope{};
  for (const Polyline &line : flattened()) {
    for (std::size_t i = 1; i < line.points.size(); ++i) {
      Point a = line.points[i - 1], b = line.points[i];
      double d = std::hypot(b.x - a.x, b.y - a.y);
      // A segment of no length has no direction, and dividing by d would fail.
      if (d == 0) continue;
      lastPoint = b, lastSlope = {(b.x - a.x) / d, (b.y - a.y) / d};
      if (walked + d >= want) {
        // With 30 walked, want at 34 and a segment of 10, the point lies 0.4 of the way along it.
        if (point) *point = lerp(a, b, (want - walked) / d);
        if (slope) *slope = lastSlope;
        return true;
      }
      walked += d;
    }
  }
  // Reached only if rounding kept the last segment from covering want; the end of the path is then
  // the answer.
  if (point) *point = lastPoint;
  if (slope) *slope = lastSlope;
  return true;
}

} // namespace plat
