// Colour, border, curve, line-ending and icon pieces of appearance content.
#include "pdf/annot/AnnotDraw.h"

#include <cmath>
#include <cstring>

#include "Geometry/TRadian.h"
#include "pdf/annot/Annot.h"
#include "pdf/annot/AnnotBorderStyle.h"
#include "pdf/core/Array.h"
#include "util/GString.h"

namespace {

// Bezier control distance of a quarter circle, and 1 - k, 1 + k.
constexpr double kBezier = 0.55228475;
constexpr double kBezierIn = 0.44771525;
constexpr double kBezierOut = 1.55228475;
constexpr double kSqrt2 = 1.4142135623730951;

// Black stroke, flatness 0, width 0.6, miter limit 4, round joins, butt caps, no dashes. It sets
// no fill colour, so the icon is filled with the one in force before it.
#define ICON_PREFIX "0 G 0 i 0.6 w 4 M 1 j 0 J []0 d "
// Differs from ICON_PREFIX in its miter joins and projecting square caps.
#define SOUND_PREFIX "0 G 0 i 0.6 w 4 M 0 j 2 J []0 d "
// Circle of radius 9.4 around (10, 10): with a stroke 0.6 wide it reaches 9.7 and stays inside a
// 20 by 20 box. The closing B already paints it.
#define CIRCLE_PATH                                                                                                    \
  "19.40 10.00 m 19.40 15.19 15.19 19.40 10.00 19.40 c 4.81 19.40 0.60 15.19 0.60 10.00 c "                            \
  "0.60 4.81 4.81 0.60 10.00 0.60 c 15.19 0.60 19.40 4.81 19.40 10.00 c h B "

// Each row holds a name, the content that draws it and its bounding box. Order matters:
// GetTextAnnotName() lists the first kTextAnnotNames rows and kNoteRow is an index, so adding or
// moving rows among these means updating the constants.
const TextAnnotAppearInfo g_TextAnnotAppearInfo[] = {
    {"Comment",
     ICON_PREFIX "0.60 17.40 m 19.40 17.40 l 19.40 5.40 l 8.00 5.40 l 3.60 0.60 l 4.60 5.40 l 0.60 5.40 l "
                 "0.60 17.40 l h B ",
     {0, 0, 20, 18}},
    {"Check",
     ICON_PREFIX "0.60 8.50 m 3.20 11.20 l 7.00 7.00 l 16.20 16.40 l 18.40 14.00 l 7.00 1.00 l 0.60 8.50 l h B ",
     {0, 0, 19, 17}},
    {"Circle", ICON_PREFIX CIRCLE_PATH, {0, 0, 20, 20}},
    {"Cross",
     ICON_PREFIX "10.00 12.24 m 16.81 19.05 l 19.05 16.81 l 12.24 10.00 l 19.05 3.19 l 16.81 0.95 l 10.00 7.76 l "
                 "3.19 0.95 l 0.95 3.19 l 7.76 10.00 l 0.95 16.81 l 3.19 19.05 l 10.00 12.24 l h B* ",
     {0, 0, 20, 20}},
    {"Help",
     ICON_PREFIX CIRCLE_PATH "7.00 13.00 m 7.00 15.00 8.50 16.00 10.00 16.00 c 11.50 16.00 13.00 15.00 13.00 13.00 c "
                             "13.00 11.00 10.00 11.00 10.00 8.50 c 10.00 7.00 l S 10.00 4.50 m 10.00 3.50 l S ",
     {0, 0, 20, 20}},
    {"Insert", ICON_PREFIX "9.91 16.19 m 18.88 0.67 l 0.95 0.67 l 9.91 16.19 l h B ", {0, 0, 20, 17}},
    {"Key",
     ICON_PREFIX "0.60 12.00 m 0.60 14.50 2.60 16.40 5.00 16.40 c 7.40 16.40 9.40 14.50 9.40 12.00 c 9.40 11.00 l "
                 "17.40 3.00 l 17.40 0.60 l 14.40 0.60 l 14.40 2.40 l 12.40 2.40 l 12.40 4.40 l 10.40 4.40 l "
                 "7.00 7.80 l 6.40 7.60 5.70 7.60 5.00 7.60 c 2.60 7.60 0.60 9.50 0.60 12.00 c h B ",
     {0, 0, 18, 17}},
    {"NewParagraph",
     ICON_PREFIX "6.50 19.40 m 12.40 12.00 l 0.60 12.00 l 6.50 19.40 l h B 1.50 0.60 m 1.50 9.40 l 5.50 0.60 l "
                 "5.50 9.40 l S 7.50 0.60 m 7.50 9.40 l 10.00 9.40 11.50 8.40 11.50 7.00 c 11.50 5.60 10.00 4.60 "
                 "7.50 4.60 c S ",
     {0, 0, 13, 20}},
    {"Note",
     ICON_PREFIX "0.97 19.13 m 16.97 19.13 l 16.97 6.11 l 11.75 1.13 l 0.97 1.13 l 0.97 19.13 l h B 2.65 16.92 m "
                 "14.59 16.92 l 2.65 8.82 m 11.50 8.82 l 2.65 13.00 m 14.59 13.00 l S 11.85 1.61 m 11.85 6.07 l "
                 "16.50 6.07 l S ",
     {0, 0, 18, 20}},
    {"Paragraph",
     ICON_PREFIX "10.40 19.40 m 4.50 19.40 l 2.30 19.40 0.60 17.60 0.60 15.20 c 0.60 12.80 2.30 11.00 4.50 11.00 c "
                 "5.50 11.00 l 5.50 0.60 l 7.30 0.60 l 7.30 17.60 l 8.60 17.60 l 8.60 0.60 l 10.40 0.60 l "
                 "10.40 19.40 l h B ",
     {0, 0, 11, 20}},
    {"RightArrow",
     ICON_PREFIX "0.60 4.60 m 11.60 4.60 l 11.60 0.60 l 19.40 7.00 l 11.60 13.40 l 11.60 9.40 l 0.60 9.40 l "
                 "0.60 4.60 l h B ",
     {0, 0, 20, 14}},
    {"RightPointer", ICON_PREFIX "1.83 1.21 m 18.63 8.38 l 1.83 15.59 l 3.85 8.26 l 1.83 1.21 l h B ", {0, 0, 20, 17}},
    {"Star",
     ICON_PREFIX "10.00 18.40 m 12.40 12.30 l 19.20 12.30 l 13.80 8.30 l 15.70 1.20 l 10.00 5.40 l 4.30 1.20 l "
                 "6.20 8.30 l 0.80 12.30 l 7.60 12.30 l 10.00 18.40 l h B ",
     {0, 0, 20, 19}},
    {"UpArrow",
     ICON_PREFIX "9.50 19.40 m 18.40 10.40 l 13.60 10.40 l 13.60 0.60 l 5.40 0.60 l 5.40 10.40 l 0.60 10.40 l "
                 "9.50 19.40 l h B ",
     {0, 0, 19, 20}},
    {"UpLeftArrow",
     ICON_PREFIX "0.60 16.40 m 12.00 16.40 l 8.40 12.80 l 16.40 4.80 l 12.20 0.60 l 4.20 8.60 l 0.60 5.00 l "
                 "0.60 16.40 l h B ",
     {0, 0, 17, 17}},
    {"Caret",
     "0 -0.5 m 0 0.5 l 6.2 0.5 5.8636 5.5 5.8636 10.0 c 6.8636 10.0 l 6.8636 5.5 6.5272 0.5 12.7272 0.5 c "
     "12.7272 -0.5 l h f ",
     {-1, -1, 13.73, 11}},
    {"Graph",
     ICON_PREFIX "0.60 0.60 m 19.40 0.60 l 19.40 19.40 l 0.60 19.40 l h B 3.00 3.00 m 7.00 10.00 l 11.00 6.00 l "
                 "17.00 15.00 l S ",
     {0, 0, 20, 20}},
    {"Paperclip",
     "0 G 0 i 0.2 w 4 M 1 j 0 J []0 d 5.50 4.00 m 5.50 13.50 l 5.50 15.40 4.60 16.40 3.50 16.40 c 2.40 16.40 "
     "1.50 15.40 1.50 13.50 c 1.50 2.50 l 1.50 1.20 2.10 0.60 3.00 0.60 c 3.90 0.60 4.50 1.20 4.50 2.50 c "
     "4.50 12.00 l S ",
     {0, 0, 7, 17}},
    {"PushPin",
     ICON_PREFIX "4.00 19.40 m 10.00 19.40 l 9.00 18.00 l 9.00 12.00 l 12.50 9.00 l 1.50 9.00 l 5.00 12.00 l "
                 "5.00 18.00 l 4.00 19.40 l h B 7.00 9.00 m 7.00 0.60 l S ",
     {0, 0, 14, 20}},
    {"Tag",
     ICON_PREFIX "0.60 8.00 m 5.60 15.40 l 19.40 15.40 l 19.40 0.60 l 5.60 0.60 l 0.60 8.00 l h B 6.50 8.00 m "
                 "6.50 8.80 7.20 9.50 8.00 9.50 c 8.80 9.50 9.50 8.80 9.50 8.00 c 9.50 7.20 8.80 6.50 8.00 6.50 c "
                 "7.20 6.50 6.50 7.20 6.50 8.00 c h S ",
     {0, 0, 20, 16}},
    {"Speaker",
     SOUND_PREFIX "0.60 4.50 m 4.50 4.50 l 9.50 0.60 l 9.50 14.40 l 4.50 10.50 l 0.60 10.50 l 0.60 4.50 l h B "
                  "12.50 5.00 m 13.50 6.50 13.50 8.50 12.50 10.00 c S 15.50 3.00 m 17.50 6.00 17.50 9.00 15.50 "
                  "12.00 c S ",
     {0, 0, 20, 15}},
    {"Mic",
     SOUND_PREFIX "6.00 5.00 m 15.00 5.00 l 16.40 5.00 17.40 6.00 17.40 7.50 c 17.40 9.00 16.40 10.00 15.00 10.00 c "
                  "6.00 10.00 l 6.00 5.00 l h B 6.00 7.50 m 0.60 7.50 l S 3.00 3.00 m 3.00 12.00 l S ",
     {0, 0, 20, 15}},
    {"Ear",
     SOUND_PREFIX "6.00 0.60 m 4.00 0.60 3.00 2.00 3.00 4.00 c 3.00 6.00 5.00 7.00 5.00 9.00 c 5.00 12.00 7.50 "
                  "14.40 11.00 14.40 c 14.50 14.40 17.00 12.00 17.00 9.00 c 17.00 5.00 12.00 4.50 12.00 1.50 c "
                  "12.00 0.60 11.00 0.60 10.00 0.60 c S 8.00 9.00 m 8.00 11.00 9.50 12.00 11.00 12.00 c 12.50 "
                  "12.00 14.00 11.00 14.00 9.00 c S ",
     {0, 0, 20, 15}},
};
// Covers Comment to UpLeftArrow; the rows from Caret on are reached by name only.
constexpr int kTextAnnotNames = 15;
constexpr int kNoteRow = 8;

// The rotation of (x, y) by angle a, scaled by w and moved to (ox, oy).
void placePoint(double ox, double oy, double w, double a, double x, double y, double *px, double *py) {
  const double c = std::cos(a), s = std::sin(a);
  *px = ox + w * (x * c - y * s);
  *py = oy + w * (x * s + y * c);
}

} // namespace

// Names must match exactly, case included. The result is never null, as a null or unknown name
// gets the Note row, and it points into a static table, so it must not be freed.
const TextAnnotAppearInfo *FindTextAnnotAppearInfo(const char *name) {
  if (name) {
    for (const TextAnnotAppearInfo &row : g_TextAnnotAppearInfo) {
      if (!strcmp(row.name, name)) return &row;
    }
  }
  return &g_TextAnnotAppearInfo[kNoteRow];
}

// The colour has to come before the icon, whose painting operators fill with whatever is current
// at that point.
void GetTextAnnotAppear(GString *out, const char *name, double r, double g, double b) {
  out->appendf("{0:.3f} {1:.3f} {2:.3f} rg\n", r, g, b);
  out->append(FindTextAnnotAppearInfo(name)->appearance);
}

// Uses the same lookup as the drawing, so an unknown name gets Note's box along with Note's icon.
// box must have room for four values.
void GetTextAnnotAppearBBox(const char *name, double *box) {
  const TextAnnotAppearInfo *row = FindTextAnnotAppearInfo(name);
  for (int i = 0; i < 4; ++i) box[i] = row->box[i];
}

int GetTextAnnotNameCount() { return kTextAnnotNames; }

// An index out of range gives the first name, "Comment", rather than null.
const char *GetTextAnnotName(int i) { return g_TextAnnotAppearInfo[i >= 0 && i < kTextAnnotNames ? i : 0].name; }

// Other types write no dash operator, so a pattern already set in out stays in force. Dashes 3 and
// 2 give "[ 3.00 2.00] 0 d"; a dashLength of 0 gives an empty array, which means a solid line.
void SetBorderStyle(GString *out, AnnotBorderStyle *style) {
  out->appendf("{0:.2f} w\n", style->width);
  if (style->type != annotBorderDashed) return;
  out->append("[");
  for (int i = 0; i < style->dashLength; ++i) out->appendf(" {0:.2f}", style->dash[i]);
  out->append("] 0 d\n");
}

// The number of components picks the operator: 1 is gray, 3 RGB, 4 or more CMYK from the first
// four. Other lengths, an empty array included, write nothing and leave the current colour as it
// is.
void Annot::setColor(Array *colour, int fill, int adjust) {
  if (!appearanceBuffer) appearanceBuffer = std::make_unique<GString>();
  const int length = colour->getLength();
  const int n = length < 4 ? length : 4;
  double v[4] = {0, 0, 0, 0};
  for (int i = 0; i < n; ++i) {
    Object o;
    // A component that is not a number stays 0.
    if (colour->get(i, &o)->isNum()) v[i] = o.getNum();
  }
  // CMYK runs the other way: less ink is lighter.
  const int lighten = length >= 4 ? adjust < 0 : adjust > 0;
  if (adjust != 0) {
    // Moves each value halfway to 1 or to 0: 0.4 becomes 0.7 or 0.2. In CMYK a positive adjust
    // takes 0.4 to 0.2.
    for (double &x : v) x = lighten ? x / 2 + 0.5 : x / 2;
  }
  GString *out = appearanceBuffer.get();
  if (length >= 4) {
    out->appendf("{0:.3f} {1:.3f} {2:.3f} {3:.3f} {4:c}\n", v[0], v[1], v[2], v[3], fill ? 'k' : 'K');
  } else if (length == 1) {
    out->appendf("{0:.3f} {1:c}\n", v[0], fill ? 'g' : 'G');
  } else if (length == 3) {
    out->appendf("{0:.3f} {1:.3f} {2:.3f} {3:s}\n", v[0], v[1], v[2], fill ? "rg" : "RG");
  }
}

// Four quarter arcs, starting at (cx + rx, cy) and returning there. With neither fill nor stroke
// the path is left unpainted and the caller must add an operator, as drawCircle() and drawArrow()
// do.
void Annot::drawEllipse(double cx, double cy, double rx, double ry, int fill, int stroke) {
  if (!appearanceBuffer) appearanceBuffer = std::make_unique<GString>();
  GString *out = appearanceBuffer.get();
  const double kx = kBezier * rx, ky = kBezier * ry;
  const char *curve = "{0:.2f} {1:.2f} {2:.2f} {3:.2f} {4:.2f} {5:.2f} c\n";
  out->appendf("{0:.2f} {1:.2f} m\n", cx + rx, cy);
  out->appendf(curve, cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
  out->appendf(curve, cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
  out->appendf(curve, cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
  out->appendf(curve, cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
  if (fill && stroke) {
    out->append("B\n");
  } else if (fill) {
    out->append("h f\n");
  } else if (stroke) {
    out->append("S\n");
  }
}

void Annot::drawCircle(double cx, double cy, double r, int fill) {
  drawEllipse(cx, cy, r, r, 0, 0);
  // drawEllipse() has made sure the buffer exists. A filled circle gets no outline here, since f
  // does not stroke.
  appearanceBuffer->append(fill ? "f\n" : "s\n");
}

// Strokes the half circle from 45 degrees over the top left to 225. drawCircleBottomRight()
// strokes the other half, so a stroke colour set between the two calls affects only the second.
void Annot::drawCircleTopLeft(double cx, double cy, double r) {
  if (!appearanceBuffer) appearanceBuffer = std::make_unique<GString>();
  GString *out = appearanceBuffer.get();
  // The ends lie on a diagonal, where both offsets are r / sqrt(2): 7.07 for r = 10. Moving an end
  // along its tangent changes each offset by kBezier * s, so the first control point is (cx +
  // 3.17, cy + 10.98).
  const double s = r / kSqrt2;
  const char *curve = "{0:.2f} {1:.2f} {2:.2f} {3:.2f} {4:.2f} {5:.2f} c\n";
  out->appendf("{0:.2f} {1:.2f} m\n", cx + s, cy + s);
  out->appendf(curve, cx + kBezierIn * s, cy + kBezierOut * s, cx - kBezierIn * s, cy + kBezierOut * s, cx - s, cy + s);
  out->appendf(curve, cx - kBezierOut * s, cy + kBezierIn * s, cx - kBezierOut * s, cy - kBezierIn * s, cx - s, cy - s);
  out->append("S\n");
}

// Starts at 225 degrees, where drawCircleTopLeft() ends, and uses the same offsets with their
// signs turned.
void Annot::drawCircleBottomRight(double cx, double cy, double r) {
  if (!appearanceBuffer) appearanceBuffer = std::make_unique<GString>();
  GString *out = appearanceBuffer.get();
  const double s = r / kSqrt2;
  const char *curve = "{0:.2f} {1:.2f} {2:.2f} {3:.2f} {4:.2f} {5:.2f} c\n";
  out->appendf("{0:.2f} {1:.2f} m\n", cx - s, cy - s);
  out->appendf(curve, cx - kBezierIn * s, cy - kBezierOut * s, cx + kBezierIn * s, cy - kBezierOut * s, cx + s, cy - s);
  out->appendf(curve, cx + kBezierOut * s, cy - kBezierIn * s, cx + kBezierOut * s, cy + kBezierIn * s, cx + s, cy + s);
  out->append("S\n");
}

// Draws the ending at (line[0], line[1]); the other point only gives the direction. The point
// lists are in units of the line width with +x normally pointing into the line, and placePoint()
// turns, scales and moves them.
void Annot::drawArrow(const double *line, const char *ending, double width, int fill) {
  if (!ending || !*ending) return;
  if (!appearanceBuffer) appearanceBuffer = std::make_unique<GString>();
  GString *out = appearanceBuffer.get();
  // A width of 0 would shrink the ending to a single point, so it is sized as for 1.
  const double w = width == 0 ? 1 : width;
  const double x1 = line[0], y1 = line[1];
  TRadian theta, thetaR;
  theta.set(line[2] - x1, line[3] - y1);
  thetaR.set(x1 - line[2], y1 - line[3]);
  // Widens the annotation's bounds by path points only; the stroke's own width is not added.
  auto grow = [this](double x, double y) {
    if (x < xMin) xMin = x;
    if (x > xMax) xMax = x;
    if (y < yMin) yMin = y;
    if (y > yMax) yMax = y;
  };
  // The tip lies one unit inside the line, with arms 9 units long at 30 degrees to it. For a line
  // from (100, 100) to (200, 100) of width 2 the tip is at (102, 100) and the arms end at
  // (117.588, 109) and (117.588, 91).
  static const double arrow[] = {8.794, 4.5, 1, 0, 8.794, -4.5};
  static const double diamond[] = {2.7929, 0, 0, 2.7929, -2.7929, 0, 0, -2.7929};
  static const double slash[] = {-4.5, -7.79423226812159, 4.5, 7.79423226812159};
  // A bar across the line, 3 units to each side and half a unit beyond its end.
  static const double butt[] = {-0.5, -3, -0.5, 3};
  const double *pts = nullptr;
  int n = 0;
  double angle = theta.angle;
  bool closedShape = false;
  if (!strcmp(ending, "OpenArrow") || !strcmp(ending, "ClosedArrow")) {
    pts = arrow, n = 3, closedShape = ending[0] == 'C';
  } else if (!strcmp(ending, "ROpenArrow") || !strcmp(ending, "RClosedArrow")) {
    // The opposite angle turns the arrow away from the line: the tip lies one unit beyond the end,
    // at x = 98 for a line from x = 100 to 200 and width 2.
    pts = arrow, n = 3, angle = thetaR.angle, closedShape = ending[1] == 'C';
  } else if (!strcmp(ending, "Diamond")) {
    // Angle 0 keeps the diamond upright whatever the line's direction.
    pts = diamond, n = 4, angle = 0, closedShape = true;
  } else if (!strcmp(ending, "Slash")) {
    pts = slash, n = 2;
  } else if (!strcmp(ending, "Butt")) {
    pts = butt, n = 2;
  } else if (!strcmp(ending, "Square")) {
    // Aligned with the axes and 6 line widths across, so 12 for width 2. It is painted right here,
    // hence the return before the point loop.
    out->appendf("{0:.3f} {1:.3f} {2:.3f} {3:.3f} re\n", x1 - 3 * w, y1 - 3 * w, 6 * w, 6 * w);
    grow(x1 - 3 * w, y1 - 3 * w);
    grow(x1 + 3 * w, y1 + 3 * w);
    out->append(fill ? "b\n" : "s\n");
    return;
  } else if (!strcmp(ending, "Circle")) {
    drawEllipse(x1, y1, 3 * w, 3 * w, 0, 0);
    grow(x1 - 3 * w, y1 - 3 * w);
    grow(x1 + 3 * w, y1 + 3 * w);
    out->append(fill ? "b\n" : "s\n");
    return;
  }
  for (int i = 0; i < n; ++i) {
    double px, py;
    placePoint(x1, y1, w, angle, pts[2 * i], pts[2 * i + 1], &px, &py);
    out->appendf(i == 0 ? "{0:.3f} {1:.3f} m\n" : "{0:.3f} {1:.3f} l\n", px, py);
    grow(px, py);
  }
  // fill matters to closed shapes only: b closes, fills and strokes, s closes and strokes. S
  // leaves the first and last points unconnected, as an open arrow needs.
  out->append(closedShape ? (fill ? "b\n" : "s\n") : "S\n");
}
