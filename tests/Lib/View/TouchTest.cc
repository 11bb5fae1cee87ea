// Touches on the headless window and the virtual clock: clicks, presses
// and drags on page views become taps, long touches, double taps and
// secondary clicks; the selected and draggable annotation views, taps on
// interactive views, the tap limit and the markup hit test; the scroll
// view's routing of touches that land on it, annotation touches, selection
// ownership, the players' requests and scroll locks.
#include <gtest/gtest.h>

#include <any>
#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "Lib/View/Annotation/LMAnnotationDecorator.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMScrollView.h"
#include "PageViewTestUtil.h"
#include "ViewTestUtil.h"
#include "platform/base/NotificationCenter.h"
#include "platform/layer/TilePool.h"
#include "platform/view/HeadlessWindowPeer.h"
#include "platform/view/Window.h"

namespace {

using zztest::NotificationCount;
using zztest::SizedDocument;
using zztest::Stage;
using Log = std::vector<std::string>;

// What a probe annotation view answers and records.
struct ProbeSpec {
  plat::Rect shape; // page view coordinates
  bool interactive = true;
  bool draggable = false;
  int stroke = 1; // what a hit answers
};

// Answers the page view's questions from its spec and writes every call it records as "type:what"
// into a log shared by the whole stage, so a test can compare both the calls and their order. The
// log is held by reference and has to outlive the view; the spec is a copy, so changing the
// stage's map later does not reach a view already made.
class ProbeView : public LMAnnotationView {
public:
  ProbeView(const std::shared_ptr<LMAnnotation> &a, ProbeSpec s, Log &log) : LMAnnotationView(a), spec(s), log(log) {
    setUserInteractionEnabled(true);
  }
  bool isInteraction() override { return spec.interactive; }
  // The hit size is ignored, so a hit has no tolerance around the shape: a point is either inside
  // the rectangle or answers 0.
  int isInPointHitSize(plat::Point p, double) override { return spec.shape.contains(p) ? spec.stroke : 0; }
  bool dragAble() override { return spec.draggable; }
  bool isSelected() override { return selected; }
  void deselect() override {
    selected = false;
    note("deselect");
  }
  // Calls the base class's postTouchUp by its qualified name. Going through the override would log
  // "post" as well, and a test could no longer tell which of the two entry points the page view
  // chose.
  std::shared_ptr<LMTouchCoordination> actionTouchUp(plat::Point p, std::int64_t g) override {
    note("action");
    return LMAnnotationView::postTouchUp(p, g);
  }
  std::shared_ptr<LMTouchCoordination> postTouchUp(plat::Point p, std::int64_t g) override {
    note("post");
    return LMAnnotationView::postTouchUp(p, g);
  }
  // Selection starts here and lasts past the end of the touch: touchesEnded leaves the flag alone
  // and only deselect clears it.
  void touchesBegan(const UITouchSet &, const plat::Event *) override {
    selected = true;
    note("began");
  }
  void touchesEnded(const UITouchSet &, const plat::Event *) override { note("ended"); }
  void play(const std::vector<std::string> *) override { note("play"); }
  void exTouchesBegan(const UITouchSet &, const plat::Event *) override { note("exBegan"); }

  ProbeSpec spec;
  bool selected = false;

private:
  void note(const std::string &what) { log.push_back(annotation()->type() + ":" + what); }
  Log &log;
};

// A document of 600 x 800 pages at zoom 1 in a window, its annotations
// shown by probe views.
struct TouchStage {
  explicit TouchStage(int pages = 5, const std::function<void(LMPageConfig &)> &more = {})
      : stage(SizedDocument::uniform(pages, {600, 800}), {800, 820}, [&](LMPageConfig &c) {
          // The default fitting style goes in first and the test's own settings after it, so a
          // test may override it.
          c.setPageFittingStyle(7);
          if (more) more(c);
        }) {
    // The maker is static state shared by every annotation view, and this one captures the stage.
    // It has to be in place before a page is loaded, since a view's spec is looked up when the
    // view is made. An annotation that was given no spec gets the default one.
    LMAnnotationView::setMaker([this](const std::shared_ptr<LMAnnotation> &a, const std::shared_ptr<LMPlayer> &) {
      auto found = specs.find(a.get());
      return std::make_shared<ProbeView>(a, found == specs.end() ? ProbeSpec{} : found->second, log);
    });
    window = plat::Window::create({800, 820});
    peer = std::make_unique<plat::HeadlessWindowPeer>(window, plat::Size{800, 820});
    // With the host inside a window, a page view point converted to a nil view becomes a window
    // coordinate, which is what the peer's clicks and drags take.
    window->contentView()->addSubview(stage.host);
  }
  // The maker holds a pointer to this stage, so it must not stay registered once the stage is
  // gone.
  ~TouchStage() { LMAnnotationView::setMaker(nullptr); }

  // Call it before the page is loaded, so that the page's views are made with the annotation and
  // its spec. Annotations are appended, so the order of calls is their order on the page, which
  // the markup hit test depends on. The map is keyed by address and owns nothing; the page's list
  // holds the annotation.
  std::shared_ptr<LMAnnotation> annotate(int page, const std::string &type, ProbeSpec spec) {
    auto a = std::make_shared<LMAnnotation>();
    a->setType(type);
    std::shared_ptr<LMPage> p = stage.doc->page(page);
    a->setPage(p);
    std::vector<std::shared_ptr<LMAnnotation>> all = p->getAnnotations();
    all.push_back(a);
    p->setAnnotations(all);
    specs[a.get()] = spec;
    return a;
  }
  std::shared_ptr<LMPageView> pageView(int page) { return stage.view->getPageView(page); }
  // A point of a page view in window coordinates.
  plat::Point at(int page, plat::Point p) { return pageView(page)->convertPointToView(p, nullptr); }
  // The unchecked cast holds only while the stage's own maker is registered, because that one
  // makes nothing but probe views. Answers null when the page view has no view for the annotation.
  std::shared_ptr<ProbeView> probe(int page, const std::shared_ptr<LMAnnotation> &a) {
    for (auto &v : pageView(page)->annotationViews()) {
      if (v->annotation() == a) return std::static_pointer_cast<ProbeView>(v);
    }
    return nullptr;
  }
  // Notification names are derived from the document, so a test has to observe and post under the
  // name its own document gives.
  std::string name(const char *base) const { return stage.doc->postName(base); }
  void run(double seconds) { plat::MainLoop::main().runFor(seconds); }
  // Runs the loop, then lets every tile the pages asked for be drawn and
  // delivered: a tile being drawn holds the document's loading counter, and
  // pages in a window ask for theirs before their first frame.
  void runSettled(double seconds) {
    run(seconds);
    // Delivering finished tiles may lead to requests for new ones, so one pass is not enough and
    // the loop goes on until none is outstanding. The runs of zero seconds leave the virtual clock
    // where the first run put it, which lets the lock tests count in tenths of a millisecond.
    do {
      plat::TilePool::shared().drain();
      run(0);
    } while (plat::TilePool::shared().outstanding() > 0);
  }

  Stage stage;
  std::map<const LMAnnotation *, ProbeSpec> specs;
  Log log;
  std::shared_ptr<plat::Window> window;
  std::unique_ptr<plat::HeadlessWindowPeer> peer;
};

// Notifications carry their object as an untyped pointer and this cast checks nothing, so use it
// only on notifications whose object is a touch record, such as "PageViewOneTap".
std::shared_ptr<LMTouchCoordination> recordOf(const std::shared_ptr<void> &o) {
  return std::static_pointer_cast<LMTouchCoordination>(o);
}

//----- page touches

TEST(PageTouch, AClickIsAPageRecordAtTheClickedPoint) {
  TouchStage t;
  t.stage.load(2);
  NotificationCount taps(t.name("PageViewOneTap"));
  t.peer->click(t.at(2, {120, 340}));
  ASSERT_EQ(taps.objects.size(), 1u);
  auto r = recordOf(taps.objects[0]);
  EXPECT_EQ(r->type(), LMTouchCoordinationTypePage);
  EXPECT_EQ(r->gestureType(), LMGestureTypeTap);
  EXPECT_EQ(r->pageNo(), 2);
  EXPECT_EQ(r->pointInnerView(), (plat::Point{120, 340}));
  // A page record's frame is the whole page view, not a box around the clicked point.
  EXPECT_EQ(r->frameInnerView(), t.pageView(2)->bounds());
  EXPECT_EQ(r->pageView(), t.pageView(2));
}

TEST(PageTouch, LongTouchesAndDoubleTapsOnTheVirtualClock) {
  // One way of pressing, with the reports it should lead to. Times count from just before the
  // input, and an empty list means that no report may come at all.
  struct Case {
    const char *name;
    bool longTouch, doubleTap;
    std::function<void(TouchStage &, plat::Point)> input;
    // (time of the report, gesture) of each "PageViewOneTap".
    std::vector<std::pair<double, std::int64_t>> expected;
  };
  const Case cases[] = {
      {"a 1.0 s press is a long touch; its release reports nothing",
       true,
       false,
       [](TouchStage &t, plat::Point p) {
         t.peer->mouseDown(p);
         t.run(1.0);
         t.peer->mouseUp(p);
       },
       {{1.0, LMGestureTypeLongTouch}}},
      {"a 0.999 s press is a tap at its release",
       true,
       false,
       [](TouchStage &t, plat::Point p) {
         // One millisecond short of the long touch's 1.0 s, so the timer has not fired and the
         // release still counts as a tap.
         t.peer->mouseDown(p);
         t.run(0.999);
         t.peer->mouseUp(p);
       },
       {{0.999, LMGestureTypeTap}}},
      {"with double taps a quick click is reported when the window closes",
       false,
       true,
       [](TouchStage &t, plat::Point p) {
         // The release at 0.05 s reports nothing yet, since a second press could still follow. The
         // tap arrives at 0.301 s and not at 0.351 s, so the wait is measured from the press and
         // not from the release.
         t.peer->mouseDown(p);
         t.run(0.05);
         t.peer->mouseUp(p);
       },
       {{0.301, LMGestureTypeTap}}},
      {"a slow click is reported at its release",
       false,
       true,
       [](TouchStage &t, plat::Point p) {
         // At 0.4 s the wait for a second press is already over, so the release has nothing to
         // wait for and reports at once.
         t.peer->mouseDown(p);
         t.run(0.4);
         t.peer->mouseUp(p);
       },
       {{0.4, LMGestureTypeTap}}},
      {"two presses within 0.3 s: one double tap",
       false,
       true,
       [](TouchStage &t, plat::Point p) {
         // The first click is at 0 s, the second press at 0.2 s and its release at 0.25 s, which
         // is when the double tap is reported. The list has a single entry, so the first click
         // must not show up as a tap of its own.
         t.peer->click(p);
         t.run(0.2);
         t.peer->mouseDown(p);
         t.run(0.05);
         t.peer->mouseUp(p);
       },
       {{0.25, LMGestureTypeDoubleTap}}},
      {"a drag of 2 points cancels both",
       true,
       true,
       [](TouchStage &t, plat::Point p) {
         // The button stays down for 1.2 s after the move, longer than a long touch needs, so a
         // long-touch timer left running by the drag would show up as a report.
         t.peer->mouseDown(p);
         t.peer->mouseDragged({p.x + 2, p.y});
         t.run(1.2);
         t.peer->mouseUp({p.x + 2, p.y});
       },
       {}},
  };
  for (const Case &c : cases) {
    TouchStage t(5, [&](LMPageConfig &config) {
      config.setEnableLongTouchTapEvent(c.longTouch);
      config.setEnableDoubleTouchTapEvent(c.doubleTap);
    });
    t.stage.load(1);
    std::vector<std::pair<double, std::int64_t>> seen;
    plat::MainLoop &loop = plat::MainLoop::main();
    // The main loop and its clock are shared with the tests that ran before, so times are taken
    // relative to this moment.
    const double start = loop.clock().now();
    plat::Observation o = plat::NotificationCenter::defaultCenter().addObserver(
        t.name("PageViewOneTap"), nullptr, [&](const plat::Notification &n) {
          seen.emplace_back(loop.clock().now() - start, recordOf(n.object)->gestureType());
        });
    c.input(t, t.at(1, {200, 200}));
    // Two more seconds let every pending tap or long-touch timer run out, so a surplus report is
    // caught by the count below.
    t.run(2);
    // Has to stop the test on a mismatch, because the loop below indexes the expected list by the
    // reports seen.
    ASSERT_EQ(seen.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_NEAR(seen[i].first, c.expected[i].first, 1e-6) << c.name;
      EXPECT_EQ(seen[i].second, c.expected[i].second) << c.name;
    }
  }
}

TEST(PageTouch, TheTapLimitIsTapDisOverTheSourceZoom) {
  // tapDis 1 over sourceZoom 2: a move of exactly 0.5 is no tap.
  for (double move : {0.4, 0.5}) {
    TouchStage t;
    t.stage.doc->setSourceZoom(2);
    t.stage.load(1);
    NotificationCount taps(t.name("PageViewOneTap"));
    const plat::Point p = t.at(1, {100, 100});
    t.peer->mouseDown(p);
    t.peer->mouseDragged({p.x + move, p.y});
    t.peer->mouseUp({p.x + move, p.y});
    EXPECT_EQ(taps.objects.size(), move < 0.5 ? 1u : 0u) << move;
  }
}

TEST(PageTouch, TheSelectedViewTakesItsTouchesAndATapOutsideDeselects) {
  TouchStage t;
  // A shape from 100 to 200 on both axes, interactive and draggable.
  auto a = t.annotate(1, "Stamp", {{100, 100, 100, 100}, true, true});
  t.stage.load(1);
  NotificationCount taps(t.name("PageViewOneTap"));
  NotificationCount deselects(t.name("DeselectOneTap"));
  // A press on a draggable view selects it and goes to it.
  t.peer->click(t.at(1, {150, 150}));
  EXPECT_EQ(t.pageView(1)->selectedView(), t.probe(1, a));
  // Neither "action" nor "post" is logged: the selected view gets the raw touches, and the page
  // view's tap handling is bypassed.
  EXPECT_EQ(t.log, (Log{"Stamp:began", "Stamp:ended"}));
  // A click outside: deselected, "DeselectOneTap" of type 3.
  t.log.clear();
  t.peer->click(t.at(1, {400, 400}));
  EXPECT_EQ(t.log, (Log{"Stamp:deselect"}));
  ASSERT_EQ(deselects.objects.size(), 1u);
  EXPECT_EQ(recordOf(deselects.objects[0])->type(), LMTouchCoordinationTypeDeselect);
  EXPECT_EQ(t.pageView(1)->selectedView(), nullptr);
  EXPECT_TRUE(taps.objects.empty());
  // Selected again; a drag that ends outside only deselects.
  t.peer->click(t.at(1, {150, 150}));
  t.log.clear();
  // Both ends lie outside the shape and the move is far beyond a tap, so the view is deselected
  // but "DeselectOneTap" is not posted again: its count stays at the one from the click.
  t.peer->drag(t.at(1, {400, 400}), t.at(1, {450, 420}));
  EXPECT_EQ(t.log, (Log{"Stamp:deselect"}));
  EXPECT_EQ(deselects.objects.size(), 1u);
  // Selected again; a drag from outside that ends inside reports to it.
  t.peer->click(t.at(1, {150, 150}));
  t.log.clear();
  // Starts at x 300, outside the shape, and ends at 150, inside it. The end point decides: the
  // view is told through postTouchUp and is not deselected.
  t.peer->drag(t.at(1, {300, 150}), t.at(1, {150, 150}));
  EXPECT_EQ(t.log, (Log{"Stamp:post"}));
  EXPECT_TRUE(taps.objects.empty());
}

// A page whose text lies in its upper half: a caret snaps to the 10-point
// column left of the point, on the line at y 100.
class TextPage : public LMPage {
public:
  using LMPage::LMPage;
  // Answers false below y 400, where there is no text, and leaves the selection untouched. At y
  // 400 itself there is text, which the second drag of the test below relies on.
  std::optional<bool> textCaret(const std::shared_ptr<LMTextSelection> &s) override {
    if (s->pt1().y > 400) return false;
    plat::Path caret;
    // The box is 2 wide and 12 high from y 94, so its centre is one point right of the column at y
    // 100. For a point at x 153.75 the column is 150 and the centre (151, 100).
    caret.addRect({std::floor(s->pt1().x / 10) * 10, 94, 2, 12});
    // Both ends get the same caret, so a new selection begins empty, with its two points at one
    // place.
    s->setPathStartCaret(caret);
    s->setPathEndCaret(caret);
    return true;
  }
};

// The caret-handle overlay a drag over text starts, recording what it is
// told.
class OverlayProbe : public LMPageTextOverlay {
public:
  // Keeps the selection it was made with, so the test can read the points the page view set on it
  // after the drag is over.
  OverlayProbe(std::shared_ptr<LMTextSelection> s, Log &l) : selection(std::move(s)), log(l) {}
  void touchesBegan(const UITouchSet &, const plat::Event *) override { log.push_back("overlay:began"); }
  void touchesMoved(const UITouchSet &, const plat::Event *) override { log.push_back("overlay:moved"); }
  void touchesEnded(const UITouchSet &, const plat::Event *) override { log.push_back("overlay:ended"); }
  void touchesCancelled(const UITouchSet &, const plat::Event *) override { log.push_back("overlay:cancelled"); }
  void deselect() override { log.push_back("overlay:deselect"); }
  int touch() const override { return handle; }
  // The chosen handle is logged as well as stored, because the test checks that it is set after
  // the overlay's touchesBegan and before its first move.
  void setTouch(int t) override {
    handle = t;
    log.push_back("overlay:touch " + std::to_string(t));
  }
  std::shared_ptr<LMMarkupAnnotationParam> param() override { return nullptr; }
  std::shared_ptr<plat::View> view() override { return shown; }

  std::shared_ptr<LMTextSelection> selection;
  std::shared_ptr<plat::View> shown = plat::View::create();
  int handle = 0;
  Log &log;
};

TEST(PageTouch, ADragOverTextStartsASelectionWhoseEndHandleFollows) {
  TouchStage t;
  auto page = std::make_shared<TextPage>(t.stage.doc, 1);
  // This page is built by the test and not by the document, so its bounds are set by hand. It has
  // to replace page 1 before the load, or the page view would be made on the document's own page.
  page->setBounds({0, 0, 600, 800});
  t.stage.doc->pages[1] = page;
  std::vector<std::shared_ptr<OverlayProbe>> made;
  // Another static maker. It captures locals of this test, so it is reset at the end.
  LMPageView::setTextOverlayMaker([&](LMPageView &, const std::shared_ptr<LMTextSelection> &s) {
    made.push_back(std::make_shared<OverlayProbe>(s, t.log));
    return made.back();
  });
  t.stage.load(1);
  NotificationCount taps(t.name("PageViewOneTap"));
  // A drag that starts where there is no text tries again at each move.
  const struct {
    // Each drag takes four moves. The first goes right in steps of 48.75 and finds text at x
    // 153.75, so the caret is at 151 and three moves remain. The second goes up through y 450,
    // 400, 350 and 300; text begins at 400, the second move, so two remain. The third stays below
    // 500 and finds none.
    plat::Point from, to;
    bool selects;
    plat::Point caret; // the centre of the caret at the first move over text
    int moves;         // moves the overlay receives after its beginning
  } cases[] = {{{105, 103}, {300, 110}, true, {151, 100}, 3},
               {{105, 500}, {105, 300}, true, {101, 100}, 2},
               {{105, 500}, {300, 510}, false, {}, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.from.y);
    t.log.clear();
    made.clear();
    t.peer->drag(t.at(1, c.from), t.at(1, c.to), 4);
    // Gives anything still waiting on the clock the time to report, so the check that a drag is no
    // tap also covers late ones.
    t.run(1);
    if (c.selects) {
      ASSERT_EQ(made.size(), 1u);
      // Begun at the first move past the slop over text, the end handle
      // taken; every later move and the end go to the overlay.
      Log expected{"overlay:began", "overlay:touch 2"};
      expected.insert(expected.end(), c.moves, "overlay:moved");
      expected.push_back("overlay:ended");
      EXPECT_EQ(t.log, expected);
      const std::shared_ptr<LMTextSelection> &s = made[0]->selection;
      EXPECT_EQ(s->pageNo(), 1);
      EXPECT_TRUE(s->textPick() && s->characterPick());
      // The caret comes from the move that found the text, not from where the button went down: in
      // the first drag a caret at the press, x 105, would have its centre at 101.
      EXPECT_EQ(s->pt1(), c.caret) << s->pt1().x << "," << s->pt1().y;
      EXPECT_EQ(s->pt2(), c.caret);
      EXPECT_EQ(t.pageView(1)->textTouchMakerView(), made[0]);
      // All the drags share one stage, so the selection is dropped before the next one starts.
      // Whatever this logs is cleared at the top of the loop.
      t.pageView(1)->deselect();
    } else {
      EXPECT_TRUE(made.empty());
      EXPECT_TRUE(t.log.empty());
    }
    EXPECT_TRUE(taps.objects.empty()) << "a drag is no tap";
  }
  LMPageView::setTextOverlayMaker(nullptr);
}

TEST(PageTouch, ATapOnAnInteractiveViewActsOrOnlyReports) {
  for (bool reportOnly : {false, true}) {
    TouchStage t(5, [&](LMPageConfig &c) { c.setDisableTouchTapEventDirectPlay(reportOnly); });
    // This shape spans 50 to 150 and the next one 80 to 180. The click at (100, 100) lies in both
    // and goes to the interactive one, although the other was added later. The click at (170, 170)
    // lies only in the second, which does not take it, so the page reports the tap.
    t.annotate(1, "Link", {{50, 50, 100, 100}});
    t.annotate(1, "Link", {{80, 80, 100, 100}, false}); // not interactive
    t.stage.load(1);
    NotificationCount taps(t.name("PageViewOneTap"));
    NotificationCount ups(t.name("AnnotationTouchUp"));
    t.peer->click(t.at(1, {100, 100}));
    // The setting changes only which entry point is called. "AnnotationTouchUp" is posted once in
    // both cases, so a listener hears of the tap whether or not the view acted on it.
    EXPECT_EQ(t.log, (Log{reportOnly ? "Link:post" : "Link:action"}));
    ASSERT_EQ(ups.objects.size(), 1u);
    auto r = recordOf(ups.objects[0]);
    EXPECT_EQ(r->type(), LMTouchCoordinationTypeObject);
    EXPECT_EQ(r->pointInnerView(), (plat::Point{100, 100}));
    EXPECT_TRUE(taps.objects.empty());
    // Not on the interactive one: a page record.
    t.peer->click(t.at(1, {170, 170}));
    EXPECT_EQ(taps.objects.size(), 1u);
  }
}

TEST(PageTouch, ASecondaryClickOverAnAnnotationIsAPageRecord) {
  TouchStage t;
  t.annotate(1, "Link", {{50, 50, 100, 100}});
  t.stage.load(1);
  NotificationCount taps(t.name("PageViewOneTap"));
  // The link under the point is interactive and would take a primary click; the secondary one
  // passes it by and its log stays empty.
  t.peer->click(t.at(1, {100, 100}), 1); // the secondary button
  ASSERT_EQ(taps.objects.size(), 1u);
  auto r = recordOf(taps.objects[0]);
  EXPECT_EQ(r->gestureType(), LMGestureTypeSecondaryClick);
  EXPECT_EQ(r->type(), LMTouchCoordinationTypePage);
  EXPECT_EQ(r->pointInnerView(), (plat::Point{100, 100}));
  EXPECT_TRUE(t.log.empty());
}

TEST(PageTouch, TheLastMarkupUnderThePointWins) {
  TouchStage t;
  t.annotate(1, "Ink", {{0, 0, 200, 200}, true, false, 3});
  auto second = t.annotate(1, "Square", {{100, 100, 200, 200}, true, false, 2});
  t.annotate(1, "Link", {{0, 0, 600, 800}}); // not markup
  t.stage.load(1);
  // A start value that neither outcome leaves behind, so the checks show that the stroke is
  // written on a hit and on a miss.
  int stroke = 7;
  // The point lies in both the ink and the square, and the square was added later. The link covers
  // the whole page and comes last of all, yet it is skipped because it is not markup.
  EXPECT_EQ(t.pageView(1)->hitTestMarkupAnnotation({150, 150}, &stroke, 1), second);
  // The square's view answers 2 and the caller gets 1, so the value handed out is not the view's
  // raw answer. A miss gives -1.
  EXPECT_EQ(stroke, 1);
  EXPECT_EQ(t.pageView(1)->hitTestMarkupAnnotation({500, 500}, &stroke, 1), nullptr);
  EXPECT_EQ(stroke, -1);
}

//----- routing in the scroll view

TEST(Routing, MarginsAndBlankSlotsReachNoPageViewAndOutsideTheNearestOne) {
  TouchStage t(5, [](LMPageConfig &c) {
    c.setDisplayPageCount(2);
    c.setBlankPageCount(1);
  });
  t.stage.load(1);
  auto group = t.stage.view->getPageGroupView(1); // (blank, 1)
  ASSERT_TRUE(group);
  const plat::Rect f = group->frame();
  auto zoom = t.stage.view->zoomView();
  // These points are in the zoom view's coordinates, the same space as the group's frame. Half a
  // point inside the corner is within the group but still on no page, which gives null and not the
  // nearest page view; only a point outside every group falls back to that.
  EXPECT_EQ(t.stage.view->getPageViewWithTouchPoint({f.minX() + 0.5, f.minY() + 0.5}), nullptr) << "margin";
  EXPECT_EQ(t.stage.view->getPageViewWithTouchPoint({f.minX() + 100, f.minY() + 100}), nullptr) << "blank slot";
  EXPECT_EQ(t.stage.view->getPageViewWithTouchPoint({f.maxX() - 100, f.minY() + 100}), t.pageView(1));
  EXPECT_EQ(t.stage.view->getPageViewWithTouchPoint({f.minX() - 50, f.maxY() + 500}), t.pageView(1))
      << "outside every group: the nearest";
  // A click in the blank slot reaches the scroll view and no page.
  NotificationCount taps(t.name("PageViewOneTap"));
  t.peer->click(zoom->convertPointToView({f.minX() + 100, f.minY() + 100}, nullptr));
  EXPECT_TRUE(taps.objects.empty());
}

class MakerProbe : public UIResponder {
public:
  explicit MakerProbe(Log &log) : log(log) {}
  void touchesBegan(const UITouchSet &, const plat::Event *) override { log.push_back("maker:began"); }
  void touchesEnded(const UITouchSet &, const plat::Event *) override { log.push_back("maker:ended"); }
  Log &log;
};

TEST(Routing, WithAMarkupMakerAShortClickPostsThePageTapFirst) {
  // With a move of 0 the press and the release are at one point and count as a click; 5 points are
  // too many for that.
  for (double move : {0.0, 5.0}) {
    TouchStage t;
    t.stage.load(1);
    auto maker = std::make_shared<MakerProbe>(t.log);
    // The maker is a local of the test and stays alive until the checks are done.
    t.stage.view->setTouchMaker(maker);
    plat::Observation o = plat::NotificationCenter::defaultCenter().addObserver(
        t.name("PageViewOneTap"), nullptr,
        [&](const plat::Notification &n) { t.log.push_back("tap " + std::to_string(recordOf(n.object)->pageNo())); });
    // The scroll view sees the click in the view's margin.
    const plat::Point p = t.stage.view->convertPointToView({20, 400}, nullptr);
    t.peer->drag(p, {p.x + move, p.y}, 1);
    if (move == 0) {
      // The page tap comes between the maker's begin and end, so listeners hear of it before the
      // maker finishes its touch. Page 1 is reported although the click lies in the margin.
      EXPECT_EQ(t.log, (Log{"maker:began", "tap 1", "maker:ended"}));
    } else {
      EXPECT_EQ(t.log, (Log{"maker:began", "maker:ended"}));
    }
  }
}

// Posts an annotation touch as annotation views do.
void postAnnotationTouch(TouchStage &t, const char *base, const std::shared_ptr<LMAnnotationView> &v,
                         plat::Point inPage) {
  // The touch set points to this local event, so receivers have to be done with it by the time the
  // post returns. Whether the touch begins or ends is told by the notification's name; the event
  // is a press in both cases.
  plat::Event e(plat::EventType::LeftMouseDown, t.at(1, inPage), plat::MainLoop::main().clock().now());
  e.setWindow(t.window);
  UITouchSet touches{&e};
  plat::NotificationCenter::defaultCenter().post(
      t.name(base), v, {{"touches", touches}, {"event", static_cast<const plat::Event *>(&e)}});
}

TEST(Routing, AnnotationTouchesLockZoomAndScrollUnlessMediaOrHandedOver) {
  TouchStage t;
  // The square spans 200 to 250 and the link 150 to 350, so (220, 220) is on the square, while
  // (160, 160) misses it and lies on the link alone.
  auto media = t.annotate(1, "Screen", {{0, 0, 100, 100}});
  auto shape = t.annotate(1, "Square", {{200, 200, 50, 50}});
  auto beneath = t.annotate(1, "Link", {{150, 150, 200, 200}});
  t.stage.load(1);
  LMScrollView &view = *t.stage.view;
  // Media: never.
  postAnnotationTouch(t, "AnnotationTouchBegin", t.probe(1, media), {50, 50});
  // Longer than the 0.3 s after which a touch on a shape locks, so a lock that was merely delayed
  // would be seen.
  t.run(0.5);
  EXPECT_FALSE(view.disableZoom());
  EXPECT_TRUE(view.isScrollEnabled());
  // On the shape: locked after 0.3 s, unlocked at the end.
  postAnnotationTouch(t, "AnnotationTouchBegin", t.probe(1, shape), {220, 220});
  // Together with the next run this straddles the delay: at 0.2999 s scrolling is still free, at
  // 0.3001 s it is locked.
  t.run(0.2999);
  EXPECT_TRUE(view.isScrollEnabled());
  t.run(0.0002);
  EXPECT_TRUE(view.disableZoom());
  EXPECT_FALSE(view.isScrollEnabled());
  // The loop does not run between the post and the checks: the unlock is immediate, unlike the
  // lock.
  postAnnotationTouch(t, "AnnotationTouchEnd", t.probe(1, shape), {220, 220});
  EXPECT_FALSE(view.disableZoom());
  EXPECT_TRUE(view.isScrollEnabled());
  // Outside the shape: handed to the interactive view beneath, no lock.
  t.log.clear();
  // The touch names the square's view, but its point is outside the square, so the view's own
  // shape decides and not who sent the notification.
  postAnnotationTouch(t, "AnnotationTouchBegin", t.probe(1, shape), {160, 160});
  EXPECT_EQ(t.log, (Log{"Link:exBegan"}));
  EXPECT_EQ(t.pageView(1)->selectedNextView(), t.probe(1, beneath));
  t.run(0.5);
  EXPECT_TRUE(view.isScrollEnabled());
}

TEST(Routing, OneSelectionOwnerAtATime) {
  TouchStage t;
  t.stage.load(1);
  // Any object can own a selection. Only its identity is compared, so two plain integers will do.
  auto first = std::make_shared<int>(1), second = std::make_shared<int>(2);
  plat::NotificationCenter &centre = plat::NotificationCenter::defaultCenter();
  centre.post(t.name("SelectionBegin"), first);
  EXPECT_FALSE(t.stage.view->isScrollEnabled());
  centre.post(t.name("SelectionBegin"), second);
  EXPECT_EQ(t.stage.view->selectionObject(), first) << "a second begin is ignored";
  centre.post(t.name("SelectionEnd"), second);
  EXPECT_EQ(t.stage.view->selectionObject(), first) << "a foreign end is ignored";
  EXPECT_FALSE(t.stage.view->isScrollEnabled());
  centre.post(t.name("SelectionEnd"), first);
  EXPECT_EQ(t.stage.view->selectionObject(), nullptr);
  EXPECT_TRUE(t.stage.view->isScrollEnabled());
}

// An owner of a selection that answers touches, as a dragging decorator does.
class OwnerProbe : public LMAnnotationDecorator {
public:
  // Only the shape and the touch methods matter here; the other overrides are there because the
  // interface requires them.
  OwnerProbe(plat::Rect shape, Log &log) : shape(shape), log(log) {}
  LMDecoratorKind kind() const override { return LMDecoratorKind::Markup; }
  std::int64_t playState() const override { return 0; }
  bool isDisabled() const override { return false; }
  bool isEventAble() const override { return false; }
  void setIsEventAble(bool) override {}
  std::string action() const override { return ""; }
  void setAction(std::string) override {}
  std::shared_ptr<LMPlayer> player() const override { return nullptr; }
  void setPlayer(const std::shared_ptr<LMPlayer> &) override {}
  void playWithTouchPoint(plat::Point) override {}
  void pause() override {}
  void stop() override {}
  void resume() override {}
  void finish() override {}
  void operationWithTouchPoint(plat::Point) override {}
  void resetEvent() override {}
  bool isPlaying() override { return false; }
  bool isPause() override { return false; }
  bool hasMouseOverEvent() override { return false; }
  int isInPoint(plat::Point p) override { return shape.contains(p) ? 1 : 0; }
  void touchesBegan(const UITouchSet &, const plat::Event *) override { log.push_back("owner:began"); }
  void touchesMoved(const UITouchSet &, const plat::Event *) override { log.push_back("owner:moved"); }
  void touchesEnded(const UITouchSet &, const plat::Event *) override { log.push_back("owner:ended"); }
  plat::Rect shape;
  Log &log;
};

TEST(Routing, TouchesOnTheScrollViewReachTheSelectionOwnerOrEndItsSelection) {
  struct Case {
    const char *name;
    bool withTouches;   // the begin names the owner's touch entry points
    plat::Point inPage; // where the touch goes down and up
    Log owner;          // what the owner receives
    bool stillOwned;
    std::size_t pageTaps;
  };
  // The owner's shape spans 100 to 150, so (120, 120) is inside. Inside, the owner gets the
  // touches and the page hears nothing. Outside, the selection ends and the page still gets its
  // tap. An owner known by identity alone gets no touches, keeps its selection, and the page
  // reports the tap.
  const std::vector<Case> cases = {
      {"inside", true, {120, 120}, {"owner:began", "owner:moved", "owner:ended"}, true, 0},
      {"outside", true, {400, 400}, {}, false, 1},
      {"identity only", false, {120, 120}, {}, true, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TouchStage t;
    t.stage.load(1);
    LMScrollView &view = *t.stage.view;
    auto owner = std::make_shared<OwnerProbe>(plat::Rect{100, 100, 50, 50}, t.log);
    std::map<std::string, std::any> info;
    // std::any is matched by exact type, so the owner has to be stored as a pointer to the
    // decorator base class. A pointer to OwnerProbe would not be recognised by a reader that asks
    // for the base.
    if (c.withTouches) info[LMScrollView::kSelectionOwnerTouchesKey] = std::shared_ptr<LMAnnotationDecorator>(owner);
    plat::NotificationCenter::defaultCenter().post(t.name("SelectionBegin"), owner, info);
    ASSERT_EQ(view.selectionObject(), owner);
    NotificationCount taps(t.name("PageViewOneTap"));
    const auto now = plat::MainLoop::main().clock().now();
    // The three events share one point and one time, so the touch has neither length nor duration
    // and qualifies as a tap wherever the page gets to see it.
    plat::Event down(plat::EventType::LeftMouseDown, t.at(1, c.inPage), now);
    plat::Event drag(plat::EventType::LeftMouseDragged, t.at(1, c.inPage), now);
    plat::Event up(plat::EventType::LeftMouseUp, t.at(1, c.inPage), now);
    for (plat::Event *e : {&down, &drag, &up}) e->setWindow(t.window);
    // Calls the scroll view directly, so the window's hit testing does not choose another view for
    // the touch.
    view.touchesBegan({&down}, &down);
    view.touchesMoved({&drag}, &drag);
    view.touchesEnded({&up}, &up);
    t.run(0.5);
    EXPECT_EQ(t.log, c.owner);
    EXPECT_EQ(view.selectionObject() != nullptr, c.stillOwned);
    // Scrolling is held for as long as the selection has an owner, and ending the selection from a
    // touch has to release it as well.
    EXPECT_EQ(view.isScrollEnabled(), !c.stillOwned);
    EXPECT_EQ(taps.objects.size(), c.pageTaps);
  }
}

TEST(AnnotationTouchCancel, KeysGoBackToTheScrollView) {
  TouchStage t;
  // Replaces the stage's maker so that the annotation gets a view of the library's own. The
  // stage's probe lookup must not be used in this test, since its cast expects probe views.
  LMAnnotationView::setMaker(&LMAnnotationView::initWithAnnotation);
  auto a = t.annotate(1, "Link", {{100, 100, 50, 50}});
  // The shape given to annotate is read only by probe views, so the annotation needs bounds of its
  // own.
  a->setBounds({100, 100, 50, 50});
  t.stage.load(1);
  std::shared_ptr<LMAnnotationView> v = LMAnnotationView::viewOf(a);
  ASSERT_TRUE(v);
  auto editor = plat::View::create({0, 0, 10, 10});
  t.window->contentView()->addSubview(editor);
  // Moves the keys away from the scroll view first; otherwise the last check could pass without
  // the cancel having done anything.
  ASSERT_TRUE(t.window->makeFirstResponder(editor.get()));
  // A cancel may come without touches and without an event, and the keys have to return all the
  // same.
  v->touchesCancelled({}, nullptr);
  EXPECT_EQ(t.window->firstResponder(), static_cast<plat::Responder *>(t.stage.view.get()));
}

TEST(Routing, NextPlayOnlyOnScreen) {
  TouchStage t;
  auto here = t.annotate(1, "Screen", {{0, 0, 10, 10}});
  t.stage.load(1);
  auto away = std::make_shared<LMAnnotation>();
  away->setType("Screen");
  // This annotation names page 5 but is not in that page's list. With page 1 loaded it is not on
  // screen, so the request is dropped and the view does not scroll to it.
  away->setPage(t.stage.doc->page(5));
  plat::NotificationCenter::defaultCenter().post(t.name("DoNextPlay"), away);
  EXPECT_TRUE(t.log.empty());
  plat::NotificationCenter::defaultCenter().post(t.name("DoNextPlay"), here);
  EXPECT_EQ(t.log, (Log{"Screen:play"}));
}

// The presenter's current object, recording what it is sent.
class PresenterProbe : public UIView, public LMView, public LMViewPresenter {
public:
  // Logs the clearing call alone; the other overrides answer what the interfaces need.
  explicit PresenterProbe(Log &l) : log(l) {}
  bool isInteraction() override { return true; }
  void preSelectObject() override {}
  void preSelectObjectClear() override { log.push_back("current:preSelectObjectClear"); }
  void unmaskObject() override {}
  bool presenterPlay() override { return true; }
  Log &log;
};

TEST(Routing, AutoAudioPlaysClearThePresentersObjectFirstAndComeToThePage) {
  for (const char *name : {"DoNextAutoAudioPlay", "DoPrevAutoAudioPlay"}) {
    SCOPED_TRACE(name);
    TouchStage t;
    auto here = t.annotate(1, "Screen", {{0, 0, 10, 10}});
    // On page 4 and not on screen at first, so playing it takes a page change.
    auto later = t.annotate(4, "Sound", {{0, 0, 10, 10}});
    t.stage.load(1);
    auto current = std::make_shared<PresenterProbe>(t.log);
    t.stage.view->setCurrentObjectView(current);
    auto link = std::make_shared<LMLink>();
    link->setAnnotation(here);
    plat::NotificationCenter::defaultCenter().post(t.name(name), link);
    // The order matters: the presenter's object is cleared before the new one starts to play, and
    // the scroll view then lets go of it.
    EXPECT_EQ(t.log, (Log{"current:preSelectObjectClear", "Screen:play"}));
    EXPECT_EQ(t.stage.view->currentObjectView(), nullptr);
    // Off screen: the page comes first, then the play; nothing to clear.
    t.log.clear();
    link->setAnnotation(later);
    plat::NotificationCenter::defaultCenter().post(t.name(name), link);
    // The page change takes several turns of the loop, so the stage is settled until the play is
    // logged. The bound of 200 makes a play that never comes fail the check below and not hang the
    // test.
    for (int i = 0; i < 200 && t.log.empty(); ++i) t.stage.settle();
    EXPECT_EQ(t.log, (Log{"Sound:play"}));
    EXPECT_EQ(t.stage.view->currentPageNo(), 4);
  }
}

//----- scroll locks

std::shared_ptr<LMAnnotationView> lockingView(TouchStage &t, int milliseconds) {
  // The annotation belongs to page 1 but is not put in its list. The lock tests below pass the
  // view straight into the post and keep no reference, so a lock has to run its full time without
  // the test holding its sender.
  auto a = std::make_shared<LMAnnotation>();
  a->setType("Square");
  a->setPage(t.stage.doc->page(1));
  a->setLockDuration(milliseconds);
  return LMAnnotationView::create(a, nullptr);
}

TEST(ScrollLock, HoldsInputAndTheLoadingCounterForItsDuration) {
  TouchStage t;
  t.stage.load(1);
  t.runSettled(1); // the load's own holds end first
  LMScrollView &view = *t.stage.view;
  // Locks are measured against this count and not against zero, so it has to be read after the
  // load has settled.
  const int base = t.stage.doc->loading();
  auto v = lockingView(t, 1500);
  plat::NotificationCenter::defaultCenter().post(t.name("ScrollLock"), v);
  EXPECT_FALSE(view.isScrollEnabled());
  EXPECT_FALSE(view.isUserInteractionEnabled());
  EXPECT_EQ(t.stage.doc->loading(), base + 1);
  // 1500 ms is 1.5 s: the runs stop at 1.4999 s, still locked, and at 1.5001 s, unlocked. Settling
  // the tiles matters here because a tile being drawn would raise the same counter.
  t.runSettled(1.4999);
  EXPECT_FALSE(view.isScrollEnabled());
  EXPECT_EQ(t.stage.doc->loading(), base + 1);
  t.runSettled(0.0002);
  EXPECT_TRUE(view.isScrollEnabled());
  EXPECT_TRUE(view.isUserInteractionEnabled());
  EXPECT_EQ(t.stage.doc->loading(), base);
}

TEST(ScrollLock, OverlappingLocksEndWithTheLastOne) {
  TouchStage t;
  t.stage.load(1);
  t.runSettled(1); // the load's own holds end first
  LMScrollView &view = *t.stage.view;
  const int base = t.stage.doc->loading();
  plat::NotificationCenter::defaultCenter().post(t.name("ScrollLock"), lockingView(t, 2000));
  t.runSettled(0.5);
  plat::NotificationCenter::defaultCenter().post(t.name("ScrollLock"), lockingView(t, 1000));
  t.runSettled(1.0); // the first lock ends at 2.0, the second at 1.5
  EXPECT_FALSE(view.isScrollEnabled()) << "the lock ending first does not unlock";
  // The clock now stands at 1.5 s, where the second lock ends. One lock left shows that a timer
  // due exactly at the end of a run has fired, and that the count, not the latest lock to end,
  // decides when scrolling returns.
  EXPECT_EQ(view.scrollLocks(), 1);
  t.runSettled(0.5);
  EXPECT_TRUE(view.isScrollEnabled());
  EXPECT_EQ(t.stage.doc->loading(), base);
}

TEST(ScrollLock, BadDurationsAreBoundedOrIgnoredAndClosingEndsEveryLock) {
  // Durations are in milliseconds and the expected length in seconds. Anything above 60 s is cut
  // to 60, so 60001 and INT_MAX last equally long; zero and negative durations do not lock at all.
  const struct {
    int milliseconds;
    bool locks;
    double lasts;
  } cases[] = {{INT_MAX, true, 60}, {-5, false, 0}, {0, false, 0}, {60001, true, 60}, {1, true, 0.001}};
  for (const auto &c : cases) {
    TouchStage t;
    t.stage.load(1);
    t.runSettled(1);
    const int base = t.stage.doc->loading();
    plat::NotificationCenter::defaultCenter().post(t.name("ScrollLock"), lockingView(t, c.milliseconds));
    EXPECT_EQ(t.stage.view->isScrollEnabled(), !c.locks) << c.milliseconds;
    if (c.locks) {
      // For the 1 ms lock this runs to 0.0009 s, still locked, and the next run to 0.0011 s,
      // unlocked.
      t.runSettled(c.lasts - 0.0001);
      EXPECT_FALSE(t.stage.view->isScrollEnabled()) << c.milliseconds;
      t.runSettled(0.0002);
    }
    EXPECT_TRUE(t.stage.view->isScrollEnabled()) << c.milliseconds;
    EXPECT_EQ(t.stage.doc->loading(), base) << c.milliseconds;
  }
  TouchStage t;
  t.stage.load(1);
  t.runSettled(1);
  const int base = t.stage.doc->loading();
  // Each lock raises the loading counter by one, even with the same duration and the same moment.
  for (int i = 0; i < 3; ++i)
    plat::NotificationCenter::defaultCenter().post(t.name("ScrollLock"), lockingView(t, 30000));
  EXPECT_EQ(t.stage.doc->loading(), base + 3);
  t.stage.view->close();
  EXPECT_EQ(t.stage.doc->loading(), base) << "closing waits for no lock";
  EXPECT_TRUE(t.stage.view->isScrollEnabled());
  // Runs past the 30 s the locks would have lasted. A timer that survived the close would lower
  // the counter a second time and bring it below the base.
  t.runSettled(31);
  EXPECT_EQ(t.stage.doc->loading(), base) << "the ended locks lower nothing later";
}

TEST(TouchBadInput, EventsAtWildPointsReachNothingAndLeaveTheViewSound) {
  TouchStage t;
  t.stage.load(1);
  NotificationCount taps(t.name("PageViewOneTap"));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (plat::Point p : {plat::Point{nan, 10}, plat::Point{10, nan}, plat::Point{1e12, 1e12}, plat::Point{-1e12, 5}}) {
    t.peer->click(p);
    // The sum keeps NaN as NaN and takes 1e12 to 2e12, but from -1e12 it gives 0, so that drag
    // comes in from far outside and ends at the window's edge.
    t.peer->drag(p, {p.x + 1e12, p.y}, 3);
    t.peer->wheel(p, 1e12, nan, true);
    t.peer->pinch(p, 1e6);
    t.peer->wheel(p, 0, 50, false, plat::EventPhase::None, plat::ControlKey);
  }
  // From inside the page out to the wild points, and wild deltas inside.
  const plat::Point inside = t.at(1, {300, 400});
  for (plat::Point p : {plat::Point{nan, nan}, plat::Point{1e12, -1e12}}) {
    // The press is on the page and only the later points are wild, so the page view is already
    // tracking the touch when it meets a NaN or a huge distance. It must not be taken for a tap.
    t.peer->drag(inside, p, 2);
    t.peer->wheel(inside, 1e12, nan, true);
    t.peer->wheel(inside, -1e12, 1e12, true);
  }
  t.peer->pinch(inside, 1e6);
  t.peer->pinch(inside, -1);
  t.run(1);
  EXPECT_TRUE(taps.objects.empty());
  // A NaN zoom would fail this comparison too, since NaN is not less than or equal to anything.
  EXPECT_LE(t.stage.view->zoomScale(), t.stage.view->maximumZoomScale());
  const plat::Point o = t.stage.view->contentOffset();
  // One NaN or infinite delta that got into the offset would stay in every sum made from it, so
  // both coordinates have to be finite after all the input.
  EXPECT_TRUE(std::isfinite(o.x) && std::isfinite(o.y));
  EXPECT_TRUE(std::isfinite(t.stage.view->zoomScale()));
}

} // namespace
