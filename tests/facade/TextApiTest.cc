// Text through the engine object: caret hits from device and page points
// with their tolerances and misses, caret boxes, line carets, selections,
// search, addresses, layout and image blocks, and the page guard.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FacadeTestUtil.h"
#include "PdfBuilder.h"
#include "TextFixtures.h"
#include "textout/TextSelection.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

using facadetest::Engine;
using facadetest::PageSpec;

// Courier at 10 points: every glyph is 6 points wide, so boundary k of a
// word drawn at x lies at x + 6k. Page 1: two lines; page 2: no text;
// page 3: an address and an image object (60, hex-encoded).
std::string textDoc() {
  std::map<int, std::string> objects;
  std::vector<zztest::ContentDoc::Obj> fonts = zztest::textObjects({});
  for (size_t i = 0; i < fonts.size(); ++i) {
    const auto &o = fonts[i];
    // Fixture objects are numbered from 10, so the one at index 1 becomes object 11, which the
    // resources below name as F2. Changing the base or the order of the fixture list breaks that
    // link, and the numbers must stay clear of 60.
    objects[10 + (int)i] = o.stream ? zztest::PdfBuilder::streamBody(o.body, o.data) : o.body;
  }
  // The hex data gives four bytes, one for each pixel of a 2 x 2 image at 8 bits, and the closing
  // > ends the filter's data.
  objects[60] = zztest::PdfBuilder::streamBody(
      "/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray "
      "/Filter /ASCIIHexDecode",
      "00FF00FF>");
  const std::string resources = "/Resources << /Font << /F2 11 0 R >> /XObject << /Im1 60 0 R >> >>";
  // Words count through the whole page: alpha is 0, beta. is 1, gamma 2 and delta 3. The first
  // word of each line spans x 72 to 102; the second starts after the space at 108 and ends at 138.
  PageSpec one(zztest::showAt("F2", 10, 72, 700, "alpha beta.") + zztest::showAt("F2", 10, 72, 686, "gamma delta"));
  PageSpec two("0 0 1 rg 100 100 50 50 re f");
  // The matrix maps the unit square of the image to 300..400 on both axes, which the image block
  // test expects back.
  PageSpec three(zztest::showAt("F2", 10, 72, 700, "see http://example.com/a now") +
                 " q 100 0 0 100 300 300 cm /Im1 Do Q");
  // The loop goes through pointers so that the specs themselves change; it must run before
  // documentOf, whose braced list copies them.
  for (PageSpec *p : {&one, &two, &three}) p->entries = resources;
  return facadetest::documentOf({one, two, three}, objects);
}

// A null selection becomes an empty string, so a comparison with expected text fails instead of
// crashing.
std::wstring text(const CTextSelection *s) { return s ? std::wstring(s->GetText(), (size_t)s->GetTextLength()) : L""; }

class TextApi : public ::testing::Test {
protected:
  // A fatal failure here makes gtest skip the test body, so the tests may use e without checking
  // that the document opened.
  void SetUp() override { ASSERT_EQ(1, e.open(textDoc())); }
  Engine e;
};

TEST_F(TextApi, CaretHitsAndMisses) {
  // The caret holds the word in x and the character boundary in y. For x = 80, (80 - 72) / 6 is
  // 1.33, so boundary 1 at 78 is hit; for x = 121, (121 - 108) / 6 is 2.17, so boundary 2 of word
  // 1 at 120. Points beyond a line's end snap to its last or first boundary until the tolerance is
  // exceeded, and a miss is reported as -1, -1 with an empty box.
  struct Case {
    const char *what;
    double x, y;
    int hit;
    GPoint caret;
    double boxX;
  } cases[] = {
      {"inside alpha", 80, 703, 1, {0, 1}, 78},           {"inside beta.", 121, 703, 1, {1, 2}, 120},
      {"second line", 110, 689, 1, {3, 0}, 108},          {"15 right of the end", 153, 703, 1, {1, 5}, 138},
      {"25 right of the end", 163, 703, 0, {-1, -1}, 0},  {"12 left of the start", 60, 703, 1, {0, 0}, 72},
      {"27 left of the start", 45, 703, 0, {-1, -1}, 0},  {"9 above the baseline", 80, 709, 1, {0, 1}, 78},
      {"12 above the baseline", 80, 712, 0, {-1, -1}, 0}, {"far from the text", 300, 400, 0, {-1, -1}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Page space, then the same point as a device pixel at 200 %.
    for (int device : {0, 1}) {
      // The odd starting values differ from every expected result, so an output the call fails to
      // write shows up as a mismatch.
      GPoint caret{7, 7};
      CPDFRect box{9, 9, 9, 9};
      // Device y runs downwards, so it is taken from the page height of 792; at 200 % a point is
      // two pixels. Page point (80, 703) becomes pixel (160, 178). The argument types pick the
      // overload.
      int r = device ? e->FindCaretPos(1, 200.0, GPoint{(int)(c.x * 2), (int)((792 - c.y) * 2)}, &caret, &box)
                     : e->FindCaretPos(1, c.x, c.y, &caret, &box);
      EXPECT_EQ(c.hit, r) << device;
      EXPECT_EQ(c.caret.x, caret.x) << device;
      EXPECT_EQ(c.caret.y, caret.y) << device;
      EXPECT_NEAR(c.boxX, box.x1, 1e-6) << device;
      EXPECT_NEAR(c.boxX, box.x2, 1e-6) << device;
      if (!c.hit) EXPECT_EQ(0, box.y1 + box.y2) << device;
    }
  }
  // A page without text misses; the box may be left out.
  GPoint caret{7, 7};
  CPDFRect box{9, 9, 9, 9};
  // This page exists, so the miss is written to the outputs, unlike the page numbers 0 and 4
  // below.
  EXPECT_EQ(0, e->FindCaretPos(2, 120.0, 120.0, &caret, &box));
  EXPECT_EQ(-1, caret.x);
  EXPECT_EQ(-1, caret.y);
  EXPECT_EQ(0, box.x1 + box.y1 + box.x2 + box.y2);
  EXPECT_EQ(1, e->FindCaretPos(1, 80.0, 703.0, &caret, nullptr));
  // Pages outside the document leave the outputs alone.
  for (int page : {0, 4}) {
    caret = GPoint{7, 7};
    box = CPDFRect{9, 9, 9, 9};
    EXPECT_EQ(0, e->FindCaretPos(page, 80.0, 703.0, &caret, &box));
    EXPECT_EQ(0, e->FindCaretPos(page, 100.0, GPoint{160, 178}, &caret, &box));
    EXPECT_EQ(7, caret.x);
    EXPECT_EQ(9, box.x1);
  }
}

TEST_F(TextApi, CaretBoxes) {
  // A caret at character 0 stands before it; one at character 3 after
  // character 2.
  struct Case {
    int page;
    GPoint caret;
    int result;
    double x;
  } cases[] = {
      {1, {0, 0}, 1, 72},  {1, {0, 3}, 1, 90},  {1, {1, 0}, 1, 108}, {1, {1, 5}, 1, 138},
      {1, {3, 2}, 1, 120}, {1, {-1, -1}, 0, 0}, {1, {4, 0}, 0, 0},   {1, {0, -2}, 0, 0},
      {2, {0, 0}, 0, 0},   {0, {0, 0}, 0, 0},   {4, {0, 0}, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.page << ": " << c.caret.x << "," << c.caret.y);
    CPDFRect box{9, 9, 9, 9};
    EXPECT_EQ(c.result, e->GetCaretBox(c.page, c.caret, &box));
    EXPECT_NEAR(c.x, box.x1, 1e-6);
    EXPECT_NEAR(c.x, box.x2, 1e-6);
    if (c.result) {
      // In page space y grows upwards, so y1 is the upper end of the caret.
      EXPECT_GT(box.y1, box.y2);
    } else {
      EXPECT_EQ(0, box.y1 + box.y2);
    }
  }
  // The box is required here even for a valid caret, whereas FindCaretPos accepts a null one.
  EXPECT_EQ(0, e->GetCaretBox(1, GPoint{0, 0}, nullptr));
  GPoint caret{0, 3};
  // The end of a word and the start of the next count as separate positions: from {0, 3} four
  // steps pass {0, 4}, {0, 5} and {1, 0} and stop at {1, 1}.
  EXPECT_EQ(1, e->OffsetCaretPos(1, &caret, 4));
  EXPECT_EQ(1, caret.x);
  EXPECT_EQ(1, caret.y);
}

TEST_F(TextApi, LinesAndCounts) {
  EXPECT_EQ(4, e->GetWordCount(1));
  EXPECT_EQ(2, e->GetLineCount(1));
  EXPECT_EQ(0, e->GetWordCount(2));
  struct Case {
    int line, result;
    GPoint first, last;
  } cases[] = {
      {0, 0, {7, 7}, {7, 7}}, {1, 1, {0, 0}, {1, 5}},  {2, 1, {2, 0}, {3, 5}},
      {3, 0, {7, 7}, {7, 7}}, {-1, 0, {7, 7}, {7, 7}},
  };
  for (const Case &c : cases) {
    GPoint first{7, 7}, last{7, 7};
    EXPECT_EQ(c.result, e->GetLineCaretPos(1, c.line, &first, &last)) << c.line;
    EXPECT_EQ(c.first.x, first.x) << c.line;
    EXPECT_EQ(c.first.y, first.y) << c.line;
    EXPECT_EQ(c.last.x, last.x) << c.line;
    EXPECT_EQ(c.last.y, last.y) << c.line;
  }
}

TEST_F(TextApi, SelectionsAndSearch) {
  // The range runs between boundaries: it starts before the p of alpha and stops before the full
  // stop of beta. The caller owns the selection returned.
  std::unique_ptr<CTextSelection> range(e->SelectTextInRange(1, GPoint{0, 2}, GPoint{1, 4}, true));
  ASSERT_NE(nullptr, range);
  EXPECT_EQ(L"pha beta", text(range.get()));
  // Equal ends enclose no character, which gives null and not an empty selection.
  EXPECT_EQ(nullptr, e->SelectTextInRange(1, GPoint{0, 2}, GPoint{0, 2}, true));
  EXPECT_EQ(nullptr, e->SelectTextInRange(0, GPoint{0, 0}, GPoint{1, 4}, true));
  EXPECT_EQ(nullptr, e->SelectTextInRange(4, GPoint{0, 0}, GPoint{1, 4}, true));

  std::unique_ptr<CTextSelection> page(e->SelectTextInPage(1, -1, -1, 0));
  ASSERT_NE(nullptr, page);
  EXPECT_NE(std::wstring::npos, text(page.get()).find(L"gamma delta"));
  EXPECT_EQ(nullptr, e->SelectTextInPage(2, -1, -1, 0));
  std::unique_ptr<CTextSelection> ranges(e->SelectTextInPage(1, -1, -1, 1));
  ASSERT_NE(nullptr, ranges);
  // The ranges are the input of the next call, so the test stops here if there are none.
  ASSERT_GT(ranges->GetRangeSize(), 0);
  std::unique_ptr<CTextSelection> completed(e->SelectTextInRanges(ranges.get(), true));
  ASSERT_NE(nullptr, completed);
  EXPECT_NE(std::wstring::npos, text(completed.get()).find(L"alpha"));

  std::unique_ptr<CTextSelection> found(e->FindTextInPage(1, L"DELTA", false, false, 0, true, false, false, false));
  ASSERT_NE(nullptr, found);
  EXPECT_EQ(1, found->GetWordBBox2Size());
  // The same search succeeds above with this first flag off; with it on, DELTA no longer matches
  // delta, so letter case counts.
  EXPECT_EQ(nullptr, e->FindTextInPage(1, L"DELTA", true, false, 0, true, false, false, false));
  // Whole words only: no word is "a".
  EXPECT_EQ(0, e->FastFindTextInPage(1, L"a", false, true, 0, false, false));
  EXPECT_EQ(1, e->FastFindTextInPage(1, L"beta", false, false, 0, false, false));
  EXPECT_EQ(0, e->FastFindTextInPage(0, L"beta", false, false, 0, false, false));
  EXPECT_EQ(nullptr, e->FindTextInPage(5, L"beta", false, false, 0, true, false, false, false));

  std::unique_ptr<GString> xml(e->GetTextInPageAsXML(1, -1));
  ASSERT_NE(nullptr, xml);
  EXPECT_NE(nullptr, strstr(xml->getCString(), "alpha"));
}

TEST_F(TextApi, AddressesLayoutAndImages) {
  GList *urls = e->ExtractURILinksFromTextInPage(3, nullptr);
  ASSERT_NE(nullptr, urls);
  ASSERT_EQ(1, urls->getLength());
  // The list holds untyped pointers and deleting it does not delete its elements, so the selection
  // is freed on its own first.
  auto *sel = static_cast<CTextSelection *>(urls->get(0));
  EXPECT_EQ(L"http://example.com/a", text(sel));
  delete sel;
  delete urls;
  // Page 1 has text but no address, and that too gives null instead of an empty list.
  EXPECT_EQ(nullptr, e->ExtractURILinksFromTextInPage(1, nullptr));
  EXPECT_EQ(nullptr, e->ExtractURILinksFromTextInPage(0, nullptr));

  ASSERT_EQ(1, e->GetTextFlowCount(1));
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  ASSERT_EQ(1, e->GetTextFlowBBox(1, 0, &x1, &y1, &x2, &y2));
  // The flow spans both lines, from the shared left edge at 72 to the end of the second words at
  // 138.
  EXPECT_NEAR(72, x1, 1e-6);
  EXPECT_NEAR(138, x2, 1e-6);
  EXPECT_GE(e->GetTextColumnCount(1, 0), 1);
  EXPECT_GE(e->GetTextBlockCount(1, 0, 0), 1);

  // The image object's block names it and its filters.
  ASSERT_EQ(1, e->GetImageBlockCount(3));
  int num = -1, gen = -1;
  // The object number comes back both as the result and through num, and both out parameters may
  // be null.
  EXPECT_EQ(60, e->GetImageBlockRef(3, 0, &num, &gen));
  EXPECT_EQ(60, num);
  EXPECT_EQ(0, gen);
  EXPECT_EQ(60, e->GetImageBlockRef(3, 0, nullptr, nullptr));
  std::unique_ptr<GString> filters(e->GetImageBlockFilters(3, 0));
  ASSERT_NE(nullptr, filters);
  EXPECT_STREQ("ASCIIHexDecode", filters->getCString());
  ASSERT_EQ(1, e->GetImageBlockBBox(3, 0, &x1, &y1, &x2, &y2));
  // Comparing the smaller and larger value keeps the check independent of which corner comes
  // first.
  EXPECT_NEAR(300, std::min(x1, x2), 1e-6);
  EXPECT_NEAR(400, std::max(x1, x2), 1e-6);
  EXPECT_NEAR(300, std::min(y1, y2), 1e-6);
  EXPECT_NEAR(400, std::max(y1, y2), 1e-6);
  EXPECT_EQ(0, e->GetImageBlockRef(3, 1, &num, &gen));
  EXPECT_EQ(nullptr, e->GetImageBlockFilters(3, 5));
}

TEST(TextApiClosed, AnswersNothing) {
  // No document is opened, so each call must cope with an engine that has none.
  Engine e;
  GPoint caret{7, 7}, last{7, 7};
  CPDFRect box{9, 9, 9, 9};
  EXPECT_EQ(0, e->FindCaretPos(1, 80.0, 703.0, &caret, &box));
  EXPECT_EQ(7, caret.x);
  EXPECT_EQ(0, e->GetCaretBox(1, GPoint{0, 0}, &box));
  // GetCaretBox clears the box even when it fails, while the failed FindCaretPos above left the
  // caret untouched.
  EXPECT_EQ(0, box.x1);
  EXPECT_EQ(0, e->GetLineCaretPos(1, 1, &caret, &last));
  EXPECT_EQ(0, e->GetWordCount(1));
  EXPECT_EQ(nullptr, e->SelectTextInPage(1, -1, -1, 0));
  EXPECT_EQ(nullptr, e->GetTextInPageAsXML(1, -1));
  EXPECT_EQ(0, e->FastFindTextInPage(1, L"a", false, false, 0, false, false));
  EXPECT_EQ(nullptr, e->GetImageBlockFilters(1, 0));
}

} // namespace
