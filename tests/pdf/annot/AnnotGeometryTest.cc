// The geometry editors: moving, fitting into a box, reading the box and the
// points back (the box read and written back changes nothing), storing
// points per subtype, inner-box margins and a link's hit-test
// quadrilaterals kept in step with its QuadPoints.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AnnotDoc.h"
#include "ObjectDump.h"
#include "pdf/annot/Annot.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/XRef.h"

using zztest::AnnotFixture;

namespace {

std::string num(double v) {
  char b[32];
  snprintf(b, sizeof b, "%g", v);
  return b;
}

std::string entry(Object &dict, const char *key) { return zztest::entryDump(dict, key); }

// Reads the rectangle held in the annotation, not the dictionary's Rect. An edit has to change
// both, so the tests compare each of them.
std::string rect(Annot *a) { return num(a->xMin) + " " + num(a->yMin) + " " + num(a->xMax) + " " + num(a->yMax); }

struct Fixture {
  explicit Fixture(const std::string &dict) : a("<< /Type /Annot " + dict + " >>") {
    a.document().xref()->fetch(10, 0, &d);
  }
  Annot *operator->() { return a.get(); }
  // d is fetched from the document in a, so a comes first: members are built in this order and
  // destroyed in reverse.
  AnnotFixture a;
  Object d;
};

std::string quads(Annot *a) {
  std::string out;
  AnnotBorderStyle *bs = a->getBorderStyle();
  for (int i = 0; i < 8 * bs->quadCount; ++i) out += (i ? " " : "") + num(bs->quads[i]);
  return out;
}

} // namespace

// Rect shifts in every row, whatever happens to the points. Highlight and StrikeOut replace
// unusable QuadPoints with an empty array, even when a single entry is not a number, while Redact
// and a short L leave theirs alone. A polygon's odd last number is dropped. An ink path ends at
// its first non-number, so [2 2 (x) 3 3] becomes [3 4], and a non-array entry of InkList
// disappears. RD holds margins, not positions, and stays.
TEST(AnnotGeometry, Move) {
  struct Case {
    const char *dict;
    const char *key;
    const char *expected;
    const char *rect;
  } cases[] = {
      {"/Subtype /Highlight /Rect [0 0 10 10] /QuadPoints [0 10 10 10 0 0 10 0]", "QuadPoints", "[1 12 11 12 1 2 11 2]",
       "1 2 11 12"},
      {"/Subtype /Highlight /Rect [0 0 10 10] /QuadPoints [0 10 10 10 0]", "QuadPoints", "[]", "1 2 11 12"},
      {"/Subtype /Redact /Rect [0 0 10 10] /QuadPoints [0 10 10 10 0]", "QuadPoints", "[0 10 10 10 0]", "1 2 11 12"},
      {"/Subtype /StrikeOut /Rect [0 0 10 10] /QuadPoints [0 10 10 10 0 0 10 (x) 5 5 5 5 5 5 5 5]", "QuadPoints", "[]",
       "1 2 11 12"},
      {"/Subtype /Polygon /Rect [0 0 10 10] /Vertices [0 0 10 0 10 10 5]", "Vertices", "[1 2 11 2 11 12]", "1 2 11 12"},
      {"/Subtype /Line /Rect [0 0 10 10] /L [0 0 10 10]", "L", "[1 2 11 12]", "1 2 11 12"},
      {"/Subtype /Line /Rect [0 0 10 10] /L [0 0 10]", "L", "[0 0 10]", "1 2 11 12"},
      {"/Subtype /Ink /Rect [0 0 10 10] /InkList [[0 0 1 1] 5 [2 2 (x) 3 3]]", "InkList", "[[1 2 2 3] [3 4]]",
       "1 2 11 12"},
      {"/Subtype /Square /Rect [0 0 10 10] /RD [1 1 1 1]", "RD", "[1 1 1 1]", "1 2 11 12"},
  };
  for (const Case &c : cases) {
    Fixture f(c.dict);
    EXPECT_EQ(f->move(f.d.getDict(), 1, 2), 1) << c.dict;
    EXPECT_EQ(entry(f.d, c.key), c.expected) << c.dict;
    EXPECT_EQ(entry(f.d, "Rect"), std::string("[") + c.rect + "]") << c.dict;
    EXPECT_EQ(rect(f.a.get()), c.rect) << c.dict;
  }
}

TEST(AnnotGeometry, LinkQuadsFollowTheirPoints) {
  // The hit test's quadrilaterals are stored counter-clockwise.
  Fixture f("/Subtype /Link /Rect [0 0 10 10] /QuadPoints [0 10 10 10 0 0 10 0]");
  const std::string before = quads(f.a.get());
  f->move(f.d.getDict(), 5, 1);
  std::vector<double> pts(8);
  // The return value counts points, so 4 means the 8 numbers of one quadrilateral. They come in
  // the same corner order as the hit-test copy, which lets the two strings be compared directly.
  ASSERT_EQ(f->getPathPoints(f.d.getDict(), 0, pts.data()), 4);
  std::string got;
  for (int i = 0; i < 8; ++i) got += (i ? " " : "") + num(pts[i]);
  EXPECT_EQ(quads(f.a.get()), got);
  EXPECT_NE(quads(f.a.get()), before);
  f->setPathBBox(f.d.getDict(), 0, 0, 20, 40);
  ASSERT_EQ(f->getPathPoints(f.d.getDict(), 0, pts.data()), 4);
  got.clear();
  for (int i = 0; i < 8; ++i) got += (i ? " " : "") + num(pts[i]);
  EXPECT_EQ(quads(f.a.get()), got);
  EXPECT_EQ(rect(f.a.get()), "0 0 20 40");
  // Eight points are two quadrilaterals, so the hit-test array has to grow from one to two along
  // with quadCount.
  double two[16] = {0, 0, 1, 0, 1, 1, 0, 1, 5, 5, 6, 5, 6, 6, 5, 6};
  EXPECT_EQ(f->setPathPoints(f.d.getDict(), two, 8, 1), 1);
  EXPECT_EQ(f->getBorderStyle()->quadCount, 2);
  EXPECT_EQ(quads(f.a.get()), "0 0 1 0 1 1 0 1 5 5 6 5 6 6 5 6");
}

// Points are mapped from their own bounds to the new box, and for lines, polygons and ink Rect is
// then set around them with a margin of twice the border width: 6 for width 3, 2 for the default
// of 1. Square goes outward from the inner box by half its width plus RD: 10 - 1 - 1 = 8, 10 - 1 -
// 2 = 7, 20 + 1 + 3 = 24 and 20 + 1 + 4 = 25.
TEST(AnnotGeometry, SetPathBBox) {
  struct Case {
    const char *dict;
    // Corners may come in either order; the Line row passes them reversed. A source of zero width
    // can't be stretched, so x moves from 5 to the box's left edge, 20, and Rect ends up with zero
    // width too.
    double box[4];
    const char *key;
    const char *expected;
    const char *rect;
  } cases[] = {
      // A source of zero width: x only shifted, y scaled.
      {"/Subtype /Underline /Rect [0 0 10 10] /QuadPoints [5 10 5 10 5 0 5 0]",
       {20, 0, 30, 20},
       "QuadPoints",
       "[20 20 20 20 20 0 20 0]",
       "20 0 20 20"},
      {"/Subtype /Polygon /Rect [0 0 10 10] /Vertices [0 0 10 0 10 10]",
       {0, 0, 20, 40},
       "Vertices",
       "[0 0 20 0 20 40]",
       "-2 -2 22 42"},
      {"/Subtype /PolyLine /BS << /W 3 >> /Rect [0 0 10 10] /Vertices [0 0 10 0 10 10]",
       {0, 0, 20, 40},
       "Vertices",
       "[0 0 20 0 20 40]",
       "-6 -6 26 46"},
      {"/Subtype /Line /Rect [0 0 10 10] /L [0 10 10 0]", {10, 10, 0, 0}, "L", "[0 10 10 0]", "-2 -2 12 12"},
      {"/Subtype /Ink /Rect [0 0 10 10] /InkList [[0 0 5 5] [10 10]]",
       {0, 0, 20, 20},
       "InkList",
       "[[0 0 10 10] [20 20]]",
       "-2 -2 22 22"},
      {"/Subtype /Square /Rect [0 0 10 10] /BS << /W 2 >> /RD [1 2 3 4]",
       {10, 10, 20, 20},
       "Rect",
       "[8 7 24 25]",
       "8 7 24 25"},
      {"/Subtype /Redact /Rect [0 0 10 10]",
       {10, 10, 20, 20},
       "Rect",
       "[9.25 9.25 20.75 20.75]",
       "9.25 9.25 20.75 20.75"},
      {"/Subtype /Highlight /Rect [0 0 10 10] /QuadPoints [1 2]", {10, 10, 20, 20}, "QuadPoints", "[]", "0 0 10 10"},
  };
  for (const Case &c : cases) {
    Fixture f(c.dict);
    EXPECT_EQ(f->setPathBBox(f.d.getDict(), c.box[0], c.box[1], c.box[2], c.box[3]), 1) << c.dict;
    EXPECT_EQ(entry(f.d, c.key), c.expected) << c.dict;
    EXPECT_EQ(rect(f.a.get()), c.rect) << c.dict;
  }
  // Subtypes without points write nothing; a rectangle that stays is not
  // written.
  for (const char *t : {"Text", "Stamp", "Widget"}) {
    Fixture f(std::string("/Subtype /") + t + " /Rect [0 0 10 10]");
    // Rect is set to null first, so that writing even the same value would show; entry gives "-"
    // for a missing key.
    Object cleared;
    f.d.dictSet("Rect", cleared.initNull());
    EXPECT_EQ(f->setPathBBox(f.d.getDict(), 0, 0, 50, 50), 0) << t;
    EXPECT_EQ(entry(f.d, "Rect"), "-") << t;
  }
  Fixture same("/Subtype /Square /Rect [0 0 10 10]");
  Object none;
  same.d.dictSet("Rect", none.initNull());
  // With the default width of 1 the inner box of [0 0 10 10] is 0.5 to 9.5, so this asks for the
  // rectangle the annotation already has: the call succeeds but writes nothing.
  EXPECT_EQ(same->setPathBBox(same.d.getDict(), 0.5, 0.5, 9.5, 9.5), 1);
  EXPECT_EQ(entry(same.d, "Rect"), "-");
}

// The inner box is Rect less half the border width and less RD: width 2 and RD [1 2 3 4] give 1 +
// 1 = 2, 1 + 2 = 3, 100 - 1 - 3 = 96 and 100 - 1 - 4 = 95. A square's width of 0 still counts as
// 1, a cloudy border takes off RD alone, and a free text of width 0 takes off nothing.
TEST(AnnotGeometry, InnerBoxMargins) {
  struct Case {
    const char *dict;
    const char *box;
  } cases[] = {
      {"/Subtype /Square /Rect [0 0 100 100] /BS << /W 0 >>", "0.5 0.5 99.5 99.5"},
      {"/Subtype /Circle /Rect [0 0 100 100] /BS << /W 4 >> /BE << /S /C >>", "0 0 100 100"},
      {"/Subtype /Circle /Rect [0 0 100 100] /BS << /W 4 >> /BE << /S /C >> /RD [1 1 1 1]", "1 1 99 99"},
      {"/Subtype /FreeText /Rect [0 0 100 100] /BS << /W 0 >>", "0 0 100 100"},
      {"/Subtype /Square /Rect [0 0 100 100] /BS << /W 2 >> /RD [1 2 3 4]", "2 3 96 95"},
      // The box read takes RD of four entries only.
      {"/Subtype /Square /Rect [0 0 100 100] /BS << /W 2 >> /RD [1 2 3]", "1 1 99 99"},
  };
  for (const Case &c : cases) {
    Fixture f(c.dict);
    double b[4] = {-1, -1, -1, -1};
    EXPECT_EQ(f->getPathBBox(f.d.getDict(), &b[0], &b[1], &b[2], &b[3]), 1) << c.dict;
    EXPECT_EQ(num(b[0]) + " " + num(b[1]) + " " + num(b[2]) + " " + num(b[3]), c.box) << c.dict;
  }
}

// Equality is exact, not near: values such as 0.1 and 9.7 have no exact binary form, so even
// shifting by an offset and back could change the last bit. Writing back the same box must leave
// the numbers untouched.
TEST(AnnotGeometry, BoxReadAndWrittenBackChangesNothing) {
  const std::string dicts[] = {
      std::string("/Subtype /Highlight /Rect [0 0 30 30] /QuadPoints [0.1 9.7 20.3 9.7 0.1 0.3 20.3 0.3 ") +
          "3.3 29.9 7.7 29.9 3.3 20.1 7.7 20.1]",
      "/Subtype /Link /Rect [0 0 30 30] /QuadPoints [0.1 9.7 20.3 9.7 0.1 0.3 20.3 0.3]",
      "/Subtype /Ink /Rect [0 0 30 30] /InkList [[0.3 0.7 10.1 3.3] [7.1 9.9 1.1 1.7 2.2]]",
      "/Subtype /Polygon /Rect [0 0 30 30] /Vertices [0.3 0.7 10.1 3.3 7.1 9.9]",
      "/Subtype /Line /Rect [0 0 30 30] /L [0.3 0.7 10.1 3.3]",
      "/Subtype /Square /Rect [0.1 0.3 30.7 29.9] /BS << /W 1.3 >> /RD [1.1 2.2 3.3 4.4]",
      "/Subtype /FreeText /Rect [0.1 0.3 30.7 29.9] /RD [1.1 2.2 3.3 4.4]",
      "/Subtype /Redact /Rect [0.1 0.3 30.7 29.9]",
      "/Subtype /Redact /Rect [0 0 30 30] /QuadPoints [0.1 9.7 20.3 9.7 0.1 0.3 20.3 0.3]",
  };
  for (const std::string &dict : dicts) {
    Fixture f(dict);
    // A free text reports 0 paths, yet path 0 still gives the two corners of its box, so at least
    // one path is compared.
    const int paths = std::max(1, f->getPathNum(f.d.getDict()));
    std::vector<std::vector<double>> before;
    for (int p = 0; p < paths; ++p) {
      // A null buffer asks for the number of points only; the next call fills twice as many
      // numbers.
      std::vector<double> pts(2 * (size_t)f->getPathPoints(f.d.getDict(), p, nullptr));
      f->getPathPoints(f.d.getDict(), p, pts.data());
      before.push_back(pts);
    }
    double b[4] = {0, 0, 0, 0};
    ASSERT_EQ(f->getPathBBox(f.d.getDict(), &b[0], &b[1], &b[2], &b[3]), 1) << dict;
    ASSERT_EQ(f->setPathBBox(f.d.getDict(), b[0], b[1], b[2], b[3]), 1) << dict;
    for (int p = 0; p < paths; ++p) {
      std::vector<double> pts(before[(size_t)p].size());
      ASSERT_EQ(f->getPathPoints(f.d.getDict(), p, pts.data()), (int)pts.size() / 2) << dict;
      EXPECT_EQ(pts, before[(size_t)p]) << dict << " path " << p;
    }
    double again[4] = {0, 0, 0, 0};
    f->getPathBBox(f.d.getDict(), &again[0], &again[1], &again[2], &again[3]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(again[i], b[i]) << dict;
  }
}

TEST(AnnotGeometry, PathPoints) {
  Fixture ink("/Subtype /Ink /Rect [0 0 10 10] /InkList [[1 2] [3 4 5 6] [7 8]]");
  double buf[8];
  EXPECT_EQ(ink->getPathNum(ink.d.getDict()), 3);
  // A path index out of range is clamped: -3 reads the first ink path and 9 the last, [7 8].
  EXPECT_EQ(ink->getPathPoints(ink.d.getDict(), -3, buf), 1);
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(ink->getPathPoints(ink.d.getDict(), 9, buf), 1);
  EXPECT_EQ(buf[0], 7);
  EXPECT_EQ(ink->getPathPoints(ink.d.getDict(), 1, nullptr), 2);

  Fixture link("/Subtype /Link /Rect [0 0 10 10] /QuadPoints [0 10 10 10 0 0 10 0 0 10 10 10 0 0 10 0 0 10 10 10 0 0 "
               "10 0]");
  std::vector<double> pts(24);
  // QuadPoints are stored here in zigzag order, (0, 10) (10, 10) (0, 0) (10, 0). Reading puts the
  // second corner last, which turns each one into a walk around the outline.
  ASSERT_EQ(link->getPathPoints(link.d.getDict(), 0, pts.data()), 12);
  // Each quadrilateral counter-clockwise from its first corner.
  for (int q = 0; q < 3; ++q) {
    EXPECT_EQ(std::vector<double>(pts.begin() + 8 * q, pts.begin() + 8 * q + 8),
              (std::vector<double>{0, 10, 0, 0, 10, 0, 10, 10}))
        << q;
  }

  Fixture redact("/Subtype /Redact /Rect [0 0 10 10]");
  EXPECT_EQ(redact->getPathPoints(redact.d.getDict(), 0, buf), 2);
  EXPECT_EQ(std::vector<double>(buf, buf + 4), (std::vector<double>{0.75, 0.75, 9.25, 9.25}));

  Fixture text("/Subtype /FreeText /Rect [0 0 10 10]");
  EXPECT_EQ(text->getPathNum(text.d.getDict()), 0);
  EXPECT_EQ(text->getPathPoints(text.d.getDict(), 0, nullptr), 2);

  // A path from QuadPoints needs eight numbers, so four give 0. A circle counts as one path, a
  // text note as none.
  struct NumCase {
    const char *dict;
    int paths;
  } nums[] = {
      {"/Subtype /Link /Rect [0 0 1 1] /QuadPoints [0 0 1 1]", 0},
      {"/Subtype /Screen /Rect [0 0 1 1] /QuadPoints [0 0 1 1 0 0 1 1]", 1},
      {"/Subtype /Ink /Rect [0 0 1 1]", 0},
      {"/Subtype /Circle /Rect [0 0 1 1]", 1},
      {"/Subtype /Text /Rect [0 0 1 1]", 0},
  };
  for (const NumCase &c : nums) {
    Fixture f(c.dict);
    EXPECT_EQ(f->getPathNum(f.d.getDict()), c.paths) << c.dict;
  }
}

// count is in points, two numbers each. For ink, replace 0 appends a path and 1 discards the old
// list. Point lists leave Rect as it was, but box shapes derive it: (1, 2) and (3, 4) grown by
// half of width 2 give [0 1 4 5]. A redaction with three points has too few for a quadrilateral
// and takes the first two as corners, grown by 0.75; with four it stores QuadPoints.
TEST(AnnotGeometry, SetPathPoints) {
  double p[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char *dict;
    int count, replace, result;
    const char *key;
    const char *expected;
    const char *rect;
  } cases[] = {
      {"/Subtype /Ink /Rect [0 0 10 10]", 2, 0, 1, "InkList", "[[1 2 3 4]]", "0 0 10 10"},
      {"/Subtype /Ink /Rect [0 0 10 10] /InkList [[9 9]]", 1, 0, 1, "InkList", "[[9 9] [1 2]]", "0 0 10 10"},
      {"/Subtype /Ink /Rect [0 0 10 10] /InkList [[9 9]]", 1, 1, 1, "InkList", "[[1 2]]", "0 0 10 10"},
      {"/Subtype /Line /Rect [0 0 10 10]", 2, 0, 1, "L", "[1 2 3 4]", "0 0 10 10"},
      {"/Subtype /Polygon /Rect [0 0 10 10]", 3, 0, 1, "Vertices", "[1 2 3 4 5 6]", "0 0 10 10"},
      {"/Subtype /Square /Rect [0 0 10 10] /BS << /W 2 >>", 2, 0, 1, "Rect", "[0 1 4 5]", "0 1 4 5"},
      {"/Subtype /Redact /Rect [0 0 10 10]", 3, 0, 1, "Rect", "[0.25 1.25 3.75 4.75]", "0.25 1.25 3.75 4.75"},
      {"/Subtype /Redact /Rect [0 0 10 10]", 4, 0, 1, "QuadPoints", "[1 2 3 4 5 6 7 8]", "0 0 10 10"},
      {"/Subtype /Text /Rect [0 0 10 10]", 2, 0, 0, "Rect", "[0 0 10 10]", "0 0 10 10"},
  };
  for (const Case &c : cases) {
    Fixture f(c.dict);
    EXPECT_EQ(f->setPathPoints(f.d.getDict(), p, c.count, c.replace), c.result) << c.dict;
    EXPECT_EQ(entry(f.d, c.key), c.expected) << c.dict;
    EXPECT_EQ(rect(f.a.get()), c.rect) << c.dict;
  }
  Fixture f("/Subtype /Text /Rect [0 0 10 10]");
  EXPECT_EQ(f->setRect(f.d.getDict(), 5, 6, 1, 2), 1);
  EXPECT_EQ(entry(f.d, "Rect"), "[1 2 5 6]");
}

// The geometry comes from the subtitles of the rendition that the action plays, not from the
// annotation's own QuadPoints, whose box would be 0 0 1 1. The result is the union of both
// subtitle boxes, and the second counts although it has no Page.
TEST(AnnotGeometry, ScreenSubtitleBoxes) {
  const std::string clip = "<< /S /MCD /CT (video/mp4) /D << /F (movie.mp4) >> /N (clip) /P << /TF (TEMPNEVER) >> >>";
  AnnotFixture a("<< /Type /Annot /Subtype /Screen /Rect [0 0 100 100] /QuadPoints [0 0 1 0 0 1 1 1] "
                 "/A << /S /Rendition /OP 0 /AN 10 0 R /R 60 0 R >> >>",
                 {{60, "<< /S /MR /C " + clip +
                           " /DIDAZ_SUBTITLES [<< /Range [0 1] /Page 3 0 R /QuadPoints [10 20 30 20 10 25 30 25] >> "
                           "<< /Range [1 2] /QuadPoints [40 50 60 50 40 55 60 55] >>] >>"}});
  Object d;
  a.document().xref()->fetch(10, 0, &d);
  double b[4] = {0, 0, 0, 0};
  ASSERT_EQ(a->getPathBBox(d.getDict(), &b[0], &b[1], &b[2], &b[3]), 1);
  EXPECT_EQ(std::vector<double>(b, b + 4), (std::vector<double>{10, 20, 60, 55}));
  ASSERT_EQ(a->getPathPoints(d.getDict(), 0, nullptr), 8);
  std::vector<double> pts(16);
  a->getPathPoints(d.getDict(), 0, pts.data());
  EXPECT_EQ(pts[0], 10);
  // Corners are read in the same order as a link's, the second one last, so the final point is
  // (60, 50).
  EXPECT_EQ(pts[15], 50);
}
