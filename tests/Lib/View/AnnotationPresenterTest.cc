// The annotation view's part in the object presenter: walking a group and
// leaving it at its end, markup kids skipped, the document's first and
// last objects, group play, a hidden object, the now-playing box; and the
// subtitle view's place, highlight, box and retries.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "IdlePlayer.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Annotation/LMTreeItemView.h"
#include "Lib/Model/Annotation/LMTreeNode.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Media/LMSubtitle.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Player/LMPlayer.h"
#include "Lib/View/Annotation/LMSubtitleView.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "ViewTestUtil.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/layer/ShapeLayer.h"

namespace {

using zztest::SizedDocument;
using zztest::Stage;

// One 600 x 800 page in a 600 x 800 view (presenter scale 1) whose
// annotations are assembled views; objects named by their contents.
struct GroupStage {
  // The stage is a member, so it is built before the body sets the maker. That is early enough,
  // because the page is loaded only in show(), after the constructor is done.
  explicit GroupStage(int pages = 1)
      : stage(SizedDocument::uniform(pages, {600, 800}), {600, 800}, [](LMPageConfig &c) {
          c.setEnableObjectPresenter(true);
          c.setPresenterMode(true);
          c.setAudioPlayBoxEnable(true);
          c.setPresenterBorderWidth(5);
          c.setReservePageCount(1);
        }) {
    // The maker is static and so shared by all stages, which is why the destructor takes it back.
    // Two of these stages must not overlap: the first to go would leave the other without a maker.
    // Tests that loop build theirs inside the loop body, one per round.
    LMAnnotationView::setMaker(&LMAnnotationView::initWithAnnotation);
  }
  ~GroupStage() { LMAnnotationView::setMaker(nullptr); }

  // Registers the annotation in `all` but puts it in no tree; that takes show()'s root list or
  // kids(). The order of calls fixes the order of names in outlined(), not the order of the
  // presenter's walk.
  std::shared_ptr<LMAnnotation> object(const std::string &name, const std::string &type, plat::Rect bounds,
                                       int pageNo = 1) {
    auto a = std::make_shared<LMAnnotation>();
    a->setType(type);
    a->setContents(name);
    a->setParsed(true);
    a->setBounds(bounds);
    a->setPage(stage.doc->page(pageNo));
    all.push_back(a);
    return a;
  }
  // The page's annotations and its top-level items; then the page loads.
  void show(const std::vector<std::shared_ptr<LMAnnotation>> &root) {
    // Page 1 receives the whole of `all`, whatever page an object was made for, so an object of
    // another page has to be taken out first. Both lists must be set before the load for the views
    // to be made from them.
    std::shared_ptr<LMPage> p = stage.doc->page(1);
    p->setAnnotations(all);
    p->setRoot(root);
    stage.load(1);
  }
  std::shared_ptr<LMAnnotationView> view(const std::shared_ptr<LMAnnotation> &a) { return LMAnnotationView::viewOf(a); }
  // The name of the deepest current object, "page N" or "".
  std::string current() {
    // The scroll view knows only the outermost object; each annotation view knows the one selected
    // inside it. With b selected inside g, the scroll view gives g, g gives b, and b has nothing
    // deeper, so the answer is "b".
    std::shared_ptr<LMView> cur = stage.view->currentObjectView();
    // The bound keeps a ring of views from hanging the test. A chain of more than eight levels
    // ends in "", since what is then held is no page view either.
    for (int depth = 0; depth < 8; ++depth) {
      auto *a = dynamic_cast<LMAnnotationView *>(cur.get());
      if (!a) break;
      std::shared_ptr<LMView> deeper = a->currentObjectView();
      if (!deeper) return a->annotation()->getContents().value_or("");
      cur = deeper;
    }
    if (auto *p = dynamic_cast<LMPageView *>(cur.get())) return "page " + std::to_string(p->pageNo());
    return "";
  }
  // The objects showing a highlight, by name.
  std::string outlined() {
    // Names come in the order the objects were made, not in the order they were highlighted. "gd"
    // therefore means that g and d are both highlighted and nothing else is. Objects without a
    // view are passed over.
    std::string names;
    for (const auto &a : all) {
      auto v = view(a);
      if (v && v->isHighlighting()) names += a->getContents().value_or("?");
    }
    return names;
  }

  Stage stage;
  std::vector<std::shared_ptr<LMAnnotation>> all;
};

// The members' order is the order in which the presenter walks them. Call this before show(), so
// that the tree is complete when the page loads.
void kids(const std::shared_ptr<LMAnnotation> &group, const std::vector<std::shared_ptr<LMAnnotation>> &members) {
  for (const auto &m : members) group->node()->addKid(m);
}

} // namespace

TEST(AnnotationPresenter, AGroupIsWalkedThenLeftForTheNextObject) {
  for (bool objectAfter : {true, false}) {
    GroupStage t;
    auto g = t.object("g", "Link", {50, 50, 400, 300});
    auto b = t.object("b", "Link", {60, 60, 50, 50});
    auto c = t.object("c", "Link", {160, 60, 50, 50});
    auto d = t.object("d", "Link", {260, 60, 50, 50});
    auto e = t.object("e", "Link", {60, 500, 50, 50});
    kids(g, {b, c, d});
    // e is among the page's annotations in both rounds, but in the second it is no top-level item.
    // That d then counts as the last object shows that the tree decides, not the list of
    // annotations.
    t.show(objectAfter ? std::vector<std::shared_ptr<LMAnnotation>>{g, e}
                       : std::vector<std::shared_ptr<LMAnnotation>>{g});
    // The first step selects the group as a whole; its kids are reached only by group play.
    ASSERT_TRUE(t.stage.view->presenterNext());
    EXPECT_EQ(t.current(), "g");
    EXPECT_EQ(t.outlined(), "g");
    // Group play enters the group at its first object.
    ASSERT_TRUE(t.stage.view->presenterGroupPlay());
    EXPECT_EQ(t.current(), "b");
    EXPECT_EQ(t.view(b)->highlightMode(), std::optional<std::string>("O"));
    ASSERT_TRUE(t.stage.view->presenterNext());
    EXPECT_EQ(t.current(), "c");
    // Asking c directly reports success without using up a kid: the step after it still lands on
    // d, the one right behind c.
    EXPECT_TRUE(t.view(c)->presenterNextAction());
    ASSERT_TRUE(t.stage.view->presenterNext());
    EXPECT_EQ(t.current(), "d");
    // The group keeps its highlight while one of its kids is selected, whereas b and c lost theirs
    // when the walk moved on.
    EXPECT_EQ(t.outlined(), "gd");
    if (objectAfter) {
      // d is not the document's last object: the group lets go and the
      // presenter goes on to e.
      EXPECT_FALSE(t.view(g)->presenterNext());
      // d loses its highlight as soon as the group gives up, before the presenter has chosen e.
      EXPECT_FALSE(t.view(d)->isHighlighting());
      ASSERT_TRUE(t.stage.view->presenterNext());
      EXPECT_EQ(t.current(), "e");
    } else {
      // The document's last object: YES, and nothing changes.
      EXPECT_TRUE(t.view(d)->isLastPresenterObject());
      EXPECT_TRUE(t.stage.view->presenterNext());
      EXPECT_EQ(t.current(), "d");
      EXPECT_TRUE(t.view(d)->isHighlighting());
    }
  }
}

TEST(AnnotationPresenter, MarkupKidsAreSkippedButMayBeTheFirst) {
  GroupStage t;
  auto g = t.object("g", "Link", {50, 50, 400, 300});
  auto m = t.object("m", "Highlight", {60, 60, 50, 50});
  auto b = t.object("b", "Link", {160, 60, 50, 50});
  auto n = t.object("n", "Square", {210, 60, 20, 20});
  auto c = t.object("c", "Link", {260, 60, 50, 50});
  // The two markup kids, m and n, stand at the start and in the middle. Group play takes the first
  // kid whatever its type, so m is selected once. From b the next step passes over n to c, and the
  // step back from c passes over n again to b.
  kids(g, {m, b, n, c});
  t.show({g});
  ASSERT_TRUE(t.stage.view->presenterNext());
  ASSERT_TRUE(t.stage.view->presenterGroupPlay());
  EXPECT_EQ(t.current(), "m");
  ASSERT_TRUE(t.stage.view->presenterNext());
  EXPECT_EQ(t.current(), "b");
  ASSERT_TRUE(t.stage.view->presenterNext());
  EXPECT_EQ(t.current(), "c");
  ASSERT_TRUE(t.stage.view->presenterPrev());
  EXPECT_EQ(t.current(), "b");
}

TEST(AnnotationPresenter, PreviousAtTheDocumentsFirstObjectStays) {
  GroupStage t;
  auto g = t.object("g", "Link", {50, 50, 400, 300});
  auto b = t.object("b", "Link", {60, 60, 50, 50});
  auto c = t.object("c", "Link", {160, 60, 50, 50});
  kids(g, {b, c});
  t.show({g});
  ASSERT_TRUE(t.stage.view->presenterNext());
  ASSERT_TRUE(t.stage.view->presenterGroupPlay());
  ASSERT_EQ(t.current(), "b");
  // b counts as the first object although g was selected before it: once inside a group, stepping
  // back does not climb out to the group itself. The step still reports true, as at the document's
  // other end.
  EXPECT_TRUE(t.view(b)->isFirstPresenterObject());
  EXPECT_TRUE(t.stage.view->presenterPrev());
  EXPECT_EQ(t.current(), "b");
  EXPECT_TRUE(t.view(b)->isHighlighting());
}

TEST(AnnotationPresenter, GroupPlayNeedsKidsAndDepthCountsLevels) {
  GroupStage t;
  auto g = t.object("g", "Link", {50, 50, 400, 300});
  auto b = t.object("b", "Link", {60, 60, 50, 50});
  auto e = t.object("e", "Link", {60, 500, 50, 50});
  kids(g, {b});
  // e was made last but stands first in the root list, so the first step selects e. It has no
  // kids, and group play returns false.
  t.show({e, g});
  ASSERT_TRUE(t.stage.view->presenterNext());
  ASSERT_EQ(t.current(), "e");
  EXPECT_FALSE(t.stage.view->presenterGroupPlay());
  EXPECT_FALSE(t.view(e)->isPresenterGroup());
  EXPECT_TRUE(t.view(g)->isPresenterGroup());
  // Depth starts at 1 for a top-level item and grows by one for each group around it.
  EXPECT_EQ(t.view(g)->presenterDepth(), 1);
  EXPECT_EQ(t.view(b)->presenterDepth(), 2);
  EXPECT_EQ(t.view(b)->rootGroup(), t.view(g));
}

TEST(AnnotationPresenter, AHiddenObjectHandsTheSelectionToItsPage) {
  GroupStage t;
  auto a = t.object("a", "Link", {50, 50, 40, 40});
  t.show({a});
  t.view(a)->setHidden(true);
  // The view is asked directly, not through the presenter's walk, so the hidden state has to be
  // checked in the selection itself.
  t.view(a)->preSelectObject();
  EXPECT_EQ(t.current(), "page 1");
  EXPECT_FALSE(t.view(a)->isHighlighting());
}

TEST(AnnotationPresenter, TheNowPlayingBoxIsTheFrameGrownInTheComplementaryColour) {
  GroupStage t;
  auto a = t.object("a", "Link", {50, 60, 40, 30});
  auto b = t.object("b", "Link", {150, 60, 40, 30});
  t.show({a, b});
  auto v = t.view(a);
  v->playSelectBox();
  ASSERT_TRUE(v->playSelectLayer());
  // The border width of 5 is added on every side: x 50 - 5 = 45, y 60 - 5 = 55, width 40 + 10 =
  // 50, height 30 + 10 = 40.
  EXPECT_EQ(v->playSelectLayer()->frame(), (plat::Rect{45, 55, 50, 40}));
  EXPECT_EQ(v->playSelectLayer()->borderWidth(), 5);
  EXPECT_EQ(v->playSelectLayer()->borderColor(), plat::Color::rgb(55 / 255.0, 0, 1, 1));
  // Independent of the selection.
  ASSERT_TRUE(t.stage.view->presenterNext());
  // The first step selected a, this one moves on to b. The box on a must outlast both and go only
  // when it is cleared.
  ASSERT_TRUE(t.stage.view->presenterNext());
  EXPECT_EQ(t.current(), "b");
  EXPECT_TRUE(v->playSelectLayer());
  v->playSelectBoxClear();
  EXPECT_FALSE(v->playSelectLayer());
  EXPECT_FALSE(v->playSelectView());
}

TEST(AnnotationPresenter, ABoxBeforeLayoutWaitsInsideTheLoadingCounterUntilClose) {
  GroupStage t;
  auto a = t.object("a", "Link", {50, 60, 40, 30});
  // a is no top-level item here, and the view made next has no superview, so its box has nowhere
  // to be drawn.
  t.show({});
  auto v = LMAnnotationView::initWithAnnotation(a, nullptr);
  v->playSelectBox();
  EXPECT_FALSE(v->playSelectLayer());
  EXPECT_EQ(t.stage.doc->loading(), 1);
  // One retry at a time.
  v->playSelectBox();
  EXPECT_EQ(t.stage.doc->loading(), 1);
  plat::MainLoop::main().runFor(0.06);
  EXPECT_EQ(t.stage.doc->loading(), 1);
  // The waiting box holds one count of the document's loading counter, and closing must give it
  // back exactly once. The longer run afterwards shows that no leftover retry raises or lowers the
  // counter again.
  v->close();
  EXPECT_EQ(t.stage.doc->loading(), 0);
  plat::MainLoop::main().runFor(0.2);
  EXPECT_EQ(t.stage.doc->loading(), 0);
}

//----- subtitle views

namespace {

// The frame is in page coordinates, like the annotation's bounds, not relative to the annotation
// view. The caller has to keep the result for as long as its view is in use.
std::shared_ptr<LMSubtitle> caption(const std::shared_ptr<LMAnnotation> &a, plat::Rect frame) {
  auto s = std::make_shared<LMSubtitle>();
  s->annotation = a;
  s->pageNo = 1;
  s->frame = frame;
  return s;
}

} // namespace

// The model holds the annotation and subtitle views themselves (no stand-in):
// its edits land on the view, its walk asks the view, and the view layer's
// other views are no tree item's view.
TEST(AnnotationView, TheModelHoldsTheViewItselfAndOnlyItemViewsAdoptItsProtocol) {
  GroupStage t;
  auto a = t.object("a", "Sound", {100, 280, 300, 100});
  t.show({a});
  std::shared_ptr<LMAnnotationView> v = t.view(a);
  ASSERT_TRUE(v);
  EXPECT_EQ(std::dynamic_pointer_cast<LMAnnotationView>(a->view()), v);
  EXPECT_EQ(a->view()->isInteraction(), v->isInteraction());
  auto edits = std::dynamic_pointer_cast<LMAnnotationViewSync>(a->view());
  ASSERT_TRUE(edits);
  // The edit goes in through the model's interface and is read back from the view, which proves
  // that both are one object and no copy has to be kept in step.
  edits->setFrame({10, 20, 30, 40});
  EXPECT_EQ(v->frame(), (plat::Rect{10, 20, 30, 40}));
  EXPECT_EQ(edits->frame(), v->frame());
  ASSERT_TRUE(v->superview());
  EXPECT_EQ(edits->superviewBounds(), v->superview()->bounds());

  auto s = caption(a, {120, 300, 200, 20});
  auto sv = LMSubtitleView::create(s, nullptr, nullptr, v);
  EXPECT_EQ(std::dynamic_pointer_cast<LMSubtitleView>(s->view()), sv);
  EXPECT_FALSE(std::dynamic_pointer_cast<LMAnnotationViewSync>(s->view())) << "a subtitle takes no annotation edits";

  std::shared_ptr<LMView> page = t.stage.view->getPageView(1);
  ASSERT_TRUE(page);
  EXPECT_EQ(dynamic_cast<LMTreeItemView *>(page.get()), nullptr);
  EXPECT_EQ(dynamic_cast<LMTreeItemView *>(static_cast<LMView *>(t.stage.view.get())), nullptr);

  // The subtitle view sits inside v, so it is closed first, while its parent still has its
  // annotation.
  sv->close();
  EXPECT_FALSE(s->view());
  v->clearMemory();
  EXPECT_FALSE(a->view()) << "a view that lets go of its annotation leaves it without a view";
}

TEST(SubtitleView, SitsOverItsRegionInsideTheAnnotationView) {
  // The expected frame is the region less the annotation's origin: 120 - 100 = 20 and 300 - 280 =
  // 20. In the last row one NaN makes the whole region count as the zero rectangle, hence 0 - 100,
  // 0 - 280 and no size; the valid y of 300 is dropped as well. As NaN equals nothing, the
  // comparison also proves that none is left.
  struct Case {
    plat::Rect subtitle;
    plat::Rect expected;
  } cases[] = {{{120, 300, 200, 20}, {20, 20, 200, 20}},
               {{100, 280, 0, 0}, {0, 0, 0, 0}},
               {{NAN, 300, 200, 20}, {-100, -280, 0, 0}}};
  for (const Case &c : cases) {
    GroupStage t;
    auto a = t.object("a", "Sound", {100, 280, 300, 100});
    t.show({a});
    auto s = caption(a, c.subtitle);
    auto sv = LMSubtitleView::create(s, nullptr, nullptr, t.view(a));
    EXPECT_EQ(sv->frame(), c.expected);
    EXPECT_EQ(sv->superview(), t.view(a).get());
    EXPECT_TRUE(s->view());
    sv->close();
    EXPECT_FALSE(s->view());
  }
}

TEST(SubtitleView, ChosenWhileZoomedIntoObjectsItsAnnotationIsZoomedToAndMasked) {
  for (bool zooming : {false, true}) {
    SCOPED_TRACE(zooming);
    GroupStage t;
    t.stage.config->setPagingEnabled(true); // the mask is a paging mark
    auto a = t.object("a", "Sound", {100, 280, 300, 100});
    t.show({a});
    auto s = caption(a, {120, 300, 200, 20});
    auto sv = LMSubtitleView::create(s, nullptr, nullptr, t.view(a));
    t.stage.view->setPrecenterZooming(zooming);
    // Read before the selection, since that is what may zoom. The subtitle becomes the current
    // object in both rounds; only the zooming flag decides whether the mask and the larger scale
    // come with it.
    const double before = t.stage.view->zoomScale();
    t.stage.view->presenterSelect(sv);
    t.stage.settle();
    EXPECT_EQ(t.stage.view->currentObjectView(), sv);
    std::shared_ptr<LMPageView> pv = t.stage.view->getPageView(1);
    ASSERT_TRUE(pv);
    EXPECT_EQ(pv->maskView() != nullptr, zooming);
    if (zooming) {
      // The annotation is 300 wide in a view 600 wide, so there is room to enlarge it.
      EXPECT_GT(t.stage.view->zoomScale(), before);
    } else {
      EXPECT_EQ(t.stage.view->zoomScale(), before);
    }
    t.stage.view->setPrecenterZooming(false);
  }
}

TEST(SubtitleView, PushedHighlightBlackensTheSubtitleViewUntilDehighlight) {
  GroupStage t;
  auto a = t.object("a", "Sound", {100, 280, 300, 100});
  t.show({a});
  // The link holds its captions; the view only refers to its own.
  auto s = caption(a, {120, 300, 200, 20});
  auto sv = LMSubtitleView::create(s, nullptr, nullptr, t.view(a));
  sv->preSelectObject("P");
  ASSERT_TRUE(sv->highlightLayer());
  EXPECT_EQ(sv->backgroundColor(), std::optional<UIColor>(UIColor::black()));
  // Mode "P" paints only the subtitle's own view; the annotation view around it keeps its
  // background.
  EXPECT_FALSE(t.view(a)->backgroundColor() == std::optional<UIColor>(UIColor::black()));
  // Made once: another mode changes nothing.
  auto first = sv->highlightLayer();
  sv->preSelectObject("O");
  EXPECT_EQ(sv->highlightLayer(), first);
  // Only this lets a new mode take effect: it drops the layer, and the next selection makes
  // another. The background becomes clear.
  sv->dehighlight();
  EXPECT_EQ(sv->backgroundColor(), std::optional<UIColor>(UIColor::clear()));
  EXPECT_FALSE(sv->highlightLayer());
  // "O;nofit" is a mode of its own: an empty highlight.
  sv->preSelectObject("O;nofit");
  ASSERT_TRUE(sv->highlightLayer());
  EXPECT_EQ(sv->highlightLayer()->borderWidth(), 0);
  // The layer's frame is in page coordinates, not the {20, 20} the view has inside its parent, and
  // with no border it is not grown.
  EXPECT_EQ(sv->highlightLayer()->frame(), (plat::Rect{120, 300, 200, 20}));
}

TEST(SubtitleView, AHighlightBeforeLayoutWaitsAndRetriesEndAtClose) {
  GroupStage t;
  auto a = t.object("a", "Sound", {100, 280, 300, 100});
  t.show({a});
  // An annotation view not on a page yet: no place to measure.
  auto loose = LMAnnotationView::initWithAnnotation(a, nullptr);
  auto s = caption(a, {120, 300, 200, 20});
  auto sv = LMSubtitleView::create(s, nullptr, nullptr, loose);
  sv->preSelectObject("O");
  EXPECT_FALSE(sv->highlightLayer());
  EXPECT_TRUE(sv->highlightRetryPending());
  // Long enough for a retry to fall due. It finds the annotation view still without a page and
  // must leave another one pending.
  plat::MainLoop::main().runFor(0.06);
  EXPECT_TRUE(sv->highlightRetryPending());
  // On the page, the next retry completes the highlight.
  t.stage.view->getPageView(1)->addSubview(loose);
  plat::MainLoop::main().runFor(0.06);
  EXPECT_TRUE(sv->highlightLayer());
  EXPECT_FALSE(sv->highlightRetryPending());
  // Retries end when the view closes.
  auto other = LMAnnotationView::initWithAnnotation(t.object("b", "Sound", {0, 0, 10, 10}), nullptr);
  auto s2 = caption(a, {1, 1, 5, 5});
  auto sv2 = LMSubtitleView::create(s2, nullptr, nullptr, other);
  // `other` never gets a page, so the highlight and the box both wait, each with a retry of its
  // own. Closing has to end the two of them.
  sv2->preSelectObject("O");
  sv2->playSelectBox();
  sv2->close();
  EXPECT_FALSE(sv2->highlightRetryPending());
  EXPECT_FALSE(sv2->playBoxRetryPending());
}

TEST(SubtitleView, ARegionWithoutSizeGetsNoBox) {
  GroupStage t;
  auto a = t.object("a", "Sound", {100, 280, 300, 100});
  t.show({a});
  auto none = caption(a, {120, 300, 0, 0});
  auto empty = LMSubtitleView::create(none, nullptr, nullptr, t.view(a));
  // Unlike a view without a place, a region without size would gain nothing from waiting, so no
  // retry is started either.
  empty->playSelectBox();
  EXPECT_FALSE(empty->playSelectLayer());
  EXPECT_FALSE(empty->playBoxRetryPending());
  auto s = caption(a, {120, 300, 200, 20});
  auto sv = LMSubtitleView::create(s, nullptr, nullptr, t.view(a));
  sv->playSelectBox();
  ASSERT_TRUE(sv->playSelectLayer());
  // Page coordinates again, grown by the border of 5: 120 - 5, 300 - 5, 200 + 10 and 20 + 10.
  EXPECT_EQ(sv->playSelectLayer()->frame(), (plat::Rect{115, 295, 210, 30}));
}

//----- the scroll view's part

TEST(AnnotationPresenter, APageChangeLetsTheTakenOverCommandsGoAndSelectsTheNewPage) {
  GroupStage t(3);
  auto a = t.object("a", "Link", {50, 50, 40, 40});
  auto b = t.object("b", "Link", {50, 50, 40, 40}, 2);
  // show() fills page 1 only, so page 2 gets its object by hand.
  t.stage.doc->page(2)->setAnnotations({b});
  t.stage.doc->page(2)->setRoot({b});
  // Takes b, the last one made, out of `all`, or show() would hand it to page 1 too.
  t.all.pop_back();
  t.show({a});
  auto player = std::make_shared<zztest::IdlePlayer>();
  t.stage.view->setPlayer(player);
  int escapes = 0;
  // The callback is static and holds references to this test's locals, so it is cleared at the
  // end.
  LMScrollView::setPrecenterEscape([&](LMPlayer &p) {
    if (&p == player.get()) ++escapes;
  });
  ASSERT_TRUE(t.stage.view->presenterNext());
  ASSERT_EQ(t.current(), "a");
  t.stage.view->gotoPage(2, nullptr);
  // The page change needs several rounds of layout and timers. The loop also gives a second escape
  // the time to show up, so the count of exactly one means something.
  for (int i = 0; i < 10; ++i) {
    t.stage.settle();
    plat::MainLoop::main().runFor(0.2);
  }
  EXPECT_EQ(t.stage.view->currentPageNo(), 2);
  EXPECT_EQ(escapes, 1);
  // The selection goes to the first object of the new page rather than to the page itself, which
  // would read "page 2".
  EXPECT_EQ(t.current(), "b");
  LMScrollView::setPrecenterEscape(nullptr);
}

TEST(AnnotationPresenter, ACaptionWithoutAViewLeadsToItsPage) {
  GroupStage t(3);
  t.show({});
  auto s = std::make_shared<LMSubtitle>();
  s->pageNo = 3;
  // The name comes from the document. The subtitle has neither view nor annotation, so its page
  // number is all there is to go by.
  plat::NotificationCenter::defaultCenter().post(t.stage.doc->postName("GoAnnotationView"), s,
                                                 {{"kind", std::string("subtitle")}});
  for (int i = 0; i < 10; ++i) {
    t.stage.settle();
    plat::MainLoop::main().runFor(0.2);
  }
  EXPECT_EQ(t.stage.view->currentPageNo(), 3);
  // A page the document does not have moves nothing.
  s->pageNo = 1000000000;
  plat::NotificationCenter::defaultCenter().post(t.stage.doc->postName("GoAnnotationView"), s,
                                                 {{"kind", std::string("subtitle")}});
  t.stage.settle();
  EXPECT_EQ(t.stage.view->currentPageNo(), 3);
}
