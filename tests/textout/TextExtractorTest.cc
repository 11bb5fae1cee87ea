// The document's text extractor: the page cache and its order, locking,
// crops, line building (beads, size jumps, sorting off) and line queries.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "EngineParams.h"
#include "MemStreams.h"
#include "PdfBuilder.h"
#include "TextTestUtil.h"
#include "ThreadWait.h"
#include "pdf/doc/Article.h"
#include "pdf/doc/PDFDoc.h"
#include "textout/TextPDF.h"

using namespace texttest;
using zztest::EngineParams;
using zztest::PdfBuilder;

namespace {

std::string line(double x, double y, const std::string &s, double size = 10, const std::string &font = "F1") {
  return zztest::showAt(font, size, x, y, s);
}

// Another thread can take the extractor's lock.
bool lockIsFree(CTextPDF &text, int page) {
  auto f = std::async(std::launch::async, [&]() {
    CTextPageCacheEntry *e = text.LockTextInPage(page, true, false, true);
    text.UnlockTextInPage(page, e);
    return true;
  });
  return zztest::readyInTime(f) && f.get();
}

std::vector<std::string> lineTexts(CTextPDF &text, int page) {
  std::vector<std::string> out;
  for (int l = 1; l <= text.GetLineCount(page); ++l) {
    std::unique_ptr<CTextSelection> sel(text.GetLineText(page, l));
    std::string s;
    for (int i = 0; sel && i < sel->GetTextLength(); ++i) s += static_cast<char>(sel->GetText()[i]);
    out.push_back(s);
  }
  return out;
}

} // namespace

TEST(TextExtractor, CacheKeepsTheTenMostRecentPages) {
  EngineParams params;
  std::vector<std::string> pages;
  for (int i = 1; i <= 12; ++i) pages.push_back(line(72, 700, "Page " + std::to_string(i)));
  TextDoc d(pages);
  CTextPDF text(d.get());
  for (int p = 1; p <= 11; ++p) text.UnlockTextInPage(p, text.LockTextInPage(p, true, false, true));
  EXPECT_EQ(text.GetCachedPages(), (std::vector<int>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2}));
  text.UnlockTextInPage(2, text.LockTextInPage(2, true, false, true));
  text.UnlockTextInPage(12, text.LockTextInPage(12, true, false, true));
  EXPECT_EQ(text.GetCachedPages(), (std::vector<int>{12, 2, 11, 10, 9, 8, 7, 6, 5, 4}));
  // Without keep the cache stays as it was; the entry lives until the unlock.
  CTextPageCacheEntry *e = text.LockTextInPage(1, false, false, true);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->words->getLength(), 2);
  text.UnlockTextInPage(1, e);
  EXPECT_EQ(text.GetCachedPages(), (std::vector<int>{12, 2, 11, 10, 9, 8, 7, 6, 5, 4}));
  // A crop drops that page alone.
  text.SetCrop(2, nullptr);
  EXPECT_EQ(text.GetCachedPages(), (std::vector<int>{12, 11, 10, 9, 8, 7, 6, 5, 4}));
  text.RemoveTextInPage(11);
  EXPECT_EQ(text.GetCachedPages().size(), 8u);
  EXPECT_EQ(text.EnableSorting(1), 0);
  EXPECT_EQ(text.EnableSorting(0), 1);
  EXPECT_TRUE(text.GetCachedPages().empty());
}

TEST(TextExtractor, EveryLockLeavesTheMutexToTheUnlock) {
  EngineParams params;
  TextDoc d({line(72, 700, "One"), "", "BT /Nope 10 Tf (x) Tj ET"});
  CTextPDF text(d.get());
  // Outside the document: NULL without taking the lock; an unlock then
  // does nothing.
  for (int page : {0, 4, -1}) {
    EXPECT_EQ(text.LockTextInPage(page, true, true, true), nullptr);
    text.UnlockTextInPage(page, nullptr);
    EXPECT_TRUE(lockIsFree(text, 1)) << page;
  }
  EXPECT_EQ(text.GetWordCount(0), 0);
  EXPECT_EQ(text.GetWordCount(4), 0);
  // Held by this thread, the queries for pages outside do not wait for it.
  CTextPageCacheEntry *held = text.LockTextInPage(1, true, true, true);
  auto outside = std::async(std::launch::async, [&]() { return text.GetWordCount(4) + text.GetLineCount(0); });
  EXPECT_TRUE(zztest::readyInTime(outside));
  auto waiting = std::async(std::launch::async, [&]() {
    text.UnlockTextInPage(1, text.LockTextInPage(1, true, false, true));
    return true;
  });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  text.UnlockTextInPage(1, held);
  EXPECT_TRUE(waiting.get());
  EXPECT_EQ(outside.get(), 0);
  // Pages with words, without, and with a bad font: each lock, then unlock.
  for (int page = 1; page <= 3; ++page) {
    for (bool keep : {true, false}) {
      CTextPageCacheEntry *e = text.LockTextInPage(page, keep, true, false);
      EXPECT_NE(e, nullptr);
      text.UnlockTextInPage(page, e);
      EXPECT_TRUE(lockIsFree(text, page));
    }
  }
  EXPECT_EQ(text.GetWordCount(1), 1);
  EXPECT_EQ(text.GetWordCount(2), 0);
  EXPECT_EQ(text.GetLineCount(2), 0);
  // A taken page belongs to the caller.
  std::unique_ptr<CTextPageCacheEntry> taken(text.TakeTextInPage(1, true, false, true));
  ASSERT_NE(taken, nullptr);
  EXPECT_NE(taken->lines, nullptr);
  EXPECT_EQ(text.TakeTextInPage(9, true, false, true), nullptr);
  EXPECT_TRUE(lockIsFree(text, 1));
}

TEST(TextExtractor, LineBuilding) {
  EngineParams params;
  struct Case {
    const char *what;
    std::string content;
    std::vector<std::string> sortedLines, rawLines;
  } cases[] = {
      {"one baseline", line(72, 700, "alpha beta"), {"alpha beta"}, {"alpha beta"}},
      {"two font sizes apart", line(72, 700, "alpha") + line(118, 700, "beta"), {"alpha beta"}, {"alpha", "beta"}},
      // More than twice as large: 21 points after 10.
      {"a heading right after a word",
       "BT /F1 10 Tf 72 700 Td (Intro) Tj /F1 21 Tf (BIG) Tj ET",
       {"Intro BIG"},
       {"Intro BIG"}},
      {"the same 0.2 of its size further",
       "BT /F1 10 Tf 72 700 Td (Intro) Tj /F1 21 Tf [-200 (BIG)] TJ ET",
       {"Intro", "BIG"},
       {"Intro", "BIG"}},
      {"two lines",
       line(72, 700, "upper line") + line(72, 686, "lower line"),
       {"upper line", "lower line"},
       {"upper line", "lower line"}},
      {"a glued word", "BT /F1 10 Tf 72 700 Td [(ab) -50 (cd) -400 (ef)] TJ ET", {"abcd ef"}, {"abcd ef"}},
  };
  for (const Case &c : cases) {
    TextDoc d({c.content});
    CTextPDF sorted(d.get());
    EXPECT_EQ(lineTexts(sorted, 1), c.sortedLines) << c.what;
    CTextPDF raw(d.get());
    raw.EnableSorting(0);
    EXPECT_EQ(lineTexts(raw, 1), c.rawLines) << c.what << ", sorting off";
  }
}

TEST(TextExtractor, LineRanges) {
  EngineParams params;
  TextDoc d({line(72, 700, "first line") + line(72, 680, "second words here")});
  CTextPDF text(d.get());
  GPoint s, e;
  EXPECT_EQ(text.GetLineRange(1, 0, &s, &e), 0);
  EXPECT_EQ(text.GetLineRange(1, 3, &s, &e), 0);
  ASSERT_EQ(text.GetLineRange(1, 2, &s, &e), 1);
  EXPECT_EQ(s.x, 2);
  EXPECT_EQ(s.y, 0);
  EXPECT_EQ(e.x, 4);
  EXPECT_EQ(e.y, 4);
  std::unique_ptr<CTextSelection> ranges(text.GetLineRanges(1));
  ASSERT_NE(ranges, nullptr);
  EXPECT_EQ(ranges->GetRangeSize(), 2);
  std::unique_ptr<CTextSelection> l1(text.GetLineText(1, 1));
  ASSERT_NE(l1, nullptr);
  EXPECT_EQ(l1->GetWordBBox2Size(), 1); // the words of a line merge into one box
  // The box in page space: the baseline at y 700, the first word at x 72.
  EXPECT_NEAR(l1->GetWordBaseLine(0)->y1, 700, 1e-9);
  EXPECT_NEAR(l1->GetWordBaseLine(0)->x1, 72, 1e-9);
  EXPECT_EQ(text.GetLineText(1, 3), nullptr);
}

TEST(TextExtractor, BeadsSplitLines) {
  EngineParams params;
  std::map<int, std::string> objs = {
      {50, "<< /Type /Thread /F 51 0 R >>"},
      {51, "<< /Type /Bead /T 50 0 R /N 52 0 R /V 52 0 R /P 3 0 R /R [0 600 300 792] >>"},
      {52, "<< /Type /Bead /T 50 0 R /N 51 0 R /V 51 0 R /P 3 0 R /R [300 600 612 792] >>"},
  };
  // A word in each bead on one baseline; a word in a bead and one across
  // both; two words below the beads.
  TextDoc d({line(280, 700, "left") + line(302, 700, "right") + line(250, 650, "in") + line(292, 650, "out") +
             line(72, 500, "inside") + line(100, 500, "words")},
            "/Threads [50 0 R]", objs);
  std::unique_ptr<Articles> articles(d.get()->getArticles());
  ASSERT_NE(articles, nullptr);
  for (int sorting : {1, 0}) {
    CTextPDF text(d.get());
    text.SetArticles(articles.get());
    text.EnableSorting(sorting);
    CTextPageCacheEntry *e = text.LockTextInPage(1, true, true, true);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->beadMap, nullptr);
    text.UnlockTextInPage(1, e);
    std::vector<std::string> lines = lineTexts(text, 1);
    // Sorted, the thread's first bead is read before its second; "out"
    // sticks out of the first by less than its font size, so it belongs
    // there.
    std::vector<std::string> expected = sorting
                                            ? std::vector<std::string>{"left", "in", "out", "right", "inside words"}
                                            : std::vector<std::string>{"left", "right", "in", "out", "inside words"};
    EXPECT_EQ(lines, expected) << sorting;
  }
  CTextPDF plain(d.get());
  EXPECT_EQ(lineTexts(plain, 1), (std::vector<std::string>{"left right", "in out", "inside words"}));
}

TEST(TextExtractor, AnnotationTextIsNotPageText) {
  EngineParams params;
  std::map<int, std::string> objs = {
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 200 0 R >> >> /Contents "
          "300 0 R /Annots [60 0 R] >>"},
      {60, "<< /Type /Annot /Subtype /FreeText /Rect [100 100 300 200] /AP << /N 61 0 R >> >>"},
      {61, PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 200 100] /Resources << /Font << /F1 200 "
                                  "0 R >> >>",
                                  "BT /F1 10 Tf 5 5 Td (Annotation) Tj ET")},
  };
  TextDoc d({line(72, 700, "Body")}, "", objs);
  CTextPDF text(d.get());
  EXPECT_EQ(lineTexts(text, 1), (std::vector<std::string>{"Body"}));
}
