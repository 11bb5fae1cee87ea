// FreeText and Redact appearances written through the real text writer
// (the builtin Helvetica: A and B 667, space 278, ascent 718, descent
// -207): colour collisions, rotation, typewriter growth, cloudy borders,
// overlay text with repeats, and hostile dictionaries.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PdfBuilder.h"
#include "StreamTestUtil.h"
#include "TextWriterTestUtil.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/PDFTextExporter.h"
#include "pdf/annot/Annot.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"

using twtest::TextWriterDoc;

namespace {

// A page 300 by 300 holding one annotation, object 10; the form's default
// resources are object 20.
std::string onePage(const std::string &annot) {
  // The annotation is inserted as given, so callers pass a complete dictionary with its brackets.
  zztest::PdfBuilder b;
  b.addObject("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /DR 20 0 R >> >>", 1);
  // Cour is the only font in the form's resources; a Helv in an appearance therefore does not come
  // from here.
  b.addObject("<< /Font << /Cour << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> >>", 20);
  b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
  b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [10 0 R] >>", 3);
  b.addObject(annot, 10);
  return b.finishClassic("/Root 1 0 R");
}

// Undoes the stream's filters, so the tests compare plain operators.
std::string decoded(Stream *s) {
  s->reset();
  std::string out = readAll(s);
  s->close();
  return out;
}

// Turns an array into text such as "0.000 0.000 100.000 50.000", so whole rectangles compare as
// strings. Anything that is not an array, such as a missing /RD, gives an empty string.
std::string numbers(const Object &arr) {
  std::string s;
  for (int i = 0; arr.isArray() && i < arr.arrayGetLength(); ++i) {
    Object o;
    char buf[40];
    // snprintf cuts the text to the buffer: a value like 1e300 would otherwise print over 300
    // digits.
    snprintf(buf, sizeof buf, "%s%.3f", i ? " " : "", arr.arrayGet(i, &o)->getNum());
    s += buf;
  }
  return s;
}

// One generation of the annotation: what the dictionary and the stream
// hold afterwards.
struct Generated {
  int result = 0;
  // The last three of the fields filled from the stream and the dictionary stay empty text when
  // their source is absent; content, bbox and resources need a stream.
  std::string content, rect, rd, bbox, resources;
};

// Keeps one annotation alive over several generate calls. Changes that a call makes to the
// dictionary, such as a grown /Rect, are the starting point of the next one, which is how the
// tests check that repeating a call settles.
class TextAppearance {
public:
  // Neither font files nor configuration are passed, so the text is written with the builtin
  // Helvetica.
  explicit TextAppearance(const std::string &annot) : d({}, "", onePage(annot)) {
    d.doc()->getXRef()->fetch(10, 0, &dict);
    Ref ref{10, 0};
    a = std::make_unique<Annot>(d.doc(), dict.getDict(), &ref, 1, 1);
  }
  // fit set to 1 lets the rectangle grow to the text, and state picks the look, "R" being the one
  // with overlay text. withForm hands over the form dictionary; without it the fonts in /DR are
  // not offered.
  Generated generate(int fit = 0, const char *state = nullptr, bool withForm = false) {
    Generated g;
    Object catalog, form;
    d.doc()->getXRef()->fetch(1, 0, &catalog);
    catalog.dictLookup("AcroForm", &form);
    g.result = a->generateAppearance(dict.getDict(), withForm ? form.getDict() : nullptr, fit, d.exporter(), 0, state);
    Object o;
    // Read after the call, because generating may rewrite both entries. numbers() returns a
    // string, so o can be reused at once.
    g.rect = numbers(*dict.dictLookup("Rect", &o));
    g.rd = numbers(*dict.dictLookup("RD", &o));
    // Without a stream the result still carries the two dictionary entries, while the stream
    // fields stay empty.
    if (!a->appearance.isStream()) return g;
    g.content = decoded(a->appearance.getStream());
    g.bbox = numbers(*a->appearance.streamGetDict()->lookup("BBox", &o));
    g.resources = twtest::entry(*a->appearance.streamGetDict()->lookup("Resources", &o), "Font");
    return g;
  }
  // Declared first, so the document is ready before dict and a are set up and is destroyed after
  // both of them.
  TextWriterDoc d;
  Object dict;
  std::unique_ptr<Annot> a;
};

// How often the glyph code hex (two digits) is written in the hex
// strings of the content.
int hexLetters(const std::string &content, const char *hex) {
  // For "<4142>" and "41" the pairs 41 and 42 are compared and one is counted.
  int n = 0;
  for (size_t open = 0; (open = content.find('<', open)) != std::string::npos; ++open) {
    const size_t close = content.find('>', open);
    // A string that is never closed ends the count.
    if (close == std::string::npos) break;
    // Moving two digits at a time keeps to glyph borders: "<1414>" holds no 41, although the
    // digits appear in the middle.
    for (size_t p = open + 1; p + 1 < close; p += 2) n += content.compare(p, 2, hex) == 0;
    // The search goes on after the closing bracket.
    open = close;
  }
  return n;
}

} // namespace

TEST(AnnotTextAppearance, FreeTextBoxWithTextTurningBlackOnItsOwnColour) {
  // White text on a white background: the text must switch to black so that it can be seen.
  TextAppearance t("<< /Subtype /FreeText /Rect [100 100 200 150] /DA (/Helv 12 Tf 1 1 1 rg) /C [1 1 1] "
                   "/Contents (AB) >>");
  const Generated g = t.generate();
  ASSERT_EQ(g.result, 1);
  // Border width 1: the text box lies 1.5 inside, clipped; the baseline is
  // the ascent (0.718 x 12) below its top (50 - 3).
  EXPECT_EQ(g.content, "q\n1.000 1.000 1.000 rg\n1.000 1.000 1.000 RG\n1.00 w\n0.000 0.000 100.000 50.000 re b\n"
                       "0.000 0.000 0.000 rg\nq 1 0 0 1 1.5000 1.5000 cm\nq\n0.000 0.000 97.000 47.000 re\nW n\n"
                       "BT\n100 Tz\n0 Tc\n/Helv 12.00 Tf\n"
                       "1.0 0.0 0.0 1.0 0.0000 38.3900 Tm\n<4142>Tj\nET\nQ\nQ\nQ\n");
  // The appearance has its own origin, so the box from (100, 100) to (200, 150) becomes 100 by 50
  // at zero.
  EXPECT_EQ(g.bbox, "0.000 0.000 100.000 50.000");
  EXPECT_EQ(g.rect, "100.000 100.000 200.000 150.000");
  EXPECT_EQ(g.resources, "<</Helv 0 0 R>>");
  // The text writer's settings are left as they were.
  PDFTextExporter *tw = t.d.tw();
  // The exporter's text writer is shared, so a setting left changed would affect whatever is
  // written next.
  EXPECT_EQ(tw->GetLineSpace(), 120);
  EXPECT_EQ(tw->GetBuiltinFontsAsEmbedding(), 0);
  EXPECT_EQ(tw->GetSelectedFont(), -1);
  // A second run works on the dictionary the first one left and must reach the same result.
  const Generated again = t.generate();
  EXPECT_EQ(again.content, g.content);
  EXPECT_EQ(again.rect, g.rect);
  EXPECT_EQ(again.rd, g.rd);
}

// A text colour equal to the background turns black, or white if the background is black. The
// comparison is made in bytes: 0.999 x 255 is 254.7 and rounds to 255, the same as 1, while 0.99 x
// 255 is 252.5, stays below and so keeps its colour.
TEST(AnnotTextAppearance, FreeTextColours) {
  struct Case {
    const char *entries;
    const char *background; // "" for none
    // The fill colour expected directly before the text, after any switch.
    const char *text;
  } cases[] = {
      {"/DA (/Helv 12 Tf 1 1 1 rg) /C [1 1 1]", "1.000 1.000 1.000 rg\n", "0.000 0.000 0.000 rg\n"},
      {"/DA (0 g /Helv 12 Tf) /C [0]", "0.000 0.000 0.000 rg\n", "1.000 1.000 1.000 rg\n"},
      // Equal once rounded to bytes.
      {"/DA (/Helv 12 Tf 0.999 1 1 rg) /C [1 1 1]", "1.000 1.000 1.000 rg\n", "0.000 0.000 0.000 rg\n"},
      {"/DA (/Helv 12 Tf 0.99 1 1 rg) /C [1 1 1]", "1.000 1.000 1.000 rg\n", "0.990 1.000 1.000 rg\n"},
      {"/DA (/Helv 12 Tf 1 0 0 rg) /C [1 1 1]", "1.000 1.000 1.000 rg\n", "1.000 0.000 0.000 rg\n"},
      // The style's colour replaces the DA colour, and so collides.
      {"/DA (/Helv 12 Tf 1 0 0 rg) /DS (color: #0000FF) /C [0 0 1]", "0.000 0.000 1.000 rg\n",
       "0.000 0.000 0.000 rg\n"},
      {"/DA (/Helv 12 Tf 0 0 1 rg)", "", "0.000 0.000 1.000 rg\n"},
  };
  for (const Case &c : cases) {
    TextAppearance t(std::string("<< /Subtype /FreeText /Rect [0 0 100 50] /Contents (AB) ") + c.entries + " >>");
    const Generated g = t.generate();
    ASSERT_EQ(g.result, 1) << c.entries;
    // Without a background the prefix is just the opening q, and no fill colour is asked for.
    EXPECT_EQ(g.content.rfind(std::string("q\n") + c.background, 0), 0u) << c.entries << "\n" << g.content;
    // A box with a background is filled and stroked (b), one without is only stroked (s). The text
    // colour must follow at once, so it cannot be mistaken for the background's.
    EXPECT_NE(g.content.find(std::string(" re ") + (*c.background ? "b\n" : "s\n") + c.text), std::string::npos)
        << c.entries << "\n"
        << g.content;
  }
}

TEST(AnnotTextAppearance, TypewriterGrowsTowardsThePageEdgeInEachDirection) {
  // "AB AB" at 12 pt is 35.33 long (8.00 per letter, 3.33 the blank, in
  // the writer's 1/100 pt) and one 12 pt line high; the typewriter has no
  // margins.
  struct Case {
    const char *rotate;
    // The corner where the text starts stays put. Unrotated, left 100 and top 110 are kept: 100 +
    // 35.33 = 135.33 and 110 - 12 = 98. At 180 the kept corner is right 110 and bottom 100, so the
    // left edge moves to 110 - 35.33 = 74.67.
    const char *rect;
    // The shift brings the turned box back to positive coordinates. At 90 degrees (x, y) becomes
    // (12 - y, x), so a 35.33 by 12 box covers 0 to 12 across and 0 to 35.33 upwards.
    const char *turn; // the text box's transformation
  } cases[] = {
      {"", "100.000 98.000 135.330 110.000", "q 1 0 0 1 0.0000 0.0000 cm\n"},
      {"/Rotate 90", "100.000 100.000 112.000 135.330", "q 0 1 -1 0 12.0000 0.0000 cm\n"},
      {"/Rotate 450", "100.000 100.000 112.000 135.330", "q 0 1 -1 0 12.0000 0.0000 cm\n"},
      {"/Rotate 180", "74.670 100.000 110.000 112.000", "q -1 0 0 -1 35.3300 12.0000 cm\n"},
      {"/Rotate 270", "98.000 74.670 110.000 110.000", "q 0 -1 1 0 0.0000 35.3300 cm\n"},
      // A negative turn counts from the other side.
      {"/Rotate -90", "98.000 74.670 110.000 110.000", "q 0 -1 1 0 0.0000 35.3300 cm\n"},
      {"/Rotate -270", "100.000 100.000 112.000 135.330", "q 0 1 -1 0 12.0000 0.0000 cm\n"},
      {"/Rotate 45", "100.000 98.000 135.330 110.000", "q 1 0 0 1 0.0000 0.0000 cm\n"},
  };
  // Whole turns are dropped, so 450 gives the result of 90, and an angle that is no quarter turn,
  // like 45, is drawn upright.
  for (const Case &c : cases) {
    TextAppearance t(std::string("<< /Subtype /FreeText /Rect [100 100 110 110] /IT /FreeTextTypewriter "
                                 "/DA (/Helv 12 Tf 0 g) /Contents (AB AB) ") +
                     c.rotate + " >>");
    const Generated g = t.generate(1);
    ASSERT_EQ(g.result, 1) << c.rotate;
    EXPECT_EQ(g.rect, c.rect) << c.rotate;
    // BT follows the turn without a rectangle between, so fitted text has no clip.
    EXPECT_NE(g.content.find(std::string("0.000 0.000 0.000 rg\n") + c.turn + "q\nBT\n"), std::string::npos)
        << c.rotate << "\n"
        << g.content;
    // The rectangle already fits, so fitting again must not move it.
    const Generated again = t.generate(1);
    EXPECT_EQ(again.rect, g.rect) << c.rotate;
    EXPECT_EQ(again.content, g.content) << c.rotate;
  }
}

// A view crop is for display only: the saved rectangle grows to the page's
// own edge, whatever view is set and whatever lock the caller holds.
TEST(AnnotTextAppearance, TypewriterGrowsToTheFilesEdgeUnderAViewCrop) {
  const std::string annot = "<< /Subtype /FreeText /Rect [100 100 110 110] /IT /FreeTextTypewriter "
                            "/DA (/Helv 12 Tf 0 g) /Contents (AB AB) >>";
  // Two separate documents with the same annotation; only one gets the crop.
  TextAppearance plain(annot), viewed(annot);
  // The crop ends at 110, the annotation's own right edge. If it counted as the page's edge, there
  // would be no room to grow to 135.33.
  viewed.d.doc()->getCatalog()->getPage(1)->getAttrs()->setViewCropBox(PDFRectangle(0, 0, 110, 110));
  const Generated p = plain.generate(1), v = viewed.generate(1);
  ASSERT_EQ(v.result, 1);
  EXPECT_EQ(p.rect, "100.000 98.000 135.330 110.000");
  EXPECT_EQ(v.rect, p.rect);
  EXPECT_EQ(v.content, p.content);
}

TEST(AnnotTextAppearance, FittingGrowsOnlyAcrossTheLinesUnlessTypewriter) {
  // Fourteen words (267 long) need two lines even at the page's edge.
  std::string words;
  // 28 letters of 8.00 and 13 blanks of 3.33 make 267.29, but from x = 100 to the page's edge
  // there are only 200.
  for (int i = 0; i < 14; ++i) words += i ? " AB" : "AB";
  TextAppearance typewriter("<< /Subtype /FreeText /Rect [100 200 110 210] /IT /FreeTextTypeWriter "
                            "/DA (/Helv 12 Tf) /Contents (" +
                            words + ") >>");
  const Generated g = typewriter.generate(1);
  ASSERT_EQ(g.result, 1);
  double x0, y0, x1, y1;
  // The rectangle is read back as numbers because only its limits are fixed here; the assertion
  // keeps unset values from being compared.
  ASSERT_EQ(sscanf(g.rect.c_str(), "%lf %lf %lf %lf", &x0, &y0, &x1, &y1), 4);
  EXPECT_LE(x1, 300.0);
  // The first line takes as many words as fit. Ten are 10 x 16.00 + 9 x 3.33 = 189.97 wide and an
  // eleventh would pass 300, so the right edge ends up near 290 or beyond.
  EXPECT_GT(x1, 280.0);
  // The top stays at 210 and two lines of 12 need at least 24 below it.
  EXPECT_LE(y0, 210 - 24.0);
  EXPECT_EQ(y1, 210.0);

  // A plain box keeps its width and grows down to margins of 1.5 (width
  // 1) around one 12 pt line.
  TextAppearance plain("<< /Subtype /FreeText /Rect [100 200 150 210] /DA (/Helv 12 Tf) /Contents (AB AB) >>");
  // The 35.33 of text fits the 47 left between the margins, so one line is enough: 12 + 2 x 1.5 =
  // 15, and 210 - 15 = 195.
  const Generated p = plain.generate(1);
  EXPECT_EQ(p.rect, "100.000 195.000 150.000 210.000");
  // Drawn without a clip after fitting.
  EXPECT_EQ(p.content.find(" re\nW n\n"), std::string::npos) << p.content;
  // The same annotation without fitting is clipped again, so the missing clip belongs to the call
  // and not to the annotation.
  EXPECT_NE(plain.generate(0).content.find(" re\nW n\n"), std::string::npos);
}

TEST(AnnotTextAppearance, CloudyFreeTextGrowsOnceAndStaysInPlace) {
  TextAppearance t("<< /Subtype /FreeText /Rect [100 100 200 150] /BS << /W 2 >> /BE << /S /C /I 1 >> "
                   "/C [1 0 0] /Contents (AB) >>");
  // Cloud size 2/2 + 4 = 5: the clouds reach 5 out, plus half the width.
  const Generated first = t.generate();
  ASSERT_EQ(first.result, 1);
  // 5 for the clouds and 1 for half of the width of 2. Each side moves out by 6, so 100 becomes 94
  // and 200 becomes 206.
  EXPECT_EQ(first.rd, "6.000 6.000 6.000 6.000");
  EXPECT_EQ(first.rect, "94.000 94.000 206.000 156.000");
  EXPECT_EQ(first.bbox, "0.000 0.000 112.000 62.000");
  // Drawn where it was before the rectangle grew.
  EXPECT_EQ(first.content.rfind("q 1 0 0 1 6.0000 6.0000 cm\nq\n1.000 0.000 0.000 rg\n0.000 0.000 0.000 RG\n"
                                "2.00 w\n0 -5 m\n",
                                0),
            0u)
      << first.content;
  // Now /RD holds the 6 from the first call. Taking it off the grown rectangle gives the old box
  // again, so there is nothing left to add.
  const Generated second = t.generate();
  EXPECT_EQ(second.rd, first.rd);
  EXPECT_EQ(second.rect, first.rect);
  // The same place as before without the shift: (0, -5) moved by (6, 6) is (6, 1).
  EXPECT_EQ(second.content.rfind("q\n1.000 0.000 0.000 rg\n0.000 0.000 0.000 RG\n2.00 w\n6 1 m\n", 0), 0u)
      << second.content;
  // Compared with the second run, because the first wrote its coordinates under a shift and so has
  // different text for the same picture.
  const Generated third = t.generate();
  EXPECT_EQ(third.content, second.content);
  EXPECT_EQ(third.rd, second.rd);
  EXPECT_EQ(third.rect, second.rect);
}

// 100 / 13.34 leaves room for seven copies on a line. The rectangle alone rounds 14.99 down to 14,
// two full lines; with /QuadPoints it becomes 15, and the odd copy starts a third line below the
// clip. Baselines start at 20 - 7.18 = 12.82 and go down by 12, the 10 pt size at 120 percent line
// spacing.
TEST(AnnotTextAppearance, RedactOverlayText) {
  // The text colour is black when /DA is missing, and the size is then 10.
  const char *const prologue = "q\n0.000 0.000 0.000 rg\nq\nq\n";
  // "AB" at 10 pt is 13.34 by 10: 100 by 20 holds 14.99 copies.
  const std::string seven = "<4142414241424142414241424142>Tj\n";
  struct Case {
    const char *entries;
    std::string content;
  } cases[] = {
      {"/Rect [0 0 100 20] /OverlayText (AB) /Repeat true",
       std::string("1 1 1 rg\n0.000 0.000 100.000 20.000 re\nf\n") + prologue +
           "0.000 0.000 100.000 20.000 re\nW n\nBT\n100 Tz\n0 Tc\n/Helv 10.00 Tf\n1.0 0.0 0.0 1.0 0.0000 12.8200 Tm\n" +
           seven + "1.0 0.0 0.0 1.0 0.0000 0.8200 Tm\n" + seven + "ET\nQ\nQ\nQ\n"},
      // Areas round the count up.
      {"/Rect [0 0 100 20] /QuadPoints [0 20 100 20 0 0 100 0] /OverlayText (AB) /Repeat true /IC [0 0 1]",
       std::string("0.000 0.000 1.000 rg\n0.000 20.000 m\n0.000 0.000 l\n100.000 0.000 l\n100.000 20.000 l\nf\n") +
           prologue +
           "0.000 0.000 100.000 20.000 re\nW n\nBT\n100 Tz\n0 Tc\n/Helv 10.00 Tf\n1.0 0.0 0.0 1.0 0.0000 12.8200 Tm\n" +
           seven + "1.0 0.0 0.0 1.0 0.0000 0.8200 Tm\n" + seven + "1.0 0.0 0.0 1.0 0.0000 -11.1800 Tm\n<4142>Tj\n" +
           "ET\nQ\nQ\nQ\n"},
  };
  for (const Case &c : cases) {
    // /CA 0.5 leaves no mark on the expected content: this look is drawn directly, with no
    // graphics state and no nested form.
    TextAppearance t(std::string("<< /Subtype /Redact /CA 0.5 ") + c.entries + " >>");
    const Generated g = t.generate(0, "R");
    ASSERT_EQ(g.result, 1) << c.entries;
    EXPECT_EQ(g.content, c.content) << c.entries;
    EXPECT_EQ(g.resources, "<</Helv 0 0 R>>") << c.entries;
    // Asking for the same look twice must neither add more copies nor move the rectangle.
    const Generated again = t.generate(0, "R");
    EXPECT_EQ(again.content, g.content) << c.entries;
    EXPECT_EQ(again.rect, g.rect) << c.entries;
    // The normal look writes no text.
    EXPECT_EQ(t.generate(0, "N").content.find("BT"), std::string::npos) << c.entries;
  }
}

// As with the typewriter, the shift puts the turned box back over the area: at 90 degrees x
// becomes 100 - y, at 270 degrees y becomes 20 - x. Without a turn no matrix is written and the
// clip follows directly.
TEST(AnnotTextAppearance, RedactOverlayTurns) {
  struct Case {
    const char *rotate;
    const char *turn;
  } cases[] = {
      {"/Rotate 90", "q 0 1 -1 0 100.0000 0.0000 cm\n"},      {"/Rotate 180", "q -1 0 0 -1 100.0000 20.0000 cm\n"},
      {"/Rotate 270", "q 0 -1 1 0 0.0000 20.0000 cm\n"},      {"/Rotate -90", "q 0 -1 1 0 0.0000 20.0000 cm\n"},
      {"/Rotate 0", "q\nq\n0.000 0.000 100.000 20.000 re\n"},
  };
  for (const Case &c : cases) {
    TextAppearance t(
        std::string("<< /Subtype /Redact /Rect [0 0 100 20] /OverlayText (AB) /DA (/Helv 8 Tf 1 0 0 RG) ") + c.rotate +
        " >>");
    // The /DA sets its red with RG, the stroking operator, yet the text is expected to be filled
    // with it through rg.
    const Generated g = t.generate(0, "R");
    ASSERT_EQ(g.result, 1) << c.rotate;
    EXPECT_NE(g.content.find(std::string("q\n1.000 0.000 0.000 rg\n") + c.turn), std::string::npos) << c.rotate << "\n"
                                                                                                    << g.content;
  }
}

TEST(AnnotTextAppearance, RedactRepeatOfNothingOrAlmostNothingStaysBounded) {
  // The number of copies comes from dividing by the measured text, so text that measures 0 needs a
  // rule of its own. At the other end the 16384 character limit leaves 16384 / 2 = 8192 copies of
  // AB.
  struct Case {
    const char *entries;
    int copies; // of the letter A
  } cases[] = {
      // Shrunk into a sliver, or at a tiny size, the text measures 0: it is
      // written once.
      {"/Rect [0 0 300 0.0001] /OverlayText (AB)", 1},
      {"/Rect [0 0 300 0.0001] /QuadPoints [0 0.0001 300 0.0001 0 0 300 0] /OverlayText (AB) /DA (/Helv 0 Tf)", 1},
      {"/Rect [0 0 300 300] /OverlayText (AB) /DA (/Helv 0.00001 Tf)", 1},
      {"/Rect [10 10 10 10] /OverlayText (AB) /DA (/Helv 0 Tf)", 1},
      {"/Rect [10 10 10 10] /QuadPoints [10 10 10 10 10 10 10 10] /OverlayText (AB) /DA (/Helv 0 Tf)", 1},
      // Blanks measure nothing.
      {"/Rect [0 0 300 300] /OverlayText (   )", 0},
      {"/Rect [0 0 300 300] /QuadPoints [0 300 300 300 0 0 300 0] /OverlayText (   ) /DA (/Helv 0 Tf)", 0},
      // Millions of copies would fit: the text is cut at 16384 characters.
      {"/Rect [0 0 100000 100000] /OverlayText (AB) /DA (/Helv 10 Tf)", 8192},
  };
  for (const Case &c : cases) {
    TextAppearance t(std::string("<< /Subtype /Redact /Repeat true ") + c.entries + " >>");
    const Generated g = t.generate(0, "R");
    ASSERT_EQ(g.result, 1) << c.entries;
    // 41 is the code of A, written once per copy, so the count equals the number of copies; blanks
    // give 0. The printed content is cut because it can hold thousands of them.
    EXPECT_EQ(hexLetters(g.content, "41"), c.copies) << c.entries << "\n" << g.content.substr(0, 800);
  }
}

TEST(AnnotTextAppearance, HostileDictionariesDrawWithoutRunningAway) {
  // 20000 numbers in an array that normally has four or six.
  std::string hugeCL = "/CL [";
  for (int i = 0; i < 20000; ++i) hugeCL += "1 ";
  hugeCL += "]";
  const std::string enormous = "/Contents (" + std::string(100000, 'A') + ")";
  // Bad values of several kinds: wrong types, numbers far beyond any page, empty or endless
  // rectangles, extreme angles and very long text. The dictionary brackets are added in the loop.
  const std::string cases[] = {
      "/Subtype /FreeText /Rect [0 0 100 50] /DA () /Contents (AB)",
      "/Subtype /FreeText /Rect [0 0 100 50] /DA (]]] Tf Tf rg 1e300 g /) /DS (font: ; color: #zz) /Contents (AB)",
      "/Subtype /FreeText /Rect [0 0 100 50] /DA 7 /DS 8 /Q (x) /RD [(a) 1e300 -1e300] /Contents (AB)",
      "/Subtype /FreeText /Rect [0 0 100 50] /DA (/Helv 1e30 Tf 1e300 0 0 rg) /C [1e300 -1e300 0] /Contents (AB)",
      "/Subtype /FreeText /Rect [0 0 100 50] /IT /FreeTextTypewriter " + hugeCL + " /Contents (AB)",
      "/Subtype /FreeText /Rect [0 0 100 50] /DA (/Helv 12 Tf) " + enormous,
      "/Subtype /FreeText /Rect [0 0 100 50] /IT /FreeTextTypewriter /DA (/Helv 12 Tf) " + enormous,
      "/Subtype /FreeText /Rect [5 5 5 5] /Contents (AB) /C [1] /Rotate -2147483648",
      "/Subtype /FreeText /Rect [5 5 5 5] /BE << /S /C /I 2 >> /BS << /W 0 >> /C [1] /Contents (AB)",
      "/Subtype /FreeText /Rect [0 0 100 50] /BE << /S /C /I 0 >> /RD [1e300 1e300 1e300 1e300] /Contents (AB)",
      "/Subtype /Redact /Rect [0 0 100 50] /OverlayText (AB) /DA () /Repeat true /Rotate 2147483647",
      "/Subtype /Redact /Rect [0 0 0 0] /OverlayText (" + std::string(5000, 'A') + ") /Repeat true",
      "/Subtype /Redact /Rect [0 0 100 50] /QuadPoints [1e300 1e300 -1e300 1 0 0 5 5] /OverlayText (AB) /Repeat true",
  };
  for (const std::string &c : cases) {
    TextAppearance t("<< " + c + " >>");
    // Both passes use the same annotation, so the fitting one starts from whatever the first wrote
    // into the dictionary.
    for (int fit = 0; fit < 2; ++fit) {
      const Generated g = t.generate(fit, "R");
      // Bad entries must not make the call fail; an appearance is still expected to be made.
      EXPECT_EQ(g.result, 1) << c.substr(0, 120);
      // A ceiling against runaway output, with ample room for real text: 100000 letters take
      // 200000 hex digits.
      EXPECT_LT(g.content.size(), 4000000u) << c.substr(0, 120);
    }
  }
}

// The form is needed to find Cour; without it the text falls back to Helv. A size in /DS replaces
// the one in /DA, so 10 becomes 14, and size 0 ends as 10 in this box.
TEST(AnnotTextAppearance, FreeTextFontFromTheFormOrTheStyle) {
  struct Case {
    const char *entries;
    // Whether generate passes the form dictionary, and with it the /DR fonts.
    bool form;
    const char *font; // the Tf written
  } cases[] = {
      {"/DA (/Cour 10 Tf)", true, "/Cour 10.00 Tf"},
      {"/DA (/Cour 10 Tf)", false, "/Helv 10.00 Tf"},
      // The style names the form font's own name: the DA name stays.
      {"/DA (/Cour 10 Tf) /DS (font: 14pt Courier)", true, "/Cour 14.00 Tf"},
      {"/DA (/Cour 10 Tf) /DS (font: 14pt Helvetica)", true, "/Helv 14.00 Tf"},
      {"/DA (/Helv 0 Tf)", true, "/Helv 10.00 Tf"},
  };
  for (const Case &c : cases) {
    TextAppearance t(std::string("<< /Subtype /FreeText /Rect [0 0 100 50] /Contents (AB) ") + c.entries + " >>");
    const Generated g = t.generate(0, nullptr, c.form);
    ASSERT_EQ(g.result, 1) << c.entries;
    // Name and size are matched together, so the right font at the wrong size fails too.
    EXPECT_NE(g.content.find(c.font), std::string::npos) << c.entries << "\n" << g.content;
  }
}
