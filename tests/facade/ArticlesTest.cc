// The engine object's article threads by index: beads, their pages and
// rectangles, thread information, look-ups by object number, and the text
// flow a bead's thread makes on its page.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "FacadeTestUtil.h"
#include "PdfBuilder.h"
#include "TextFixtures.h"
#include "textout/TextPDF.h"
#include "util/GString.h"

namespace {

using facadetest::Engine;
using facadetest::PageSpec;

// Two threads: 50 with a bead over the text of each page; 60 with one bead
// on page 1 where nothing is written.
std::string threadedDoc() {
  auto page = [](int contents) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 200 0 R >> >> "
           "/Contents " +
           std::to_string(contents) + " 0 R >>";
  };
  return zztest::PdfBuilder::documentWith(
      2, "/Threads [50 0 R 60 0 R]",
      {{3, page(100)},
       {4, page(101)},
       {100, zztest::PdfBuilder::streamBody("", zztest::showAt("F1", 12, 72, 700, "Threaded words"))},
       {101, zztest::PdfBuilder::streamBody("", zztest::showAt("F1", 12, 72, 700, "More"))},
       {50, "<< /Type /Thread /F 51 0 R /I << /Title (Story) /Author (Someone) /Pages 3 >> >>"},
       {51, "<< /Type /Bead /T 50 0 R /N 52 0 R /V 52 0 R /P 3 0 R /R [50 650 400 750] >>"},
       {52, "<< /Type /Bead /T 50 0 R /N 51 0 R /V 51 0 R /P 4 0 R /R [60 600 300 760.5] >>"},
       {60, "<< /Type /Thread /F 61 0 R >>"},
       {61, "<< /Type /Bead /T 60 0 R /N 61 0 R /V 61 0 R /P 3 0 R /R [50 50 300 200] >>"},
       {200, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}});
}

struct BeadCase {
  int thread, bead;
  int refNum, page;
};

TEST(EngineArticles, ThreadsAndBeadsByIndex) {
  Engine e;
  ASSERT_EQ(1, e.open(threadedDoc()));
  EXPECT_EQ(2, e->Article_GetNumArticles());
  EXPECT_EQ(2, e->Article_GetNumBeadsInArticle(0));
  EXPECT_EQ(1, e->Article_GetNumBeadsInArticle(1));
  EXPECT_EQ(0, e->Article_GetNumBeadsInArticle(2));
  EXPECT_EQ(0, e->Article_GetNumBeadsInArticle(-1));
  const BeadCase cases[] = {
      {0, 0, 51, 1},
      {0, 1, 52, 2},
      {1, 0, 61, 1},
      // A bead index outside the thread names the thread itself.
      {0, -1, 50, 0},
      {0, 2, 50, 0},
      {1, 1, 60, 0},
      // No such thread.
      {2, 0, 0, 0},
      {-1, 0, 0, 0},
  };
  for (const BeadCase &c : cases) {
    EXPECT_EQ(c.refNum, e->Article_GetRefNum(c.thread, c.bead)) << c.thread << "," << c.bead;
    EXPECT_EQ(c.page, e->Article_GetPage(c.thread, c.bead)) << c.thread << "," << c.bead;
  }

  double r[4] = {-1, -1, -1, -1};
  ASSERT_EQ(1, e->Article_GetRect(0, 1, &r[0], &r[1], &r[2], &r[3]));
  EXPECT_EQ(60, r[0]);
  EXPECT_EQ(600, r[1]);
  EXPECT_EQ(300, r[2]);
  EXPECT_EQ(760.5, r[3]);
  double untouched[4] = {7, 7, 7, 7};
  EXPECT_EQ(0, e->Article_GetRect(0, 2, &untouched[0], &untouched[1], &untouched[2], &untouched[3]));
  EXPECT_EQ(0, e->Article_GetRect(3, 0, &untouched[0], &untouched[1], &untouched[2], &untouched[3]));
  for (double v : untouched) EXPECT_EQ(7, v);
}

TEST(EngineArticles, InformationIsAnIndependentCopy) {
  Engine e;
  ASSERT_EQ(1, e.open(threadedDoc()));
  std::unique_ptr<GString> title(e->Article_GetInfo(0, "Title"));
  ASSERT_NE(nullptr, title);
  EXPECT_STREQ("Story", title->getCString());
  title->append(" changed");
  title.reset();
  std::unique_ptr<GString> again(e->Article_GetInfo(0, "Title"));
  ASSERT_NE(nullptr, again);
  EXPECT_STREQ("Story", again->getCString());
  std::unique_ptr<GString> author(e->Article_GetInfo(0, "Author"));
  ASSERT_NE(nullptr, author);
  EXPECT_STREQ("Someone", author->getCString());
  EXPECT_EQ(nullptr, e->Article_GetInfo(0, "Pages")); // no string
  EXPECT_EQ(nullptr, e->Article_GetInfo(1, "Title"));
  EXPECT_EQ(nullptr, e->Article_GetInfo(2, "Title"));
  EXPECT_EQ(nullptr, e->Article_GetInfo(0, nullptr));
}

TEST(EngineArticles, FindingByObjectNumber) {
  Engine e;
  ASSERT_EQ(1, e.open(threadedDoc()));
  EXPECT_EQ(0, e->Article_FindArticle(50));
  EXPECT_EQ(1, e->Article_FindArticle(60));
  EXPECT_EQ(DiDAZZezevo_lib::notFound, e->Article_FindArticle(51));
  EXPECT_EQ(1, e->Article_FindBead(0, 52));
  EXPECT_EQ(0, e->Article_FindBead(1, 61));
  EXPECT_EQ(DiDAZZezevo_lib::notFound, e->Article_FindBead(0, 61)); // another thread's
  EXPECT_EQ(DiDAZZezevo_lib::notFound, e->Article_FindBead(2, 51));
}

TEST(EngineArticles, TextFlowOfABeadsThread) {
  Engine e;
  ASSERT_EQ(1, e.open(threadedDoc()));
  // Page 1's words lie in thread 50's bead: that thread has a flow there.
  EXPECT_EQ(0, e->FindTextFlowByArticle(0, 0));
  EXPECT_EQ(0, e->FindTextFlowByArticle(0, 1));
  // Every thread with a bead on the page has its flow, words or none; the
  // bead's page is the one asked.
  EXPECT_EQ(0, e->FindTextFlowByArticle(1, 0));
  EXPECT_EQ(DiDAZZezevo_lib::notFound, e->GetTextCache()->FindTextFlowByArticle(2, 60));
  EXPECT_EQ(DiDAZZezevo_lib::notFound, e->FindTextFlowByArticle(0, 2));
  EXPECT_EQ(DiDAZZezevo_lib::notFound, e->FindTextFlowByArticle(2, 0));
}

TEST(EngineArticles, DocumentWithoutThreads) {
  Engine e;
  ASSERT_EQ(1, e.open(facadetest::documentOf({PageSpec("")})));
  EXPECT_EQ(0, e->Article_GetNumArticles());
  EXPECT_EQ(0, e->Article_GetRefNum(0, 0));
  EXPECT_EQ(DiDAZZezevo_lib::notFound, e->Article_FindArticle(1));
  EXPECT_EQ(DiDAZZezevo_lib::notFound, e->Article_FindBead(0, 1));
  EXPECT_EQ(DiDAZZezevo_lib::notFound, e->FindTextFlowByArticle(0, 0));
  EXPECT_EQ(0, e->Article_LockArticlesInPage(1));
  EXPECT_EQ(0, e->Article_UnlockArticlesInPage());
  Engine closed;
  EXPECT_EQ(0, closed->Article_GetNumArticles());
  EXPECT_EQ(DiDAZZezevo_lib::notFound, closed->FindTextFlowByArticle(0, 0));
}

} // namespace
