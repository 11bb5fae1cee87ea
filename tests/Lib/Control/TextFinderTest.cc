// The text finder on the step executor and the virtual clock: which pages
// are delivered and in what order, one completion per search with the right
// code on the main thread, a newer search cancelling an older one and
// starting after its 0.3 s wait, stop, close, and the loading counter.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Corpus.h"
#include "DocumentPlayerTestUtil.h"
#include "Lib/Control/Player/LMDocumentPlayer.h"
#include "Lib/Control/Player/LMTextFinder.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "PlatformFixture.h"
#include "SizedDocument.h"
#include "platform/base/FileManager.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"

namespace {

using zztest::SizedDocument;

// A page whose search answers a fixed number of hits, notes the words it
// was asked, and can fail to read its text.
class SearchPage : public LMPage {
public:
  using LMPage::LMPage;
  std::optional<std::vector<std::shared_ptr<LMTextSelection>>>
  searchText(const std::shared_ptr<LMTextSelection> &request) override {
    asked.push_back(request->search());
    if (fails) return std::nullopt;
    std::vector<std::shared_ptr<LMTextSelection>> found;
    for (int i = 0; i < hits; ++i) {
      auto hit = std::make_shared<LMTextSelection>();
      hit->setPageNo(pageNo());
      found.push_back(hit);
    }
    return found;
  }
  int hits = 0;
  bool fails = false;
  std::vector<std::string> asked;
};

struct FinderDesk {
  explicit FinderDesk(int pages) {
    doc = SizedDocument::make(SizedDocument::uniform(pages, {600, 800}));
    for (int n = 1; n <= pages; ++n) {
      auto p = std::make_shared<SearchPage>(doc, n);
      p->setBounds({0, 0, 600, 800});
      p->hits = n % 3;
      doc->pages[n] = p;
    }
    player = LMDocumentPlayer::initWithDocument(doc, nullptr, nullptr);
  }
  ~FinderDesk() {
    if (player) player->close(false);
  }

  std::shared_ptr<SearchPage> page(int n) { return std::static_pointer_cast<SearchPage>(doc->pages[n]); }

  // Starts a search; its deliveries and completion are logged under tag.
  void search(const std::string &tag, const std::string &words, int from) {
    auto request = std::make_shared<LMTextSelection>();
    request->setSearch(words);
    request->setPageNo(from);
    player->searchText(
        request,
        [this, tag](const LMTextFinder::Results &results, int pageNo, int process) {
          log.push_back(tag + " page " + std::to_string(pageNo) + ": " +
                        (results ? std::to_string(results->size()) : std::string("none")) + " hits #" +
                        std::to_string(process));
          delivered[tag].push_back(pageNo);
          if (!plat::MainLoop::main().isMainThread()) offMain.push_back(tag + " delivery");
        },
        [this, tag](int code) {
          log.push_back(tag + " done " + std::to_string(code));
          done[tag].push_back(code);
          doneAt[tag] = now();
          if (!plat::MainLoop::main().isMainThread()) offMain.push_back(tag + " completion");
        });
  }

  static double now() { return plat::MainLoop::main().clock().now(); }

  // One background step, then the main tasks now due.
  bool step() {
    const bool ran = plat::Platform::stepExecutor()->step();
    plat::MainLoop::main().runFor(0);
    return ran;
  }
  // Everything, including the 0.3 s waits, in 0.01 s turns.
  void settle(int maxTurns = 2000) {
    for (int i = 0; i < maxTurns; ++i) {
      plat::Platform::stepExecutor()->runAll();
      if (plat::Platform::stepExecutor()->pending() == 0 && plat::MainLoop::main().pendingCount() == 0) return;
      plat::MainLoop::main().runFor(0.01);
    }
    ADD_FAILURE() << "the search did not settle";
  }

  zztest::PlatformFixture platform;
  std::shared_ptr<SizedDocument> doc;
  std::shared_ptr<LMDocumentPlayer> player;
  std::vector<std::string> log;
  std::map<std::string, std::vector<int>> delivered;
  std::map<std::string, std::vector<int>> done;
  std::map<std::string, double> doneAt;
  std::vector<std::string> offMain;
};

std::vector<int> range(int from, int to) {
  std::vector<int> out;
  for (int n = from; from <= to ? n <= to : n >= to; n += from <= to ? 1 : -1) out.push_back(n);
  return out;
}

// The pages of one direction, in the order they came.
std::vector<int> forwardOf(const std::vector<int> &pages, int from) {
  std::vector<int> out;
  std::copy_if(pages.begin(), pages.end(), std::back_inserter(out), [from](int n) { return n >= from; });
  return out;
}
std::vector<int> backwardOf(const std::vector<int> &pages, int from) {
  std::vector<int> out;
  std::copy_if(pages.begin(), pages.end(), std::back_inserter(out), [from](int n) { return n < from; });
  return out;
}

TEST(TextFinder, PagesOfBothDirectionsEachDeliveredOnceInOrder) {
  struct Case {
    int pages, from;
  };
  for (const Case c : {Case{1, 1}, Case{9, 9}, Case{9, 1}, Case{9, 5}, Case{2, 2}}) {
    SCOPED_TRACE("from " + std::to_string(c.from) + " of " + std::to_string(c.pages));
    FinderDesk desk(c.pages);
    desk.search("A", "the", c.from);
    desk.settle();
    const std::vector<int> &got = desk.delivered["A"];
    std::vector<int> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, range(1, c.pages)) << "every page exactly once";
    EXPECT_EQ(forwardOf(got, c.from), range(c.from, c.pages));
    if (c.from > 1) EXPECT_EQ(backwardOf(got, c.from), range(c.from - 1, 1));
    EXPECT_EQ(desk.done["A"], std::vector<int>{LMTextFinder::searchEnded});
    EXPECT_EQ(desk.doc->loading(), 0);
    EXPECT_TRUE(desk.offMain.empty());
    // The count of pages delivered runs 1, 2, 3 ...
    EXPECT_EQ(desk.log[got.size() - 1].substr(desk.log[got.size() - 1].rfind('#')), "#" + std::to_string(c.pages));
    for (int n = 1; n <= c.pages; ++n) EXPECT_EQ(desk.page(n)->asked, std::vector<std::string>{"the"});
  }
}

TEST(TextFinder, DirectionsInterleaveFromTheMiddle) {
  FinderDesk desk(9);
  desk.search("A", "the", 5);
  desk.settle();
  const std::vector<int> &got = desk.delivered["A"];
  // One page of each direction in turn while both have pages.
  EXPECT_EQ(got, (std::vector<int>{5, 6, 4, 7, 3, 8, 2, 9, 1}));
  EXPECT_EQ(desk.log.front(), "A page 5: 2 hits #1");
  EXPECT_EQ(desk.log.back(), "A done 0");
}

TEST(TextFinder, WhiteSpaceWordsWalkEveryPageAndFailedPagesAreDeliveredEmpty) {
  FinderDesk desk(4);
  desk.page(3)->fails = true;
  desk.search("A", " \n\t ", 2);
  desk.settle();
  EXPECT_EQ(desk.delivered["A"].size(), 4u);
  EXPECT_NE(std::find(desk.log.begin(), desk.log.end(), "A page 3: none hits #2"), desk.log.end());
  EXPECT_EQ(desk.done["A"], std::vector<int>{0});
  EXPECT_EQ(desk.page(1)->asked, std::vector<std::string>{" \n\t "}) << "the page gets the request as given";
}

TEST(TextFinder, InvalidPageCompletesBeforeAnySearch) {
  for (int from : {-1, 10, 0}) {
    FinderDesk desk(9);
    // Without a view the current page is none: page 0 stays invalid.
    desk.search("A", "the", from);
    EXPECT_EQ(desk.done["A"], std::vector<int>{0}) << "at once, page " << from;
    desk.settle();
    EXPECT_TRUE(desk.delivered["A"].empty());
    EXPECT_FALSE(desk.doc->hasSearchWords()) << "an invalid request sets no words";
    EXPECT_EQ(desk.doc->loading(), 0);
  }
}

TEST(TextFinder, SameWordsAnswerAtOnceUntilStopped) {
  FinderDesk desk(5);
  desk.search("A", "the", 3);
  desk.step();
  // Same words while running (trimmed alike): 0 at once, nothing of its own.
  desk.search("B", "  the ", 1);
  EXPECT_EQ(desk.done["B"], std::vector<int>{0});
  desk.settle();
  EXPECT_TRUE(desk.delivered["B"].empty());
  EXPECT_EQ(desk.delivered["A"].size(), 5u) << "the running search goes on";
  EXPECT_EQ(desk.done["A"], std::vector<int>{0});
  // After it ended: still 0 at once.
  desk.search("C", "the", 2);
  EXPECT_EQ(desk.done["C"], std::vector<int>{0});
  desk.settle();
  EXPECT_TRUE(desk.delivered["C"].empty());
  // After stop the same words search again.
  desk.player->stopSearchText();
  desk.search("D", "the", 2);
  desk.settle();
  EXPECT_EQ(desk.delivered["D"].size(), 5u);
  EXPECT_EQ(desk.done["D"], std::vector<int>{0});
  EXPECT_EQ(desk.doc->loading(), 0);
}

TEST(TextFinder, NewerWordsCancelTheOlderWhichEndsOnceAndTheNewerStartsAfterItsWait) {
  FinderDesk desk(9);
  desk.search("A", "alpha", 5);
  desk.step(); // page 5 searched and delivered
  desk.step(); // page 6
  const double asked = FinderDesk::now();
  desk.search("B", "beta", 2);
  EXPECT_TRUE(desk.done["A"].empty()) << "the older ends at its own next check";
  desk.settle();
  EXPECT_EQ(desk.done["A"], std::vector<int>{LMTextFinder::searchCancelled});
  EXPECT_EQ(desk.done["B"], std::vector<int>{LMTextFinder::searchEnded});
  std::vector<int> b = desk.delivered["B"];
  std::sort(b.begin(), b.end());
  EXPECT_EQ(b, range(1, 9));
  // The older's queued step ended at once; the newer looked again 0.3 s on.
  const auto firstB =
      std::find_if(desk.log.begin(), desk.log.end(), [](const std::string &l) { return l.rfind("B page", 0) == 0; });
  const auto aDone = std::find(desk.log.begin(), desk.log.end(), "A done 1");
  ASSERT_NE(firstB, desk.log.end());
  EXPECT_LT(aDone, firstB) << "no page of the newer before the older ended";
  EXPECT_NEAR(desk.doneAt["A"], asked, 1e-9);
  // No page of the older search after the newer took over.
  for (int n : {7, 8, 9, 1, 2, 3}) {
    EXPECT_EQ(std::count(desk.page(n)->asked.begin(), desk.page(n)->asked.end(), "alpha"), 0) << n;
  }
  EXPECT_EQ(desk.doc->loading(), 0);
  EXPECT_TRUE(desk.offMain.empty());
}

TEST(TextFinder, NewerSearchBeginsAtTheFirstWaitStepAfterTheOlderEnded) {
  FinderDesk desk(9);
  desk.search("A", "alpha", 5);
  desk.step();
  desk.search("B", "beta", 5);
  const double asked = FinderDesk::now();
  // Nothing runs in the background: the older's steps are still queued.
  plat::MainLoop::main().runFor(0.299);
  EXPECT_TRUE(desk.delivered["B"].empty());
  EXPECT_EQ(desk.doc->loading(), 3) << "the older's two queued pages and the newer's wait";
  // The older ends when its queued steps run; the newer begins at 0.3 s.
  plat::Platform::stepExecutor()->runAll();
  plat::MainLoop::main().runFor(0);
  EXPECT_EQ(desk.done["A"], std::vector<int>{1});
  plat::MainLoop::main().runFor(0.001);
  desk.step();
  ASSERT_EQ(desk.delivered["B"], std::vector<int>{5});
  EXPECT_NEAR(FinderDesk::now() - asked, 0.3, 1e-9);
  desk.settle();
  EXPECT_EQ(desk.done["B"], std::vector<int>{0});
  EXPECT_EQ(desk.doc->loading(), 0);
}

TEST(TextFinder, StopMidSearchCompletesOnceWithCancelled) {
  FinderDesk desk(9);
  desk.search("A", "the", 5);
  desk.step();
  desk.step();
  desk.player->stopSearchText();
  EXPECT_EQ(desk.player->textFinder()->searchSelection(), nullptr);
  desk.settle();
  EXPECT_EQ(desk.done["A"], std::vector<int>{1});
  EXPECT_LE(desk.delivered["A"].size(), 3u) << "at most the page already under way";
  EXPECT_FALSE(desk.player->textFinder()->isSearching());
  EXPECT_EQ(desk.doc->loading(), 0);
}

TEST(TextFinder, ACancellationNoticedInTheBackgroundCompletesOnTheMainThread) {
  FinderDesk desk(1);
  desk.search("A", "the", 1);
  // The page's step is queued; the stop comes before it runs, so the
  // background check is the one that notices.
  desk.player->stopSearchText();
  ASSERT_TRUE(plat::Platform::stepExecutor()->step());
  EXPECT_TRUE(desk.done["A"].empty()) << "not called on the background queue";
  plat::MainLoop::main().runFor(0);
  EXPECT_EQ(desk.done["A"], std::vector<int>{1});
  EXPECT_TRUE(desk.offMain.empty());
  EXPECT_TRUE(desk.delivered["A"].empty());
}

TEST(TextFinder, EverySearchCompletesExactlyOnceWhereverItIsCancelled) {
  // Every start page of a 6-page document, cancelled after every number of
  // steps, by stop or by a newer search.
  for (int from = 1; from <= 6; ++from) {
    for (int steps = 0; steps <= 8; ++steps) {
      for (bool byStop : {true, false}) {
        SCOPED_TRACE("from " + std::to_string(from) + " after " + std::to_string(steps) +
                     (byStop ? " steps, stop" : " steps, newer"));
        FinderDesk desk(6);
        desk.search("A", "alpha", from);
        for (int i = 0; i < steps; ++i) desk.step();
        if (byStop) {
          desk.player->stopSearchText();
        } else {
          desk.search("B", "beta", 7 - from);
        }
        desk.settle();
        ASSERT_EQ(desk.done["A"].size(), 1u);
        if (!byStop) {
          ASSERT_EQ(desk.done["B"], std::vector<int>{0});
          EXPECT_EQ(desk.delivered["B"].size(), 6u);
        }
        std::vector<int> a = desk.delivered["A"];
        std::sort(a.begin(), a.end());
        EXPECT_EQ(std::adjacent_find(a.begin(), a.end()), a.end()) << "no page twice";
        EXPECT_EQ(desk.doc->loading(), 0);
        EXPECT_TRUE(desk.offMain.empty());
      }
    }
  }
}

TEST(TextFinder, ClosingMidSearchCallsNothingAndWaitsOnlyForThePageUnderWay) {
  FinderDesk desk(9);
  desk.search("A", "the", 5);
  desk.step();
  const std::size_t before = desk.log.size();
  // Two more pages are queued when the close begins.
  desk.player->close(false);
  desk.settle();
  EXPECT_EQ(desk.log.size(), before) << "no callback after the close began";
  EXPECT_EQ(desk.doc->loading(), 0);
  EXPECT_EQ(desk.player->textFinder(), nullptr) << "the finder goes with the views";
  desk.player = nullptr;
}

TEST(TextFinder, HostileWordsOnARealDocumentGiveAResultOrNone) {
  const std::string dir = zztest::corpusDir();
  const std::string file = dir.empty() ? std::string() : dir + "/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  if (file.empty() || !plat::FileManager::exists(file)) GTEST_SKIP() << "no corpus";
  const std::string nul("a\0b", 3);
  const std::vector<std::string> words = {
      std::string(64 * 1024, 'e'),                    // 64 KB
      nul,                                            // a NUL inside
      "\xed\xa0\x80text",                             // a lone surrogate, as CESU-8
      "\xed\xb2\xa9",                                 // a lone low surrogate
      "\xe2\x80\xae\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", // right-to-left override and Hebrew
      "\xff\xfe\xc0\xafxyz",                          // bytes that are no UTF-8
      std::string(4096, ' ') + "text",                // blanks to trim
  };
  for (const std::string &w : words) {
    SCOPED_TRACE(w.size());
    zztest::PlatformFixture platform;
    auto player = LMDocumentPlayer::initWithPath(file, nullptr);
    std::shared_ptr<LMDocument> doc = player->doc();
    ASSERT_NE(doc, nullptr);
    doc->open();
    ASSERT_TRUE(doc->isOpened());
    std::vector<int> pages, codes;
    auto request = std::make_shared<LMTextSelection>();
    request->setSearch(w);
    request->setPageNo(2);
    player->searchText(
        request, [&](const LMTextFinder::Results &, int pageNo, int) { pages.push_back(pageNo); },
        [&](int code) { codes.push_back(code); });
    for (int i = 0; i < 200 && codes.empty(); ++i) {
      plat::Platform::stepExecutor()->runAll();
      plat::MainLoop::main().runFor(0.01);
    }
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, range(1, 4));
    EXPECT_EQ(codes, std::vector<int>{0});
    EXPECT_EQ(doc->loading(), 0);
    player->close(false);
  }
}

} // namespace
