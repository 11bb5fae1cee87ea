// Square, Circle, Polygon, PolyLine, Line and Ink appearances: the content
// drawn, the rectangle made to cover it, cloudy borders with /RD, and
// damaged point lists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "AnnotDoc.h"
#include "AppearanceTestUtil.h"
#include "pdf/annot/Annot.h"
#include "pdf/core/Dict.h"

using zztest::AnnotFixture;
using zztest::generate;
using zztest::Generated;

namespace {

// The fit value goes straight to the generator and matters for the Ink cases, where 1 lets the
// rectangle follow the points. Both expected strings are compared exactly.
struct Case {
  const char *dict;
  int fit;
  const char *content;
  const char *rect; // as written back
};

// A new fixture for each case keeps a rectangle written back by one generation out of the next.
// The page's turn is 0 throughout.
void runCases(const Case *cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const Case &c = cases[i];
    AnnotFixture a(c.dict);
    Generated g = zztest::generateWith(a, c.fit, 0);
    EXPECT_EQ(g.result, 1) << c.dict;
    EXPECT_EQ(g.content, c.content) << c.dict;
    EXPECT_EQ(g.rect, c.rect) << c.dict;
  }
}

// Counts matches that do not overlap, as the search resumes after the whole match. The text looked
// for must not be empty, or the position would not advance.
int count(const std::string &s, const std::string &what) {
  int n = 0;
  for (size_t p = 0; (p = s.find(what, p)) != std::string::npos; p += what.size()) ++n;
  return n;
}

} // namespace

// The curves are quadratic ones written as cubics, with control points two thirds of the way to
// the middle point. For 0 0 10 10 20 0 the mid points are 5 5 and 15 5, and the second curve,
// pulled towards 10 10, gets 5 + 2/3 * 5 = 8.3 and 15 - 2/3 * 5 = 11.7 as its x values.
TEST(AnnotShapeAppearance, InkPaths) {
  // In the damaged list /x ends the second path after 5 6, which leaves a dot, while the number 12
  // and the one-number list add nothing. With /InkList 7 there are no points to fit, so the
  // rectangle stays even though fitting is asked for.
  const Case cases[] = {
      // One point: a round dot, the rectangle kept.
      {"<< /Subtype /Ink /Rect [0 0 50 50] /InkList [[10 20]] >>", 0,
       "1.00 w\n0.000 0.000 0.000 RG\n1 j 1 J 10.0 20.0 m\n10.0 20.0 l\nS\n", "0.000 0.000 50.000 50.000"},
      // Three points: curves to the mid points with the points as control
      // points, then a line to the last.
      {"<< /Subtype /Ink /Rect [0 0 50 50] /C [1 0 0] /InkList [[0 0 10 10 20 0]] >>", 0,
       "1.00 w\n1.000 0.000 0.000 RG\n1 j 1 J 0.0 0.0 m\n0.0 0.0 1.7 1.7 5.0 5.0 c\n8.3 8.3 11.7 8.3 15.0 5.0 c\n"
       "20.0 0.0 l\nS\n",
       "0.000 0.000 50.000 50.000"},
      // Two points are a straight line; a name ends the second path.
      {"<< /Subtype /Ink /Rect [0 0 50 50] /InkList [[1 2 3 4] [5 6 /x 7 8 9] 12 [1]] >>", 0,
       "1.00 w\n0.000 0.000 0.000 RG\n1 j 1 J 1.0 2.0 m\n3.0 4.0 l\n5.0 6.0 m\n5.0 6.0 l\nS\n",
       "0.000 0.000 50.000 50.000"},
      // Fitted: the box of the points grown by twice the width.
      {"<< /Subtype /Ink /Rect [0 0 50 50] /InkList [[0 0 10 10 20 0]] >>", 1,
       "q 1 0 0 1 2.0000 2.0000 cm\n1.00 w\n0.000 0.000 0.000 RG\n1 j 1 J 0.0 0.0 m\n0.0 0.0 1.7 1.7 5.0 5.0 c\n"
       "8.3 8.3 11.7 8.3 15.0 5.0 c\n20.0 0.0 l\nS\n Q\n",
       "-2.000 -2.000 22.000 12.000"},
      {"<< /Subtype /Ink /Rect [0 0 50 50] /InkList 7 >>", 1, "1.00 w\n0.000 0.000 0.000 RG\n",
       "0.000 0.000 50.000 50.000"},
  };
  runCases(cases, std::size(cases));
}

// Half the stroke width is taken off each side, so width 2 turns 20 by 10 into 1 1 18 8. The
// circle has the default width 1, which leaves radii 9.5 and 4.5. Its control points lie about
// 0.5523 of a radius from the axis points: 5 + 0.5523 * 4.5 = 7.49.
TEST(AnnotShapeAppearance, SquaresAndCircles) {
  // In the /RD case the name counts as 0. The left side is 1 + 1 = 2 and the bottom 2 + 1 = 3, the
  // width 20 - 2 - (3 + 1) = 14 and the height 10 - 3 - (0 + 1) = 6.
  const Case cases[] = {
      {"<< /Subtype /Square /Rect [0 0 20 10] /BS << /W 0 >> >>", 0, "", "0.000 0.000 20.000 10.000"},
      {"<< /Subtype /Square /Rect [0 0 20 10] /BS << /W 0 >> /IC [0 0 1] >>", 0,
       "0.000 0.000 1.000 rg\n0 0 20 10 re\nf\n", "0.000 0.000 20.000 10.000"},
      // A width without a stroke colour draws nothing.
      {"<< /Subtype /Square /Rect [0 0 20 10] /BS << /W 2 >> >>", 0, "", "0.000 0.000 20.000 10.000"},
      {"<< /Subtype /Square /Rect [0 0 20 10] /BS << /W 2 >> /C [1 0 0] /IC [0 0 1] >>", 0,
       "0.000 0.000 1.000 rg\n2.00 w\n1 0 0 RG\n1 1 18 8 re\nb\n", "0.000 0.000 20.000 10.000"},
      // /RD adds to the half-width inset.
      {"<< /Subtype /Square /Rect [0 0 20 10] /C [0 0 0] /BS << /W 2 /S /D /D [3 1] >> /RD [1 2 3 /x] >>", 0,
       "2.00 w\n[ 3.00 1.00] 0 d\n0 0 0 RG\n2 3 14 6 re\ns\n", "0.000 0.000 20.000 10.000"},
      {"<< /Subtype /Circle /Rect [0 0 20 10] /C [0 0 0] >>", 0,
       "1.00 w\n0 0 0 RG\n19.50 5.00 m\n19.50 7.49 15.25 9.50 10.00 9.50 c\n4.75 9.50 0.50 7.49 0.50 5.00 c\n"
       "0.50 2.51 4.75 0.50 10.00 0.50 c\n15.25 0.50 19.50 2.51 19.50 5.00 c\ns\n",
       "0.000 0.000 20.000 10.000"},
  };
  runCases(cases, std::size(cases));
}

// Once something is drawn the rectangle comes from the vertices, not from /Rect, and grows by
// twice the stroke width: width 1 turns 0 to 10 into -2 to 12, width 0 adds nothing. The leading
// shift moves the new lower left corner to the form's origin.
TEST(AnnotShapeAppearance, PolygonsAndPolyLines) {
  // The endings count towards the rectangle as well. With width 2 the arrow's wings reach x =
  // 17.588 and y = -9 and the butt lies at y = 21; a margin of 4 gives 21.588, -13 and 25. The
  // left side is the first vertex less the margin, 0 - 4.
  const Case cases[] = {
      {"<< /Subtype /Polygon /Rect [0 0 1 1] /BS << /W 0 >> /IC [1 0 0] /Vertices [0 0 10 0 10 10] >>", 0,
       "1.000 0.000 0.000 rg\n0 0 m\n10 0 l\n10 10 l\nb\n", "0.000 0.000 10.000 10.000"},
      {"<< /Subtype /Polygon /Rect [0 0 1 1] /C [0 0 1] /Vertices [0 0 10 0 10 10] >>", 0,
       "q 1 0 0 1 2.0000 2.0000 cm\n1.00 w\n0 0 1 RG\n0 0 m\n10 0 l\n10 10 l\ns\n Q\n", "-2.000 -2.000 12.000 12.000"},
      // Without width and fill, a polygon draws nothing and keeps its box.
      {"<< /Subtype /Polygon /Rect [0 0 1 1] /BS << /W 0 >> /C [0 0 1] /Vertices [0 0 10 0 10 10] >>", 0, "",
       "0.000 0.000 1.000 1.000"},
      {"<< /Subtype /PolyLine /Rect [0 0 1 1] /Vertices [0 0 10 0] >>", 0, "", "0.000 0.000 1.000 1.000"},
      // One complete point: no path, but the rectangle still grows.
      {"<< /Subtype /PolyLine /Rect [0 0 10 10] /C [0 0 0] /Vertices [0 0 /N 10] >>", 0,
       "q 1 0 0 1 2.0000 2.0000 cm\n1.00 w\n0 0 0 RG\n Q\n", "-2.000 -2.000 12.000 12.000"},
      {"<< /Subtype /PolyLine /Rect [0 0 10 10] /C [0 0 0] /Vertices [0 0 10] >>", 0, "1.00 w\n0 0 0 RG\n",
       "0.000 0.000 10.000 10.000"},
      // Endings at both ends, each pointing away from its neighbour.
      {"<< /Subtype /PolyLine /Rect [0 0 1 1] /C [0 0 0] /BS << /W 2 >> /Vertices [0 0 10 0 10 20] "
       "/LE [/OpenArrow /Butt] >>",
       0,
       "q 1 0 0 1 4.0000 13.0000 cm\n2.00 w\n0 0 0 RG\n0 0 m\n10 0 l\n10 20 l\nS\n17.588 9.000 m\n2.000 0.000 l\n"
       "17.588 -9.000 l\nS\n4.000 21.000 m\n16.000 21.000 l\nS\n Q\n",
       "-4.000 -13.000 21.588 25.000"},
  };
  runCases(cases, std::size(cases));
}

// /L has to hold exactly four numbers; a string in it or a fifth entry leaves only the stroke
// settings and the old rectangle. Unlike a polyline, a line keeps a margin of one stroke width:
// the wings at y = 9 and -9 with width 2 give 11 and -11.
TEST(AnnotShapeAppearance, Lines) {
  // The square ending pulls the line's end back by one width, from y = 50 to 49, and is centred
  // there with side 6, so it spans 7 46 to 13 52. With the margin of 1 that gives the right and
  // top sides 14 and 53.
  const Case cases[] = {
      {"<< /Subtype /Line /Rect [0 0 1 1] /L [0 0 100 0] >>", 0, "", "0.000 0.000 1.000 1.000"},
      {"<< /Subtype /Line /Rect [0 0 1 1] /C [0 0 0] /L [0 0 100 (x)] >>", 0, "1.00 w\n0 0 0 RG\n",
       "0.000 0.000 1.000 1.000"},
      {"<< /Subtype /Line /Rect [0 0 1 1] /C [0 0 0] /L [0 0 100 0 5] >>", 0, "1.00 w\n0 0 0 RG\n",
       "0.000 0.000 1.000 1.000"},
      // A closed ending moves the start inwards along the line's forward
      // axis only.
      {"<< /Subtype /Line /Rect [0 0 1 1] /C [0 0 0] /BS << /W 2 >> /L [0 0 100 0] /LE [/ClosedArrow /None] >>", 0,
       "q 1 0 0 1 2.0000 11.0000 cm\n2.00 w\n0 0 0 RG\n2 0 m\n100 0 l\nS\n19.588 9.000 m\n4.000 0.000 l\n"
       "19.588 -9.000 l\ns\nS\n Q\n",
       "-2.000 -11.000 102.000 11.000"},
      // Running towards negative x and y the start stays.
      {"<< /Subtype /Line /Rect [0 0 1 1] /C [0 0 0] /L [100 100 0 0] /LE [/ClosedArrow /None] >>", 0,
       "q 1 0 0 1 1.0000 1.0000 cm\n1.00 w\n0 0 0 RG\n100 100 m\n0 0 l\nS\n96.964 90.600 m\n99.293 99.293 l\n"
       "90.600 96.964 l\ns\nS\n Q\n",
       "-1.000 -1.000 101.000 101.000"},
      // Filled endings take the interior colour.
      {"<< /Subtype /Line /Rect [0 0 1 1] /C [0 0 0] /IC [1 0 0] /L [10 10 10 50] /LE [/None /Square] >>", 0,
       "q 1 0 0 1 -6.0000 -9.0000 cm\n1.00 w\n0 0 0 RG\n1.000 0.000 0.000 rg\n10 10 m\n10 49 l\nS\nS\n"
       "7.000 46.000 6.000 6.000 re\nb\n Q\n",
       "6.000 9.000 14.000 53.000"},
  };
  runCases(cases, std::size(cases));
}

// Both generations run on the same object, so the second starts from the rectangle and /RD the
// first wrote. It has to take those margins off again before drawing; otherwise the square would
// grow with each run.
TEST(AnnotShapeAppearance, CloudySquareWritesItsMarginsOnce) {
  AnnotFixture a("<< /Subtype /Square /Rect [0 0 100 50] /C [1 0 0] /BE << /S /C /I 1 >> >>");
  Object d;
  a->getObject(&d);
  Generated first = zztest::generateFrom(a.get(), d);
  ASSERT_EQ(first.result, 1);
  // A reverse search limited to position 0 tests whether the content begins with the shift.
  EXPECT_EQ(first.content.rfind("q 1 0 0 1 ", 0), 0u);
  EXPECT_NE(first.content.find("1.00 w\n1 0 0 RG\n2 j\n"), std::string::npos);
  // Scallops of radius 0.5 + 4 stand out of the edges by about their
  // radius, and half a point more is kept for the stroke.
  ASSERT_FALSE(first.rd.empty());
  // Reads the margins one by one. strtod stops at the separator and one character is skipped, so
  // the loop moves on in every round and ends at the terminating null. About 4.5 + 0.5 = 5 is
  // expected for each side.
  for (const char *p = first.rd.c_str(); *p;) {
    char *end;
    const double m = std::strtod(p, &end);
    EXPECT_GT(m, 4.5) << first.rd;
    EXPECT_LT(m, 5.6) << first.rd;
    p = *end ? end + 1 : end;
  }
  Generated second = zztest::generateFrom(a.get(), d);
  EXPECT_EQ(second.content, first.content);
  EXPECT_EQ(second.rect, first.rect);
  EXPECT_EQ(second.rd, first.rd);
  EXPECT_EQ(second.bbox, first.bbox);
}

// Unlike the cloudy square test, this one asks for fitting and compares two runs over shapes whose
// rectangle comes from their points and shapes drawn from /Rect itself. The second kind depends on
// /RD to find the inner rectangle again, also where the file already had an /RD of its own.
TEST(AnnotShapeAppearance, SecondGenerationGivesTheSameStreamRectAndRD) {
  const char *dicts[] = {
      "<< /Subtype /Ink /Rect [0 0 50 50] /BS << /W 3 >> /InkList [[0 0 10 10 20 0 35 18] [5 5 6 6]] >>",
      "<< /Subtype /Circle /Rect [10 10 110 60] /C [1 0 0] /IC [0 1 0] /BE << /S /C /I 1.5 >> >>",
      "<< /Subtype /Square /Rect [10 10 110 60] /C [1 0 0] /BS << /W 4 >> /BE << /S /C /I 0.5 >> /RD [1 2 3 4] >>",
      "<< /Subtype /Polygon /Rect [0 0 1 1] /C [0 0 1] /BE << /S /C >> /Vertices [0 0 100 0 50 80] >>",
      "<< /Subtype /PolyLine /Rect [0 0 1 1] /C [0 0 1] /Vertices [0 0 100 0 50 80] /LE [/Slash /RClosedArrow] >>",
      "<< /Subtype /Line /Rect [0 0 1 1] /C [0 0 1] /BE << /S /C /I 1 >> /L [10 10 90 60] /LE [/Square /Circle] >>",
  };
  for (const char *dict : dicts) {
    AnnotFixture a(dict);
    Object d;
    a->getObject(&d);
    // The fixture is not renewed between the two calls, so the second sees what the first wrote
    // back.
    const Generated first = zztest::generateFrom(a.get(), d, 1);
    const Generated second = zztest::generateFrom(a.get(), d, 1);
    EXPECT_EQ(second.content, first.content) << dict;
    EXPECT_EQ(second.rect, first.rect) << dict;
    EXPECT_EQ(second.rd, first.rd) << dict;
    EXPECT_EQ(second.bbox, first.bbox) << dict;
  }
}

TEST(AnnotShapeAppearance, CloudyOutlinesCoverTheirScallops) {
  const char *dicts[] = {
      "<< /Subtype /Circle /Rect [0 0 100 50] /C [0 0 1] /BE << /S /C /I 2 >> >>",
      "<< /Subtype /Polygon /Rect [0 0 1 1] /C [0 0 1] /BE << /S /C >> /Vertices [0 0 100 0 50 80] >>",
      "<< /Subtype /PolyLine /Rect [0 0 1 1] /C [0 0 1] /BE << /S /C >> /Vertices [0 0 100 0 50 80] >>",
      "<< /Subtype /Line /Rect [0 0 1 1] /C [0 0 1] /BE << /S /C /I 1 >> /L [0 0 100 0] >>",
  };
  for (const char *dict : dicts) {
    AnnotFixture a(dict);
    Generated g = generate(a);
    ASSERT_EQ(g.result, 1) << dict;
    EXPECT_NE(g.content.find("2 j\n"), std::string::npos) << dict;
    // A plain ellipse has four curves and straight outlines have none, so more than six shows that
    // scallops were drawn.
    EXPECT_GT(count(g.content, " c\n"), 6) << dict;
    // Every curve point lies inside the form's box.
    double box[4];
    ASSERT_EQ(sscanf(g.bbox.c_str(), "%lf %lf %lf %lf", &box[0], &box[1], &box[2], &box[3]), 4);
    double tx = 0, ty = 0;
    // Without a leading shift sscanf changes nothing and the offsets stay 0, which is right for
    // content drawn in place.
    sscanf(g.content.c_str(), "q 1 0 0 1 %lf %lf cm", &tx, &ty);
    size_t line = 0;
    while (line < g.content.size()) {
      const size_t end = g.content.find('\n', line);
      const std::string l = g.content.substr(line, end - line);
      line = end == std::string::npos ? g.content.size() : end + 1;
      // Only curve operators are of interest. The length test comes first, as the subtraction
      // would wrap around for shorter lines.
      if (l.size() < 2 || l.compare(l.size() - 2, 2, " c") != 0) continue;
      double v[6];
      // The six numbers are two control points and the end point. A Bezier curve stays inside the
      // hull of its points, and its start is the end of the path before it, so checking these
      // points covers the whole arc.
      ASSERT_EQ(sscanf(l.c_str(), "%lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 6);
      for (int i = 0; i < 6; i += 2) {
        // Points are in shape coordinates and the box is in form coordinates, hence the added
        // shift. The 0.01 allows for the rounding of the printed decimals.
        EXPECT_GE(v[i] + tx, box[0] - 0.01) << dict << ": " << l;
        EXPECT_LE(v[i] + tx, box[2] + 0.01) << dict << ": " << l;
        EXPECT_GE(v[i + 1] + ty, box[1] - 0.01) << dict << ": " << l;
        EXPECT_LE(v[i + 1] + ty, box[3] + 0.01) << dict << ": " << l;
      }
    }
  }
}

// The results of damaged input are not compared, only that generation reports success and the
// stream keeps a bounded size. Tiny scallops on long outlines are the hard case, because their
// number grows with length divided by radius.
TEST(AnnotShapeAppearance, DamagedPointListsStayBounded) {
  std::string hugeInk = "<< /Subtype /Ink /Rect [0 0 1 1] /InkList [[";
  std::string hugeVertices = "<< /Subtype /Polygon /Rect [0 0 1 1] /C [0 0 0] /BE << /S /C /I 0.0001 >> /BS << /W 0 >> "
                             "/IC [0 0 1] /Vertices [";
  // The two moduli differ, so successive points jump across an area of about 1000 by 1000 and the
  // outline becomes very long for its 20000 points.
  for (int i = 0; i < 20000; ++i) {
    const std::string pt = std::to_string(i % 997) + " " + std::to_string(i * 7 % 1009) + " ";
    hugeInk += pt;
    hugeVertices += pt;
  }
  hugeInk += "]] >>";
  hugeVertices += "] >>";
  // The last two entries point into the strings built above, so those must be complete by now and
  // must not change while the array is in use.
  const char *dicts[] = {
      "<< /Subtype /Ink /Rect [0 0 1 1] /InkList [] >>",
      "<< /Subtype /Ink /Rect [0 0 1 1] /InkList [[] [/a /b] null] >>",
      "<< /Subtype /Polygon /Rect [0 0 1 1] /IC [0 0 1] /Vertices [] >>",
      "<< /Subtype /Line /Rect [0 0 1 1] /C [0 0 0] /L [] /LE [/Square] >>",
      "<< /Subtype /Line /Rect [0 0 1 1] /C [0 0 0] /L [/a /b /c /d] >>",
      // One repeated point, cloudy, with a tiny cloud and no width.
      "<< /Subtype /Polygon /Rect [0 0 1 1] /C [0 0 0] /IC [1 1 1] /BE << /S /C /I 0.0001 >> /BS << /W 0 >> "
      "/Vertices [5 5 5 5 5 5 5 5] >>",
      "<< /Subtype /PolyLine /Rect [0 0 1 1] /C [0 0 0] /BE << /S /C >> /Vertices [5 5 5 5] >>",
      "<< /Subtype /Line /Rect [0 0 1 1] /C [0 0 0] /BE << /S /C >> /L [5 5 5 5] >>",
      "<< /Subtype /Square /Rect [5 5 5 5] /C [0 0 0] /BE << /S /C /I 0.00001 >> /BS << /W 0 >> >>",
      "<< /Subtype /Circle /Rect [0 0 1e6 1e6] /C [0 0 0] /BE << /S /C /I 0 >> /BS << /W -16 >> >>",
      "<< /Subtype /Polygon /Rect [0 0 1 1] /C [0 0 0] /BE << /S /C >> /BS << /W -16 >> "
      "/Vertices [0 0 1e30 0 1e30 1e30 0 1e30] >>",
      hugeInk.c_str(),
      hugeVertices.c_str(),
  };
  for (const char *dict : dicts) {
    AnnotFixture a(dict);
    Generated g = zztest::generateWith(a, 1, 0);
    EXPECT_EQ(g.result, 1) << std::string(dict).substr(0, 120);
    // The limit is about 20 MB, far above any sensible appearance, and catches runaway output
    // without fixing how the generator reduces it. The message shows just the first 120
    // characters, as the two built dictionaries are huge.
    EXPECT_LT(g.content.size(), 20000000u) << std::string(dict).substr(0, 120);
  }
}
