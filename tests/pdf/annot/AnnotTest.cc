// Annotation records read from their dictionaries: rectangle, border,
// colour, link quadrilaterals, appearance and its state, the engine's own
// flag bits, and the inherited lookups of form fields.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "AnnotDoc.h"
#include "ErrorCapture.h"
#include "PdfBuilder.h"
#include "pdf/annot/Annot.h"
#include "pdf/annot/FieldLookup.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/gfx/CMYK2RGB.h"

using zztest::AnnotDoc;
using zztest::AnnotFixture;

TEST(Annot, RectangleAndRequiredEntries) {
  // The expected rect is in the order xMin, yMin, xMax, yMax, so [100 200 50 20] comes back as 50,
  // 20, 100, 200. The rows without a usable /Subtype still expect 0 0 10 10: the rectangle is read
  // even though the record is then rejected. A null message means that no error at all may be
  // reported.
  struct Case {
    const char *dict;
    int ok;
    double rect[4];
    const char *message;
  } cases[] = {
      {"<< /Subtype /Square /Rect [100 200 50 20] >>", 1, {50, 20, 100, 200}, nullptr},
      {"<< /Subtype /Square /Rect [0 0 10 10.5] >>", 1, {0, 0, 10, 10.5}, nullptr},
      // A non-number reads as 0 and the corners are still ordered.
      {"<< /Subtype /Square /Rect [(a) 30 10 /N] >>", 1, {0, 0, 10, 30}, nullptr},
      {"<< /Subtype /Square /Rect [0 0 10] >>", 0, {0, 0, 0, 0}, "Bad bounding box for annotation"},
      {"<< /Subtype /Square /Rect 5 >>", 0, {0, 0, 0, 0}, "Bad bounding box for annotation"},
      {"<< /Subtype /Square >>", 0, {0, 0, 0, 0}, "Bad bounding box for annotation"},
      {"<< /Rect [0 0 10 10] >>", 0, {0, 0, 10, 10}, "Missing 'Subtype' entry in annotation dictionary"},
      {"<< /Subtype (Square) /Rect [0 0 10 10] >>",
       0,
       {0, 0, 10, 10},
       "Missing 'Subtype' entry in annotation dictionary"},
  };
  for (const Case &c : cases) {
    // Has to exist before the fixture, because the errors are raised while the annotation is being
    // built. A new one per row keeps the count from carrying over.
    zztest::ErrorCapture ec;
    AnnotFixture a(c.dict);
    // A rejected record still yields an object; its state is told by isOk, not by a null pointer.
    ASSERT_NE(a.get(), nullptr) << c.dict;
    EXPECT_EQ(a->isOk(), c.ok) << c.dict;
    EXPECT_EQ(a->xMin, c.rect[0]) << c.dict;
    EXPECT_EQ(a->yMin, c.rect[1]) << c.dict;
    EXPECT_EQ(a->xMax, c.rect[2]) << c.dict;
    EXPECT_EQ(a->yMax, c.rect[3]) << c.dict;
    if (c.message) {
      EXPECT_TRUE(ec.has(c.message)) << c.dict << ": " << ec.all();
    } else {
      EXPECT_EQ(ec.count(), 0u) << c.dict << ": " << ec.all();
    }
  }
}

// BS takes precedence over Border: with width 3 in one and 7 in the other, 3 is expected. BE is
// read on top of either. Its /C makes the border cloudy, while its /S leaves a dashed border
// dashed and still records the intensity.
TEST(Annot, BorderFromBSBorderAndBE) {
  // Malformed values fall back one by one. An unreadable width gives 1, and an unreadable dash
  // entry also gives 1, so [3 /x] becomes 3, 1. A fourth Border element that is not an array, as
  // in [0 0 2 5], makes the width 0. Intensity is limited to 0 to 2, so 5 reads as 2 and -1 as 0.
  struct Case {
    const char *entries;
    AnnotBorderType type;
    double width;
    std::vector<double> dash;
    double intensity;
  } cases[] = {
      {"", annotBorderSolid, 1, {}, 0},
      {"/Border [0 0 2]", annotBorderSolid, 2, {}, 0},
      {"/Border [0 0 2 [3 1]]", annotBorderDashed, 2, {3, 1}, 0},
      {"/Border [0 0 2 [3 /x]]", annotBorderDashed, 2, {3, 1}, 0},
      {"/Border [0 0 2 5]", annotBorderSolid, 0, {}, 0},
      {"/Border [0 0 /w]", annotBorderSolid, 1, {}, 0},
      {"/Border [0 0]", annotBorderSolid, 1, {}, 0},
      {"/Border 3", annotBorderSolid, 1, {}, 0},
      {"/BS << /S /D /W 3 /D [2 2] >> /Border [0 0 7]", annotBorderDashed, 3, {2, 2}, 0},
      {"/BS << /S /B >>", annotBorderBeveled, 1, {}, 0},
      {"/BS << /S /I /W 0.5 >>", annotBorderInset, 0.5, {}, 0},
      {"/BS << /S /U /D [] >>", annotBorderUnderline, 1, {}, 0},
      {"/BS << /S /Q /W (x) >>", annotBorderSolid, 1, {}, 0},
      {"/BE << /S /C /I 5 >>", annotBorderCloudy, 1, {}, 2},
      {"/BE << /S /C /I -1 >>", annotBorderCloudy, 1, {}, 0},
      {"/BE << /S /C /I 1.5 >>", annotBorderCloudy, 1, {}, 1.5},
      {"/BE << /S /C /I (x) >>", annotBorderCloudy, 1, {}, 0},
      {"/BE << /S /S /I 1 >> /Border [0 0 2 [1]]", annotBorderDashed, 2, {1}, 1},
  };
  for (const Case &c : cases) {
    // A square is used because it keeps the default width of 1 without a colour, which several
    // other subtypes do not.
    AnnotFixture a(std::string("<< /Subtype /Square /Rect [0 0 10 10] ") + c.entries + " >>");
    AnnotBorderStyle *b = a->borderStyle.get();
    ASSERT_NE(b, nullptr) << c.entries;
    EXPECT_EQ(b->type, c.type) << c.entries;
    EXPECT_DOUBLE_EQ(b->width, c.width) << c.entries;
    // Comparing whole vectors checks the length along with the values; a dashLength of 0 gives an
    // empty range.
    EXPECT_EQ(std::vector<double>(b->dash, b->dash + b->dashLength), c.dash) << c.entries;
    EXPECT_DOUBLE_EQ(b->intensity, c.intensity) << c.entries;
  }
}

TEST(Annot, UncolouredBordersOfSomeSubtypesVanish) {
  // The default width of 1 drops to 0 for these subtypes when no colour is found in the place
  // where the subtype keeps it. A width the file states is respected: the widget with /Border [0 0
  // 2] has no colour and still expects 2.
  struct Case {
    const char *dict;
    double width;
  } cases[] = {
      {"<< /Subtype /Widget /Rect [0 0 10 10] >>", 0},
      {"<< /Subtype /Widget /Rect [0 0 10 10] /MK << /BC [1 0 0] >> >>", 1},
      {"<< /Subtype /Widget /Rect [0 0 10 10] /Border [0 0 2] >>", 2},
      {"<< /Subtype /Stamp /Rect [0 0 10 10] /C [1 0 0] >>", 0}, // a stamp's colour is /MK /BC
      {"<< /Subtype /Screen /Rect [0 0 10 10] >>", 0},
      {"<< /Subtype /FileAttachment /Rect [0 0 10 10] >>", 0},
      {"<< /Subtype /FileAttachment /Rect [0 0 10 10] /C [0 1 0] >>", 1},
      {"<< /Subtype /Sound /Rect [0 0 10 10] >>", 0},
      {"<< /Subtype /Square /Rect [0 0 10 10] >>", 1},
  };
  for (const Case &c : cases) {
    AnnotFixture a(c.dict);
    EXPECT_DOUBLE_EQ(a->borderStyle->width, c.width) << c.dict;
  }
}

// A link has a border only where the file asks for one, whatever its colour.
TEST(Annot, LinksHaveNoBorderUnlessAsked) {
  // What counts as asking is a BS or a Border with a third element. [0 0] is too short and gives
  // 0, while [0 0 /w] has the element and gets the default of 1. A BS without /W also gives 1, and
  // a BS width of 0 beats a Border width of 1.
  struct Case {
    const char *entries;
    AnnotBorderType type;
    double width;
  } cases[] = {
      {"", annotBorderSolid, 0},
      {"/C [0 0 1]", annotBorderSolid, 0},
      {"/Border [0 0 0] /C [0 0 1]", annotBorderSolid, 0},
      {"/Border [0 0 2] /C [0 0 1]", annotBorderSolid, 2},
      {"/Border [0 0]", annotBorderSolid, 0},
      {"/Border [0 0 /w]", annotBorderSolid, 1}, // asked for, width unreadable
      {"/BS << /W 3 >>", annotBorderSolid, 3},
      {"/BS << /S /U >>", annotBorderUnderline, 1},
      {"/BS << /W 0 >> /Border [0 0 1]", annotBorderSolid, 0},
  };
  for (const Case &c : cases) {
    AnnotFixture a(std::string("<< /Subtype /Link /Rect [0 0 10 10] ") + c.entries + " >>");
    EXPECT_EQ(a->borderStyle->type, c.type) << c.entries;
    EXPECT_DOUBLE_EQ(a->borderStyle->width, c.width) << c.entries;
  }
}

TEST(Annot, ColourBySubtype) {
  // The expected colour for full cyan is taken from the converter itself, so the row checks that
  // the annotation uses the same conversion, scaled from 0..255 to 0..1, and does not pin the
  // converter's own values.
  unsigned char cmyk[4] = {255, 0, 0, 0}, rgb[3];
  CMYK2RGB(cmyk, rgb, 1);
  // The number of elements selects the colour space: one is grey, three RGB, four CMYK, and two
  // leave the default black. Where several colours are present, the subtype decides: a stamp takes
  // BC from MK over C, a redaction takes OC, and a file attachment takes MK or C according to its
  // /Name. Free text looks at DA, so one with just a C stays black.
  struct Case {
    const char *dict;
    double rgb[3];
  } cases[] = {
      {"<< /Subtype /Square /Rect [0 0 1 1] /C [0.5] >>", {0.5, 0.5, 0.5}},
      {"<< /Subtype /Square /Rect [0 0 1 1] /C [0.1 0.2 0.3] >>", {0.1, 0.2, 0.3}},
      {"<< /Subtype /Square /Rect [0 0 1 1] /C [1 0 0 0] >>", {rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0}},
      {"<< /Subtype /Square /Rect [0 0 1 1] /C [0 0 0 0] >>", {1, 1, 1}},
      {"<< /Subtype /Square /Rect [0 0 1 1] /C [0 0 0 1] >>", {0, 0, 0}},
      // Non-numbers leave that component as it was (black).
      {"<< /Subtype /Square /Rect [0 0 1 1] /C [0.1 /x 0.3] >>", {0.1, 0, 0.3}},
      {"<< /Subtype /Square /Rect [0 0 1 1] /C [0.1 0.2] >>", {0, 0, 0}},
      {"<< /Subtype /Stamp /Rect [0 0 1 1] /C [1 0 0] /MK << /BC [0 0 1] >> >>", {0, 0, 1}},
      {"<< /Subtype /Widget /Rect [0 0 1 1] /MK << /BC [0 1 0] >> >>", {0, 1, 0}},
      {"<< /Subtype /FileAttachment /Rect [0 0 1 1] /Name /DIDAZ_Clip /C [1 0 0] /MK << /BC [0 1 0] >> >>", {0, 1, 0}},
      {"<< /Subtype /FileAttachment /Rect [0 0 1 1] /Name /Paperclip /C [1 0 0] /MK << /BC [0 1 0] >> >>", {1, 0, 0}},
      {"<< /Subtype /Redact /Rect [0 0 1 1] /C [1 0 0] /OC [0 0 1] >>", {0, 0, 1}},
      {"<< /Subtype /FreeText /Rect [0 0 1 1] /DA (/Helv 12 Tf 0 0 1 rg) >>", {0, 0, 1}},
      {"<< /Subtype /FreeText /Rect [0 0 1 1] /C [1 0 0] >>", {0, 0, 0}},
  };
  for (const Case &c : cases) {
    AnnotFixture a(c.dict);
    ASSERT_TRUE(a->isOk()) << c.dict;
    EXPECT_NEAR(a->borderStyle->red, c.rgb[0], 1e-9) << c.dict;
    EXPECT_NEAR(a->borderStyle->green, c.rgb[1], 1e-9) << c.dict;
    EXPECT_NEAR(a->borderStyle->blue, c.rgb[2], 1e-9) << c.dict;
  }

  // A free text without /DA of its own inherits the document's.
  AnnotDoc d("[10 0 R]", {{10, "<< /Subtype /FreeText /Rect [0 0 1 1] >>"}},
             {"", "/AcroForm << /DA (/Helv 0 Tf 0 1 0 rg) >>", ""});
  auto a = d.annot(10);
  // The annotation has no DA and the default is black, so a green of 1 can come from nowhere but
  // the form's DA.
  EXPECT_EQ(a->borderStyle->green, 1);
}

TEST(Annot, RGBColorComponentCounts) {
  // The result is the number of components for the accepted lengths 1, 3 and 4. Other lengths
  // answer 0, as does a value that is not an array.
  struct Case {
    const char *array;
    int result;
  } cases[] = {{"[0.5]", 1}, {"[1 0 0]", 3}, {"[0 0 0 1]", 4}, {"[]", 0}, {"[1 1]", 0}, {"[1 1 1 1 1]", 0}, {"5", 0}};
  for (const Case &c : cases) {
    AnnotFixture a(std::string("<< /Subtype /Square /Rect [0 0 1 1] /X ") + c.array + " >>");
    Object obj, arr;
    // The array is stored under a key of the annotation merely to have it parsed into an Object
    // that can be passed on.
    a->getObject(&obj)->dictLookup("X", &arr);
    double r = -1, g = -1, b = -1;
    EXPECT_EQ(getRGBColor(arr, &r, &g, &b), c.result) << c.array;
  }
}

TEST(Annot, LinkQuadrilaterals) {
  // Corners given clockwise come back counter-clockwise from the first;
  // non-numbers take the rectangle's lower-left coordinates.
  AnnotFixture a("<< /Subtype /Link /Rect [10 20 100 200] /QuadPoints [10 20 10 40 50 40 50 20 "
                 "/x 30 60 (y) 60 90 30 90 1 2 3 4] >>");
  // Eight numbers make one quadrilateral, so the 20 given hold two and the last four are dropped.
  // The first runs 10,20 10,40 50,40 50,20 and comes back as 10,20 50,20 50,40 10,40. In the
  // second, /x becomes 10 and (y) becomes 20, the lower-left corner of the rectangle; it is
  // counter-clockwise already and keeps its order.
  AnnotBorderStyle *b = a->borderStyle.get();
  // Stops the test here on a wrong count, since the next line reads 16 values, which needs two
  // quadrilaterals.
  ASSERT_EQ(b->quadCount, 2);
  std::vector<double> q(b->quads, b->quads + 16);
  EXPECT_EQ(q, (std::vector<double>{10, 20, 50, 20, 50, 40, 10, 40, 10, 30, 60, 20, 60, 90, 30, 90}));
  // Only links keep quadrilaterals; short arrays give none.
  AnnotFixture highlight("<< /Subtype /Highlight /Rect [0 0 10 10] /QuadPoints [0 0 1 0 1 1 0 1] >>");
  EXPECT_EQ(highlight->borderStyle->quadCount, 0);
  // Seven numbers are one short of a quadrilateral.
  AnnotFixture shortQuads("<< /Subtype /Link /Rect [0 0 10 10] /QuadPoints [0 0 1 0 1 1 0] >>");
  EXPECT_EQ(shortQuads->borderStyle->quadCount, 0);
}

TEST(Annot, AppearanceAndState) {
  // A well-formed form with empty content. The one below has a fractional /Length, and the row
  // that names it as object 22 expects no appearance.
  std::string form = zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "");
  std::string badLength = "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 0.5 >>\nstream\n\nendstream";
  // Without /AS the state is guessed from /N: a sole /Yes is chosen, but /Off wins when it is
  // there too. With /AS the named state is used, given as a name or as a string, and one that /N
  // lacks leaves no appearance instead of falling back to another. A state whose value is a direct
  // dictionary, not a reference, also gives none.
  struct Case {
    const char *entries;
    const char *state;
    int appearance; // object number of the drawn appearance, 0 for none
  } cases[] = {
      {"/AP << /N << /Yes 20 0 R >> >>", "Yes", 20},
      {"/AP << /N << /Yes 20 0 R /Off 21 0 R >> >>", "Off", 21},
      {"/AS /Yes /AP << /N << /Yes 20 0 R /Off 21 0 R >> >>", "Yes", 20},
      {"/AS /Maybe /AP << /N << /Yes 20 0 R /Off 21 0 R >> >>", "Maybe", 0},
      {"/AS (Yes) /AP << /N << /Yes 20 0 R >> >>", "Yes", 20},
      {"/AP << /N 20 0 R >>", "Off", 20},
      {"/AP << /N << /Yes << >> >> >>", "Yes", 0},
      {"/AP << /N 22 0 R >>", "Off", 0},
      {"/AP << /N 23 0 R >>", "Yes", 0}, // a state dictionary by reference
      // A reference is kept whatever it names; drawing then finds no form.
      {"/AP << /N 24 0 R >>", "Off", 24},
      {"/AP 20 0 R", "Off", 0},
      {"", "Off", 0},
  };
  for (const Case &c : cases) {
    AnnotFixture a(std::string("<< /Subtype /Widget /Rect [0 0 10 10] ") + c.entries + " >>",
                   {{20, form}, {21, form}, {22, badLength}, {23, "<< /Yes << >> >>"}, {24, "5"}});
    EXPECT_STREQ(a->appearanceStateName->getCString(), c.state) << c.entries;
    if (c.appearance) {
      // The object number below can be read from a reference alone, so anything else ends the test
      // here.
      ASSERT_TRUE(a->appearance.isRef()) << c.entries;
      EXPECT_EQ(a->appearance.getRefNum(), c.appearance) << c.entries;
    } else {
      EXPECT_TRUE(a->appearance.isNone()) << c.entries;
    }
  }
  // A direct stream as /N (as an editor may leave one) is never kept.
  AnnotDoc d("[10 0 R]", {{10, "<< /Subtype /Widget /Rect [0 0 1 1] >>"}, {20, form}});
  // Streams in a PDF file are indirect objects, so this case cannot be written as text. The
  // dictionary is put together by hand: the stream of object 20 goes straight into /N, and the
  // Annot is then built from the altered dictionary.
  Object dict, stream, ap;
  d.xref()->fetch(10, 0, &dict);
  d.xref()->fetch(20, 0, &stream);
  ap.initDict(d.xref());
  ap.dictSet("N", &stream);
  dict.dictSet("AP", &ap);
  Ref ref{10, 0};
  Annot direct(d.doc(), dict.getDict(), &ref, 1, 0);
  EXPECT_TRUE(direct.appearance.isNone());
}

TEST(Annot, InternalFlagBits) {
  // The expected value joins the file's /F with the engine's own bits, as in 4 |
  // annotFlagSubordinate for the popup. A text with /IRT is subordinate, and also a reply unless
  // it has a /State. The toggle bit comes from /Subj or from the action key. A fractional /F
  // counts as 0, and 4095 passes through whole. The link without /Rect gets the toggle bit but not
  // the background bit that a usable link has.
  struct Case {
    const char *dict;
    int flags;
  } cases[] = {
      {"<< /Subtype /Popup /Rect [0 0 1 1] /F 4 >>", 4 | annotFlagSubordinate},
      {"<< /Subtype /Text /Rect [0 0 1 1] /IRT 3 0 R /State (Accepted) >>", annotFlagSubordinate},
      {"<< /Subtype /Text /Rect [0 0 1 1] /IRT 3 0 R >>", annotFlagSubordinate | annotFlagReply},
      {"<< /Subtype /Text /Rect [0 0 1 1] >>", 0},
      {"<< /Subtype /Link /Rect [0 0 1 1] >>", annotFlagBackground},
      {"<< /Subtype /Screen /Rect [0 0 1 1] >>", annotFlagBackground},
      {"<< /Subtype /Movie /Rect [0 0 1 1] >>", annotFlagBackground},
      {"<< /Subtype /RichMedia /Rect [0 0 1 1] >>", annotFlagBackground},
      {"<< /Subtype /Stamp /Rect [0 0 1 1] /Name /diDAZ_Link_Background >>", annotFlagBackground},
      {"<< /Subtype /Stamp /Rect [0 0 1 1] /Name /Approved >>", 0},
      {"<< /Subtype /Square /Rect [0 0 1 1] /Subj (TEST.TOGGLELAYER) >>", annotFlagTogglable},
      {"<< /Subtype /Square /Rect [0 0 1 1] /DIDAZ_TOGGLELAYER.ACTION /Show >>", annotFlagTogglable},
      // The toggle bit is read even for a record that is not usable.
      {"<< /Subtype /Link /Subj (TEST.TOGGLELAYER) >>", annotFlagTogglable},
      {"<< /Subtype /Square /Rect [0 0 1 1] /F 1.5 >>", 0},
      {"<< /Subtype /Square /Rect [0 0 1 1] /F 4095 >>", 4095},
  };
  for (const Case &c : cases) {
    // The row without /Rect raises the bounding box error; it is captured here, and this test
    // checks the flags alone.
    zztest::ErrorCapture ec;
    AnnotFixture a(c.dict);
    EXPECT_EQ(a->flags, c.flags) << c.dict;
  }
}

TEST(Annot, DisplayOnlyRecordsHaveNoActions) {
  AnnotDoc d("[10 0 R]", {{10, "<< /Subtype /Link /Rect [0 0 1 1] /A << /S /URI /URI (http://x/) >> >>"}});
  // The same object is built twice, differing just in the second argument: 0 gives an action, 1
  // leaves the actions null. This first annotation is a temporary that dies with the statement, so
  // its action is compared and not kept.
  EXPECT_NE(d.annot(10, 0)->getAction(nullptr), nullptr);
  auto shown = d.annot(10, 1);
  EXPECT_EQ(shown->actions, nullptr);
  EXPECT_EQ(shown->getAction(nullptr), nullptr);
}

TEST(FieldLookup, InheritsThroughParentsAndDefaults) {
  // The chain runs from 10 over 11 to 12, with 20 passed as the defaults. FT is found one step up
  // and T two steps up; DA is in the defaults alone. V is in both 12 and 20, and the parent's (x)
  // wins. Ff is a reference that is followed to 4096, and Q, found nowhere, answers null.
  AnnotDoc d("[10 0 R]", {{10, "<< /Subtype /Widget /Rect [0 0 1 1] /Parent 11 0 R >>"},
                          {11, "<< /FT /Tx /Parent 12 0 R /Ff 13 0 R >>"},
                          {12, "<< /T (top) /V (x) >>"},
                          {13, "4096"},
                          {20, "<< /DA (/Helv 0 Tf) /V (default) >>"}});
  Object field, defaults;
  d.xref()->fetch(10, 0, &field);
  d.xref()->fetch(20, 0, &defaults);
  struct Case {
    const char *key;
    const char *expected; // printed value
  } cases[] = {{"FT", "/Tx"}, {"T", "(top)"}, {"DA", "(/Helv 0 Tf)"}, {"V", "(x)"}, {"Ff", "4096"}, {"Q", "null"}};
  for (const Case &c : cases) {
    Object out;
    FieldLookup(field.getDict(), defaults.getDict(), c.key, &out);
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    out.print(f);
    // The buffer and its length are dependable after the stream is closed, so this comes before
    // the comparison. The buffer belongs to the caller, hence the free.
    fclose(f);
    EXPECT_EQ(std::string(buf, len), c.expected) << c.key;
    free(buf);
  }
  // The stored form keeps the reference.
  Object ff;
  // Passing null for the defaults is allowed when there are none.
  FieldLookupNF(field.getDict(), nullptr, "Ff", &ff);
  ASSERT_TRUE(ff.isRef());
  EXPECT_EQ(ff.getRefNum(), 13);
}

// Fault mended: a /Parent chain that loops, or runs deeper than the limit,
// answers null instead of walking without end.
TEST(FieldLookup, LoopsAndDeepChainsAnswerNull) {
  // Two loops, one of two objects and one that is its own parent. Object 20 holds a default DA, so
  // the null expected later also shows that an abandoned walk does not fall back to the defaults.
  std::map<int, std::string> objects = {
      {10, "<< /Parent 11 0 R >>"}, {11, "<< /Parent 10 0 R >>"}, {12, "<< /Parent 12 0 R >>"}, {20, "<< /DA (d) >>"}};
  // A chain one longer than the limit, the key at its top.
  int first = 100, n = maxFieldDepth + 1;
  // Objects 100 to 100 + maxFieldDepth each name the next as parent, and the last holds the key.
  // Were the limit 3, there would be four objects, 100 to 103, and a start at 102 would need to
  // look at just two. The numbers stay clear of 300, used below, as long as the limit is under
  // 200.
  for (int i = 0; i < n; ++i) {
    objects[first + i] = i + 1 < n ? "<< /Parent " + std::to_string(first + i + 1) + " 0 R >>" : "<< /DA (top) >>";
  }
  // And one within it.
  objects[300] = "<< /Parent 301 0 R >>";
  objects[301] = "<< /DA (near) >>";
  AnnotDoc d("[]", objects);
  // Starting at first needs one dictionary more than the limit allows. Starting two further up the
  // chain is within it and finds the same key, so the length alone makes the difference.
  struct Case {
    int start;
    bool found;
  } cases[] = {{10, false}, {12, false}, {first, false}, {first + 2, true}, {300, true}};
  for (const Case &c : cases) {
    Object field, defaults, out;
    d.xref()->fetch(c.start, 0, &field);
    d.xref()->fetch(20, 0, &defaults);
    FieldLookup(field.getDict(), defaults.getDict(), "DA", &out);
    EXPECT_EQ(out.isString(), c.found) << c.start;
    if (!c.found) {
      // The lookup has to answer with a real null, not just with something other than a string.
      EXPECT_TRUE(out.isNull()) << c.start;
    }
  }
}
