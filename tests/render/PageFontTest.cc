// Fonts as pages use them, drawn through the interpreter: programs and
// encodings written in ways the font tables do not expect. Every page shows
// "A" of the test fonts (a 500 x 700 bar at x 100 of a 1000-unit em) at size
// 100 with its origin at (20, 50) on a 200 x 200 page at 72 dpi, so the bar
// covers columns 30..79 and rows 80..149.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "ContentDoc.h"
#include "EngineParams.h"
#include "ErrorCapture.h"
#include "FontBuilder.h"
#include "MemStreams.h"
#include "PdfBuilder.h"
#include "RenderTestDoc.h"
#include "RenderTestFonts.h"
#include "TempDir.h"
#include "TextFixtures.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "render/RasterOutputDev.h"

using namespace rendertest;
using zztest::ContentDoc;

namespace {

unsigned char white[3] = {255, 255, 255};

// A page whose font /F1 is object 10 (further objects from 11 on) showing
// the string (a PDF string token) at the origin.
std::unique_ptr<PDFDoc> fontPage(std::map<int, std::string> objects, const std::string &string) {
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 10 0 R >> >> "
               "/Contents 4 0 R >>";
  objects[4] = zztest::PdfBuilder::streamBody("", "BT /F1 100 Tf 20 50 Td " + string + " Tj ET");
  return std::make_unique<PDFDoc>(zztest::memStream(zztest::PdfBuilder::documentWith(1, "", objects)));
}

// The bar of "A", drawn once through the interpreter.
void expectBar(PDFDoc *doc, const char *label) {
  ASSERT_TRUE(doc->isOk()) << label;
  RasterOutputDev dev(RGB8, 1, 0, white, 1, 1);
  dev.startDoc(doc->getXRef());
  doc->getCatalog()->getPage(1)->display(&dev, 72, 72, 0, 0, 1, 0, 1, 1, 1, nullptr, nullptr);
  InkBox box = inkBox(&dev);
  EXPECT_NEAR(box.x0, 30, 1) << label;
  EXPECT_NEAR(box.x1, 79, 1) << label;
  EXPECT_NEAR(box.y0, 80, 1) << label;
  EXPECT_NEAR(box.y1, 149, 1) << label;
  EXPECT_NEAR(box.count, 50 * 70, 50 * 70 * 0.04) << label;
}

// The test glyphs as a TrueType font whose only cmap is the (3, 10) one
// given, without glyph names to fall back on.
zztest::TrueTypeSpec testGlyphsWithOnlyACmap(const std::string &cmap310) {
  zztest::TrueTypeSpec spec;
  for (const zztest::OutlineGlyph &g : testGlyphs()) {
    zztest::TTGlyph t;
    t.rects = g.rects;
    t.advance = g.advance;
    spec.glyphs.push_back(t);
  }
  spec.glyphs[3].rects = {{0, 0, 1, 1}}; // the space needs no outline, but the builder wants one
  spec.post = false;
  spec.omit = {"cmap"};
  spec.extra = {{"cmap", zztest::cmapTable({{3, 10, cmap310}})}};
  return spec;
}

} // namespace

// A TrueType font whose only cmap is the full-repertoire Unicode one
// (3, 10) in format 12, and no glyph names to fall back on.
TEST(PageFont, TrueTypeWithOnlyAFormat12Cmap) {
  zztest::EngineParams params;
  zztest::TrueTypeSpec spec = testGlyphsWithOnlyACmap(zztest::cmapFormat12({{0x41, 1}, {0x42, 2}}));
  auto doc = fontPage({{10, "<< /Type /Font /Subtype /TrueType /BaseFont /Twelve /Encoding /WinAnsiEncoding "
                            "/FirstChar 65 /LastChar 65 /Widths [700] /FontDescriptor 11 0 R >>"},
                       {11, "<< /Type /FontDescriptor /FontName /Twelve /Flags 32 /FontBBox [0 0 1000 1000] "
                            "/FontFile2 12 0 R >>"},
                       {12, zztest::PdfBuilder::streamBody("", zztest::trueTypeFont(spec))}},
                      "(A)");
  expectBar(doc.get(), "format 12");
}

// A character beyond U+FFFF: the glyph whose name says nothing is found
// through the font's own format 12 cmap by the code point its ToUnicode map
// gives as a surrogate pair.
TEST(PageFont, TrueTypeGlyphOfACharacterBeyondTheBasicPlane) {
  zztest::EngineParams params;
  zztest::TrueTypeSpec spec = testGlyphsWithOnlyACmap(zztest::cmapFormat12({{0x42, 2}, {0x1F603, 1}}));
  const std::string toUnicode = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                                "1 begincodespacerange <00> <FF> endcodespacerange "
                                "1 beginbfchar <41> <D83DDE03> endbfchar endcmap end end";
  auto doc = fontPage({{10, "<< /Type /Font /Subtype /TrueType /BaseFont /Twelve /Encoding << /BaseEncoding "
                            "/WinAnsiEncoding /Differences [65 /smiling] >> /FirstChar 65 /LastChar 65 /Widths [700] "
                            "/FontDescriptor 11 0 R /ToUnicode 13 0 R >>"},
                       {11, "<< /Type /FontDescriptor /FontName /Twelve /Flags 32 /FontBBox [0 0 1000 1000] "
                            "/FontFile2 12 0 R >>"},
                       {12, zztest::PdfBuilder::streamBody("", zztest::trueTypeFont(spec))},
                       {13, zztest::PdfBuilder::streamBody("", toUnicode)}},
                      "(A)");
  expectBar(doc.get(), "U+1F603 through format 12");
}

// A CIDFontType0 whose program is a Type 1 font (/FontFile): CID 0x41 is
// the program's code 65, "A".
TEST(PageFont, CIDFontType0WithAType1Program) {
  zztest::EngineParams params;
  std::string t1 = testType1();
  size_t clearLen = t1.find("eexec\n") + 6;
  auto doc = fontPage(
      {{10, "<< /Type /Font /Subtype /Type0 /BaseFont /TestOne /Encoding /Identity-H /DescendantFonts [11 0 R] >>"},
       {11, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /TestOne /CIDSystemInfo << /Registry (Adobe) /Ordering "
            "(Identity) /Supplement 0 >> /DW 700 /FontDescriptor 12 0 R >>"},
       {12, "<< /Type /FontDescriptor /FontName /TestOne /Flags 4 /FontBBox [0 0 1000 1000] /FontFile 13 0 R >>"},
       {13, zztest::PdfBuilder::streamBody("/Length1 " + std::to_string(clearLen) + " /Length2 " +
                                               std::to_string(t1.size() - clearLen) + " /Length3 0",
                                           t1)}},
      "<0041>");
  expectBar(doc.get(), "CID Type 1");
}

// An embedded encoding CMap written with bfchar where cidchar is meant:
// code 3 is CID 1, glyph 1 of the program ("A"), not the notdef box.
TEST(PageFont, EncodingCMapWrittenWithBfchar) {
  zztest::EngineParams params;
  auto doc = fontPage(
      {{10, "<< /Type /Font /Subtype /Type0 /BaseFont /TestCIDTT /Encoding 14 0 R /DescendantFonts [11 0 R] >>"},
       {11, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /TestCIDTT /CIDSystemInfo << /Registry (Adobe) "
            "/Ordering (Identity) /Supplement 0 >> /CIDToGIDMap /Identity /DW 700 /FontDescriptor 12 0 R >>"},
       {12, "<< /Type /FontDescriptor /FontName /TestCIDTT /Flags 4 /FontBBox [0 0 1000 1000] /FontFile2 13 0 R >>"},
       {13, zztest::PdfBuilder::streamBody("", testTrueType())},
       {14, zztest::PdfBuilder::streamBody(
                "/Type /CMap /CMapName /Odd-H /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                "/Supplement 0 >>",
                "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Odd-H def\n"
                "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                "1 beginbfchar <0003> <0001> endbfchar\n"
                "endcmap CMapName currentdict /CMap defineresource pop end end\n")}},
      "<0003>");
  expectBar(doc.get(), "bfchar CMap");
}

// A font program whose Flate stream ends in a wrong checksum (or none, or
// stray bytes after a wrong one): its bytes are whole, the font draws, and
// the checksum is reported as a warning. Every kind of program.
TEST(PageFont, ProgramsAfterAFlateChecksumWarning) {
  zztest::EngineParams params;
  struct Kind {
    const char *what;
    std::string program;
    const char *fontType, *fileKey, *fileDict;
  } kinds[] = {
      {"TrueType", testTrueType(), "TrueType", "FontFile2", ""},
      {"Type 1", testType1(), "Type1", "FontFile", ""},
      {"Type 1C", testCFF(), "Type1", "FontFile3", "/Subtype /Type1C"},
      {"OpenType", testOpenTypeCFF(), "Type1", "FontFile3", "/Subtype /OpenType"},
  };
  for (const Kind &k : kinds) {
    const std::string packed = zztest::PdfBuilder::flate(k.program);
    const std::string badSum = packed.substr(0, packed.size() - 1) + char(packed.back() ^ 0xff);
    struct Case {
      const char *what;
      std::string data;
      const char *message;
    } cases[] = {
        {"wrong checksum", badSum, "Flate stream error: incorrect data check"},
        {"no checksum", packed.substr(0, packed.size() - 4), "Unexpected end of data in flate stream"},
        {"bytes after a wrong checksum", badSum + "\r\n\r\n", "Flate stream error: incorrect data check"},
    };
    for (const Case &c : cases) {
      const std::string label = std::string(k.what) + ", " + c.what;
      auto doc = fontPage(
          {{10, std::string("<< /Type /Font /Subtype /") + k.fontType +
                    " /BaseFont /Packed /Encoding /WinAnsiEncoding /FirstChar 65 /LastChar 65 /Widths [700] "
                    "/FontDescriptor 11 0 R >>"},
           {11, std::string("<< /Type /FontDescriptor /FontName /Packed /Flags 32 /FontBBox [0 0 1000 1000] /") +
                    k.fileKey + " 12 0 R >>"},
           {12, zztest::PdfBuilder::streamBody(std::string(k.fileDict) + " /Filter /FlateDecode", c.data)}},
          "(A)");
      zztest::ErrorCapture errors;
      expectBar(doc.get(), label.c_str());
      int reported = 0;
      for (const zztest::ErrorCapture::Message &m : errors.messages()) {
        if (m.text != c.message) continue;
        ++reported;
        EXPECT_EQ(m.category, errSyntaxWarning) << label;
      }
      // Once each time the program is read (the Flate tests show once per
      // reading).
      EXPECT_GE(reported, 1) << label << ": " << errors.all();
      EXPECT_EQ(errors.count("Couldn't create a font for 'Packed'"), 0) << label;
    }
  }
}

// A program that cannot be read at all: the font is drawn with the
// substitute its descriptor calls for (sans, and not fixed-pitch since its
// glyphs differ in width: Helvetica, served by the test TrueType) instead of
// not at all, whatever kind of program it claims to be, simple or CID. Its
// glyphs are no narrower than Helvetica's, so the substitute is not
// narrowed; the CID font finds "A" through its ToUnicode map.
TEST(PageFont, UnreadableProgramFallsBackToTheSubstitute) {
  zztest::TempDir dir;
  const std::string sans = dir.write("sans.ttf", testTrueType());
  zztest::EngineParams params("fontFile Helvetica " + sans + "\nfontFile __TTF__Helvetica " + sans + "\n");
  const std::string simple = "/Encoding /WinAnsiEncoding /FirstChar 65 /LastChar 66 /Widths [700 800] "
                             "/FontDescriptor 11 0 R >>";
  const std::string toUnicode = zztest::PdfBuilder::streamBody(
      "", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def\n"
          "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
          "2 beginbfchar <0041> <0041> <0042> <0042> endbfchar\n"
          "endcmap CMapName currentdict /CMap defineresource pop end end\n");
  struct Case {
    const char *what;
    std::string font, descendant;
    const char *fileKey, *fileDict, *shown;
  } cases[] = {
      {"TrueType", "<< /Type /Font /Subtype /TrueType /BaseFont /Broken " + simple, "", "FontFile2", "", "(A)"},
      {"Type 1", "<< /Type /Font /Subtype /Type1 /BaseFont /Broken " + simple, "", "FontFile",
       "/Length1 10 /Length2 20 /Length3 0", "(A)"},
      {"Type 1C", "<< /Type /Font /Subtype /Type1 /BaseFont /Broken " + simple, "", "FontFile3", "/Subtype /Type1C",
       "(A)"},
      {"CID TrueType",
       "<< /Type /Font /Subtype /Type0 /BaseFont /Broken /Encoding /Identity-H /DescendantFonts [13 0 R] "
       "/ToUnicode 14 0 R >>",
       "CIDFontType2", "FontFile2", "", "<0041>"},
      {"CID CFF",
       "<< /Type /Font /Subtype /Type0 /BaseFont /Broken /Encoding /Identity-H /DescendantFonts [13 0 R] "
       "/ToUnicode 14 0 R >>",
       "CIDFontType0", "FontFile3", "/Subtype /CIDFontType0C", "<0041>"},
  };
  for (const Case &c : cases) {
    std::map<int, std::string> objects = {
        {10, c.font},
        {11, std::string("<< /Type /FontDescriptor /FontName /Broken /Flags 32 /FontBBox [0 0 1000 1000] /") +
                 c.fileKey + " 12 0 R >>"},
        {12, zztest::PdfBuilder::streamBody(c.fileDict, "this is no font program at all")},
    };
    if (!c.descendant.empty()) {
      objects[13] = "<< /Type /Font /Subtype /" + c.descendant +
                    " /BaseFont /Broken /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                    "/W [65 [700 800]] /FontDescriptor 11 0 R >>";
      objects[14] = toUnicode;
    }
    auto doc = fontPage(objects, c.shown);
    zztest::ErrorCapture errors;
    expectBar(doc.get(), c.what);
    EXPECT_EQ(errors.count("Couldn't create a font for 'Broken'"), 1) << c.what << ": " << errors.all();
  }
}

// Half-width digits and Latin letters of a Japanese font the document does
// not embed: one-byte codes of 90ms-RKSJ-H give CIDs 239 "(", 255 "8", 248
// "1", 240 ")", 264 "A" and 279 "P", whose Unicode only the half-width
// column of the collection's data gives. The collection's substitute draws
// each as a 6 x 14 pixel bar (glyph units 100..400 at size 20) in a cell
// 10 pixels wide.
TEST(PageFont, HalfWidthRomanOfANonEmbeddedJapaneseFont) {
  const std::string text = "(81)AP";
  std::vector<zztest::OutlineGlyph> glyphs = {{".notdef", {}, 500}};
  std::map<int, int> cmap;
  for (char c : text) {
    cmap[(unsigned char)c] = (int)glyphs.size();
    glyphs.push_back({std::string(1, c), {{100, 0, 400, 700}}, 500});
  }
  zztest::TempDir dir;
  const std::string font = dir.write("jp.ttf", zztest::trueTypeOutlineFont(glyphs, cmap));
  zztest::EngineParams params(zztest::EngineParams::resourceLines() + "fontFileCC Adobe-Japan1 " + font + "\n");
  zztest::ContentDoc doc("BT /R1 20 Tf 20 50 Td " + zztest::pdfString(text) + " Tj ET", "<< /Font << /R1 10 0 R >> >>",
                         zztest::rksjFontObjects("MS-Gothic"));
  RasterOutputDev dev(RGB8, 1, 0, white, 1, 1);
  dev.startDoc(doc.xref());
  doc.display(&dev, -1);
  for (int k = 0; k < (int)text.size(); ++k) {
    SCOPED_TRACE(text.substr((size_t)k, 1));
    EXPECT_EQ(pixel(&dev, 20 + 10 * k + 5, 143).r, 0);
    EXPECT_EQ(pixel(&dev, 20 + 10 * k + 1, 143).r, 255);
    EXPECT_EQ(pixel(&dev, 20 + 10 * k + 9, 143).r, 255);
  }
  EXPECT_NEAR(inkBox(&dev).count, 6 * 6 * 14, 6 * 14);
}

// Non-embedded simple TrueType fonts whose name marks a CJK charset draw
// its double-byte codes with the collection's font: "目" (GBK C4 BF,
// Shift-JIS 96 DA) is the bar of "A" in that font; a Latin font name keeps
// the two bytes as two WinAnsi glyphs, which no font here has.
TEST(PageFont, SimpleFontsNamedInACJKCharsetDrawItsGlyphs) {
  std::vector<zztest::OutlineGlyph> glyphs = testGlyphs();
  zztest::TempDir dir;
  const std::string cjk = dir.write("cjk.ttf", zztest::trueTypeOutlineFont(glyphs, {{0x76EE, 1}}));
  zztest::EngineParams params(zztest::EngineParams::resourceLines() + "fontFileCC Adobe-GB1 " + cjk +
                              "\nfontFileCC Adobe-Japan1 " + cjk + "\n");
  struct Case {
    const char *name, *shown;
    bool bar;
  } cases[] = {
      {"#CB#CE#CC#E5", "<C4BF>", true},
      {"#BF#AC#CC#E5_GB2312", "<C4BF>", true},
      {"#82l#82r#20#96#BE#92#A9", "<96DA>", true},
      {"SomeLatin", "<C4BF>", false},
  };
  // Every byte half as wide as the em: a double-byte character is as wide
  // as the em.
  std::string widths;
  for (int i = 32; i < 256; ++i) widths += " 500";
  for (const Case &c : cases) {
    auto doc = fontPage({{10, std::string("<< /Type /Font /Subtype /TrueType /BaseFont /") + c.name +
                                  " /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 255 /Widths [" + widths +
                                  "] /FontDescriptor << /Type /FontDescriptor /FontName /" + c.name +
                                  " /Flags 32 /FontBBox [0 0 1000 1000] >> >>"}},
                        c.shown);
    if (c.bar) {
      expectBar(doc.get(), c.name);
    } else {
      RasterOutputDev dev(RGB8, 1, 0, white, 1, 1);
      dev.startDoc(doc->getXRef());
      doc->getCatalog()->getPage(1)->display(&dev, 72, 72, 0, 0, 1, 0, 1, 1, 1, nullptr, nullptr);
      EXPECT_EQ(inkBox(&dev).count, 0) << c.name;
    }
  }
}

// Half-width Latin of a non-embedded Japanese font whose substitute has no
// ASCII glyphs (only "あ"): each is drawn from the Latin face of the font's
// style, fixed-pitch for the half-width cells, just where the engine draws
// a fixed-pitch simple font of the same widths that Courier stands in for
// (narrowed to them).
TEST(PageFont, HalfWidthRomanTheSubstituteLacksComesFromTheLatinFace) {
  const std::string text = "(81)AP";
  std::vector<zztest::OutlineGlyph> latinGlyphs = {{".notdef", {}, 600}};
  std::map<int, int> latinCmap;
  int k = 0;
  for (char c : text) {
    latinCmap[(unsigned char)c] = (int)latinGlyphs.size();
    // Each glyph its own height, so a glyph in another's place shows.
    latinGlyphs.push_back({std::string(1, c), {{100, 0, 500, 300 + 60 * k++}}, 600});
  }
  zztest::TempDir dir;
  const std::string latin = dir.write("mono.ttf", zztest::trueTypeOutlineFont(latinGlyphs, latinCmap));
  const std::string kana = dir.write(
      "kana.ttf", zztest::trueTypeOutlineFont({{".notdef", {}, 1000}, {"a", {{0, 0, 900, 900}}, 1000}}, {{0x3042, 1}}));
  zztest::EngineParams params(zztest::EngineParams::resourceLines() + "fontFileCC Adobe-Japan1 " + kana +
                              "\nfontFile Courier " + latin + "\nfontFile __TTF__Courier " + latin + "\n");
  auto draw = [](ContentDoc &doc) {
    auto dev = std::make_unique<RasterOutputDev>(RGB8, 1, 0, white, 1, 1);
    dev->startDoc(doc.xref());
    doc.display(dev.get(), -1);
    return dev;
  };
  zztest::ContentDoc japanese("BT /R1 20 Tf 20 50 Td " + zztest::pdfString(text) + " Tj ET",
                              "<< /Font << /R1 10 0 R >> >>", zztest::rksjFontObjects("MS-Gothic"));
  zztest::ContentDoc courier(
      "BT /R1 20 Tf 20 50 Td " + zztest::pdfString(text) + " Tj ET", "<< /Font << /R1 10 0 R >> >>",
      {ContentDoc::object("<< /Type /Font /Subtype /TrueType /BaseFont /SomeMono /Encoding /WinAnsiEncoding "
                          "/FirstChar 40 /LastChar 80 /Widths [" +
                          [] {
                            std::string w;
                            for (int c = 40; c <= 80; ++c) w += " 500";
                            return w;
                          }() +
                          "] /FontDescriptor << /Type /FontDescriptor /FontName /SomeMono /Flags 33 "
                          "/FontBBox [0 0 1000 1000] >> >>")});
  auto got = draw(japanese), want = draw(courier);
  const InkBox wantBox = inkBox(want.get());
  ASSERT_GT(wantBox.count, 0);
  for (int c = 0; c < (int)text.size(); ++c) {
    SCOPED_TRACE(text.substr((size_t)c, 1));
    // Each 10-pixel cell alike, column by column.
    for (int x = 20 + 10 * c; x < 30 + 10 * c; ++x) {
      int inkGot = 0, inkWant = 0;
      for (int y = 0; y < 200; ++y) {
        inkGot += pixel(got.get(), x, y).r < 128;
        inkWant += pixel(want.get(), x, y).r < 128;
      }
      EXPECT_EQ(inkGot, inkWant) << "column " << x;
    }
  }
  EXPECT_EQ(inkBox(got.get()).count, wantBox.count);
}
