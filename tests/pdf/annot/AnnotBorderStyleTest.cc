// Borders read again by the editors, and link quadrilaterals replaced and
// put in counter-clockwise order.
#include <gtest/gtest.h>

#include <vector>

#include "AnnotDoc.h"
#include "pdf/annot/Annot.h"
#include "pdf/annot/AnnotBorderStyle.h"
#include "util/gmem.h"

using zztest::AnnotFixture;

// The rows give what is left after a second parse. /BE without /I keeps the intensity, and /I 9 is
// limited to 2. Without withColour the colours stay as they were, while with it a missing /C means
// black and not the old colour.
TEST(AnnotBorderStyle, ParseKeepsTheIntensityUnlessGiven) {
  struct Case {
    const char *entries;
    int withColour;
    AnnotBorderType type;
    double width, intensity, rgb[3];
  } cases[] = {
      {"/Border [0 0 3]", 0, annotBorderSolid, 3, 1.5, {0.2, 0.4, 0.6}},
      {"/Border [0 0 3] /C [1 0 0]", 1, annotBorderSolid, 3, 1.5, {1, 0, 0}},
      {"/Border [0 0 3]", 1, annotBorderSolid, 3, 1.5, {0, 0, 0}},
      {"/BE << /S /C >>", 0, annotBorderCloudy, 1, 1.5, {0.2, 0.4, 0.6}},
      {"/BE << /S /C /I 9 >>", 0, annotBorderCloudy, 1, 2, {0.2, 0.4, 0.6}},
      {"/BS << /S /D /W 2 /D [4] >>", 0, annotBorderDashed, 2, 1.5, {0.2, 0.4, 0.6}},
  };
  for (const Case &c : cases) {
    AnnotFixture a(std::string("<< /Subtype /Square /Rect [0 0 1 1] ") + c.entries + " >>");
    AnnotBorderStyle *b = a->borderStyle.get();
    // The fixture's own parse has already filled the style. These values differ from what a parse
    // would yield, so each one still present afterwards was left alone by the second call.
    b->intensity = 1.5;
    b->red = 0.2;
    b->green = 0.4;
    b->blue = 0.6;
    Object dict;
    a->getObject(&dict);
    // The return value is the border width, so callers need no separate read. A cloudy border
    // without a width gets 1.
    EXPECT_DOUBLE_EQ(b->parse(dict.getDict(), c.withColour), c.width) << c.entries;
    EXPECT_EQ(b->type, c.type) << c.entries;
    EXPECT_DOUBLE_EQ(b->intensity, c.intensity) << c.entries;
    EXPECT_DOUBLE_EQ(b->red, c.rgb[0]) << c.entries;
    EXPECT_DOUBLE_EQ(b->green, c.rgb[1]) << c.entries;
    EXPECT_DOUBLE_EQ(b->blue, c.rgb[2]) << c.entries;
  }
}

// The first corner keeps its place in each case, and only the other three are rearranged. In text
// markup order the outline crosses itself, so a plain reversal wouldn't do: 0 10, 10 10, 0 0, 10 0
// has to become 0 10, 0 0, 10 0, 10 10.
TEST(AnnotBorderStyle, QuadrilateralsComeBackCounterClockwise) {
  struct Case {
    std::vector<double> in, out;
  } cases[] = {
      // Clockwise from the lower left: reversed after the first corner.
      {{0, 0, 0, 10, 10, 10, 10, 0}, {0, 0, 10, 0, 10, 10, 0, 10}},
      // Text markup order (upper left, upper right, lower left, lower right).
      {{0, 10, 10, 10, 0, 0, 10, 0}, {0, 10, 0, 0, 10, 0, 10, 10}},
      // Already counter-clockwise: unchanged.
      {{0, 0, 10, 0, 10, 10, 0, 10}, {0, 0, 10, 0, 10, 10, 0, 10}},
  };
  AnnotBorderStyle border(annotBorderSolid, 1, nullptr, 0, 0, 0, 0, 0, nullptr, 0);
  for (const Case &c : cases) {
    // setQuadPts takes over the array, so it is allocated with gmallocn, eight doubles for each
    // quadrilateral, and not freed here. A vector's storage or a local array must not be passed.
    double *q = (double *)gmallocn(8, sizeof(double));
    for (int i = 0; i < 8; ++i) q[i] = c.in[(size_t)i];
    border.setQuadPts(q, 1);
    EXPECT_EQ(std::vector<double>(border.quads, border.quads + 8), c.out);
  }
  // Null with a count of 0 removes the quadrilaterals and leaves no pointer to the array of the
  // last case.
  border.setQuadPts(nullptr, 0);
  EXPECT_EQ(border.quadCount, 0);
  EXPECT_EQ(border.quads, nullptr);
}
