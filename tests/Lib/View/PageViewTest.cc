// The page view: its first load (with and without annotations, early page
// events, closing, a failing annotation view, a view freed while loading),
// the order of its subviews and the page syncer's registrations.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Lib/Model/Page/LMFooter.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMPageSyncManager.h"
#include "Lib/View/LMPageThumbView.h"
#include "Lib/View/LMPageTiledView.h"
#include "PageViewTestUtil.h"
#include "ViewTestUtil.h"
#include "platform/base/Log.h"

namespace {

using zztest::annotationOf;
using zztest::NotificationCount;
using zztest::RecordingViews;
using zztest::SizedDocument;
using zztest::Stage;

// The view is handed the stage's scroll view but is not added to it, so the returned pointer is
// what keeps it alive: resetting it frees the view, which the mid-load and registration tests
// below depend on.
std::shared_ptr<LMPageView> pageView(Stage &stage, int pageNo) {
  return LMPageView::create(stage.doc->page(pageNo), nullptr, {0, 0}, stage.view);
}

// The kinds of the annotation views in subview order ("-" for other views).
std::vector<std::string> kinds(const LMPageView &view) {
  // One entry per subview, with "-" for the others, so an index here is the same index in
  // subviews().
  std::vector<std::string> out;
  for (const auto &sub : view.subviews()) {
    auto *a = dynamic_cast<LMAnnotationView *>(sub.get());
    out.push_back(a ? a->annotation()->type() : "-");
  }
  return out;
}

// Compares addresses and gives -1 for a view that is not a child. The result is signed so that -1
// cannot be mistaken for a position.
long indexOf(const LMPageView &view, const plat::View *sub) {
  const auto &subs = view.subviews();
  for (std::size_t i = 0; i < subs.size(); ++i)
    if (subs[i].get() == sub) return static_cast<long>(i);
  return -1;
}

TEST(PageView, FirstLoadEndsOnceWithOrWithoutAnnotations) {
  struct Case {
    const char *name;
    std::vector<std::shared_ptr<LMAnnotation>> annotations;
    std::vector<std::string> order; // annotation views after the thumbnail and the tiles
  };
  // In the layered case Link is given before Highlight and Underline but ends up after them, and
  // Square moves from fifth to first. Highlight and Underline, like Ink and Text, come out in the
  // order they were given.
  const Case cases[] = {
      {"none", {}, {}},
      // Highest layer level first; equal levels keep their order.
      {"layered",
       {annotationOf("Ink"), annotationOf("Link"), annotationOf("Highlight"), annotationOf("Underline"),
        zztest::groupAnnotation(), annotationOf("Text")},
       {"Square", "Highlight", "Underline", "Link", "Ink", "Text"}},
  };
  for (const Case &c : cases) {
    Stage stage(SizedDocument::uniform(3, {600, 800}));
    RecordingViews views;
    stage.doc->page(2)->setAnnotations(c.annotations);
    NotificationCount loaded(stage.doc->postName("PageLoadComplate"));
    auto view = pageView(stage, 2);
    // The load starts when the view is created and is finished by a later turn. Between the two,
    // the page is registered with the syncer and the document's loading counter is held.
    EXPECT_TRUE(view->isIniting()) << c.name;
    EXPECT_FALSE(view->isInit()) << c.name;
    EXPECT_EQ(stage.view->pageSyncer()->pageLoadList(), std::vector<int>{2}) << c.name;
    EXPECT_GT(stage.doc->loading(), 0) << c.name;
    Stage::turn();
    EXPECT_TRUE(view->isInit()) << c.name;
    EXPECT_FALSE(view->isIniting()) << c.name;
    ASSERT_EQ(loaded.objects.size(), 1u) << c.name;
    EXPECT_EQ(loaded.objects[0], stage.doc->page(2)) << c.name;
    EXPECT_EQ(stage.doc->loading(), 0) << c.name;
    EXPECT_TRUE(stage.view->pageSyncer()->pageLoadList().empty()) << c.name;
    // An ASSERT, because the erase below removes two entries and would run past the end of a
    // shorter list.
    ASSERT_GE(view->subviews().size(), 2u) << c.name;
    EXPECT_EQ(view->subviews()[0], view->thumbView()) << c.name;
    EXPECT_EQ(view->subviews()[1], view->contentsView()) << c.name;
    std::vector<std::string> order = kinds(*view);
    order.erase(order.begin(), order.begin() + 2);
    EXPECT_EQ(order, c.order) << c.name;
    for (const std::string &k : c.order) EXPECT_TRUE(views.events.contains(k + ":display")) << c.name << " " << k;
    // A second turn gives a repeated notification the chance to arrive; the count must still be
    // one.
    Stage::turn();
    EXPECT_EQ(loaded.objects.size(), 1u) << c.name << ": the load ends once";
  }
}

TEST(PageView, EarlyPageEventsCloseBeforeOpenVisibilityDropped) {
  Stage stage(SizedDocument::uniform(3, {600, 800}));
  RecordingViews views;
  stage.doc->page(1)->setAnnotations({annotationOf("Link")});
  auto view = pageView(stage, 1);
  // No annotation view has been given an event yet. The page view can only note that an open and a
  // close came, and replay them when its load ends.
  view->actionPageOpen();
  view->actionPageVisible({0, 0, 1000, 1000});
  view->actionPageClose();
  EXPECT_TRUE(view->reservePageOpenEvent());
  EXPECT_TRUE(view->reservePageCloseEvent());
  EXPECT_TRUE(views.events.seen.empty());
  Stage::turn();
  // The replay does not follow the order of the calls: open came first, yet close is delivered
  // first. The visibility event is not kept, so it is missing from the list.
  EXPECT_EQ(views.events.seen, (std::vector<std::string>{"Link:display", "Link:close", "Link:open"}));
  // Once loaded, events go straight through.
  view->actionPageVisible({0, 0, 1000, 1000});
  EXPECT_EQ(views.events.seen.back(), "Link:visible");
}

TEST(PageView, RemovalRefusedWhileLoading) {
  Stage stage(SizedDocument::uniform(3, {600, 800}));
  // The host gives the view a superview to be removed from; without one the refusal could not be
  // seen.
  auto host = UIView::create({0, 0, 2000, 2000});
  auto view = pageView(stage, 1);
  host->addSubview(view);
  view->removeFromSuperview();
  EXPECT_EQ(view->superview(), host.get());
  // The same call that was refused above works once this turn has ended the load.
  Stage::turn();
  view->removeFromSuperview();
  EXPECT_FALSE(view->superview());
  EXPECT_FALSE(view->page()) << "a detached view drops its page";
  EXPECT_TRUE(view->isClosing());
}

TEST(PageView, BringSubviewToFrontByLayerClass) {
  Stage stage(SizedDocument::uniform(3, {600, 800}));
  auto view = pageView(stage, 1);
  Stage::turn();
  // The thumbnail and the tiles take indexes 0 and 1, so the first view added below lands at 2.
  // All the indexes in this test are counted from there.
  ASSERT_EQ(view->subviews().size(), 2u);
  // Uses plain addSubview, which appends, so that the test sets the starting order itself instead
  // of having addAnnotationView pick a place by layer.
  auto add = [&](const std::shared_ptr<LMAnnotation> &a) {
    auto v = LMAnnotationView::create(a, nullptr);
    view->addSubview(v);
    return v;
  };
  // A second-layer view with the top-layer view at index 5 goes to 4.
  add(annotationOf("Link"));
  add(annotationOf("Link"));
  // The sticker lands at 4, after the two links at 2 and 3; the Ink view added next takes 5.
  auto second = add(zztest::stickerAnnotation());
  add(annotationOf("Ink"));
  ASSERT_EQ(indexOf(*view, second.get()), 4);
  view->bringSubviewToFront(second); // the walk meets the top-layer view at 5
  EXPECT_EQ(indexOf(*view, second.get()), 4);
  // Takes the view back to its two base subviews, so that the next part counts from 2 again.
  for (const auto &v : view->annotationViews()) v->removeFromSuperview();

  // The top-layer view at 2: the second-layer view goes to 2.
  auto top = add(annotationOf("Ink"));
  // Ink is at 2 and the sticker at 3. Bringing the sticker forward puts it just under the Ink
  // view, so the two swap places.
  second = add(zztest::stickerAnnotation());
  view->bringSubviewToFront(second);
  EXPECT_EQ(indexOf(*view, second.get()), 2);
  EXPECT_EQ(indexOf(*view, top.get()), 3);
  for (const auto &v : view->annotationViews()) v->removeFromSuperview();

  // No top-layer view: on top.
  second = add(zztest::stickerAnnotation());
  // The sticker is at 2 and this link at 3. With no Ink view to stop below, the sticker goes past
  // the link to 3.
  add(annotationOf("Link"));
  view->bringSubviewToFront(second);
  EXPECT_EQ(indexOf(*view, second.get()), 3);
  // A top-layer view always goes to the front.
  auto ink = add(annotationOf("Ink"));
  // Ink is at 4 and this link at 5, the last index, so the Ink view has one place to climb.
  add(annotationOf("Link"));
  view->bringSubviewToFront(ink);
  EXPECT_EQ(indexOf(*view, ink.get()), static_cast<long>(view->subviews().size()) - 1);
}

TEST(PageView, AddedGroupAndBottomViewsGoAboveTheTiles) {
  Stage stage(SizedDocument::uniform(3, {600, 800}));
  auto view = pageView(stage, 1);
  Stage::turn();
  // An Ink view is put in first, so that index 2 is already taken and the group has to be inserted
  // beneath it, not merely appended.
  view->addAnnotationView(LMAnnotationView::create(annotationOf("Ink"), nullptr));
  auto group = LMAnnotationView::create(zztest::groupAnnotation(), nullptr);
  view->addAnnotationView(group);
  EXPECT_EQ(indexOf(*view, group.get()), 2) << "directly above the tiled view";
  auto group2 = LMAnnotationView::create(zztest::groupAnnotation(), nullptr);
  view->addAnnotationView(group2);
  EXPECT_EQ(indexOf(*view, group2.get()), 3) << "above the last group-layer view";
  auto underline = LMAnnotationView::create(annotationOf("Underline"), nullptr);
  view->addAnnotationView(underline);
  // The two groups move up to 3 and 4. The underline goes below them although it was added last.
  EXPECT_EQ(indexOf(*view, underline.get()), 2) << "no bottom-layer view yet: above the tiles";
  // Every hop of the images returns, and the counter with it.
  Stage::turn();
  EXPECT_EQ(stage.doc->loading(), 0);
}

TEST(PageView, FooterPageShowsTheFooterWhenLoaded) {
  // The footer is a view and an LMFooter at once: the configuration takes it as the second, and
  // the page view shows it as a subview.
  class FooterView : public UIView, public LMFooter {
  public:
    double heightWithWidth(double) override { return 100; }
  };
  Stage stage(SizedDocument::uniform(2, {600, 800}));
  auto footer = std::make_shared<FooterView>();
  stage.config->setFooter(footer);
  auto page = stage.doc->page(2);
  // The page must be marked, and the footer set in the configuration, before the view is created,
  // since the view already leaves out its thumbnail at creation.
  page->setIsFooter(true);
  auto view = LMPageView::create(page, nullptr, {0, 0}, stage.view);
  EXPECT_FALSE(view->thumbView());
  EXPECT_TRUE(view->subviews().empty()) << "the footer shows only when the load ends";
  Stage::turn();
  ASSERT_FALSE(view->subviews().empty());
  // FooterView has two bases, so this compares addresses after converting the footer's pointer to
  // its view base.
  EXPECT_EQ(view->subviews()[0].get(), footer.get());
  EXPECT_FALSE(view->contentsView());
  EXPECT_TRUE(view->isInit());
}

TEST(PageView, ClosingOrLosingTheViewMidLoadPostsNothing) {
  // Two ways to cut a load short: the document closes while the view lives on, or the view itself
  // goes. Both must give back the loading counter and the syncer's registration without reporting
  // a loaded page.
  for (bool closing : {true, false}) {
    Stage stage(SizedDocument::uniform(3, {600, 800}));
    RecordingViews views;
    stage.doc->page(1)->setAnnotations({annotationOf("Link")});
    NotificationCount loaded(stage.doc->postName("PageLoadComplate"));
    auto view = pageView(stage, 1);
    std::weak_ptr<LMPageView> weak = view;
    if (closing) {
      stage.doc->setClosing(true);
    } else {
      view.reset();
      // Shows that the pending load holds no owning reference; otherwise the view would outlive
      // the reset until the turn.
      EXPECT_TRUE(weak.expired());
    }
    Stage::turn();
    EXPECT_TRUE(loaded.objects.empty()) << closing;
    EXPECT_EQ(stage.doc->loading(), 0) << closing;
    EXPECT_TRUE(stage.view->pageSyncer()->pageLoadList().empty()) << closing;
    // Only the closing case still has a view to ask.
    if (view) EXPECT_FALSE(view->isIniting());
  }
}

// A view that fails while the annotation views are made used to stay
// loading for good: never removed, and a goto waiting for it held the
// loading counter for ever.
TEST(PageView, AFailingAnnotationViewEndsTheLoadWithALogLine) {
  Stage stage(SizedDocument::uniform(3, {600, 800}));
  RecordingViews views;
  // The failing annotation stands between two good ones, so the Link view is already made when the
  // maker throws.
  stage.doc->page(1)->setAnnotations({annotationOf("Link"), annotationOf("Throw"), annotationOf("Text")});
  NotificationCount loaded(stage.doc->postName("PageLoadComplate"));
  // The capture has to exist before the turn that writes the line.
  plat::LogCapture log;
  auto host = UIView::create({0, 0, 2000, 2000});
  auto view = pageView(stage, 1);
  host->addSubview(view);
  Stage::turn();
  EXPECT_TRUE(log.contains("annotation views of page 1 failed"));
  EXPECT_TRUE(view->isInit());
  EXPECT_FALSE(view->isIniting());
  EXPECT_EQ(loaded.objects.size(), 1u);
  EXPECT_EQ(stage.doc->loading(), 0);
  EXPECT_TRUE(stage.view->pageSyncer()->pageLoadList().empty());
  EXPECT_TRUE(views.events.contains("Link:display")) << "the views made before the failure are shown";
  // Removal is refused while a view is loading, so its success here is a second sign that the load
  // has ended.
  view->removeFromSuperview();
  EXPECT_FALSE(view->superview());
}

// A freed view used to send loadEnd again, removing the registration of
// another view still loading the same page.
TEST(PageView, EachRegistrationIsRemovedOnce) {
  Stage stage(SizedDocument::uniform(3, {600, 800}));
  auto sync = stage.view->pageSyncer();
  auto first = pageView(stage, 3);
  Stage::turn();
  ASSERT_TRUE(first->isInit());
  // The hold is a static switch shared by the page views. It is set after the ASSERT above, whose
  // early return would otherwise leave it on for later tests, and after the first view has loaded.
  LMPageView::setLoadsHeld(true);
  auto second = pageView(stage, 3);
  EXPECT_EQ(sync->pageLoadList(), std::vector<int>{3});
  // The list holds bare page numbers, so the entries of two views on page 3 look alike. The first
  // view gave up its own entry when its load ended; freeing it must not take the second view's.
  first.reset();
  EXPECT_EQ(sync->pageLoadList(), std::vector<int>{3}) << "the loading view's registration stays";
  EXPECT_TRUE(sync->isLoading());
  // Freed while loading: its registration goes with it, once.
  auto third = pageView(stage, 3);
  EXPECT_EQ(sync->pageLoadList(), (std::vector<int>{3, 3}));
  third.reset();
  EXPECT_EQ(sync->pageLoadList(), std::vector<int>{3});
  // Lifts the hold before finishing the waiting load, so that tests running afterwards load
  // normally.
  LMPageView::setLoadsHeld(false);
  LMPageView::finishHeldLoads();
  EXPECT_TRUE(sync->pageLoadList().empty());
  EXPECT_EQ(stage.doc->loading(), 0);
  second.reset();
  EXPECT_TRUE(sync->pageLoadList().empty());
}

} // namespace

namespace {

// A page whose annotation list cannot be had.
class FailingListPage : public LMPage {
public:
  using LMPage::LMPage;
  // Throws when the list itself is asked for, before there is a single annotation to make a view
  // of. That is an earlier point of failure than the throwing maker above.
  std::vector<std::shared_ptr<LMAnnotation>> getAnnotations() override {
    throw std::runtime_error("annotation list damaged");
  }
};

TEST(PageView, AFailingAnnotationListEndsTheLoad) {
  Stage stage(SizedDocument::uniform(1, {600, 800}));
  // This page is built by hand and given straight to the view, so its bounds must be set here too.
  auto page = std::make_shared<FailingListPage>(stage.doc, 1);
  page->setBounds({0, 0, 600, 800});
  NotificationCount loaded(stage.doc->postName("PageLoadComplate"));
  plat::LogCapture log;
  auto view = LMPageView::create(page, nullptr, {0, 0}, stage.view);
  Stage::turn();
  // The exception's own text must reach the log, not just the fact that something failed.
  EXPECT_TRUE(log.contains("annotation list damaged"));
  EXPECT_TRUE(view->isInit());
  EXPECT_FALSE(view->isIniting());
  EXPECT_EQ(loaded.objects.size(), 1u);
  EXPECT_EQ(stage.doc->loading(), 0);
}

} // namespace

namespace {

TEST(PageView, TheScrollViewAddsAnAnnotationViewToItsPage) {
  Stage stage(SizedDocument::uniform(3, {600, 800}));
  // Has the size of every page known from the start.
  stage.doc->allCached = true;
  stage.load(1);
  auto a = annotationOf("Ink");
  // The annotation's page decides which page view receives the new view. The one without a page,
  // further down, gets a null result.
  a->setPage(stage.doc->page(1));
  auto made = stage.view->addAnnotationView(a);
  ASSERT_TRUE(made);
  auto pv = stage.view->getPageGroupView(1)->getPageView(1);
  // The Ink view is expected last among the annotation views, which is the front.
  EXPECT_EQ(pv->annotationViews().back(), made);
  EXPECT_FALSE(stage.view->addAnnotationView(annotationOf("Ink"))) << "an annotation of no page";
  Stage::turn();
  EXPECT_EQ(stage.doc->loading(), 0);
}

} // namespace
