// Scalloped outlines of Square, Circle, Polygon, PolyLine, Line and FreeText
// annotations.
#include "pdf/annot/AnnotCloud.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Geometry/TFPoint.h"
#include "Geometry/TFRect.h"
#include "Geometry/TLine.h"
#include "Geometry/TRadian.h"
#include "util/GString.h"
#include "util/gmem.h"

namespace {

// Distance from each end to its control point when one cubic Bezier stands for a quarter of a unit
// circle.
constexpr double kBezier = 0.55228475;
const char *const kMove = "{0:.3g} {1:.3g} m\n";
const char *const kCurve = "{0:.3g} {1:.3g} {2:.3g} {3:.3g} {4:.3g} {5:.3g} c\n";

struct Cubic {
  TFPoint p[4];
};

TFPoint lerp(TFPoint a, TFPoint b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// De Casteljau split of c at t into the part before and after.
void splitCubic(const Cubic &c, double t, Cubic *before, Cubic *after) {
  // Both parts share m, the curve's own point at t, so they meet without a gap. Either output may
  // be null when only the other part is wanted.
  TFPoint a = lerp(c.p[0], c.p[1], t), b = lerp(c.p[1], c.p[2], t), d = lerp(c.p[2], c.p[3], t);
  TFPoint ab = lerp(a, b, t), bd = lerp(b, d, t), m = lerp(ab, bd, t);
  if (before) *before = {{c.p[0], a, ab, m}};
  if (after) *after = {{m, bd, d, c.p[3]}};
}

// Width of the control points' box; for the arcs measured here, whose x only grows, that is the
// curve's own width.
double boxWidth(const Cubic &c) {
  double lo = c.p[0].x, hi = c.p[0].x;
  for (const TFPoint &p : c.p) {
    if (p.x < lo) lo = p.x;
    if (p.x > hi) hi = p.x;
  }
  return hi - lo;
}

// Upper right quarter of the unit circle, run clockwise from the top (0, 1); kNextQuarter goes on
// from its end (1, 0) to the bottom.
const Cubic kQuarter = {{{0, 1}, {kBezier, 1}, {1, kBezier}, {1, 0}}};
const Cubic kNextQuarter = {{{1, 0}, {1, -kBezier}, {kBezier, -1}, {0, -1}}};

// The pieces one scallop is made of, in a space where the radius is 1.
struct CloudTemplate {
  Cubic q9;
  // w0 is the width of q9, about 0.987, and step the distance between neighbouring crowns, about
  // 1.857.
  double w0, step;
  TFPoint scallop[9];
  CloudTemplate() {
    splitCubic(kQuarter, 0.9, &q9, nullptr);
    w0 = boxWidth(q9);
    Cubic qa, qb;
    splitCubic(q9, 0.75, &qa, &qb);
    step = 2 * w0 - boxWidth(qb);
    // Three cubics without their start point: down q9 from the crown (0, 1) to about (0.987,
    // 0.162), back up its tail qb to (0.870, 0.494), then on to the next crown (step, 1) with the
    // control points of qa mirrored.
    const TFPoint pts[9] = {q9.p[1],
                            q9.p[2],
                            q9.p[3],
                            qb.p[2],
                            qb.p[1],
                            qb.p[0],
                            {step - qa.p[2].x, qa.p[2].y},
                            {step - qa.p[1].x, qa.p[1].y},
                            {step - qa.p[0].x, qa.p[0].y}};
    for (int i = 0; i < 9; ++i) scallop[i] = pts[i];
  }
};

const CloudTemplate &cloud() {
  static const CloudTemplate t;
  return t;
}

// Each axis is tested by itself: an inverted range such as 1 to 0 collapses onto the first point,
// and later points only widen it.
void extendExtent(CPDFRect *extent, TFPoint p) {
  if (!extent) return;
  if (extent->x1 > extent->x2) {
    extent->x1 = extent->x2 = p.x;
  } else {
    if (p.x < extent->x1) extent->x1 = p.x;
    if (p.x > extent->x2) extent->x2 = p.x;
  }
  if (extent->y1 > extent->y2) {
    extent->y1 = extent->y2 = p.y;
  } else {
    if (p.y < extent->y1) extent->y1 = p.y;
    if (p.y > extent->y2) extent->y2 = p.y;
  }
}

// from and to are both inclusive, and the path's current point must already be the one before
// from.
void writeCurves(GString *out, const TFPoint *pts, int from, int to) {
  for (int i = from; i + 2 <= to; i += 3) {
    out->appendf(kCurve, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, pts[i + 2].x, pts[i + 2].y);
  }
}

// Scallops for a length, at least one and capped; NaN counts as too many.
int scallopCount(double length, double pitch) {
  const double n = length / pitch + 0.5;
  // Compared before the cast, since converting a double beyond the range of int is undefined.
  if (!(n < kMaxCloudScallops)) return kMaxCloudScallops;
  return n < 1 ? 1 : (int)n;
}

} // namespace

void getTransformedChord(double x0, double y0, double x1, double y1, const TFPoint *src, int n, int i0, int i1,
                         TFPoint *dst) {
  const double srcLen = GetDist(src[i0], src[i1]);
  // A source chord without length gives scale 0, which puts every point on (x0, y0) instead of
  // dividing by zero.
  const double s = srcLen > 0 ? std::hypot(x1 - x0, y1 - y0) / srcLen : 0;
  TRadian alpha;
  alpha.set(x1 - x0, y1 - y0);
  const double c = std::cos(alpha.angle), sn = std::sin(alpha.angle);
  for (int j = 0; j < n; ++j) {
    const double x = s * src[j].x, y = s * src[j].y;
    dst[j] = {x0 + x * c - y * sn, y0 + x * sn + y * c};
  }
}

// Builds the scallops in unit space along +x, then scales, turns and moves them onto the segment.
// They bulge to the left of the direction of travel, so a closed outline has to run clockwise to
// carry them outside.
void drawCloudyLineAndJoin(GString *out, double x0, double y0, double x1, double y1, double size, int closed,
                           CPDFRect *extent, TFPoint *last) {
  const CloudTemplate &t = cloud();
  const double length = std::hypot(x1 - x0, y1 - y0);
  const int n = scallopCount(length, t.step * size);
  std::vector<TFPoint> chain;
  if (closed) {
    chain.reserve(1 + 9 * (size_t)n);
    // Closed outlines start and end each side on a crown, size away from the segment, where the
    // corner arcs attach.
    chain.push_back({0, 1});
    for (int i = 0; i < n; ++i) {
      for (const TFPoint &p : t.scallop) chain.push_back({p.x + i * t.step, p.y});
    }
  } else {
    chain.reserve(7 + 9 * (size_t)n);
    // An open line rises along a mirrored q9 to its first crown at w0 and ends down a plain q9, so
    // it is 2 * w0 + (n - 1) * step wide.
    for (int i = 3; i >= 0; --i) chain.push_back({t.w0 - t.q9.p[i].x, t.q9.p[i].y});
    for (int i = 0; i < n - 1; ++i) {
      for (const TFPoint &p : t.scallop) chain.push_back({p.x + t.w0 + i * t.step, p.y});
    }
    const double shift = chain.back().x;
    for (int i = 1; i <= 3; ++i) chain.push_back({t.q9.p[i].x + shift, t.q9.p[i].y});
  }
  // Stretches x alone, so that whole scallops fill the segment while their height stays size.
  // Length 10 at size 1 gets 5 closed scallops, 9.284 wide, scaled by 1.077.
  const double scaleX = length / chain.back().x;
  TRadian theta;
  theta.set(x1 - x0, y1 - y0);
  const double c = std::cos(theta.angle), s = std::sin(theta.angle);
  for (TFPoint &p : chain) {
    const double x = p.x * scaleX, y = p.y * size;
    p = {x0 + x * c - y * s, y0 + x * s + y * c};
  }

  int first = 1;
  if (closed && out && last) {
    TRadian a, b;
    a.set(last->x - x0, last->y - y0);
    b.set(chain[0].x - x0, chain[0].y - y0);
    // The clockwise turn from the previous end to this start, seen from the corner. A side going
    // up, then one going right, put them at 180 and 90 degrees, so a quarter circle joins them.
    TRadian d = a - b;
    d.normalize();
    int deg = (int)(180 * d.angle / kPi + 0.5);
    if (deg < 0) deg += 360;
    if (deg > 179) {
      // At an inward corner no arc is written and this side's first cubic is left out; the second
      // one then starts at last.
      first = 4;
    } else {
      TFPoint arc[7];
      int count = 4;
      Cubic piece = kQuarter;
      if (deg < 90) {
        splitCubic(kQuarter, d.angle / (kPi / 2), &piece, nullptr);
      } else if (deg > 90) {
        Cubic next;
        // A wider turn needs two cubics: 135 degrees takes all of kQuarter and half of
        // kNextQuarter. They share arc[3], so next.p[0] is not copied.
        splitCubic(kNextQuarter, (deg - 90) / 90.0, &next, nullptr);
        for (int i = 1; i < 4; ++i) arc[3 + i] = next.p[i];
        count = 7;
      }
      for (int i = 0; i < 4; ++i) arc[i] = piece.p[i];
      // Turn the arc so its chord runs along +x from the origin.
      TRadian chord;
      chord.set(arc[count - 1].x - arc[0].x, arc[count - 1].y - arc[0].y);
      const double cc = std::cos(-chord.angle), cs = std::sin(-chord.angle);
      const TFPoint origin = arc[0];
      for (int i = 0; i < count; ++i) {
        const double x = arc[i].x - origin.x, y = arc[i].y - origin.y;
        arc[i] = {x * cc - y * cs, x * cs + y * cc};
      }
      TFPoint mapped[7];
      getTransformedChord(last->x, last->y, chain[0].x, chain[0].y, arc, count, 0, count - 1, mapped);
      writeCurves(out, mapped, 1, count - 1);
    }
  }
  // Set even without out, so a caller can run a segment just to learn where it ends.
  if (last) *last = chain.back();
  if (out) writeCurves(out, chain.data(), first, (int)chain.size() - 1);
  for (const TFPoint &p : chain) extendExtent(extent, p);
}

// The extreme vertices vote with the direction of their turn; a positive sum reverses the copy, a
// tie keeps the order. (0,0) (1,0) (1,1) (0,1) becomes (0,1) (1,1) (1,0) (0,0). The caller
// releases the copy with gfree.
double *getNormalizedPolyLine(const double *points, int n, int orient) {
  double *copy = static_cast<double *>(gmallocn(n > 0 ? 2 * n : 1, sizeof(double)));
  if (n <= 0) return copy;
  memcpy(copy, points, 2 * (size_t)n * sizeof(double));
  if (!orient) return copy;
  auto pt = [points](int i) { return TFPoint{points[2 * i], points[2 * i + 1]}; };
  int extremes[4] = {0, 0, 0, 0}; // min x, min y, max x, max y
  for (int i = 1; i < n; ++i) {
    if (points[2 * i] < points[2 * extremes[0]]) extremes[0] = i;
    if (points[2 * i + 1] < points[2 * extremes[1] + 1]) extremes[1] = i;
    if (points[2 * i] > points[2 * extremes[2]]) extremes[2] = i;
    if (points[2 * i + 1] > points[2 * extremes[3] + 1]) extremes[3] = i;
  }
  int sum = 0;
  for (int v : extremes) {
    const TFPoint vertex = pt(v);
    // Neighbours equal to the vertex, such as a repeated closing point, are passed over because a
    // side without length has no direction.
    int prev = -1, next = -1;
    for (int k = 1; k < n && prev < 0; ++k) {
      if (!(pt((v - k + n) % n) == vertex)) prev = (v - k + n) % n;
    }
    for (int k = 1; k < n && next < 0; ++k) {
      if (!(pt((v + k) % n) == vertex)) next = (v + k) % n;
    }
    if (prev < 0 || next < 0) continue;
    sum += TLineSeg(pt(prev), vertex).ccw(pt(next));
  }
  if (sum > 0) {
    for (int i = 0; i < n; ++i) {
      copy[2 * i] = points[2 * (n - 1 - i)];
      copy[2 * i + 1] = points[2 * (n - 1 - i) + 1];
    }
  }
  return copy;
}

void drawCloudyPolyLine(GString *out, const double *points, int n, double size, int closed, CPDFRect *extent) {
  if (n <= 0) return;
  double total = 0;
  for (int i = 1; i < n; ++i)
    total += std::hypot(points[2 * i] - points[2 * i - 2], points[2 * i + 1] - points[2 * i - 1]);
  if (!std::isfinite(total)) {
    out->appendf(kMove, points[0], points[1]);
    for (int i = 1; i < n; ++i) out->appendf("{0:.3g} {1:.3g} l\n", points[2 * i], points[2 * i + 1]);
    if (closed) out->append("h\n");
    return;
  }
  const double pitch = cloud().step;
  // The negated test also catches a size of 0, whose quotient is infinite or NaN. A total of
  // 1000000 at size 1 would need over 538000 scallops, so size becomes about 8.2.
  if (!(total / (pitch * size) <= kMaxCloudOutlineScallops)) size = total / (pitch * kMaxCloudOutlineScallops);
  // Nothing to measure a size against (every point the same): one unit.
  if (!(size > 0)) size = 1;
  double *p = getNormalizedPolyLine(points, n, closed);
  TFPoint last = {p[0], p[1]};
  if (closed) {
    int back = -1;
    for (int i = n - 1; i > 0 && back < 0; --i) {
      if (p[2 * i] != p[0] || p[2 * i + 1] != p[1]) back = i;
    }
    // Trial run of the side ending at the first vertex: it writes no path but sets last, where the
    // path must begin for the first corner to be joined.
    if (back >= 0) drawCloudyLineAndJoin(nullptr, p[2 * back], p[2 * back + 1], p[0], p[1], size, 1, extent, &last);
  }
  out->appendf(kMove, last.x, last.y);
  for (int i = 1; i < n; ++i) {
    drawCloudyLineAndJoin(out, p[2 * i - 2], p[2 * i - 1], p[2 * i], p[2 * i + 1], size, closed, extent,
                          closed ? &last : nullptr);
  }
  if (closed) out->append("h\n");
  gfree(p);
}

// Runs up the left side first, which is clockwise for x0 < x1 and y0 < y1. The corner arcs need no
// extent of their own: their control points lie in the box of the side ends they connect.
void drawCloudySquare(GString *out, double x0, double y0, double x1, double y1, double s, CPDFRect *extent) {
  const double k = kBezier * s;
  out->appendf(kMove, x0, y0 - s);
  out->appendf(kCurve, x0 - k, y0 - s, x0 - s, y0 - k, x0 - s, y0);
  drawCloudyLineAndJoin(out, x0, y0, x0, y1, s, 1, extent, nullptr);
  out->appendf(kCurve, x0 - s, y1 + k, x0 - k, y1 + s, x0, y1 + s);
  drawCloudyLineAndJoin(out, x0, y1, x1, y1, s, 1, extent, nullptr);
  out->appendf(kCurve, x1 + k, y1 + s, x1 + s, y1 + k, x1 + s, y1);
  drawCloudyLineAndJoin(out, x1, y1, x1, y0, s, 1, extent, nullptr);
  out->appendf(kCurve, x1 + s, y0 - k, x1 + k, y0 - s, x1, y0 - s);
  drawCloudyLineAndJoin(out, x1, y0, x0, y0, s, 1, extent, nullptr);
  out->append("h\n");
}

void drawCloudyEllipse(GString *out, double x0, double y0, double x1, double y1, double s, CPDFRect *extent) {
  // A start point and three cubics. The chord runs from puff[0] to puff[6]; the last cubic turns
  // back, and its end puff[9] starts the next puff.
  static const TFPoint puff[10] = {
      {0, 0},       {0.11205, 0.35551}, {0.41925, 0.63379}, {0.81291, 0.68997}, {1.30498, 0.76019}, {1.76443, 0.45943},
      {1.90828, 0}, {1.87951, 0.09189}, {1.83812, 0.17743}, {1.78636, 0.25492}};
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, rx = std::fabs(x1 - x0) / 2, ry = std::fabs(y1 - y0) / 2;
  // The perimeter is estimated from the root mean square of the radii: radii of 10 and s = 2 give
  // 62.8 / 4, so 16 puffs.
  int n = scallopCount(std::sqrt((rx * rx + ry * ry) / 2) * 2 * kPi, 2 * s);
  // A single puff would begin and end at the same angle and have no chord.
  if (n < 3) n = 2;
  const double step = 2 * kPi / n;
  auto at = [&](double a) { return TFPoint{cx + rx * std::cos(a), cy + ry * std::sin(a)}; };
  // Starts a new box at a point of the ellipse; what extent held before is dropped.
  if (extent) *extent = {x1, cy, x1, cy};
  TFPoint mapped[10];
  TFPoint from = at(step), to = at(0);
  // Maps the final puff first, only to find its end, which is where the path has to start.
  getTransformedChord(from.x, from.y, to.x, to.y, puff, 10, 0, 6, mapped);
  out->appendf(kMove, mapped[9].x, mapped[9].y);
  for (int j = 1; j <= n; ++j) {
    from = mapped[9];
    to = at(2 * kPi - j * step);
    getTransformedChord(from.x, from.y, to.x, to.y, puff, 10, 0, 6, mapped);
    writeCurves(out, mapped, 1, 9);
    for (const TFPoint &p : mapped) extendExtent(extent, p);
  }
  out->append("h\n");
}
