// Lengths, positions, travel, nearest positions, hit tests, extremes and
// orientation of a sub-path. Nothing here changes the sub-path.
#include <algorithm>
#include <cmath>

#include "Geometry/PathLib/TBezierCurve.h"
#include "Geometry/PathLib/TSubPath.h"
#include "Geometry/TLine.h"

namespace {

// Nodes closer than this count as one point when taking directions.
constexpr double kDirectionEps = 0.001;

// The search tolerance of the extreme searches for a box: 1/50 of its size,
// held to 1..5 units.
double extremeTolerance(const TFRect &box) {
  // The sum of width and height is divided by 50, so a 100 by 50 box gives 150 / 50 = 3. The
  // negated test below also sends a NaN size to 1.
  double tol = (box.Width() + box.Height()) / 50;
  if (!(tol >= 1)) return 1;
  return tol > 5 ? 5 : tol;
}

// The hit square of p: x in [p.x - tol, p.x + tol), y likewise.
bool inSquare(TFPoint q, TFPoint p, double tol) {
  // Lower bounds are closed and upper bounds open: with p.x = 10 and tol = 3, x = 7 is inside and
  // x = 13 is not.
  return p.x - tol <= q.x && q.x < p.x + tol && p.y - tol <= q.y && q.y < p.y + tol;
}

// The mapped box reaches the square around p (strict on every side).
bool boxNear(const TFRect &b, TFPoint p, double tol) {
  return p.x + tol > b.x1 && b.x2 > p.x - tol && p.y + tol > b.y1 && b.y2 > p.y - tol;
}

int sign(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// Folds a position into one number that grows along the path, so positions compare with plain
// subtraction: node 3 at t 0.25 becomes 3.25. A negative index counts as 0.
double positionValue(TFPoint pos) {
  int i = PositionIndex(pos.x);
  return (i < 0 ? 0 : i % pathIndexBase) + pos.y;
}

} // namespace

// A node that ends no segment, such as a control point, yields 0, so callers can sum over every
// index without checking node types.
double TSubPath::segmentLength(int k) const {
  TBezierCurve c;
  if (!segment(k, &c)) return 0;
  return c.IsLine() ? GetDist(c.p0, c.p3) : c.GetLength();
}

double TSubPath::GetLength() const {
  double len = 0;
  for (int k = 1; k < count; ++k) len += segmentLength(k);
  return len;
}

// Walks the segments, keeping the length before each. With lines of 10 and 20, length 15 passes
// the first and gives {2, 0.25}. A length that falls exactly on a joint stays on the earlier
// segment at t = 1. Beyond the end the index is count, one past the last node.
TFPoint TSubPath::GetPositionAtLength(double length) const {
  if (count == 0) return {};
  double before = 0;
  TBezierCurve c;
  for (int k = 1; k < count; ++k) {
    if (!segment(k, &c)) continue;
    double len = segmentLength(k);
    if (before + len >= length) return {(double)k, len > 0 ? (length - before) / len : 0};
    before += len;
  }
  return {(double)count, 0};
}

// Adds the tail of the first segment, the whole segments between, and the head of the last. For
// lengths 10, 20 and 30, from {1, 0.5} to {3, 0.5} is 5 + 20 + 15 = 40. On one segment the result
// is signed; across segments a backward pair gives 0.
double TSubPath::GetLengthBetweenPositions(TFPoint from, TFPoint to) const {
  int i = PositionIndex(from.x), j = PositionIndex(to.x);
  if (i < 0 || j < 0) return 0;
  i %= pathIndexBase;
  j %= pathIndexBase;
  int firstEnd = nextEnd(0);
  // Node 0 ends no segment, so a position on it is moved to the first segment, keeping its t.
  if (i == 0 && firstEnd > 0) i = firstEnd;
  if (j == 0 && firstEnd > 0) j = firstEnd;
  if (i == j) return (to.y - from.y) * segmentLength(i);
  if (i > j) return 0;
  double len = segmentLength(i) * (1 - from.y);
  for (int k = i + 1; k < j && k < count; ++k) len += segmentLength(k);
  return len + segmentLength(j) * to.y;
}

// Finds the next node after k that ends a segment, stepping over control points; -1 means none is
// left. Called with 0 it gives the first segment.
int TSubPath::nextEnd(int k) const {
  TBezierCurve c;
  for (int j = k + 1; j < count; ++j) {
    if (segment(j, &c)) return j;
  }
  return -1;
}

void TSubPath::evalAt(int k, double t, TFPoint *point, double *angle) const {
  TBezierCurve c;
  if (!segment(k, &c)) {
    *point = {};
    *angle = 0;
  } else if (c.IsLine()) {
    *point = GetPtAt(t, c.p0, c.p3);
    *angle = GetTangent(c.p0, c.p3).angle;
  } else {
    *point = c.GetPointAtT(t);
    *angle = c.GetTangentAtT(t).angle;
  }
}

namespace {

// First node of the segment ending at end node k.
int segmentStart(int k, int type) { return type == nodeCurve ? k - 3 : k - 1; }

} // namespace

// Moves along the path by a signed distance: first within the segment of pos, then over whole
// segments, then part way into the last one. The angle keeps the path's own direction, also when
// travelling backward.
void TSubPath::travel(TFPoint pos, double distance, TFPoint *point, double *angle) const {
  *point = {};
  *angle = 0;
  int i = PositionIndex(pos.x);
  if (i < 0) return;
  i %= pathIndexBase;
  if (!valid(i)) return;
  // On the move node the distance is ignored. The angle points at the first node that lies
  // elsewhere, so duplicates of the start do not spoil it.
  if (type(i) == nodeMove) {
    *point = pt(i);
    for (int j = i + 1; j < count; ++j) {
      if (!(pt(j) == pt(i))) {
        *angle = GetTangent(pt(i), pt(j)).angle;
        break;
      }
    }
    return;
  }
  TBezierCurve c;
  if (!segment(i, &c)) return;
  double t = pos.y;
  evalAt(i, t, point, angle);
  // On the first pass over the closing node whole turns are taken at once,
  // and an outline of length 0 is left where it is.
  bool turned = false;
  // With a total of 100, d = 250 becomes 50. An exact multiple becomes 0, which is why callers
  // test d again and stop on the node. Refusing a zero total matters because the walking loops
  // would otherwise never use up their distance.
  auto wrap = [&](double &d) {
    if (turned) return true;
    turned = true;
    double total = GetLength();
    if (!(total > 0)) return false;
    if (d >= total) d = std::fmod(d, total);
    return true;
  };
  if (distance > 0) {
    double len = segmentLength(i), rest = len * (1 - t);
    if (rest > distance) {
      // The remaining t is shared out by length: with len 10, t 0.5 and distance 2, rest is 5 and
      // the new t is 0.5 + 0.5 * 2 / 5 = 0.7. The strict test above keeps rest above 0 here.
      evalAt(i, t + (1 - t) * distance / rest, point, angle);
      return;
    }
    distance -= rest;
    int k = i;
    // Sets the angle of arrival at the end node; the point is then taken from the node itself, so
    // it is exact. Both stand if the distance ends here.
    evalAt(k, 1, point, angle);
    *point = pt(k);
    while (distance > 0) {
      int n = nextEnd(k);
      if (n < 0) {
        // An open path stops at its last node and keeps the angle of the last segment.
        if (!closed) {
          *point = pt(count - 1);
          return;
        }
        n = nextEnd(0);
        if (n < 0 || !wrap(distance) || !(distance > 0)) return;
      }
      k = n;
      len = segmentLength(k);
      // Being strict, this passes over segments of length 0, so the division below never has a
      // zero divisor.
      if (distance < len) {
        evalAt(k, distance / len, point, angle);
        return;
      }
      distance -= len;
      evalAt(k, 1, point, angle);
      *point = pt(k);
    }
    return;
  }
  if (distance < 0) {
    double back = -distance;
    double len = segmentLength(i), part = len * t;
    if (part > back) {
      // Mirrors the forward case: with len 10, t 0.5 and back 2, part is 5 and the new t is 0.5 -
      // 0.5 * 2 / 5 = 0.3.
      evalAt(i, t - t * back / part, point, angle);
      return;
    }
    back -= part;
    int k = i;
    evalAt(k, 0, point, angle);
    *point = pt(segmentStart(k, type(k)));
    while (back > 0) {
      int s = segmentStart(k, type(k));
      // The start node of this segment is also the end node of the one before it, unless it is
      // node 0.
      int p = s >= 1 && segment(s, &c) ? s : -1;
      if (p < 0) {
        if (!closed) {
          *point = pt(0);
          return;
        }
        // The closing node shares its point with node 0, so walking back past the start goes on
        // with the segment that ends there.
        p = count - 1;
        if (!segment(p, &c) || !wrap(back) || !(back > 0)) return;
      }
      k = p;
      len = segmentLength(k);
      if (back < len) {
        evalAt(k, 1 - back / len, point, angle);
        return;
      }
      back -= len;
      evalAt(k, 0, point, angle);
      *point = pt(segmentStart(k, type(k)));
    }
  }
}

TFPoint TSubPath::PointAtPosition(TFPoint pos, double distance) const {
  TFPoint p;
  double a;
  travel(pos, distance, &p, &a);
  return p;
}

double TSubPath::TangentAtPosition(TFPoint pos, double distance) const {
  TFPoint p;
  double a;
  travel(pos, distance, &p, &a);
  return a;
}

// Keeps the closest hit within tol, measured after mapping by m. On the segment of from only hits
// with a larger t count, and earlier segments are not searched. The result is {-1, 0} when nothing
// qualifies.
TFPoint TSubPath::GetPositionByPoint(TFPoint p, const TXFormMatrix *m, double tol, TFPoint from) const {
  const TFPoint none{-1, 0};
  if (!boxNear(XFormedBBox(bbox, m), p, tol)) return none;
  int k0 = PositionIndex(from.x);
  if (k0 < 0) return none;
  k0 %= pathIndexBase;
  if (k0 >= count) return none;
  int bestK = -1;
  double bestT = 0, bestD = 0;
  TBezierCurve c;
  for (int k = k0; k < count; ++k) {
    if (!segment(k, &c, m)) continue;
    double t, d;
    if (c.IsLine()) {
      TLineSeg seg(c.p0, c.p3);
      d = seg.dist(p);
      if (!(d < tol)) continue;
      TFPoint f = seg.intersectPoint(p);
      double len = GetDist(c.p0, c.p3);
      // The foot of the perpendicular counts only if it lies between the ends; otherwise the
      // nearer end is used. Testing len first avoids dividing by 0 on a collapsed line.
      if (len > 0 && std::min(c.p0.x, c.p3.x) <= f.x && f.x <= std::max(c.p0.x, c.p3.x) &&
          std::min(c.p0.y, c.p3.y) <= f.y && f.y <= std::max(c.p0.y, c.p3.y)) {
        t = GetDist(f, c.p0) / len;
      } else {
        t = GetDist(c.p0, p) < GetDist(c.p3, p) ? 0 : 1;
      }
      if (k == k0 && !(t > from.y)) continue;
    } else {
      t = c.GetTAtPoint(p, tol);
      if (t < 0 || (k == k0 && t <= from.y)) continue;
      d = GetDist(p, c.GetPointAtT(t));
      if (!(d < tol)) continue;
    }
    // Strictly closer, so of equally near segments the first one is kept.
    if (bestK < 0 || d < bestD) {
      bestK = k;
      bestT = t;
      bestD = d;
    }
  }
  if (bestK < 0) return none;
  return {(double)bestK, bestT};
}

// Only an open path has free ends. If both lie in the square, the first node wins.
int TSubPath::HitEndNodeByPoint(TFPoint p, double tol) const {
  if (closed || count == 0) return -1;
  if (!bbox.Intersect({p.x - tol, p.y - tol, p.x + tol, p.y + tol})) return -1;
  if (inSquare(pt(0), p, tol)) return 0;
  if (inSquare(pt(count - 1), p, tol)) return count - 1;
  return -1;
}

int TSubPath::HitEndNodeByPoint(TFPoint p, const TXFormMatrix *m, double tol) const {
  if (closed || count == 0) return -1;
  if (!boxNear(XFormedBBox(bbox, m), p, tol)) return -1;
  TXFormMatrix id;
  if (!m) m = &id;
  if (inSquare(m->apply(pt(0)), p, tol)) return 0;
  if (inSquare(m->apply(pt(count - 1)), p, tol)) return count - 1;
  return -1;
}

int TSubPath::HitNodeByPoint(TFPoint p, const TXFormMatrix *m, unsigned mask, double tol) const {
  if (count == 0) return -1;
  if (!XFormedBBox(extBBox, m).Intersect({p.x - tol, p.y - tol, p.x + tol, p.y + tol})) return -1;
  TXFormMatrix id;
  if (!m) m = &id;
  int last = closed ? count - 1 : count; // the closing node is never tested
  auto endNodes = [&]() {
    for (int i = 0; i < last; ++i) {
      if (isEnd(i) && inSquare(m->apply(pt(i)), p, tol)) return i;
    }
    return -1;
  };
  auto controlPoints = [&]() {
    for (int i = 0; i < last; ++i) {
      if (!isControl(i) || !inSquare(m->apply(pt(i)), p, tol)) continue;
      // Only the handles of a curve whose start or end node is selected show.
      int end = type(i) == nodeControl1 ? i + 2 : i + 1;
      int start = type(i) == nodeControl1 ? i - 1 : i - 2;
      if (selected(start) || selected(mapped(end))) return i;
    }
    return -1;
  };
  // Bit 0x08 tests control points before end nodes, and bit 0x04 leaves them out. With both set
  // only end nodes are tested.
  bool controlsFirst = mask & 0x08, noControls = mask & 0x04;
  if (!controlsFirst) {
    int r = endNodes();
    if (r >= 0) return r;
  }
  if (!noControls) {
    int r = controlPoints();
    if (r >= 0) return r;
  }
  if (controlsFirst) {
    int r = endNodes();
    if (r >= 0) return r;
    if (!noControls) return controlPoints();
  }
  return -1;
}

int TSubPath::TopmostNode() const {
  if (count < 2) return 0;
  int best = 0;
  for (int i = 1; i < count; ++i) {
    if (!isEnd(i)) continue;
    // Larger y is higher, and among equally high nodes the one with smaller x wins.
    if (nodes[i].y > nodes[best].y || (nodes[i].y == nodes[best].y && nodes[i].x < nodes[best].x)) best = i;
  }
  return best;
}

// Writes top, left, bottom and right, in that order. The running extremes start at the box centre
// and a slot is written only when a segment beats them, so callers should initialise out.
void TSubPath::GetBoundingPositions(TFPoint *out) const {
  if (!out) return;
  double tol = extremeTolerance(bbox);
  double cx = (bbox.x1 + bbox.x2) / 2, cy = (bbox.y1 + bbox.y2) / 2;
  double top = cy, left = cx, bottom = cy, right = cx;
  TBezierCurve c;
  for (int k = 1; k < count; ++k) {
    if (!segment(k, &c)) continue;
    double kk = k;
    if (c.IsLine()) {
      // Only the start of a line is tested. In a closed outline its end is the start of another
      // segment and gets its turn there.
      TFPoint s = c.p0;
      if (s.y > top) {
        top = s.y;
        out[0] = {kk, 0};
      }
      if (s.x < left) {
        left = s.x;
        out[1] = {kk, 0};
      }
      if (s.y < bottom) {
        bottom = s.y;
        out[2] = {kk, 0};
      }
      if (s.x > right) {
        right = s.x;
        out[3] = {kk, 0};
      }
      continue;
    }
    double t;
    if ((t = c.GetTAtTopmost(&top, tol)) >= 0) out[0] = {kk, t};
    if ((t = c.GetTAtLeftmost(&left, tol)) >= 0) out[1] = {kk, t};
    if ((t = c.GetTAtBottommost(&bottom, tol)) >= 0) out[2] = {kk, t};
    if ((t = c.GetTAtRightmost(&right, tol)) >= 0) out[3] = {kk, t};
  }
}

void TSubPath::GetIntersectionPositionsWithX(TFPoint *out, double x) const {
  if (!out) return;
  double tol = extremeTolerance(bbox);
  // Each bound starts at the opposite edge of the box, so the first crossing found can already
  // improve it. The lowest crossing goes to out[0] and the highest to out[1]; a slot without a
  // crossing keeps its value.
  double low = bbox.y2, high = bbox.y1;
  TBezierCurve c;
  for (int k = 1; k < count; ++k) {
    if (!segment(k, &c)) continue;
    double t;
    if ((t = c.GetTAtBottommostWithX(&low, x, tol)) >= 0) out[0] = {(double)k, t};
    if ((t = c.GetTAtTopmostWithX(&high, x, tol)) >= 0) out[1] = {(double)k, t};
  }
}

void TSubPath::GetIntersectionPositionsWithY(TFPoint *out, double y) const {
  if (!out) return;
  double tol = extremeTolerance(bbox);
  double left = bbox.x2, right = bbox.x1;
  TBezierCurve c;
  for (int k = 1; k < count; ++k) {
    if (!segment(k, &c)) continue;
    double t;
    if ((t = c.GetTAtLeftmostWithY(&left, y, tol)) >= 0) out[0] = {(double)k, t};
    if ((t = c.GetTAtRightmostWithY(&right, y, tol)) >= 0) out[1] = {(double)k, t};
  }
}

// Returns 1 for clockwise and 0 for counterclockwise, with y pointing up. A closed outline is
// judged by the order in which it visits its extremes, an open one by its first and last
// directions.
int TSubPath::Direction() const {
  if (closed) {
    TFPoint pos[4]; // top, left, bottom, right
    GetBoundingPositions(pos);
    auto turn = [](TFPoint right, TFPoint top, TFPoint left, TFPoint bottom) {
      double r = positionValue(right), t = positionValue(top), l = positionValue(left), b = positionValue(bottom);
      // Going counterclockwise, right, top, left and bottom follow each other with one wrap past
      // the start. Path values 1, 2, 3, 4 give 1 + 1 + 1 - 1 = 2; the clockwise order gives -2.
      return sign(t - r) + sign(l - t) + sign(b - l) + sign(r - b);
    };
    int sum = turn(pos[3], pos[0], pos[1], pos[2]);
    if (sum != 0) return sum < 0 ? 1 : 0;
    // When the extremes cancel out, the crossings at mid height replace left and right. The old
    // values are preloaded in case no crossing is found.
    TFPoint cross[2] = {pos[1], pos[3]};
    GetIntersectionPositionsWithY(cross, (bbox.y1 + bbox.y2) / 2);
    return turn(cross[1], pos[0], cross[0], pos[2]) < 0 ? 1 : 0;
  }
  if (count == 0) return 1;
  TFPoint p0 = pt(0);
  TRadian a1, a2;
  for (int i = 1; i < count; ++i) {
    if (GetDist(p0, pt(i)) > kDirectionEps) {
      a1 = GetTangent(p0, pt(i));
      break;
    }
  }
  // The direction back to the start is taken from the last node clearly away from it, as if the
  // path were closed by a straight line.
  for (int i = count - 1; i >= 1; --i) {
    if (GetDist(p0, pt(i)) > kDirectionEps) {
      a2 = GetTangent(pt(i), p0);
      break;
    }
  }
  return (a1 - a2).angle <= 0 ? 1 : 0;
}
