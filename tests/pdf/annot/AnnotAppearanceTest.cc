// Markup appearances generated without an exporter: the annotations served
// and refused, the form around the drawing, opacity, the text markup family
// and both looks of a redaction.
#include <gtest/gtest.h>

#include <string>

#include "AnnotDoc.h"
#include "AppearanceTestUtil.h"
#include "pdf/annot/Annot.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/stream/Stream.h"

using zztest::AnnotFixture;
using zztest::generate;
using zztest::Generated;
using zztest::numbers;
using zztest::streamText;

// Refusal covers popups, widgets, replies (a Text with /IRT), subtypes this generator doesn't
// draw, a subtype in the wrong case and a missing one.
TEST(AnnotAppearance, RefusedAnnotationsKeepTheirState) {
  const char *dicts[] = {
      "<< /Subtype /Popup /Rect [0 0 10 10] >>",           "<< /Subtype /Widget /Rect [0 0 10 10] >>",
      "<< /Subtype /Text /Rect [0 0 10 10] /IRT 3 0 R >>", "<< /Subtype /FreeText /Rect [0 0 10 10] >>",
      "<< /Subtype /Stamp /Rect [0 0 10 10] >>",           "<< /Subtype /Screen /Rect [0 0 10 10] >>",
      "<< /Subtype /highlight /Rect [0 0 10 10] >>",       "<< /Rect [0 0 10 10] >>",
  };
  for (const char *dict : dicts) {
    AnnotFixture a(dict);
    Object old;
    // An integer is no possible appearance, so it serves as a marker: if it is still there
    // afterwards, the refused call neither cleared nor replaced anything.
    a->appearance.initInt(7);
    EXPECT_EQ(generate(a).result, 0) << dict;
    EXPECT_TRUE(a->appearance.isInt()) << dict;
    EXPECT_EQ(a->appearanceBuffer, nullptr) << dict;
  }
}

// The form's box starts at 0 0, so a drawing whose rectangle lies elsewhere is wrapped in a shift
// by the negated lower left corner: [100 200 150 220] gives "-100 -200 cm" and a box of 50 by 20.
// At origin 0 0 the wrapper is left out.
TEST(AnnotAppearance, FrameAroundTheDrawing) {
  struct Case {
    const char *dict;
    // Opacity 0 leaves just an empty q/Q pair and keeps the rectangle, even with quadrilaterals.
    // Any drawn text markup takes its rectangle from them instead: [5 5 6 6] becomes [0 0 100 10].
    // For that height of 10 the underline lies at 1 and the strike-out at 4.366, both 0.63 wide.
    const char *content;
    // The box has the size of the rectangle written back. The round ends of a highlight add 2.357
    // on both sides, so a width of 100 becomes 104.714 and the rectangle runs from -2.357 to
    // 102.357. /RectangleHighlight has straight ends and adds nothing.
    const char *bbox;
    const char *rect; // written back, or "" when unchanged
  } cases[] = {
      {"<< /Subtype /Square /Rect [0 0 10 20] >>", "", "0.000 0.000 10.000 20.000", "0.000 0.000 10.000 20.000"},
      {"<< /Subtype /Square /Rect [100 200 150 220] /CA 0 >>", "q 1 0 0 1 -100.0000 -200.0000 cm\nq\nQ\n Q\n",
       "0.000 0.000 50.000 20.000", "100.000 200.000 150.000 220.000"},
      {"<< /Subtype /Underline /Rect [5 5 6 6] /CA 0 /C [1 0 0] /QuadPoints [0 10 100 10 0 0 100 0] >>",
       "q 1 0 0 1 -5.0000 -5.0000 cm\nq\nQ\n Q\n", "0.000 0.000 1.000 1.000", "5.000 5.000 6.000 6.000"},
      {"<< /Subtype /Underline /Rect [5 5 6 6] /C [0 0 1] /QuadPoints [0 10 100 10 0 0 100 0] >>",
       "0 0 1 RG\n0.63 w\n0 1 m\n100 1 l\nS\n", "0.000 0.000 100.000 10.000", "0.000 0.000 100.000 10.000"},
      {"<< /Subtype /StrikeOut /Rect [0 0 100 10] /C [0 0 1] /QuadPoints [0 10 100 10 0 0 100 0] >>",
       "0 0 1 RG\n0.63 w\n0 4.366 m\n100 4.366 l\nS\n", "0.000 0.000 100.000 10.000", "0.000 0.000 100.000 10.000"},
      {"<< /Subtype /Underline /Rect [0 0 100 10] /CA 0.5 /C [0 0 1] /QuadPoints [0 10 100 10 0 0 100 0] >>",
       "/R0 gs\n0 0 1 RG\n0.63 w\n0 1 m\n100 1 l\nS\n", "0.000 0.000 100.000 10.000", "0.000 0.000 100.000 10.000"},
      {"<< /Subtype /Highlight /Rect [0 0 100 10] /C [1 1 0] /QuadPoints [0 10 100 10 0 0 100 0] >>",
       "q 1 0 0 1 2.3570 0.0000 cm\n/R1 gs\n1.000 1.000 0.000 rg\n0.000 10.000 m\n"
       "-2.357 7.643 -2.357 2.357 0.000 0.000 c\n100.000 0.000 l\n102.357 2.357 102.357 7.643 100.000 10.000 c\n"
       "f\n Q\n",
       "0.000 0.000 104.714 10.000", "-2.357 0.000 102.357 10.000"},
      {"<< /Subtype /Highlight /Rect [0 0 100 10] /CA 0.5 /C [1 1 0] /IT /RectangleHighlight "
       "/QuadPoints [0 10 100 10 0 0 100 0] >>",
       "/R1 gs\n/R0 gs\n1.000 1.000 0.000 rg\n0.000 10.000 m\n0.000 0.000 l\n100.000 0.000 l\n100.000 10.000 l\nf\n",
       "0.000 0.000 100.000 10.000", "0.000 0.000 100.000 10.000"},
      // No quadrilaterals: nothing drawn, the rectangle kept, the blend
      // state still set.
      {"<< /Subtype /Highlight /Rect [0 0 10 10] >>", "/R1 gs\n", "0.000 0.000 10.000 10.000",
       "0.000 0.000 10.000 10.000"},
      // A string ends the list; the last four numbers of 12 are ignored.
      {"<< /Subtype /Underline /Rect [0 0 1 1] /QuadPoints [0 10 100 10 0 0 100 0 0 30 (x) 30 0 20 100 20] >>",
       "0 0 0 RG\n0.63 w\n0 1 m\n100 1 l\nS\n", "0.000 0.000 100.000 10.000", "0.000 0.000 100.000 10.000"},
      {"<< /Subtype /Underline /Rect [0 0 1 1] /QuadPoints [0 10 100 10 0 0 100 0 1 2 3 4] >>",
       "0 0 0 RG\n0.63 w\n0 1 m\n100 1 l\nS\n", "0.000 0.000 100.000 10.000", "0.000 0.000 100.000 10.000"},
  };
  for (const Case &c : cases) {
    AnnotFixture a(c.dict);
    Generated g = generate(a);
    EXPECT_EQ(g.result, 1) << c.dict;
    EXPECT_EQ(g.content, c.content) << c.dict;
    EXPECT_EQ(g.bbox, c.bbox) << c.dict;
    // The rectangle is read after generation, since the call may change it. If it didn't match the
    // box, a viewer would scale the form to fit.
    EXPECT_EQ(g.rect, c.rect) << c.dict;
  }
}

// The content names its graphics states /R0 and /R1, and the resources must define them under the
// same names. R0 carries the opacity, R1 the blend mode of the highlight.
TEST(AnnotAppearance, OpacityAndBlendStatesAreResources) {
  AnnotFixture a("<< /Subtype /Highlight /Rect [0 0 100 10] /CA 0.5 /QuadPoints [0 10 100 10 0 0 100 0] >>");
  ASSERT_EQ(generate(a).result, 1);
  Object res, gs, r0, r1, o;
  a->appearance.streamGetDict()->lookup("Resources", &res);
  ASSERT_TRUE(res.dictLookup("ExtGState", &gs)->isDict());
  ASSERT_TRUE(gs.dictLookup("R0", &r0)->isDict());
  // Both keys are needed: CA applies to strokes and ca to fills, and a highlight is a fill.
  EXPECT_DOUBLE_EQ(r0.dictLookup("CA", &o)->getNum(), 0.5);
  EXPECT_DOUBLE_EQ(r0.dictLookup("ca", &o)->getNum(), 0.5);
  ASSERT_TRUE(gs.dictLookup("R1", &r1)->isDict());
  EXPECT_TRUE(r1.dictLookup("BM", &o)->isName("Multiply"));
  EXPECT_TRUE(r1.dictLookup("AIS", &o)->isBool());
  EXPECT_TRUE(res.dictLookup("ProcSet", &o)->isArray());
  EXPECT_TRUE(a->appearance.streamGetDict()->lookup("Generator", &o)->isName("DIDAZ"));
  EXPECT_TRUE(a->appearance.streamGetDict()->lookup("Subtype", &o)->isName("Form"));
}

// The zigzag starts at 0 and must stop exactly at 100. With a step of 1.26875, 78 steps reach
// 98.96 and a 79th would reach 100.23, so the last one has to be cut short.
TEST(AnnotAppearance, SquigglyZigzagEndsAtTheQuadrilateralsEnd) {
  AnnotFixture a("<< /Subtype /Squiggly /Rect [0 0 100 10] /QuadPoints [0 10 100 10 0 0 100 0] >>");
  Generated g = generate(a);
  ASSERT_EQ(g.result, 1);
  // The rectangle takes both ends moved by a = 1; the low line lies at
  // 0.3171875 and the high one at 1.5859375, a step apart 1.26875.
  EXPECT_EQ(g.rect, "-1.000 -0.683 101.000 10.000");
  // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
  // long path is checked by its count and its end.
  EXPECT_EQ(g.content.rfind("q 1 0 0 1 1.0000 0.6828 cm\n0 0 0 RG\n0.21 w\n1 j 1 J\n0 0.317 m\n1.269 1.586 l\n", 0), 0u)
      << g.content;
  int corners = 0;
  // Counts the line segments. The range of 78 to 80 allows for rounding in the last step, where 79
  // is the count worked out from the step.
  for (size_t p = 0; (p = g.content.find(" l\n", p)) != std::string::npos; ++p) ++corners;
  EXPECT_GE(corners, 78);
  EXPECT_LE(corners, 80);
  const size_t last = g.content.rfind(" l\n");
  // Steps back from the last segment to the newline before it, so that start is the first
  // character of that line, its x value.
  const size_t start = g.content.rfind('\n', last - 1) + 1;
  EXPECT_EQ(g.content.substr(start, 4), "100 ") << g.content.substr(start);
}

// The step must not vanish with the height. The first quadrilateral has no height at all and the
// second is 1e6 long but 1e-9 high, where a step in proportion to the height would give an endless
// or enormous path. A single point and an empty list succeed as well.
TEST(AnnotAppearance, DegenerateSquigglesStayBounded) {
  const char *dicts[] = {
      "<< /Subtype /Squiggly /Rect [0 0 1 1] /QuadPoints [0 0 100 0 0 0 100 0] >>",
      "<< /Subtype /Squiggly /Rect [0 0 1 1] /QuadPoints [0 1e-9 1e6 1e-9 0 0 1e6 0] >>",
      "<< /Subtype /Squiggly /Rect [0 0 1 1] /QuadPoints [5 5 5 5 5 5 5 5] >>",
      "<< /Subtype /Squiggly /Rect [0 0 1 1] /QuadPoints [] >>",
  };
  for (const char *dict : dicts) {
    AnnotFixture a(dict);
    Generated g = generate(a);
    EXPECT_EQ(g.result, 1) << dict;
    // The limit in bytes caps the number of segments without fixing how the step is bounded.
    EXPECT_LT(g.content.size(), 400000u) << dict;
  }
}

// Generation writes the widened rectangle back, so the second run starts from different input than
// the first. It must still give the same bytes, which works because the area is computed from the
// quadrilaterals and not from /Rect.
TEST(AnnotAppearance, SecondGenerationGivesTheSameStreamAndKeepsTheFirstReadable) {
  AnnotFixture a("<< /Subtype /Highlight /Rect [0 0 100 10] /CA 0.3 /QuadPoints [0 10 100 10 0 0 100 0] >>");
  // Both runs use this one dictionary, so the second sees what the first has written.
  Object d;
  a->getObject(&d);
  ASSERT_EQ(a->generateAppearance(d.getDict(), nullptr, 0, nullptr, 0, nullptr), 1);
  Object first;
  // The copy has to be taken before the second run, which replaces the annotation's appearance and
  // the buffer behind it.
  a->appearance.copy(&first);
  const std::string one = streamText(first);
  ASSERT_EQ(a->generateAppearance(d.getDict(), nullptr, 0, nullptr, 0, nullptr), 1);
  EXPECT_EQ(streamText(a->appearance), one);
  // The earlier stream owns its bytes: still readable after the buffer
  // it was made from is gone.
  EXPECT_EQ(streamText(first), one);
  Object rect;
  // The ends are added once, not once per run: a second widening would give -4.714 instead of
  // -2.357.
  EXPECT_EQ(numbers(*d.dictLookup("Rect", &rect)), "-2.357 0.000 102.357 10.000");
}

// A null state and "N" give the marked look, with /AFC as fill and /OC as outline colour. "R"
// gives the overlay shown after redacting, filled with /IC. The /OC here is an array of colour
// components, not the optional content entry of other annotations.
TEST(AnnotAppearance, RedactionLooks) {
  // Each area lists upper left, upper right, lower left, lower right. The path visits them as
  // upper left, lower left, lower right, upper right, since joining them in file order would
  // cross. Together the two areas span [10 10 90 40].
  const char *const twoQuads = "/QuadPoints [10 20 50 20 10 10 50 10 60 40 90 40 60 30 90 30]";
  struct Case {
    std::string dict;
    const char *state;
    // The number of colour components picks the operator: one gives G, three give rg or RG and
    // four give k. With an outline of 1.5 the plain rectangle moves in by 0.75, so [0 0 100 10] is
    // drawn as 0.75 0.75 98.5 8.5 and the stroke stays inside the box.
    const char *content;
    // For the marked look this is the box of the areas as given, without room for the outline.
    // Where a string cuts the list after nine numbers, the first eight make an area and the ninth
    // is dropped.
    const char *rect; // as written back
  } cases[] = {
      // Without fill and outline colours each path is still ended.
      {"<< /Subtype /Redact /Rect [0 0 100 10] >>", nullptr, "0.000 0.000 100.000 10.000 re\nn\n",
       "0.000 0.000 100.000 10.000"},
      {std::string("<< /Subtype /Redact /Rect [0 0 1 1] ") + twoQuads + " >>", nullptr,
       "q 1 0 0 1 -10.0000 -10.0000 cm\n10.000 20.000 m\n10.000 10.000 l\n50.000 10.000 l\n50.000 20.000 l\nn\n"
       "60.000 40.000 m\n60.000 30.000 l\n90.000 30.000 l\n90.000 40.000 l\nn\n Q\n",
       "10.000 10.000 90.000 40.000"},
      // An outline: stroked areas, and the rectangle becomes their box.
      {std::string("<< /Subtype /Redact /Rect [0 0 1 1] /OC [1 0 0] ") + twoQuads + " >>", "N",
       "q 1 0 0 1 -10.0000 -10.0000 cm\n1.000 0.000 0.000 RG\n2 J 1.50 w\n10.000 20.000 m\n10.000 10.000 l\n"
       "50.000 10.000 l\n50.000 20.000 l\ns\n60.000 40.000 m\n60.000 30.000 l\n90.000 30.000 l\n90.000 40.000 l\n"
       "s\n Q\n",
       "10.000 10.000 90.000 40.000"},
      // Filled and outlined: the rectangle shrinks by half the outline.
      {"<< /Subtype /Redact /Rect [0 0 100 10] /AFC [0 0 1] /OC [0.5] >>", nullptr,
       "0.000 0.000 1.000 rg\n0.500 G\n2 J 1.50 w\n0.750 0.750 98.500 8.500 re\nb\n", "0.000 0.000 100.000 10.000"},
      {"<< /Subtype /Redact /Rect [0 0 100 10] /AFC [0 0 0 1] >>", nullptr,
       "0.000 0.000 0.000 1.000 k\n0.000 0.000 100.000 10.000 re\nf\n", "0.000 0.000 100.000 10.000"},
      // The overlay fills white without /IC, ignores the opacity and keeps
      // the rectangle even with quadrilaterals.
      {"<< /Subtype /Redact /Rect [0 0 100 10] /CA 0.5 /OC [1 0 0] /OverlayText (X) >>", "R",
       "1 1 1 rg\n0.000 0.000 100.000 10.000 re\nf\n", "0.000 0.000 100.000 10.000"},
      {std::string("<< /Subtype /Redact /Rect [0 0 100 50] /IC [0 1 0] ") + twoQuads + " >>", "R",
       "0.000 1.000 0.000 rg\n10.000 20.000 m\n10.000 10.000 l\n50.000 10.000 l\n50.000 20.000 l\nf\n"
       "60.000 40.000 m\n60.000 30.000 l\n90.000 30.000 l\n90.000 40.000 l\nf\n",
       "0.000 0.000 100.000 50.000"},
      // A string among the numbers ends the areas there.
      {"<< /Subtype /Redact /Rect [0 0 1 1] /QuadPoints [10 20 50 20 10 10 50 10 60 (x) 90 40 60 30 90 30] >>", nullptr,
       "q 1 0 0 1 -10.0000 -10.0000 cm\n10.000 20.000 m\n10.000 10.000 l\n50.000 10.000 l\n50.000 20.000 l\nn\n"
       " Q\n",
       "10.000 10.000 50.000 20.000"},
  };
  for (const Case &c : cases) {
    AnnotFixture a(c.dict);
    Generated g = generate(a, c.state);
    EXPECT_EQ(g.result, 1) << c.dict;
    EXPECT_EQ(g.content, c.content) << c.dict;
    EXPECT_EQ(g.rect, c.rect) << c.dict;
    Object res, gs;
    a->appearance.streamGetDict()->lookup("Resources", &res);
    // No redaction look has graphics states, which also shows that the /CA 0.5 of one case isn't
    // turned into an opacity.
    EXPECT_FALSE(res.dictLookup("ExtGState", &gs)->isDict()) << c.dict;
  }
}
