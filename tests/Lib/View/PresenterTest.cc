// The page view's highlights (search hits and plain selections, taps on a
// hit), its focus border and dimming masks, and the object presenter
// across pages: first steps, page turns, keeping the page, the document's
// ends and escape.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "IdlePlayer.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/Model/Player/LMPlayer.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMPageThumbView.h"
#include "Lib/View/LMPageTiledView.h"
#include "Lib/View/Text/LMTextSelectionView.h"
#include "PageViewTestUtil.h"
#include "ViewTestUtil.h"
#include "platform/layer/ShapeLayer.h"
#include "platform/view/HeadlessWindowPeer.h"
#include "platform/view/Window.h"

namespace {

using zztest::NotificationCount;
using zztest::SizedDocument;
using zztest::Stage;

// An object of the presenter: interactive or not, recording the presenter
// messages it is sent.
class PresenterObject : public LMAnnotationView {
public:
  // The log is held by reference and must stay alive as long as the view can be sent messages. The
  // frame is read from the annotation's bounds once, here, so a test that wants a placed object
  // sets its bounds before the page makes its views.
  PresenterObject(const std::shared_ptr<LMAnnotation> &a, std::vector<std::string> &log)
      : LMAnnotationView(a), log(log) {
    setFrame(a->getBounds());
  }
  // Drawn markup such as "Highlight" answers true here as well, so when a walk passes over it, the
  // page view has made that choice and not this override.
  bool isInteraction() override { return annotation()->type() != "Passive"; }
  void presenterSelect(const std::shared_ptr<LMView> &) override { note("select"); }
  void dehighlight() override { note("dehighlight"); }
  bool isPresenterPlaying() override { return playing; }
  // Answers true whether or not anything was playing, and clears the flag, so a later escape finds
  // the object idle and goes on to its next choice.
  bool presenterStop() override {
    note("stop");
    playing = false;
    return true;
  }
  // The answer is set by the test through focusOutAnswer and is false by default; the message is
  // logged either way.
  bool presenterFocusOut() override {
    note("focusOut");
    return focusOutAnswer;
  }
  bool playing = false;
  bool focusOutAnswer = false;

private:
  // Entries read "name:message", for example "a:select". An annotation without contents logs an
  // empty name, ":select".
  void note(const std::string &what) { log.push_back(annotation()->getContents().value_or("") + ":" + what); }
  std::vector<std::string> &log;
};

// Pages of 600 x 800 in a 600 x 800 view (fit zoom 1), paging on, with
// presenter objects made by PresenterObject.
struct PresenterStage {
  // The defaults are set first and the test's own settings last, so a test can override the
  // presenter switch or the reserve count. The stage is complete before the maker is installed, so
  // pages are to be loaded after construction.
  explicit PresenterStage(int pages = 6, const std::function<void(LMPageConfig &)> &more = {})
      : stage(SizedDocument::uniform(pages, {600, 800}), {600, 800}, [&](LMPageConfig &c) {
          c.setEnableObjectPresenter(true);
          c.setReservePageCount(1);
          if (more) more(c);
        }) {
    // The maker is shared by all annotation views, not held per stage, and captures this stage's
    // address. A second stage made while the first lives takes the maker over, so with two at once
    // new objects log into the later one.
    LMAnnotationView::setMaker([this](const std::shared_ptr<LMAnnotation> &a, const std::shared_ptr<LMPlayer> &) {
      return std::make_shared<PresenterObject>(a, log);
    });
  }
  // The maker captures this stage, so it is taken away before the members go; otherwise a view
  // made in a later test would call into a dead stage.
  ~PresenterStage() { LMAnnotationView::setMaker(nullptr); }

  // Objects on the page, in root order; their contents name them in the log.
  // type "Passive" is not interactive; "Highlight", "Square" and the other
  // drawn kinds are markup.
  void objects(int pageNo, const std::vector<std::pair<std::string, std::string>> &typeAndName) {
    // Call this before the page is loaded, as the tests here do, so that the page view finds the
    // annotations when it makes its object views.
    std::shared_ptr<LMPage> p = stage.doc->page(pageNo);
    std::vector<std::shared_ptr<LMAnnotation>> all;
    for (const auto &[type, name] : typeAndName) {
      auto a = std::make_shared<LMAnnotation>();
      a->setType(type);
      a->setContents(name);
      a->setPage(p);
      all.push_back(a);
    }
    p->setAnnotations(all);
    // The same list goes in as annotations and as root. The steps depend on the root: emptying it
    // alone leaves the presenter nothing to step to, which the keep-page test uses.
    p->setRoot(all);
  }
  // Gives the page's objects a place (an object without one hands the
  // presenter to its page view).
  void place(int pageNo, plat::Rect bounds) {
    // All objects of the page get the same rectangle. That is enough here, since the tests ask
    // whether an object has a place and not where it lies.
    for (const auto &a : stage.doc->page(pageNo)->getAnnotations()) a->setBounds(bounds);
  }
  // The name of the current object: an object's contents, "page N", or "".
  std::string current() {
    // A null current view fails both casts and gives "", the same as a view of another kind. An
    // object without contents would also read as "", so objects in these tests are given names.
    std::shared_ptr<LMView> cur = stage.view->currentObjectView();
    if (auto *o = dynamic_cast<PresenterObject *>(cur.get())) return o->annotation()->getContents().value_or("");
    if (auto *p = dynamic_cast<LMPageView *>(cur.get())) return "page " + std::to_string(p->pageNo());
    return "";
  }
  // Settling the stage and running the main loop alternate, because work finished in one can start
  // work in the other. The default 20 rounds run the loop for 4 seconds; settle(3) runs it for
  // 0.6.
  void settle(int rounds = 20) {
    for (int i = 0; i < rounds; ++i) {
      stage.settle();
      plat::MainLoop::main().runFor(0.2);
    }
  }

  Stage stage;
  // One log for the objects of all pages, in the order the messages were sent, so back() is the
  // latest message to any of them.
  std::vector<std::string> log;
};

//----- highlights

std::shared_ptr<LMTextSelection> selectionAt(const std::shared_ptr<LMPage> &page, plat::Rect frame,
                                             const std::string &search) {
  // Callers pass an empty search for a plain selection and the searched words for a hit.
  auto s = std::make_shared<LMTextSelection>();
  s->setPage(page);
  s->setPageNo(page->pageNo());
  s->setSearch(search);
  s->setFrame(frame);
  // A right triangle over the frame: its lower left half.
  plat::Path path;
  // The path is in page coordinates, like the frame. For the frame {100, 200, 100, 50} the corners
  // are (100, 200), (100, 250) and (200, 250), so a point near the top right lies in the box but
  // not in the path.
  path.moveTo({frame.minX(), frame.minY()});
  path.lineTo({frame.minX(), frame.maxY()});
  path.lineTo({frame.maxX(), frame.maxY()});
  path.close();
  s->setPath(path);
  return s;
}

// The pointers are borrowed from the page view's subviews and come in stacking order, lowest
// first. They go stale once a highlight is hidden or cleared, so the tests ask again after each
// change.
std::vector<LMTextSelectionView *> selectionViews(LMPageView &pv) {
  std::vector<LMTextSelectionView *> out;
  for (const auto &sub : pv.subviews()) {
    if (auto *v = dynamic_cast<LMTextSelectionView *>(sub.get())) out.push_back(v);
  }
  return out;
}

TEST(PageHighlights, ShownOnceHiddenAndClearedByKind) {
  Stage stage(SizedDocument::uniform(2, {600, 800}));
  stage.load(1);
  std::shared_ptr<LMPageView> pv = stage.view->getPageView(1);
  ASSERT_TRUE(pv);
  std::shared_ptr<LMPage> page = pv->page();
  auto plain = selectionAt(page, {10, 10, 50, 20}, "");
  auto other = selectionAt(page, {10, 40, 50, 20}, "");
  auto hit = selectionAt(page, {10, 80, 50, 20}, "ipsum");
  stage.view->showHighlight(plain);
  // Showing a selection that is already shown must not add a second view, or hiding it once would
  // leave a copy on the page.
  stage.view->showHighlight(plain);
  EXPECT_EQ(selectionViews(*pv).size(), 1u);
  stage.view->showHighlight(other);
  page->setSearchedTextSelections({hit});
  stage.view->showHighlightSearchedText(hit);
  EXPECT_EQ(selectionViews(*pv).size(), 3u);
  // Above the tiles, below every annotation view.
  long tiles = -1, first = -1;
  // The subviews run from bottom to top, so an index is a height in the stack; the first selection
  // view found is the lowest one.
  for (std::size_t i = 0; i < pv->subviews().size(); ++i) {
    const auto &sub = pv->subviews()[i];
    if (sub.get() == static_cast<plat::View *>(pv->contentsView().get())) tiles = static_cast<long>(i);
    if (first < 0 && dynamic_cast<LMTextSelectionView *>(sub.get())) first = static_cast<long>(i);
  }
  // Directly above the tiles, with nothing between: a selection under the tiles would be covered
  // by the page's drawing.
  EXPECT_EQ(first, tiles + 1);

  // Hiding one selection removes its view and clears the selection's link to it, while the other
  // plain selection keeps both.
  stage.view->hideHighlight(plain);
  EXPECT_EQ(plain->view(), nullptr);
  EXPECT_NE(other->view(), nullptr);
  EXPECT_EQ(selectionViews(*pv).size(), 2u);
  // clearHighlight keeps the search hits; hiding the hits keeps their view.
  stage.view->clearHighlight();
  ASSERT_EQ(selectionViews(*pv).size(), 1u);
  EXPECT_EQ(selectionViews(*pv)[0]->selection(), hit);
  EXPECT_EQ(other->view(), nullptr);
  stage.view->hideHighlightSearchedText();
  EXPECT_TRUE(selectionViews(*pv).empty());
}

// The view sits at the frame's origin, so its path must be moved by the negative of that origin:
// corners (100, 200), (100, 210) and (140, 210) become (0, 0), (0, 10) and (40, 10). Without the
// move the path would be drawn 100 and 200 points off inside its own view.
TEST(PageHighlights, AHitFramedAwayFromTheOriginDrawsItsPathMovedBack) {
  Stage stage(SizedDocument::uniform(1, {600, 800}));
  stage.load(1);
  std::shared_ptr<LMPageView> pv = stage.view->getPageView(1);
  auto hit = selectionAt(pv->page(), {100, 200, 40, 10}, "Lorem");
  pv->showHighlight(hit);
  ASSERT_EQ(selectionViews(*pv).size(), 1u);
  LMTextSelectionView &v = *selectionViews(*pv)[0];
  EXPECT_EQ(v.frame(), (plat::Rect{100, 200, 40, 10}));
  const plat::Rect drawn = v.path().bounds();
  EXPECT_EQ(drawn, (plat::Rect{0, 0, 40, 10}));
  // The slanted edge is at y = x / 4. At x = 2 it is at 0.5, so y = 8 is inside; at x = 38 it is
  // at 9.5, so y = 2 is outside. Bounds alone would not tell the triangle from its box.
  EXPECT_TRUE(v.path().contains({2, 8}, plat::FillRule::NonZero));
  EXPECT_FALSE(v.path().contains({38, 2}, plat::FillRule::NonZero));
}

TEST(PageHighlights, AClickOnAHitReportsTheSearchedWordsBesideItThePage) {
  Stage stage(SizedDocument::uniform(1, {600, 800}), {600, 800});
  // The clicks enter through the window's peer, so the host has to be in the window's content view
  // before any click can reach the page.
  auto window = plat::Window::create({600, 800});
  plat::HeadlessWindowPeer peer(window, {600, 800});
  window->contentView()->addSubview(stage.host);
  stage.load(1);
  std::shared_ptr<LMPageView> pv = stage.view->getPageView(1);
  auto hit = selectionAt(pv->page(), {100, 200, 100, 50}, "Lorem ipsum");
  hit->setStartCaret({3, 0});
  hit->setEndCaret({4, 5});
  pv->page()->setSearchedTextSelections({hit});
  stage.view->showHighlightSearchedText(hit);
  // Both counters start before the first click, so each click can be shown to raise one
  // notification and not the other.
  NotificationCount onHit(stage.doc->postName("TextSelectionViewOneTap"));
  NotificationCount onPage(stage.doc->postName("PageViewOneTap"));
  // The selection is placed in page view coordinates but the peer clicks in the window's;
  // converting to a null view gives window coordinates.
  const auto at = [&](plat::Point p) { return pv->convertPointToView(p, nullptr); };
  // Inside the triangle.
  peer.click(at({110, 245}));
  // The loop runs before the counts are read, because a tap is not necessarily reported during the
  // click itself.
  plat::MainLoop::main().runFor(0.5);
  ASSERT_EQ(onHit.objects.size(), 1u);
  auto record = std::static_pointer_cast<LMTouchCoordination>(onHit.objects[0]);
  EXPECT_EQ(record->type(), LMTouchCoordinationTypeText);
  EXPECT_EQ(record->text(), hit);
  ASSERT_TRUE(record->annotMakerParam());
  EXPECT_EQ(record->annotMakerParam()->contents(), "Lorem ipsum");
  EXPECT_EQ(record->annotMakerParam()->frame(), (plat::Rect{100, 200, 100, 50}));
  EXPECT_EQ(record->annotMakerParam()->startCaret(), (plat::Point{3, 0}));
  EXPECT_TRUE(record->annotMakerParam()->isCompletion());
  EXPECT_TRUE(onPage.objects.empty());
  // In the box, outside the triangle: a tap on the page.
  peer.click(at({190, 205}));
  plat::MainLoop::main().runFor(0.5);
  EXPECT_EQ(onHit.objects.size(), 1u);
  ASSERT_EQ(onPage.objects.size(), 1u);
  auto pageRecord = std::static_pointer_cast<LMTouchCoordination>(onPage.objects[0]);
  EXPECT_EQ(pageRecord->type(), LMTouchCoordinationTypePage);
  // The tap counts as one on the page, yet its record still carries the box of the hit it fell in.
  EXPECT_EQ(pageRecord->frameInnerView(), (plat::Rect{100, 200, 100, 50}));
}

//----- focus border and masks

// Annotation code asks the page's tiles or its thumbnail to raise the marks:
// either way the mask and then the highlight end on top of the page view's
// layer, above a layer added after them.
TEST(PageHighlights, TilesAndThumbnailRaiseTheMaskThenTheHighlight) {
  Stage stage(SizedDocument::uniform(2, {600, 800}));
  stage.load(1);
  std::shared_ptr<LMPageView> pv = stage.view->getPageView(1);
  ASSERT_TRUE(pv);
  ASSERT_TRUE(pv->contentsView());
  ASSERT_TRUE(pv->thumbView());
  const std::vector<std::pair<std::string, std::function<void()>>> askers = {
      {"tiles", [&] { pv->contentsView()->needDisplayHighlightLayer(); }},
      {"thumbnail", [&] { pv->thumbView()->needDisplayHighlightLayer(); }},
  };
  for (const auto &[name, ask] : askers) {
    SCOPED_TRACE(name);
    auto highlight = plat::ShapeLayer::create();
    // The layers are added straight to the page view's layer, so their names are what marks them
    // out as the ones to raise.
    highlight->setName("AnnotHighlight");
    auto mask = plat::ShapeLayer::create();
    mask->setName("AnnotMask");
    auto later = plat::ShapeLayer::create();
    pv->layer()->addSublayer(highlight);
    pv->layer()->addSublayer(mask);
    pv->layer()->addSublayer(later);
    ask();
    const auto subs = pv->layer()->sublayers();
    ASSERT_GE(subs.size(), 3u);
    EXPECT_EQ(subs[subs.size() - 1], highlight);
    EXPECT_EQ(subs[subs.size() - 2], mask);
    // The second asker starts with none of these layers; leftovers would give it two of each name.
    highlight->removeFromSuperlayer();
    mask->removeFromSuperlayer();
    later->removeFromSuperlayer();
  }
}

// The mask belongs to paging: without it maskObject leaves no mask view at all, and the rest of
// the checks are passed over.
TEST(PresenterMarks, MaskReachesFivePointsBeyondThePageWithAHoleOnTheObject) {
  for (bool paging : {true, false}) {
    SCOPED_TRACE(paging);
    PresenterStage t(3, [&](LMPageConfig &c) { c.setPagingEnabled(paging); });
    t.objects(1, {{"Link", "a"}});
    t.stage.load(1);
    std::shared_ptr<LMPageView> pv = t.stage.view->getPageView(1);
    ASSERT_TRUE(pv);
    std::shared_ptr<LMAnnotationView> object = pv->annotationViews().at(0);
    // The annotation was given no bounds, so the object gets its place here, before maskObject
    // cuts the hole from it.
    object->setFrame({50, 60, 100, 40});
    pv->maskObject(object);
    if (!paging) {
      EXPECT_FALSE(pv->maskView());
      continue;
    }
    ASSERT_TRUE(pv->maskView());
    const plat::Rect f = pv->frame();
    // The mask is a sibling of the page view, so its frame is in the superview's coordinates: 5
    // less at the origin and 10 more in size, which leaves 5 on each side.
    EXPECT_EQ(pv->maskView()->frame(),
              (plat::Rect{f.origin.x - 5, f.origin.y - 5, f.size.width + 10, f.size.height + 10}));
    EXPECT_EQ(pv->maskView()->superview(), pv->superview());
    std::shared_ptr<plat::ShapeLayer> mask = pv->maskLayer();
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->name(), "AnnotMask");
    // The hole depends on this rule: a point in the object lies in both the outer and the inner
    // rectangle, is counted twice and stays unfilled. A nonzero rule could fill it.
    EXPECT_EQ(mask->fillRule(), plat::FillRule::EvenOdd);
    // Dimmed around the object (mask coordinates start 5 before the page),
    // clear on it.
    EXPECT_TRUE(mask->path().contains({2, 2}, plat::FillRule::EvenOdd));
    // The object at {50, 60, 100, 40} moves by 5 to x 55 to 155 and y 65 to 105 in the mask. The
    // four points lie one point outside and inside its first corner, then one inside and outside
    // its last.
    EXPECT_TRUE(mask->path().contains({54, 64}, plat::FillRule::EvenOdd));
    EXPECT_FALSE(mask->path().contains({56, 66}, plat::FillRule::EvenOdd));
    EXPECT_FALSE(mask->path().contains({154, 104}, plat::FillRule::EvenOdd));
    EXPECT_TRUE(mask->path().contains({156, 106}, plat::FillRule::EvenOdd));
    // A mask never takes a click.
    EXPECT_EQ(pv->maskView()->hitTest(pv->maskView()->frame().origin), nullptr);
    pv->unmaskObject();
    EXPECT_FALSE(pv->maskView());
  }
}

TEST(PresenterMarks, FocusBorderGrowsWithTheZoomOverItsMinimum) {
  PresenterStage t(3, [](LMPageConfig &c) {
    c.setPresenterMode(true);
    c.setMargin(0);
  });
  t.stage.load(1);
  std::shared_ptr<LMPageView> pv = t.stage.view->getPageView(1);
  ASSERT_TRUE(pv);
  // The configured width holds at the minimum zoom, where the stage starts, and grows in
  // proportion above it.
  const double border = t.stage.config->presenterBorderWidth();
  pv->highlight();
  ASSERT_TRUE(pv->highlightLayer());
  EXPECT_DOUBLE_EQ(pv->highlightLayer()->borderWidth(), border);
  // The border surrounds the superview's bounds, not the page view's own: it starts one border
  // width before them and is two widths larger, so it covers none of the page.
  const plat::Rect g = pv->superview()->bounds();
  EXPECT_EQ(pv->highlightLayer()->frame(), (plat::Rect{g.origin.x - border, g.origin.y - border,
                                                       g.size.width + 2 * border, g.size.height + 2 * border}));
  // Once: a second call keeps the border.
  auto first = pv->highlightLayer();
  pv->highlight();
  EXPECT_EQ(pv->highlightLayer(), first);
  // The border has to come off before the zoom changes, since highlight keeps one that is already
  // there; the next call then makes a new one for the doubled zoom.
  pv->dehighlight();
  EXPECT_FALSE(pv->highlightLayer());
  t.stage.view->setZoomScale(t.stage.view->minimumZoomScale() * 2);
  pv->highlight();
  ASSERT_TRUE(pv->highlightLayer());
  EXPECT_DOUBLE_EQ(pv->highlightLayer()->borderWidth(), 2 * border);
}

//----- the page's objects

TEST(PresenterObjects, WalksSkipMarkupPassiveAndUnknownViews) {
  // In root order the objects are a, m, p, b. The markup m and the passive p are stepped over, so
  // a and b are neighbours in both directions, and the first and last objects of the walk.
  PresenterStage t(2);
  t.objects(1, {{"Link", "a"}, {"Highlight", "m"}, {"Passive", "p"}, {"Screen", "b"}});
  t.stage.load(1);
  std::shared_ptr<LMPageView> pv = t.stage.view->getPageView(1);
  ASSERT_TRUE(pv);
  std::vector<std::shared_ptr<LMAnnotationView>> views = pv->annotationViews();
  std::map<std::string, std::shared_ptr<LMView>> byName;
  for (const auto &v : views) byName[v->annotation()->getContents().value_or("")] = v;
  EXPECT_TRUE(pv->hasPresenterObjects());
  EXPECT_EQ(pv->currentObject(), byName["a"]);
  EXPECT_EQ(pv->currentObjectReverse(), byName["b"]);
  EXPECT_EQ(pv->presenterNextWith(byName["a"]), byName["b"]);
  EXPECT_EQ(pv->presenterPrevWith(byName["b"]), byName["a"]);
  // The page's own walk does not wrap: past the last object it answers null, and so it does for a
  // view that is not among the objects, such as the page view itself.
  EXPECT_EQ(pv->presenterNextWith(byName["b"]), nullptr);
  EXPECT_EQ(pv->presenterNextWith(pv), nullptr);
  // Switching the presenter off hides the current object but not the fact that the page has
  // objects; the two questions are answered separately.
  t.stage.config->setEnableObjectPresenter(false);
  EXPECT_EQ(pv->currentObject(), nullptr);
  EXPECT_TRUE(pv->hasPresenterObjects());
}

//----- the presenter across pages

TEST(Presenter, FirstStepSelectsTheFirstObjectThePageOrMarksALoadingPage) {
  {
    // Each case has its own scope, so one stage has taken its maker away before the next installs
    // its own.
    PresenterStage t;
    t.objects(1, {{"Link", "a"}, {"Screen", "b"}});
    t.stage.load(1);
    EXPECT_TRUE(t.stage.view->presenterNext());
    EXPECT_EQ(t.current(), "a");
    EXPECT_EQ(t.log, (std::vector<std::string>{"a:select"}));
  }
  {
    PresenterStage t;
    t.stage.load(1);
    // A loaded page without objects becomes the current object itself, so the step still succeeds.
    EXPECT_TRUE(t.stage.view->presenterNext());
    EXPECT_EQ(t.current(), "page 1");
  }
  {
    PresenterStage t;
    t.objects(1, {{"Link", "a"}});
    // With loads held the page is asked for but not finished. The step answers true with nothing
    // selected yet and is remembered on the page.
    LMPageView::setLoadsHeld(true);
    t.stage.view->loadView(1);
    EXPECT_TRUE(t.stage.view->presenterNext());
    EXPECT_EQ(t.current(), "");
    EXPECT_TRUE(t.stage.doc->page(1)->reservePresenterNext());
    // The reserved step is taken once the page has loaded.
    LMPageView::setLoadsHeld(false);
    // The hold is lifted first, then the waiting loads are finished, and one turn of the loop lets
    // the reserved step run. The hold is shared by all page views, so leaving it on would stall
    // later tests.
    LMPageView::finishHeldLoads();
    Stage::turn();
    EXPECT_FALSE(t.stage.doc->page(1)->reservePresenterNext());
    EXPECT_EQ(t.current(), "a");
  }
}

TEST(Presenter, PastTheLastObjectTheNextSpreadsFirstObjectOnceTheTurnLands) {
  PresenterStage t(6, [](LMPageConfig &c) {
    // Two pages to a spread and no blank page in front give the spreads 1-2, 3-4 and 5-6.
    c.setDisplayPageCount(2);
    c.setBlankPageCount(0);
  });
  t.objects(1, {{"Link", "a"}});
  t.objects(3, {{"Link", "c"}, {"Screen", "d"}});
  t.stage.load(1);
  t.settle(3);
  ASSERT_TRUE(t.stage.view->presenterNext());
  EXPECT_EQ(t.current(), "a");
  // Page 2 has no objects, so the step leaves the spread. It answers true at once, but c is
  // selected only after the turn has landed, hence the settling before the checks.
  ASSERT_TRUE(t.stage.view->presenterNext());
  t.settle();
  EXPECT_EQ(t.stage.view->currentPageNo(), 3);
  EXPECT_EQ(t.current(), "c");
  // Backward past the first object: the last object of the earlier spread.
  ASSERT_TRUE(t.stage.view->presenterPrev());
  t.settle();
  ASSERT_TRUE(t.stage.view->currentPage());
  EXPECT_EQ(t.stage.view->currentPage()->minPageNo(), 1);
  EXPECT_EQ(t.current(), "a");
}

TEST(Presenter, AJumpWithAnObjectShownTellsTheHostAndTheObjectFollows) {
  PresenterStage t(8);
  t.objects(1, {{"Link", "a"}});
  t.objects(6, {{"Link", "f"}});
  // Both objects need a place; without one the page view would take over the selection and
  // current() would read "page N".
  t.place(1, {50, 50, 100, 100});
  t.place(6, {50, 50, 100, 100});
  t.stage.load(1);
  t.settle(3);
  std::vector<int> changed;
  // The block is set after page 1 has loaded and settled, so the list records the jump and not the
  // first load. It must hold 6 once, with none of the pages between.
  auto block = std::make_shared<LMScrollView::PageBlock>([&](int n) { changed.push_back(n); });
  t.stage.view->setChangedPage(block);
  ASSERT_TRUE(t.stage.view->presenterNext());
  ASSERT_EQ(t.current(), "a");
  ASSERT_TRUE(t.stage.view->gotoPageObject(6, nullptr));
  t.settle();
  EXPECT_EQ(t.stage.view->currentPageNo(), 6);
  EXPECT_EQ(changed, (std::vector<int>{6}));
  EXPECT_EQ(t.current(), "f");
  EXPECT_FALSE(t.stage.view->hasAdditionalChangedPage());
}

// A page whose audio plays page after page.
class AudioPage : public LMPage {
public:
  using LMPage::LMPage;
  // Being non-null is what counts: the link is empty and a new one is made at each call.
  std::shared_ptr<LMLink> firstAudioLink() override { return std::make_shared<LMLink>(); }
};

TEST(Presenter, WhileAudioPlaysOnAPageTurnAPageWithoutAudioShowsItself) {
  struct Case {
    bool autoAudio;
    bool audioOnPage2;
    const char *expected;
  };
  // Without audio playing the object follows the turn as usual. With audio playing, page 2 shows
  // itself unless it has audio of its own, in which case its object b is selected again.
  const Case cases[] = {{false, false, "b"}, {true, false, "page 2"}, {true, true, "b"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.autoAudio ? "auto audio" : "no audio") + (c.audioOnPage2 ? ", audio page" : ""));
    PresenterStage t(4);
    if (c.audioOnPage2) {
      // The page is replaced before objects and place are called, since both fetch it from the
      // document. It gets the size of the uniform pages by hand because it was not made with them.
      auto page = std::make_shared<AudioPage>(t.stage.doc, 2);
      page->setBounds({0, 0, 600, 800});
      t.stage.doc->pages[2] = page;
    }
    t.objects(1, {{"Link", "a"}});
    t.objects(2, {{"Link", "b"}});
    t.place(1, {50, 50, 100, 100});
    t.place(2, {50, 50, 100, 100});
    t.stage.load(1);
    t.settle(3);
    ASSERT_TRUE(t.stage.view->presenterNext());
    ASSERT_EQ(t.current(), "a");
    // Set after a is selected, so the first step is the same in all cases, and kept until the turn
    // has settled, when the new page's object is chosen. The query is shared and captures this
    // case, so it is removed before the next.
    LMAnnotationView::setAutoAudioQuery([&](const std::shared_ptr<LMPlayer> &) { return c.autoAudio; });
    t.stage.view->gotoPage(2, nullptr);
    t.settle();
    LMAnnotationView::setAutoAudioQuery(nullptr);
    EXPECT_EQ(t.stage.view->currentPageNo(), 2);
    EXPECT_EQ(t.current(), c.expected);
  }
}

// With the page kept, the step past b comes back to a, and the one before a goes to b; page 2
// exists but is not turned to.
TEST(Presenter, KeepingThePageWrapsAndAPageWithoutObjectsStays) {
  PresenterStage t(3, [](LMPageConfig &c) { c.setPresenterKeepPage(true); });
  t.objects(1, {{"Link", "a"}, {"Screen", "b"}});
  t.stage.load(1);
  ASSERT_TRUE(t.stage.view->presenterNext());
  ASSERT_TRUE(t.stage.view->presenterNext());
  EXPECT_EQ(t.current(), "b");
  ASSERT_TRUE(t.stage.view->presenterNext());
  EXPECT_EQ(t.current(), "a");
  ASSERT_TRUE(t.stage.view->presenterPrev());
  EXPECT_EQ(t.current(), "b");
  // The page itself as object, with nothing to step to.
  t.stage.view->presenterSelect(
      t.stage.view->getPageView(2) ? std::static_pointer_cast<LMView>(t.stage.view->getPageView(2)) : nullptr);
  t.stage.view->presenterSelect(t.stage.view->getPageView(1));
  // Emptying the root takes away all steps. Wrapping then has nowhere to go, so the step answers
  // false and the page still does not turn.
  t.stage.doc->page(1)->setRoot({});
  EXPECT_FALSE(t.stage.view->presenterNext());
  EXPECT_EQ(t.stage.view->currentPageNo(), 1);
}

// The pages have no objects, so the first step in either direction selects the page itself and
// succeeds. The second would leave the document: it answers false and keeps the selection and the
// page.
TEST(Presenter, BeyondTheDocumentsEndsTheStepAnswersNO) {
  PresenterStage t(2);
  t.stage.load(2);
  t.settle(3);
  ASSERT_TRUE(t.stage.view->presenterNext());
  EXPECT_EQ(t.current(), "page 2");
  EXPECT_FALSE(t.stage.view->presenterNext());
  EXPECT_EQ(t.current(), "page 2");
  EXPECT_EQ(t.stage.view->currentPageNo(), 2);
  PresenterStage first(2);
  first.stage.load(1);
  ASSERT_TRUE(first.stage.view->presenterPrev());
  EXPECT_FALSE(first.stage.view->presenterPrev());
  EXPECT_EQ(first.current(), "page 1");
}

// A player as far as escape needs it.
class ClosingPlayer : public zztest::IdlePlayer {
public:
  // Answers true, as a player that did close, so escape can report success; the count shows it was
  // asked once.
  bool close() override {
    ++closes;
    return true;
  }
  int closes = 0;
};

// The choices are tried in order: stop a playing object, zoom out of a focused one, close an inner
// player, else answer false. Each part of the test undoes the condition before it, so that the
// next choice is reached.
TEST(Presenter, EscapeStopsZoomsOutClosesAnInnerPlayerElseNO) {
  PresenterStage t;
  t.objects(1, {{"Link", "a"}});
  t.stage.load(1);
  ASSERT_TRUE(t.stage.view->presenterNext());
  // A borrowed pointer to the page's object, used to set its answers while the page stays loaded.
  auto *object = dynamic_cast<PresenterObject *>(t.stage.view->currentObjectView().get());
  ASSERT_TRUE(object);
  object->playing = true;
  EXPECT_TRUE(t.stage.view->presenterEscape());
  EXPECT_EQ(t.log.back(), "a:stop");
  // Focused in: the object zooms out.
  t.stage.view->setPrecenterZooming(true);
  object->focusOutAnswer = true;
  EXPECT_TRUE(t.stage.view->presenterEscape());
  // Then it is outlined again: an object with no place on its page hands
  // the selection to its page view, which dehighlights it.
  ASSERT_GE(t.log.size(), 2u);
  EXPECT_EQ(t.log[t.log.size() - 2], "a:focusOut");
  EXPECT_EQ(t.log.back(), "a:dehighlight");
  t.stage.view->setPrecenterZooming(false);
  // The main document: nothing to undo.
  EXPECT_FALSE(t.stage.view->presenterEscape());
  // A player is closed only when its root view is another than the one this scroll view is in.
  // With the stage's own host as root it counts as the main document and stays open.
  auto player = std::make_shared<ClosingPlayer>();
  t.stage.view->setPlayer(player);
  auto elsewhere = plat::View::create();
  LMScrollView::setRootViewOf([&](LMPlayer &) { return t.stage.host; });
  EXPECT_FALSE(t.stage.view->presenterEscape());
  LMScrollView::setRootViewOf([&](LMPlayer &) { return elsewhere; });
  EXPECT_TRUE(t.stage.view->presenterEscape());
  EXPECT_EQ(player->closes, 1);
  // The root view query is shared and captures locals of this test, so it must not outlive it.
  LMScrollView::setRootViewOf(nullptr);
}

TEST(Presenter, SelectingAnAnnotationCompletesOnceWithTheFinalCode) {
  PresenterStage t(6);
  t.objects(5, {{"Link", "far"}});
  t.stage.load(1);
  // The annotation is taken from the document and not from a view, as page 5 is not on screen and
  // has to be turned to first.
  std::shared_ptr<LMAnnotation> far = t.stage.doc->page(5)->root().at(0);
  std::vector<int> codes;
  t.stage.view->selectAnnotation(far, [&](int code) { codes.push_back(code); });
  t.settle();
  EXPECT_EQ(codes, (std::vector<int>{0}));
  EXPECT_EQ(t.stage.view->currentPageNo(), 5);
  // Shown: at once.
  codes.clear();
  // No settling follows before the check: for an annotation already shown the completion runs
  // inside the call.
  t.stage.view->selectAnnotation(far, [&](int code) { codes.push_back(code); });
  EXPECT_EQ(codes, (std::vector<int>{0}));
  // An annotation without a page: 1 once.
  codes.clear();
  // With no page to turn to, the completion gets 1 instead of 0. The loop runs before the check so
  // that a second, late call would be caught.
  t.stage.view->selectAnnotation(std::make_shared<LMAnnotation>(), [&](int code) { codes.push_back(code); });
  t.settle(2);
  EXPECT_EQ(codes, (std::vector<int>{1}));
}

} // namespace
