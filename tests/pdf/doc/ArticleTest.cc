// Article threads: beads and their rectangles and pages, rings, lookups,
// article actions' pages, and bead chains that never return.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ErrorCapture.h"
#include "MemStreams.h"
#include "ParseObject.h"
#include "PdfBuilder.h"
#include "pdf/action/LinkAction.h"
#include "pdf/doc/Article.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "util/GString.h"

using zztest::ErrorCapture;
using zztest::PdfBuilder;

namespace {

// Makes a document of four pages with the given /Threads value in its catalog. The pages are
// objects 3 to 6, so page n is object n + 2, and the tests number their own objects from 10.
std::unique_ptr<PDFDoc> threadsDoc(const std::string &threads, const std::map<int, std::string> &objs) {
  return std::make_unique<PDFDoc>(zztest::memStream(PdfBuilder::documentWith(4, "/Threads " + threads, objs)));
}

// Writes each bead as object:page[x1 y1 x2 y2], so one comparison covers the order, the pages and
// the rectangles.
std::string beads(Article *a) {
  std::string s;
  for (int i = 0; i < a->getNumBeads(); ++i) {
    Bead *b = a->getBead(i);
    char buf[96];
    snprintf(buf, sizeof buf, "%s%d:%d[%g %g %g %g]", i ? " " : "", b->getRef().num, b->getPageNum(), b->getX1(),
             b->getY1(), b->getX2(), b->getY2());
    s += buf;
  }
  return s;
}

// Thread 10 (a ring of three beads on pages 1, 2, 1) and thread 20.
std::unique_ptr<PDFDoc> twoThreads() {
  // Bead 11 gives its corners in reverse order. Bead 21 has no /N, so its chain ends without
  // closing a ring.
  return threadsDoc("[10 0 R 20 0 R]", {{10, "<< /I << /Title (Intro) /Author 5 >> /F 11 0 R >>"},
                                        {11, "<< /T 10 0 R /P 3 0 R /N 12 0 R /R [300 700 100 500] >>"},
                                        {12, "<< /T 10 0 R /P 4 0 R /N 13 0 R /R [0 0 10 10] >>"},
                                        {13, "<< /T 10 0 R /P 3 0 R /N 11 0 R /R [1 2 3 4] >>"},
                                        {20, "<< /I << /Title (Intro) >> /F 21 0 R >>"},
                                        {21, "<< /P 6 0 R /R [0 0 1 1] >>"}});
}

TEST(Articles, BeadsInChainOrder) {
  auto doc = twoThreads();
  // The caller owns the returned list, hence the unique_ptr.
  std::unique_ptr<Articles> arts(doc->getArticles());
  ASSERT_NE(arts, nullptr);
  ASSERT_EQ(arts->getNumArticles(), 2);
  Article *a = arts->getArticle(0);
  // The corners come out ordered: [300 700 100 500] is read as 100 500 300 700.
  EXPECT_EQ(beads(a), "11:1[100 500 300 700] 12:2[0 0 10 10] 13:1[1 2 3 4]");
  EXPECT_EQ(a->getBead(0)->getArticle(), a);
  EXPECT_EQ(a->getBead(0)->getPageRef().num, 3);
  EXPECT_EQ(std::string(a->getInfo("Title")->getCString()), "Intro");
  // /Author is a number and not a string, so it reads as absent.
  EXPECT_EQ(a->getInfo("Author"), nullptr);
  EXPECT_EQ(a->getBead(3), nullptr);
  EXPECT_EQ(a->getBead(-1), nullptr);
  EXPECT_EQ(beads(arts->getArticle(1)), "21:4[0 0 1 1]");
  EXPECT_EQ(arts->getArticle(2), nullptr);

  EXPECT_EQ(arts->findBead({12, 7})->getRef().num, 12); // generations are ignored
  EXPECT_EQ(arts->findBead({99, 0}), nullptr);
  EXPECT_EQ(arts->findArticle(Ref{20, 3}), 1);
  // Object 21 is a bead, and only thread objects match here.
  EXPECT_EQ(arts->findArticle(Ref{21, 0}), -1);
  GString intro("Intro"), other("Other");
  EXPECT_EQ(arts->findArticle(&intro), 0); // two share the title: the first
  EXPECT_EQ(arts->findArticle(&other), -1);
  EXPECT_EQ(a->findBead({13, 0}), 2);
}

// A bad bead is left out but its /N is still followed, so 11 and 12 fall away and 13 remains.
// Threads left without a bead are dropped, which leaves one of the five entries.
TEST(Articles, BadBeadsAndThreads) {
  ErrorCapture ec;
  auto doc = threadsDoc("[10 0 R 20 0 R << /F 31 0 R >> 30 0 R 40 0 R]",
                        {{10, "<< /F 11 0 R >>"},
                         {11, "<< /P 5 0 R /N 12 0 R /R [0 0 1] >>"},   // bad rectangle: dropped
                         {12, "<< /P 2 0 R /N 13 0 R /R [0 0 1 1] >>"}, // the page tree node is no page
                         {13, "<< /P 4 0 R /R [(a) 0 5 5] >>"},         // a non-number stays 0
                         {20, "<< /F << /P 3 0 R /R [0 0 1 1] >> >>"},  // direct first bead: no beads
                         {31, "<< /P 3 0 R /R [0 0 1 1] >>"},
                         {30, "(no thread)"},
                         {40, "<< /F 41 0 R >>"},
                         {41, "<< /R [0 0 1 1] >>"}});
  std::unique_ptr<Articles> arts(doc->getArticles());
  ASSERT_NE(arts, nullptr);
  ASSERT_EQ(arts->getNumArticles(), 1);
  EXPECT_EQ(beads(arts->getArticle(0)), "13:2[0 0 5 5]");
  EXPECT_EQ(ec.count("Bad bounding box for bead"), 1);
  // Bead 12 names the page tree node as its page, and bead 41 has no /P.
  EXPECT_EQ(ec.count("Bad page number for bead"), 2);
  EXPECT_EQ(ec.count("Bad bead reference for article"), 2);
}

TEST(Articles, ChainsThatNeverReturnEnd) {
  ErrorCapture ec;
  // 11 -> 12 -> 13 -> 12 -> ...: the first bead is never reached again.
  auto doc = threadsDoc("[10 0 R]", {{10, "<< /F 11 0 R >>"},
                                     {11, "<< /P 3 0 R /N 12 0 R /R [0 0 1 1] >>"},
                                     {12, "<< /P 3 0 R /N 13 0 R /R [0 0 1 1] >>"},
                                     {13, "<< /P 3 0 R /N 12 0 R /R [0 0 1 1] >>"}});
  std::unique_ptr<Articles> arts(doc->getArticles());
  ASSERT_EQ(arts->getNumArticles(), 1);
  // Waiting only for the first bead to return would run 12, 13, 12, 13 without end. The walk has
  // to stop at a bead it has already seen.
  EXPECT_EQ(arts->getArticle(0)->getNumBeads(), 3);
}

TEST(Articles, NoThreads) {
  // An empty or mistyped /Threads gives no list at all, rather than a list of length 0.
  for (const char *threads : {"[]", "5", "(x)"}) {
    auto doc = threadsDoc(threads, {});
    EXPECT_EQ(doc->getArticles(), nullptr) << threads;
  }
}

TEST(Articles, WithoutACatalogBeadsTakeTheGivenPage) {
  auto doc = twoThreads();
  Object d;
  Ref r = {11, 0};
  // With no catalog to look the page up in, the number passed by the caller is kept.
  Bead b(d.initDict(doc->getXRef())->getDict(), &r, nullptr, 7);
  EXPECT_EQ(b.getPageNum(), 7);
  EXPECT_FALSE(b.isOk()); // no /R
  Article a(d.getDict(), &r, nullptr, 0);
  // An article is still ok without beads, unlike a bead without its rectangle.
  EXPECT_TRUE(a.isOk());
  EXPECT_EQ(a.getNumBeads(), 0);
}

TEST(Articles, ArticleActionsLeadToBeadPages) {
  auto doc = twoThreads();
  // /D picks the thread by index, title or reference, and /B the bead by index or reference, with
  // the first bead as default. An index past the ring wraps: 4 mod 3 is 1, the second bead, on
  // page 2. Page 0 means that nothing was found.
  struct {
    const char *action;
    int page;
  } cases[] = {
      {"<< /S /Thread /D 0 >>", 1},
      {"<< /S /Thread /D 0 /B 1 >>", 2},
      {"<< /S /Thread /D 0 /B 4 >>", 2},          // around the ring
      {"<< /S /Thread /D 0 /B 2000000000 >>", 1}, // 2e9 mod 3 = 2: page 1, in no time
      {"<< /S /Thread /D (Intro) /B 2 >>", 1},
      {"<< /S /Thread /D 1 >>", 4},
      {"<< /S /Thread /D 20 0 R >>", 4},
      {"<< /S /Thread /D 0 /B 12 0 R >>", 2},
      {"<< /S /Thread /D 7 >>", 0},
      {"<< /S /Thread /D (Nothing) >>", 0},
  };
  for (const auto &c : cases) {
    Object obj;
    zztest::parseObject(c.action, doc->getXRef(), &obj);
    LinkAction *action = LinkAction::parseAction(doc.get(), &obj, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(action, nullptr) << c.action;
    EXPECT_EQ(doc->getLinkDestPageNo(action), c.page) << c.action;
    // The action is reference counted, so the test gives back its reference instead of deleting
    // it.
    action->decRefCnt();
  }
}

} // namespace
