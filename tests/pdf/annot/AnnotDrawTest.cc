// Colour and border operators, curves, line endings and icons as appended
// to an annotation's appearance content.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "AnnotDoc.h"
#include "Geometry/TFPoint.h"
#include "Geometry/TFRect.h"
#include "pdf/annot/Annot.h"
#include "pdf/annot/AnnotBorderStyle.h"
#include "pdf/annot/AnnotCloud.h"
#include "pdf/annot/AnnotDraw.h"
#include "pdf/core/Array.h"
#include "util/GString.h"
#include "util/gmem.h"

using zztest::AnnotFixture;

namespace {

// A missing buffer reads as "", so a case expecting "" accepts both no buffer and an empty one.
std::string content(Annot *a) {
  return a->appearanceBuffer ? std::string(a->appearanceBuffer->getCString(), a->appearanceBuffer->getLength()) : "";
}

// An array of numbers, a name standing for a NaN entry.
Object colourArray(const std::vector<double> &values) {
  Object arr;
  arr.initArray(nullptr);
  for (double v : values) {
    Object o;
    // A NaN becomes a name object, so a case can put a non-number among the components. setColor
    // is expected to write it as 0.000 and still count it: {nan, 1, 1} stays a three-component
    // colour.
    if (std::isnan(v)) {
      o.initName("a");
    } else {
      o.initReal(v);
    }
    arr.arrayAdd(&o);
  }
  return arr;
}

} // namespace

// The array length picks the operator: one number gives gray, three RGB, five are cut to the four
// of CMYK, and none or two write nothing. fill picks the lower-case form. adjust 1 moves a gray or
// RGB component halfway to 1 (0.2 / 2 + 0.5 = 0.6) and -1 halves it (0.1). For CMYK the two swap,
// because more ink is darker: adjust 1 turns 0.2 into 0.1.
TEST(AnnotDraw, SetColorWritesOperatorByLengthAndAdjusts) {
  const double nan = std::nan("");
  struct Case {
    std::vector<double> values;
    int fill, adjust;
    const char *expected;
  } cases[] = {
      {{0.2, 0.4, 0.6}, 0, 1, "0.600 0.700 0.800 RG\n"},
      {{0.2, 0.4, 0.6}, 1, -1, "0.100 0.200 0.300 rg\n"},
      {{0.2, 0.4, 0.6}, 1, 0, "0.200 0.400 0.600 rg\n"},
      {{0.2, 0.4, 0.6, 0.8}, 1, 1, "0.100 0.200 0.300 0.400 k\n"},
      {{0.2, 0.4, 0.6, 0.8}, 0, -1, "0.600 0.700 0.800 0.900 K\n"},
      {{0.2, 0.4, 0.6, 0.8, 1}, 1, 0, "0.200 0.400 0.600 0.800 k\n"},
      {{0.5}, 1, 0, "0.500 g\n"},
      {{0.5}, 0, 1, "0.750 G\n"},
      {{nan, 1, 1}, 1, 0, "0.000 1.000 1.000 rg\n"},
      {{1, 0}, 1, 0, ""},
      {{}, 0, 0, ""},
  };
  for (const Case &c : cases) {
    // Each case gets a fresh annotation, since operators are appended and an earlier case's output
    // would otherwise stand in front.
    AnnotFixture a("<< /Subtype /Square /Rect [0 0 10 10] >>");
    Object arr = colourArray(c.values);
    a->setColor(arr.getArray(), c.fill, c.adjust);
    EXPECT_EQ(content(a.get()), c.expected) << c.values.size() << " " << c.fill << " " << c.adjust;
  }
}

// Only the dashed style adds a d operator: the solid row is given the pattern 3 2 and must leave
// it out. A dashed style without a pattern writes an empty array, which in PDF means an unbroken
// line.
TEST(AnnotDraw, SetBorderStyleWritesWidthAndDashes) {
  struct Case {
    AnnotBorderType type;
    std::vector<double> dash;
    const char *expected;
  } cases[] = {
      {annotBorderSolid, {3, 2}, "1.50 w\n"},
      {annotBorderDashed, {3, 2}, "1.50 w\n[ 3.00 2.00] 0 d\n"},
      {annotBorderDashed, {}, "1.50 w\n[] 0 d\n"},
      {annotBorderCloudy, {}, "1.50 w\n"},
  };
  for (const Case &c : cases) {
    double *dash = nullptr;
    if (!c.dash.empty()) {
      dash = static_cast<double *>(gmallocn((int)c.dash.size(), sizeof(double)));
      for (size_t i = 0; i < c.dash.size(); ++i) dash[i] = c.dash[i];
    }
    AnnotBorderStyle style(c.type, 1.5, dash, (int)c.dash.size(), 0, 0, 0, 0, nullptr, 0);
    GString out;
    SetBorderStyle(&out, &style);
    EXPECT_STREQ(out.getCString(), c.expected);
  }
}

// A full circle or ellipse is four Bezier quarters, counter-clockwise from the rightmost point,
// with control points 0.5523 of the radius from the quarter points. Radii 4 and 2 around (10, 20)
// give 10 + 2.21 = 12.21 and 20 + 1.10 = 21.10. The last operator depends on the method:
// drawCircle ends in f or s, drawEllipse in B, h f or S, and with neither flag it leaves the path
// unpainted.
TEST(AnnotDraw, CirclesAndEllipses) {
  struct Case {
    const char *what;
    void (*draw)(Annot *);
    const char *expected;
  } cases[] = {
      {"filled circle", [](Annot *a) { a->drawCircle(0, 0, 10, 1); },
       "10.00 0.00 m\n10.00 5.52 5.52 10.00 0.00 10.00 c\n-5.52 10.00 -10.00 5.52 -10.00 0.00 c\n"
       "-10.00 -5.52 -5.52 -10.00 0.00 -10.00 c\n5.52 -10.00 10.00 -5.52 10.00 0.00 c\nf\n"},
      {"stroked circle", [](Annot *a) { a->drawCircle(0, 0, 10, 0); },
       "10.00 0.00 m\n10.00 5.52 5.52 10.00 0.00 10.00 c\n-5.52 10.00 -10.00 5.52 -10.00 0.00 c\n"
       "-10.00 -5.52 -5.52 -10.00 0.00 -10.00 c\n5.52 -10.00 10.00 -5.52 10.00 0.00 c\ns\n"},
      {"ellipse fill and stroke", [](Annot *a) { a->drawEllipse(10, 20, 4, 2, 1, 1); },
       "14.00 20.00 m\n14.00 21.10 12.21 22.00 10.00 22.00 c\n7.79 22.00 6.00 21.10 6.00 20.00 c\n"
       "6.00 18.90 7.79 18.00 10.00 18.00 c\n12.21 18.00 14.00 18.90 14.00 20.00 c\nB\n"},
      {"ellipse fill only", [](Annot *a) { a->drawEllipse(0, 0, 1, 1, 1, 0); },
       "1.00 0.00 m\n1.00 0.55 0.55 1.00 0.00 1.00 c\n-0.55 1.00 -1.00 0.55 -1.00 0.00 c\n"
       "-1.00 -0.55 -0.55 -1.00 0.00 -1.00 c\n0.55 -1.00 1.00 -0.55 1.00 0.00 c\nh f\n"},
      {"ellipse stroke only", [](Annot *a) { a->drawEllipse(0, 0, 1, 1, 0, 1); },
       "1.00 0.00 m\n1.00 0.55 0.55 1.00 0.00 1.00 c\n-0.55 1.00 -1.00 0.55 -1.00 0.00 c\n"
       "-1.00 -0.55 -0.55 -1.00 0.00 -1.00 c\n0.55 -1.00 1.00 -0.55 1.00 0.00 c\nS\n"},
      {"ellipse left open", [](Annot *a) { a->drawEllipse(0, 0, 1, 1, 0, 0); },
       "1.00 0.00 m\n1.00 0.55 0.55 1.00 0.00 1.00 c\n-0.55 1.00 -1.00 0.55 -1.00 0.00 c\n"
       "-1.00 -0.55 -0.55 -1.00 0.00 -1.00 c\n0.55 -1.00 1.00 -0.55 1.00 0.00 c\n"},
      // r = 10 * sqrt(2): s = 10, 0.44771525 s = 4.48, 1.55228475 s = 15.52.
      {"top-left half", [](Annot *a) { a->drawCircleTopLeft(0, 0, 14.142135623730951); },
       "10.00 10.00 m\n4.48 15.52 -4.48 15.52 -10.00 10.00 c\n-15.52 4.48 -15.52 -4.48 -10.00 -10.00 c\nS\n"},
      {"bottom-right half", [](Annot *a) { a->drawCircleBottomRight(0, 0, 14.142135623730951); },
       "-10.00 -10.00 m\n-4.48 -15.52 4.48 -15.52 10.00 -10.00 c\n15.52 -4.48 15.52 4.48 10.00 10.00 c\nS\n"},
  };
  for (const Case &c : cases) {
    AnnotFixture a("<< /Subtype /Circle /Rect [0 0 10 10] >>");
    c.draw(a.get());
    EXPECT_EQ(content(a.get()), c.expected) << c.what;
  }
}

TEST(AnnotDraw, LineEndingsAndTheRectangleTheyGrow) {
  struct Case {
    const char *ending;
    double line[4];
    double width;
    int fill;
    const char *expected;
    double rect[4]; // the annotation rectangle afterwards, from [4 4 6 6]
  } cases[] = {
      {"OpenArrow", {0, 0, 10, 0}, 2, 0, "17.588 9.000 m\n2.000 0.000 l\n17.588 -9.000 l\nS\n", {2, -9, 17.588, 9}},
      {"ROpenArrow",
       {0, 0, 10, 0},
       2,
       0,
       "-17.588 -9.000 m\n-2.000 0.000 l\n-17.588 9.000 l\nS\n",
       {-17.588, -9, 6, 9}},
      {"ClosedArrow", {0, 0, 0, 10}, 1, 1, "-4.500 8.794 m\n0.000 1.000 l\n4.500 8.794 l\nb\n", {-4.5, 1, 6, 8.794}},
      {"ClosedArrow", {0, 0, 0, 10}, 0, 0, "-4.500 8.794 m\n0.000 1.000 l\n4.500 8.794 l\ns\n", {-4.5, 1, 6, 8.794}},
      {"Diamond",
       {5, 5, 10, 10},
       1,
       0,
       "7.793 5.000 m\n5.000 7.793 l\n2.207 5.000 l\n5.000 2.207 l\ns\n",
       {2.2071, 2.2071, 7.7929, 7.7929}},
      {"Butt", {5, 5, 15, 5}, 1, 0, "4.500 2.000 m\n4.500 8.000 l\nS\n", {4, 2, 6, 8}},
      {"Slash", {5, 5, 15, 5}, 2, 0, "-4.000 -10.588 m\n14.000 20.588 l\nS\n", {-4, -10.5885, 14, 20.5885}},
      {"Square", {5, 5, 15, 5}, 1, 0, "2.000 2.000 6.000 6.000 re\ns\n", {2, 2, 8, 8}},
      {"Square", {5, 5, 15, 5}, 1, 1, "2.000 2.000 6.000 6.000 re\nb\n", {2, 2, 8, 8}},
      {"Circle",
       {5, 5, 15, 5},
       1,
       0,
       "8.00 5.00 m\n8.00 6.66 6.66 8.00 5.00 8.00 c\n3.34 8.00 2.00 6.66 2.00 5.00 c\n"
       "2.00 3.34 3.34 2.00 5.00 2.00 c\n6.66 2.00 8.00 3.34 8.00 5.00 c\ns\n",
       {2, 2, 8, 8}},
      {"None", {5, 5, 15, 5}, 1, 0, "S\n", {4, 4, 6, 6}},
      {"", {5, 5, 15, 5}, 1, 0, "", {4, 4, 6, 6}},
  };
  for (const Case &c : cases) {
    // The start rectangle is small so that growth shows on each side separately. A side moves only
    // when the shape passes it: Butt's stroke at x = 4.5 leaves xMin at 4, and the closed arrow's
    // wing at 4.5 leaves xMax at 6.
    AnnotFixture a("<< /Subtype /Line /Rect [4 4 6 6] >>");
    a->drawArrow(c.line, c.ending, c.width, c.fill);
    EXPECT_EQ(content(a.get()), c.expected) << c.ending;
    EXPECT_NEAR(a->getXMin(), c.rect[0], 1e-3) << c.ending;
    EXPECT_NEAR(a->getYMin(), c.rect[1], 1e-3) << c.ending;
    EXPECT_NEAR(a->getXMax(), c.rect[2], 1e-3) << c.ending;
    EXPECT_NEAR(a->getYMax(), c.rect[3], 1e-3) << c.ending;
  }
}

// Input that matches nothing still yields a usable name instead of null, but the two fallbacks
// differ: a null name gives the Note row, while an index outside 0 to 14 gives "Comment".
TEST(AnnotDraw, IconLookupFallsBackToNote) {
  EXPECT_STREQ(FindTextAnnotAppearInfo("Insert")->name, "Insert");
  EXPECT_STREQ(FindTextAnnotAppearInfo("note")->name, "Note");
  EXPECT_STREQ(FindTextAnnotAppearInfo(nullptr)->name, "Note");
  EXPECT_EQ(GetTextAnnotNameCount(), 15);
  EXPECT_STREQ(GetTextAnnotName(14), "UpLeftArrow");
  EXPECT_STREQ(GetTextAnnotName(15), "Comment");
  EXPECT_STREQ(GetTextAnnotName(-1), "Comment");

  GString out;
  GetTextAnnotAppear(&out, "Insert", 1, 0.5, 0);
  EXPECT_STREQ(out.getCString(), "1.000 0.500 0.000 rg\n"
                                 "0 G 0 i 0.6 w 4 M 1 j 0 J []0 d 9.91 16.19 m 18.88 0.67 l 0.95 0.67 l 9.91 16.19 l "
                                 "h B ");
  double box[4];
  GetTextAnnotAppearBBox("Caret", box);
  EXPECT_DOUBLE_EQ(box[0], -1);
  EXPECT_DOUBLE_EQ(box[2], 13.73);
  GetTextAnnotAppearBBox("Unknown", box);
  EXPECT_DOUBLE_EQ(box[2], 18);
  EXPECT_DOUBLE_EQ(box[3], 20);
}

// Every icon begins with its graphics-state prefix and draws inside its box.
TEST(AnnotDraw, IconsStayInsideTheirBoxes) {
  const char *names[] = {"Comment", "Check",        "Circle",      "Cross",     "Help",       "Insert",
                         "Key",     "NewParagraph", "Note",        "Paragraph", "RightArrow", "RightPointer",
                         "Star",    "UpArrow",      "UpLeftArrow", "Caret",     "Graph",      "Paperclip",
                         "PushPin", "Tag",          "Speaker",     "Mic",       "Ear"};
  for (const char *name : names) {
    const TextAnnotAppearInfo *row = FindTextAnnotAppearInfo(name);
    // An icon missing from the table would come back as the Note row and could pass the checks
    // below, so the row's own name is compared first.
    ASSERT_STREQ(row->name, name);
    std::string ap = row->appearance;
    // The prefix is cut off before the scan because its operators take single operands, as in 0 G
    // or 4 M, and would fail the pairing check. The variants differ in line width, join and cap,
    // and Caret has none.
    std::string prefix = !strcmp(name, "Caret")       ? ""
                         : !strcmp(name, "Paperclip") ? "0 G 0 i 0.2 w 4 M 1 j 0 J []0 d "
                         : !strcmp(name, "Speaker") || !strcmp(name, "Mic") || !strcmp(name, "Ear")
                             ? "0 G 0 i 0.6 w 4 M 0 j 2 J []0 d "
                             : "0 G 0 i 0.6 w 4 M 1 j 0 J []0 d ";
    ASSERT_EQ(ap.compare(0, prefix.size(), prefix), 0) << name;
    std::istringstream in(ap.substr(prefix.size()));
    std::vector<double> nums;
    std::string tok;
    int painted = 0;
    while (in >> tok) {
      char *end;
      double v = strtod(tok.c_str(), &end);
      if (*end == '\0') {
        nums.push_back(v);
        continue;
      }
      // Coordinates come in pairs before each path operator.
      ASSERT_EQ(nums.size() % 2, 0u) << name << " " << tok;
      // Control points are held to the box too, so a c operator has three pairs checked. The even
      // count asserted above keeps i + 1 in range.
      for (size_t i = 0; i < nums.size(); i += 2) {
        EXPECT_GE(nums[i], row->box[0]) << name;
        EXPECT_LE(nums[i], row->box[2]) << name;
        EXPECT_GE(nums[i + 1], row->box[1]) << name;
        EXPECT_LE(nums[i + 1], row->box[3]) << name;
      }
      nums.clear();
      // Operators that only build the path are not counted: an icon whose path is never painted
      // would be invisible.
      if (tok == "B" || tok == "B*" || tok == "f" || tok == "f*" || tok == "S") ++painted;
    }
    EXPECT_TRUE(nums.empty()) << name;
    EXPECT_GT(painted, 0) << name;
  }
}

namespace {

int countOps(const std::string &s, const std::string &op) {
  int n = 0;
  std::istringstream in(s);
  std::string tok;
  while (in >> tok) n += tok == op;
  return n;
}

std::string text(const GString &g) { return std::string(g.getCString(), g.getLength()); }

} // namespace

// A closed segment of n scallops writes 3n curves and an open one 3(n - 1) + 2, since one scallop
// is split into two halves of one curve each: n = 5 gives 15 and 14. kMaxCloudScallops caps n,
// which bounds the output when the size is 1e-9 or 0.
TEST(AnnotCloud, ScallopsPerSegment) {
  struct Case {
    double x1, y1, size;
    int closed;
    int curves;
  } cases[] = {
      {10, 0, 1, 1, 15}, // int(10 / 1.8568 + 0.5) = 5 scallops of three curves
      {10, 0, 1, 0, 14}, // open: a rising half, 4 scallops, a falling half
      {0, 0, 1, 1, 3},   // zero length: one scallop on the vertex
      {100, 0, 1e-9, 1, 3 * kMaxCloudScallops},
      {100, 0, 0, 0, 3 * (kMaxCloudScallops - 1) + 2},
  };
  for (const Case &c : cases) {
    GString out;
    // A box whose left edge exceeds its right stands for an empty extent. Drawing must replace it,
    // which the x1 <= x2 check below confirms.
    CPDFRect extent = {1, 1, 0, 0};
    drawCloudyLineAndJoin(&out, 0, 0, c.x1, c.y1, c.size, c.closed, &extent, nullptr);
    EXPECT_EQ(countOps(text(out), "c"), c.curves) << c.x1 << " " << c.size << " " << c.closed;
    EXPECT_LE(extent.x1, extent.x2);
  }
}

// Travel runs along +x, so left is +y and the scallops stand above the line. Five scallops at the
// template spacing of 1.8568 would end at x = 9.28; ending at 10 shows that the spacing is fitted
// to the segment.
TEST(AnnotCloud, ClosedSegmentRunsOverCirclesLeftOfTravel) {
  GString out;
  CPDFRect extent = {1, 1, 0, 0};
  TFPoint last = {-5, -5};
  // With a null output the call only measures: extent and last are still filled in. last starts at
  // (-5, -5), far from the expected point, so the checks prove that it was written.
  drawCloudyLineAndJoin(nullptr, 0, 0, 10, 0, 1, 1, &extent, &last);
  // The chain ends at the top of the last circle: (10, 1).
  EXPECT_NEAR(last.x, 10, 1e-9);
  EXPECT_NEAR(last.y, 1, 1e-9);
  EXPECT_NEAR(extent.x1, 0, 1e-9);
  EXPECT_NEAR(extent.y2, 1, 1e-9);
  EXPECT_GT(extent.y1, 0); // the loops dip towards the line without reaching it
  EXPECT_EQ(out.getLength(), 0);
}

// Scallops stand left of travel, so a closed polygon has to run clockwise for them to point
// outward. A counter-clockwise one comes back with its last point first; an open line and a
// clockwise polygon keep their order. The result is a new array that the caller releases with
// gfree.
TEST(AnnotCloud, PolygonsAreTurnedClockwise) {
  const double ccwSquare[] = {0, 0, 10, 0, 10, 10, 0, 10};
  const double cwSquare[] = {0, 0, 0, 10, 10, 10, 10, 0};
  double *p = getNormalizedPolyLine(ccwSquare, 4, 1);
  EXPECT_EQ(std::vector<double>(p, p + 8), (std::vector<double>{0, 10, 10, 10, 10, 0, 0, 0}));
  gfree(p);
  p = getNormalizedPolyLine(cwSquare, 4, 1);
  EXPECT_EQ(std::vector<double>(p, p + 8), std::vector<double>(cwSquare, cwSquare + 8));
  gfree(p);
  p = getNormalizedPolyLine(ccwSquare, 4, 0);
  EXPECT_EQ(std::vector<double>(p, p + 8), std::vector<double>(ccwSquare, ccwSquare + 8));
  gfree(p);
  const double same[] = {3, 3, 3, 3, 3, 3};
  p = getNormalizedPolyLine(same, 3, 1);
  EXPECT_EQ(std::vector<double>(p, p + 6), std::vector<double>(same, same + 6));
  gfree(p);
  gfree(getNormalizedPolyLine(nullptr, 0, 1));
}

// Each outline must be one subpath: a single m, an h only when closed, and no nan from a side or
// size of zero. The two puffs have an exact count, 2 * 3 = 6 curves. For the square of size 0 the
// limit is four sides of 3 * kMaxCloudScallops, with 4 more allowed.
TEST(AnnotCloud, OutlinesAndTheirDegenerateForms) {
  static const double square[] = {0, 0, 0, 50, 50, 50, 50, 0, 0, 0};
  static const double one[] = {5, 5, 5, 5, 5, 5};
  struct Case {
    const char *what;
    void (*draw)(GString *, CPDFRect *);
    int minCurves, maxCurves;
    bool closes;
  } cases[] = {
      {"closed polygon", [](GString *o, CPDFRect *e) { drawCloudyPolyLine(o, square, 5, 2, 1, e); }, 12, 200, true},
      {"open polyline", [](GString *o, CPDFRect *e) { drawCloudyPolyLine(o, square, 5, 2, 0, e); }, 12, 200, false},
      {"one repeated point", [](GString *o, CPDFRect *e) { drawCloudyPolyLine(o, one, 3, 2, 1, e); }, 0, 12, true},
      {"square", [](GString *o, CPDFRect *e) { drawCloudySquare(o, 0, 0, 50, 30, 3, e); }, 8, 200, true},
      {"tiny square cloud", [](GString *o, CPDFRect *e) { drawCloudySquare(o, 0, 0, 500, 300, 0, e); }, 8,
       4 + 12 * kMaxCloudScallops, true},
      {"ellipse of two puffs", [](GString *o, CPDFRect *e) { drawCloudyEllipse(o, -1, -1, 1, 1, 4, e); }, 6, 6, true},
      {"ellipse", [](GString *o, CPDFRect *e) { drawCloudyEllipse(o, 0, 0, 100, 50, 4, e); }, 3 * 10, 3 * 40, true},
      {"ellipse with no size", [](GString *o, CPDFRect *e) { drawCloudyEllipse(o, 0, 0, 100, 50, 0, e); }, 3,
       3 * kMaxCloudScallops, true},
  };
  for (const Case &c : cases) {
    GString out;
    CPDFRect extent = {1, 1, 0, 0};
    c.draw(&out, &extent);
    const std::string s = text(out);
    EXPECT_EQ(countOps(s, "m"), 1) << c.what;
    EXPECT_GE(countOps(s, "c"), c.minCurves) << c.what;
    EXPECT_LE(countOps(s, "c"), c.maxCurves) << c.what;
    EXPECT_EQ(countOps(s, "h"), c.closes ? 1 : 0) << c.what;
    EXPECT_EQ(s.find("nan"), std::string::npos) << c.what;
  }
}

TEST(AnnotCloud, EllipsePuffsStayAroundTheOutline) {
  GString out;
  CPDFRect extent = {1, 1, 0, 0};
  drawCloudyEllipse(&out, 0, 0, 100, 50, 4, &extent);
  // The puffs bulge outward by at most their size (with the template's
  // rounding) and never reach the centre.
  EXPECT_LT(extent.x1, 0);
  EXPECT_GT(extent.x1, -4 * 1.1);
  EXPECT_GT(extent.x2, 100);
  EXPECT_LT(extent.x2, 100 + 4 * 1.1);
  EXPECT_LT(extent.y1, 0);
  EXPECT_GT(extent.y2, 50);
}

TEST(AnnotCloud, TransformedChordMapsTheSourceChord) {
  const TFPoint src[3] = {{0, 0}, {1, 1}, {2, 0}};
  TFPoint dst[3];
  // The indices 0 and 2 name the chord's ends in src. Its length of 2 is laid on (5, 5) to (5, 9),
  // 4 long and upright, so (1, 1) is doubled to (2, 2), turned left to (-2, 2) and shifted to (3,
  // 7).
  getTransformedChord(5, 5, 5, 9, src, 3, 0, 2, dst);
  EXPECT_NEAR(dst[0].x, 5, 1e-12);
  EXPECT_NEAR(dst[0].y, 5, 1e-12);
  EXPECT_NEAR(dst[1].x, 3, 1e-12); // scaled by 2 and turned a quarter left
  EXPECT_NEAR(dst[1].y, 7, 1e-12);
  EXPECT_NEAR(dst[2].x, 5, 1e-12);
  EXPECT_NEAR(dst[2].y, 9, 1e-12);
}

TEST(AnnotCloud, OneScallopAtUnitSize) {
  GString out;
  // The segment is one template scallop long, so the output shows the template itself: two arcs on
  // the unit circle around the start, down to (0.987, 0.162) and back up to (0.87, 0.494), then a
  // curve to the top of the next circle at (1.857, 1). Extent and last point may both be null.
  drawCloudyLineAndJoin(&out, 0, 0, 1.8568215, 0, 1, 1, nullptr, nullptr);
  EXPECT_EQ(text(out), "0.497 1 0.909 0.637 0.987 0.162 c\n"
                       "0.968 0.281 0.927 0.393 0.87 0.494 c\n"
                       "1.159 0.796 1.484 1 1.857 1 c\n");
}
