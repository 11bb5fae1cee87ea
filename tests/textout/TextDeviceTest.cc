// Hand-made pages through the interpreter into the text device: which
// glyphs are kept, how accents, duplicates, blanks, ligatures, gaps, sizes,
// scripts and writing directions turn glyphs into words.
#include <gtest/gtest.h>

#include "EngineParams.h"
#include "TextTestUtil.h"
#include "textout/TextArena.h"
#include "textout/TextAssembly.h"
#include "textout/TextCharInfo.h"
#include "util/GList.h"

using namespace texttest;
using zztest::EngineParams;
using Words = std::vector<std::string>;

namespace {

const std::map<int, std::vector<unsigned>> glyphMap = {{0x0001, {0x2219}},
                                                       {0x0003, {0x0E01}},
                                                       {0x0004, {0xF705}},
                                                       {0x0005, {0xF70F}},
                                                       {0x0006, {0xFB03}},
                                                       {0x0007, {0x05D0}},
                                                       {0x0008, {0x0041}},
                                                       {0x0009, {0x0E48}},
                                                       {0x0010, {0x3042}},
                                                       {0x0011, {0x3044}},
                                                       {0x0012, {0x3046}},
                                                       {0x0013, {0x0041}},
                                                       {0x0014, {0x0061, 0x0062, 0x0063}}};

DeviceOptions withMap() {
  DeviceOptions o;
  o.toUnicode = glyphMap;
  return o;
}

} // namespace

TEST(TextDevice, WhichGlyphsAreKept) {
  EngineParams params;
  struct Case {
    const char *what;
    std::string content;
    Words words;
    Words wordsWithCheckOff;
  } cases[] = {
      {"filled", "BT /F1 10 Tf 100 700 Td (Ink) Tj ET", {"Ink"}, {"Ink"}},
      {"invisible (mode 3)", "BT 3 Tr /F1 10 Tf 100 700 Td (Hidden) Tj ET", {"Hidden"}, {"Hidden"}},
      {"clipping (mode 7)", "BT 7 Tr /F1 10 Tf 100 700 Td (Clip) Tj ET", {"Clip"}, {"Clip"}},
      {"fill in a non-marking colour space", "/None cs 1 scn BT /F1 10 Tf 100 700 Td (Ink) Tj ET", {}, {"Ink"}},
      {"stroke in a non-marking colour space", "/None CS 1 SCN BT 1 Tr /F1 10 Tf 100 700 Td (Ink) Tj ET", {}, {"Ink"}},
      {"mode 1 with only the fill non-marking",
       "/None cs 1 scn BT 1 Tr /F1 10 Tf 100 700 Td (Ink) Tj ET",
       {"Ink"},
       {"Ink"}},
      {"mode 2, fill alone non-marking", "/None cs 1 scn BT 2 Tr /F1 10 Tf 100 700 Td (Ink) Tj ET", {"Ink"}, {"Ink"}},
      {"mode 2, both non-marking",
       "/None cs 1 scn /None CS 1 SCN BT 2 Tr /F1 10 Tf 100 700 Td (Ink) Tj ET",
       {},
       {"Ink"}},
      {"invisible in a non-marking colour space",
       "/None cs 1 scn BT 3 Tr /F1 10 Tf 100 700 Td (Ink) Tj ET",
       {"Ink"},
       {"Ink"}},
      {"off the page", "BT /F1 10 Tf 700 700 Td (Away) Tj 100 -800 Td (Below) Tj ET", {}, {}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(deviceWords(c.content), c.words) << c.what;
    DeviceOptions off;
    off.nonMarkingOff = true;
    EXPECT_EQ(deviceWords(c.content, off), c.wordsWithCheckOff) << c.what << ", check off";
  }
}

TEST(TextDevice, GlyphsBecomeWords) {
  EngineParams params;
  struct Case {
    const char *what;
    std::string content;
    Words words;
  } cases[] = {
      {"a blank ends a word", "BT /F1 10 Tf 100 700 Td (Hello world) Tj ET", {"Hello", "world"}},
      // Acute 333 units, e 556: 444 back puts the accent's centre over the letter.
      {"acute before e", "BT /F1 10 Tf 100 700 Td [(\\264) 444 (e)] TJ ET", {"\u00E9"}},
      {"acute after e", "BT /F1 10 Tf 100 700 Td [(e) 444.5 (\\264)] TJ ET", {"\u00E9"}},
      {"acute before e inside a word", "BT /F1 10 Tf 100 700 Td [(caf\\264) 444 (e)] TJ ET", {"caf\u00E9"}},
      {"breve before a", "BT /F1 10 Tf 100 700 Td [(\\310) 444 (a)] TJ ET", {"\u0103"}},
      {"ring after e (nothing precomposed)", "BT /F1 10 Tf 100 700 Td [(e) 444.5 (\\311)] TJ ET", {"e\u02DA"}},
      {"an accent elsewhere stays", "BT /F1 10 Tf 100 700 Td (\\264) Tj 20 0 Td (e) Tj ET", {"\u00B4", "e"}},
      {"fake bold", "BT /F1 10 Tf 100 700 Td (Bold) Tj ET BT /F1 10 Tf 100 700 Td (Bold) Tj ET", {"Bold"}},
      {"a copy a quarter glyph along",
       "BT /F1 10 Tf 100 700 Td (Bold) Tj ET BT /F1 10 Tf 101.667 700 Td (Bold) Tj ET",
       {"BBoolldd"}},
      {"a lone space on a line",
       "BT /F1 10 Tf 100 700 Td (First) Tj 0 -50 Td ( ) Tj 0 -50 Td (Next) Tj ET",
       {"First", "Next"}},
      {"a lone space ends the page", "BT /F1 10 Tf 100 700 Td (First) Tj 0 -50 Td ( ) Tj ET", {"First"}},
      {"ligature residue", "BT /F1 10 Tf 100 700 Td [(ff ) 278 (ect)] TJ ET", {"ffect"}},
      {"a space after other letters", "BT /F1 10 Tf 100 700 Td [(aa ) 278 (ect)] TJ ET", {"aa", "ect"}},
      {"gap of 0.3 font sizes", "BT /F1 10 Tf 100 700 Td [(ab) -300 (cd)] TJ ET", {"ab", "cd"}},
      {"gap of 0.05 font sizes", "BT /F1 10 Tf 100 700 Td [(ab) -50 (cd)] TJ ET", {"abcd"}},
      {"size 10 to 10.9", "BT /F1 10 Tf 100 700 Td (ab) Tj /F1 10.9 Tf (cd) Tj ET", {"abcd"}},
      {"size 10 to 11", "BT /F1 10 Tf 100 700 Td (ab) Tj /F1 11 Tf (cd) Tj ET", {"ab", "cd"}},
      {"drawn backwards", "BT /F1 10 Tf 120 700 Td (b) Tj -5.56 0 Td (a) Tj ET", {"ab"}},
  };
  for (const Case &c : cases) EXPECT_EQ(deviceWords(c.content), c.words) << c.what;
}

TEST(TextDevice, CompositeFontGlyphs) {
  EngineParams params;
  struct Case {
    const char *what;
    std::string content;
    Words words;
  } cases[] = {
      // U+2219 as U+00B7; an unmapped code as U+FFFD inside the word; a
      // private Thai form after a Thai letter, and U+F70F unchanged.
      {"code points",
       "BT /C1 10 Tf 100 700 Td <0001 00FF 0003 0004 0003 0005> Tj ET",
       {"\u00B7\uFFFD\u0E01\u0E48\u0E01\uF70F"}},
      {"a private Thai form after a Latin letter", "BT /C1 10 Tf 100 700 Td <0008 0004> Tj ET", {"A\uF705"}},
      {"ligature ffi", "BT /C1 10 Tf 100 700 Td <0006> Tj ET", {"ffi"}},
      {"a glyph of three values", "BT /C1 10 Tf 100 700 Td <0014> Tj ET", {"abc"}},
      {"Hebrew then Latin", "BT /C1 10 Tf 100 700 Td <0007 0008> Tj ET", {"\u05D0", "A"}},
      {"kana with a gap of 0.3", "BT /J1 10 Tf 100 700 Td [<0010 0011> -300 <0012>] TJ ET", {"\u3042\u3044\u3046"}},
      {"kana one glyph per line",
       "BT /J1 10 Tf 100 700 Td <0010> Tj 0 -12 Td <0011> Tj 0 -12 Td <0012> Tj ET",
       {"\u3042\u3044\u3046"}},
      {"vertical kana", "BT /V1 10 Tf 100 700 Td <0010 0011 0012> Tj ET", {"\u3042\u3044\u3046"}},
  };
  for (const Case &c : cases) EXPECT_EQ(deviceWords(c.content, withMap()), c.words) << c.what;
}

// A Japanese font the document does not embed, over 90ms-RKSJ-H and with
// no ToUnicode map: its half-width digits and letters (CIDs 239 to 279)
// have their Unicode only in the half-width column of the collection's
// data.
TEST(TextDevice, HalfWidthRomanOfANonEmbeddedJapaneseFont) {
  EngineParams params(EngineParams::resourceLines());
  ContentDoc doc("BT /R1 20 Tf 20 700 Td (\\(81\\)AP) Tj ET", "<< /Font << /R1 10 0 R >> >>",
                 zztest::rksjFontObjects("MS-Gothic"), "/MediaBox [0 0 612 792]");
  TextOutputDev dev;
  doc.display(&dev, -1);
  std::unique_ptr<TextPage> page(dev.takeText());
  Words words;
  for (const TextWord *w : pageWords(page.get())) words.push_back(wordText(w));
  EXPECT_EQ(words, Words{"(81)AP"});
}

// Non-embedded simple TrueType fonts in WinAnsi whose name marks a CJK
// charset (the GBK bytes of "宋体", a "_GB2312" suffix, the Shift-JIS bytes
// of "ＭＳ 明朝") hold that charset's double-byte codes: their text is the
// charset's, single bytes ASCII; other fonts stay Latin-1.
TEST(TextDevice, SimpleFontsNamedInACJKCharsetGiveItsText) {
  EngineParams params(EngineParams::resourceLines());
  struct Case {
    const char *name;
    std::string bytes;
    Words words;
  } cases[] = {
      {"#CB#CE#CC#E5", "\xC4\xBF\xA1\xA1\xC2\xBC \xB9\xD8\xD3\xDA AB", {"目\u3000录", "关于", "AB"}},
      {"#BF#AC#CC#E5_GB2312", "\xC4\xBF\xC2\xBC", {"目录"}},
      {"#82l#82r#20#96#BE#92#A9",
       "\x96\xDA"
       "12",
       {"目12"}},
      {"Arial", "\xC4\xBF\xC2\xBC", {"Ä¿Â¼"}},
  };
  for (const Case &c : cases) {
    ContentDoc doc("BT /R1 20 Tf 20 700 Td " + zztest::pdfString(c.bytes) + " Tj ET", "<< /Font << /R1 10 0 R >> >>",
                   {ContentDoc::object(std::string("<< /Type /Font /Subtype /TrueType /BaseFont /") + c.name +
                                       " /Encoding /WinAnsiEncoding /FontDescriptor << /Type /FontDescriptor "
                                       "/FontName /" +
                                       c.name + " /Flags 32 /FontBBox [0 0 1000 1000] >> >>")},
                   "/MediaBox [0 0 612 792]");
    TextOutputDev dev;
    doc.display(&dev, -1);
    std::unique_ptr<TextPage> page(dev.takeText());
    Words words;
    for (const TextWord *w : pageWords(page.get())) words.push_back(wordText(w));
    EXPECT_EQ(words, c.words) << c.name;
  }
}

// A glyph no map gives a Unicode value is U+FFFD in the word, never a
// control character; a map that gives DEL or a C1 control gives U+FFFD too.
TEST(TextDevice, GlyphsWithoutUnicodeGiveTheReplacementCharacter) {
  EngineParams params;
  DeviceOptions o;
  o.toUnicode = {{0x0008, {0x0041}}, {0x0015, {0x0085}}, {0x0016, {0x007F}}, {0x0017, {0x009F}}};
  struct Case {
    const char *what;
    std::string content;
    Words words;
  } cases[] = {
      {"unmapped codes", "BT /C1 10 Tf 100 700 Td <0008 00FF 0008 0099> Tj ET", {"A\uFFFDA\uFFFD"}},
      {"mapped to C1 controls and DEL", "BT /C1 10 Tf 100 700 Td <0015 0008 0016 0017> Tj ET", {"\uFFFDA\uFFFD\uFFFD"}},
  };
  for (const Case &c : cases) EXPECT_EQ(deviceWords(c.content, o), c.words) << c.what;
}

TEST(TextDevice, WordFlagsAndGeometry) {
  EngineParams params;
  {
    auto page = runDevice("BT /F1 10 Tf 100 700 Td (Hello world) Tj ET");
    auto words = pageWords(page.get());
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0]->getFlags(), textWordSpaceBefore | textWordSpaceAfter);
    EXPECT_EQ(words[1]->getFlags() & textWordSpaceAfter, textWordSpaceAfter);
    // Text space: y downwards from the top of the 792-point page.
    EXPECT_DOUBLE_EQ(words[0]->getPX(0), 100);
    EXPECT_DOUBLE_EQ(words[0]->getPY(0), 92);
    EXPECT_EQ(words[0]->getRotation(), 0);
    // H 722, e 556, l 222, l 222, o 556 at 10 points.
    EXPECT_NEAR(words[0]->getPX(5), 100 + 22.78, 1e-9);
    EXPECT_EQ(words[0]->getCharPos(), 0);
    EXPECT_EQ(words[0]->getCharLen(), 6); // five bytes and the blank
    EXPECT_EQ(words[1]->getCharPos(), 6);
  }
  {
    // Hebrew next to Latin: no space implied between them.
    auto page = runDevice("BT /C1 10 Tf 100 700 Td <0007 0008> Tj ET", withMap());
    auto words = pageWords(page.get());
    ASSERT_EQ(words.size(), 2u);
    EXPECT_FALSE(words[0]->hasFlag(textWordSpaceAfter));
  }
  {
    // A ligature's letters share its advance in thirds.
    auto page = runDevice("BT /C1 12 Tf 100 700 Td <0006> Tj ET", withMap());
    auto words = pageWords(page.get());
    ASSERT_EQ(words.size(), 1u);
    EXPECT_NEAR(words[0]->getPX(1) - words[0]->getPX(0), 4, 1e-9);
    EXPECT_NEAR(words[0]->getPX(3) - words[0]->getPX(0), 12, 1e-9);
  }
  {
    // A zero-width mark after its letter leaves the word's end where it was.
    auto page = runDevice("BT /C1 10 Tf 100 700 Td <0003 0009> Tj ET", withMap());
    auto words = pageWords(page.get());
    ASSERT_EQ(words.size(), 1u);
    ASSERT_EQ(words[0]->getLength(), 2);
    EXPECT_DOUBLE_EQ(words[0]->getPX(2), 110);
  }
  {
    // Latin in a vertical font lies horizontally; kana stand vertically.
    auto page = runDevice("BT /V1 10 Tf 100 700 Td <0013> Tj ET BT /V1 10 Tf 300 700 Td <0010 0011> Tj ET", withMap());
    auto words = pageWords(page.get());
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(wordText(words[0]), "A");
    EXPECT_FALSE(words[0]->hasFlag(textWordVertical));
    EXPECT_TRUE(words[1]->hasFlag(textWordVertical));
    EXPECT_EQ(words[1]->getRotation(), 90);
  }
  {
    // Kana drawn one per line are rebuilt into one vertical word.
    auto page = runDevice("BT /J1 10 Tf 100 700 Td <0010> Tj 0 -12 Td <0011> Tj 0 -12 Td <0012> Tj ET", withMap());
    auto words = pageWords(page.get());
    ASSERT_EQ(words.size(), 1u);
    EXPECT_TRUE(words[0]->hasFlag(textWordVertical));
  }
}

TEST(TextDevice, ShadowLinesAndTheCrossLineCheck) {
  EngineParams params;
  std::string content = "BT /F1 10 Tf 100 700 Td (Shadow) Tj ET BT /F1 10 Tf 100 600 Td (Other) Tj ET "
                        "BT /F1 10 Tf 100 700 Td (Shadow) Tj ET";
  EXPECT_EQ(deviceWords(content), (Words{"Shadow", "Other"}));
  DeviceOptions off;
  off.crossLineCheck = false;
  EXPECT_EQ(deviceWords(content, off), (Words{"Shadow", "Other", "Shadow"}));
  // A line at the same place but elsewhere along it is no shadow.
  EXPECT_EQ(deviceWords("BT /F1 10 Tf 100 700 Td (Left) Tj ET BT /F1 10 Tf 100 600 Td (Other) Tj ET "
                        "BT /F1 10 Tf 300 700 Td (Left) Tj ET"),
            (Words{"Left", "Other", "Left"}));
}

TEST(TextDevice, ActualText) {
  EngineParams params;
  struct Case {
    const char *what;
    std::string content;
    Words words;
  } cases[] = {
      {"replaces glyph by glyph", "BT /F1 10 Tf 100 700 Td /Span << /ActualText (xyz) >> BDC (abc) Tj EMC ET", {"xyz"}},
      {"count mismatch leaves the glyphs",
       "BT /F1 10 Tf 100 700 Td /Span << /ActualText (xy) >> BDC (abc) Tj EMC ET",
       {"abc"}},
      // Broken across lines: the first line takes the first values; the
      // rest of the span no longer matches and keeps its glyphs.
      {"across a line break",
       "BT /F1 10 Tf 100 700 Td /Span << /ActualText (WXYZ) >> BDC (ab) Tj 0 -50 Td (cd) Tj EMC ET",
       {"WX", "cd"}},
      {"longer on the first line than the span",
       "BT /F1 10 Tf 100 700 Td /Span << /ActualText (W) >> BDC (abc) Tj 0 -50 Td (cd) Tj EMC ET",
       {"abc", "cd"}},
  };
  for (const Case &c : cases) EXPECT_EQ(deviceWords(c.content), c.words) << c.what;
}

// A ToUnicode map or an ActualText that gives a character beyond U+FFFF as
// a UTF-16 surrogate pair gives one character, never two halves.
TEST(TextDevice, CharactersBeyondTheBasicPlaneAreOneCharacter) {
  EngineParams params;
  DeviceOptions o;
  // The fixture writes values above U+FFFF as surrogate pairs.
  o.toUnicode = {
      {0x0008, {0x0041}}, {0x0015, {0x10C80}}, {0x0016, {0x10CC1}}, {0x0017, {0x1F603}}, {0x0018, {0x0066, 0x1F603}}};
  struct Case {
    const char *what;
    std::string content;
    Words words;
  } cases[] = {
      {"Old Hungarian letters", "BT /C1 10 Tf 100 700 Td <0015 0016 0015> Tj ET", {"\U00010C80\U00010CC1\U00010C80"}},
      {"an emoji after a letter", "BT /C1 10 Tf 100 700 Td <0008 0017> Tj ET", {"A\U0001F603"}},
      {"a glyph of a letter and an emoji", "BT /C1 10 Tf 100 700 Td <0018 0008> Tj ET", {"f\U0001F603A"}},
      {"ActualText of a pair over one glyph",
       "BT /F1 10 Tf 100 700 Td /Span << /ActualText <FEFFD83DDE03> >> BDC (a) Tj EMC ET",
       {"\U0001F603"}},
  };
  for (const Case &c : cases) EXPECT_EQ(deviceWords(c.content, o), c.words) << c.what;
}

TEST(TextDevice, Images) {
  EngineParams params;
  std::string img15 = "q 15 0 0 20 100 100 cm /Im1 Do Q ";
  std::string img16 = "q 16 0 0 16 300 100 cm /Im1 Do Q ";
  std::vector<ContentDoc::Obj> objs = zztest::textObjects({});
  objs.push_back(ContentDoc::stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                    "/BitsPerComponent 8",
                                    std::string(1, '\0')));
  ContentDoc doc(img15 + img16, "<< /XObject << /Im1 20 0 R >> >>", objs, "/MediaBox [0 0 612 792]");
  TextOutputDev dev;
  doc.display(&dev, -1);
  std::unique_ptr<TextPage> page(dev.takeText());
  GList *images = page->getImageBlocks();
  ASSERT_EQ(images->getLength(), 1);
  auto *b = static_cast<TextImageBlock *>(images->get(0));
  EXPECT_EQ(b->x1, 300);
  EXPECT_EQ(b->y1, 792 - 116);
  EXPECT_EQ(b->x2, 316);
  EXPECT_EQ(b->y2, 792 - 100);
  EXPECT_EQ(b->num, 20);
}

// Blocks of every size, aligned, none overlapping another; a reset keeps the
// memory for the next page, up to a megabyte.
TEST(TextArena, BlocksAndResets) {
  TextArena arena;
  for (int round = 0; round < 2; ++round) {
    std::vector<std::pair<unsigned char *, size_t>> blocks;
    for (size_t n : {1, 7, 16, 100, 3000, 70000, 200000, 5}) {
      for (int k = 0; k < 20; ++k) {
        auto *p = static_cast<unsigned char *>(arena.alloc(n));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
        memset(p, static_cast<int>(blocks.size() & 0xFF), n);
        blocks.emplace_back(p, n);
      }
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
      const auto &[p, n] = blocks[i];
      for (size_t j = 0; j < n; ++j) ASSERT_EQ(p[j], i & 0xFF) << i;
    }
    const size_t held = arena.capacity();
    EXPECT_GT(held, 5u << 20);
    arena.reset();
    EXPECT_LE(arena.capacity(), 1u << 20);
    EXPECT_GT(arena.capacity(), 0u);
  }
  // Small blocks after a reset come from the memory kept.
  const size_t kept = arena.capacity();
  for (int k = 0; k < 100; ++k) arena.alloc(64);
  EXPECT_EQ(arena.capacity(), kept);
}

TEST(TextAssembly, WordSpacingThreshold) {
  std::vector<std::unique_ptr<TextCharInfo>> records;
  auto rec = [&records](double x, double adv) {
    records.push_back(std::make_unique<TextCharInfo>());
    TextCharInfo *r = records.back().get();
    r->x = x;
    r->dx = adv;
    r->fontSize = 10;
    return r;
  };
  TextCharLine glued;
  for (int i = 0; i < 4; ++i) glued.push_back(rec(5.0 * i, 5));
  EXPECT_DOUBLE_EQ(computeWordSpacingThreshold(glued), 0.08);
  TextCharLine one;
  one.push_back(rec(0, 5));
  EXPECT_DOUBLE_EQ(computeWordSpacingThreshold(one), 0.1);
  // Gaps of 0.1 and 0.3 (clamped to 0.2) font sizes: their mean.
  TextCharLine mixed;
  mixed.push_back(rec(0, 5));
  mixed.push_back(rec(6, 5));
  mixed.push_back(rec(14, 5));
  EXPECT_NEAR(computeWordSpacingThreshold(mixed), 0.15, 1e-12);
  // A gap of more than 1.5 font sizes is not counted.
  TextCharLine far;
  far.push_back(rec(0, 5));
  far.push_back(rec(30, 5));
  EXPECT_DOUBLE_EQ(computeWordSpacingThreshold(far), 0.1);
}

TEST(TextAssembly, SameLineTest) {
  struct Case {
    double x1, y1, dx1, dy1, x2, y2, dx2, dy2, tol;
    int dir, angle;
    bool same;
  } cases[] = {
      {0, 0, 5, 0, 20, 1.9, 5, 0, 2, -1, 1, true},        // horizontal, within the tolerance
      {0, 0, 5, 0, 20, 2.0, 5, 0, 2, -1, 1, false},       // at the tolerance
      {0, 0, 0, 5, 1, 30, 0, 5, 2, -1, 1, true},          // vertical
      {0, 0, 5, 0, 0, 0, 0, 5, 2, -1, 1, false},          // kinds differ, angle tolerance 1
      {0, 0, 5, 0, 0, 0, 0.0001, 0.0001, 2, -1, 1, true}, // a tiny second vector fits either kind
      {0, 0, 3, 4, 6, 8, 3, 4, 0.5, -1, 1, true},         // slanted, on the line
      {0, 0, 3, 4, 6, 9, 3, 4, 0.5, -1, 1, false},        // slanted, 0.6 off it
      {0, 0, 5, 0, 10, 1, 4.9, 0.5, 2, -1, 10, true},     // about 6 degrees, within 10
      {0, 0, 5, 0, 10, 1, 4.9, 0.5, 2, -1, 1, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(IsSameLine(c.x1, c.y1, c.dx1, c.dy1, c.x2, c.y2, c.dx2, c.dy2, c.tol, c.dir, c.angle), c.same)
        << c.x2 << " " << c.y2 << " " << c.dx2 << " " << c.dy2;
  }
}

TEST(TextAssembly, PrecomposedLettersAndDistances) {
  EXPECT_EQ(GetCombiningLetter('e', 0x00B4), 0x00E9u);
  EXPECT_EQ(GetCombiningLetter('e', 0x0301), 0x00E9u);
  EXPECT_EQ(GetCombiningLetter('a', 0x02D8), 0x0103u);
  EXPECT_EQ(GetCombiningLetter('E', 0x02DC), 0x1EBCu);
  EXPECT_EQ(GetCombiningLetter('e', 0x02DA), 0u);
  EXPECT_EQ(GetCombiningLetter('x', 0x0301), 0u);
  EXPECT_EQ(GetCombiningLetter('u', 0x0306), 0x016Du);
  EXPECT_DOUBLE_EQ(Dist(0, 0, 3, 4), 5);
  EXPECT_DOUBLE_EQ(Dist(0, 0, 30, 2), 30); // one difference over ten times the other
  EXPECT_DOUBLE_EQ(Dist(0, 0, 0.0005, 7), 7);
  EXPECT_EQ(VectorDirection(1, 0), 0);
  EXPECT_EQ(VectorDirection(-1, 0), 180);
  EXPECT_EQ(VectorDirection(0, 1), 90);
  EXPECT_EQ(VectorDirection(0, -1), 270);
  EXPECT_EQ(VectorDirection(1, 1), 45);
  EXPECT_EQ(VectorDirection(1, -1), 315);
}
