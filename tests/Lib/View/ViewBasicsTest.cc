// The small pieces under the scroll view: the page-load syncer, the zoom
// container, the centring clip view and the view protocol's ways of calling
// optional operations.
#include <thread>

#include "Lib/View/LMPageSyncManager.h"
#include "Lib/View/RWBlackView.h"
#include "Lib/View/RWClipView.h"
#include "ViewTestUtil.h"
#include "platform/base/Log.h"

namespace {

using zztest::SizedDocument;
using zztest::Stage;

// Each loadBegin adds its own registration, even for a page already listed, and each matching
// loadEnd takes one away. Page 3 registered twice therefore needs two ends: after the first the
// list is still {3}, after the second isLoading turns false.
TEST(PageSync, RegistrationsCountOneByOne) {
  zztest::PlatformFixture platform;
  LMPageSyncManager sync;
  sync.loadBegin(3);
  sync.loadBegin(3);
  sync.loadEnd(3);
  EXPECT_EQ(sync.pageLoadList(), std::vector<int>{3});
  EXPECT_TRUE(sync.isLoading());
  sync.loadEnd(7); // never registered: nothing changes
  EXPECT_TRUE(sync.isLoading());
  sync.loadEnd(3);
  EXPECT_FALSE(sync.isLoading());
}

// A reload empties the page list but leaves a mark, and that mark alone makes isLoading answer
// true. Asking uses the mark up, so the two identical-looking calls below give true and then
// false; an extra isLoading call between them would change the result.
TEST(PageSync, ReloadAnswersLoadingOnce) {
  zztest::PlatformFixture platform;
  LMPageSyncManager sync;
  sync.loadBegin(1);
  sync.reloadBegin();
  EXPECT_TRUE(sync.pageLoadList().empty());
  sync.loadEnd(9); // not registered: the reload mark stays
  EXPECT_TRUE(sync.isLoading());
  EXPECT_FALSE(sync.isLoading());
  sync.reloadBegin();
  sync.loadBegin(2);
  sync.loadEnd(2); // a real end clears the mark
  EXPECT_FALSE(sync.isLoading());
}

TEST(PageSync, WaitTurnsTheLoopUntilTheLoadEnds) {
  zztest::PlatformFixture platform;
  LMPageSyncManager sync;
  {
    // This capture has its own scope so that it ends before the second one starts, keeping the
    // idle case apart from the messages of a real wait.
    plat::LogCapture log;
    sync.wait(); // idle: at once, nothing logged
    EXPECT_FALSE(log.contains("loading"));
  }
  sync.loadBegin(4);
  // The end falls between two rounds: at 0.2 and 0.4 page 4 is still registered, at 0.6 the list
  // is empty. The wait thus lasts 0.6 s and not 0.5 s.
  plat::MainLoop::main().postAfter(0.5, [&] { sync.loadEnd(4); });
  const double start = plat::MainLoop::main().clock().now();
  plat::LogCapture log;
  sync.wait();
  EXPECT_FALSE(sync.isLoading());
  EXPECT_NEAR(plat::MainLoop::main().clock().now() - start, 0.6, 1e-9); // three rounds of 0.2 s
  EXPECT_TRUE(log.contains("loading"));

  // A load that never ends: after the last round the list is emptied.
  sync.loadBegin(5);
  // Nothing ever ends page 5, so only this limit brings wait back. The capture from above is still
  // active and picks up the message.
  sync.maxWaitRounds = 3;
  sync.wait();
  EXPECT_TRUE(log.contains("loading count over"));
  EXPECT_TRUE(sync.pageLoadList().empty());
}

TEST(PageSync, TheScrollViewMakesOneThatPageViewsUse) {
  Stage stage(SizedDocument::uniform(3, {600, 800}));
  auto sync = stage.view->pageSyncer();
  ASSERT_TRUE(sync);
  EXPECT_EQ(sync->doc(), stage.doc);
  EXPECT_EQ(sync->config(), stage.config);
  // Held loads stay begun but unfinished, which lets the test look at the syncer and the
  // document's loading count in between. finishHeldLoads must run afterwards, as it is what brings
  // both back to idle.
  LMPageView::setLoadsHeld(true);
  stage.view->loadView(2);
  EXPECT_TRUE(sync->isLoading());
  EXPECT_EQ(sync->pageLoadList(), std::vector<int>{2});
  EXPECT_EQ(stage.doc->loading(), 1);
  LMPageView::finishHeldLoads();
  EXPECT_FALSE(sync->isLoading());
  EXPECT_EQ(stage.doc->loading(), 0);
}

TEST(ContainView, FrameRaisesRotatingOnlyForANewFrame) {
  Stage stage(SizedDocument::uniform(3, {600, 800}));
  auto zoom = stage.view->zoomView();
  ASSERT_TRUE(zoom);
  EXPECT_EQ(zoom->scrollView(), stage.view);
  EXPECT_EQ(stage.view->documentView(), zoom.get());
  // Set by hand beforehand so that the two cases can be told apart: setting an equal frame leaves
  // the flag true, while a different frame ends with it false even though it was true before the
  // change.
  stage.view->setRotating(true);
  zoom->setFrame(zoom->frame());
  EXPECT_TRUE(stage.view->rotating()); // untouched
  zoom->setFrame({0, 0, 5000, 900});
  EXPECT_FALSE(stage.view->rotating()); // lowered after the change, whatever it was
  EXPECT_EQ(zoom->frame(), (plat::Rect{0, 0, 5000, 900}));
}

TEST(ContainView, TransformCopyForOtherThreads) {
  Stage stage(SizedDocument::uniform(1, {600, 800}));
  auto zoom = stage.view->zoomView();
  auto readElsewhere = [&] {
    plat::AffineTransform t;
    // Joining before the return keeps the captured reference to t valid and makes sure the value
    // is written before it is read.
    std::thread([&] { t = zoom->transform(); }).join();
    return t;
  };
  plat::AffineTransform before = readElsewhere();
  // Until setTransform has been called, another thread reads six zeros, which is not the identity
  // (that would have a and d at 1).
  EXPECT_EQ(std::vector<double>({before.a, before.b, before.c, before.d, before.tx, before.ty}),
            std::vector<double>(6, 0.0));
  zoom->setTransform({2, 0, 0, 2, 5, 7});
  plat::AffineTransform after = readElsewhere();
  EXPECT_EQ(std::vector<double>({after.a, after.b, after.c, after.d, after.tx, after.ty}),
            (std::vector<double>{2, 0, 0, 2, 5, 7}));
}

TEST(ContainView, GroupsLearnTheirTransformViewAndZoomIsTheScrollViews) {
  Stage stage(SizedDocument::uniform(3, {600, 800}), {1200, 800},
              [](LMPageConfig &config) { config.setPageFittingStyle(2); });
  stage.load(1);
  auto zoom = stage.view->zoomView();
  auto g = LMPageGroupView::create(3, stage.config, stage.doc, nullptr, stage.view);
  EXPECT_EQ(g->transformView(), nullptr);
  // Inserting the group is what gives it its transform view; until then it has none. A plain view,
  // added below, is accepted as an ordinary subview.
  zoom->insertSubviewAtIndex(g, 0);
  EXPECT_EQ(g->transformView(), zoom.get());
  auto plain = UIView::create();
  zoom->addSubview(plain);
  EXPECT_EQ(plain->superview(), zoom.get());
  // 1200 is the stage width, so the scale is about 1.993. The container must report the same value
  // as the scroll view.
  EXPECT_NEAR(zoom->zoomScale(), 1200.0 / 602, 1e-6);
  EXPECT_NEAR(zoom->zoomScale(), stage.view->zoomScale(), 1e-12);
}

// The clip is 600 wide and high, and both axes get the same numbers. A 400 document gives (400 -
// 600) / 2 = -100 for each proposal. A 1000 document allows 0 to 1000 - 600 = 400, so -50 becomes
// 0 and 700 becomes 400; values inside the range are rounded to whole points, with 123.5 going up
// to 124.
TEST(ClipView, CentresASmallDocumentAndClampsALargeOne) {
  zztest::PlatformFixture platform;
  struct Case {
    double document, proposed, expected;
  } cases[] = {
      {400, 0, -100},     {400, 250, -100},   {400, -80, -100}, // narrower: centred whatever is proposed
      {1000, -50, 0},     {1000, 700, 400},   {1000, 123.6, 124},
      {1000, 123.5, 124}, {1000, 123.4, 123}, {600, 17, 0}, // as wide: nothing to scroll
  };
  for (const Case &c : cases) {
    auto clip = RWClipView::create({0, 0, 600, 600});
    clip->setDocumentView(plat::View::create({0, 0, c.document, c.document}));
    const plat::Point p = clip->constrainScrollPoint({c.proposed, c.proposed});
    EXPECT_EQ(p, (plat::Point{c.expected, c.expected})) << c.document << " " << c.proposed;
  }
  auto empty = RWClipView::create({0, 0, 600, 300});
  // Without a document view the size counts as zero, so the proposal is ignored and each axis
  // gives minus half the clip: -600 / 2 and -300 / 2.
  EXPECT_EQ(empty->constrainScrollPoint({37, 12}), (plat::Point{-300, -150}));
  EXPECT_EQ(empty->autoresizingMask(), 63u); // every flag
}

TEST(ClipView, LeavesTheOriginAloneWhilePrecentering) {
  Stage stage(SizedDocument::uniform(1, {600, 800}));
  RWClipView *clip = stage.view->clipView();
  ASSERT_TRUE(clip);
  stage.view->setPrecenterZooming(true);
  // The fractions matter: they show that the proposal comes back without centring, clamping or
  // even rounding. Once the flag is off, rounding alone is enough to make the result differ.
  EXPECT_EQ(clip->constrainScrollPoint({-37.3, 12.8}), (plat::Point{-37.3, 12.8}));
  stage.view->setPrecenterZooming(false);
  EXPECT_NE(clip->constrainScrollPoint({-37.3, 12.8}), (plat::Point{-37.3, 12.8}));
}

TEST(ClipView, NoTopControllerWithoutAKeyWindow) {
  zztest::PlatformFixture platform;
  EXPECT_EQ(lmview::topMostController(), nullptr); // no key window
}

// Adopters for the protocol's calling patterns.
class Bare : public UIView, public LMView {
public:
  // Answers from a plain field so that a test can switch one view between skipped and visited.
  bool isInteraction() override { return interactive; }
  bool interactive = false;
};
// Adopts the optional operations on top of Bare and counts the clear and close calls, so a test
// can tell one delivery from none or two.
class Clearing : public Bare, public LMViewMemory, public LMViewClosing, public LMViewPresenter {
public:
  void clearMemory() override { ++cleared; }
  void close() override { ++closed; }
  void preSelectObject() override {}
  void preSelectObjectClear() override {}
  void unmaskObject() override {}
  bool presenterPlay() override { return true; }
  int cleared = 0, closed = 0;
};

TEST(ViewProtocol, OptionalOperationsGoOnlyToTheirAdopters) {
  zztest::PlatformFixture platform;
  auto parent = UIView::create();
  auto bare = std::make_shared<Bare>();
  auto clearing = std::make_shared<Clearing>();
  auto stranger = UIView::create(); // not an adopter
  parent->addSubview(bare);
  parent->addSubview(clearing);
  parent->addSubview(stranger);
  int adopters = 0;
  // Of the three children only bare and clearing implement LMView; stranger is passed over.
  lmview::forEachLMView(*parent, [&](plat::View &, LMView &) { ++adopters; });
  EXPECT_EQ(adopters, 2);
  lmview::sendClearMemory(*parent); // the bare adopter is skipped
  lmview::sendClose(*parent);
  EXPECT_EQ(clearing->cleared, 1);
  EXPECT_EQ(clearing->closed, 1);

  // Presenter walks skip views answering isInteraction NO, even with the operations.
  EXPECT_TRUE(lmview::presenterObjects(*parent).empty());
  // Both views now pass the isInteraction test, so what still keeps bare out of the result is its
  // lack of the presenter operations.
  clearing->interactive = true;
  bare->interactive = true; // interactive, but without the presenter operations
  EXPECT_EQ(lmview::presenterObjects(*parent), std::vector<std::shared_ptr<plat::View>>{clearing});
}

TEST(ViewProtocol, StoredProperties) {
  Stage stage(SizedDocument::uniform(1, {600, 800}));
  auto clearing = std::make_shared<Clearing>();
  stage.view->setCurrentObjectView(clearing);
  stage.view->setImaging(true);
  stage.view->setFocusIn(true);
  EXPECT_EQ(stage.view->currentObjectView(), clearing);
  EXPECT_TRUE(stage.view->imaging() && stage.view->focusIn());
  EXPECT_FALSE(stage.view->disableDraw());
  // Typed reference: the presenter operations are sent directly.
  auto *presenter = dynamic_cast<LMViewPresenter *>(stage.view->currentObjectView().get());
  ASSERT_TRUE(presenter);
  EXPECT_TRUE(presenter->presenterPlay());
  // Drops the only strong reference. The scroll view does not keep its current object alive, so
  // the getter answers null afterwards instead of a stale view.
  clearing.reset();
  EXPECT_EQ(stage.view->currentObjectView(), nullptr); // weak
}

} // namespace
