// What a page view does besides loading: the selected annotation view that
// every page view of a document names and its deselection ("SelectedView",
// "DeselectedView", "DeselectOneTap"), the host's page drawer, the page's
// search hits shown above the tiles, and the snapshot of the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lib/Model/Config/LMUserDrawer.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMPageThumbView.h"
#include "Lib/View/LMPageTiledView.h"
#include "Lib/View/Text/LMTextSelectionView.h"
#include "PageViewTestUtil.h"
#include "ViewTestUtil.h"
#include "platform/base/NotificationCenter.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Screen.h"
#include "platform/layer/ShapeLayer.h"

namespace {

using zztest::annotationOf;
using zztest::NotificationCount;
using zztest::SizedDocument;
using zztest::Stage;

// Makes the page view directly from the page, without a page group, and takes one turn of the loop
// before returning it. Callers count on the load having ended by then: the search hit test looks
// at the subviews at once.
std::shared_ptr<LMPageView> loadedPageView(Stage &stage, int pageNo) {
  auto view = LMPageView::create(stage.doc->page(pageNo), nullptr, {0, 0}, stage.view);
  Stage::turn();
  return view;
}

// An annotation view of the page, shown on the page view.
std::shared_ptr<LMAnnotationView> viewOn(Stage &stage, LMPageView &pv) {
  // The annotation gets the same page that the page view shows, so the two agree on the page
  // number.
  auto a = annotationOf("Ink");
  a->setPage(stage.doc->page(pv.pageNo()));
  auto v = LMAnnotationView::create(a, nullptr);
  pv.addSubview(v);
  return v;
}

// The name is asked of the stage's document, so the post reaches whoever observes that document's
// name. The view travels as the posted object and may be null, as in the closing test.
void postSelected(Stage &stage, const std::shared_ptr<plat::View> &view) {
  plat::NotificationCenter::defaultCenter().post(stage.doc->postName("SelectedView"), view);
}

TEST(PageViewSelection, EveryPageViewNamesTheSelectedViewAndTheOldOneIsDeselected) {
  Stage stage(SizedDocument::uniform(3, {600, 800}));
  auto one = loadedPageView(stage, 1), two = loadedPageView(stage, 2);
  auto first = viewOn(stage, *one), second = viewOn(stage, *two);
  // Selected before it is posted, so that the last check of this block can tell whether the post
  // took the selection away.
  first->select();
  postSelected(stage, first);
  EXPECT_EQ(one->selectedView(), first);
  EXPECT_EQ(two->selectedView(), first);
  EXPECT_TRUE(first->isSelected()) << "naming the view selected already changes nothing";

  // For a moment both views are selected. The single post that follows has to deselect the first,
  // although the two sit on different pages.
  second->select();
  postSelected(stage, second);
  EXPECT_FALSE(first->isSelected());
  EXPECT_EQ(one->selectedView(), second);
  EXPECT_EQ(two->selectedView(), second);
  postSelected(stage, second);
  EXPECT_TRUE(second->isSelected()) << "the same view again is left selected";

  // Anything but an annotation view: the selected view is let go.
  postSelected(stage, UIView::create());
  EXPECT_FALSE(second->isSelected());
  EXPECT_FALSE(one->selectedView());
  EXPECT_FALSE(two->selectedView());
}

// Every page view names the selected view: each used to answer its
// deselection, so the host heard of one deselection once per page view,
// with records of pages that did not show it.
TEST(PageViewSelection, ADeselectedViewIsReportedOnceByItsPage) {
  Stage stage(SizedDocument::uniform(3, {600, 800}));
  auto one = loadedPageView(stage, 1), two = loadedPageView(stage, 2);
  auto shown = viewOn(stage, *two);
  shown->select();
  postSelected(stage, shown);
  // Counting starts after the selection has been posted, so only what the deselections below cause
  // is recorded.
  NotificationCount deselected(stage.doc->postName("DeselectOneTap"));

  // Another view's deselection is not this page's business.
  auto other = viewOn(stage, *one);
  // It has to be selected first: a view that is not selected posts nothing, and the check would
  // then pass without testing anything.
  other->select();
  other->postDeselect();
  EXPECT_TRUE(deselected.objects.empty());
  EXPECT_EQ(two->selectedView(), shown);

  shown->postDeselect();
  ASSERT_EQ(deselected.objects.size(), 1u);
  // The cast is unchecked and relies on the posted object being a touch record. The ASSERT before
  // it keeps the index in range.
  auto record = std::static_pointer_cast<LMTouchCoordination>(deselected.objects[0]);
  EXPECT_EQ(record->type(), LMTouchCoordinationTypeDeselect);
  EXPECT_EQ(record->gestureType(), LMGestureTypeTap);
  // Both page views named the shown view, so the number tells which of them reported: page 2,
  // where it sits.
  EXPECT_EQ(record->pageNo(), 2);
  EXPECT_EQ(record->pageView(), two);
  EXPECT_EQ(record->objectView(), two);
  EXPECT_EQ(record->scrollView(), stage.view);
  EXPECT_EQ(record->displayView(), stage.host);
  EXPECT_FALSE(shown->isSelected());
  // The page view that does not report still has to forget the view.
  EXPECT_FALSE(one->selectedView());
  EXPECT_FALSE(two->selectedView());

  // A view not selected posts nothing.
  shown->postDeselect();
  EXPECT_EQ(deselected.objects.size(), 1u);
}

TEST(PageViewSelection, ClosingThePageDeselects) {
  Stage stage(SizedDocument::uniform(3, {600, 800}));
  auto pv = loadedPageView(stage, 1);
  auto v = viewOn(stage, *pv);
  v->select();
  pv->setSelectedView(v);
  pv->actionPageClose();
  EXPECT_FALSE(v->isSelected());
  EXPECT_FALSE(pv->selectedView());
  // A closing document leaves the selection alone.
  v->select();
  pv->setSelectedView(v);
  // Set only once the selection is in place. From here on neither a post without a view nor a
  // direct deselect() may change it, whereas on an open document a post without an annotation view
  // clears the selection.
  stage.doc->setClosing(true);
  postSelected(stage, nullptr);
  pv->deselect();
  EXPECT_TRUE(v->isSelected());
  EXPECT_EQ(pv->selectedView(), v);
}

// What one draw call was given, copied out during the call so that the checks can run after the
// stage has loaded.
struct Drawn {
  int pageNo;
  plat::Rect frame;
  std::shared_ptr<plat::View> pageView;
  double scale;
};

// Draws on the pages it accepts; with acceptNothing it never answers.
class RecordingDrawer : public LMUserDrawer {
public:
  // Three outcomes: no value when the drawer does not answer, true for page 2, false for other
  // pages. The question is recorded before any of them, so unanswered ones are listed too.
  std::optional<bool> willDrawPageNo(int pageNo) override {
    asked.push_back(pageNo);
    if (!answers) return std::nullopt;
    return pageNo == 2;
  }
  bool draw(const std::shared_ptr<LMTouchCoordination> &record, double scale) override {
    drawn.push_back({record->pageNo(), record->frameInnerView(), record->pageView(), scale});
    return true;
  }
  bool answers = true;
  std::vector<int> asked;
  std::vector<Drawn> drawn;
};

TEST(PageViewSelection, TheHostDrawerDrawsOnThePagesItAccepts) {
  for (bool answers : {true, false}) {
    // A new drawer for each round, so that neither list carries over from the round before.
    auto drawer = std::make_shared<RecordingDrawer>();
    drawer->answers = answers;
    Stage stage(SizedDocument::uniform(4, {600, 800}), {600, 800},
                [&](LMPageConfig &config) { config.setUserDrawer(drawer); });
    stage.load(1);
    auto g = stage.view->getPageGroupView(2);
    ASSERT_TRUE(g) << answers;
    // A page may be asked about more than once and in any order, so the copy is sorted and
    // stripped of repeats: 2, 1, 2 would become 1, 2. The front is then the lowest page asked
    // about.
    std::vector<int> asked = drawer->asked;
    std::sort(asked.begin(), asked.end());
    asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
    EXPECT_EQ(asked.front(), 1) << answers;
    EXPECT_NE(std::find(asked.begin(), asked.end(), 2), asked.end()) << answers;
    if (!answers) {
      EXPECT_TRUE(drawer->drawn.empty()) << "no answer counts as NO";
      continue;
    }
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(drawer->drawn.empty());
    auto pv = g->getPageView(2);
    for (const Drawn &d : drawer->drawn) {
      EXPECT_EQ(d.pageNo, 2);
      EXPECT_EQ(d.pageView, pv);
      EXPECT_EQ(d.frame, pv->frame());
      // The scale is relative to the smallest zoom: at a zoom of 0.5 with a minimum of 0.25 it is
      // 2, and at the minimum it is 1.
      EXPECT_DOUBLE_EQ(d.scale, stage.view->zoomScale() / stage.view->minimumZoomScale());
    }
  }
}

TEST(PageViewSelection, TheZoomContainerGivesTheTilesItsScrollView) {
  Stage stage(SizedDocument::uniform(3, {600, 800}));
  stage.load(1);
  auto pv = stage.view->getPageGroupView(1)->getPageView(1);
  ASSERT_TRUE(pv && pv->contentsView());
  // Cleared first, so that the check sees what setTransformView() does and not a value left by the
  // load. The zoom view goes in, yet the tiles must end up with the scroll view.
  pv->contentsView()->tiledLayer().setTransformView(nullptr);
  pv->setTransformView(stage.view->zoomView());
  EXPECT_EQ(pv->contentsView()->tiledLayer().transformView(), stage.view);
}

// Frame and path are both in page coordinates. An empty search text makes a plain highlight, which
// hiding the search hits leaves in place.
std::shared_ptr<LMTextSelection> searchHit(const std::string &search, plat::Rect frame) {
  auto s = std::make_shared<LMTextSelection>();
  s->setSearch(search);
  s->setFrame(frame);
  plat::Path path;
  path.addRect(frame);
  s->setPath(path);
  s->setColor(plat::Color::rgb(0, 0.5, 1, 0.25));
  return s;
}

TEST(PageViewSelection, SearchHitsShowAboveTheTilesWhenThePageLoads) {
  Stage stage(SizedDocument::uniform(2, {600, 800}));
  auto page = stage.doc->page(1);
  auto found = searchHit("word", {100, 200, 50, 20});
  // Hits and annotations are put on the page before its view is made, because the load is what
  // shows them.
  page->setSearchedTextSelections({found});
  page->setAnnotations({annotationOf("Ink")});
  auto pv = loadedPageView(stage, 1);
  ASSERT_EQ(pv->subviews().size(), 4u);
  auto shown = std::dynamic_pointer_cast<LMTextSelectionView>(pv->subviews()[2]);
  ASSERT_TRUE(shown) << "between the tiles and the annotation views";
  EXPECT_TRUE(std::dynamic_pointer_cast<LMAnnotationView>(pv->subviews()[3]));
  EXPECT_EQ(shown->selection(), found);
  EXPECT_EQ(found->view(), shown);
  EXPECT_EQ(shown->frame(), (plat::Rect{100, 200, 50, 20}));
  EXPECT_EQ(shown->path().bounds(), (plat::Rect{0, 0, 50, 20})) << "the outline in the view's own coordinates";
  EXPECT_EQ(shown->slayer()->fillColor(), plat::Color::rgb(0, 0.5, 1, 0.25));

  // The load has already shown this hit, so asking again adds no view. With the plain highlight
  // the count is 1 + 0 + 1 = 2.
  pv->showHighlight(found);
  auto plain = searchHit("", {10, 10, 5, 5});
  pv->showHighlight(plain);
  auto count = [&] {
    int n = 0;
    for (const auto &sub : pv->subviews()) n += std::dynamic_pointer_cast<LMTextSelectionView>(sub) ? 1 : 0;
    return n;
  };
  EXPECT_EQ(count(), 2) << "one view per selection";
  pv->hideHighlightSearchedText();
  EXPECT_EQ(count(), 1);
  // With the hit gone the plain highlight moves down to index 2, so it too was placed below the
  // annotation view.
  EXPECT_EQ(plain->view(), pv->subviews()[2]) << "a plain highlight stays";
  EXPECT_EQ(stage.doc->loading(), 0);
}

// Paints its page red and remembers the rectangle it was asked for.
class PaintedPage : public LMPage {
public:
  using LMPage::LMPage;
  // Fills whatever the clip lets through, so the page is red wherever it is drawn. The first
  // rectangle is ignored and the second kept for the test, the latest call replacing earlier ones.
  bool drawInContextBoundsTransformBounds(plat::GraphicsContext &ctx, plat::Rect, plat::Rect t) override {
    ctx.setFillColor(plat::Color::rgb(1, 0, 0));
    ctx.fillRect(ctx.clipBoundingBox());
    transformBounds = t;
    return true;
  }
  plat::Rect transformBounds;
};

TEST(PageViewSelection, TheSnapshotIsThePageWithTheViewsAboveIt) {
  Stage stage(SizedDocument::uniform(1, {600, 800}));
  auto page = std::make_shared<PaintedPage>(stage.doc, 1);
  page->setBounds({0, 0, 60, 40});
  auto pv = LMPageView::create(page, nullptr, {0, 0}, stage.view);
  Stage::turn();
  auto v = LMAnnotationView::create(annotationOf("Ink"), nullptr);
  // Covers x from 10 to 30 and y from 10 to 20, so of the points sampled below only (15, 15) falls
  // on it.
  v->setFrame({10, 10, 20, 10});
  v->setBackgroundColor(plat::Color::rgb(0, 0, 1));
  pv->addSubview(v);
  plat::ImageRef image = pv->snapshot();
  ASSERT_TRUE(image);
  // The image is measured in pixels, the page in points: at a backing scale of 2 the 60 x 40 page
  // gives 120 x 80 pixels.
  const double s = plat::Screen::main().backingScale();
  EXPECT_EQ(image->pixelWidth(), static_cast<int>(60 * s));
  EXPECT_EQ(page->transformBounds, (plat::Rect{0, 0, 60 * s, 40 * s}));
  // Takes page points and looks up the pixel there, so the samples hold at any backing scale: at
  // 2, (15, 15) reads pixel (30, 30). Values come with alpha in the top byte, then red, green and
  // blue.
  const auto at = [&](double x, double y) { return image->pixel(int(x * s), int(y * s)); };
  EXPECT_EQ(at(5, 5), 0xffff0000u) << "the page";
  EXPECT_EQ(at(15, 15), 0xff0000ffu) << "the annotation view over it";
  EXPECT_EQ(at(35, 15), 0xffff0000u);
  EXPECT_EQ(stage.doc->loading(), 0);
  stage.doc->setClosing(true);
  // Once the document is closing, the same call gives no image.
  EXPECT_FALSE(pv->snapshot());
}

} // namespace
