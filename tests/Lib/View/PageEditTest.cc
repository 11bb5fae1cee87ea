// Page edits through the scroll view (refusals, the spreads rebuilt, where
// the view goes), a removed background annotation, reloads (no kept page
// loaded twice), rotation steps, the memory warning, the page-state events
// and the memory diagnostics.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Param/LMPageMakeParam.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMPageSyncManager.h"
#include "PageViewTestUtil.h"
#include "ViewTestAccess.h"
#include "ViewTestUtil.h"
#include "platform/base/Log.h"
#include "platform/base/Memory.h"

namespace {

using zztest::SizedDocument;
using zztest::Stage;

// A page that counts its loads (a page view's first load reads the
// annotations once).
class CountedPage : public LMPage {
public:
  CountedPage(const std::shared_ptr<LMDocument> &d, int n, int &loads) : LMPage(d, n), loads(loads) {}
  std::vector<std::shared_ptr<LMAnnotation>> getAnnotations() override {
    ++loads;
    return LMPage::getAnnotations();
  }
  int &loads;
};

// Pages of one size that can be inserted, duplicated and removed; the
// models from the first changed page on are made anew, as a PDF's are.
class EditableDocument : public SizedDocument {
public:
  static std::shared_ptr<EditableDocument> make(int count, std::shared_ptr<LMPageConfig> config) {
    auto d = std::make_shared<EditableDocument>();
    d->sizes = uniform(count, {600, 800});
    d->setDocID("editable");
    d->setPageConfig(std::move(config));
    return d;
  }
  std::shared_ptr<LMPage> page(int pageNo) override {
    // Models are made on first use and kept, so a number gives the same object until an edit drops
    // it, and tests can compare models by identity. Numbers outside the document give null.
    if (pageNo < 1 || pageNo > getPageCount()) return nullptr;
    auto found = pages.find(pageNo);
    if (found != pages.end()) return found->second;
    auto p = std::make_shared<CountedPage>(shared_from_this(), pageNo, loads);
    p->setBounds({0, 0, 600, 800});
    pages[pageNo] = p;
    return p;
  }
  bool insertPage(const std::shared_ptr<LMPageMakeParam> &p) override {
    // Page numbers start at 1, so inserting at page 2 puts the size at index 1. The range is not
    // checked here: the scroll view refuses numbers of no existing page before it calls.
    sizes.insert(sizes.begin() + (p->pageNo() - 1), plat::Size{600, 800});
    return dropFrom(p->pageNo());
  }
  bool duplicatePage(const std::shared_ptr<LMPageMakeParam> &p) override {
    // All pages have one size, so adding at the end gives the same list as adding in the middle.
    // The first changed page is the lower of source and destination: page 4 copied before page 2
    // drops the models from 2 on.
    sizes.push_back({600, 800});
    return dropFrom(std::min(p->pageNo(), p->pageNoBefore()));
  }
  bool removePage(const std::shared_ptr<LMPageMakeParam> &p) override {
    ++removals;
    sizes.erase(sizes.begin() + (p->pageNo() - 1));
    return dropFrom(p->pageNo());
  }
  // Removing page 5 drops the models made for 5 and above, as those numbers now mean other pages;
  // 1 to 4 stay. edits counts the changes that reached the document.
  bool dropFrom(int first) {
    pages.erase(pages.lower_bound(first), pages.end());
    ++edits;
    return true;
  }
  int loads = 0, edits = 0, removals = 0;
};

struct EditStage {
  explicit EditStage(int count = 8, const std::function<void(LMPageConfig &)> &more = {})
      : config(std::make_shared<LMPageConfig>()) {
    config->setReservePageCount(1);
    if (more) more(*config);
    doc = EditableDocument::make(count, config);
    host = plat::View::create({0, 0, 600, 800});
    view = LMScrollView::create(doc, nullptr, host->bounds());
    host->addSubview(view);
  }
  ~EditStage() {
    // The hold is static, so a test that ended with loads held would pass it on to the next. This
    // runs before the members go, while the view still exists.
    LMPageView::setLoadsHeld(false);
    LMPageView::finishHeldLoads();
  }
  void load(int pageNo) {
    // The loop has to turn between loadView and loadViewComplate; the reload tests go through the
    // same steps by hand.
    view->loadView(pageNo);
    Stage::turn();
    view->loadViewComplate();
    settle();
  }
  void settle() {
    // Five rounds of 0.2 s, one second in all: a layout can queue work whose result needs another
    // layout, so a single pass may not be enough.
    for (int i = 0; i < 5; ++i) {
      view->layoutSubviews();
      Stage::turn();
      plat::MainLoop::main().runFor(0.2);
    }
  }
  // A completion of 0 gives no target page, and the edit then picks one itself. A duplicate that
  // is meant to go through needs pageNoBefore set as well.
  std::shared_ptr<LMPageMakeParam> edit(int pageNo, int completion = 0) {
    auto p = std::make_shared<LMPageMakeParam>();
    p->setPageNo(pageNo);
    p->setComplationPageNo(completion);
    p->setCount(1);
    return p;
  }
  // The groups in the container, (first, last), in page order.
  std::vector<std::pair<int, int>> placed() const {
    std::vector<std::pair<int, int>> out;
    for (const auto &g : view->getAllPageGroupViews()) out.emplace_back(g->minPageNo(), g->maxPageNo());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Declared first, so it is set up before the views and outlives them: members are destroyed in
  // reverse order.
  zztest::PlatformFixture platform;
  std::shared_ptr<LMPageConfig> config;
  std::shared_ptr<EditableDocument> doc;
  std::shared_ptr<plat::View> host;
  std::shared_ptr<LMScrollView> view;
};

TEST(PageEdits, RefusedWhileMovingOrLoadingAndTheCallerHearsIt) {
  EditStage t;
  t.load(1);
  {
    plat::LogCapture log;
    t.view->setOffsetAnimating(true);
    EXPECT_EQ(t.view->insertPage(t.edit(2)), LMScrollView::pageEditRefused);
    EXPECT_TRUE(log.contains("document ing"));
    t.view->setOffsetAnimating(false);
  }
  {
    plat::LogCapture log;
    // A load of page 3 refuses an edit at page 2, so a load elsewhere is enough. loadEnd has to
    // pair with it, or the last insert below would be refused too.
    t.view->pageSyncer()->loadBegin(3);
    EXPECT_EQ(t.view->insertPage(t.edit(2)), LMScrollView::pageEditRefused);
    EXPECT_TRUE(log.contains("page loading"));
    t.view->pageSyncer()->loadEnd(3);
  }
  EXPECT_EQ(t.doc->edits, 0);
  EXPECT_EQ(t.doc->getPageCount(), 8);
  // Pages that do not exist, and no parameter.
  for (int n : {0, -1, 9}) {
    SCOPED_TRACE(n);
    // 9 is one past the eight pages: even an insert, which could append there, is refused.
    EXPECT_EQ(t.view->insertPage(t.edit(n)), LMScrollView::pageEditInvalid);
    EXPECT_EQ(t.view->removePage(t.edit(n)), LMScrollView::pageEditInvalid);
    EXPECT_EQ(t.view->duplicatePage(t.edit(n)), LMScrollView::pageEditInvalid);
  }
  EXPECT_EQ(t.view->insertPage(nullptr), LMScrollView::pageEditInvalid);
  EXPECT_EQ(t.doc->edits, 0);
  EXPECT_EQ(t.view->insertPage(t.edit(2)), LMScrollView::pageEditDone);
  EXPECT_EQ(t.doc->getPageCount(), 9);
}

TEST(PageEdits, RemovingPageFiveInSpreadsRebuildsFromItsSpreadOn) {
  EditStage t(10, [](LMPageConfig &c) {
    c.setDisplayPageCount(2);
    c.setBlankPageCount(0);
    c.setReservePageCount(2);
  });
  t.load(3);
  const std::vector<std::pair<int, int>> before = t.placed();
  ASSERT_FALSE(before.empty());
  std::vector<std::shared_ptr<LMPageGroupView>> kept, gone;
  // The spreads are (1, 2), (3, 4), (5, 6) and so on, and those ending before page 5 are untouched
  // by the removal. Holding the pointers lets the groups be asked for their superview after they
  // are taken out.
  for (const auto &g : t.view->getAllPageGroupViews()) (g->maxPageNo() < 5 ? kept : gone).push_back(g);
  ASSERT_FALSE(kept.empty());
  ASSERT_FALSE(gone.empty());
  EXPECT_EQ(t.view->removePage(t.edit(5)), LMScrollView::pageEditDone);
  // Checked before settle: the groups leave within removePage itself, not on a later layout.
  for (const auto &g : gone) EXPECT_EQ(g->superview(), nullptr) << g->minPageNo();
  t.settle();
  // With no target given, the view goes to the page that took the number 5, the former page 6.
  EXPECT_TRUE(t.view->currentPage()->isInPage(5));
  // The spreads before page 5's are the same views.
  for (const auto &g : kept) {
    // A kept group may have left the container as the view moved, so only those still placed are
    // checked.
    if (g->superview()) EXPECT_LT(g->maxPageNo(), 5);
  }
  // The shown page 5 is the model made after the edit.
  std::shared_ptr<LMPageView> five = t.view->getPageView(5);
  ASSERT_TRUE(five);
  EXPECT_EQ(five->page(), t.doc->page(5));
}

TEST(PageEdits, ACopyPlacedBeforeItsPageRebuildsFromWhereItGoes) {
  EditStage t(8);
  t.load(1);
  std::shared_ptr<LMPageGroupView> one = t.view->getPageGroupView(1), two = t.view->getPageGroupView(2);
  ASSERT_TRUE(one);
  ASSERT_TRUE(two);
  // Page 4 is copied before page 2. Rebuilding from the source page instead of the destination
  // would leave page 2's old group in place.
  auto p = t.edit(4, 1);
  p->setPageNoBefore(2);
  EXPECT_EQ(t.view->duplicatePage(p), LMScrollView::pageEditDone);
  // Page 2 onwards moved: its spread goes; page 1's stays.
  EXPECT_EQ(two->superview(), nullptr);
  EXPECT_NE(one->superview(), nullptr);
}

TEST(PageEdits, TheViewGoesToAPageThatExists) {
  struct Case {
    const char *name;
    int kind; // 0 insert, 1 remove, 2 duplicate
    int pageNo, completion, expected;
  };
  // The counts after the edit are 9, 7 and 9. A target past the end sends an insert to page 1, but
  // a remove or a duplicate to the last page: 50 gives 7, 70 gives 9.
  const Case cases[] = {
      // An inserted page's target beyond the count: the start.
      {"insert, target beyond", 0, 3, 99, 1},
      {"insert, target given", 0, 3, 6, 6},
      // Removing the last page: the new last one.
      {"remove the last", 1, 8, 0, 7},
      {"remove, target beyond", 1, 2, 50, 7},
      {"duplicate, target beyond", 2, 4, 70, 9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EditStage t;
    t.load(c.kind == 1 && c.pageNo == 8 ? 8 : 1);
    auto p = t.edit(c.pageNo, c.completion);
    p->setPageNoBefore(c.pageNo);
    const int code = c.kind == 0   ? t.view->insertPage(p)
                     : c.kind == 1 ? t.view->removePage(p)
                                   : t.view->duplicatePage(p);
    EXPECT_EQ(code, LMScrollView::pageEditDone);
    t.settle();
    EXPECT_EQ(t.view->currentPageNo(), c.expected);
  }
}

TEST(PageEdits, TheOnlyPageStays) {
  EditStage t(1);
  t.load(1);
  // Page 1 exists, yet the last page left cannot be removed. The view refuses before it asks the
  // document, which removals at 0 shows.
  EXPECT_EQ(t.view->removePage(t.edit(1)), LMScrollView::pageEditInvalid);
  EXPECT_EQ(t.doc->removals, 0);
  t.settle();
  EXPECT_EQ(t.view->currentPageNo(), 1);
}

TEST(PageEdits, ARemovedBackgroundAnnotationRedrawsOnlyItsPage) {
  EditStage t(4);
  t.load(1);
  std::shared_ptr<LMPageView> one = t.view->getPageView(1), two = t.view->getPageView(2);
  ASSERT_TRUE(one);
  ASSERT_TRUE(two);
  // Loading may already have redrawn backgrounds, so only the differences from these counts
  // matter.
  const int oneBefore = LMPageViewTestAccess::backgroundRedraws(*one),
            twoBefore = LMPageViewTestAccess::backgroundRedraws(*two);
  auto drawn = std::make_shared<LMAnnotation>();
  drawn->setType("Highlight");
  drawn->setPage(t.doc->page(2));
  ASSERT_TRUE(drawn->isBackgroundLayer());
  auto own = std::make_shared<LMAnnotation>();
  own->setType("Link");
  own->setPage(t.doc->page(2));
  ASSERT_FALSE(own->isBackgroundLayer());
  // The Link goes first and must leave page 2's count alone, so the one redraw counted next
  // belongs to the Highlight.
  t.view->removedAnnotation(own);
  EXPECT_EQ(LMPageViewTestAccess::backgroundRedraws(*two), twoBefore);
  t.view->removedAnnotation(drawn);
  EXPECT_EQ(LMPageViewTestAccess::backgroundRedraws(*two), twoBefore + 1);
  EXPECT_EQ(LMPageViewTestAccess::backgroundRedraws(*one), oneBefore);
}

// A jump that keeps the presenter: refused for pages that do not exist, in
// place for the current page, and a jump elsewhere lands there.
TEST(PageEdits, AJumpKeepingThePresenterGoesOnlyToPagesThatExist) {
  EditStage t(8);
  t.load(1);
  for (int bad : {0, -1, 9}) EXPECT_FALSE(t.view->gotoPageObject(bad, nullptr)) << bad;
  EXPECT_EQ(t.view->currentPageNo(), 1);

  EXPECT_TRUE(t.view->gotoPageObject(1, nullptr));
  t.settle();
  EXPECT_EQ(t.view->currentPageNo(), 1);
  EXPECT_EQ(t.view->currentObjectView(), nullptr);

  EXPECT_TRUE(t.view->gotoPageObject(3, nullptr));
  t.settle();
  EXPECT_EQ(t.view->currentPageNo(), 3);
  EXPECT_EQ(t.view->currentObjectView(), nullptr);
}

//----- reload

TEST(Reload, WithoutACurrentGroupGoesToTheInitialPage) {
  EditStage t(6);
  // Nothing was loaded, so there is no current group. The document shares this config object, so a
  // page set after the view was created still counts.
  t.config->setInitPageNo(4);
  t.view->reload();
  Stage::turn();
  t.view->loadViewComplate();
  t.settle();
  EXPECT_EQ(t.view->currentPageNo(), 4);
  EXPECT_FALSE(t.view->reloading());
}

TEST(Reload, KeptPagesAreNotLoadedAgainUnlessNoCache) {
  for (bool noCache : {false, true}) {
    SCOPED_TRACE(noCache);
    EditStage t(6);
    t.load(3);
    // Holding the old views keeps them alive, so a new view cannot reuse an address and pass for a
    // kept one.
    std::map<int, std::shared_ptr<LMPageView>> before;
    for (const auto &pv : t.view->getAllPageViews()) before[pv->pageNo()] = pv;
    ASSERT_FALSE(before.empty());
    t.doc->setNoCache(noCache);
    t.view->reload(3);
    Stage::turn();
    t.view->loadViewComplate();
    t.settle();
    EXPECT_EQ(t.view->currentPageNo(), 3);
    EXPECT_FALSE(t.doc->noCache());
    // A kept page view comes back instead of a new load of its page.
    int same = 0, shown = 0;
    for (const auto &pv : t.view->getAllPageViews()) {
      auto found = before.find(pv->pageNo());
      if (found == before.end()) continue;
      ++shown;
      same += found->second == pv ? 1 : 0;
    }
    ASSERT_GT(shown, 0);
    // Only pages that had a view before are counted: with the cache each gets its old view back,
    // without it none does.
    EXPECT_EQ(same, noCache ? 0 : shown);
    // A goto lets go of the kept views no spread took back.
    t.view->gotoPageDirect(6, nullptr);
    EXPECT_TRUE(t.view->bakupPageViews().empty());
  }
}

TEST(Reload, PagesThatDoNotExistReloadAtOneThatDoes) {
  for (int n : {0, -1, 7}) {
    SCOPED_TRACE(n);
    EditStage t(6);
    // Starting at page 2 tells a corrected number from a view that stayed where it was: 0 and -1
    // give 1, and 7 gives 6.
    t.load(2);
    t.view->reload(n);
    Stage::turn();
    t.view->loadViewComplate();
    t.settle();
    EXPECT_EQ(t.view->currentPageNo(), n == 7 ? 6 : 1);
  }
}

//----- rotation, memory, states

TEST(Rotation, ThreeStepsFitTheNewSize) {
  EditStage t(4);
  t.load(1);
  plat::LogCapture log;
  t.view->willRotate();
  EXPECT_TRUE(t.view->rotating());
  EXPECT_TRUE(log.contains("willRotate = "));
  const double before = t.view->zoomScale();
  // The zoom follows the new size at once, before the frames are set. Both sides halve, so the fit
  // halves whichever side limits it.
  t.view->beginRotate({300, 400});
  // Half the size: half the fit zoom.
  EXPECT_NEAR(t.view->zoomScale(), before / 2, 1e-6);
  EXPECT_NEAR(t.view->minimumZoomScale(), t.view->zoomScale(), 1e-6);
  // The new size is kept until endRotate, which sets it back to 0 x 0.
  EXPECT_EQ(t.view->lastDisplaySize(), (plat::Size{300, 400}));
  t.host->setFrame({0, 0, 300, 400});
  t.view->setFrame({0, 0, 300, 400});
  t.view->endRotate();
  EXPECT_FALSE(t.view->rotating());
  EXPECT_EQ(t.view->lastDisplaySize(), (plat::Size{0, 0}));
  EXPECT_EQ(t.view->currentPageNo(), 1);
}

TEST(Memory, AWarningEmptiesTheQueueAndLeavesTheVisibleGroups) {
  EditStage t(12);
  t.load(1);
  // Two moves far apart leave groups behind in the queue, so the warning has something to empty.
  t.view->gotoPage(8, nullptr);
  t.settle();
  t.view->gotoPage(2, nullptr);
  t.settle();
  std::vector<std::shared_ptr<LMPageGroupView>> visible;
  const plat::Rect shown = t.view->applyScaleBounds();
  for (const auto &g : t.view->currentPages()) {
    const plat::Rect i = g->frame().intersection(shown);
    if (i.size.width > 0 && i.size.height > 0) visible.push_back(g);
  }
  ASSERT_FALSE(visible.empty());
  ASSERT_FALSE(t.view->deque().empty());
  std::vector<std::vector<std::shared_ptr<plat::View>>> visibleViews;
  // Taken before the warning, to show that the visible groups keep the very same subviews and not
  // new ones.
  for (const auto &g : visible) visibleViews.push_back(g->pageSubviews());
  plat::Memory::warn(plat::MemoryWarning::Critical);
  plat::MainLoop::main().runFor(0.1);
  EXPECT_TRUE(t.view->deque().empty());
  for (std::size_t i = 0; i < visible.size(); ++i) {
    EXPECT_EQ(visible[i]->pageSubviews(), visibleViews[i]);
    for (const auto &v : visible[i]->pageSubviews()) {
      if (auto pv = std::dynamic_pointer_cast<LMPageView>(v)) EXPECT_TRUE(pv->page()) << pv->initPageNo();
    }
  }
}

TEST(PageStates, ReachGroupsTouchingTheVisibleEdgeOnly) {
  // Continuous vertical layout without margins: the next page's group
  // starts where the visible rectangle ends.
  EditStage t(4, [](LMPageConfig &c) {
    c.setPagingEnabled(false);
    c.setPageScrollDirectionStyle(1);
    c.setMargin(0);
  });
  std::vector<std::string> seen;
  LMAnnotationView::setMaker([&seen](const std::shared_ptr<LMAnnotation> &a, const std::shared_ptr<LMPlayer> &) {
    struct StateView : LMAnnotationView {
      StateView(const std::shared_ptr<LMAnnotation> &a, std::vector<std::string> &s) : LMAnnotationView(a), s(s) {}
      void initialState() override { s.push_back(std::to_string(annotation()->page()->pageNo())); }
      std::vector<std::string> &s;
    };
    return std::make_shared<StateView>(a, seen);
  });
  // The annotations have to be on the models before load, as a page view reads them in its first
  // load.
  for (int n = 1; n <= 4; ++n) {
    auto a = std::make_shared<LMAnnotation>();
    a->setType("Link");
    a->setPage(t.doc->page(n));
    t.doc->page(n)->setAnnotations({a});
  }
  t.load(1);
  t.view->setContentOffset({0, 0}, false);
  t.settle();
  std::shared_ptr<LMPageGroupView> second = t.view->getPageGroupView(2);
  ASSERT_TRUE(second);
  // The visible rectangle ends where page 2's group starts.
  const plat::Rect v = t.view->applyScaleBounds();
  // Puts the bottom edge exactly on the top of page 2's group: they touch without a common area,
  // and page 2 must still be reached.
  t.view->setContentOffset({v.origin.x, second->frame().minY() - v.size.height}, false);
  ASSERT_DOUBLE_EQ(t.view->applyScaleBounds().maxY(), second->frame().minY());
  t.view->initialState();
  // The maker is static and refers to the local seen, so it is taken out once the states have been
  // recorded.
  LMAnnotationView::setMaker(nullptr);
  std::sort(seen.begin(), seen.end());
  // The list is exact: each page was reached once, and neither load nor settle had recorded a
  // state before.
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
}

TEST(MemoryDiagnostics, LogsOnlyAChangeAbove100000Bytes) {
  plat::LogCapture log;
  plat::Memory::setResidentBytes(50000000);
  logMemUsage();
  EXPECT_TRUE(log.contains("Memory used 50000.0"));
  log.clear();
  // Exactly 100000 bytes more is not above the limit, so nothing is logged and the reference stays
  // at 50000000.
  plat::Memory::setResidentBytes(50100000);
  logMemUsage();
  EXPECT_TRUE(log.entries().empty());
  // One byte above the last reading but 100001 above the last logged one: changes are measured
  // from what was logged, so slow growth is still reported, here as +100 thousand.
  plat::Memory::setResidentBytes(50100001);
  logMemUsage();
  EXPECT_TRUE(log.contains("Memory used 50100.0 ( +100)"));
  // Ends the simulated reading, so that usedMemory gives the real one.
  plat::Memory::setResidentBytes(std::nullopt);
  EXPECT_GT(usedMemory(), 0u);
}

} // namespace
