// The text writer's layout as literal content: single lines with and
// without blanks, right-to-left text beside digits, shrinking in both
// modes, comb cells, word wrap, vertical alignment, empty lines, the four
// rotations of a text box; measuring against drawing; font choice per
// character and the fonts entered in the resource dictionary.
//
// Expected numbers come from the fonts' widths by hand: Helvetica A 667,
// B 667, space 278, digits 556, o n e 556, t 278, w 722, ascent 718,
// descent -207; the test fonts' advances are in TextWriterTestUtil.h.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ErrorCapture.h"
#include "TextWriterTestUtil.h"
#include "diDAZWriter/PDFDisplayFont.h"
#include "diDAZWriter/PDFTextExporter.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "pdf/core/Object.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/font/GfxFont.h"
#include "util/GString.h"

namespace {

using twtest::TextWriterDoc;

struct Drawn {
  std::string content;
  double width = -1, height = -1, size = -1;
};

Drawn draw(PDFTextExporter *tw, const std::wstring &s, double x1, double y1, double x2, double y2, unsigned flags,
           int comb = 0, Object *fontRes = nullptr, bool measureOnly = false) {
  std::wstring buf = s;
  XBuffer out(0u, 0u);
  Drawn d;
  EXPECT_EQ(tw->PDFDrawText(fontRes, measureOnly ? nullptr : &out, buf.data(), (int)buf.size(), x1, y1, x2, y2, flags,
                            &d.width, &d.height, &d.size, comb),
            1);
  d.content.assign(static_cast<const char *>(out.GetData()) ? static_cast<const char *>(out.GetData()) : "",
                   out.GetLength());
  return d;
}

// The part between the prologue and the epilogue.
std::string body(const std::string &content) {
  const std::string open = "BT\n100 Tz\n0 Tc\n";
  const size_t from = content.find(open);
  const size_t to = content.rfind("ET\nQ\n");
  if (from == std::string::npos || to == std::string::npos) return "(unexpected: " + content + ")";
  return content.substr(from + open.size(), to - from - open.size());
}

class BuiltinLayout : public ::testing::Test {
protected:
  // No configured font: the builtin Helvetica is the only font.
  TextWriterDoc d{{}, ""};
  PDFTextExporter *tw = d.tw();
};

TEST_F(BuiltinLayout, OneLineWithAndWithoutBlanks) {
  tw->SetFontSize(12);
  Drawn ab = draw(tw, L"AB", 0, 0, 100, 20, textSingleLine);
  EXPECT_EQ(ab.content, "q\n0.000 0.000 100.000 20.000 re\nW n\nBT\n100 Tz\n0 Tc\n/Helv 12.00 Tf\n"
                        "1.0 0.0 0.0 1.0 0.0000 11.3900 Tm\n<4142>Tj\nET\nQ\n");
  EXPECT_DOUBLE_EQ(ab.width, 16.00);
  EXPECT_DOUBLE_EQ(ab.height, 11.10);
  EXPECT_DOUBLE_EQ(ab.size, 12.00);
  EXPECT_EQ(body(draw(tw, L"A B", 0, 0, 100, 20, textSingleLine).content),
            "/Helv 12.00 Tf\n1.0 0.0 0.0 1.0 0.0000 11.3900 Tm\n<41>Tj\n11.33 0.00 Td <42>Tj\n");
  // A blank first: the glyph after it moves by its advance.
  EXPECT_EQ(body(draw(tw, L" B", 0, 0, 100, 20, textSingleLine).content),
            "/Helv 12.00 Tf\n1.0 0.0 0.0 1.0 0.0000 11.3900 Tm\n3.33 0.00 Td <42>Tj\n");
  // A character no installed font has (Ethiopic) takes its neighbour's
  // font, writes nothing and has no advance: every glyph is then written
  // alone, and the call fails, naming the character.
  {
    std::wstring lost = L"A\u1230B";
    XBuffer out(0u, 0u);
    zztest::ErrorCapture errors;
    EXPECT_EQ(
        tw->PDFDrawText(nullptr, &out, lost.data(), 3, 0, 0, 100, 20, textSingleLine, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_TRUE(errors.contains("No installed font has the characters U+1230")) << errors.all();
    EXPECT_EQ(body(std::string(static_cast<const char *>(out.GetData()), out.GetLength())),
              "/Helv 12.00 Tf\n1.0 0.0 0.0 1.0 0.0000 11.3900 Tm\n<41>Tj\n8.00 0.00 Td <42>Tj\n");
  }
  // Centred and right-aligned; no clip rectangle with 0x100.
  EXPECT_EQ(body(draw(tw, L"AB", 0, 0, 100, 20, textSingleLine | textAlignCenter).content),
            "/Helv 12.00 Tf\n1.0 0.0 0.0 1.0 42.0000 11.3900 Tm\n<4142>Tj\n");
  const Drawn right = draw(tw, L"AB", 0, 0, 100, 20, textSingleLine | textAlignRight | textNoClip);
  EXPECT_EQ(right.content.find(" re\n"), std::string::npos);
  EXPECT_NE(right.content.find("1.0 0.0 0.0 1.0 84.0000 11.3900 Tm\n"), std::string::npos);
}

TEST_F(BuiltinLayout, SettingsInThePrologue) {
  tw->SetFontSize(10);
  tw->SetSpread(50);
  tw->SetCharSpace(10);
  tw->SetRender(1, 0.5);
  const Drawn d1 = draw(tw, L"AB", 0, 0, 100, 20, textSingleLine);
  EXPECT_EQ(d1.content.substr(0, d1.content.find("/Helv")),
            "q\n0.000 0.000 100.000 20.000 re\nW n\nBT\n50 Tz\n0.50 w 1 Tr\n1.00 Tc\n");
  // Half-width glyphs and half the spacing: 1000 * 667 / 1000 / 2 + 50.
  EXPECT_DOUBLE_EQ(d1.width, 7.66);
  tw->SetRender(3, 0);
  EXPECT_NE(draw(tw, L"AB", 0, 0, 100, 20, textSingleLine).content.find("BT\n50 Tz\n3 Tr\n"), std::string::npos);
}

TEST_F(BuiltinLayout, ShrinkingASingleLine) {
  tw->SetFontSize(12);
  // Too wide: the size becomes F * W / T when the height then fits.
  Drawn wide = draw(tw, L"AB", 0, 0, 10, 20, textSingleLine | textShrinkToFit);
  EXPECT_DOUBLE_EQ(wide.size, 7.50);
  EXPECT_DOUBLE_EQ(wide.width, 10.00);
  EXPECT_NE(wide.content.find("/Helv 7.50 Tf\n"), std::string::npos);
  EXPECT_DOUBLE_EQ(draw(tw, L"AB", 0, 0, 10, 20, textSingleLine | textShrinkToFit | textShrinkWidthOnly).size, 7.50);
  // Fitting in width but not in height: only the full fit mode shrinks.
  EXPECT_DOUBLE_EQ(draw(tw, L"AB", 0, 0, 100, 5, textSingleLine | textShrinkToFit).size, 5.40);
  EXPECT_DOUBLE_EQ(draw(tw, L"AB", 0, 0, 100, 5, textSingleLine | textShrinkToFit | textShrinkWidthOnly).size, 12);
  EXPECT_DOUBLE_EQ(draw(tw, L"AB", 0, 0, 100, 5, textSingleLine).size, 12);
}

TEST_F(BuiltinLayout, ShrinkingSeveralLines) {
  tw->SetFontSize(10);
  // "one two" needs two lines of 10 pt (22 pt); the box holds 15 pt. Sizes
  // go down by 0.1 pt until two lines fit: L + 1.2 L <= 15 at 6.8 pt.
  Drawn d1 = draw(tw, L"one two", 0, 0, 20, 15, textShrinkToFit);
  EXPECT_DOUBLE_EQ(d1.size, 6.80);
  EXPECT_DOUBLE_EQ(d1.height, 14.96);
  // In a wider box the text fits on one line first, at 8.5 pt.
  Drawn d2 = draw(tw, L"one two", 0, 0, 30, 15, textShrinkToFit);
  EXPECT_DOUBLE_EQ(d2.size, 8.50);
  EXPECT_DOUBLE_EQ(d2.height, 8.50);
  // A huge size shrinks without a pass per step.
  tw->SetFontSize(1e9);
  EXPECT_DOUBLE_EQ(draw(tw, L"one two", 0, 0, 20, 15, textShrinkToFit).size, 6.80);
  tw->SetFontSize(10);
  // Never below 1 pt, and never below a start size under 1 pt.
  EXPECT_DOUBLE_EQ(draw(tw, L"one two one two one two", 0, 0, 1, 1, textShrinkToFit).size, 1.00);
  tw->SetFontSize(0.5);
  EXPECT_DOUBLE_EQ(draw(tw, L"one two one two", 0, 0, 1, 0.1, textShrinkToFit).size, 0.50);
}

TEST_F(BuiltinLayout, CombCells) {
  tw->SetFontSize(12);
  const Drawn comb = draw(tw, L"12", 0, 0, 100, 20, textSingleLine | textAlignRight, 5);
  EXPECT_EQ(body(comb.content), "/Helv 12.00 Tf\n1.0 0.0 0.0 1.0 66.6650 11.3900 Tm\n<31>Tj\n"
                                "1.0 0.0 0.0 1.0 86.6650 11.3900 Tm\n<32>Tj\n");
  EXPECT_NE(draw(tw, L"12", 0, 0, 100, 20, textSingleLine | textAlignCenter, 5).content.find(" 26.6650 11.3900 Tm"),
            std::string::npos);
  EXPECT_NE(draw(tw, L"12", 0, 0, 100, 20, textSingleLine, 5).content.find(" 6.6650 11.3900 Tm"), std::string::npos);
}

TEST_F(BuiltinLayout, WordWrapAndLines) {
  tw->SetFontSize(10);
  const Drawn two = draw(tw, L"one two", 0, 0, 30, 40, 0);
  EXPECT_EQ(body(two.content), "/Helv 10.00 Tf\n1.0 0.0 0.0 1.0 0.0000 32.8200 Tm\n<6F6E65>Tj\n"
                               "1.0 0.0 0.0 1.0 0.0000 20.8200 Tm\n<74776F>Tj\n");
  EXPECT_DOUBLE_EQ(two.height, 22.00); // L + P
  EXPECT_DOUBLE_EQ(two.width, 19.46);  // "one " with its blank
  // A continuation line drops its leading blanks; wrapping anywhere keeps
  // them.
  const Drawn blanks = draw(tw, L"one      two", 0, 0, 25, 40, 0);
  EXPECT_NE(blanks.content.find(" 0.0000 20.8200 Tm\n<74776F>Tj\n"), std::string::npos) << blanks.content;
  const Drawn anywhere = draw(tw, L"onetwo", 0, 0, 20, 40, textWrapAnywhere);
  EXPECT_EQ(body(anywhere.content), "/Helv 10.00 Tf\n1.0 0.0 0.0 1.0 0.0000 32.8200 Tm\n<6F6E6574>Tj\n"
                                    "1.0 0.0 0.0 1.0 0.0000 20.8200 Tm\n<776F>Tj\n");
  // A word longer than the line is cut where it stops fitting.
  EXPECT_NE(draw(tw, L"onetwoone", 0, 0, 20, 40, 0).content.find("<6F6E6574>Tj\n"), std::string::npos);
  // Empty lines write nothing but count.
  EXPECT_DOUBLE_EQ(draw(tw, L"A\n\nB", 0, 0, 100, 100, 0).height, 10 + 2 * 12);
  EXPECT_DOUBLE_EQ(draw(tw, L"AB\n", 0, 0, 100, 100, 0).height, 10 + 12);
  EXPECT_EQ(body(draw(tw, L"A\n\nB", 0, 0, 100, 100, 0).content),
            "/Helv 10.00 Tf\n1.0 0.0 0.0 1.0 0.0000 92.8200 Tm\n<41>Tj\n1.0 0.0 0.0 1.0 0.0000 68.8200 Tm\n<42>Tj\n");
  // A lone CR is a line end; tabs are blanks.
  EXPECT_DOUBLE_EQ(draw(tw, L"A\rB", 0, 0, 100, 100, 0).height, 22);
  EXPECT_EQ(body(draw(tw, L"A\tB", 0, 0, 100, 100, textSingleLine).content),
            body(draw(tw, L"A B", 0, 0, 100, 100, textSingleLine).content));
}

TEST_F(BuiltinLayout, VerticalAlignment) {
  tw->SetFontSize(12);
  // At the bottom the baseline stands above the box bottom by the descent
  // share of the line height: 11.10 * 207 / 925.
  EXPECT_NE(draw(tw, L"AB", 0, 0, 100, 20, textSingleLine | textAlignBottom).content.find("0.0000 2.4800 Tm"),
            std::string::npos);
  EXPECT_NE(draw(tw, L"AB", 0, 0, 100, 20, textSingleLine | textAlignVCenter).content.find("0.0000 6.9400 Tm"),
            std::string::npos);
  // Several lines: the block moves down by the room left (or half of it).
  EXPECT_NE(draw(tw, L"AB", 0, 0, 100, 20, textAlignBottom).content.find("0.0000 3.3900 Tm"), std::string::npos);
  EXPECT_NE(draw(tw, L"AB", 0, 0, 100, 20, textAlignVCenter).content.find("0.0000 7.3900 Tm"), std::string::npos);
}

TEST_F(BuiltinLayout, FourRotationsOfATextBox) {
  tw->SetFontSize(12);
  struct Case {
    int rotation;
    const char *cm;
    const char *box;
  };
  const Case cases[] = {
      {0, "q 1 0 0 1 10.0000 20.0000 cm\n", "0.000 0.000 100.000 40.000 re\n"},
      {90, "q 0 1 -1 0 110.0000 20.0000 cm\n", "0.000 0.000 40.000 100.000 re\n"},
      {180, "q -1 0 0 -1 110.0000 60.0000 cm\n", "0.000 0.000 100.000 40.000 re\n"},
      {270, "q 0 -1 1 0 10.0000 60.0000 cm\n", "0.000 0.000 40.000 100.000 re\n"},
      {45, "q 1 0 0 1 10.0000 20.0000 cm\n", "0.000 0.000 100.000 40.000 re\n"},
  };
  for (const Case &c : cases) {
    std::wstring s = L"AB";
    XBuffer out(0u, 0u);
    double w = -1, h = -1, size = -1;
    // The text drawn whole: the result of the drawing.
    EXPECT_EQ(
        tw->PDFDrawTextBox(nullptr, &out, s.data(), 2, c.rotation, 10, 20, 110, 60, textSingleLine, &w, &h, &size, 0),
        1);
    const std::string content(static_cast<const char *>(out.GetData()), out.GetLength());
    EXPECT_EQ(content.substr(0, strlen(c.cm)), c.cm) << c.rotation;
    EXPECT_EQ(content.substr(strlen(c.cm), 2 + strlen(c.box)), std::string("q\n") + c.box) << c.rotation;
    EXPECT_EQ(content.substr(content.size() - 7), "ET\nQ\nQ\n") << c.rotation;
    EXPECT_DOUBLE_EQ(w, 16.00);
    double mw = -1, mh = -1, ms = -1;
    tw->PDFDrawTextBox(nullptr, nullptr, s.data(), 2, c.rotation, 10, 20, 110, 60, textSingleLine, &mw, &mh, &ms, 0);
    EXPECT_EQ(mw, w);
    EXPECT_EQ(mh, h);
    EXPECT_EQ(ms, size);
  }
}

TEST_F(BuiltinLayout, MeasuringGivesWhatDrawingGives) {
  struct Case {
    const wchar_t *text;
    double w, h;
    unsigned flags;
    int comb;
  };
  const Case cases[] = {
      {L"AB", 100, 20, textSingleLine, 0},
      {L"AB", 10, 20, textSingleLine | textShrinkToFit, 0},
      {L"one two one two", 30, 15, textShrinkToFit, 0},
      {L"one two\n\nthree", 40, 100, textAlignCenter, 0},
      {L"onetwothree", 20, 100, textWrapAnywhere | textAlignRight, 0},
      {L"12", 100, 20, textSingleLine, 5},
  };
  tw->SetFontSize(10);
  for (const Case &c : cases) {
    const Drawn drawn = draw(tw, c.text, 0, 0, c.w, c.h, c.flags, c.comb);
    const Drawn measured = draw(tw, c.text, 0, 0, c.w, c.h, c.flags, c.comb, nullptr, true);
    EXPECT_EQ(measured.content, "");
    EXPECT_EQ(measured.width, drawn.width) << c.text;
    EXPECT_EQ(measured.height, drawn.height) << c.text;
    EXPECT_EQ(measured.size, drawn.size) << c.text;
  }
  std::wstring empty;
  XBuffer out(0u, 0u);
  EXPECT_EQ(tw->PDFDrawText(nullptr, &out, empty.data(), 0, 0, 0, 10, 10, 0, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(tw->PDFDrawText(nullptr, &out, nullptr, 3, 0, 0, 10, 10, 0, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(out.GetLength(), 0u);
}

TEST(TextLayoutRTL, HebrewBesideDigits) {
  TextWriterDoc d({{"hebrew.ttf", zztest::trueTypeFont(twtest::hebrewSpec())}},
                  "fontFile __DEFAULT_EMBEDDING_TT__ {hebrew.ttf}\n");
  PDFTextExporter *tw = d.tw();
  tw->SetFontSize(10);
  Object res;
  res.initDict(d.doc()->getXRef());
  const Drawn drawn = draw(tw, L"\u05d0\u05d1\u05d2 123", 0, 0, 200, 20, textSingleLine, 0, &res);
  // Right-aligned; the digits keep their order left of the reversed
  // letters; the blank goes with the letters.
  EXPECT_EQ(body(drawn.content), "/HebrewTest 10.00 Tf\n1.0 0.0 0.0 1.0 166.0000 12.0000 Tm\n<313233>Tj\n"
                                 "/__DEFAULT_EMBEDDING_TT__-Identity-H 10.00 Tf\n"
                                 "1.0 0.0 0.0 1.0 181.0000 12.0000 Tm\n2.50 0.00 Td <002500240023>Tj\n");
  ASSERT_EQ(res.dictGetLength(), 2);
  EXPECT_STREQ(res.dictGetKey(0), "HebrewTest");
  EXPECT_STREQ(res.dictGetKey(1), "__DEFAULT_EMBEDDING_TT__-Identity-H");
  // Parentheses of right-to-left text are mirrored (both are in the font).
  tw->SetFontEmbedding(2);
  tw->SelectFont(nullptr, "Helv");
  const Drawn paren = draw(tw, L"\u05d0(\u05d1)", 0, 0, 200, 20, textSingleLine, 0, &res);
  EXPECT_NE(paren.content.find("<0007002400080023>Tj"), std::string::npos) << paren.content;
  EXPECT_NE(d.save(), "");
}

TEST(TextLayoutFonts, EveryKindEndsInTheResources) {
  TextWriterDoc d(
      {{"latin.ttf", zztest::trueTypeFont(twtest::latinSpec())}, {"cjk.ttf", zztest::trueTypeFont(twtest::cjkSpec())}},
      zztest::EngineParams::resourceLines() +
          "fontFile __DEFAULT_EMBEDDING_TT__ {latin.ttf}\nfontFileCC Adobe-Japan1 {cjk.ttf}\n");
  PDFTextExporter *tw = d.tw();
  tw->SetFontSize(10);
  EXPECT_TRUE(tw->HasDefaultDisplayTT());
  XRef *xref = d.doc()->getXRef();

  // Embedding mode 2: Latin and CJK both as embedded subsets.
  tw->SetFontEmbedding(2);
  EXPECT_GE(tw->SelectFont(nullptr, "Helv"), 0);
  EXPECT_TRUE(tw->GetFont(tw->GetSelectedFont())->IsIdentityH());
  Object res;
  res.initDict(xref);
  const Drawn mixed = draw(tw, L"A\u4e00", 0, 0, 200, 20, textSingleLine, 0, &res);
  EXPECT_NE(mixed.content.find("<0001>Tj"), std::string::npos) << mixed.content;
  EXPECT_NE(mixed.content.find("<0003>Tj"), std::string::npos) << mixed.content;
  ASSERT_EQ(res.dictGetLength(), 2);
  for (int i = 0; i < 2; ++i) {
    Object font;
    res.dictGetVal(i, &font);
    EXPECT_EQ(twtest::entry(font, "Subtype"), "/Type0");
    EXPECT_EQ(twtest::entry(font, "Serial"), "1") << "updated at once";
  }

  // Delayed updates: marked dirty, written by UpdateFonts.
  tw->SetFontEmbedding(2);
  tw->SetDelayedUpdateFont(1);
  tw->SelectFont(nullptr, "Helv");
  PDFDisplayFont *subset = tw->GetFont(tw->GetSelectedFont());
  Object res3;
  res3.initDict(xref);
  draw(tw, L"AB", 0, 0, 200, 20, textSingleLine, 0, &res3);
  EXPECT_TRUE(subset->IsDirty());
  tw->UpdateFonts();
  EXPECT_FALSE(subset->IsDirty());
  const std::string saved = d.save();
  ASSERT_NE(saved, "");
  EXPECT_EQ(wtest::qpdfCheck(saved), "");
}

TEST(TextLayoutFonts, PreferredCollectionGivesTheCMapFonts) {
  TextWriterDoc d(
      {{"latin.ttf", zztest::trueTypeFont(twtest::latinSpec())}, {"cjk.ttf", zztest::trueTypeFont(twtest::cjkSpec())}},
      zztest::EngineParams::resourceLines() +
          "fontFile __DEFAULT_EMBEDDING_TT__ {latin.ttf}\nfontFileCC Adobe-Japan1 {cjk.ttf}\n");
  PDFTextExporter *tw = d.tw();
  tw->SetCharCollection("Adobe-Japan1");
  tw->SetFontSize(10);
  ASSERT_GE(tw->SelectFont(nullptr, "Helv"), 0);
  PDFDisplayFont *sel = tw->GetFont(tw->GetSelectedFont());
  EXPECT_STREQ(sel->GetFontName()->getCString(), "__DEFAULT_EMBEDDING_TT__");
  EXPECT_STREQ(sel->GetEncoding()->getCString(), "UniJIS-UCS2-H");
  Object res;
  res.initDict(d.doc()->getXRef());
  // The codes are the UCS-2 values; the CJK character goes to the
  // collection's own font.
  const Drawn cmap = draw(tw, L"A\u4e00", 0, 0, 200, 20, textSingleLine, 0, &res);
  EXPECT_EQ(body(cmap.content), "/__DEFAULT_EMBEDDING_TT__-UniJIS-UCS2-H 10.00 Tf\n"
                                "1.0 0.0 0.0 1.0 0.0000 12.0000 Tm\n<0041>Tj\n"
                                "/CJKTest-UniJIS-UCS2-H 10.00 Tf\n1.0 0.0 0.0 1.0 6.0000 12.0000 Tm\n<4E00>Tj\n");
  EXPECT_EQ(res.dictGetLength(), 2);
  // A character beyond U+FFFF is not the CMap fonts': the collection's
  // embedded font takes it.
  const Drawn wide = draw(tw, L"\U00020000", 0, 0, 200, 20, textSingleLine, 0, &res);
  EXPECT_NE(wide.content.find("/CJKTest-Identity-H 10.00 Tf\n"), std::string::npos) << wide.content;
  EXPECT_NE(wide.content.find("<0007>Tj"), std::string::npos) << wide.content;
  const std::string saved = d.save();
  ASSERT_NE(saved, "");
  EXPECT_EQ(wtest::qpdfCheck(saved), "");
}

TEST(TextLayoutFonts, SelectionWithoutADefaultFont) {
  // A TrueType file stands for Helvetica; in mode 2 without builtin
  // embedding the selection is an embedded font made for that name.
  TextWriterDoc d({{"latin.ttf", zztest::trueTypeFont(twtest::latinSpec())}}, "fontFile Helvetica {latin.ttf}\n");
  PDFTextExporter *tw = d.tw();
  EXPECT_FALSE(tw->HasDefaultDisplayTT());
  tw->SetFontEmbedding(2);
  ASSERT_GE(tw->SelectFont(nullptr, "Helvetica"), 0);
  PDFDisplayFont *f = tw->GetFont(tw->GetSelectedFont());
  EXPECT_TRUE(f->IsIdentityH());
  EXPECT_EQ(f->GetBuiltin(), nullptr);
  EXPECT_EQ(tw->SelectFont(nullptr, nullptr), -1);
  EXPECT_EQ(tw->GetSelectedFont(), -1);

  // Mode 1: a resource's simple font keeps its resource name.
  tw->SetFontEmbedding(1);
  Object fonts, font, v;
  XRef *xref = d.doc()->getXRef();
  fonts.initDict(xref);
  font.initDict(xref);
  font.dictSet("Type", v.initName("Font"));
  font.dictSet("Subtype", v.initName("Type1"));
  font.dictSet("BaseFont", v.initName("Times-Roman"));
  fonts.dictSet("F1", &font);
  GfxFontDict dict(xref, nullptr, fonts.getDict());
  ASSERT_GE(tw->SelectFont(&dict, "F1"), 0);
  PDFDisplayFont *tiro = tw->GetFont(tw->GetSelectedFont());
  ASSERT_NE(tiro->GetBuiltin(), nullptr);
  EXPECT_STREQ(tiro->GetResName()->getCString(), "F1");
}

TEST(TextWriterFonts, TheExporterMakesItsTextWriter) {
  PDFExporter none(nullptr, nullptr, 0, 1);
  EXPECT_EQ(none.GetTextExporter(), nullptr);
  TextWriterDoc d({}, "");
  PDFTextExporter *first = d.tw();
  ASSERT_NE(first, nullptr);
  d.exporter()->Close();
  EXPECT_EQ(d.exporter()->GetTextExporter(), nullptr);
  d.exporter()->Init(d.writer(), 0, 1);
  EXPECT_NE(d.exporter()->GetTextExporter(), nullptr);
  d.exporter()->Init(nullptr, 0, 1);
  EXPECT_EQ(d.exporter()->GetTextExporter(), nullptr);
}

TEST(TextWriterFonts, KnownNamesGiveCollections) {
  struct Case {
    const char *name, *collection;
  };
  const Case cases[] = {{"MSMincho", "Adobe-Japan1"},
                        {"NanumGothic", "Adobe-Korea1"},
                        {"MyKoreanFont", "Adobe-Korea1"},
                        {"MyJapaneseFont", "Adobe-Japan1"},
                        {"Japananese", nullptr},
                        {"SimSun", "Adobe-GB1"},
                        {"PMingLiU", "Adobe-CNS1"},
                        {"Arial", nullptr},
                        {"msmincho", nullptr}};
  for (const Case &c : cases) {
    const char *got = PDFTextExporter::GetCollectionOfKnownFont(c.name);
    EXPECT_STREQ(got, c.collection) << c.name;
  }
  EXPECT_EQ(PDFTextExporter::GetCollectionOfKnownFont(nullptr), nullptr);
}

TEST(TextWriterFonts, PrepareDisplayFontByEmbeddingMode) {
  const std::map<std::string, std::string> files = {{"cjk.ttf", zztest::trueTypeFont(twtest::cjkSpec())}};
  const std::string lines = zztest::EngineParams::resourceLines() + "fontFile MSMincho {cjk.ttf}\n";
  {
    TextWriterDoc d(files, lines);
    GString *res = d.tw()->PrepareDisplayFont(nullptr, "MSMincho");
    ASSERT_NE(res, nullptr);
    EXPECT_STREQ(res->getCString(), "MSMincho-UniJIS-UCS2-H");
  }
  {
    TextWriterDoc d(files, lines);
    d.tw()->SetFontEmbedding(2);
    GString *res = d.tw()->PrepareDisplayFont(nullptr, "MSMincho");
    ASSERT_NE(res, nullptr);
    EXPECT_STREQ(res->getCString(), "MSMincho-Identity-H");
    EXPECT_EQ(d.tw()->PrepareDisplayFont(nullptr, "NoSuchFont"), nullptr);
  }
}

TEST(TextWriterFonts, EmbeddingFilters) {
  TextWriterDoc d({{"latin.ttf", zztest::trueTypeFont(twtest::latinSpec())}},
                  "fontFile __DEFAULT_EMBEDDING_TT__ {latin.ttf}\n");
  PDFTextExporter *tw = d.tw();
  PDFDisplayFont *simple = tw->MakeDisplayFont("__DEFAULT_EMBEDDING_TT__", nullptr, "PDFDocEncoding");
  PDFDisplayFont *subset = tw->MakeDisplayFont("__DEFAULT_EMBEDDING_TT__", nullptr, "Identity-H");
  PDFDisplayFont *builtin = tw->MakeBuiltinDisplayFont("Courier", nullptr);
  PDFDisplayFont *symbol = tw->MakeBuiltinDisplayFont("Symbol", nullptr);
  ASSERT_TRUE(simple && subset && builtin && symbol);
  struct Case {
    int mode, builtinEmbedded;
    bool simple, subset, builtin;
  };
  const Case cases[] = {{0, 0, true, false, true}, {1, 0, true, true, true},  {2, 0, false, true, false},
                        {2, 1, false, true, true}, {0, 1, true, false, true}, {1, 1, true, true, true}};
  for (const Case &c : cases) {
    tw->SetFontEmbedding(c.mode);
    tw->SetBuiltinFontsAsEmbedding(c.builtinEmbedded);
    EXPECT_EQ(tw->PassesEmbeddingFilter(simple), c.simple) << c.mode << c.builtinEmbedded;
    EXPECT_EQ(tw->PassesEmbeddingFilter(subset), c.subset) << c.mode << c.builtinEmbedded;
    EXPECT_EQ(tw->PassesEmbeddingFilter(builtin), c.builtin) << c.mode << c.builtinEmbedded;
    EXPECT_FALSE(tw->PassesEmbeddingFilter(symbol)) << "no encoding, never used";
  }
}

TEST(TextWriterFonts, FacesCachedAndRefusedByLicence) {
  zztest::TrueTypeSpec restricted = twtest::latinSpec();
  restricted.fsType = 2;
  zztest::TrueTypeSpec noOS2 = twtest::latinSpec();
  noOS2.os2 = false;
  zztest::TrueTypeSpec editable = twtest::latinSpec();
  editable.fsType = 8;
  TextWriterDoc d({{"latin.ttf", zztest::trueTypeFont(twtest::latinSpec())},
                   {"restricted.ttf", zztest::trueTypeFont(restricted)},
                   {"noos2.ttf", zztest::trueTypeFont(noOS2)},
                   {"editable.ttf", zztest::trueTypeFont(editable)}},
                  "fontFile Restricted {restricted.ttf}\n");
  PDFTextExporter *tw = d.tw();
  const std::string latin = d.path("latin.ttf");
  FT_Face tested = tw->LoadDisplayTrueTypeFont(latin.c_str(), 0, 1);
  ASSERT_NE(tested, nullptr);
  EXPECT_EQ(tw->LoadDisplayTrueTypeFont(latin.c_str(), 0, 1), tested);
  FT_Face untested = tw->LoadDisplayTrueTypeFont(latin.c_str(), 0, 0);
  ASSERT_NE(untested, nullptr);
  EXPECT_NE(untested, tested) << "a key of its own";
  EXPECT_EQ(tw->LoadDisplayTrueTypeFont(d.path("restricted.ttf").c_str(), 0, 1), nullptr);
  EXPECT_NE(tw->LoadDisplayTrueTypeFont(d.path("restricted.ttf").c_str(), 0, 0), nullptr);
  EXPECT_EQ(tw->LoadDisplayTrueTypeFont(d.path("noos2.ttf").c_str(), 0, 1), nullptr);
  EXPECT_NE(tw->LoadDisplayTrueTypeFont(d.path("editable.ttf").c_str(), 0, 1), nullptr);
  EXPECT_EQ(tw->LoadDisplayTrueTypeFont(d.path("missing.ttf").c_str(), 0, 0), nullptr);
  // A face refused for embedding makes no subset font; the plain one is
  // still there.
  EXPECT_EQ(tw->MakeDisplayFont("Restricted", nullptr, "Identity-H"), nullptr);
  EXPECT_NE(tw->MakeDisplayFont("Restricted", nullptr, "PDFDocEncoding"), nullptr);
}

} // namespace
