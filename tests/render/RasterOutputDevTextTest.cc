// Text through the raster output device: every font kind at its place,
// rendering modes, substituted standard fonts, size limits, rewritten fonts,
// and Type 3 glyphs with their cache.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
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
