// Widget appearances with the real text writer (the builtin Helvetica):
// password asterisks, comb cells, list-box rows with the highlight and the
// common shrunk size, combo box texts, captions and the fonts entered in
// the appearance's resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>

#include "PdfBuilder.h"
#include "TextWriterTestUtil.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/PDFTextExporter.h"
#include "pdf/annot/Annot.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"

using twtest::TextWriterDoc;

namespace {

// Puts a widget into a small in-memory document, lets Annot generate its appearance through the
// real exporter, and searches the resulting content stream for exact operators and hex strings.
// Widget keeps the document, the fetched dictionary and the annotation together, and its
// generate() returns the stream decoded to text. The icon test builds its own document, as it
// needs a second object. Expected text is literal, so a change in number format or operator order
// fails here.
std::string decoded(Object &o) {
  std::string out;
  if (!o.isStream()) return "(none)";
  Stream *s = o.getStream();
  s->reset();
  // c is an int so that EOF stays distinct from a data byte of 0xff.
  for (int c; (c = s->getChar()) != EOF;) out += (char)c;
  s->close();
  return out;
}

// Object 10 is the widget; the AcroForm's DA is "/Helv 0 Tf 0 g".
struct Widget {
  explicit Widget(const std::string &dict)
      : d({}, "",
          zztest::PdfBuilder::documentWith(1, "/AcroForm << /Fields [10 0 R] /DA (/Helv 0 Tf 0 g) >>",
                                           {{10, "<< /Type /Annot /Subtype /Widget /T (w) " + dict + " >>"}})) {
    // The dictionary has to be fetched before the Annot is made from it.
    d.doc()->getXRef()->fetch(10, 0, &dict_);
    Ref ref{10, 0};
    annot = std::make_unique<Annot>(d.doc(), dict_.getDict(), &ref, 1, 0);
  }
  // A state of 1 returns the on appearance, 0 the off appearance, and the default -1 the single
  // normal one.
  std::string generate(int state = -1) {
    Object *af = d.doc()->getCatalog()->getAcroForm();
    // The same dictionary is passed twice because field and widget are merged into one object
    // here.
    EXPECT_EQ(annot->generateFieldAppearance(dict_.getDict(), dict_.getDict(), af->getDict(), d.exporter(), state), 1);
    return decoded(state == 1 ? annot->appearanceOn : state == 0 ? annot->appearanceOff : annot->appearance);
  }
  // The order of members matters: d is built first, and annot, which was made from d and dict_, is
  // destroyed first.
  TextWriterDoc d;
  Object dict_;
  std::unique_ptr<Annot> annot;
};

int count(const std::string &s, const std::string &what) {
  int n = 0;
  // Counts matches that do not overlap. what must not be empty, or the position would never
  // advance and the loop would not end.
  for (size_t at = 0; (at = s.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return (char)std::tolower(c); });
  return s;
}

} // namespace

TEST(FieldAppearanceExport, TextFields) {
  struct Case {
    const char *name;
    std::string dict;
    std::vector<std::string> has;
    std::vector<std::string> hasNot;
  } cases[] = {
      {"plain text in marked content, fill colour first",
       "/Rect [0 0 100 20] /FT /Tx /V (AB) /DA (/Helv 10 Tf 0 0 1 rg)",
       {"%\n/Tx BMC\n0.000 0.000 1.000 rg\nq 1 0 0 1 1.0000 1.0000 cm\nq\nBT\n", "<4142>", "ET\nQ\nQ\nEMC\n"},
       {" re\nW n\nBT"}},
      {"password: one asterisk a character",
       "/Rect [0 0 100 20] /FT /Tx /Ff 8192 /V (abc) /DA (/Helv 10 Tf 0 g)",
       {"<2a2a2a>"},
       {"<616263>"}},
      {"a default value when there is no value", "/Rect [0 0 100 20] /FT /Tx /DV (AB)", {"<4142>"}, {}},
      {"a text longer than MaxLen is cut",
       "/Rect [0 0 100 20] /FT /Tx /MaxLen 2 /V (ABAB) /DA (/Helv 10 Tf 0 g)",
       {"<4142>"},
       {"<41424142>"}},
  };
  for (const Case &c : cases) {
    Widget w(c.dict);
    // Output and expected text are both lowered, so the case of hex digits does not matter.
    // Operators lose their case too: BT is searched for as bt.
    const std::string out = lower(w.generate());
    for (const std::string &s : c.has)
      EXPECT_NE(out.find(lower(s)), std::string::npos) << c.name << ": " << s << "\n" << out;
    for (const std::string &s : c.hasNot)
      EXPECT_EQ(out.find(lower(s)), std::string::npos) << c.name << ": " << s << "\n" << out;
  }
}

TEST(FieldAppearanceExport, CombCells) {
  Widget w("/Rect [0 0 101 20] /FT /Tx /Ff 16777216 /MaxLen 5 /V (ABABABA) /DA (/Helv 10 Tf 0 g) /MK << /BC [0] >>");
  const std::string out = w.generate();
  // Four dividers, five glyphs each in a cell of its own, the rest cut.
  EXPECT_EQ(count(out, " l\n"), 4) << out;
  EXPECT_EQ(count(out, "Tj"), 5) << out;
  // Strings of exactly one glyph prove that each cell is shown on its own: three <41> and two
  // <42>, where a joined run would match neither.
  EXPECT_EQ(count(out, "<41>") + count(out, "<42>"), 5) << out;
}

TEST(FieldAppearanceExport, ListBoxRows) {
  Widget w("/Rect [0 0 100 60] /FT /Ch /Opt [(A) (B) (AB)] /I [1] /DA (/Helv 10 Tf 0 g)");
  const std::string out = w.generate();
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(out.rfind("%\n/Tx BMC\nq\n0.000 0.000 0.000 rg\n", 0), 0u) << out;
  // Rows of 11 points from the top; the second row is selected.
  EXPECT_NE(out.find("q\n0.600 0.757 0.855 rg\n0.00 38.00 100.00 11.00 re f\nQ\n"), std::string::npos) << out;
  EXPECT_EQ(count(out, "re f"), 1);
  EXPECT_EQ(count(out, "Tj"), 3);
  EXPECT_EQ(out.substr(out.size() - 6), "Q\nEMC\n");

  // A fill colour that rounds to the highlight's bytes: gray instead.
  Widget same("/Rect [0 0 100 60] /FT /Ch /Opt [(A) (B)] /V (B) /DA (/Helv 10 Tf 0.6 0.757 0.855 rg)");
  // There is no /I here, so /V picks the row. Text in the highlight's own colour would vanish on
  // it, hence the gray.
  EXPECT_NE(same.generate().find("q\n0.5 g\n0.00 38.00 100.00 11.00 re f\nQ\n"), std::string::npos);

  // The top index scrolls; one past the options shows no row.
  Widget top("/Rect [0 0 100 60] /FT /Ch /Opt [(A) (B) (AB)] /TI 2 /DA (/Helv 10 Tf 0 g)");
  // With /TI 2 the third of three options is the first one shown, which leaves a single row.
  EXPECT_EQ(count(top.generate(), "Tj"), 1);
  // The largest 32-bit int: adding to it in a row calculation would overflow, so it has to be
  // ruled out beforehand.
  Widget huge("/Rect [0 0 100 60] /FT /Ch /Opt [(A) (B)] /TI 2147483647 /DA (/Helv 10 Tf 0 g)");
  EXPECT_EQ(count(huge.generate(), "Tj"), 0);
  // A negative top index counts as 0, so both rows appear.
  Widget negative("/Rect [0 0 100 60] /FT /Ch /Opt [(A) (B)] /TI -5 /DA (/Helv 10 Tf 0 g)");
  EXPECT_EQ(count(negative.generate(), "Tj"), 2);
}

TEST(FieldAppearanceExport, ListBoxShrinksAllRowsAlike) {
  // Size 0 in the DA asks for automatic sizing. The long middle option sets the size that all
  // three rows share.
  Widget w("/Rect [0 0 60 60] /FT /Ch /Opt [(A) (ABABABABABABAB) (ABABAB)] /DA (/Helv 0 Tf 0 g)");
  const std::string out = w.generate();
  std::regex tf("/Helv ([0-9.]+) Tf");
  std::vector<double> sizes;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), tf); it != std::sregex_iterator(); ++it) {
    sizes.push_back(std::stod((*it)[1]));
  }
  ASSERT_EQ(sizes.size(), 3u) << out;
  // The sizes are read back from printed text, so equal sizes compare equal exactly.
  for (double s : sizes) EXPECT_EQ(s, sizes[0]);
  EXPECT_LT(sizes[0], 12);
  Widget short_("/Rect [0 0 200 60] /FT /Ch /Opt [(A) (B)] /DA (/Helv 0 Tf 0 g)");
  // When every option fits the size is 12, which is why anything below 12 above proves shrinking.
  EXPECT_NE(short_.generate().find("/Helv 12.00 Tf"), std::string::npos);
}

TEST(FieldAppearanceExport, ComboTexts) {
  struct Case {
    const char *dict;
    const char *hex;
  } cases[] = {
      {"/V (2) /Opt [[(1) (One)] [(2) (Two)]]", "<54776f>"},
      {"/V (2) /Opt [[(1) (One)] [(2) (Two)]] /I [0]", "<4f6e65>"},
      {"/V (x) /Opt [(A) (B)] /I [1]", "<42>"},
      {"/V (AB) /Opt [(A)] /I [9]", "<4142>"},
  };
  for (const Case &c : cases) {
    // In the first case /V holds the export value 2 and its display text Two is shown. Next, /I
    // wins over /V: index 0 shows One, and index 1 shows B even though x is no option. Index 9 is
    // out of range, so the text falls back to /V.
    Widget w(std::string("/Rect [0 0 100 20] /FT /Ch /Ff 131072 /DA (/Helv 10 Tf 0 g) ") + c.dict);
    EXPECT_NE(lower(w.generate()).find(c.hex), std::string::npos) << c.dict;
  }
  Widget formatted("/Rect [0 0 100 20] /FT /Ch /Ff 131072 /DA (/Helv 10 Tf 0 g) /V (AB)");
  // A formatted value replaces /V in the appearance, so BA is written as <4241>; the red flag
  // overrides the DA's 0 g.
  formatted.annot->formattedValue = std::make_unique<GString>("BA");
  formatted.annot->formattedValueRed = 1;
  const std::string out = lower(formatted.generate());
  EXPECT_NE(out.find("1.000 0.000 0.000 rg"), std::string::npos) << out;
  EXPECT_NE(out.find("<4241>"), std::string::npos) << out;
}

TEST(FieldAppearanceExport, PushButtonCaptionAndResources) {
  Widget w("/Rect [0 0 80 20] /FT /Btn /Ff 65536 /DA (/Helv 10 Tf 0 g) /MK << /CA (AB) >>");
  const int embedding = w.d.tw()->GetFontEmbedding();
  const std::string out = lower(w.generate());
  EXPECT_NE(out.find("<4142>"), std::string::npos) << out;
  EXPECT_EQ(out.find("/tx bmc"), std::string::npos) << out;
  // The setting belongs to the text writer and outlasts this appearance, so generating must leave
  // it as it was found.
  EXPECT_EQ(w.d.tw()->GetFontEmbedding(), embedding);
  Object res, font, procs;
  Dict *sd = w.annot->appearance.streamGetDict();
  ASSERT_TRUE(sd->lookup("Resources", &res)->isDict());
  EXPECT_TRUE(res.dictLookup("Font", &font)->isDict());
  EXPECT_EQ(font.dictGetLength(), 1);
  ASSERT_TRUE(res.dictLookup("ProcSet", &procs)->isArray());
  EXPECT_EQ(procs.arrayGetLength(), 2);
  EXPECT_EQ(w.annot->appearanceBuffer, nullptr);
}

TEST(FieldAppearanceExport, PushButtonIcon) {
  // Caption below a 10 by 10 icon in an 80 by 40 button: the icon scaled
  // by 3 into the 80 by 30 area above a 10-point caption, centred.
  struct Case {
    const char *mk;
    const char *placed;
  } cases[] = {
      {"/CA (AB) /TP 2", "q 3.0000 0 0 3.0000 25.0000 10.0000 cm /FRM Do Q\n"},
      {"/CA (AB) /TP 1 /IF << /S /A >>", "q 8.0000 0 0 4.0000 0.0000 0.0000 cm /FRM Do Q\n"},
      {"/CA (AB) /TP 4", "q 4.0000 0 0 4.0000 0.0000 0.0000 cm /FRM Do Q\n"},
  };
  // Second case: /S /A scales each axis alone, 80 / 10 = 8 and 40 / 10 = 4. Third case: the
  // smaller factor, 4, serves both axes and the icon stands at the left edge. In the first case 30
  // / 10 = 3 makes it 30 wide, so x is (80 - 30) / 2 = 25.
  for (const Case &c : cases) {
    TextWriterDoc d({}, "",
                    zztest::PdfBuilder::documentWith(
                        1, "/AcroForm << /Fields [10 0 R] >>",
                        {{10, std::string("<< /Type /Annot /Subtype /Widget /Rect [0 0 80 40] /FT /Btn /Ff 65536 "
                                          "/DA (/Helv 10 Tf 0 g) /MK << /I 11 0 R ") +
                                  c.mk + " >> >>"},
                         {11, zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 10 10]",
                                                             "0 0 10 10 re f")}}));
    Object dict;
    d.doc()->getXRef()->fetch(10, 0, &dict);
    Ref ref{10, 0};
    Annot a(d.doc(), dict.getDict(), &ref, 1, 0);
    // No AcroForm dictionary is passed, so the font and size have to come from the widget's own
    // DA.
    ASSERT_EQ(a.generateFieldAppearance(dict.getDict(), dict.getDict(), nullptr, d.exporter(), -1), 1);
    const std::string out = decoded(a.appearance);
    EXPECT_EQ(out.rfind(std::string("%\nq \n") + c.placed, 0), 0u) << c.mk << "\n" << out;
    Object res, xobj, frm;
    a.appearance.streamGetDict()->lookup("Resources", &res);
    ASSERT_TRUE(res.dictLookup("XObject", &xobj)->isDict());
    // Looked up without following the reference, which shows that /FRM names the icon object 11
    // itself and not a copy.
    EXPECT_EQ(xobj.dictLookupNF("FRM", &frm)->getRefNum(), 11);
    // The caption goes with the icon except for TP 1.
    EXPECT_EQ(lower(out).find("<4142>") != std::string::npos, std::string(c.mk).find("/TP 1") == std::string::npos)
        << c.mk;
  }
}
