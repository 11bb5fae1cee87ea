// The page configuration: its defaults, the linked selection flags and the
// long-touch floor, page groups, what a copy carries, the document it asks
// for the stylus, and the one shared record.
#include <gtest/gtest.h>

#include <barrier>
#include <climits>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Param/LMImageMakeParam.h"
#include "Lib/Model/Param/LMModifiedCallback.h"
#include "Lib/Model/Param/LMPageMakeParam.h"

namespace {

// A document that answers its configuration and keeps what it is handed.
class FakeDocument : public LMDocument {
public:
  // Members are initialized before the constructor body runs, so the configuration passed on here
  // already exists.
  FakeDocument() { setPageConfig(config); }
  // Kept as a separate member so a test can change the document's own settings, such as the stylus
  // flag, without touching the configuration under test.
  std::shared_ptr<LMPageConfig> config = std::make_shared<LMPageConfig>();
  // Holds strong references. Together with a strong reference from a configuration to its document
  // this would form a cycle, but that side is weak, as the stylus test shows.
  std::vector<std::shared_ptr<LMPageConfig>> stored;
  bool updateConfigration(const std::shared_ptr<LMPageConfig> &c) override {
    stored.push_back(c);
    return true;
  }
  // The remaining overrides describe a closed document without pages; the configuration does not
  // need more from it in these tests.
  void open() override {}
  void open(const std::string &, const std::string &) override {}
  void openWithDataPassword(const LMBytes &, const std::string &) override {}
  bool isOpened() const override { return false; }
  void close() override {}
  int getPageCount() override { return 0; }
  std::shared_ptr<LMPage> page(int) override { return nullptr; }
  plat::ImageRef getPosterImage(plat::Size) override { return nullptr; }
  void play() override {}
  void pause() override {}
  bool isStop() override { return true; }
  bool isPause() override { return true; }
};

TEST(PageConfigTest, Defaults) {
  LMPageConfig c;
  EXPECT_EQ(c.initPageNo(), 1);
  EXPECT_EQ(c.pageFittingStyle(), 1);
  EXPECT_EQ(c.displayPageCount(), 1);
  EXPECT_TRUE(c.pagingEnabled());
  EXPECT_TRUE(c.pageScrollDecelerateEnabled());
  EXPECT_EQ(c.maximumZoomScale(), 256.0);
  EXPECT_EQ(c.margin(), 1.0);
  EXPECT_EQ(c.changePageDistance(), 15.0);
  EXPECT_EQ(c.reservePageCount(), 2);
  EXPECT_EQ(c.hitDistance(), 99.0);
  EXPECT_EQ(c.tapDistance(), 1.0);
  EXPECT_EQ(c.longTouchTapIntervalTime(), 1.0);
  EXPECT_EQ(c.doubleTouchTapIntervalTime(), 0.3);
  EXPECT_TRUE(c.valiedRanderingPageTest());
  EXPECT_TRUE(c.showFixedFloatControllerForEmbedMediaView());
  EXPECT_TRUE(c.presenterClipZoomBox());
  EXPECT_EQ(c.presenterBorderWidth(), 5.0);
  // The engine draws every page here.
  EXPECT_FALSE(c.zpdfPageRenderingWithCoreGraphic());
  EXPECT_EQ(c.backgroundColor(), plat::Color::white());
  // The three selection colours share one blue and differ in alpha: 0.2 for the body, 1.0 for the
  // caret and 0.7 for the annotation border.
  EXPECT_EQ(c.textSelectionBodyColor(), plat::Color::rgb(20 / 255.0, 110 / 255.0, 225 / 255.0, 0.2));
  EXPECT_EQ(c.textSelectionCaretColor(), plat::Color::rgb(20 / 255.0, 110 / 255.0, 225 / 255.0, 1.0));
  EXPECT_EQ(c.annotationSelectionBorderColor(), plat::Color::rgb(20 / 255.0, 110 / 255.0, 225 / 255.0, 0.7));
  EXPECT_EQ(c.presenterBorderColor(), plat::Color::rgb(200 / 255.0, 1.0, 0.0, 0.8));
  EXPECT_EQ(c.presenterFocusBackgroundColor(), plat::Color::gray(0, 0.95));
  EXPECT_EQ(c.floatingPopupBackgroundColor(), plat::Color::gray(0.5, 0.5));
  // An unset colour is nullopt, which is distinct from a transparent one.
  EXPECT_EQ(c.linkHighlightColor(), std::nullopt);
  EXPECT_EQ(c.subtitleHighlightColor(), std::nullopt);
  EXPECT_EQ(c.annotationSelectionBorderHideTypes(), std::nullopt);
  EXPECT_EQ(c.mediaRateNormal(), 0.0);
  EXPECT_FALSE(c.noSave());
  EXPECT_EQ(c.doc(), nullptr);
}

// Single tap is the fallback: its getter answers true while neither double tap nor long touch is
// on. Turning on one of those two turns the other off.
TEST(PageConfigTest, TextSelectionTriggersExcludeEachOther) {
  LMPageConfig c;
  EXPECT_TRUE(c.textSelectionBySingleTouchTapEvent());
  c.setTextSelectionByDoubleTapEvent(true);
  EXPECT_FALSE(c.textSelectionBySingleTouchTapEvent());
  // Double tap was on until here, so this one call has to switch two flags.
  c.setTextSelectionByLongTouchTapEvent(true);
  EXPECT_TRUE(c.textSelectionByLongTouchTapEvent());
  EXPECT_FALSE(c.textSelectionByDoubleTapEvent());
  // NO leaves the other alone.
  c.setTextSelectionByDoubleTapEvent(false);
  EXPECT_TRUE(c.textSelectionByLongTouchTapEvent());
  c.setTextSelectionByLongTouchTapEvent(false);
  // With both of the others off, single tap is in force again without its own setter having been
  // called.
  EXPECT_TRUE(c.textSelectionBySingleTouchTapEvent());
  // Its own setter changes nothing anyone reads.
  c.setTextSelectionByDoubleTapEvent(true);
  // The setter is called with true while double tap is on, and the getter still answers false
  // because it follows the other two flags.
  c.setTextSelectionBySingleTouchTapEvent(true);
  EXPECT_FALSE(c.textSelectionBySingleTouchTapEvent());
}

TEST(PageConfigTest, LongTouchIntervalHasAFloor) {
  struct Case {
    // Values under 0.5 are raised to it and 0.5 itself is kept. NaN compares false with
    // everything, so a plain "less than 0.5" test would let it through, yet it has to end up as
    // 0.5 too.
    double given, stored;
  } cases[] = {{0.2, 0.5}, {2.0, 2.0}, {0.5, 0.5}, {-1, 0.5}, {std::nan(""), 0.5}};
  for (const Case &k : cases) {
    LMPageConfig c;
    c.setLongTouchTapIntervalTime(k.given);
    EXPECT_EQ(c.longTouchTapIntervalTime(), k.stored) << k.given;
  }
}

// Pages are shown in groups of d, with b blank places ahead of page 1. For d = 2, b = 1, page 3
// the group starts at (3 + 1 - 1) / 2 * 2 + 1 - 1 = 2 and ends at 3. Page 1 shares its group with
// the blank, so both ends are 1.
TEST(PageConfigTest, PageGroups) {
  struct Case {
    long d, b;
    // The last group is cut at count: with d = 2 and 9 pages, page 9 stands alone. INT32_MAX
    // starts a group whose second page would overflow an int, and the same cut holds it. For page
    // -4 the maximum is one lower, -5; from INT32_MIN that step would leave the range, so the
    // value stays there.
    int page, count, min, max;
  } cases[] = {
      {2, 0, 4, 10, 3, 4},
      {2, 0, 3, 10, 3, 4},
      {2, 0, 9, 9, 9, 9},
      {2, 0, 1, 10, 1, 2},
      {2, 1, 1, 10, 1, 1},
      {2, 1, 3, 10, 2, 3},
      {2, 1, 2, 10, 2, 3},
      {2, 1, 10, 10, 10, 10},
      // One page a group: the page itself, even 0 or beyond the count.
      {1, 0, 0, 5, 0, 0},
      {1, 3, 12, 5, 12, 12},
      // No groups at all below one page: the page, not a division by zero.
      {0, 0, 7, 10, 7, 7},
      {-2, 1, 7, 10, 7, 7},
      // Extremes stay in range.
      {2, 0, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
      {2, 1, INT32_MIN, 10, 1, INT32_MIN},
      {2, 1, -4, 10, 1, -5},
      {LONG_MAX, LONG_MAX, 5, 10, 1, 10},
      {3, LONG_MIN, 5, 10, 3, 5},
  };
  for (const Case &k : cases) {
    // A fresh configuration for each row keeps the two counts of the previous row out of the
    // result.
    LMPageConfig c;
    c.setDisplayPageCount(k.d);
    c.setBlankPageCount(k.b);
    // The lower end does not depend on the page count, so minPageNo takes just the page.
    EXPECT_EQ(c.minPageNo(k.page), k.min) << "D=" << k.d << " B=" << k.b << " page " << k.page;
    EXPECT_EQ(c.maxPageNoPageCount(k.page, k.count), k.max) << "D=" << k.d << " B=" << k.b << " page " << k.page;
  }
}

// Flipping needs the effect switched on, fitting style 1, paging enabled and fewer than three
// pages shown. The style and the page count are put back after their checks, so that a later
// refusal has a different cause.
TEST(PageConfigTest, FlipAble) {
  LMPageConfig c;
  EXPECT_FALSE(c.flipAble());
  c.setFlipEffect(true);
  EXPECT_TRUE(c.flipAble());
  c.setPageFittingStyle(2);
  EXPECT_FALSE(c.flipAble());
  c.setPageFittingStyle(1);
  c.setDisplayPageCount(3);
  EXPECT_FALSE(c.flipAble());
  c.setDisplayPageCount(2);
  c.setPagingEnabled(false);
  EXPECT_FALSE(c.flipAble());
}

TEST(PageConfigTest, CopyCarriesSettingsButNotEveryOne) {
  auto document = std::make_shared<FakeDocument>();
  // A footer only passed around, never used: any object stands in for it.
  auto owner = std::make_shared<int>(0);
  // This constructor shares ownership with owner but points at the footer type. When the last
  // reference goes, the int is deleted and no LMFooter destructor runs.
  std::shared_ptr<LMFooter> footer(owner, reinterpret_cast<LMFooter *>(owner.get()));
  auto c = std::make_shared<LMPageConfig>();
  // The values from here to the hidden types differ from the defaults, so finding a default in the
  // copy proves that the setting was left behind.
  c->setHitDistance(20.0);
  c->setTapDistance(4.0);
  c->setIsDismissOnTap(true);
  c->setNoSave(true);
  c->setDoc(document);
  c->setTouchTypeStylus(true);
  c->setPageScrollDecelerateEnabled(false);
  c->setAudioPlayBoxEnable(true);
  c->setValiedRanderingPageTest(false);
  c->setPresenterObjectsRowGroup(true);
  c->setAnnotationSelectionBorderHideTypes(std::vector<std::string>{"Ink"});
  // Carried.
  c->setInitPageNo(5);
  c->setDisplayPageCount(2);
  c->setMargin(3.5);
  c->setLinkHighlightColor(plat::Color::rgb(1, 0, 0));
  // The default is white, so this shows that an unset colour is carried as unset and not filled in
  // again.
  c->setBackgroundColor(std::nullopt);
  c->setFooter(footer);
  c->setTextSelectionByLongTouchTapEvent(true);
  c->setLongTouchTapIntervalTime(3.0);
  c->setMediaRateFast(1.5);
  c->setZoomDisable(true);
  c->setFrontPage(true);

  // The copy is a separate object, but it is no full duplicate: per-document state such as doc and
  // noSave starts afresh, while layout, colours and timing follow the source.
  std::shared_ptr<LMPageConfig> copy = c->copy();
  ASSERT_NE(copy, c);
  EXPECT_EQ(copy->hitDistance(), 99.0);
  EXPECT_EQ(copy->tapDistance(), 1.0);
  EXPECT_FALSE(copy->isDismissOnTap());
  EXPECT_FALSE(copy->noSave());
  EXPECT_EQ(copy->doc(), nullptr);
  EXPECT_FALSE(copy->touchTypeStylus());
  EXPECT_TRUE(copy->pageScrollDecelerateEnabled());
  EXPECT_FALSE(copy->audioPlayBoxEnable());
  EXPECT_TRUE(copy->valiedRanderingPageTest());
  EXPECT_FALSE(copy->presenterObjectsRowGroup());
  EXPECT_EQ(copy->annotationSelectionBorderHideTypes(), std::nullopt);

  EXPECT_EQ(copy->initPageNo(), 5);
  EXPECT_EQ(copy->displayPageCount(), 2);
  EXPECT_EQ(copy->margin(), 3.5);
  EXPECT_EQ(copy->linkHighlightColor(), plat::Color::rgb(1, 0, 0));
  EXPECT_EQ(copy->backgroundColor(), std::nullopt);
  EXPECT_EQ(copy->footer(), footer); // shared, not duplicated
  EXPECT_TRUE(copy->textSelectionByLongTouchTapEvent());
  // Follows from the carried long-touch flag, since single tap is derived from the other triggers.
  EXPECT_FALSE(copy->textSelectionBySingleTouchTapEvent());
  EXPECT_EQ(copy->longTouchTapIntervalTime(), 3.0);
  EXPECT_EQ(copy->mediaRateFast(), 1.5);
  EXPECT_TRUE(copy->zoomDisable());
  EXPECT_TRUE(copy->frontPage());
}

TEST(PageConfigTest, TapDistanceFollowsTheDocumentsStylus) {
  auto document = std::make_shared<FakeDocument>();
  auto c = std::make_shared<LMPageConfig>();
  // Its own distance applies as long as no document says that a stylus is in use.
  c->setTapDistance(2.0);
  EXPECT_EQ(c->tapDis(), 2.0); // no document
  c->setDoc(document);
  EXPECT_EQ(c->tapDis(), 2.0);
  // The flag is set on the document's configuration and not on c, whose own stylus flag is still
  // off, and c's answer changes from 2 to 20 all the same.
  document->config->setTouchTypeStylus(true); // the document's configuration decides
  EXPECT_EQ(c->tapDis(), 20.0);
  // Hands the configuration itself to its document, which the fake records; the check below
  // compares pointers, so a copy would fail.
  c->updateSelf();
  ASSERT_EQ(document->stored.size(), 1u);
  EXPECT_EQ(document->stored[0], c);
  // The document reference is weak.
  document.reset();
  // The test held the last strong reference, so the document is destroyed by the reset and the
  // configuration falls back to its own distance.
  EXPECT_EQ(c->doc(), nullptr);
  EXPECT_EQ(c->tapDis(), 2.0);
  // Without a document there is nowhere to store, and the call has to return quietly.
  c->updateSelf();
}

TEST(PageConfigTest, IgnoredKeysAreTheObjectReferences) {
  for (const char *key : {"doc", "footer", "userDrawer", "userPlayControl"})
    EXPECT_TRUE(LMPageConfig::ignorePropertyKey(key)) << key;
  // Keys match exactly and with regard to case, so "Doc" is not ignored although "doc" is.
  for (const char *key : {"", "margin", "Doc", "backgroundColor"})
    EXPECT_FALSE(LMPageConfig::ignorePropertyKey(key)) << key;
}

// Eight threads ask for the shared record at the same moment: one object.
TEST(PageConfigTest, DefaultConfigIsOneObjectAcrossThreads) {
  constexpr int threads = 8;
  // The barrier holds the threads until the eighth arrives, so that their first requests overlap
  // as closely as possible.
  std::barrier start(threads);
  // Sized in advance, so each thread writes its own element and the vector never reallocates while
  // they run.
  std::vector<LMPageConfig *> seen(threads);
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    // The index is captured by value because the loop goes on changing it; the barrier and the
    // vector outlive the threads and can be captured by reference.
    workers.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[i] = LMPageConfig::defaultConfig().get();
    });
  }
  // Joining comes before the results are read, which makes the threads' writes visible here.
  for (std::thread &w : workers) w.join();
  for (LMPageConfig *p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(LMPageConfig::defaultConfig().get(), seen[0]);
  // A change is seen by the next user.
  LMPageConfig::defaultConfig()->setMargin(7.0);
  EXPECT_EQ(LMPageConfig::defaultConfig()->margin(), 7.0);
  // The record is shared by the whole process, so the default margin is put back for tests that
  // run later. EXPECT above does not stop the test, so this line is reached even when the check
  // fails.
  LMPageConfig::defaultConfig()->setMargin(1.0);
}

// Settings read on worker threads while the main thread changes them (tile
// threads read the rendering-range flag the one-off rendering switches).
TEST(PageConfigTest, SettingsReadWhileChanged) {
  auto c = std::make_shared<LMPageConfig>();
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      // The values read are discarded. What counts is that reading beside a writer is free of
      // crashes and data races, which matters for an optional colour that is wider than one
      // machine word.
      while (!stop.load()) {
        (void)c->valiedRanderingPageTest();
        (void)c->darkness();
        (void)c->backgroundColor();
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    c->setValiedRanderingPageTest(i % 2);
    c->setDarkness(i);
    c->setBackgroundColor(plat::Color::gray(i % 2));
  }
  // Must come before the joins: the readers loop until they see it, so joining first would wait
  // forever.
  stop = true;
  for (std::thread &r : readers) r.join();
  // The final pass of the loop has i = 1999, and its value must be the one left.
  EXPECT_EQ(c->darkness(), 1999);
}

// Page numbers count from 1, so the records start at 1 rather than 0 and name a real page even
// before they are filled in. Pictures, targets and paths start out empty.
TEST(EditRecordsTest, InitialValues) {
  LMPageMakeParam page;
  EXPECT_EQ(page.pageNo(), 1);
  EXPECT_EQ(page.pageNoBefore(), 1);
  EXPECT_EQ(page.count(), 1);
  EXPECT_EQ(page.complationPageNo(), 1);
  LMImageMakeParam image;
  EXPECT_EQ(image.pageNo(), 1);
  EXPECT_EQ(image.fitMode(), LMImageMakeParam::fitModeAspect);
  EXPECT_EQ(image.image(), nullptr);
  EXPECT_TRUE(image.path().empty());
  EXPECT_EQ(image.bounds(), plat::Rect());
  LMModifiedCallback modified;
  EXPECT_EQ(modified.type(), LMModifiedCallback::typeReread);
  EXPECT_EQ(modified.target(), nullptr);
  EXPECT_TRUE(modified.oldPathList().empty());
  EXPECT_EQ(modified.oldBounds(), plat::Rect());
}

} // namespace
