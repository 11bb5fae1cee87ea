/*
 * Evaluates, splits, measures and searches path segments, curved or straight. Most of the work
 * rests on de Casteljau's construction at 0.5: a search rejects a piece by its box, settles it
 * when it is small, straight or deep enough, and otherwise recurses into the halves. A parameter t
 * found on the first half becomes t / 2, one on the second 0.5 + t / 2, and -1 travels up
 * unchanged as "not found". Points must be changed through SetPts or LineWith, because the
 * searches trust the box computed there.
 */
#include "Geometry/PathLib/TBezierCurve.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "Geometry/TLine.h"
#include "util/GList.h"

namespace {

// The length functions stop halving at this depth (at most 1024 chords from depth 1).
constexpr int kLengthDepth = 11;
// Inner control points within this distance of the midpoint make a curve flat.
constexpr double kFlatSquared = 4;
// A curve whose midpoint lies within this distance of its chord counts as straight.
constexpr double kStraight = 2;
// CheckBounds stops halving once the midpoint is this close to both ends.
constexpr double kBoundsPiece = 5;
// Meeting searches stop at pieces smaller than these.
constexpr double kMeetPiece = 0.5;
constexpr double kAxisPiece = 1;
// Tangents look past control points closer than this.
constexpr double kTangentEps = 0.0001;
// Every halving search stops here whatever its tolerance, so that huge,
// infinite or NaN coordinates and zero tolerances still end. Page-sized
// curves never reach it.
constexpr int kMaxSearchDepth = 20;
// The point search always looks at both halves; its curves turn straight
// long before this.
constexpr int kMaxPointDepth = 16;
constexpr int kMaxMeetDepth = 40;

// t is not limited to 0..1; values outside it extrapolate along the line.
TFPoint lerp(TFPoint a, TFPoint b, double t) { return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}; }

// The points of de Casteljau's construction at t.
struct Casteljau {
  // The points needed for splitting: p0, q01, r012, s control the part before t and s, r123, q23,
  // p3 the part after it. The line from r012 to r123 touches the curve at s. For the single
  // coordinates 0, 0, 1, 1 at t = 0.5, r012 is 0.25, r123 is 0.75 and s is 0.5.
  TFPoint q01, q12, q23, r012, r123, s;
  Casteljau(TFPoint p0, TFPoint p1, TFPoint p2, TFPoint p3, double t) {
    q01 = lerp(p0, p1, t);
    q12 = lerp(p1, p2, t);
    q23 = lerp(p2, p3, t);
    r012 = lerp(q01, q12, t);
    r123 = lerp(q12, q23, t);
    s = lerp(r012, r123, t);
  }
};

// Measures distance from the midpoint, not from the chord, so even a straight run is halved while
// it is long. Evenly spaced points 0, 30, 60, 90 have inner points 15 from the middle; three
// halvings bring that to 1.875, which passes.
bool isFlat(TFPoint p1, TFPoint p2, TFPoint s) {
  double ax = p1.x - s.x, ay = p1.y - s.y, bx = p2.x - s.x, by = p2.y - s.y;
  return ax * ax + ay * ay <= kFlatSquared && bx * bx + by * by <= kFlatSquared;
}

// The point mapped by the rotation by -angle.
TFPoint rotateBack(TFPoint p, double c, double s) { return {p.x * c + p.y * s, -p.x * s + p.y * c}; }

} // namespace

TFPoint GetPtAt(double t, TFPoint a, TFPoint b) { return lerp(a, b, t); }

TRadian GetTangent(TFPoint a, TFPoint b) {
  TRadian r;
  r.set(b.x - a.x, b.y - a.y);
  return r;
}

// Sums the chords of the flat pieces, so apart from rounding the result never exceeds the true
// length.
double GetCurveLength(TFPoint p0, TFPoint p1, TFPoint p2, TFPoint p3, int depth) {
  Casteljau k(p0, p1, p2, p3, 0.5);
  if (depth >= kLengthDepth || isFlat(p1, p2, k.s)) return GetDist(p0, p3);
  return GetCurveLength(p0, k.q01, k.r012, k.s, depth + 1) + GetCurveLength(k.s, k.r123, k.q23, p3, depth + 1);
}

// acc carries the length of the pieces already passed, so the first half must be searched before
// the second. With two flat halves of length 10 and len 15, the first adds 10 and fails, the
// second yields 0.5, and the result is 0.75.
double GetTAtCurveLength(double len, double &acc, TFPoint p0, TFPoint p1, TFPoint p2, TFPoint p3, int depth) {
  Casteljau k(p0, p1, p2, p3, 0.5);
  // Must stay the same test as in GetCurveLength, or the two would add up different chords and a
  // length near the end could be missed.
  if (depth >= kLengthDepth || isFlat(p1, p2, k.s)) {
    double r = GetDist(p0, p3);
    // The range is open below and closed above: a length exactly at a joint belongs to the earlier
    // piece. A piece of length zero can't satisfy both comparisons, so r is never zero in the
    // division.
    if (acc < len && len <= acc + r) return (len - acc) / r;
    acc += r;
    return -1;
  }
  double t = GetTAtCurveLength(len, acc, p0, k.q01, k.r012, k.s, depth + 1);
  if (t >= 0) return t / 2;
  t = GetTAtCurveLength(len, acc, k.s, k.r123, k.q23, p3, depth + 1);
  if (t >= 0) return 0.5 + t / 2;
  return -1;
}

// Clears lineFlag, so a caller that only moves a line has to save the flag and put it back. The
// curve stays within the box of its control points, which is what lets searches discard a piece by
// box alone.
void TBezierCurve::SetPts(TFPoint q0, TFPoint q1, TFPoint q2, TFPoint q3) {
  p0 = q0;
  p1 = q1;
  p2 = q2;
  p3 = q3;
  lineFlag = 0;
  TFPoint pts[4] = {p0, p1, p2, p3};
  bbox = GetBoundingBox(pts, 4);
}

// The flag is set after SetPts, which clears it. It also changes the parameter's meaning: as a
// cubic these four points would give 0.15625 of the way at t = 0.25, while a flagged line gives
// 0.25.
void TBezierCurve::LineWith(TFPoint q0, TFPoint q3) {
  SetPts(q0, q0, q3, q3);
  lineFlag = 1;
}

// A null source leaves the curve as it was, and the result is still 1.
int TBezierCurve::Copy(const TBezierCurve *src) {
  if (src) *this = *src;
  return 1;
}

TFPoint TBezierCurve::GetPointAtIndex(int i) const {
  switch (i) {
  case 0: return p0;
  case 1: return p1;
  case 2: return p2;
  case 3: return p3;
  default: return {};
  }
}

TFPoint TBezierCurve::GetPointAtT(double t) const {
  if (lineFlag) return lerp(p0, p3, t);
  return Casteljau(p0, p1, p2, p3, t).s;
}

// Lines split into lines, so the halves keep the flag and its even parameter. first must not be
// this curve: p3 is read again after first has been written.
void TBezierCurve::SplitAtT(double t, TBezierCurve *first, TBezierCurve *second) const {
  if (lineFlag) {
    TFPoint m = lerp(p0, p3, t);
    first->LineWith(p0, m);
    second->LineWith(m, p3);
    return;
  }
  Casteljau k(p0, p1, p2, p3, t);
  first->SetPts(p0, k.q01, k.r012, k.s);
  second->SetPts(k.s, k.r123, k.q23, p3);
}

GList *TBezierCurve::GetSplitedBezierAtT(double t) const {
  auto *first = new TBezierCurve, *second = new TBezierCurve;
  SplitAtT(t, first, second);
  auto *list = new GList();
  list->append(first);
  list->append(second);
  return list;
}

double TBezierCurve::GetLength() const { return GetCurveLength(p0, p1, p2, p3, 1); }

// On a line t is proportional to length, so no halving is needed. A line of length zero gives -1
// for any len, which also avoids dividing by zero.
double TBezierCurve::GetTAtLength(double len) const {
  if (lineFlag) {
    double l = GetDist(p0, p3);
    return len > 0 && len <= l ? len / l : -1;
  }
  double acc = 0;
  return GetTAtCurveLength(len, acc, p0, p1, p2, p3, 1);
}

double TBezierCurve::GetTAtPoint(TFPoint pt, double tol) const { return tAtPoint(pt, tol, 0); }

double TBezierCurve::tAtPoint(TFPoint pt, double tol, int depth) const {
  TFRect box = bbox;
  box.Inflate(tol, tol);
  // Written as a negated "inside" so that NaN coordinates, which fail the comparisons, are
  // rejected too.
  if (!(box.x1 <= pt.x && pt.x < box.x2 && box.y1 <= pt.y && pt.y < box.y2)) return -1;
  TFPoint mid = GetPointAtT(0.5);
  TLineSeg chord(p0, p3);
  if (chord.dist(mid) <= kStraight || depth >= kMaxPointDepth) {
    if (chord.dist(pt) > tol) return -1;
    TFPoint f = chord.intersectPoint(pt);
    double l = GetDist(p0, p3);
    // The foot f counts only within the chord's own box; beyond it the nearer end is taken, and a
    // tie gives 1.
    if (l > 0 && std::min(p0.x, p3.x) <= f.x && f.x <= std::max(p0.x, p3.x) && std::min(p0.y, p3.y) <= f.y &&
        f.y <= std::max(p0.y, p3.y)) {
      return GetDist(p0, f) / l;
    }
    return GetDist(p0, pt) < GetDist(p3, pt) ? 0 : 1;
  }
  TBezierCurve a, b;
  SplitAtT(0.5, &a, &b);
  double t1 = a.tAtPoint(pt, tol, depth + 1), t2 = b.tAtPoint(pt, tol, depth + 1);
  if (t1 >= 0 && t2 < 0) return t1 / 2;
  if (t1 < 0 && t2 >= 0) return 0.5 + t2 / 2;
  // Both halves can reach pt, near the split or where the curve passes twice. The distances are
  // measured with the halves' own parameters before these are mapped to the whole curve.
  if (t1 >= 0 && t2 >= 0) {
    return GetDist(a.GetPointAtT(t1), pt) < GetDist(b.GetPointAtT(t2), pt) ? t1 / 2 : 0.5 + t2 / 2;
  }
  return -1;
}

// Near an end the direction goes to the closest control point in order that is not on top of that
// end, since a coinciding neighbour gives no direction. Elsewhere it runs from r012 to r123, with
// the chord as substitute where those two coincide.
TRadian TBezierCurve::GetTangentAtT(double t) const {
  TFPoint d;
  if (lineFlag) {
    d = {p3.x - p0.x, p3.y - p0.y};
  } else if (t < kTangentEps) {
    for (TFPoint q : {p1, p2, p3}) {
      if (GetDist(p0, q) >= kTangentEps) {
        d = {q.x - p0.x, q.y - p0.y};
        break;
      }
    }
  } else if (t > 1 - kTangentEps) {
    for (TFPoint q : {p2, p1, p0}) {
      if (GetDist(q, p3) >= kTangentEps) {
        d = {p3.x - q.x, p3.y - q.y};
        break;
      }
    }
  } else {
    Casteljau k(p0, p1, p2, p3, t);
    if (GetDist(k.r012, k.r123) >= kTangentEps) {
      d = {k.r123.x - k.r012.x, k.r123.y - k.r012.y};
    } else {
      d = {p3.x - p0.x, p3.y - p0.y};
    }
  }
  TRadian r;
  r.set(d.x, d.y);
  return r;
}

// Turns the chord onto the x axis and takes the box's height, so bulges on both sides add up:
// inner points 3 above and 4 below the chord give 7.
int TBezierCurve::Height() const {
  if (lineFlag) return 0;
  TRadian a;
  a.set(p3.x - p0.x, p3.y - p0.y);
  double c = std::cos(a.angle), s = std::sin(a.angle);
  TFPoint pts[4];
  int i = 0;
  for (TFPoint q : {p0, p1, p2, p3}) pts[i++] = rotateBack({q.x - p0.x, q.y - p0.y}, c, s);
  double h = GetBoundingBox(pts, 4).Height();
  // The negated comparison also catches NaN; converting such values to int would be undefined.
  if (!(h < INT_MAX)) return std::isnan(h) ? 0 : INT_MAX;
  return (int)h;
}

// Tests only the box of the control points, so 1 does not mean that pt is near the curve.
int TBezierCurve::Contains(TFPoint pt, double tol) const {
  TFRect box = bbox;
  box.Inflate(tol, tol);
  return box.x1 <= pt.x && pt.x < box.x2 && box.y1 <= pt.y && pt.y < box.y2 ? 1 : 0;
}

// Starts from the rightmost point p[k]: the others lie to its left, so their directions span at
// most half a turn and the two outermost are its neighbours on the hull. When 0 is returned
// nothing has been written to out.
int TBezierCurve::GetConvexHull(TFPoint *out) const {
  if (bbox.Width() == 0 || bbox.Height() == 0) return 0;
  const TFPoint p[4] = {p0, p1, p2, p3};
  int k = 0;
  for (int i = 1; i < 4; ++i) {
    if (p[i].x > p[k].x) k = i;
  }
  int mn = -1, mx = -1;
  TRadian amn, amx;
  for (int i = 0; i < 4; ++i) {
    if (i == k) continue;
    TRadian a = GetTangent(p[k], p[i]);
    if (mn < 0) {
      mn = mx = i;
      amn = amx = a;
      continue;
    }
    if ((a - amn).angle < 0) {
      mn = i;
      amn = a;
    }
    if ((a - amx).angle > 0) {
      mx = i;
      amx = a;
    }
  }
  if (mn == mx || p[mn] == p[mx]) return 0;
  out[0] = p[mx];
  out[1] = p[k];
  out[2] = p[mn];
  // The indices 0 to 3 add up to 6, so this is the one left over: k = 3, mn = 0, mx = 2 leave 1.
  int j = 6 - k - mn - mx;
  if (p[j] == p[mx]) return 3;
  TRadian a = GetTangent(p[mx], p[j]), b = GetTangent(p[mn], p[mx]);
  // The fourth point is a corner only when it lies beyond the edge from p[mn] to p[mx]. With
  // corners (10, 0), (0, -5) and (0, 5), the point (-5, 0) makes four, while (5, 0) lies inside
  // and leaves three.
  if ((b - a).angle >= 0) {
    out[3] = p[j];
    return 4;
  }
  return 3;
}

void TBezierCurve::CheckBounds(TFRect *box) const { checkBounds(box, 0); }

void TBezierCurve::checkBounds(TFRect *box, int depth) const {
  auto inside = [box](TFPoint p) { return box->x1 <= p.x && p.x < box->x2 && box->y1 <= p.y && p.y < box->y2; };
  // With the ends already in the box, inner points inside it mean that the whole curve is inside.
  if (inside(p1) && inside(p2)) return;
  TFPoint mid = GetPointAtT(0.5);
  // Must come before the recursion: mid is an end of both halves, and they rely on their ends
  // being in the box.
  CheckBound(box, mid.x, mid.y);
  if (depth >= kMaxSearchDepth) return;
  if (GetDist(mid, p0) > kBoundsPiece || GetDist(mid, p3) > kBoundsPiece) {
    TBezierCurve a, b;
    SplitAtT(0.5, &a, &b);
    a.checkBounds(box, depth + 1);
    b.checkBounds(box, depth + 1);
  }
}

// Shifts p0 to the origin, turns the chord onto the x axis and divides by its length. For a curve
// from (2, 1) to (2, 5), the point (0, 1) becomes (0, 0.5). When the ends coincide there is no
// length to divide by, and the scaling is left out.
void TBezierCurve::Normalize() {
  TFPoint o = p0;
  TFPoint q[4] = {{0, 0}, {p1.x - o.x, p1.y - o.y}, {p2.x - o.x, p2.y - o.y}, {p3.x - o.x, p3.y - o.y}};
  TRadian a;
  a.set(q[3].x, q[3].y);
  double c = std::cos(a.angle), s = std::sin(a.angle);
  for (int i = 1; i < 4; ++i) q[i] = rotateBack(q[i], c, s);
  // Set outright, as are x = 1 below, so that rounding can't leave the end slightly off.
  q[3].y = 0;
  double len = q[3].x;
  if (len != 0) {
    for (int i = 1; i < 4; ++i) q[i] = {q[i].x / len, q[i].y / len};
    q[3].x = 1;
  }
  int flag = lineFlag;
  SetPts(q[0], q[1], q[2], q[3]);
  lineFlag = flag;
}

// One of the eight extreme searches: the coordinate compared, the sense, and
// for the constrained ones the other coordinate that the piece's box must span.
struct TBezierCurve::Extreme {
  // The searches fill this by position, so the order of the fields matters. along is read only
  // when constrained is set.
  bool useX;
  bool wantMax;
  bool constrained;
  double along;
  double tol;
};

// The extreme middle of the pieces (halved down to the tolerance) that
// strictly beats *best, at the first such piece along the curve; -1 when
// none does. The value is found first, halves that promise more searched
// first, so that a curve running steadily towards the extreme is not halved
// all along its length; then the first piece holding it.
double TBezierCurve::searchExtreme(double *best, const Extreme &e, int depth) const {
  // Works on a copy, so *best stays untouched when nothing beats it. Both passes get the same
  // depth and tolerance and therefore cut the curve into the same pieces.
  double v = *best;
  extremeValue(&v, e, depth);
  if (!(e.wantMax ? v > *best : v < *best)) return -1;
  *best = v;
  return firstPieceWith(v, e, depth);
}

// Halves lie within their parent's box, so a piece that misses the line rules out its halves as
// well.
bool TBezierCurve::spansLine(const Extreme &e) const {
  if (!e.constrained) return true;
  double olo = e.useX ? bbox.y1 : bbox.x1, ohi = e.useX ? bbox.y2 : bbox.x2;
  return olo <= e.along && e.along <= ohi;
}

bool TBezierCurve::searchHalves(const Extreme &e, int depth) const {
  TFPoint mid = GetPointAtT(0.5);
  return (GetDist(mid, p0) > e.tol || GetDist(mid, p3) > e.tol) && depth < kMaxSearchDepth;
}

void TBezierCurve::extremeValue(double *best, const Extreme &e, int depth) const {
  double lo = e.useX ? bbox.x1 : bbox.y1, hi = e.useX ? bbox.x2 : bbox.y2;
  // A piece that can at most tie the best so far holds nothing better.
  if ((e.wantMax ? *best >= hi : lo >= *best) || !spansLine(e)) return;
  if (searchHalves(e, depth)) {
    TBezierCurve a, b;
    SplitAtT(0.5, &a, &b);
    // If the halves reach up to 8 and 5 and the first one searched yields 6, the other is dropped
    // by its box alone. On a tie the earlier half goes first.
    bool bFirst = e.wantMax ? (e.useX ? b.bbox.x2 > a.bbox.x2 : b.bbox.y2 > a.bbox.y2)
                            : (e.useX ? b.bbox.x1 < a.bbox.x1 : b.bbox.y1 < a.bbox.y1);
    (bFirst ? b : a).extremeValue(best, e, depth + 1);
    (bFirst ? a : b).extremeValue(best, e, depth + 1);
    return;
  }
  TFPoint mid = GetPointAtT(0.5);
  double v = e.useX ? mid.x : mid.y;
  if (e.wantMax ? v > *best : v < *best) *best = v;
}

double TBezierCurve::firstPieceWith(double value, const Extreme &e, int depth) const {
  double lo = e.useX ? bbox.x1 : bbox.y1, hi = e.useX ? bbox.x2 : bbox.y2;
  // Unlike extremeValue, this keeps a box that just reaches the value, since the piece sought may
  // lie on its edge.
  if ((e.wantMax ? hi < value : lo > value) || !spansLine(e)) return -1;
  if (searchHalves(e, depth)) {
    TBezierCurve a, b;
    SplitAtT(0.5, &a, &b);
    double ta = a.firstPieceWith(value, e, depth + 1);
    if (ta >= 0) return ta / 2;
    double tb = b.firstPieceWith(value, e, depth + 1);
    return tb >= 0 ? 0.5 + tb / 2 : -1;
  }
  TFPoint mid = GetPointAtT(0.5);
  // Exact equality works because the first pass computed the value from this same piece by the
  // same steps. The 0.5 is mapped on the way up: first half of the second half gives 0.25, then
  // 0.625.
  return (e.useX ? mid.x : mid.y) == value ? 0.5 : -1;
}

// Top means the largest y and bottom the smallest.
double TBezierCurve::GetTAtTopmost(double *best, double tol) const {
  return searchExtreme(best, {false, true, false, 0, tol}, 0);
}

double TBezierCurve::GetTAtBottommost(double *best, double tol) const {
  return searchExtreme(best, {false, false, false, 0, tol}, 0);
}

double TBezierCurve::GetTAtRightmost(double *best, double tol) const {
  return searchExtreme(best, {true, true, false, 0, tol}, 0);
}

double TBezierCurve::GetTAtLeftmost(double *best, double tol) const {
  return searchExtreme(best, {true, false, false, 0, tol}, 0);
}

double TBezierCurve::GetTAtRightmostWithY(double *best, double y, double tol) const {
  return searchExtreme(best, {true, true, true, y, tol}, 0);
}

double TBezierCurve::GetTAtLeftmostWithY(double *best, double y, double tol) const {
  return searchExtreme(best, {true, false, true, y, tol}, 0);
}

double TBezierCurve::GetTAtTopmostWithX(double *best, double x, double tol) const {
  return searchExtreme(best, {false, true, true, x, tol}, 0);
}

double TBezierCurve::GetTAtBottommostWithX(double *best, double x, double tol) const {
  return searchExtreme(best, {false, false, true, x, tol}, 0);
}

TFPoint TBezierCurve::IntersectionPointWithBezier(const TBezierCurve *other, TFPoint excl) const {
  if (!other) return {-1, -1};
  return intersectionWith(*other, excl, 0);
}

// Halves both curves together and tries the four pairs in order, so the first meeting found wins,
// not the nearest. Boxes that only touch do not count as meeting.
TFPoint TBezierCurve::intersectionWith(const TBezierCurve &other, TFPoint excl, int depth) const {
  const TFRect &o = other.bbox;
  if (!(o.x2 > bbox.x1 && bbox.x2 > o.x1 && o.y2 > bbox.y1 && bbox.y2 > o.y1)) return {-1, -1};
  bool large =
      bbox.Width() >= kMeetPiece || bbox.Height() >= kMeetPiece || o.Width() >= kMeetPiece || o.Height() >= kMeetPiece;
  if (large && depth < kMaxMeetDepth) {
    TBezierCurve a[2], b[2];
    SplitAtT(0.5, &a[0], &a[1]);
    other.SplitAtT(0.5, &b[0], &b[1]);
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 2; ++j) {
        TFPoint r = a[i].intersectionWith(b[j], excl, depth + 1);
        // For the second half of this curve and the first of the other, (0.5, 0.5) becomes (0.75,
        // 0.25).
        if (r.x >= 0 && r.y >= 0) return {0.5 * i + r.x / 2, 0.5 * j + r.y / 2};
      }
    }
    return {-1, -1};
  }
  TFPoint centre{(bbox.x1 + bbox.x2) / 2, (bbox.y1 + bbox.y2) / 2};
  // A meeting this close to excl counts as none here, and the callers go on with the remaining
  // pairs.
  if (GetDist(centre, excl) < 1) return {-1, -1};
  return {0.5, 0.5};
}

double TBezierCurve::GetTOnXAxis(double xmax, TFPoint excl) const { return tOnXAxis(xmax, excl, 0); }

double TBezierCurve::tOnXAxis(double xmax, TFPoint excl, int depth) const {
  // The product is positive only when the box lies wholly on one side of the axis; a box touching
  // it gives 0 and is kept.
  if (bbox.y1 * bbox.y2 > 0 || bbox.x2 < 0 || bbox.x1 > xmax) return -1;
  if ((bbox.Width() < kAxisPiece && bbox.Height() < kAxisPiece) || depth >= kMaxMeetDepth) {
    if (GetDist(p0, excl) < 2) return -1;
    // A final piece is not solved further: whichever end is nearer the axis stands for the
    // crossing. The first half is searched first, so the earliest accepted piece along the curve
    // wins.
    return std::fabs(p0.y) < std::fabs(p3.y) ? 0 : 1;
  }
  TBezierCurve a, b;
  SplitAtT(0.5, &a, &b);
  double t = a.tOnXAxis(xmax, excl, depth + 1);
  if (t >= 0) return t / 2;
  t = b.tOnXAxis(xmax, excl, depth + 1);
  if (t >= 0) return 0.5 + t / 2;
  return -1;
}

// Puts a at the origin and b on the positive x axis, which turns the problem into an axis
// crossing. For a = (2, 2) and b = (2, 6), the point (1, 5) becomes (3, 1).
double TBezierCurve::GetTIntersectedWithLine(TFPoint a, TFPoint b, TFPoint c) {
  TRadian ang = GetTangent(a, b);
  double cs = std::cos(ang.angle), sn = std::sin(ang.angle);
  double len = rotateBack({b.x - a.x, b.y - a.y}, cs, sn).x;
  auto frame = [&](TFPoint p) { return rotateBack({p.x - a.x, p.y - a.y}, cs, sn); };
  // SetPts clears the flag, and without it a line would be evaluated as a cubic with uneven t.
  int flag = lineFlag;
  SetPts(frame(p0), frame(p1), frame(p2), frame(p3));
  lineFlag = flag;
  TFPoint cc = frame(c);
  // The start is tested before the search, which skips pieces starting near cc. The end is
  // accepted only if the search finds nothing.
  if (-1 < p0.y && p0.y < 1 && GetDist(cc, p0) < 2) return 0;
  double t = GetTOnXAxis(std::fabs(len), cc);
  if (t < 0 && -1 < p3.y && p3.y < 1 && GetDist(cc, p3) < 2) return 1;
  return t;
}
