// The style and content editors: border style and effect switches,
// opacity, colours per subtype (also the removals a negative colour asks
// for), font names, sizes, text colours and alignment in DA and DS, text
// rotation turning RD, line endings, contents.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AnnotDoc.h"
#include "ObjectDump.h"
#include "pdf/annot/Annot.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/XRef.h"

using zztest::AnnotDoc;
using zztest::AnnotFixture;

namespace {

// Pairs an Annot with the dictionary it is tested against. The editors take the dictionary as an
// argument, so a test passes d.getDict() in and get() then shows what was written there, while
// operator-> reaches the state the Annot keeps itself, such as its border style.
struct Fixture {
  // dict holds bare entries without the enclosing brackets; they become object 10. The Annot and
  // the dictionary are obtained in the body because both come out of doc, which has to exist
  // first.
  explicit Fixture(const std::string &dict, const std::string &acroForm = "")
      : doc(std::make_unique<AnnotDoc>("[10 0 R]", std::map<int, std::string>{{10, "<< /Type /Annot " + dict + " >>"}},
                                       options(acroForm))) {
    a = doc->annot(10);
    doc->xref()->fetch(10, 0, &d);
  }
  // Static because it runs inside the initializer of doc, before the other members are
  // constructed. An empty acroForm leaves the catalog without an /AcroForm, so nothing can be
  // inherited.
  static AnnotDoc::Options options(const std::string &acroForm) {
    AnnotDoc::Options o;
    if (!acroForm.empty()) o.catalogEntries = "/AcroForm << " + acroForm + " >>";
    return o;
  }
  // An absent key dumps as "-", which is how the tests below assert a removal.
  std::string get(const char *key) { return zztest::entryDump(d, key); }
  Annot *operator->() { return a.get(); }
  // Declared first so that it is destroyed last, after the Annot and the Object obtained from it.
  std::unique_ptr<AnnotDoc> doc;
  std::unique_ptr<Annot> a;
  Object d;
};

} // namespace

TEST(AnnotStyle, BorderStyleAndEffect) {
  Fixture f("/Subtype /Square /Rect [0 0 10 10]");
  // Negative type and width with no dash array ask for no change. The call still answers 1 and
  // creates a BS that holds just its /Type, and no BE appears.
  EXPECT_EQ(f->setBorderStyle(f.d.getDict(), -1, -1, nullptr, 0), 1);
  EXPECT_EQ(f.get("BS"), "<< /Type /Border >>");
  EXPECT_EQ(f.get("BE"), "-");

  Fixture g("/Subtype /Square /Rect [0 0 10 10] /BS << /S /D /W 2 >> /BE << /S /S /I 1.5 >>");
  double dash[2] = {3, 1};
  // Type 5 is the cloudy border, which BS cannot express: BS falls back to /S and BE switches to
  // /C. The old intensity of 1.5 survives, and the dash array is written although the style is no
  // longer dashed.
  g->setBorderStyle(g.d.getDict(), 5, 3, dash, 2);
  EXPECT_EQ(g.get("BS"), "<< /S /S /W 3 /D [3 1] >>");
  EXPECT_EQ(g.get("BE"), "<< /S /C /I 1.5 >>");
  EXPECT_EQ(g->getBorderStyle()->type, annotBorderCloudy);
  EXPECT_EQ(g->getBorderStyle()->width, 3);
  // Going back to solid turns BE to /S instead of deleting it, so the intensity is still there if
  // the cloud is switched on again.
  g->setBorderStyle(g.d.getDict(), 0, -1, nullptr, 0);
  EXPECT_EQ(g.get("BE"), "<< /S /S /I 1.5 >>");
  EXPECT_EQ(g->getBorderStyle()->type, annotBorderSolid);
  // Intensity is held to the range 0 to 2, in the dictionary and in the kept style alike: 3.5 is
  // stored as 2, and the -1 below as 0.
  g->setBorderEffect(g.d.getDict(), 1, 3.5);
  EXPECT_EQ(g.get("BE"), "<< /S /C /I 2 >>");
  EXPECT_EQ(g->getBorderStyle()->intensity, 2);
  g->setBorderEffect(g.d.getDict(), 0, -1);
  EXPECT_EQ(g.get("BE"), "<< /S /S /I 0 >>");
}

TEST(AnnotStyle, Transparency) {
  Fixture f("/Subtype /Square /Rect [0 0 10 10] /CA (x)");
  // A /CA that is not a number reads as fully opaque.
  EXPECT_EQ(f->getTransparency(f.d.getDict()), 1);
  f->setTransparency(f.d.getDict(), 1.5);
  EXPECT_EQ(f->getTransparency(f.d.getDict()), 1.5);
}

TEST(AnnotStyle, Colours) {
  // The value r is used for all three components, so 0.5 makes a grey and -1 asks for no colour.
  // What -1 does depends on the subtype: a square keeps its C, a redaction loses OC, and a stamp
  // loses BC from MK but keeps BG. A file attachment uses MK or C according to its /Name. For free
  // text the new rg is appended to DA, where it overrides the earlier 0 g.
  struct Case {
    const char *dict;
    double r;
    const char *key;
    const char *expected;
  } cases[] = {
      {"/Subtype /Square /C [1 0 0]", 0.5, "C", "[0.5 0.5 0.5]"},
      {"/Subtype /Square /C [1 0 0]", -1, "C", "[1 0 0]"},
      {"/Subtype /Redact /OC [1 0 0]", 0.5, "OC", "[0.5 0.5 0.5]"},
      {"/Subtype /Redact /OC [1 0 0]", -1, "OC", "-"},
      {"/Subtype /Widget", -1, "MK", "-"},
      {"/Subtype /Widget", 0.5, "MK", "<< /BC [0.5 0.5 0.5] >>"},
      {"/Subtype /Stamp /MK << /BC [0] /BG [1] >>", -1, "MK", "<< /BG [1] >>"},
      {"/Subtype /FileAttachment /Name /DIDAZ_Pin", -1, "MK", "<< >>"},
      {"/Subtype /FileAttachment /Name /Pin", 0.5, "C", "[0.5 0.5 0.5]"},
      {"/Subtype /FreeText /DA (/Helv 12 Tf 0 g)", 0.5, "DA", "(/Helv 12 Tf 0 g 0.5 0.5 0.5 rg )"},
      // No colour wanted: free text keeps its colour, no negative operand.
      {"/Subtype /FreeText /DA (/Helv 12 Tf 0 0 1 rg)", -1, "DA", "(/Helv 12 Tf 0 0 1 rg)"},
  };
  for (const Case &c : cases) {
    Fixture f(std::string(c.dict) + " /Rect [0 0 10 10]");
    EXPECT_EQ(f->setColor(f.d.getDict(), c.r, c.r, c.r), 1) << c.dict;
    EXPECT_EQ(f.get(c.key), c.expected) << c.dict << " " << c.r;
  }
  Fixture bs("/Subtype /Square /Rect [0 0 10 10]");
  bs->setColor(bs.d.getDict(), 0.25, 0.5, 0.75);
  EXPECT_EQ(bs->getBorderStyle()->blue, 0.75);
  // A negative red is enough to mean no colour. The kept style must then stay as it was: had the
  // zeros been taken over, blue would read 0 and not 0.75.
  bs->setColor(bs.d.getDict(), -1, 0, 0);
  EXPECT_EQ(bs->getBorderStyle()->blue, 0.75);
}

TEST(AnnotStyle, InnerColours) {
  // The field read is the expected answer of getInnerColor after the edit: 1 when a colour is
  // found, 0 when there is none. The rows also show where the fill lives: IC for a square, C for
  // free text, AFC for a redaction, BG in MK for a widget.
  struct Case {
    const char *dict;
    double r;
    const char *key;
    const char *expected;
    int read;
  } cases[] = {
      {"/Subtype /Square", 0.5, "IC", "[0.5 0.5 0.5]", 1},
      {"/Subtype /Square /IC [1 0 0]", -1, "IC", "-", 0},
      {"/Subtype /FreeText", 0.5, "C", "[0.5 0.5 0.5]", 1},
      {"/Subtype /Redact /AFC [1]", -1, "AFC", "-", 0},
      {"/Subtype /Widget", 0.5, "MK", "<< /BG [0.5 0.5 0.5] >>", 1},
      {"/Subtype /Widget", -1, "MK", "-", 0},
      {"/Subtype /Sound", -1, "MK", "<< >>", 0},
      {"/Subtype /Stamp /MK << >>", 0.5, "MK", "<< /BG [0.5 0.5 0.5] >>", 1},
      // A stamp without MK keeps its inner colour in IC, and reads it there.
      {"/Subtype /Stamp", 0.5, "IC", "[0.5 0.5 0.5]", 1},
  };
  for (const Case &c : cases) {
    Fixture f(std::string(c.dict) + " /Rect [0 0 10 10]");
    EXPECT_EQ(f->setInnerColor(f.d.getDict(), c.r, c.r, c.r), 1) << c.dict;
    EXPECT_EQ(f.get(c.key), c.expected) << c.dict;
    // -7 is no possible component, so it shows that a getter answering 0 leaves its outputs
    // untouched.
    double r = -7, g = -7, b = -7;
    EXPECT_EQ(f->getInnerColor(f.d.getDict(), &r, &g, &b), c.read) << c.dict;
    EXPECT_EQ(r, c.read ? c.r : -7) << c.dict;
  }
  // Four components are CMYK; full black has to come out as red 0, which differs from the starting
  // -1.
  Fixture cmyk("/Subtype /Square /Rect [0 0 10 10] /IC [0 0 0 1]");
  double r = -1, g = -1, b = -1;
  EXPECT_EQ(cmyk->getInnerColor(cmyk.d.getDict(), &r, &g, &b), 1);
  EXPECT_EQ(r, 0);
}

TEST(AnnotStyle, FontNames) {
  // F1 is a complete font entry. F2 lacks /Type /Font and F3 is not listed at all, and both rows
  // expect no name.
  const std::string dr = "/DR << /Font << /F1 << /Type /Font /BaseFont /Courier >> /F2 << /BaseFont /Times >> >> >>";
  // An encoding suffix is cut from the name, so Arial-Identity-H gives Arial. A widget without DA
  // takes the form's, and the DS of a free text wins over its DA, with bold turned into a -Bold
  // suffix.
  struct Case {
    const char *dict;
    std::string acroForm;
    const char *name;
  } cases[] = {
      {"/Subtype /Widget /DA (/Arial-Identity-H 10 Tf)", "", "Arial"},
      {"/Subtype /Widget /DA (/F1 10 Tf)", dr, "Courier"},
      {"/Subtype /Widget /DA (/F2 10 Tf)", dr, "(null)"},
      {"/Subtype /Widget /DA (/F3 10 Tf)", dr, "(null)"},
      {"/Subtype /Widget", "/DA (/F1 9 Tf) " + dr, "Courier"},
      {"/Subtype /FreeText /DA (/F1 10 Tf) /DS (font: bold 12pt Arial)", dr, "Arial-Bold"},
      {"/Subtype /Widget /DA (0 g)", "", "(null)"},
  };
  for (const Case &c : cases) {
    Fixture f(std::string(c.dict) + " /Rect [0 0 10 10]", c.acroForm);
    // The caller owns the returned string, which may be null; the comparison below spells that as
    // "(null)".
    std::unique_ptr<GString> n(f->getFontName(f.d.getDict()));
    EXPECT_EQ(n ? n->getCString() : "(null)", std::string(c.name)) << c.dict;
  }
  // Without an exporter the name goes into DA as given; free text also
  // sets its style's family.
  Fixture w("/Subtype /Widget /Rect [0 0 10 10] /DA (/Helv 12 Tf 0 g)");
  // The space cannot stand in a PDF name, so it is written as #20.
  GString times("Times New");
  EXPECT_EQ(w->setFontName(w.d.getDict(), &times, nullptr), 1);
  EXPECT_EQ(w.get("DA"), "(/Times#20New 12 Tf 0 g )");
  Fixture ft("/Subtype /FreeText /Rect [0 0 10 10] /DA (/Helv 12 Tf 0 g)");
  GString bold("Helvetica-Bold");
  ft->setFontName(ft.d.getDict(), &bold, nullptr);
  EXPECT_EQ(ft.get("DA"), "(/Helvetica-Bold 12 Tf 0 g )");
  std::unique_ptr<GString> back(ft->getFontName(ft.d.getDict()));
  EXPECT_STREQ(back->getCString(), "Helvetica-Bold");
}

TEST(AnnotStyle, SizesColoursAlignment) {
  // The widget has neither DA nor Q of its own, so both reads are answered by the form.
  Fixture w("/Subtype /Widget /Rect [0 0 10 10]", "/DA (/Helv 9 Tf 0 g) /Q 2");
  EXPECT_EQ(w->getFontSize(w.d.getDict()), 9);
  EXPECT_EQ(w->getQuadding(w.d.getDict()), 2);
  // The edit writes a complete DA into the widget, carrying over the inherited font and colour and
  // changing just the size.
  w->setFontSize(w.d.getDict(), 10.5);
  EXPECT_EQ(w.get("DA"), "(/Helv 10.5 Tf 0 g )");
  w->setTextColor(w.d.getDict(), 1, 0, 0);
  EXPECT_EQ(w.get("DA"), "(/Helv 10.5 Tf 0 g 1 0 0 rg )");
  double r, g, b;
  EXPECT_EQ(w->getTextColor(w.d.getDict(), &r, &g, &b), 1);
  EXPECT_EQ(r, 1);
  w->setQuadding(w.d.getDict(), 1);
  EXPECT_EQ(w.get("Q"), "1");

  // A redaction keeps its text colour in the stroking operator RG. The read gives blue and not the
  // red of rg, and the edit replaces the RG operands while rg stays.
  Fixture red("/Subtype /Redact /Rect [0 0 10 10] /DA (0 0 1 RG 1 0 0 rg)");
  EXPECT_EQ(red->getTextColor(red.d.getDict(), &r, &g, &b), 1);
  EXPECT_EQ(b, 1);
  red->setTextColor(red.d.getDict(), 0, 1, 0);
  EXPECT_EQ(red.get("DA"), "(0 1 0 RG 1 0 0 rg )");

  // DA and Q disagree with DS on purpose, so the reads show that DS wins: 14 over 9, right (2)
  // over 0, green over black.
  Fixture ft("/Subtype /FreeText /Rect [0 0 10 10] /DA (/Helv 9 Tf 0 g) /Q 0 /DS (font: 14pt Arial; "
             "text-align:right; color:#00ff00)");
  EXPECT_EQ(ft->getFontSize(ft.d.getDict()), 14);
  EXPECT_EQ(ft->getQuadding(ft.d.getDict()), 2);
  EXPECT_EQ(ft->getTextColor(ft.d.getDict(), &r, &g, &b), 1);
  EXPECT_EQ(g, 1);
  ft->setQuadding(ft.d.getDict(), 1);
  EXPECT_NE(ft.get("DS").find("text-align:center"), std::string::npos) << ft.get("DS");
  // The colour goes into DS alone. DA is not even rewritten, as the missing trailing space shows,
  // whereas the size set further down changes both.
  ft->setTextColor(ft.d.getDict(), 1, 0, 0);
  EXPECT_NE(ft.get("DS").find("color:#FF0000"), std::string::npos) << ft.get("DS");
  EXPECT_EQ(ft.get("DA"), "(/Helv 9 Tf 0 g)");
  ft->setFontSize(ft.d.getDict(), 20);
  EXPECT_NE(ft.get("DS").find("font-size:20pt"), std::string::npos) << ft.get("DS");
  EXPECT_EQ(ft.get("DA"), "(/Helv 20 Tf 0 g )");
}

TEST(AnnotStyle, TextRotation) {
  // RD turns by the difference between the new and the old angle, and a missing /Rotate counts as
  // 0. Each quarter turn moves the last value to the front: from 0 to 90, [1 2 3 4] becomes [4 1 2
  // 3]. An angle of 450 is 90, so with /Rotate 90 nothing turns. In [1 (x)] the unreadable and
  // missing values count as 0, giving [1 0 0 0] and then [0 1 0 0]. A stamp stores its angle
  // unreduced; a square is refused with 0 and left alone.
  struct Case {
    const char *dict;
    int angle, result;
    const char *rotate, *rd;
  } cases[] = {
      {"/Subtype /FreeText /Rotate 0 /RD [1 2 3 4]", 90, 1, "90", "[4 1 2 3]"},
      {"/Subtype /FreeText /Rotate 90 /RD [1 2 3 4]", 450, 1, "90", "[1 2 3 4]"},
      {"/Subtype /FreeText /Rotate 90 /RD [4 1 2 3]", 0, 1, "0", "[1 2 3 4]"},
      {"/Subtype /FreeText /RD [1 2 3 4]", 180, 1, "180", "[3 4 1 2]"},
      // Negative angles act as their positive counterparts.
      {"/Subtype /FreeText /RD [1 2 3 4]", -90, 1, "270", "[2 3 4 1]"},
      {"/Subtype /FreeText /Rotate 270 /RD [1 2 3 4]", -450, 1, "270", "[1 2 3 4]"},
      {"/Subtype /FreeText /RD [1 (x)]", 90, 1, "90", "[0 1 0 0]"},
      {"/Subtype /Stamp", 450, 1, "450", "-"},
      {"/Subtype /Square /RD [1 2 3 4]", 90, 0, "-", "[1 2 3 4]"},
  };
  for (const Case &c : cases) {
    Fixture f(std::string(c.dict) + " /Rect [0 0 10 10]");
    EXPECT_EQ(f->setTextRotate(f.d.getDict(), c.angle), c.result) << c.dict << " " << c.angle;
    EXPECT_EQ(f.get("Rotate"), c.rotate) << c.dict << " " << c.angle;
    EXPECT_EQ(f.get("RD"), c.rd) << c.dict << " " << c.angle;
  }
  Fixture w("/Subtype /Widget /Rect [0 0 10 10]");
  // A widget keeps its rotation as /R in MK, reduced to the range below 360 like that of free
  // text.
  w->setTextRotate(w.d.getDict(), -90);
  EXPECT_EQ(w.get("MK"), "<< /R 270 >>");
  EXPECT_EQ(w->getTextRotate(w.d.getDict()), 270);
  // Reading reduces the angle for free text but not for a stamp, matching what the setter stores
  // for each.
  Fixture g("/Subtype /FreeText /Rotate 450 /Rect [0 0 10 10]");
  EXPECT_EQ(g->getTextRotate(g.d.getDict()), 90);
  Fixture s("/Subtype /Stamp /Rotate 450 /Rect [0 0 10 10]");
  EXPECT_EQ(s->getTextRotate(s.d.getDict()), 450);
}

TEST(AnnotStyle, ArrowsContentsDate) {
  Fixture line("/Subtype /Line /Rect [0 0 10 10] /LE [/OpenArrow /Circle]");
  // Index 7 answers the second ending and does not run past the two-element array.
  std::unique_ptr<GString> e0(line->getArrow(line.d.getDict(), 0)), e1(line->getArrow(line.d.getDict(), 7));
  EXPECT_STREQ(e0->getCString(), "OpenArrow");
  EXPECT_STREQ(e1->getCString(), "Circle");
  EXPECT_EQ(line->setArrow(line.d.getDict(), "Butt", "None"), 1);
  EXPECT_EQ(line.get("LE"), "[/Butt /None]");
  // One null ending removes the whole LE, and that still counts as success.
  EXPECT_EQ(line->setArrow(line.d.getDict(), "Butt", nullptr), 1);
  EXPECT_EQ(line.get("LE"), "-");
  // A square has no line endings: the getter gives null and the setter 0, yet the stray LE is gone
  // afterwards.
  Fixture sq("/Subtype /Square /Rect [0 0 10 10] /LE [/Butt /Butt]");
  EXPECT_EQ(sq->getArrow(sq.d.getDict(), 0), nullptr);
  EXPECT_EQ(sq->setArrow(sq.d.getDict(), "Butt", "Butt"), 0);
  EXPECT_EQ(sq.get("LE"), "-");

  Fixture t("/Subtype /Text /Rect [0 0 10 10] /Contents (a) /RC (<b/>)");
  // Empty contents remove the entry instead of storing an empty string, and the rich text goes
  // with it so that it cannot keep showing the old words.
  t->setContents(t.d.getDict(), new GString(""));
  EXPECT_EQ(t.get("Contents"), "-");
  EXPECT_EQ(t.get("RC"), "-");
  t->setContents(t.d.getDict(), new GString("new"));
  EXPECT_EQ(t.get("Contents"), "(new)");
  t->setModifiedTime(t.d.getDict(), new GString("D:20260101"));
  EXPECT_EQ(t.get("M"), "(D:20260101)");
}
