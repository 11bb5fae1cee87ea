// Highlight, Underline, StrikeOut and Squiggly drawn from their
// quadrilaterals, so that marks follow rotated text.
#include <algorithm>
#include <cmath>

#include "Geometry/TFPoint.h"
#include "Geometry/TLine.h"
#include "Geometry/TRadian.h"
#include "pdf/annot/Annot.h"
#include "pdf/annot/AnnotAppearanceInternal.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "util/GString.h"

namespace {

// Stroke geometry in fractions of the text height.
constexpr double kUnit = 0.0634375;
constexpr double kSquiggleWidth = 0.021145833333333332; // u / 3
constexpr double kSquiggleLow = 0.03171875;             // u / 2
constexpr double kSquiggleHigh = 0.15859374999999998;   // 2.5 u
constexpr double kSquiggleStep = 0.126875;              // 2 u
constexpr double kStrikeOut = 0.4365625;                // 0.5 - u
constexpr double kUnderline = 0.1;
// The two fractions add up to 1, which makes each bulge symmetrical about the middle of its side.
constexpr double kBulgeNear = 0.2357, kBulgeFar = 0.7643;
// A text height tiny against its length would give a runaway zigzag.
constexpr int kMaxSquiggleSteps = 10000;

TFPoint add(TFPoint a, TFPoint b) { return {a.x + b.x, a.y + b.y}; }
TFPoint sub(TFPoint a, TFPoint b) { return {a.x - b.x, a.y - b.y}; }
TFPoint scale(TFPoint a, double s) { return {a.x * s, a.y * s}; }

// Turns the vector (x, y) counterclockwise by an angle in radians.
TFPoint rotated(double angle, double x, double y) {
  const double c = std::cos(angle), s = std::sin(angle);
  return {x * c - y * s, x * s + y * c};
}

double directionOf(TFPoint v) {
  TRadian r;
  r.set(v.x, v.y);
  return r.angle;
}

} // namespace

void Annot::drawTextMarkup(Dict *dict, AppearanceContext *ctx) {
  const bool highlight = isType("Highlight");
  const bool togglable = (flags & annotFlagTogglable) != 0;
  // The graphics state is prepared before /QuadPoints is checked, so it exists even when nothing
  // is drawn. Multiply lets the text under the highlight show through.
  if (highlight && !togglable) {
    Object o;
    ctx->r1.initDict(xref);
    ctx->r1.dictSet("AIS", o.initBool(false));
    ctx->r1.dictSet("BM", o.initName("Multiply"));
    ctx->r1.dictSet("Type", o.initName("ExtGState"));
  }
  Object quads;
  if (!dict->lookup("QuadPoints", &quads)->isArray() || quads.arrayGetLength() < 8) return;
  Object it;
  const bool plainBand = togglable || dict->lookup("IT", &it)->isName("RectangleHighlight");
  GString *out = ctx->out;
  auto grow = [this](TFPoint p) {
    xMin = std::min(xMin, p.x), xMax = std::max(xMax, p.x);
    yMin = std::min(yMin, p.y), yMax = std::max(yMax, p.y);
  };
  // Whole groups of eight numbers count; a remainder is ignored.
  const int count = quads.arrayGetLength() / 8;
  for (int q = 0; q < count; ++q) {
    double v[8];
    bool complete = true;
    for (int i = 0; i < 8 && complete; ++i) {
      Object n;
      complete = quads.arrayGet(8 * q + i, &n)->isNum();
      if (complete) v[i] = n.getNum();
    }
    // A quadrilateral with a missing number ends the drawing, but the ones before it stay.
    if (!complete) break;
    const TFPoint p1{v[0], v[1]}, p2{v[2], v[3]}, p3{v[4], v[5]}, p4{v[6], v[7]};
    // The rectangle is reset only once the first quadrilateral is known to be complete, so bad
    // input leaves the old one in place.
    if (q == 0) xMin = xMax = p1.x, yMin = yMax = p1.y;
    for (TFPoint p : {p1, p2, p3, p4}) grow(p);
    // Measured at right angles to the line p1 to p2, so the height is also right for rotated or
    // slanted text.
    const double h = std::fabs(TLine(p1, p2).dist(p3));

    if (highlight) {
      out->appendf("{0:.3f} {1:.3f} {2:.3f} rg\n", ctx->r, ctx->g, ctx->b);
      out->appendf("{0:.3f} {1:.3f} m\n", p1.x, p1.y);
      if (plainBand) {
        // The corners come as p1, p2 on one edge and p3, p4 on the opposite one, so going round
        // the outline needs the order p1, p3, p4, p2; the stored order would cross itself.
        for (TFPoint p : {p3, p4, p2}) out->appendf("{0:.3f} {1:.3f} l\n", p.x, p.y);
      } else {
        const double h1 = GetDist(p1, p3), t1 = directionOf(sub(p3, p1));
        const double h2 = GetDist(p2, p4), t2 = directionOf(sub(p2, p4));
        // The control points lie outside the short sides. With p1 = (0, 10) and p3 = (0, 0), the
        // direction is straight down, k1 is (-2.357, 7.643) and k2 is (-2.357, 2.357). The other
        // side runs from p4 up to p2, so its bulge points the opposite way.
        const TFPoint k1 = add(p1, rotated(t1, kBulgeNear * h1, -kBulgeNear * h1));
        const TFPoint k2 = add(p1, rotated(t1, kBulgeFar * h1, -kBulgeNear * h1));
        const TFPoint k3 = add(p4, rotated(t2, kBulgeNear * h2, -kBulgeNear * h2));
        const TFPoint k4 = add(p4, rotated(t2, kBulgeFar * h2, -kBulgeNear * h2));
        // A curve stays within the hull of its control points, so including them covers the
        // bulges.
        for (TFPoint p : {k1, k2, k3, k4}) grow(p);
        const char *curve = "{0:.3f} {1:.3f} {2:.3f} {3:.3f} {4:.3f} {5:.3f} c\n";
        out->appendf(curve, k1.x, k1.y, k2.x, k2.y, p3.x, p3.y);
        out->appendf("{0:.3f} {1:.3f} l\n", p4.x, p4.y);
        out->appendf(curve, k3.x, k3.y, k4.x, k4.y, p2.x, p2.y);
      }
      out->append("f\n");
      continue;
    }

    out->appendf("{0:.3g} {1:.3g} {2:.3g} RG\n", ctx->r, ctx->g, ctx->b);
    if (!isType("Squiggly")) {
      const double f = isType("StrikeOut") ? kStrikeOut : kUnderline;
      out->appendf("{0:.2g} w\n", h * kUnit);
      // Both ends are the same fraction of the way from the p3-p4 edge towards the p1-p2 edge.
      const TFPoint a = add(p3, scale(sub(p1, p3), f)), b = add(p4, scale(sub(p2, p4), f));
      out->appendf("{0:.3g} {1:.3g} m\n", a.x, a.y);
      out->appendf("{0:.3g} {1:.3g} l\n", b.x, b.y);
      out->append("S\n");
      continue;
    }

    const double lw = h * kSquiggleWidth;
    out->appendf("{0:.2g} w\n", lw);
    const double margin = std::max(1.0, std::ceil(lw * 0.5));
    const TFPoint along = sub(p4, p3), up = sub(p1, p3);
    auto low = [&](double t) { return add(add(p3, scale(up, kSquiggleLow)), scale(along, t)); };
    auto high = [&](double t) { return add(add(p3, scale(up, kSquiggleHigh)), scale(along, t)); };
    // The step is a fraction of the length: height 10 and length 100 give 0.126875 * 10 / 100 =
    // 0.0126875, about 79 steps. The negated test below also catches a NaN.
    double dt = kSquiggleStep * h / GetDist(p3, p4);
    if (!(dt >= 1.0 / kMaxSquiggleSteps)) dt = 1.0 / kMaxSquiggleSteps;
    auto growAround = [&](TFPoint p) {
      grow({p.x - margin, p.y - margin});
      grow({p.x + margin, p.y + margin});
    };
    TFPoint p = low(0);
    growAround(p);
    out->append("1 j 1 J\n");
    out->appendf("{0:.3g} {1:.3g} m\n", p.x, p.y);
    // Each round draws one stroke up and one down, and a stroke that would pass t = 1 is cut
    // there. With dt = 0.3, the stroke from 0.9 to 1.2 is drawn for (1 - 0.9) / 0.3, a third of
    // its way.
    for (double t = 0; t < 1;) {
      const double t1 = t + dt;
      if (t1 > 1) {
        p = add(p, scale(sub(high(t1), p), (1 - t) / dt));
        out->appendf("{0:.3g} {1:.3g} l\n", p.x, p.y);
        break;
      }
      p = high(t1);
      out->appendf("{0:.3g} {1:.3g} l\n", p.x, p.y);
      const double t2 = t1 + dt;
      if (t2 > 1) {
        p = add(p, scale(sub(low(t2), p), (1 - t1) / dt));
        out->appendf("{0:.3g} {1:.3g} l\n", p.x, p.y);
        break;
      }
      p = low(t2);
      out->appendf("{0:.3g} {1:.3g} l\n", p.x, p.y);
      t = t2;
    }
    out->append("S\n");
    // The corners already cover the points in between, so the margin is added just at the two
    // ends.
    growAround(p);
  }
}
