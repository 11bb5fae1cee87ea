// Fonts from PDF font dictionaries: types, descriptors, encodings with
// Differences, widths, ToUnicode maps, CID widths and maps, the font
// dictionary of a resource level, and where each font's glyphs come from.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "EngineParams.h"
#include "ErrorCapture.h"
#include "FontBuilder.h"
#include "MemStreams.h"
#include "PdfBuilder.h"
#include "fontfile/FontFileTrueType.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/font/CharCodeToUnicode.h"
#include "pdf/font/GfxFont.h"
#include "util/GString.h"
#include "util/gmem.h"

using namespace zztest;

namespace {

// A document whose objects 10, 11, ... are the fonts given and 20, 21, ...
// the other objects they refer to; object 4 is the font resource
// dictionary naming the fonts /F10, /F11 ... (or the dictionary text given).
class FontDoc {
public:
  explicit FontDoc(const std::vector<std::string> &fontObjs, const std::vector<std::string> &extras = {},
                   const std::string &fontDict = "") {
    PdfBuilder b;
    b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
    b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
    b.addObject("<< /Type /Page /Parent 2 0 R /Resources << /Font 4 0 R >> >>", 3);
    std::string dict = fontDict;
    if (dict.empty()) {
      dict = "<<";
      for (size_t i = 0; i < fontObjs.size(); ++i) {
        dict += " /F" + std::to_string(10 + i) + " " + std::to_string(10 + i) + " 0 R";
      }
      dict += " >>";
    }
    b.addObject(dict, 4);
    auto add = [&b](const std::string &o, int num) {
      size_t s = o.find("\nstream\n");
      if (s == std::string::npos) {
        b.addObject(o, num);
      } else {
        b.addStream(o.substr(0, s), o.substr(s + 8), num);
      }
    };
    for (size_t i = 0; i < fontObjs.size(); ++i) add(fontObjs[i], static_cast<int>(10 + i));
    for (size_t i = 0; i < extras.size(); ++i) add(extras[i], static_cast<int>(20 + i));
    doc = std::make_unique<PDFDoc>(memStream(b.finishClassic("/Root 1 0 R")));
    Object d;
    doc->getXRef()->fetch(4, 0, &d);
    Ref r{4, 0};
    fonts = std::make_unique<GfxFontDict>(doc->getXRef(), &r, d.getDict());
  }
  GfxFont *font(int num) { return fonts->lookup(("F" + std::to_string(num)).c_str()); }
  Gfx8BitFont *simple(int num) { return static_cast<Gfx8BitFont *>(font(num)); }
  GfxCIDFont *cid(int num) { return static_cast<GfxCIDFont *>(font(num)); }
  XRef *xref() { return doc->getXRef(); }

  std::unique_ptr<PDFDoc> doc;
  std::unique_ptr<GfxFontDict> fonts;
};

// A stream object: dictionary entries and data.
std::string stream(const std::string &dict, const std::string &data) { return dict + "\nstream\n" + data; }

std::string unicodeOf(GfxFont *font, const std::string &bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size();) {
    CharCode code;
    Unicode u[8];
    int uLen;
    double dx, dy, ox, oy;
    int n =
        font->getNextChar(bytes.data() + i, static_cast<int>(bytes.size() - i), &code, u, 8, &uLen, &dx, &dy, &ox, &oy);
    if (n < 1) break;
    for (int k = 0; k < uLen; ++k) {
      char buf[16];
      snprintf(buf, sizeof(buf), out.empty() ? "%04X" : " %04X", u[k]);
      out += buf;
    }
    i += static_cast<size_t>(n);
  }
  return out;
}

std::string locate(GfxFont *font, XRef *xref, int *substIdx = nullptr) {
  GfxFontLoc *loc = font->locateFont(xref, false);
  if (!loc) return "(none)";
  std::string out = loc->locType == gfxFontLocEmbedded ? "embedded" : loc->path->getCString();
  if (substIdx) *substIdx = loc->substIdx;
  delete loc;
  return out;
}

} // namespace

TEST(GfxFont, TypesDescriptorsAndNames) {
  EngineParams params;
  std::string cff = cffFont(CffOptions());
  ErrorCapture errors;
  FontDoc d(
      {
          "<< /Type /Font /Subtype /Type1 /BaseFont (Times Roman As String) >>",
          "<< /Type /Font /Subtype /TrueType /BaseFont /Emb /FontDescriptor 20 0 R >>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /Asc /FontDescriptor << /Ascent 64536 /Descent -200 /Flags 32 >> "
          ">>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /Box /FontDescriptor << /Ascent 0 /Descent -250 /FontBBox [0 -300 "
          "1000 950] >> >>",
          "<< /Type /Font /Subtype /Funny /BaseFont /Odd >>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      },
      {"<< /Type /FontDescriptor /FontName /Emb /Flags 4 /FontFile3 21 0 R >>", stream("/Subtype /Type1C", cff)});
  ASSERT_EQ(d.fonts->getNumFonts(), 6);
  EXPECT_STREQ(d.font(10)->getName()->getCString(), "Times Roman As String");
  EXPECT_EQ(d.font(11)->getType(), fontType1C); // the program is CFF
  EXPECT_TRUE(errors.has("Mismatch between font type and embedded font file"));
  EXPECT_STREQ(d.font(11)->getEmbeddedFontName()->getCString(), "TestFont"); // from the program
  EXPECT_DOUBLE_EQ(d.font(12)->getAscent(), 1.0);                            // 64536 is -1000
  EXPECT_DOUBLE_EQ(d.font(12)->getDescent(), -0.2);
  EXPECT_EQ(d.font(12)->getFlags(), 32);
  EXPECT_DOUBLE_EQ(d.font(13)->getAscent(), 0.95); // a zero ascent: the box
  EXPECT_DOUBLE_EQ(d.font(13)->getDescent(), -0.3);
  EXPECT_EQ(d.font(14)->getType(), fontUnknownType);
  EXPECT_TRUE(errors.has("Unknown font type: 'Funny'"));
  // A standard font without a descriptor takes the standard metrics.
  EXPECT_DOUBLE_EQ(d.font(15)->getAscent(), 0.718);
  EXPECT_DOUBLE_EQ(d.font(15)->getFontBBox()[2], 1.0);
}

// A standard font needs no descriptor; without flags it has those of what
// it is (Helvetica is no serif font), while given flags are kept.
TEST(GfxFont, StandardFontsWithoutFlags) {
  EngineParams params;
  FontDoc d({
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Times-BoldItalic >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Arial,BoldItalic >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>",
      "<< /Type /Font /Subtype /TrueType /BaseFont /CourierNewPSMT /FontDescriptor << /FontName /CourierNewPSMT "
      ">> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor << /Flags 34 >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /NotStandard >>",
  });
  const int expected[] = {
      0,                                 // Helvetica
      fontFixedWidth,                    // Courier
      fontSerif | fontItalic | fontBold, // Times-BoldItalic
      fontItalic | fontBold,             // Helvetica-BoldOblique by its alias
      fontSymbolic,                      // Symbol
      fontFixedWidth,                    // a descriptor without flags
      34,                                // flags given
      fontSerif,                         // not a standard font: the default
  };
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(d.font(10 + i)->getFlags(), expected[i]) << d.font(10 + i)->getName()->getCString();
  }
}

TEST(GfxFont, EncodingsAndDifferences) {
  EngineParams params;
  ErrorCapture errors;
  FontDoc d({
      "<< /Type /Font /Subtype /Type1 /BaseFont /Zork /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /A "
      "/B 300 /x /y 40 (s) /paren] >> >>",
      "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /StandardEncoding >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>",
      "<< /Type /Font /Subtype /TrueType /BaseFont /NotStandard >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Mac /Encoding /MacRomanEncoding >>",
  });
  const char *const *e = d.simple(10)->getEncoding();
  EXPECT_STREQ(e[65], "A");
  EXPECT_STREQ(e[66], "B");
  EXPECT_STREQ(e[67], "C");      // from WinAnsi
  EXPECT_STREQ(e[0x80], "Euro"); // from WinAnsi
  EXPECT_STREQ(e[40], "paren");  // the string was skipped without using a code
  EXPECT_TRUE(d.simple(10)->getHasEncoding());
  EXPECT_TRUE(errors.has("Wrong type in font encoding resource differences (string)"));
  // A name other than the three: the standard font's own encoding.
  EXPECT_STREQ(d.simple(11)->getEncoding()[0x27], "quoteright");
  EXPECT_TRUE(d.simple(11)->getHasEncoding());
  EXPECT_STREQ(d.simple(12)->getEncoding()[0x61], "alpha");
  // A TrueType font without an encoding: WinAnsi, and no has-encoding.
  EXPECT_STREQ(d.simple(13)->getEncoding()[0x27], "quotesingle");
  EXPECT_FALSE(d.simple(13)->getHasEncoding());
  EXPECT_TRUE(d.simple(14)->getUsesMacRomanEnc());
}

TEST(GfxFont, Widths) {
  EngineParams params;
  FontDoc d({
      "<< /Type /Font /Subtype /Type1 /BaseFont /Zork /FirstChar 65 /LastChar 70 /Widths [500 600] /FontDescriptor << "
      "/MissingWidth 250 >> >>",
      "<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 65 /LastChar 65 /Widths [500] "
      "/CharProcs << /A 20 0 R >> /Encoding << /Differences [65 /A] >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Unknown /FontDescriptor << /Flags 262146 >> >>",
      "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << >> /Encoding << /Differences [0 "
      "/HFT1] >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Mono /FirstChar 32 /LastChar 33 /Widths [600 600] >>",
      "<< /Type /Font /Subtype /Type3 >>",
  });
  Gfx8BitFont *f = d.simple(10);
  EXPECT_DOUBLE_EQ(f->getWidth(65), 0.5);
  EXPECT_DOUBLE_EQ(f->getWidth(66), 0.6);
  EXPECT_DOUBLE_EQ(f->getWidth(67), 0.25); // past the short array: the missing width
  EXPECT_FALSE(f->isFixedWidth());
  EXPECT_DOUBLE_EQ(d.simple(11)->getWidth(65), 5.0);
  Object proc;
  EXPECT_TRUE(d.simple(11)->getCharProcNF(65, &proc)->isRef());
  EXPECT_TRUE(d.simple(11)->getCharProcNF(66, &proc)->isNull());
  EXPECT_DOUBLE_EQ(d.simple(12)->getWidth('A'), 0.667);
  EXPECT_DOUBLE_EQ(d.simple(12)->getWidth(' '), 0.278);
  // Serif and bold flags: Times-Bold widths.
  EXPECT_DOUBLE_EQ(d.simple(13)->getWidth('A'), 0.722);
  EXPECT_DOUBLE_EQ(d.simple(14)->getMaxWidth(), 1.0);
  EXPECT_TRUE(d.simple(15)->isFixedWidth());
  EXPECT_EQ(d.font(11)->locateFont(d.xref(), false), nullptr); // Type 3: glyph procedures
  ErrorCapture errors;
  FontDoc bad({"<< /Type /Font /Subtype /Type3 >>"});
  EXPECT_TRUE(errors.has("Missing or invalid CharProcs dictionary in Type 3 font"));
  ASSERT_NE(bad.simple(10), nullptr);
  EXPECT_EQ(bad.simple(10)->getCharProcs(), nullptr);
}

TEST(GfxFont, ToUnicodeFromNamesAndStreams) {
  EngineParams params;
  std::string tu = "/CIDInit begin 1 beginbfchar <41> <263A> endbfchar end";
  FontDoc d(
      {
          "<< /Type /Font /Subtype /Type1 /BaseFont /Num /Encoding << /Differences [65 /g41 /c65 /uni20AC /x] >> >>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /Hex /Encoding << /Differences [65 /C41 /Cb /g99] >> >>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /S1 /ToUnicode 20 0 R /Encoding /WinAnsiEncoding >>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /S2 /ToUnicode 20 0 R /Encoding /MacRomanEncoding >>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /Plain >>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /Bad /ToUnicode 21 0 R >>",
      },
      {stream("", tu), stream("", "1 beginbfrange <00> <ff> [ <0041> endbfrange garbage <<<<")});
  EXPECT_EQ(unicodeOf(d.font(10), "ABCD"), "0029 0041 20AC 0078");
  // All read as hexadecimal; 0x99 is a control code, no character.
  EXPECT_EQ(unicodeOf(d.font(11), "ABC"), "0041 00CB FFFD");
  // Two fonts naming one ToUnicode stream share the map built for the first.
  CharCodeToUnicode *m1 = d.simple(12)->getToUnicode();
  CharCodeToUnicode *m2 = d.simple(13)->getToUnicode();
  EXPECT_EQ(m1, m2);
  m1->decRefCnt();
  m2->decRefCnt();
  EXPECT_EQ(unicodeOf(d.font(12), "AB"), "263A 0042");
  // An unknown name maps the code to itself.
  FontDoc u({"<< /Type /Font /Subtype /Type1 /BaseFont /U /Encoding << /Differences [65 /zzzz] >> >>"});
  EXPECT_EQ(unicodeOf(u.font(10), "A"), "0041");
  EXPECT_EQ(unicodeOf(d.font(15), "A"), "0041");
}

// The ZapfDingbats glyph names ("a1" ... "a206") name dingbats only in a
// font of that glyph list: the font by name, or an encoding that puts them
// at that font's codes. Elsewhere one or two letters (or "cid") and a
// decimal number are the character of that code, as in the Type 3 fonts
// made from TeX bitmap fonts; a control code gives no character.
TEST(GfxFont, LetterAndCodeNamesAndDingbatNames) {
  EngineParams params;
  const std::string type3 = "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
                            "/CharProcs << >> /Encoding << /Differences ";
  struct Case {
    const char *what;
    std::string font;
    std::string bytes;
    std::string unicode;
  } cases[] = {
      {"Type 3 from a TeX bitmap font", type3 + "[192 /a192 194 /a194 196 /a196] >> >>", "\xC0\xC2\xC4",
       "00C0 00C2 00C4"},
      {"other letters and cid",
       "<< /Type /Font /Subtype /Type1 /BaseFont /T /Encoding << /Differences [65 /g65 /cid66 /cid00067 /ab68] >> >>",
       "ABCD", "0041 0042 0043 0044"},
      // By name U+FFFD; a control code without a name gives no value at all.
      {"control codes give no character", type3 + "[1 /a1 127 /a127 150 /a150 160 /a1] >> >>",
       "\x01\x7F\x96\xA0\x05\x41", "FFFD FFFD FFFD FFFD 0041"},
      {"the standard ZapfDingbats", "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>", "!\"#",
       "2701 2702 2703"},
      {"a font named for the dingbats",
       "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+ZapfDingbats /Encoding << /Differences [192 /a192 /a1] >> "
       ">>",
       "\xC0\xC1", "279A 2701"},
      {"dingbat names at the codes of ZapfDingbats",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Marks /Encoding << /Differences [33 /a1 /a2 192 /a140] >> "
       ">>",
       "!\"\xC0", "2701 2702 2780"},
      {"one dingbat name at another code", type3 + "[33 /a1 /a2 65 /a65 192 /a192] >> >>", "!\"A\xC0",
       "FFFD FFFD 0041 00C0"},
  };
  for (const Case &c : cases) {
    FontDoc d({c.font});
    ASSERT_NE(d.font(10), nullptr) << c.what;
    EXPECT_EQ(unicodeOf(d.font(10), c.bytes), c.unicode) << c.what;
  }
}

TEST(GfxFont, FontDictionaryEntriesAndIds) {
  EngineParams params;
  ErrorCapture errors;
  FontDoc d({"12", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}, {},
            "<< /Broken 10 0 R /Good 11 0 R /Inline << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >>");
  EXPECT_EQ(d.fonts->getNumFonts(), 2);
  EXPECT_TRUE(errors.has("font resource is not a dictionary"));
  EXPECT_EQ(d.fonts->lookup("Broken"), nullptr);
  ASSERT_NE(d.fonts->lookup("Good"), nullptr);
  GfxFont *inl = d.fonts->lookup("Inline");
  ASSERT_NE(inl, nullptr);
  EXPECT_EQ(inl->getRef().num, 4 + 0x7fffff);
  EXPECT_EQ(inl->getRef().gen, 100000 + 2);
  EXPECT_EQ(d.fonts->lookupByRef(Ref{11, 0}), d.fonts->lookup("Good"));
  // The document's font cache hands the same font to a second dictionary.
  Object dict;
  d.xref()->fetch(4, 0, &dict);
  GfxFontDict again(d.xref(), nullptr, dict.getDict());
  EXPECT_EQ(again.lookup("Good"), d.fonts->lookup("Good"));
}

TEST(GfxFont, CIDFontWidthsMapsAndDecoding) {
  EngineParams params;
  ErrorCapture errors;
  FontDoc d(
      {
          "<< /Type /Font /Subtype /Type0 /BaseFont /Cid /Encoding /Identity-H /DescendantFonts [20 0 R] >>",
          "<< /Type /Font /Subtype /Type0 /BaseFont /Vert /Encoding /Identity-V /DescendantFonts [<< /Subtype "
          "/CIDFontType0"
          " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) >> /DW2 [900 -1000] /W2 [5 [-500 250 880] 7 8 "
          "-600 300 850] >>] >>",
          "<< /Type /Font /Subtype /Type0 /BaseFont /NoEnc /DescendantFonts [<< /Subtype /CIDFontType2 /CIDSystemInfo "
          "<< /Registry (Adobe) /Ordering (Identity) >> >>] >>",
          "<< /Type /Font /Subtype /Type0 /BaseFont /NoInfo /Encoding /Identity-H /DescendantFonts [<< /Subtype "
          "/CIDFontType2 >>] >>",
      },
      {"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Cid /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity)"
       " /Supplement 0 >> /DW 800 /W [1 [500 /x 600] 10 12 300 20] /CIDToGIDMap 21 0 R /FontDescriptor << /Flags 4 >> "
       ">>",
       stream("", std::string("\x00\x05\x00\x07\x01", 5))});
  GfxCIDFont *f = d.cid(10);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->getWidths().nExceps, 3);
  EXPECT_TRUE(errors.has("Bad widths array in Type 0 font"));
  CharCode code;
  Unicode u[8];
  int uLen;
  double dx, dy, ox, oy;
  struct Adv {
    unsigned int cid;
    double dx;
  } advances[] = {{1, 0.5}, {2, 0.6}, {3, 0.8}, {11, 0.3}, {0, 0.8}};
  for (const Adv &a : advances) {
    char s[2] = {static_cast<char>(a.cid >> 8), static_cast<char>(a.cid)};
    EXPECT_EQ(f->getNextChar(s, 2, &code, u, 8, &uLen, &dx, &dy, &ox, &oy), 2);
    EXPECT_EQ(code, a.cid);
    EXPECT_DOUBLE_EQ(dx, a.dx) << a.cid;
  }
  EXPECT_EQ(f->getCIDToGIDLen(), 2); // the odd last byte is dropped
  EXPECT_EQ(f->getCIDToGID()[1], 7);
  EXPECT_FALSE(f->isFixedWidth());
  // Identity-collection fonts without ToUnicode map CIDs to themselves.
  EXPECT_EQ(unicodeOf(f, std::string("\x00\x41", 2)), "0041");

  GfxCIDFont *v = d.cid(11);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->getWMode(), 1);
  struct VAdv {
    unsigned int cid;
    double dy, ox, oy;
  } vertical[] = {{5, -0.5, 0.25, 0.88}, {8, -0.6, 0.3, 0.85}, {9, -1.0, 0.5, 0.9}};
  for (const VAdv &a : vertical) {
    char s[2] = {0, static_cast<char>(a.cid)};
    v->getNextChar(s, 2, &code, u, 8, &uLen, &dx, &dy, &ox, &oy);
    EXPECT_DOUBLE_EQ(dx, 0) << a.cid;
    EXPECT_DOUBLE_EQ(dy, a.dy) << a.cid;
    EXPECT_DOUBLE_EQ(ox, a.ox) << a.cid;
    EXPECT_DOUBLE_EQ(oy, a.oy) << a.cid;
  }
  EXPECT_EQ(d.fonts->lookup("F12"), nullptr);
  EXPECT_TRUE(errors.has("Missing Encoding entry in Type 0 font"));
  EXPECT_EQ(d.fonts->lookup("F13"), nullptr);
  EXPECT_TRUE(errors.has("Missing CIDSystemInfo dictionary in Type 0 descendant font"));
}

// A font whose name has a configured Unicode remapping gets its own map;
// the collection map that every other font of the collection shares stays
// as it was.
TEST(GfxFont, RemappedCIDFontsCopyTheSharedMap) {
  TempDir dir;
  std::string utu = dir.write("utu", "3042 0041\n");
  EngineParams params(EngineParams::resourceLines() + "unicodeToUnicode Remapped " + utu + "\n");
  std::string cidFont = [](const char *name) {
    return std::string("<< /Type /Font /Subtype /Type0 /BaseFont /") + name +
           " /Encoding /UniJIS-UCS2-H /DescendantFonts [<< /Subtype /CIDFontType0 /CIDSystemInfo << /Registry (Adobe)"
           " /Ordering (Japan1) /Supplement 6 >> >>] >>";
  }("Remapped-Font");
  std::string plain = cidFont;
  plain.replace(plain.find("Remapped-Font"), 13, "Plain-Font");
  FontDoc d({cidFont, plain});
  ASSERT_NE(d.cid(10), nullptr);
  ASSERT_NE(d.cid(11), nullptr);
  std::string hiraganaA("\x30\x42", 2);
  EXPECT_EQ(unicodeOf(d.font(10), hiraganaA), "0041");
  EXPECT_EQ(unicodeOf(d.font(11), hiraganaA), "3042");
  GString coll("Adobe-Japan1");
  CharCodeToUnicode *shared = globalParams->getCIDToUnicode(&coll);
  Unicode u[8];
  ASSERT_EQ(shared->mapToUnicode(843, u, 8), 1);
  EXPECT_EQ(u[0], 0x3042u);
  shared->decRefCnt();
}

TEST(GfxFont, IdentityEncodedToUnicodeFillsGapsFromTheCollection) {
  EngineParams params(EngineParams::resourceLines());
  FontDoc d(
      {
          "<< /Type /Font /Subtype /Type0 /BaseFont /J /Encoding /Identity-H /ToUnicode 21 0 R /DescendantFonts [20 0 "
          "R] >>",
      },
      {"<< /Subtype /CIDFontType0 /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> >>",
       stream("", "1 beginbfchar <0001> <0058> endbfchar")});
  std::string s("\x00\x01\x03\x4b", 4); // CID 1 from ToUnicode, CID 843 from the collection
  EXPECT_EQ(unicodeOf(d.font(10), s), "0058 3042");
}

TEST(GfxFont, CodeToGlyphMapsOfTrueTypeFonts) {
  EngineParams params;
  std::string symbolic = trueTypeFont(8, {{"cmap", cmapTable({{3, 1, cmapFormat4({{0xf041, 5}, {0x42, 6}})}})}});
  std::string latin = trueTypeFont(8, {{"cmap", cmapTable({{3, 1, cmapFormat4({{0x41, 3}, {0x20ac, 4}})}})},
                                       {"post", postFormat2({".notdef", "a", "b", "c", "d", "e", "f", "special"})}});
  FontDoc d(
      {
          "<< /Type /Font /Subtype /TrueType /BaseFont /Sym /FontDescriptor 20 0 R /Encoding << /Differences [65 /A "
          "/B] >> >>",
          "<< /Type /Font /Subtype /TrueType /BaseFont /Lat /Encoding << /BaseEncoding /WinAnsiEncoding /Differences "
          "[67 /special] >> >>",
      },
      {"<< /Type /FontDescriptor /Flags 4 /FontFile2 21 0 R >>", stream("", symbolic)});
  std::unique_ptr<FontFileTrueType> sym(FontFileTrueType::make(symbolic.data(), static_cast<int>(symbolic.size()), 0));
  int *map = d.simple(10)->getCodeToGIDMap(sym.get());
  EXPECT_EQ(map[0x41], 5); // 0x41 gives 0, then 0xF041
  EXPECT_EQ(map[0x42], 6);
  gfree(map);
  std::unique_ptr<FontFileTrueType> lat(FontFileTrueType::make(latin.data(), static_cast<int>(latin.size()), 0));
  map = d.simple(11)->getCodeToGIDMap(lat.get());
  EXPECT_EQ(map[0x41], 3);
  EXPECT_EQ(map[0x80], 4); // Euro through Unicode
  EXPECT_EQ(map[0x43], 7); // an unknown name found in 'post'
  EXPECT_EQ(map[0x20], 0); // space: in neither
  gfree(map);
}

// Where a font's glyphs come from, in order: embedded, a configured file for
// its name, the standard font it names, a system font, a substitute of its
// style, and for CID fonts the collection's fallback.
TEST(GfxFont, LookupOrder) {
  TempDir dir;
  std::string helv = dir.write("helv.pfb", "%!PS-AdobeFont-1.0: H\n");
  std::string timesIt = dir.write("ti.pfb", "%!PS-AdobeFont-1.0: TI\n");
  std::string mine = dir.write("mine.pfa", "%!PS-AdobeFont-1.0: M\n");
  std::string sys =
      dir.write("sys/fam.ttf", trueTypeFont(2, {{"name", nameTable({{1, "SysFam"}, {2, "Regular"}, {6, "SysFam"}})}}));
  std::string korean = dir.write("ko.ttf", trueTypeFont(2, {}));
  std::string notAFont = dir.write("junk.pfb", "junk");
  EngineParams params("fontFile Helvetica " + helv + "\nfontFile Times-Italic " + timesIt + "\nfontFile MyFont " +
                      mine + "\nfontFile Broken " + notAFont + "\nfontDir " + dir.file("sys") +
                      "\nfontFileCC Adobe-Korea1-SANS " + korean + "\n");
  std::string cff = cffFont(CffOptions());
  FontDoc d(
      {
          "<< /Type /Font /Subtype /Type1C /BaseFont /Emb /FontDescriptor << /FontFile3 20 0 R >> >>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /MyFont >>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /Arial >>",
          "<< /Type /Font /Subtype /TrueType /BaseFont /SysFam >>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /Zork /FontDescriptor << /Flags 66 >> >>",
          "<< /Type /Font /Subtype /Type0 /BaseFont /Batang /Encoding /Identity-H /DescendantFonts [<< /Subtype "
          "/CIDFontType2"
          " /CIDSystemInfo << /Registry (Adobe) /Ordering (Korea1) >> /FontDescriptor << /Flags 4 >> >>] >>",
          "<< /Type /Font /Subtype /Type0 /BaseFont /Gothic /Encoding /Identity-H /DescendantFonts [<< /Subtype "
          "/CIDFontType2"
          " /CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) >> >>] >>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /Broken /FontDescriptor << /Flags 32 /FontFile 21 0 R >> >>",
          "<< /Type /Font /Subtype /TrueType /BaseFont /BrokenTT /FontDescriptor << /Flags 32 /FontFile2 21 0 R >> >>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /Garbage /FontDescriptor << /Flags 98 /FontFile 22 0 R >> >>",
      },
      {stream("/Subtype /Type1C", cff), "42", stream("", "not a font at all")});
  ErrorCapture errors;
  int substIdx = 99;
  EXPECT_EQ(locate(d.font(10), d.xref(), &substIdx), "embedded");
  EXPECT_EQ(substIdx, -1);
  EXPECT_EQ(locate(d.font(11), d.xref()), mine);
  EXPECT_EQ(locate(d.font(12), d.xref()), helv);
  EXPECT_EQ(locate(d.font(13), d.xref()), sys);
  EXPECT_EQ(locate(d.font(14), d.xref(), &substIdx), timesIt);
  EXPECT_EQ(substIdx, 9);
  EXPECT_TRUE(errors.has("Substituting font 'Times-Italic' for 'Zork'"));
  EXPECT_EQ(locate(d.font(15), d.xref()), korean);
  EXPECT_TRUE(errors.has("Substituting font '" + korean + "' for 'Batang'"));
  EXPECT_EQ(locate(d.font(16), d.xref()), "(none)"); // no GB1 font anywhere
  // A configured file that is no font is passed over: the style's
  // substitute serves; so it does when the embedded program is no stream.
  errors.clear();
  EXPECT_EQ(locate(d.font(17), d.xref(), &substIdx), helv);
  EXPECT_EQ(substIdx, 4);
  EXPECT_TRUE(errors.has("Substituting font 'Helvetica' for 'Broken'"));
  EXPECT_EQ(locate(d.font(18), d.xref(), &substIdx), helv);
  EXPECT_TRUE(errors.has("Embedded font object is wrong type"));
  // A program that is no font is still offered as embedded (the renderer
  // finds out); once it is set aside, the substitute of its style serves.
  EXPECT_EQ(locate(d.font(19), d.xref()), "embedded");
  d.font(19)->clearEmbeddedFontID();
  EXPECT_EQ(locate(d.font(19), d.xref(), &substIdx), timesIt);
}

// A font the document does not embed takes the substitute of the weight
// and style its name spells, also when the descriptor's flags say neither.
TEST(GfxFont, SubstituteWeightAndStyleFromTheName) {
  TempDir dir;
  const char *const substitutes[] = {"Helvetica", "Helvetica-Oblique", "Helvetica-Bold", "Helvetica-BoldOblique",
                                     "Times-Bold"};
  std::string config;
  for (const char *name : substitutes) {
    config += std::string("fontFile ") + name + " " +
              dir.write(std::string(name) + ".pfa", std::string("%!PS-AdobeFont-1.0: ") + name + "\n") + "\n";
  }
  EngineParams params(config);
  struct Case {
    const char *font; // the base font name and what follows it in the font dictionary
    const char *substitute;
    int substIdx;
  } cases[] = {
      {"/Frutiger-Black /FontDescriptor << /Flags 32 >>", "Helvetica-Bold", 6},
      {"/Foo-Demi /FontDescriptor << /Flags 32 >>", "Helvetica-Bold", 6},
      {"/ABCDEF+Foo-Semibold /FontDescriptor << /Flags 32 >>", "Helvetica-Bold", 6},
      {"/Foo-Heavy /FontDescriptor << /Flags 32 >>", "Helvetica-Bold", 6},
      {"/Verdana,Bold /FontDescriptor << /Flags 32 >>", "Helvetica-Bold", 6},
      {"/Foo-Oblique /FontDescriptor << /Flags 32 >>", "Helvetica-Oblique", 5},
      {"/Foo-Italic /FontDescriptor << /Flags 32 >>", "Helvetica-Oblique", 5},
      {"/Verdana,Italic /FontDescriptor << /Flags 32 >>", "Helvetica-Oblique", 5},
      {"/MyriadPro-It /FontDescriptor << /Flags 32 >>", "Helvetica-Oblique", 5},
      {"/Foo-BlackItalic /FontDescriptor << /Flags 32 >>", "Helvetica-BoldOblique", 7},
      {"/Foo-Regular /FontDescriptor << /Flags 32 >>", "Helvetica", 4},
      {"/Foo-Light /FontDescriptor << /Flags 32 >>", "Helvetica", 4},
      // the flags still count; without a descriptor the font is taken for serif
      {"/Foo /FontDescriptor << /Flags 262176 >>", "Helvetica-Bold", 6},
      {"/Foo-Black", "Times-Bold", 10},
  };
  std::vector<std::string> fonts;
  for (const Case &c : cases)
    fonts.push_back(std::string("<< /Type /Font /Subtype /Type1 /BaseFont ") + c.font + " >>");
  FontDoc d(fonts);
  for (size_t i = 0; i < std::size(cases); ++i) {
    int substIdx = -1;
    EXPECT_EQ(locate(d.font(10 + (int)i), d.xref(), &substIdx), dir.file(std::string(cases[i].substitute) + ".pfa"))
        << cases[i].font;
    EXPECT_EQ(substIdx, cases[i].substIdx) << cases[i].font;
  }
}

// A font program is read whole, whatever its dictionary says it holds: the
// lengths given only size the first block.
TEST(GfxFont, FontProgramsAreReadWhole) {
  std::string big;
  for (int i = 0; big.size() < 300000; ++i) big += "glyph " + std::to_string(i) + " ";
  const std::string small = big.substr(0, 10000);
  struct Case {
    const char *what;
    std::string dict;
    std::string stored;
    std::string decoded;
  };
  const Case cases[] = {
      {"exact /Length1", "/Length1 10000", small, small},
      {"three parts", "/Length1 4000 /Length2 5000 /Length3 1000", small, small},
      {"/Length1 too small", "/Length1 100", small, small},
      {"/Length1 far too large", "/Length1 2000000000 /Length2 2000000000", small, small},
      {"negative parts", "/Length1 -5 /Length2 -2000000000", small, small},
      {"no /Length1, unfiltered", "", big, big},
      {"no /Length1, compressed", "/Filter /FlateDecode", PdfBuilder::flate(big), big},
      {"/Length1, compressed", "/Filter /FlateDecode /Length1 300010", PdfBuilder::flate(big), big},
      {"empty", "/Length1 50", "", ""},
  };
  std::vector<std::string> extras;
  for (const Case &c : cases) extras.push_back(stream(c.dict, c.stored));
  FontDoc d({}, extras);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    Object obj;
    ASSERT_TRUE(d.xref()->fetch(static_cast<int>(20 + i), 0, &obj)->isStream());
    int len = -1;
    char *bytes = GfxFont::readFontProgram(obj.getStream(), &len);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(len)), cases[i].decoded);
    gfree(bytes);
  }
}
