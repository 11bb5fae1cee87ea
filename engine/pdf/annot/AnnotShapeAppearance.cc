// Square, Circle, Polygon, PolyLine, Line and Ink drawn from their
// rectangle, points and border, plain or cloudy, with the rectangle made to
// cover what is drawn.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Geometry/TFRect.h"
#include "Geometry/TRadian.h"
#include "pdf/annot/Annot.h"
#include "pdf/annot/AnnotAppearanceInternal.h"
#include "pdf/annot/AnnotCloud.h"
#include "pdf/annot/AnnotDraw.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "util/GString.h"

namespace {

// Margins that agree this closely count as unchanged, so that a second
// generation does not rewrite /RD and /Rect for rounding alone.
constexpr double kMarginTolerance = 1e-9;

// An empty colour array means no colour at all in PDF, so it is treated like a missing entry and
// the callers neither fill nor stroke with it.
bool isColourArray(Object &o) { return o.isArray() && o.arrayGetLength() >= 1; }

// Pairs of numbers up to the first entry that is none (at most the whole
// pairs of the array).
std::vector<double> readPoints(Object &arr) {
  std::vector<double> pts;
  if (!arr.isArray()) return pts;
  // The halving rounds down, so a single number left over at the end is not read: an array of 5
  // entries gives n = 2 and 4 reads.
  const int n = arr.arrayGetLength() / 2;
  pts.reserve(2 * (size_t)n);
  for (int i = 0; i < 2 * n; ++i) {
    Object v;
    if (!arr.arrayGet(i, &v)->isNum()) break;
    pts.push_back(v.getNum());
  }
  // An odd count arises when the loop stops at the second half of a pair: [10 20 30 /X] yields 10,
  // 20, 30 and then loses the 30. Callers rely on the even length when they read pts[i + 1] for an
  // even i.
  if (pts.size() % 2) pts.pop_back();
  return pts;
}

double cloudSize(const AppearanceContext &ctx) {
  // Width 2 with intensity 1 gives 1 + 4 = 5; with intensity 0 the fallback of 8 applies and the
  // size is 1 + 8 = 9.
  const double puff = ctx.intensity * 4;
  return ctx.width / 2 + (puff > 0 ? puff : 8);
}

// The /LE name at i; empty (no ending) for anything else.
std::string endingName(Object &le, int i) {
  Object o;
  return le.arrayGet(i, &o)->isName() ? o.getName() : "";
}

// drawLineShape moves the line's end by one line width for these four names. Other names, and the
// empty string from endingName, leave the end where it is.
bool pushesInward(const std::string &ending) {
  return ending == "Square" || ending == "Circle" || ending == "Diamond" || ending == "ClosedArrow";
}

} // namespace

// Callers run this before the first path operator, because PDF allows no change of graphics state
// between building a path and painting it. For a cloudy border, 2 j selects bevelled joins where
// the pieces of the cloud meet.
void Annot::strokeColour(AppearanceContext *ctx, bool cloudy) {
  if (borderStyle) SetBorderStyle(ctx->out, borderStyle.get());
  ctx->out->appendf("{0:.3g} {1:.3g} {2:.3g} RG\n", ctx->r, ctx->g, ctx->b);
  if (cloudy) ctx->out->append("2 j\n");
}

// Run last, once the rectangle has been fitted to the points, so that stroke width and line
// endings reaching beyond the points are covered too.
void Annot::growRect(double d) { xMin -= d, yMin -= d, xMax += d, yMax += d; }

void Annot::drawShape(Dict *dict, AppearanceContext *ctx) {
  if (isType("Ink")) {
    drawInk(dict, ctx);
  } else if (isType("Square") || isType("Circle")) {
    drawBoxShape(dict, ctx);
  } else if (isType("Polygon") || isType("PolyLine")) {
    drawPolyShape(dict, ctx);
  } else if (isType("Line")) {
    drawLineShape(dict, ctx);
  }
  // Set after the drawing, which may have moved xMin to yMax, and also when a drawing method
  // returned early.
  ctx->boxFromRect = true;
}

// Makes two passes over the ink list: the first fits the rectangle to the input points, the second
// writes the strokes. Fitting the points is enough for the curves, since each curve piece stays
// inside the hull of points lying on the lines between inputs.
void Annot::drawInk(Dict *dict, AppearanceContext *ctx) {
  GString *out = ctx->out;
  if (borderStyle) SetBorderStyle(out, borderStyle.get());
  out->appendf("{0:.3f} {1:.3f} {2:.3f} RG\n", ctx->r, ctx->g, ctx->b);
  Object ink;
  if (!dict->lookup("InkList", &ink)->isArray()) return;
  const int paths = ink.arrayGetLength();
  const bool fit = ctx->fit && paths > 0;
  if (fit) {
    bool started = false;
    for (int p = 0; p < paths; ++p) {
      Object path;
      const std::vector<double> pts = readPoints(*ink.arrayGet(p, &path));
      for (size_t i = 0; i < pts.size(); i += 2) {
        // The first point replaces the old rectangle instead of extending it, so the rectangle can
        // shrink as well as grow.
        if (!started) xMin = xMax = pts[i], yMin = yMax = pts[i + 1], started = true;
        xMin = std::min(xMin, pts[i]), xMax = std::max(xMax, pts[i]);
        yMin = std::min(yMin, pts[i + 1]), yMax = std::max(yMax, pts[i + 1]);
      }
    }
  }
  out->append("1 j 1 J ");
  for (int p = 0; p < paths; ++p) {
    Object path;
    if (!ink.arrayGet(p, &path)->isArray() || path.arrayGetLength() < 2) continue;
    // A chain of quadratic pieces through the mid points, the input points
    // their control points, written as cubic curves.
    const bool curved = path.arrayGetLength() > 5;
    const std::vector<double> pts = readPoints(path);
    const size_t n = pts.size() / 2;
    double mx = 0, my = 0;
    for (size_t i = 0; i < n; ++i) {
      const double x = pts[2 * i], y = pts[2 * i + 1];
      if (i == 0) {
        out->appendf("{0:.1f} {1:.1f} m\n", x, y);
        mx = x, my = y;
      } else if (curved) {
        const double px = pts[2 * i - 2], py = pts[2 * i - 1];
        const double nx = (px + x) / 2, ny = (py + y) / 2;
        // The cubic control points lie two thirds of the way from each end to the quadratic
        // control point. On one axis, with the previous mid point at 0, the control at 3 and the
        // new mid point at 6, they are 2 and 4.
        out->appendf("{0:.1f} {1:.1f} {2:.1f} {3:.1f} {4:.1f} {5:.1f} c\n", (2 * px + mx) / 3, (2 * py + my) / 3,
                     (2 * px + nx) / 3, (2 * py + ny) / 3, nx, ny);
        mx = nx, my = ny;
      }
      // The curves end at the mid point of the last two inputs, so this line runs on to the final
      // point. With two points it is the whole stroke; with one it is a segment of no length that
      // the round cap shows as a dot.
      if (i == n - 1) out->appendf("{0:.1f} {1:.1f} l\n", x, y);
    }
  }
  out->append("S\n");
  if (fit) growRect(2 * ctx->width);
}

void Annot::drawBoxShape(Dict *dict, AppearanceContext *ctx) {
  GString *out = ctx->out;
  const bool cloudy = ctx->borderType == annotBorderCloudy;
  Object ic, c;
  const bool fill = isColourArray(*dict->lookup("IC", &ic));
  if (fill) setColor(ic.getArray(), 1, 0);
  // A cloudy border is stroked even at width 0, while a plain one needs a positive width.
  const bool stroke = (cloudy || ctx->width > 0) && isColourArray(*dict->lookup("C", &c));
  if (stroke) strokeColour(ctx, cloudy);
  if (!fill && !stroke) return;

  double margin[4];
  Object rd;
  dict->lookup("RD", &rd);
  for (int i = 0; i < 4; ++i) {
    // A plain path is inset by half the width so that the outer edge of the stroke meets the
    // rectangle: width 2 and xMin 100 without /RD put the path at 101. A cloudy box uses /RD
    // alone, because the values stored below already include the half width.
    margin[i] = cloudy ? 0 : ctx->width / 2;
    Object v;
    if (rd.isArray() && rd.arrayGet(i, &v)->isNum()) margin[i] += v.getNum();
  }
  // The margins are applied in the order left, bottom, right, top, and the grown values below use
  // the same order.
  const CPDFRect inner{xMin + margin[0], yMin + margin[1], xMax - margin[2], yMax - margin[3]};
  CPDFRect extent = inner;
  const bool circle = isType("Circle");
  if (cloudy && circle) {
    drawCloudyEllipse(out, inner.x1, inner.y1, inner.x2, inner.y2, cloudSize(*ctx), &extent);
  } else if (cloudy) {
    drawCloudySquare(out, inner.x1, inner.y1, inner.x2, inner.y2, cloudSize(*ctx), &extent);
  } else if (circle) {
    drawEllipse((inner.x1 + inner.x2) / 2, (inner.y1 + inner.y2) / 2, (inner.x2 - inner.x1) / 2,
                (inner.y2 - inner.y1) / 2, 0, 0);
  } else {
    out->appendf("{0:.3g} {1:.3g} {2:.3g} {3:.3g} re\n", inner.x1, inner.y1, inner.x2 - inner.x1, inner.y2 - inner.y1);
  }
  // The operators b and s close the path before painting, and f closes it implicitly.
  out->append(fill && stroke ? "b\n" : stroke ? "s\n" : "f\n");
  if (!cloudy) return;

  // The rectangle follows the cloud, and /RD keeps the inner box.
  const double m = ctx->width > 0 ? ctx->width / 2 : 0.5;
  const double grown[4] = {inner.x1 - extent.x1 + m, inner.y1 - extent.y1 + m, extent.x2 - inner.x2 + m,
                           extent.y2 - inner.y2 + m};
  bool changed = false;
  // With inner.x1 = 110, extent.x1 = 104 and width 2, the left margin becomes 7 and xMin 103. The
  // next run reads 103 + 7 = 110, draws the same cloud and finds nothing to change. The negated
  // test makes a NaN count as a change.
  for (int i = 0; i < 4; ++i) changed = changed || !(std::fabs(grown[i] - margin[i]) <= kMarginTolerance);
  if (!changed) return;
  Object arr, v;
  arr.initArray(xref);
  for (double g : grown) arr.arrayAdd(v.initReal(g));
  dict->set("RD", &arr);
  xMin = inner.x1 - grown[0], yMin = inner.y1 - grown[1];
  xMax = inner.x2 + grown[2], yMax = inner.y2 + grown[3];
}

void Annot::drawPolyShape(Dict *dict, AppearanceContext *ctx) {
  GString *out = ctx->out;
  const bool cloudy = ctx->borderType == annotBorderCloudy;
  const bool polygon = isType("Polygon");
  Object ic, c;
  const bool fill = isColourArray(*dict->lookup("IC", &ic));
  if (fill) setColor(ic.getArray(), 1, 0);
  bool stroke = false;
  if ((!polygon || ctx->width > 0) && isColourArray(*dict->lookup("C", &c))) {
    strokeColour(ctx, cloudy);
    stroke = true;
  }
  // A polyline needs its stroke, since its inner colour serves the line endings alone.
  if (!stroke && (!polygon || !fill)) return;
  Object vertices;
  if (!dict->lookup("Vertices", &vertices)->isArray() || vertices.arrayGetLength() < 4) return;
  const std::vector<double> pts = readPoints(vertices);
  const int n = (int)(pts.size() / 2);
  if (n >= 2) {
    xMin = xMax = pts[0], yMin = yMax = pts[1];
    for (int i = 1; i < n; ++i) {
      xMin = std::min(xMin, pts[2 * i]), xMax = std::max(xMax, pts[2 * i]);
      yMin = std::min(yMin, pts[2 * i + 1]), yMax = std::max(yMax, pts[2 * i + 1]);
    }
    if (cloudy) {
      const double s = cloudSize(*ctx);
      // Starts as the vertex box widened by the cloud size. The min and max after the drawing keep
      // the vertices covered whatever extent comes back.
      CPDFRect extent{xMin - s, yMin - s, xMax + s, yMax + s};
      drawCloudyPolyLine(out, pts.data(), n, s, polygon, &extent);
      xMin = std::min(xMin, extent.x1), yMin = std::min(yMin, extent.y1);
      xMax = std::max(xMax, extent.x2), yMax = std::max(yMax, extent.y2);
    } else {
      out->appendf("{0:.3g} {1:.3g} m\n", pts[0], pts[1]);
      for (int i = 1; i < n; ++i) out->appendf("{0:.3g} {1:.3g} l\n", pts[2 * i], pts[2 * i + 1]);
    }
    if (polygon) {
      out->append(fill ? "b\n" : "s\n");
    } else {
      out->append("S\n");
      Object le;
      if (dict->lookup("LE", &le)->isArray() && le.arrayGetLength() == 2) {
        // Each ending gets its own tip first and the neighbouring vertex second, so the tail is
        // passed in reverse order. The n >= 2 test above guarantees both points.
        const double head[4] = {pts[0], pts[1], pts[2], pts[3]};
        drawArrow(head, endingName(le, 0).c_str(), ctx->width, fill);
        const double tail[4] = {pts[2 * n - 2], pts[2 * n - 1], pts[2 * n - 4], pts[2 * n - 3]};
        drawArrow(tail, endingName(le, 1).c_str(), ctx->width, fill);
      }
    }
  }
  growRect(2 * ctx->width);
}

void Annot::drawLineShape(Dict *dict, AppearanceContext *ctx) {
  GString *out = ctx->out;
  const bool cloudy = ctx->borderType == annotBorderCloudy;
  Object c;
  if (!isColourArray(*dict->lookup("C", &c))) return;
  strokeColour(ctx, cloudy);
  Object l;
  if (!dict->lookup("L", &l)->isArray() || l.arrayGetLength() != 4) return;
  const std::vector<double> pts = readPoints(l);
  // A line whose end points are not all numbers has no defined ends.
  if (pts.size() != 4) return;
  double x1 = pts[0], y1 = pts[1], x2 = pts[2], y2 = pts[3];
  // Taken from the original end points, before the endings pull them inwards, so the rectangle
  // still reaches the tips.
  xMin = std::min(x1, x2), xMax = std::max(x1, x2);
  yMin = std::min(y1, y2), yMax = std::max(y1, y2);

  Object le;
  const bool endings = dict->lookup("LE", &le)->isArray() && le.arrayGetLength() == 2;
  const std::string first = endings ? endingName(le, 0) : "";
  const std::string second = endings ? endingName(le, 1) : "";
  // A line of width 0 still gets endings sized and shifted as for width 1.
  const double w = ctx->width > 0 ? ctx->width : 1;
  bool fill = false;
  if (endings) {
    TRadian t1, t2;
    // The two angles point from each end towards the other, so adding cos and sin times w moves
    // either end inwards.
    t1.set(x2 - x1, y2 - y1);
    t2.set(x1 - x2, y1 - y2);
    Object ic;
    if (isColourArray(*dict->lookup("IC", &ic))) {
      setColor(ic.getArray(), 1, 0);
      fill = true;
    }
    // Closed endings are drawn inside the line's ends, only along the axes
    // on which the line runs forwards.
    const bool alongX = x2 - x1 > 0, alongY = y2 - y1 > 0;
    if (pushesInward(first)) {
      if (alongX) x1 += std::cos(t1.angle) * w;
      if (alongY) y1 += std::sin(t1.angle) * w;
    }
    // For a line from (0, 0) to (10, 0) with w = 2 and closed endings at both ends, x1 becomes 2;
    // t2 points backwards with cosine -1, so x2 becomes 8.
    if (pushesInward(second)) {
      if (alongX) x2 += std::cos(t2.angle) * w;
      if (alongY) y2 += std::sin(t2.angle) * w;
    }
  }
  out->appendf("{0:.3g} {1:.3g} m\n", x1, y1);
  if (cloudy) {
    const double two[4] = {x1, y1, x2, y2};
    CPDFRect extent{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    drawCloudyPolyLine(out, two, 2, cloudSize(*ctx), 0, &extent);
    xMin = std::min(xMin, extent.x1), yMin = std::min(yMin, extent.y1);
    xMax = std::max(xMax, extent.x2), yMax = std::max(yMax, extent.y2);
  } else {
    out->appendf("{0:.3g} {1:.3g} l\n", x2, y2);
  }
  out->append("S\n");
  if (endings) {
    // Both endings are placed at the shifted ends, and they are drawn after S so that the line's
    // own path is finished first.
    const double head[4] = {x1, y1, x2, y2}, tail[4] = {x2, y2, x1, y1};
    drawArrow(head, first.c_str(), w, fill);
    drawArrow(tail, second.c_str(), w, fill);
  }
  growRect(ctx->width);
}
