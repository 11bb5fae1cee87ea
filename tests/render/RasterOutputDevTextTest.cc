// Text through the raster output device: every font kind at its place,
// rendering modes, substituted standard fonts, size limits, rewritten fonts,
// and Type 3 glyphs with their cache.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>

#include "ErrorCapture.h"
#include "FontBuilder.h"
#include "MemStreams.h"
#include "PdfBuilder.h"
#include "RenderTestDoc.h"
#include "RenderTestFonts.h"
#include "TempDir.h"
#include "pdf/config/EngineConfig.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/font/GfxFont.h"
#include "pdf/gfx/GfxState.h"
#include "raster/RasterBitmap.h"
#include "raster/RasterFont.h"
#include "render/RasterOutputDev.h"
#include "render/RasterT3FontCache.h"
#include "util/GString.h"

using namespace rendertest;

namespace {

// Glyph "A" at size 100 with its origin at user (20, 50) on a 200 x 200
// page covers device columns 30..79 and rows 80..149 (the baseline is row
// 150).
void expectBarAt(RasterOutputDev *dev, const char *label, int x0 = 30, int y0 = 80) {
  InkBox box = inkBox(dev);
  EXPECT_NEAR(box.x0, x0, 1) << label;
  EXPECT_NEAR(box.x1, x0 + 49, 1) << label;
  EXPECT_NEAR(box.y0, y0, 1) << label;
  EXPECT_NEAR(box.y1, y0 + 69, 1) << label;
  EXPECT_NEAR(box.count, 50 * 70, 50 * 70 * 0.04) << label;
  Rgb mid = pixel(dev, x0 + 25, y0 + 35);
  EXPECT_EQ(mid.r, 0) << label;
}

} // namespace

TEST(RasterOutputDevText, EveryEmbeddedFontKindDrawsAtItsPlace) {
  RenderDoc doc;
  struct Case {
    const char *tag;
    unsigned int code;
  } cases[] = {{tagTrueType, 65}, {tagType1, 65}, {tagCFF, 65}, {tagCIDCFF, 100}, {tagCIDTT, 1}};
  for (const Case &c : cases) {
    for (int aa : {1, 0}) {
      DevPage p(200, 200, RGB8, 0, aa, doc.xref());
      GfxFont *font = doc.font(c.tag);
      ASSERT_NE(font, nullptr) << c.tag;
      zztest::ErrorCapture errors;
      showChar(&p.dev, p.s(), font, 100, 20, 50, c.code, 'A');
      p.dev.endTextObject(p.s());
      expectBarAt(&p.dev, c.tag);
      EXPECT_EQ(errors.count(), 0u) << c.tag << ": " << errors.all();
    }
  }
}

TEST(RasterOutputDevText, GlyphsOfAStringKeepTheirPositions) {
  RenderDoc doc;
  DevPage p(200, 200, RGB8, 0, 1, doc.xref());
  GfxFont *font = doc.font(tagTrueType);
  // "B" is two 20-unit squares at (0, 0) and (40, 40) of a 100-unit em.
  showChar(&p.dev, p.s(), font, 100, 20, 50, 65, 'A');
  showChar(&p.dev, p.s(), font, 100, 90, 50, 66, 'B');
  p.dev.endTextObject(p.s());
  EXPECT_EQ(pixel(&p.dev, 55, 115).r, 0);  // inside "A"
  EXPECT_EQ(pixel(&p.dev, 100, 140).r, 0); // "B", lower square: x 90..110, y 50..70
  EXPECT_EQ(pixel(&p.dev, 140, 100).r, 0); // upper square: x 130..150, y 90..110
  EXPECT_EQ(pixel(&p.dev, 120, 120).r, 255);
}

TEST(RasterOutputDevText, RenderingModes) {
  RenderDoc doc;
  GfxFont *font = doc.font(tagTrueType);
  struct Case {
    int mode;
    bool inside, edge;
  } cases[] = {{0, true, true}, {1, false, true}, {2, true, true}, {3, false, false}};
  for (const Case &c : cases) {
    DevPage p(200, 200, RGB8, 0, 1, doc.xref());
    p.s()->setRender(c.mode);
    p.s()->setLineWidth(2);
    p.dev.updateLineWidth(p.s());
    showChar(&p.dev, p.s(), font, 100, 20, 50, 65, 'A');
    p.dev.endTextObject(p.s());
    EXPECT_EQ(pixel(&p.dev, 55, 115).r == 0, c.inside) << c.mode;
    EXPECT_EQ(pixel(&p.dev, 30, 115).r < 128, c.edge) << c.mode;
  }
}

TEST(RasterOutputDevText, ClipModeAddsTheOutlinesAtTheEndOfTheText) {
  RenderDoc doc;
  DevPage p(200, 200, RGB8, 0, 1, doc.xref());
  p.s()->setRender(7);
  showChar(&p.dev, p.s(), doc.font(tagTrueType), 100, 20, 50, 65, 'A');
  EXPECT_EQ(inkBox(&p.dev).count, 0);
  p.dev.endTextObject(p.s());
  EXPECT_EQ(inkBox(&p.dev).count, 0);
  fillRect(&p.dev, p.s(), 0, 0, 200, 200);
  expectBarAt(&p.dev, "clip");
}

TEST(RasterOutputDevText, FontsBeyondTheSizeLimitDrawNothing) {
  RenderDoc doc;
  GfxFont *font = doc.font(tagTrueType);
  // 10 x (72 + 72) pixels: 1440.
  for (double size : {1400.0, 1500.0}) {
    DevPage p(200, 200, RGB8, 0, 1, doc.xref());
    showChar(&p.dev, p.s(), font, size, -100, 10, 65, 'A');
    p.dev.endTextObject(p.s());
    EXPECT_EQ(inkBox(&p.dev).count > 0, size < 1440) << size;
  }
}

TEST(RasterOutputDevText, SubstitutedStandardFontAndItsWidths) {
  // The engine's own configuration finds Debian's base-14 twins.
  GString *config = makeEngineConfig(zztest::EngineParams::resourceDir().c_str());
  RenderDoc doc(config->getCString());
  delete config;
  globalParams->setupBaseFonts(nullptr);
  GfxFont *helvetica = doc.font(tagBase14);
  GfxFontLoc *loc = helvetica->locateFont(doc.xref(), false);
  if (!loc) GTEST_SKIP() << "no substitute for Helvetica installed";
  delete loc;
  int widths[2];
  const char *tags[2] = {tagBase14, tagNarrow};
  for (int i = 0; i < 2; ++i) {
    DevPage p(200, 200, RGB8, 0, 1, doc.xref());
    showChar(&p.dev, p.s(), doc.font(tags[i]), 100, 20, 50, 'H', 'H');
    p.dev.endTextObject(p.s());
    InkBox box = inkBox(&p.dev);
    // Helvetica's capitals stand on the baseline and are 718 units tall.
    EXPECT_NEAR(box.y1, 149, 1) << tags[i];
    EXPECT_NEAR(box.y1 - box.y0 + 1, 72, 2) << tags[i];
    widths[i] = box.x1 - box.x0 + 1;
    ASSERT_NE(p.dev.getCurrentFont(), nullptr);
    // The unknown sans font gets the built-in substitute Helvetica (4).
    EXPECT_EQ(p.dev.getCurrentFont()->getFontFile()->getID()->substIdx, i == 0 ? -1 : 4);
  }
  // Widths at 80 % scale the glyphs by the mean of average and minimum.
  EXPECT_NEAR(widths[1], 0.8 * widths[0], 2);
}

TEST(RasterOutputDevText, ARewrittenFontNeverShowsTheOldGlyphs) {
  // Two documents whose font 10 is the same object with a new program and
  // serial, drawn by devices sharing one font engine.
  zztest::EngineParams params;
  auto makeDoc = [](int serial, const std::string &program) {
    zztest::PdfBuilder b;
    b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
    b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
    b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>", 3);
    b.addObject("<< /F10 10 0 R >>", 4);
    b.addObject("<< /Type /Font /Subtype /TrueType /BaseFont /T /Encoding /WinAnsiEncoding /Serial " +
                    std::to_string(serial) + " /FontDescriptor 20 0 R >>",
                10);
    b.addObject("<< /Type /FontDescriptor /FontName /T /Flags 32 /FontBBox [0 0 1000 1000] /FontFile2 21 0 R >>", 20);
    b.addStream("", program, 21);
    return std::make_unique<PDFDoc>(zztest::memStream(b.finishClassic("/Root 1 0 R")));
  };
  std::vector<zztest::OutlineGlyph> square = {{".notdef", {}, 500}, {"A", {{0, 0, 300, 300}}, 700}};
  auto doc1 = makeDoc(1, testTrueType());
  auto doc2 = makeDoc(2, zztest::trueTypeOutlineFont(square, {{65, 1}}));
  auto fontsOf = [](PDFDoc *d) {
    Object dict;
    d->getXRef()->fetch(4, 0, &dict);
    Ref r{4, 0};
    return std::make_unique<GfxFontDict>(d->getXRef(), &r, dict.getDict());
  };
  auto fonts1 = fontsOf(doc1.get()), fonts2 = fontsOf(doc2.get());
  DevPage first(200, 200, RGB8, 0, 1, doc1->getXRef());
  showChar(&first.dev, first.s(), fonts1->lookup("F10"), 100, 20, 50, 65, 'A');
  first.dev.endTextObject(first.s());
  expectBarAt(&first.dev, "first program");

  unsigned char white[3] = {255, 255, 255};
  RasterOutputDev second(RGB8, 1, 0, white, 1, 1);
  second.startDoc(doc2->getXRef(), first.dev.getFontEngine(), first.dev.getT3Cache());
  auto state = pageState(200, 200);
  second.startPage(1, state.get());
  second.updateAll(state.get());
  showChar(&second, state.get(), fonts2->lookup("F10"), 100, 20, 50, 65, 'A');
  second.endTextObject(state.get());
  InkBox box = inkBox(&second);
  EXPECT_NEAR(box.x1 - box.x0 + 1, 30, 1);
  EXPECT_NEAR(box.y1 - box.y0 + 1, 30, 1);
}

TEST(RasterOutputDevText, MissingGlyphsComeFromTheFallbackCIDFont) {
  const char *droid = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
  if (FILE *f = fopen(droid, "rb")) {
    fclose(f);
  } else {
    GTEST_SKIP() << "DroidSansFallback not installed";
  }
  // A CID font the document does not embed, served by a file that has "A"
  // but no hiragana; the fallback font has it.
  zztest::TempDir dir;
  std::string own = dir.write("own.ttf", testTrueType());
  zztest::EngineParams params("fontFile NoSuchCJK " + own + "\nfontFile DroidSansFallback " + droid + "\n");
  zztest::PdfBuilder b;
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
  b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>", 3);
  b.addObject("<< /F1 10 0 R >>", 4);
  b.addObject("<< /Type /Font /Subtype /Type0 /BaseFont /NoSuchCJK /Encoding /Identity-H /DescendantFonts [11 0 R] "
              "/ToUnicode 12 0 R >>",
              10);
  b.addObject("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /NoSuchCJK /CIDSystemInfo << /Registry (Adobe) "
              "/Ordering (Japan1) /Supplement 6 >> /DW 1000 >>",
              11);
  b.addStream("",
              "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def\n"
              "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
              "3 beginbfchar <0001> <0041> <0002> <3042> <0003> <0020> endbfchar\n"
              "endcmap CMapName currentdict /CMap defineresource pop end end\n",
              12);
  auto pdf = std::make_unique<PDFDoc>(zztest::memStream(b.finishClassic("/Root 1 0 R")));
  Object dict;
  pdf->getXRef()->fetch(4, 0, &dict);
  Ref r{4, 0};
  GfxFontDict fonts(pdf->getXRef(), &r, dict.getDict());
  GfxFont *font = fonts.lookup("F1");
  ASSERT_NE(font, nullptr);
  struct Case {
    unsigned int cid, unicode;
    bool ink;
  } cases[] = {{1, 'A', true}, {2, 0x3042, true}, {3, ' ', false}};
  for (const Case &c : cases) {
    DevPage p(200, 200, RGB8, 0, 1, pdf->getXRef());
    showChar(&p.dev, p.s(), font, 100, 20, 50, c.cid, c.unicode);
    p.dev.endTextObject(p.s());
    InkBox box = inkBox(&p.dev);
    EXPECT_EQ(box.count > 0, c.ink) << c.cid;
    if (c.cid == 1) expectBarAt(&p.dev, "own font");
    // The font stays the document's own after a fallback glyph.
    EXPECT_EQ(p.dev.getCurrentFont()->getFontFile()->getID()->gen, 0);
  }
}

namespace {

// A document whose font resources /F0, /F1 ... are Type 0 fonts over
// CIDFontType2 fonts the document does not embed: each entry gives the
// base font name, the descriptor flags and the ToUnicode entry ("" none,
// a name such as "/Identity-H", or the bfchar lines of a ToUnicode CMap).
struct CIDFontSpec {
  std::string name;
  int flags;
  std::string toUnicode;
  std::string ordering = "Identity";
};

class CIDFontDoc {
public:
  explicit CIDFontDoc(const std::vector<CIDFontSpec> &specs) {
    std::map<int, std::string> objects;
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";
    std::string dict = "<<";
    for (size_t i = 0; i < specs.size(); ++i) {
      const CIDFontSpec &f = specs[i];
      int num = 10 + 3 * static_cast<int>(i);
      dict += " /F" + std::to_string(i) + " " + std::to_string(num) + " 0 R";
      std::string tu;
      if (f.toUnicode.empty()) {
      } else if (f.toUnicode[0] == '/') {
        tu = " /ToUnicode " + f.toUnicode;
      } else {
        tu = " /ToUnicode " + std::to_string(num + 2) + " 0 R";
        objects[num + 2] = zztest::PdfBuilder::streamBody(
            "", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def\n"
                "1 begincodespacerange <0000> <FFFF> endcodespacerange\n" +
                    f.toUnicode + "\nendcmap CMapName currentdict /CMap defineresource pop end end\n");
      }
      objects[num] = "<< /Type /Font /Subtype /Type0 /BaseFont /" + f.name +
                     " /Encoding /Identity-H /DescendantFonts [" + std::to_string(num + 1) + " 0 R]" + tu + " >>";
      objects[num + 1] = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + f.name +
                         " /CIDSystemInfo << /Registry (Adobe) /Ordering (" + f.ordering +
                         ") /Supplement 0 >> /DW 1000 /FontDescriptor << /Type /FontDescriptor /FontName /" + f.name +
                         " /Flags " + std::to_string(f.flags) + " /FontBBox [0 0 1000 1000] >> >>";
    }
    objects[4] = dict + " >>";
    pdf = std::make_unique<PDFDoc>(zztest::memStream(zztest::PdfBuilder::documentWith(1, "", objects)));
    Object d;
    pdf->getXRef()->fetch(4, 0, &d);
    Ref r{4, 0};
    fonts = std::make_unique<GfxFontDict>(pdf->getXRef(), &r, d.getDict());
  }
  GfxFont *font(int i) { return fonts->lookup(("F" + std::to_string(i)).c_str()); }
  XRef *xref() { return pdf->getXRef(); }

private:
  std::unique_ptr<PDFDoc> pdf;
  std::unique_ptr<GfxFontDict> fonts;
};

// A font whose "A" (U+0041, glyph 1) is a 300-unit square at the origin.
std::string squareFont() {
  std::vector<zztest::OutlineGlyph> glyphs = {{".notdef", {{50, 0, 450, 500}}, 500}, {"A", {{0, 0, 300, 300}}, 700}};
  return zztest::trueTypeOutlineFont(glyphs, {{65, 1}});
}

} // namespace

TEST(RasterOutputDevText, NonEmbeddedCIDFontsDrawWithTheTwinOfTheirFamily) {
  // The regular sans twin draws "A" as the 500 x 700 bar, the bold one as a
  // 300 x 300 square; nothing is configured for Times.
  zztest::TempDir dir;
  const std::string sans = dir.write("sans.ttf", testTrueType());
  const std::string sansBold = dir.write("sansbold.ttf", squareFont());
  zztest::EngineParams params("fontFile __TTF__Helvetica " + sans + "\nfontFile __TTF__Helvetica-Bold " + sansBold +
                              "\n");
  CIDFontDoc doc({
      {"Arial,Bold", 32, "1 beginbfchar <0005> <0041> endbfchar"},
      {"Arial", 32, "/Identity-H"},
      {"ABCDEF+Helvetica-Black", 32, "1 beginbfchar <0007> <0041> endbfchar"},
      {"SomeSans", 32 | 0x40000, "1 beginbfchar <0009> <0041> endbfchar"},
      {"Arial", 32, ""},
  });
  struct Case {
    int font;
    unsigned int cid, unicode;
    int side; // 0: the bar; else the square's side in pixels
    const char *path;
  } cases[] = {
      {0, 5, 'A', 30, "sansbold.ttf"}, // ",Bold" and the ToUnicode map
      {1, 0x41, 'A', 0, "sans.ttf"},   // Identity-H ToUnicode: the codes are Unicode
      {2, 7, 'A', 30, "sansbold.ttf"}, // "-Black" is bold; the subset tag is no part of the name
      {3, 9, 'A', 30, "sansbold.ttf"}, // an unknown name: family and weight from the flags
      {4, 1, 0, 0, "sans.ttf"},        // no Unicode at all: glyph number 1
  };
  for (const Case &c : cases) {
    GfxFont *font = doc.font(c.font);
    ASSERT_NE(font, nullptr) << c.font;
    GfxFontLoc *loc = font->locateFont(doc.xref(), false);
    ASSERT_NE(loc, nullptr) << c.font;
    EXPECT_EQ(loc->fontType, fontCIDType2) << c.font;
    EXPECT_EQ(std::string(loc->path->getCString()), dir.path() + "/" + c.path) << c.font;
    delete loc;
    zztest::ErrorCapture errors;
    DevPage p(200, 200, RGB8, 0, 1, doc.xref());
    showChar(&p.dev, p.s(), font, 100, 20, 50, c.cid, c.unicode);
    showChar(&p.dev, p.s(), font, 100, 20, 50, c.cid, c.unicode);
    p.dev.endTextObject(p.s());
    if (c.side == 0) {
      expectBarAt(&p.dev, font->getName()->getCString());
    } else {
      // The square stands on the baseline (row 150) at x 20.
      InkBox box = inkBox(&p.dev);
      EXPECT_NEAR(box.x0, 20, 1) << c.font;
      EXPECT_NEAR(box.x1, 20 + c.side - 1, 1) << c.font;
      EXPECT_NEAR(box.y1, 149, 1) << c.font;
      EXPECT_NEAR(box.y1 - box.y0 + 1, c.side, 1) << c.font;
    }
    EXPECT_EQ(errors.count("Couldn't find a mapping to Unicode for font 'Arial'"), c.unicode ? 0 : 1) << c.font;
  }
}

// A CID font drawn through a substitute whose codes are not its CIDs: the
// glyph comes from the Unicode of the CID in the font's ordering, and where
// the ordering has none (Identity) or the substitute lacks its glyph
// (Japan1 CIDs 1 and 2 are the space and "!"), from the Unicode the
// ToUnicode map gives the code. In the substitute "ą" (U+0105) is the
// 500 x 700 bar, "ł" (U+0142) a 300 x 300 square at the origin, "Ę"
// (U+0118) and "Ž" (U+017D) flat bars 100 units high.
TEST(RasterOutputDevText, CIDSubstituteGlyphsByUnicodeWhereTheOrderingHasNone) {
  std::vector<zztest::OutlineGlyph> glyphs = {{".notdef", {{50, 0, 450, 500}}, 500},
                                              {"aogonek", {{100, 0, 600, 700}}, 700},
                                              {"lslash", {{0, 0, 300, 300}}, 700},
                                              {"Eogonek", {{0, 0, 900, 100}}, 1000},
                                              {"Zcaron", {{0, 600, 900, 700}}, 1000}};
  zztest::TempDir dir;
  const std::string sans =
      dir.write("sans.ttf", zztest::trueTypeOutlineFont(glyphs, {{0x105, 1}, {0x142, 2}, {0x118, 3}, {0x17D, 4}}));
  zztest::EngineParams params(zztest::EngineParams::resourceLines() + "fontFile __TTF__Helvetica " + sans + "\n");
  struct Case {
    const char *ordering;
    const char *cidChars;  // code to CID, one byte codes
    const char *toUnicode; // code to Unicode
    unsigned int cid, unicode;
    int shape; // 0 the bar, 1 the square
  } cases[] = {
      {"Identity", "4 begincidchar <01> 5 <02> 6 <05> 9 <06> 10 endcidchar",
       "4 beginbfchar <01> <0105> <02> <0142> <05> <0118> <06> <017D> endbfchar", 5, 0x105, 0},
      {"Identity", "4 begincidchar <01> 5 <02> 6 <05> 9 <06> 10 endcidchar",
       "4 beginbfchar <01> <0105> <02> <0142> <05> <0118> <06> <017D> endbfchar", 6, 0x142, 1},
      {"Japan1", "2 begincidchar <01> 1 <02> 2 endcidchar", "2 beginbfchar <01> <0105> <02> <0142> endbfchar", 1, 0x105,
       0},
      {"Japan1", "2 begincidchar <01> 1 <02> 2 endcidchar", "2 beginbfchar <01> <0105> <02> <0142> endbfchar", 2, 0x142,
       1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.ordering << " CID " << c.cid);
    const std::string info =
        std::string("/CIDSystemInfo << /Registry (Adobe) /Ordering (") + c.ordering + ") /Supplement 0 >>";
    std::map<int, std::string> objects;
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";
    objects[4] = "<< /F0 10 0 R >>";
    objects[10] = "<< /Type /Font /Subtype /Type0 /BaseFont /Arial /Encoding 12 0 R /DescendantFonts [11 0 R] "
                  "/ToUnicode 13 0 R >>";
    objects[11] = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arial " + info +
                  " /DW 1000 /FontDescriptor << /Type /FontDescriptor /FontName /Arial /Flags 32 /FontBBox [0 0 "
                  "1000 1000] >> >>";
    objects[12] = zztest::PdfBuilder::streamBody(
        "/Type /CMap /CMapName /Custom " + info,
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Custom def\n"
        "1 begincodespacerange <00> <FF> endcodespacerange\n" +
            std::string(c.cidChars) + "\nendcmap CMapName currentdict /CMap defineresource pop end end\n");
    objects[13] = zztest::PdfBuilder::streamBody(
        "", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def\n"
            "1 begincodespacerange <00> <FF> endcodespacerange\n" +
                std::string(c.toUnicode) + "\nendcmap CMapName currentdict /CMap defineresource pop end end\n");
    PDFDoc pdf(zztest::memStream(zztest::PdfBuilder::documentWith(1, "", objects)));
    Object d;
    pdf.getXRef()->fetch(4, 0, &d);
    Ref r{4, 0};
    GfxFontDict fonts(pdf.getXRef(), &r, d.getDict());
    GfxFont *font = fonts.lookup("F0");
    ASSERT_NE(font, nullptr);
    DevPage p(200, 200, RGB8, 0, 1, pdf.getXRef());
    showChar(&p.dev, p.s(), font, 100, 20, 50, c.cid, c.unicode);
    p.dev.endTextObject(p.s());
    if (c.shape == 0) {
      expectBarAt(&p.dev, c.ordering);
    } else {
      // The square stands on the baseline (row 150) at x 20.
      InkBox box = inkBox(&p.dev);
      EXPECT_NEAR(box.x0, 20, 1);
      EXPECT_NEAR(box.x1, 49, 1);
      EXPECT_NEAR(box.y0, 120, 1);
      EXPECT_NEAR(box.y1, 149, 1);
    }
  }
}

// A substitute with Unicode reaches its glyphs through Unicode first: a CID
// whose codes are CIDs (Identity-H) and that the ordering does not map
// takes the glyph of its ToUnicode value. A CID without Unicode in a font
// whose CIDs are glyph numbers (Adobe-Identity, like a non-embedded
// "ArialBlack,Bold") is the substitute's glyph of that number; in a Japan1
// font it is not. In the substitute "ą" (U+0105) is glyph 1, the 500 x 700
// bar; "ł" (U+0142) glyph 2, a 300 x 300 square; glyph 3 and glyph 300,
// which no character reaches, flat bars 100 units high.
TEST(RasterOutputDevText, CIDSubstituteGlyphsByUnicodeThenByNumber) {
  std::vector<zztest::OutlineGlyph> glyphs = {{".notdef", {}, 500},
                                              {"aogonek", {{100, 0, 600, 700}}, 700},
                                              {"lslash", {{0, 0, 300, 300}}, 700},
                                              {"g3", {{0, 0, 900, 100}}, 1000}};
  while (glyphs.size() < 300) glyphs.push_back({"g" + std::to_string(glyphs.size()), {}, 500});
  glyphs.push_back({"g300", {{0, 0, 900, 100}}, 1000});
  zztest::TempDir dir;
  const std::string sans = dir.write("sans.ttf", zztest::trueTypeOutlineFont(glyphs, {{0x105, 1}, {0x142, 2}}));
  zztest::EngineParams params(zztest::EngineParams::resourceLines() + "fontFile __TTF__Helvetica-Bold " + sans + "\n");
  // The maps reach CID 5, and in the Japan1 font 30000 (beyond every Japan1
  // CID); the first font's map ends at CID 255. The third font's ToUnicode
  // maps nothing.
  CIDFontDoc doc({{"ArialBlack,Bold", 32, "2 beginbfchar <0005> <0142> <0006> <0105> endbfchar", "Identity"},
                  {"ArialBlack,Bold", 32, "2 beginbfchar <0003> <0105> <7530> <0105> endbfchar", "Japan1"},
                  {"ArialBlack,Bold", 32, "0 beginbfchar endbfchar", "Identity"}});
  enum Shape { none, bar, square, flat };
  struct Case {
    int font;
    unsigned int cid, unicode;
    Shape shape;
  } cases[] = {
      {0, 5, 0x142, square},  // the ToUnicode value, not glyph 5
      {0, 6, 0x105, bar},     // likewise, not glyph 6
      {0, 1, 0, bar},         // no Unicode: glyph 1
      {0, 3, 0, flat},        // glyph 3
      {0, 300, 0, flat},      // beyond the ToUnicode map: glyph 300
      {0, 400, 0, none},      // beyond the substitute's glyphs
      {1, 30000, 0x105, bar}, // no value in the ordering: the ToUnicode value
      {1, 300, 0, none},      // Japan1 CID 300 is a half-width letter the file lacks, never glyph 300
      {2, 1, 0, bar},         // a ToUnicode that maps nothing: glyph numbers
      {2, 2, 0, square},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "font " << c.font << " CID " << c.cid);
    DevPage p(200, 200, RGB8, 0, 1, doc.xref());
    showChar(&p.dev, p.s(), doc.font(c.font), 100, 20, 50, c.cid, c.unicode);
    p.dev.endTextObject(p.s());
    InkBox box = inkBox(&p.dev);
    switch (c.shape) {
    case none: EXPECT_EQ(box.count, 0); break;
    case bar: expectBarAt(&p.dev, "bar"); break;
    case square:
      // The square stands on the baseline (row 150) at x 20.
      EXPECT_NEAR(box.x0, 20, 1);
      EXPECT_NEAR(box.x1, 49, 1);
      EXPECT_NEAR(box.y0, 120, 1);
      EXPECT_NEAR(box.y1, 149, 1);
      break;
    case flat:
      EXPECT_NEAR(box.x0, 20, 1);
      EXPECT_NEAR(box.x1, 109, 1);
      EXPECT_NEAR(box.y0, 140, 1);
      EXPECT_NEAR(box.y1, 149, 1);
      break;
    }
  }
}

TEST(RasterOutputDevText, TheCJKFallbackServesAFontFoundNowhere) {
  // No file stands in for the font, not even by style: the CJK fallback
  // (here a file with "A") draws its glyphs through the ToUnicode map.
  zztest::TempDir dir;
  const std::string fallback = dir.write("fallback.ttf", testTrueType());
  zztest::EngineParams params("fontFile DroidSansFallback " + fallback + "\n");
  CIDFontDoc doc({{"NoSuchFont", 32, "1 beginbfchar <0003> <0041> endbfchar"}});
  GfxFont *font = doc.font(0);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->locateFont(doc.xref(), false), nullptr);
  zztest::ErrorCapture errors;
  DevPage p(200, 200, RGB8, 0, 1, doc.xref());
  showChar(&p.dev, p.s(), font, 100, 20, 50, 3, 'A');
  p.dev.endTextObject(p.s());
  expectBarAt(&p.dev, "fallback");
  EXPECT_TRUE(errors.has("Couldn't find a font for 'NoSuchFont'")) << errors.all();
  // Without Unicode there is nothing to look up in the fallback.
  DevPage q(200, 200, RGB8, 0, 1, doc.xref());
  showChar(&q.dev, q.s(), font, 100, 20, 50, 3, 0);
  q.dev.endTextObject(q.s());
  EXPECT_EQ(inkBox(&q.dev).count, 0);
}

//------------------------------------------------------------------------
// Type 3

TEST(RasterOutputDevType3, CachedGlyphsSkipTheirProcedure) {
  RenderDoc doc;
  DevPage p(200, 200, RGB8, 0, 1, doc.xref());
  GfxFont *font = doc.font(tagType3);
  GfxState *s = p.s();
  EXPECT_TRUE(showType3Char(&p.dev, &s, font, 100, 20, 50, 65));
  p.dev.endTextObject(s);
  expectBarAt(&p.dev, "type 3");
  // The same glyph and matrix elsewhere comes from the cache.
  EXPECT_FALSE(showType3Char(&p.dev, &s, font, 100, 100, 50, 65));
  p.dev.endTextObject(s);
  for (int y = 80; y < 150; y += 7) {
    for (int x = 30; x < 80; x += 7) EXPECT_EQ(pixel(&p.dev, x, y).r, pixel(&p.dev, x + 80, y).r) << x << " " << y;
  }
  // Another size is another cache.
  EXPECT_TRUE(showType3Char(&p.dev, &s, font, 50, 20, 190, 65));
  EXPECT_EQ(p.dev.getT3Cache()->getCount(), 2);
}

TEST(RasterOutputDevType3, GlyphsWithD0DrawInTheirColourEveryTime) {
  RenderDoc doc;
  DevPage p(200, 200, RGB8, 0, 1, doc.xref());
  GfxFont *font = doc.font(tagType3);
  GfxState *s = p.s();
  EXPECT_TRUE(showType3Char(&p.dev, &s, font, 100, 20, 50, 66));
  EXPECT_TRUE(showType3Char(&p.dev, &s, font, 100, 20, 50, 66));
  Rgb px = pixel(&p.dev, 55, 115);
  EXPECT_EQ(px.r, 255);
  EXPECT_EQ(px.g, 0);
  EXPECT_EQ(px.b, 0);
}

TEST(RasterOutputDevType3, ANinthGlyphOfASetReplacesTheOldest) {
  RenderDoc doc;
  DevPage p(200, 200, RGB8, 0, 1, doc.xref());
  GfxFont *font = doc.font(tagType3);
  GfxState *s = p.s();
  for (int k = 0; k < 9; ++k) EXPECT_TRUE(showType3Char(&p.dev, &s, font, 20, 10, 10, 72 + 8 * k));
  EXPECT_FALSE(showType3Char(&p.dev, &s, font, 20, 10, 10, 136));
  EXPECT_TRUE(showType3Char(&p.dev, &s, font, 20, 10, 10, 72)); // the oldest went
  EXPECT_FALSE(showType3Char(&p.dev, &s, font, 20, 10, 10, 88));
  EXPECT_TRUE(showType3Char(&p.dev, &s, font, 20, 10, 10, 80)); // pushed out by 72
}

TEST(RasterOutputDevType3, LargeGlyphsAreDrawnEachTime) {
  RenderDoc doc;
  DevPage p(500, 500, RGB8, 0, 1, doc.xref());
  GfxFont *font = doc.font(tagType3);
  GfxState *s = p.s();
  // A 400 x 400 pixel square: more than 102400 bytes of mask.
  EXPECT_TRUE(showType3Char(&p.dev, &s, font, 400, 50, 50, 67));
  EXPECT_TRUE(showType3Char(&p.dev, &s, font, 400, 50, 50, 67));
  InkBox box = inkBox(&p.dev);
  EXPECT_NEAR(box.x0, 50, 1);
  EXPECT_NEAR(box.x1, 449, 1);
  EXPECT_NEAR(box.y0, 50, 1);
  EXPECT_NEAR(box.y1, 449, 1);
}

TEST(RasterOutputDevType3, InvisibleGlyphsDoNotRunTheirProcedure) {
  RenderDoc doc;
  DevPage p(200, 200, RGB8, 0, 1, doc.xref());
  GfxFont *font = doc.font(tagType3);
  GfxState *s = p.s();
  EXPECT_FALSE(showType3Char(&p.dev, &s, font, 100, 1000, 50, 65));
  EXPECT_FALSE(showType3Char(&p.dev, &s, font, 100, 20, -300, 65));
  EXPECT_EQ(inkBox(&p.dev).count, 0);
  // Visible once it is on the page.
  EXPECT_TRUE(showType3Char(&p.dev, &s, font, 100, 20, 50, 65));
}

TEST(RasterOutputDevType3, AGlyphCutShortIsDroppedAtTheEndOfThePage) {
  RenderDoc doc;
  DevPage p(200, 200, RGB8, 0, 1, doc.xref());
  GfxFont *font = doc.font(tagType3);
  GfxState *g = p.s()->save();
  p.dev.saveState(g);
  g->concatCTM(100, 0, 0, 100, 20, 50);
  g->concatCTM(0.001, 0, 0, 0.001, 0, 0);
  p.dev.updateCTM(g, 1, 0, 0, 1, 0, 0);
  unsigned int u = 65;
  ASSERT_FALSE(p.dev.beginType3Char(g, 20, 50, 0, 0, 65, &u, 1));
  p.dev.type3D1(g, 700, 0, 100, 0, 600, 700);
  // The interpreter stops here; the page ends.
  GfxState *back = g->restore();
  p.dev.endPage();
  EXPECT_EQ(p.dev.getBitmap()->width, 200);
  // The shared cache is free again and the glyph was not kept.
  std::unique_lock<std::mutex> lock(p.dev.getT3Cache()->getMutex(), std::try_to_lock);
  EXPECT_TRUE(lock.owns_lock());
  lock.unlock();
  p.dev.startPage(2, back);
  p.dev.updateAll(back);
  GfxState *s = back;
  EXPECT_TRUE(showType3Char(&p.dev, &s, font, 100, 20, 50, 65));
}
