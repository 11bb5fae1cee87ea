// The page thumbnail panel against a document of its own: a source that
// counts what is asked, draws a page only inside the request's range, and
// can fail a page or close.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AppTestUtil.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/View/LMPageView.h"
#include "Lib/lumPDFPlayer.h"
#include "PdfBuilder.h"
#include "PlatformFixture.h"
#include "app/panels/DIDAZThumbnailView.h"
#include "app/shell/DIDAZDocument.h"
#include "platform/base/MainLoop.h"
#include "platform/view/ClipView.h"
#include "platform/view/ScrollView.h"

namespace {

// One call of thumbnail() as it stood when asked: the page, the range the request carried at that
// moment, and the loop clock's time, from which the retry test works out its gaps.
struct Request {
  int page, minPageNo, maxPageNo;
  double at;
};

// Requests are recorded at once but answered from a later turn of the main loop, so a test has to
// run the loop before it looks at rendered or at the images. The public fields may be changed
// between turns: open and failing are read when a page is drawn, not when it is asked for.
class FakeDocument : public ThumbnailSource {
public:
  explicit FakeDocument(int pages) : pages(pages) {}
  bool isOpen() const override { return open; }
  int pageCount() const override { return open ? pages : 0; }
  int currentPageNo() const override { return current; }
  // Takes effect at once and does not call the panel back. A test that wants the panel told of a
  // page change calls didChangePageNo itself.
  void gotoPage(int pageNo) override {
    went.push_back(pageNo);
    current = pageNo;
  }
  // The posted task holds this as a bare pointer, so the document must live until the loop has run
  // it; the request and the completion are kept by copy.
  void thumbnail(const std::shared_ptr<LMImage> &request, Completion completion) override {
    plat::MainLoop &loop = plat::MainLoop::main();
    requests.push_back({request->pageNo(), request->getMinPageNo(), request->getMaxPageNo(), loop.clock().now()});
    // The range is read when the page is drawn, later, as the page model does.
    loop.post([this, request, completion] {
      const int page = request->pageNo();
      const bool inRange =
          !request->valiedTest() || (page >= request->getMinPageNo() && page <= request->getMaxPageNo());
      std::shared_ptr<LMImage> image;
      // A closed document, a page outside its range and a failing page all answer with a null
      // image, and the completion is still called. Only successes count in rendered, so rendered
      // equal to requests.size() means that no answer was empty.
      if (open && inRange && !failing.count(page)) {
        image = std::make_shared<LMImage>(plat::Image::adopt(1, 1, {0xff808080u}, true));
        ++rendered;
      }
      completion(image, page);
    });
  }
  void watchChanges(std::function<void()> f) override { changed = std::move(f); }
  int requestsOf(int page) const {
    return static_cast<int>(
        std::count_if(requests.begin(), requests.end(), [&](const Request &r) { return r.page == page; }));
  }

  int pages;
  bool open = true;
  int current = 1;
  int rendered = 0;
  std::set<int> failing;
  std::vector<Request> requests;
  std::vector<int> went;
  std::function<void()> changed;
};

class PanelThumbnailsTest : public ::testing::Test {
protected:
  // The default is shorter than the first retry gap of 0.1 s, so a plain run() delivers posted
  // answers without reaching a failed page's second try.
  static void run(double seconds = 0.05) { plat::MainLoop::main().runFor(seconds); }
  // The loop runs once after the source is set, so the panel comes back with its first requests
  // answered.
  std::shared_ptr<DIDAZThumbnailView> makePanel(const std::shared_ptr<FakeDocument> &doc) {
    auto p = DIDAZThumbnailView::create({0, 0, 254, 500});
    p->setSource(doc);
    run();
    return p;
  }
  static void scrollTo(DIDAZThumbnailView &p, double y) {
    p.scrollView()->contentViewShared()->scrollToPoint({0, y});
    run();
  }
  // Reads the dump's text, where "70 1 1" is page 70 with an image and marked. A row that does not
  // parse as three numbers is left out.
  static std::set<int> imaged(DIDAZThumbnailView &p) {
    std::set<int> out;
    for (const std::string &row : p.dumpRows()) {
      int page = 0, has = 0, selected = 0;
      if (std::sscanf(row.c_str(), "%d %d %d", &page, &has, &selected) == 3 && has) out.insert(page);
    }
    return out;
  }
  static std::set<int> onScreen(DIDAZThumbnailView &p) {
    std::set<int> out;
    for (const auto &cell : p.visibleItems()) out.insert(cell->pageNo);
    return out;
  }
  // Rows are in page order from page 1, hence page - 1; the row's last character is its mark. at()
  // throws if the panel has no such row, as when it is empty.
  static bool selected(DIDAZThumbnailView &p, int page) { return p.dumpRows().at(page - 1).back() == '1'; }

  // Being a fixture member, it is set up before a test's body and outlives the panels and
  // documents made there.
  zztest::PlatformFixture platform;
};

TEST_F(PanelThumbnailsTest, OnlyCellsOnScreenCarryImagesAndGetThemBackWhenScrolledBack) {
  auto doc = std::make_shared<FakeDocument>(100);
  auto panel = makePanel(doc);
  const std::vector<std::string> rows = panel->dumpRows();
  ASSERT_EQ(rows.size(), 100u);
  EXPECT_EQ(rows.front().substr(0, 2), "1 ");
  EXPECT_EQ(rows.back().substr(0, 4), "100 ");

  const std::set<int> first = onScreen(*panel);
  ASSERT_FALSE(first.empty());
  EXPECT_LT(first.size(), 100u);
  EXPECT_EQ(imaged(*panel), first);
  // Equality matters in both directions: more would mean a page drawn twice or off screen, fewer a
  // cell left blank.
  EXPECT_EQ(doc->rendered, static_cast<int>(first.size())) << "one render a cell on screen";

  scrollTo(*panel, panel->collectionView()->frame().size.height);
  const std::set<int> last = onScreen(*panel);
  EXPECT_TRUE(last.count(100));
  EXPECT_EQ(imaged(*panel), last) << "the first cells gave theirs back";
  EXPECT_EQ(doc->rendered, static_cast<int>(first.size() + last.size()));

  scrollTo(*panel, 0);
  EXPECT_EQ(imaged(*panel), first);
  // The first cells lost their images on the way down, so coming back draws them a second time:
  // with 6 cells on screen at the top and 6 at the end, 6 + 6 + 6 = 18 renders.
  EXPECT_EQ(doc->rendered, static_cast<int>(2 * first.size() + last.size()));
}

TEST_F(PanelThumbnailsTest, ACellOnScreenIsDrawnAgainWhenItsPageChanges) {
  auto doc = std::make_shared<FakeDocument>(100);
  auto panel = makePanel(doc);
  const std::set<int> shown = onScreen(*panel);
  // Asserted, because calling an empty std::function below would throw.
  ASSERT_TRUE(doc->changed) << "the panel watches the document";
  const int before = doc->rendered;
  // An annotation added (the user's ink, or one saved): each cell on screen
  // is asked for again, and keeps its old image until the new one comes.
  doc->changed();
  // Looked at before the loop runs: the new requests are made but cannot have been answered yet,
  // so these are still the old images.
  EXPECT_EQ(imaged(*panel), shown) << "no cell goes blank meanwhile";
  run();
  EXPECT_EQ(doc->rendered, before + static_cast<int>(shown.size()));
  EXPECT_EQ(imaged(*panel), shown);
  // Off screen cells are not asked for.
  for (int page = 1; page <= 100; ++page)
    if (!shown.count(page)) EXPECT_EQ(doc->requestsOf(page), 0) << page;
}

TEST_F(PanelThumbnailsTest, ClickingACellGoesToItsPageAndMarksIt) {
  auto doc = std::make_shared<FakeDocument>(100);
  auto panel = makePanel(doc);
  // Indexes count from 0, pages from 1: item 6 is page 7. The selection and the delegate call are
  // both made by hand, standing in for a click.
  panel->collectionView()->setSelectionIndexes({6});
  panel->collectionViewDidSelectItems(*panel->collectionView(), {6});
  run();
  EXPECT_EQ(doc->went, std::vector<int>{7});
  EXPECT_TRUE(selected(*panel, 7));
  // The current page again goes nowhere.
  panel->collectionViewDidSelectItems(*panel->collectionView(), {6});
  run();
  EXPECT_EQ(doc->went, std::vector<int>{7});
}

TEST_F(PanelThumbnailsTest, APageChangeMarksItsCellAndScrollsOnlyWhenItIsOffScreen) {
  auto doc = std::make_shared<FakeDocument>(100);
  auto panel = makePanel(doc);
  const std::shared_ptr<plat::ClipView> &clip = panel->scrollView()->contentViewShared();

  panel->didChangePageNo(2);
  run();
  EXPECT_TRUE(selected(*panel, 2));
  EXPECT_EQ(clip->bounds().origin.y, 0) << "on screen: marked only";

  panel->didChangePageNo(90);
  run();
  EXPECT_TRUE(selected(*panel, 90));
  EXPECT_FALSE(selected(*panel, 2));
  EXPECT_GT(clip->bounds().origin.y, 0);
  EXPECT_TRUE(onScreen(*panel).count(90));
  EXPECT_TRUE(doc->went.empty()) << "a followed page is not gone to again";

  const double y = clip->bounds().origin.y;
  // Just outside 1 to 100 at both ends, and a negative number: each must leave the mark and the
  // scroll position as they were.
  for (int page : {0, 101, -3}) {
    panel->didChangePageNo(page);
    run();
    EXPECT_TRUE(selected(*panel, 90)) << page;
    EXPECT_EQ(clip->bounds().origin.y, y) << page;
  }
}

// The document's current page is marked as the document arrives, before
// any page change: at its first page, and at a later one (scrolled to).
TEST_F(PanelThumbnailsTest, TheCurrentPageIsMarkedWhenTheDocumentArrives) {
  // Page 80 is far below the first screen, so it is visible only if the panel scrolls to it.
  for (int current : {1, 80}) {
    auto doc = std::make_shared<FakeDocument>(100);
    doc->current = current;
    auto panel = makePanel(doc);
    EXPECT_TRUE(selected(*panel, current)) << current;
    EXPECT_TRUE(onScreen(*panel).count(current)) << current;
    EXPECT_TRUE(doc->went.empty()) << "marked without going there";
  }
}

TEST_F(PanelThumbnailsTest, APageChangeBeforeTheDocumentLandsAfterTheWait) {
  auto panel = DIDAZThumbnailView::create({0, 0, 254, 500});
  panel->didChangePageNo(60);
  auto doc = std::make_shared<FakeDocument>(100);
  run(0.1);
  panel->setSource(doc);
  run(0.15);
  // Now 0.25 s after the page change and 0.15 s after the source arrived, the mark must still be
  // missing; 0.1 s later it must be there. Changing the panel's wait means changing these runs.
  EXPECT_FALSE(selected(*panel, 60));
  run(0.1);
  EXPECT_TRUE(selected(*panel, 60));
  EXPECT_TRUE(onScreen(*panel).count(60));
}

// Two windows' panels asking at once: each request keeps its own range, so
// neither gets the other's and no cell is left asking again.
TEST_F(PanelThumbnailsTest, EachPanelsRequestsCarryTheirOwnRange) {
  auto doc1 = std::make_shared<FakeDocument>(100), doc2 = std::make_shared<FakeDocument>(100);
  // Both ask in the same turn of the loop, before either page is drawn.
  auto top = DIDAZThumbnailView::create({0, 0, 254, 500});
  auto bottom = DIDAZThumbnailView::create({0, 0, 254, 500});
  top->setSource(doc1);
  bottom->setSource(doc2);
  // Sends the second panel near the end, so that the two ranges lie far apart and a mixed-up one
  // would show.
  bottom->didChangePageNo(95);
  run(1);
  EXPECT_EQ(imaged(*top), onScreen(*top));
  EXPECT_EQ(imaged(*bottom), onScreen(*bottom));
  for (const auto *d : {doc1.get(), doc2.get()}) {
    // A page drawn against the other panel's range would come back empty and be asked for again,
    // making requests outnumber renders.
    EXPECT_EQ(d->rendered, static_cast<int>(d->requests.size())) << "no empty answer, no retry";
    for (const Request &r : d->requests) EXPECT_TRUE(r.page >= r.minPageNo && r.page <= r.maxPageNo) << r.page;
  }
  EXPECT_LE(doc1->requests.back().maxPageNo, 40);
  EXPECT_GE(doc2->requests.back().minPageNo, 60);
}

TEST_F(PanelThumbnailsTest, AFailingPageIsAskedLessAndLessOften) {
  auto doc = std::make_shared<FakeDocument>(100);
  doc->failing = {3};
  auto panel = makePanel(doc);
  run(30);
  std::vector<double> at;
  for (const Request &r : doc->requests)
    if (r.page == 3) at.push_back(r.at);
  ASSERT_GE(at.size(), 8u);
  std::vector<double> gaps;
  for (std::size_t i = 1; i < at.size(); ++i) gaps.push_back(at[i] - at[i - 1]);
  // The gap doubles from 0.1 s and stops at 5 s. The tries fall at about 0, 0.1, 0.3, 0.7, 1.5,
  // 3.1, 6.3, 11.3, 16.3, 21.3 and 26.3 s, 11 within the 30 s run, hence the bound of 12 below.
  const std::vector<double> expected = {0.1, 0.2, 0.4, 0.8, 1.6, 3.2, 5, 5};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(gaps[i], expected[i], 0.06) << i;
  for (double g : gaps) EXPECT_LE(g, 5.06);
  EXPECT_LE(at.size(), 12u);
  EXPECT_EQ(doc->requestsOf(2), 1) << "the other pages came at once";
}

TEST_F(PanelThumbnailsTest, NothingIsAskedAgainOnceTheDocumentCloses) {
  auto doc = std::make_shared<FakeDocument>(100);
  doc->failing = {1, 2};
  auto panel = makePanel(doc);
  doc->open = false;
  // A try already waiting when the document closes may still fall in this second; the count is
  // taken after it and must then stand still.
  run(1);
  const std::size_t asked = doc->requests.size();
  run(30);
  EXPECT_EQ(doc->requests.size(), asked);

  // Cleared while a failing page waits for its next try: no timer stays.
  auto doc2 = std::make_shared<FakeDocument>(100);
  doc2->failing = {1};
  auto panel2 = makePanel(doc2);
  // makePanel ran for only 0.05 s, so page 1's second try is still pending here. The count is
  // taken right after, so even one late try would show.
  panel2->clear();
  const std::size_t asked2 = doc2->requests.size();
  run(30);
  EXPECT_EQ(doc2->requests.size(), asked2);
  EXPECT_TRUE(panel2->dumpRows().empty());
}

// pages empty Letter pages.
std::string blankPdf(int pages) {
  zztest::PdfBuilder b("1.4");
  std::string kids;
  // Objects 1 and 2 are the catalog and the page tree, so page i, from 0, is object 3 + i: ten
  // pages take objects 3 to 12.
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addObject("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>", 2);
  for (int i = 0; i < pages; ++i) b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>", 3 + i);
  return b.finishClassic("/Root 1 0 R");
}

// The window's panel on the player: the document's pages, images on screen
// only, and the player's page changes followed.
TEST(PanelThumbnailsWindow, ThePanelOfAWindowShowsItsDocumentAndFollowsItsPage) {
  apptest::App app;
  zztest::TempDir dir;
  app.s().open({dir.write("hundred.pdf", blankPdf(100))});
  app.s().wait(1);
  std::shared_ptr<WindowController> c = app.only();
  ASSERT_TRUE(c);
  auto panel =
      std::dynamic_pointer_cast<DIDAZThumbnailView>(c->sideColumn()->panel(SideColumn::thumbnails).panelView());
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->dumpRows().size(), 100u);
  EXPECT_EQ(panel->dumpRows().at(0), "1 1 1") << "page 1 marked at open";
  std::set<int> shown, imaged;
  for (const auto &cell : panel->visibleItems()) shown.insert(cell->pageNo);
  for (const auto &cell : panel->visibleItems())
    if (cell->hasImage()) imaged.insert(cell->pageNo);
  // Without this, two empty sets would pass the comparison below.
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(imaged, shown);

  // Moves the player, not the panel, so the change has to reach the panel by the window's own
  // wiring. The row must end with both flags set: marked, and on screen with an image.
  c->pdfDoc()->player()->gotoPage(70, [](int) {});
  app.s().wait(1);
  EXPECT_EQ(panel->dumpRows().at(69), "70 1 1") << app.s().dump();
}

// The thumbnails wait for the page the window shows: while its load (its
// image) is held, the open is reported and the panel stays empty.
TEST(PanelThumbnailsWindow, ThumbnailsStartOnlyAfterTheShownPage) {
  apptest::App app;
  zztest::TempDir dir;
  // Set before the open, or the first page could load before the hold applies.
  LMPageView::setLoadsHeld(true);
  // The hold is static and would carry over into later tests. The destructor lifts it even when an
  // ASSERT leaves the test early, and runs before app is destroyed.
  struct Release {
    ~Release() {
      LMPageView::setLoadsHeld(false);
      LMPageView::finishHeldLoads();
    }
  } release;
  app.s().open({dir.write("ten.pdf", blankPdf(10))});
  app.s().wait(1);
  std::shared_ptr<WindowController> c = app.only();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->countLabel->text(), "/ 10") << "the open was not reported while the first page loads";
  auto panel =
      std::dynamic_pointer_cast<DIDAZThumbnailView>(c->sideColumn()->panel(SideColumn::thumbnails).panelView());
  ASSERT_TRUE(panel);
  EXPECT_TRUE(panel->dumpRows().empty()) << "thumbnails before the shown page";
  // The hold is lifted before the waiting loads are finished, so that loads started from then on
  // are not held in their turn.
  LMPageView::setLoadsHeld(false);
  LMPageView::finishHeldLoads();
  app.s().wait(1);
  EXPECT_EQ(panel->dumpRows().size(), 10u);
}

} // namespace
