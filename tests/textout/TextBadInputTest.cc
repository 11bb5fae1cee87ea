// Content that tries the text device and the reading order: replacement
// text broken across lines, glyphs mapped to long strings, degenerate and
// huge matrices, and pages of a hundred thousand glyphs. Text or nothing,
// never a crash or a hang.
#include <gtest/gtest.h>

#include <chrono>

#include "EngineParams.h"
#include "TextTestUtil.h"
#include "pdf/core/PDFRectangle.h"
#include "pdf/gfx/GfxState.h"

using namespace texttest;
using zztest::EngineParams;

namespace {

double secondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

TEST(TextBadInput, ActualTextAcrossLines) {
  EngineParams params;
  const char *spans[] = {
      "/Span << /ActualText (AB) >> BDC (a) Tj 0 -20 Td (b) Tj 0 -20 Td (c) Tj 0 -20 Td (d) Tj EMC",
      "/Span << /ActualText (ABCDEFGH) >> BDC (abc) Tj 0 -20 Td (de) Tj 0 -20 Td (f) Tj 0 -20 Td (gh) Tj EMC",
      "/Span << /ActualText () >> BDC (abc) Tj 0 -20 Td (de) Tj EMC",
      "/Span << /ActualText (X) >> BDC /Span << /ActualText (YZ) >> BDC (ab) Tj 0 -20 Td (c) Tj EMC (d) Tj EMC",
      "/Span << /ActualText (XY) >> BDC EMC EMC EMC (ab) Tj",
      "/Span << /ActualText <FEFF> >> BDC (ab) Tj 0 -20 Td (cd) Tj EMC",
  };
  for (const char *span : spans) {
    std::string content = std::string("BT /F1 10 Tf 100 700 Td ") + span + " ET";
    std::vector<std::string> words = deviceWords(content);
    EXPECT_FALSE(words.empty()) << span;
  }
}

TEST(TextBadInput, GlyphsWithManyValues) {
  EngineParams params;
  DeviceOptions o;
  o.toUnicode = {{0x0001, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'}}, {0x0002, {'z'}}};
  std::vector<std::string> words = deviceWords("BT /C1 10 Tf 100 700 Td <0001 0002 0001> Tj ET", o);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_LE(words[0].size(), 17u);
  EXPECT_EQ(words[0].substr(0, 8), "abcdefgh");

  // Straight into the page: more than eight values are cut to eight; a
  // negative count is no value (U+FFFD for a code that is not 0).
  unsigned int u[20];
  for (int i = 0; i < 20; ++i) u[i] = 'a' + static_cast<unsigned>(i);
  TextCharInfo rec;
  rec.x = 10;
  rec.y = 10;
  rec.dx = 8;
  rec.ay = -8;
  PDFRectangle box(0, 0, 612, 792);
  GfxState state(72, 72, &box, 0, 1, nullptr);
  TextPage page(1);
  page.startPage(&state);
  page.updateFont(&state);
  page.addChar(&state, &rec, 1, 1, u, 20);
  page.addChar(&state, &rec, 1, 1, u, -3);
  page.addChar(&state, &rec, 0, 1, nullptr, 0);
  page.endPage();
  std::unique_ptr<TextWordList> list(page.makeWordList());
  // Without a font the size is 0, so no glyph shares a word with another.
  ASSERT_EQ(list->getLength(), 2);
  EXPECT_EQ(wordText(list->get(0)), "abcdefgh");
  EXPECT_EQ(wordText(list->get(1)), " ");
}

TEST(TextBadInput, DegenerateAndHugeMatrices) {
  EngineParams params;
  const char *contents[] = {
      "0 0 0 0 0 0 cm BT /F1 10 Tf 100 700 Td (flat) Tj ET",
      "1e30 0 0 1e30 0 0 cm BT /F1 10 Tf 1 1 Td (huge) Tj ET",
      "BT /F1 10 Tf 0 0 0 0 100 700 Tm (singular) Tj ET",
      "BT /F1 10 Tf 1e300 0 0 1e300 100 700 Tm (enormous) Tj ET",
      "BT /F1 10 Tf 1e-300 0 0 1e-300 100 700 Tm (tiny) Tj ET",
      "BT /F1 0 Tf 100 700 Td (nosize) Tj ET",
      "BT /F1 10 Tf 0 Tz 100 700 Td (noscale) Tj ET",
      "BT /F1 10 Tf 1e30 Tc 100 700 Td (spaced) Tj ET",
      "BT /F1 1e38 Tf 100 700 Td (big) Tj ET",
      "BT /V1 10 Tf 0 0 0 0 100 700 Tm <0001 0002> Tj ET",
      "BT /V1 1e300 Tf 100 700 Td <0001 0002> Tj ET",
      "BT /J1 10 Tf 1 0 0 0 100 700 Tm <0001> Tj 0 -12 Td <0002> Tj ET",
      "BT /F1 10 Tf 0 1 -1 0 100 700 Tm (turned) Tj ET",
      "BT /F1 10 Tf 0.7 0.7 -0.7 0.7 100 700 Tm (slanted words here) Tj ET",
  };
  for (const char *c : contents) {
    ExtractedPage page(c, true, {{1, {0x41}}, {2, {0x3042}}});
    std::string text = page.composed();
    SUCCEED() << c << " -> " << text;
  }
}

// Each page is composed. Its speed is for the benchmarks to watch; a hang
// meets the test runner's timeout.
TEST(TextBadInput, HundredThousandGlyphs) {
  EngineParams params;
  const int n = 100000;
  struct Case {
    const char *what;
    std::string content;
  } cases[] = {
      {"one long line",
       [] {
         std::string s = "BT /F1 0.005 Tf 10 700 Td (";
         for (int i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
         return s + ") Tj ET";
       }()},
      {"lines drawn backwards",
       [] {
         std::string s = "BT /F1 2.5 Tf 600 780 Td ";
         for (int i = 0; i < n; ++i) s += i % 200 == 199 ? "(x) Tj 557.2 -1.5 Td " : "(x) Tj -2.8 0 Td ";
         return s + "ET";
       }()},
      {"alternating baselines",
       [] {
         std::string s = "BT /F1 8 Tf 10 500 Td ";
         for (int i = 0; i < n; ++i) s += i % 2 ? "0.006 100 Td (b) Tj " : "0.006 -100 Td (a) Tj ";
         return s + "ET";
       }()},
      {"one place",
       [] {
         std::string s = "BT /F1 10 Tf 100 700 Td ";
         for (int i = 0; i < n; ++i) s += i % 2 ? "[(a) 556] TJ " : "[(b) 556] TJ ";
         return s + "ET";
       }()},
      {"blocks of two lines", zztest::blockGridPage(3800, 5).content},
  };
  for (const Case &c : cases) {
    auto t0 = std::chrono::steady_clock::now();
    ExtractedPage page(c.content);
    std::string text = page.composed();
    double s = secondsSince(t0);
    std::printf("%s: %zu bytes of text in %.1f s\n", c.what, text.size(), s);
  }
}
