// Markup edited in place through the real markup decorator on a page view:
// hit distance and hit tests, selection and its notifications, display
// paths, the gestures with their single commit, free text and the pen.
#include <gtest/gtest.h>

#include <any>

#include "Lib/View/LMScrollView.h"

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ControlTestUtil.h"
#include "Lib/Control/Decorator/CenterTextLayer.h"
#include "Lib/Control/Decorator/LMMarkupDecorator.h"
#include "Lib/Control/Decorator/TrackerView.h"
#include "Lib/Control/LMControl.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/View/Annotation/LMLabel.h"
#include "Lib/View/LMPageView.h"
#include "NotificationCount.h"
#include "platform/base/NotificationCenter.h"
#include "platform/graphics/Screen.h"
#include "platform/layer/ShapeLayer.h"
#include "platform/view/Window.h"

namespace zzcontrol {
namespace {

using PathList = LMAnnotation::PathList;
using zztest::NotificationCount;

// A page that notes every commit the model makes.
class CommitPage : public RefPage {
public:
  using RefPage::RefPage;
  // The commit overrides record the annotation's state at the moment of the call and report
  // success without calling the base page. An annotation without point lists is recorded as an
  // empty list, so the number of entries still equals the number of calls.
  bool syncPathList(const std::shared_ptr<LMAnnotation> &a) override {
    pathCommits.push_back(a->pathList().value_or(PathList{}));
    return true;
  }
  bool syncBounds(const std::shared_ptr<LMAnnotation> &a) override {
    boundsCommits.push_back(a->getBounds());
    return true;
  }
  std::optional<bool> updateContentsModify(const std::shared_ptr<LMAnnotation> &a, bool) override {
    contents.push_back(a->getContents().value_or(""));
    return true;
  }
  std::optional<bool> updateBoundsModify(const std::shared_ptr<LMAnnotation> &a, bool) override {
    boundsUpdates.push_back(a->getBounds());
    return true;
  }
  // Counts the commits that gestures make. Contents and bounds written by a text edit go to the
  // other two vectors and are left out.
  std::size_t commits() const { return pathCommits.size() + boundsCommits.size(); }
  std::vector<PathList> pathCommits;
  std::vector<plat::Rect> boundsCommits;
  std::vector<std::string> contents;
  std::vector<plat::Rect> boundsUpdates;
};

// Two 600 x 800 pages at zoom 1 in a headless window, the control
// library's decorators registered.
struct EditStage {
  explicit EditStage(double hitDistance = 20) {
    config = std::make_shared<LMPageConfig>();
    config->setPageFittingStyle(7);
    config->setHitDistance(hitDistance);
    doc = SizedDocument::make(SizedDocument::uniform(2, {600, 800}), config);
    // Replaces the document's own pages with recording ones before the scroll view is created from
    // the document. The vector counts from 0, so pages[0] is page 1.
    for (int n : {1, 2}) {
      auto p = std::make_shared<CommitPage>(doc, n);
      p->setBounds({0, 0, 600, 800});
      doc->pages[n] = p;
      pages.push_back(p);
    }
    window = plat::Window::create({800, 820});
    host = plat::View::create({0, 0, 800, 820});
    window->contentView()->addSubview(host);
    view = LMScrollView::create(doc, nullptr, host->bounds());
    host->addSubview(view);
    // The block is kept in a member so that it lives as long as the stage. It collects the type
    // number of each report, which lets a test check how many steps were reported and of what
    // kind.
    modifying = std::make_shared<LMScrollView::AnnotationBlock>(
        [this](const std::shared_ptr<LMTouchActionAnnotationParam> &a) { reports.push_back(a->type()); });
    view->setModifingAnnotation(modifying);
    // The maker and the kinds have to be in place before load() shows the page, since the
    // annotation views and their decorators are made from them.
    LMAnnotationView::setMaker(&LMAnnotationView::initWithAnnotation);
    lmcontrol::registerDecoratorKinds();
  }
  // The tracker is shared by the whole process. Its selection, its mode and its place in a view
  // would otherwise leak into the next test, so they are undone here along with the registered
  // kinds and the maker.
  ~EditStage() {
    if (std::shared_ptr<TrackerView> t = TrackerView::shared()) {
      t->deslect();
      t->resetAble();
      t->setDoFirstDirection(false);
      if (t->superview()) t->removeFromSuperview();
    }
    lmdecorators::clear();
    LMAnnotationView::setMaker(nullptr);
  }
  // Adds an annotation to page 1, numbered from the count already there, so the first is 1 with
  // the name nm1. Tests call it before load(), so that the page is shown with the annotation in
  // place.
  std::shared_ptr<LMAnnotation> markup(const std::string &type, plat::Rect bounds, PathList lists = {}) {
    auto a = std::make_shared<LMAnnotation>();
    a->setType(type);
    a->setRefNo(static_cast<int>(pages[0]->getAnnotations().size()) + 1);
    a->setNm("nm" + std::to_string(a->refNo()));
    a->setParsed(true);
    a->setBounds(bounds);
    a->setBorderWidth(1);
    a->setBorderColor(plat::Color::black());
    // No lists at all leaves the annotation without stored points, and the tests then see its
    // frame used instead. This differs from a list that holds one empty list, which is stored.
    if (!lists.empty()) a->setPathList(std::move(lists));
    a->setPage(pages[0]);
    pages[0]->append(a);
    return a;
  }
  void load() { showFirstPage(*view); }
  std::shared_ptr<LMPageView> pageView() const { return view->getPageView(1); }
  // Gives null when the annotation has no view yet, so tests that use it call load() first.
  std::shared_ptr<LMMarkupDecorator> deco(const std::shared_ptr<LMAnnotation> &a) {
    std::shared_ptr<LMAnnotationView> v = LMAnnotationView::viewOf(a);
    return v ? std::dynamic_pointer_cast<LMMarkupDecorator>(v->markupDecorator()) : nullptr;
  }
  // Turns a point on the page view into window coordinates, stamped with the main loop's current
  // time. The type stays a mouse down for moves and ends too, because the phase is expressed by
  // which decorator method receives the event.
  plat::Event touchAt(plat::Point inPage) {
    plat::Event e(plat::EventType::LeftMouseDown, pageView()->convertPointToView(inPage, nullptr),
                  plat::MainLoop::main().clock().now());
    e.setWindow(window);
    return e;
  }
  // A tap that selects with its point as start, then a gesture through the
  // points straight to the decorator (as the annotation view routes it).
  void select(const std::shared_ptr<LMAnnotation> &a, plat::Point p) { deco(a)->operationWithTouchPoint(p); }
  // Begins at the first point, moves through each later one and ends by repeating the last. Three
  // points therefore make two steps, and a gesture of two points makes one.
  void gesture(const std::shared_ptr<LMAnnotation> &a, const std::vector<plat::Point> &points, bool cancel = false) {
    std::shared_ptr<LMMarkupDecorator> d = deco(a);
    plat::Event e = touchAt(points.front());
    d->touchesBegan({&e}, &e);
    for (std::size_t i = 1; i < points.size(); ++i) {
      plat::Event m = touchAt(points[i]);
      d->touchesMoved({&m}, &m);
    }
    plat::Event u = touchAt(points.back());
    if (cancel) {
      d->touchesCancelled({&u}, &u);
    } else {
      d->touchesEnded({&u}, &u);
    }
  }
  CommitPage &page() { return *pages[0]; }

  // Declared first, so the platform is set up before the window and views are built and is torn
  // down after them.
  zztest::PlatformFixture platform;
  std::shared_ptr<LMPageConfig> config;
  std::shared_ptr<SizedDocument> doc;
  std::vector<std::shared_ptr<CommitPage>> pages;
  std::shared_ptr<plat::Window> window;
  std::shared_ptr<plat::View> host;
  std::shared_ptr<LMScrollView> view;
  std::vector<unsigned long> reports;
  std::shared_ptr<LMScrollView::AnnotationBlock> modifying;
};

void expectPoints(const std::vector<plat::Point> &got, const std::vector<plat::Point> &want, const char *why) {
  // A wrong count stops only this helper, before the loop could index past the shorter list. The
  // calling test goes on.
  ASSERT_EQ(got.size(), want.size()) << why;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 1e-9) << why << " point " << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-9) << why << " point " << i;
  }
}

std::size_t countOf(const plat::Path &p, plat::PathElement::Type type) {
  std::size_t n = 0;
  for (const plat::PathElement &e : p.elements()) n += e.type == type;
  return n;
}

//----- hit distance and hit tests

TEST(MarkupDecorator, HitDistanceFollowsZoomPageViewAndScreenOnce) {
  EditStage t(99);
  // The zoom, the screen and the page view's size are all fixed here, so the expected 55 does not
  // depend on the machine that runs the test.
  t.doc->setSourceZoom(1.5);
  const plat::Screen saved = plat::Screen::main();
  plat::Screen::setMain({0, 0, 1920, 1080}, 1);
  auto a = t.markup("Square", {10, 10, 40, 20}, {{{10, 10}, {50, 30}}});
  std::shared_ptr<LMAnnotationView> v = LMAnnotationView::create(a, nullptr);
  auto d = std::dynamic_pointer_cast<LMMarkupDecorator>(v->markupDecorator());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->hitMaxDistance(), 0) << "no page view yet: computed later";
  auto pageView = plat::View::create({0, 0, 900, 1200});
  pageView->addSubview(v);
  // Asked for again now that the view has a parent. At creation there was none and the distance
  // stayed 0, which stands for not yet computed.
  d->initialHitMaxDistance();
  EXPECT_NEAR(d->hitMaxDistance(), 55, 1e-9);
  pageView->setFrame({0, 0, 300, 400});
  d->initialHitMaxDistance();
  EXPECT_NEAR(d->hitMaxDistance(), 55, 1e-9) << "kept after the page view resizes";
  // The main screen is global state, so the saved one goes back for the tests that follow.
  plat::Screen::setMain(saved.frame(), saved.backingScale());
}

TEST(MarkupDecorator, HitTestsFollowEachKindsShape) {
  EditStage t;
  auto square = t.markup("Square", {100, 100, 100, 60}, {{{100, 100}, {200, 160}}});
  auto line = t.markup("Line", {90, 290, 220, 20}, {{{100, 300}, {300, 300}}});
  auto tiny = t.markup("Square", {400, 400, 3, 3}, {{{400, 400}, {403, 403}}});
  // The stroke is the diagonal of its frame and passes through (150, 550). The tap at (150, 552)
  // is about 1.4 away from it and hits at a size of 4, while (150, 560) is about 7.1 away and
  // misses although it lies inside the frame.
  auto ink = t.markup("Ink", {100, 500, 100, 100}, {{{100, 500}, {200, 600}}});
  auto highlight = t.markup("Highlight", {300, 500, 100, 20}, {{{300, 500}, {400, 500}, {300, 520}, {400, 520}}});
  t.load();
  // The tiny square is framed: its tracker must not widen its hit.
  t.select(tiny, {401.5, 401.5});
  struct Case {
    std::shared_ptr<LMAnnotation> a;
    plat::Point p;
    // The hit size handed to the test. For the tiny square it is the side of a square about the
    // frame's centre (401.5, 401.5), so 10 reaches 5 each way: 4.9 hits and 5.1 misses.
    double h;
    bool hit;
    const char *why;
  };
  const std::vector<Case> cases = {
      {square, {150, 130}, 4, true, "inside a rectangle"},
      {square, {105, 155}, 4, true, "inside, near a corner"},
      {square, {250, 130}, 4, false, "outside a rectangle"},
      {line, {200, 302}, 4, true, "0.5 hit sizes off the line"},
      {line, {200, 306}, 4, false, "1.5 hit sizes off the line"},
      {line, {305, 300}, 4, false, "beyond the segment's end"},
      {tiny, {401.5 + 4.9, 401.5 - 4.9}, 10, true, "inside the 10 x 10 square about a 3 x 3 frame"},
      {tiny, {401.5 + 5.1, 401.5}, 10, false, "just outside it, even with a tracker"},
      {tiny, {401.5, 401.5 - 5.1}, 10, false, "just above it"},
      {ink, {150, 552}, 4, true, "near the ink stroke"},
      {ink, {150, 560}, 4, false, "away from the ink stroke, inside its frame"},
      {highlight, {350, 510}, 4, true, "inside a quadrilateral"},
      {square, {90, 130}, 4, false, "outside the frame without a tracker"},
  };
  // The answer is a number and not a bool, hence the comparison with 1 or 0.
  for (const Case &c : cases) EXPECT_EQ(t.deco(c.a)->isInPointHitSize(c.p, c.h), c.hit ? 1 : 0) << c.why;
}

//----- selection

TEST(MarkupDecorator, ATouchDownOnAnotherAnnotationDeselects) {
  EditStage t;
  auto a = t.markup("Square", {100, 100, 100, 60}, {{{100, 100}, {200, 160}}});
  auto b = t.markup("Square", {300, 300, 100, 60}, {{{300, 300}, {400, 360}}});
  t.load();
  NotificationCount begins(t.doc->postName("SelectionBegin"));
  NotificationCount ends(t.doc->postName("SelectionEnd"));
  std::shared_ptr<LMAnnotationDecorator> owner;
  plat::Observation touches = plat::NotificationCenter::defaultCenter().addObserver(
      t.doc->postName("SelectionBegin"), nullptr, [&](const plat::Notification &n) {
        // The key is looked up first so that a post without it leaves the owner null. The any_cast
        // has to name the exact stored type, a pointer to the base decorator, or it throws.
        auto it = n.userInfo.find(LMScrollView::kSelectionOwnerTouchesKey);
        if (it != n.userInfo.end()) owner = std::any_cast<std::shared_ptr<LMAnnotationDecorator>>(it->second);
      });
  t.select(a, {150, 130});
  ASSERT_TRUE(t.deco(a)->isSelected());
  EXPECT_EQ(static_cast<int>(begins.objects.size()), 1);
  // The derived pointer is cast to the base before the comparison, so both sides are addresses of
  // the same base object.
  EXPECT_EQ(owner.get(), static_cast<LMAnnotationDecorator *>(t.deco(a).get()))
      << "the scroll view is handed the markup's touch entry points";
  t.select(a, {150, 130});
  EXPECT_EQ(static_cast<int>(begins.objects.size()), 1) << "selecting again posts nothing";
  LMAnnotationView::viewOf(a)->postTouchDown();
  EXPECT_TRUE(t.deco(a)->isSelected()) << "a touch on itself keeps it";
  // The touch goes to the other annotation's view, yet it ends this selection: a touch down is
  // noticed beyond the view that received it.
  LMAnnotationView::viewOf(b)->postTouchDown();
  EXPECT_FALSE(t.deco(a)->isSelected());
  EXPECT_EQ(static_cast<int>(ends.objects.size()), 1);
}

TEST(MarkupDecorator, ReloadSelectionReframesOnlyTheSelectedAnnotation) {
  EditStage t;
  auto a = t.markup("Square", {100, 100, 100, 60}, {{{100, 100}, {200, 160}}});
  auto b = t.markup("Square", {300, 300, 100, 60}, {{{300, 300}, {400, 360}}});
  t.load();
  NotificationCount begins(t.doc->postName("SelectionBegin"));
  auto &center = plat::NotificationCenter::defaultCenter();
  // The post carries the annotation as its object, and that decides which decorator reacts. A
  // reload may frame an existing selection again but must not create one.
  center.post(t.doc->postName("ReloadSelection"), b);
  EXPECT_FALSE(t.deco(b)->isSelected()) << "never selected: not selected by a reload";
  EXPECT_EQ(static_cast<int>(begins.objects.size()), 0);
  t.select(a, {150, 130});
  center.post(t.doc->postName("ReloadSelection"), a);
  EXPECT_TRUE(t.deco(a)->isSelected());
  // One post comes from the tap and one from the reload, so unlike a second tap, a reload
  // announces the selection again.
  EXPECT_EQ(static_cast<int>(begins.objects.size()), 2) << "the selected one is framed again";
  t.deco(a)->deselect();
  center.post(t.doc->postName("ReloadSelection"), a);
  EXPECT_FALSE(t.deco(a)->isSelected()) << "a hidden tracker stays hidden";
}

TEST(MarkupDecorator, ALockedStampIsDisabledALockedInkIsNot) {
  EditStage t;
  auto stamp = t.markup("Stamp", {100, 100, 50, 50});
  // Both annotations are locked in the same way, so the difference in the result comes from their
  // type alone.
  stamp->setLocked(true);
  auto ink = t.markup("Ink", {200, 200, 50, 50}, {{{200, 200}, {250, 250}}});
  ink->setLocked(true);
  t.load();
  EXPECT_TRUE(t.deco(stamp)->isDisabled());
  EXPECT_FALSE(t.deco(ink)->isDisabled());
}

//----- display paths

TEST(MarkupDecorator, DisplayPathsFollowTheStoredPoints) {
  using T = plat::PathElement::Type;
  EditStage t;
  auto dot = t.markup("Ink", {10, 10, 10, 10}, {{{10, 10}}});
  auto three = t.markup("Ink", {10, 10, 40, 40}, {{{10, 10}, {20, 30}, {50, 50}}});
  auto four = t.markup("Ink", {10, 10, 40, 40}, {{{10, 10}, {20, 30}, {40, 30}, {50, 50}}});
  PathList tenPoints(1);
  // Fills five rows of two points, x 10 and 20, y from 100 to 140. Four points make a
  // quadrilateral: rows 100 and 110 give the first, rows 120 and 130 the second, and the row at
  // 140 is left over.
  for (int i = 0; i < 10; ++i) tenPoints[0].push_back({10.0 + 10 * (i % 2), 100.0 + 10 * (i / 2)});
  auto text = t.markup("Highlight", {10, 100, 10, 50}, tenPoints);
  auto square = t.markup("Square", {10, 10, 40, 20}, {{{10, 10}, {50, 30}}, {{0, 0}, {5, 5}}});
  auto arrow = t.markup("Line", {0, 0, 100, 10}, {{{0, 0}, {100, 0}}});
  arrow->setHead("OpenArrow");
  arrow->setTail("None");
  auto bare = t.markup("Line", {0, 0, 100, 10}, {{{0, 0}, {100, 0}}});
  bare->setHead("OpenArrow");
  auto cross = t.markup("Polygon", {20, 30, 40, 50});
  t.load();

  const plat::Path &d1 = *t.deco(dot)->path();
  // A move and a line to the same point. Without the line, a single stored point would leave
  // nothing to stroke.
  ASSERT_EQ(d1.elements().size(), 2u);
  EXPECT_EQ(d1.elements()[0].points[0], (plat::Point{10, 10}));
  EXPECT_EQ(d1.elements()[1].points[0], (plat::Point{10, 10})) << "a dot: a segment of no length";
  const plat::Path &d3 = *t.deco(three)->path();
  // Three points are too few for a curve piece, so the path is made of straight parts and finishes
  // with one that starts again at the first point.
  EXPECT_EQ(countOf(d3, T::CurveTo), 0u);
  EXPECT_EQ(d3.elements().back().points[0], (plat::Point{50, 50}));
  EXPECT_EQ(d3.elements()[d3.elements().size() - 2].points[0], (plat::Point{10, 10})) << "first to last";
  const plat::Path &d4 = *t.deco(four)->path();
  EXPECT_EQ(countOf(d4, T::CurveTo), 1u);
  // The piece ends at the midpoint of points 1 and 3, then a line to the last.
  EXPECT_EQ(d4.elements()[1].points[2], (plat::Point{35, 40}));
  EXPECT_EQ(d4.elements().back().type, T::LineTo);
  EXPECT_EQ(d4.elements().back().points[0], (plat::Point{50, 50}));

  const std::vector<UIBezierPath> &quads = t.deco(text)->strokes();
  ASSERT_GE(quads.size(), 2u);
  EXPECT_EQ(quads[0].bounds(), (plat::Rect{10, 100, 10, 10}));
  EXPECT_EQ(quads[1].bounds(), (plat::Rect{10, 120, 10, 10}));
  EXPECT_EQ(countOf(quads[2], T::Close), 0u) << "the two leftover points make no quadrilateral";

  const plat::Path &sq = *t.deco(square)->path();
  const std::vector<plat::Point> corners = {{10, 10}, {50, 10}, {50, 30}, {10, 30}, {10, 10}};
  // Five corners, the first of them repeated at the end, and a close make six elements. The loop
  // below compares the five points, and the close is checked by its type.
  ASSERT_EQ(sq.elements().size(), 6u) << "the second list is ignored";
  for (std::size_t i = 0; i < corners.size(); ++i) EXPECT_EQ(sq.elements()[i].points[0], corners[i]);
  EXPECT_EQ(sq.elements()[5].type, T::Close);

  const plat::Path &ar = *t.deco(arrow)->path();
  // Two elements for the segment and three for the V, whose middle element is number 3. The other
  // arrow differs only in having no tail set, and it keeps just the segment's two elements.
  ASSERT_EQ(ar.elements().size(), 5u) << "the segment and a V";
  EXPECT_EQ(ar.elements()[3].points[0], (plat::Point{100, 0})) << "the V's point is the last point";
  EXPECT_EQ(t.deco(bare)->path()->elements().size(), 2u) << "an empty tail shows no ending";

  const plat::Path &x = *t.deco(cross)->path();
  // A polygon without points shows the two diagonals of its frame. The frame at (20, 30) of 40 by
  // 50 reaches (60, 80), which gives the four ends below.
  ASSERT_EQ(x.elements().size(), 4u);
  EXPECT_EQ(x.elements()[0].points[0], (plat::Point{20, 30}));
  EXPECT_EQ(x.elements()[1].points[0], (plat::Point{60, 80}));
  EXPECT_EQ(x.elements()[2].points[0], (plat::Point{20, 80}));
  EXPECT_EQ(x.elements()[3].points[0], (plat::Point{60, 30}));
}

// Arcs of a cloud: each half circle starts with a move or a line to its
// start and adds curves; its count is the number of runs of curves.
std::size_t arcRuns(const plat::Path &p) {
  // A move or a line ends a run, so move, curve, curve, line, curve, curve counts as two arcs
  // however many curves each half circle needs.
  std::size_t runs = 0;
  bool inCurves = false;
  for (const plat::PathElement &e : p.elements()) {
    const bool curve = e.type == plat::PathElement::Type::CurveTo;
    if (curve && !inCurves) ++runs;
    inCurves = curve;
  }
  return runs;
}

TEST(MarkupDecorator, CloudyBordersAndMeasureLabels) {
  EditStage t;
  auto cloud = t.markup("Square", {100, 100, 80, 80}, {{{100, 100}, {180, 180}}});
  cloud->setBorderStyle(6);
  cloud->setBorderEffectIntensity(1);
  auto faint = t.markup("Square", {300, 100, 80, 80}, {{{300, 100}, {380, 180}}});
  faint->setBorderStyle(6);
  faint->setBorderEffectIntensity(0.1);
  auto measure = t.markup("Measure", {0, 0, 10, 10}, {{{0, 0}, {0, 10}}});
  t.load();
  // Drawing is what builds the cloud path and the measure's label, so it has to come before they
  // are read. It does so without a context to paint on.
  auto draw = [&](const std::shared_ptr<LMAnnotation> &a) { t.deco(a)->drawInContext(nullptr, {}); };
  draw(cloud);
  draw(faint);
  draw(measure);
  // 80 / 8 = 10 arcs for a side, and four sides make 40.
  EXPECT_EQ(arcRuns(*t.deco(cloud)->drawPath()), 40u) << "10 arcs on each side of 80 at spacing 8";
  EXPECT_EQ(*t.deco(faint)->drawPath(), *t.deco(faint)->path()) << "too faint for arcs: the plain border";
  ASSERT_TRUE(t.deco(measure)->textLayer());
  // The measured segment runs straight down from (0, 0) to (0, 10), so its label is turned a
  // quarter.
  EXPECT_NEAR(t.deco(measure)->textLayer()->rotate(), 90, 1e-9);
  EXPECT_EQ(t.deco(measure)->textLayer()->string(), "") << "no calibration: no label";
  auto standard = std::make_shared<LMAnnotation>();
  standard->setType("Measure");
  // The calibration says that a length of 5 stands for 2. The measure is 10 long, so its label
  // reads 10 * 2 / 5 = 4.00 once it is drawn again.
  standard->setPathList(PathList{{{0, 0}, {0, 5}}});
  standard->setStandardValue(2);
  t.doc->setStandardMeatureAnnot(standard);
  draw(measure);
  // Only the first four characters are compared, which leaves whatever follows the number open.
  EXPECT_EQ(t.deco(measure)->textLayer()->string().substr(0, 4), "4.00") << "10 at 2 per 5";
}

//----- gestures

TEST(MarkupDecorator, TheTopLeftHandleResizesAndASquareStoresItsCornersNormalised) {
  EditStage t;
  // The points are stored as (right, top), (left, bottom), so the order expected after the resize
  // cannot come from merely scaling them.
  auto a = t.markup("Square", {100, 100, 100, 60}, {{{200, 100}, {100, 160}}});
  t.load();
  t.select(a, {150, 130});
  ASSERT_TRUE(t.deco(a)->isSelected());
  std::shared_ptr<LMMarkupDecorator> d = t.deco(a);
  plat::Event down = t.touchAt({100, 100});
  d->touchesBegan({&down}, &down);
  ASSERT_EQ(TrackerView::shared()->touchPoint(), TrackerView::touchPointTopLeft);
  plat::Event step = t.touchAt({110, 105});
  d->touchesMoved({&step}, &step);
  // The handle moved by (10, 5) while the opposite corner (200, 160) stayed, so the size shrinks
  // from 100 by 60 to 90 by 55.
  EXPECT_EQ(LMAnnotationView::viewOf(a)->frame(), (plat::Rect{110, 105, 90, 55}));
  // The delta is the previous point minus the new one, so a move to the right and down is
  // negative.
  EXPECT_EQ(d->lastDeltaPt(), (plat::Point{-10, -5}));
  EXPECT_EQ(t.page().commits(), 0u) << "a step only previews";
  d->touchesEnded({&step}, &step);
  ASSERT_EQ(t.page().pathCommits.size(), 1u);
  expectPoints(t.page().pathCommits[0][0], {{110, 160}, {200, 105}}, "(left, bottom), (right, top)");
  // One step gives one report. A resize is reported as 9, while the tests below see 8 for a move
  // and 10 for a rotation.
  EXPECT_EQ(t.reports, (std::vector<unsigned long>{9}));
  // The old lists are those from before the touch, unaffected by the preview or by the reordering
  // of corners.
  ASSERT_TRUE(a->oldPathList());
  expectPoints((*a->oldPathList())[0], {{200, 100}, {100, 160}}, "the lists before the gesture");
}

TEST(MarkupDecorator, StrayTouchesAndTinyStepsChangeNothing) {
  EditStage t;
  auto a = t.markup("Ink", {100, 100, 100, 100}, {{{100, 100}, {200, 200}}});
  t.load();
  t.select(a, {150, 150});
  std::shared_ptr<LMMarkupDecorator> d = t.deco(a);
  // Two fingers.
  plat::Event f1 = t.touchAt({150, 150}), f2 = t.touchAt({160, 160});
  d->touchesBegan({&f1, &f2}, &f1);
  d->touchesMoved({&f1, &f2}, &f1);
  d->touchesEnded({&f1, &f2}, &f1);
  EXPECT_EQ(t.page().commits(), 0u) << "two fingers";
  EXPECT_FALSE(TrackerView::shared()->isAble()) << "their touch-up clears the tracker's mode";
  // A step under 1 / sourceZoom (2 here: half a point).
  t.doc->setSourceZoom(2);
  plat::Event down = t.touchAt({150, 150});
  d->touchesBegan({&down}, &down);
  // The step is 0.3 on each axis, about 0.42 in length, which stays under the limit of 0.5. It
  // must leave no trace: no delta, no report and no change of frame.
  plat::Event small = t.touchAt({150.3, 150.3});
  d->touchesMoved({&small}, &small);
  EXPECT_EQ(d->lastDeltaPt(), (plat::Point{0, 0}));
  EXPECT_TRUE(t.reports.empty());
  EXPECT_EQ(LMAnnotationView::viewOf(a)->frame(), (plat::Rect{100, 100, 100, 100})) << "not moved";
}

TEST(MarkupDecorator, HostileTextNeverReachesTheNote) {
  EditStage t;
  auto a = t.markup("FreeText", {100, 100, 200, 30});
  a->setContents(std::string("kept"));
  t.load();
  std::shared_ptr<LMMarkupDecorator> d = t.deco(a);
  d->inputFreeText();
  std::shared_ptr<UITextView> e = d->textField();
  ASSERT_TRUE(e);
  struct Case {
    std::string typed;
    bool taken;
    const char *why;
  };
  const std::vector<Case> cases = {
      {"\xF0\x9F\x98\x80\xF0\x9F\x8E\x89", false, "only emoji"},
      {"ab\xF0\x9F\x98\x80", false, "letters with an emoji"},
      {"\xFF\xFE\xC3", false, "not UTF-8"},
      {std::string(1 << 20, 'x'), true, "a long text"},
  };
  for (const Case &c : cases) {
    // The text is reset and fully selected for each case, so accepted input replaces all of it and
    // refused input leaves the word standing. One case cannot influence the next.
    e->setText(std::string("kept"));
    e->setSelectedRange({0, e->length()});
    e->insertText(c.typed);
    EXPECT_EQ(e->getText() == c.typed, c.taken) << c.why;
    if (!c.taken) EXPECT_EQ(e->getText(), "kept") << c.why;
  }
  d->textDidEndEditing(*e);
  ASSERT_EQ(t.page().contents.size(), 1u);
  // The long text is the last case, so it is what the editor holds when editing ends. A new last
  // case would change this number.
  EXPECT_EQ(t.page().contents[0].size(), std::size_t(1) << 20);
  ASSERT_EQ(t.page().boundsUpdates.size(), 1u);
  const plat::Rect r = t.page().boundsUpdates[0];
  // Fitting a height to more than a million characters must still give a usable number.
  EXPECT_TRUE(std::isfinite(r.size.height) && r.size.height > 0);
}

TEST(MarkupDecorator, APolygonTurnsAboutTheMeanOfItsPoints) {
  EditStage t;
  // Mean (300, 440).
  auto a = t.markup("Polygon", {250, 400, 100, 80}, {{{250, 480}, {300, 400}, {350, 440}}});
  t.load();
  NotificationCount redraws(t.doc->postName("IntersectionRedraw"));
  t.select(a, {300, 440});
  ASSERT_TRUE(TrackerView::shared()->isRotateAble()) << "a tap on the centroid arms rotation";
  // Directions: 180 degrees at the first step, -90 at the second.
  t.gesture(a, {{300, 440}, {310, 440}, {300, 450}});
  ASSERT_EQ(t.page().pathCommits.size(), 1u);
  // Turned by -270 degrees: (x, y) about the mean goes to (-y, x).
  expectPoints(t.page().pathCommits[0][0], {{260, 390}, {340, 440}, {300, 490}}, "turned about the mean");
  EXPECT_EQ(t.reports, (std::vector<unsigned long>{10})) << "the first step only records its direction";
  EXPECT_EQ(static_cast<int>(redraws.objects.size()), 0) << "a rotation posts no redraw";

  t.select(a, {300, 440});
  ASSERT_TRUE(TrackerView::shared()->isRotateAble());
  // A copy, because the commit that follows writes to the annotation's own lists.
  const PathList before = *a->pathList();
  t.gesture(a, {{300, 440}, {310, 440}});
  ASSERT_EQ(t.page().pathCommits.size(), 2u) << "a single step still commits";
  expectPoints(t.page().pathCommits[1][0], before[0], "by 0 degrees");
}

TEST(MarkupDecorator, MovesCommitOnceAndKeepWhatTheyMoved) {
  EditStage t;
  auto ink = t.markup("Ink", {100, 100, 100, 100}, {{{100, 100}, {150, 180}, {200, 200}}});
  auto text = t.markup("FreeText", {300, 300, 100, 40});
  t.load();
  NotificationCount redraws(t.doc->postName("IntersectionRedraw"));
  t.select(ink, {150, 150});
  // Two steps of (10, 5) each. They are reported one by one, but the page receives a single commit
  // with the sum, and one redraw is posted.
  t.gesture(ink, {{150, 150}, {160, 155}, {170, 160}});
  ASSERT_EQ(t.page().pathCommits.size(), 1u);
  expectPoints(t.page().pathCommits[0][0], {{120, 110}, {170, 190}, {220, 210}}, "moved by (20, 10)");
  EXPECT_EQ(static_cast<int>(redraws.objects.size()), 1);
  EXPECT_EQ(t.reports, (std::vector<unsigned long>{8, 8}));
  // These are the points before the whole gesture and not before its last step.
  expectPoints((*ink->oldPathList())[0], {{100, 100}, {150, 180}, {200, 200}}, "old lists");

  // No stored points: the moved frame is what is written.
  t.select(text, {350, 320});
  // The drag goes by (-20, 30), which takes the frame's origin from (300, 300) to (280, 330). The
  // size stays as it was.
  t.gesture(text, {{350, 320}, {330, 350}}, true);
  ASSERT_EQ(t.page().boundsCommits.size(), 1u) << "a cancel commits as an end";
  EXPECT_EQ(t.page().boundsCommits[0], (plat::Rect{280, 330, 100, 40}));
  // Still the ink's commit from above: an annotation without points writes its bounds and no path.
  EXPECT_EQ(t.page().pathCommits.size(), 1u);
}

TEST(MarkupDecorator, ResizesNeverCommitANegativeOrUndefinedFrame) {
  EditStage t;
  auto text = t.markup("FreeText", {100, 100, 100, 40});
  auto upright = t.markup("Line", {300, 300, 0, 50}, {{{300, 300}, {300, 350}}});
  auto measure = t.markup("Measure", {100, 400, 100, 20}, {{{100, 400}, {200, 420}}});
  t.load();
  // The right edge dragged 150 to the left, past the left edge.
  t.select(text, {150, 120});
  t.gesture(text, {{200, 120}, {100, 120}, {50, 120}});
  ASSERT_EQ(t.page().boundsCommits.size(), 1u);
  // The width would become 100 - 150 = -50. The frame is turned over instead, starting at x 50
  // with a width of 50, and the old left edge at 100 becomes its right edge.
  EXPECT_EQ(t.page().boundsCommits[0], (plat::Rect{50, 100, 50, 40}));

  // A frame of no width: that axis stays unscaled.
  t.select(upright, {300, 325});
  t.gesture(upright, {{300, 350}, {300, 360}, {300, 370}});
  ASSERT_EQ(t.page().pathCommits.size(), 1u);
  // Scaling by new width over old would be 0 / 0 on the x axis and could write a value that is no
  // number. The x of both points has to remain exactly 300 while the height is resized.
  for (const plat::Point &p : t.page().pathCommits[0][0]) {
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    EXPECT_EQ(p.x, 300);
  }

  // A measure that is not the calibration updates its length on each step.
  std::shared_ptr<LMMarkupDecorator> d = t.deco(measure);
  t.select(measure, {150, 410});
  plat::Event down = t.touchAt({200, 420});
  d->touchesBegan({&down}, &down);
  ASSERT_EQ(TrackerView::shared()->touchPoint(), TrackerView::touchPointBottomRight);
  plat::Event s1 = t.touchAt({300, 420});
  d->touchesMoved({&s1}, &s1);
  plat::Event s2 = t.touchAt({300, 420.5});
  d->touchesMoved({&s2}, &s2);
  // The second step draws at the frame the first set: 200 wide.
  EXPECT_NEAR(d->measureDistance(), std::hypot(200.0, 20.0), 1e-9);
  d->touchesEnded({&s2}, &s2);
}

//----- free text and pen

TEST(MarkupDecorator, TextRequestsOpenTheEditorOnceAfterTheLast) {
  EditStage t;
  auto a = t.markup("FreeText", {100, 100, 200, 60});
  a->setContents(std::string("hello"));
  t.load();
  std::shared_ptr<LMMarkupDecorator> d = t.deco(a);
  plat::MainLoop &loop = plat::MainLoop::main();
  d->inputText();
  loop.runFor(0.05);
  d->inputText();
  // By now 0.14 s have passed since the first request but only 0.09 s since the second. The
  // missing editor proves that a new request restarts the wait, and a further 0.02 s is enough for
  // it to open.
  loop.runFor(0.09);
  EXPECT_FALSE(d->textField()) << "0.09 s after the second";
  loop.runFor(0.02);
  ASSERT_TRUE(d->textField());
  EXPECT_EQ(d->textField()->getText(), "hello");
  // Counts the text views among the subviews, since a second editor laid over the first would not
  // show in textField(). The count is repeated after the editor is requested again.
  std::size_t editors = 0;
  for (const auto &sub : LMAnnotationView::viewOf(a)->subviews())
    editors += dynamic_cast<UITextView *>(sub.get()) != nullptr;
  EXPECT_EQ(editors, 1u) << "one editor";
  d->inputText();
  loop.runFor(0.2);
  editors = 0;
  for (const auto &sub : LMAnnotationView::viewOf(a)->subviews())
    editors += dynamic_cast<UITextView *>(sub.get()) != nullptr;
  EXPECT_EQ(editors, 1u) << "the next opening shows the same editor";

  std::shared_ptr<UITextView> e = d->textField();
  // Asks the decorator directly, as the text view does before a change. The range is empty, so
  // this is a plain insertion at the start, refused for the emoji and allowed for letters.
  EXPECT_FALSE(d->textViewShouldChangeTextInRangeReplacementString(*e, {0, 0}, "\xF0\x9F\x98\x80"));
  EXPECT_TRUE(d->textViewShouldChangeTextInRangeReplacementString(*e, {0, 0}, "abc"));
}

TEST(MarkupDecorator, ATypewriterRunsToTheFarCornerOfThePage) {
  EditStage t;
  auto a = t.markup("FreeText", {100, 200, 80, 20});
  a->setTypeWriter(true);
  t.load();
  std::shared_ptr<LMMarkupDecorator> d = t.deco(a);
  d->inputTextNow();
  std::shared_ptr<LMAnnotationView> v = LMAnnotationView::viewOf(a);
  // The page is 600 by 800, so from an origin of (100, 200) there remain 500 by 600. The editor
  // fills the same area but in the view's coordinates, hence its origin of 0.
  EXPECT_EQ(v->frame(), (plat::Rect{100, 200, 500, 600}));
  ASSERT_TRUE(d->textField());
  EXPECT_EQ(d->textField()->frame(), (plat::Rect{0, 0, 500, 600}));
}

TEST(MarkupDecorator, EndingAnEditStoresTheTextAndItsFittedHeight) {
  EditStage t;
  auto a = t.markup("FreeText", {100, 100, 200, 30});
  a->setFontSize(12);
  t.load();
  std::shared_ptr<LMMarkupDecorator> d = t.deco(a);
  d->inputFreeText();
  std::shared_ptr<UITextView> e = d->textField();
  ASSERT_TRUE(e);
  e->setText(std::string("one\ntwo\nthree"));
  // Read from the editor before editing ends, so the expected height follows the font in use and
  // needs no fixed number.
  const double lineHeight = e->typingAttributes().paragraphStyle->minimumLineHeight;
  d->textDidEndEditing(*e);
  ASSERT_EQ(t.page().contents, (std::vector<std::string>{"one\ntwo\nthree"}));
  ASSERT_EQ(t.page().boundsUpdates.size(), 1u);
  const plat::Rect r = t.page().boundsUpdates[0];
  EXPECT_EQ(r.origin, (plat::Point{100, 100}));
  EXPECT_NEAR(r.size.height, 3 * lineHeight, 1e-6) << "three lines";
  // The editor is hidden and not dropped, which lets a later request show the same one again.
  EXPECT_TRUE(e->isHidden());
  d->inputFreeText();
  // Drawing while the editor is open could bring the label back, and the text would then appear
  // twice. A view that has no label passes as well.
  d->drawInContext(nullptr, LMAnnotationView::viewOf(a)->bounds());
  if (std::shared_ptr<LMLabel> label = LMAnnotationView::viewOf(a)->label())
    EXPECT_TRUE(label->isHidden()) << "the editor shows: the view's own label stays hidden";
}

TEST(MarkupDecorator, APenStrokeBecomesTheLastPointList) {
  EditStage t;
  auto a = t.markup("Ink", {100, 100, 100, 100}, {{{100, 100}, {200, 200}}});
  t.load();
  std::shared_ptr<LMMarkupDecorator> d = t.deco(a);
  ASSERT_TRUE(d->displayStrokeBegin());
  // A second begin is refused while a stroke is open and must not disturb it: the points added
  // next still end up in one list.
  EXPECT_FALSE(d->displayStrokeBegin()) << "one stroke at a time";
  d->displayStrokeAddPoint({120, 130});
  d->displayStrokeAddPoint({150, 170});
  d->displayStrokeEnd();
  // The ink's original list stays first and the stroke is added behind it, so the drawn path for
  // the stroke is likewise the last one.
  ASSERT_EQ(a->pathList()->size(), 2u);
  expectPoints(a->pathList()->back(), {{120, 130}, {150, 170}}, "the stroke's points");
  const plat::Path &last = d->strokes().back();
  // Two points give a move and a line, too few for a curve.
  ASSERT_EQ(last.elements().size(), 2u);
  EXPECT_EQ(last.elements()[1].points[0], (plat::Point{150, 170})) << "a straight segment";
}

//----- bad input

TEST(MarkupDecorator, DamagedAnnotationsNeverSaveANumberThatIsNone) {
  EditStage t;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  PathList huge(1);
  // The points run over a grid of 100 by 100 from (100, 100) to (199, 199), ten times in all, so
  // the stroke is long but stays inside its frame.
  for (int i = 0; i < 100000; ++i) huge[0].push_back({100.0 + i % 100, 100.0 + (i / 100) % 100});
  std::vector<std::shared_ptr<LMAnnotation>> list = {
      t.markup("Ink", {100, 100, 100, 100}, PathList{{}}),
      t.markup("Ink", {100, 100, 100, 100}, {{{150, 150}}}),
      t.markup("Ink", {100, 100, 100, 100}, huge),
      t.markup("Polygon", {100, 100, 100, 100}, {{{100, 100}, {nan, 150}, {200, inf}}}),
      t.markup("Line", {100, 100, 100, 100}, {{{nan, nan}, {nan, nan}}}),
      t.markup("Square", {150, 150, 0, 0}, {{{150, 150}, {150, 150}}}),
      t.markup("Measure", {100, 100, 100, 100}, {{{100, 100}, {200, 200}}}),
      t.markup("Circle", {100, 100, 100, 100}, {{{100, 100}, {200, 200}}}),
      t.markup("Polygon", {100, 100, 100, 100}, PathList{{}}),
  };
  // Index 7 is the circle, so inserting entries before it would shift this. A cloudy border whose
  // intensity is no number must not upset the drawing below. Both values are set before the page
  // is shown.
  list[7]->setBorderStyle(6);
  list[7]->setBorderEffectIntensity(nan);
  t.load();
  for (const std::shared_ptr<LMAnnotation> &a : list) {
    std::shared_ptr<LMMarkupDecorator> d = t.deco(a);
    ASSERT_TRUE(d) << a->type();
    d->drawInContext(nullptr, {});
    // The answer does not matter here. The call only has to return for points that are missing,
    // undefined or very many.
    d->isInPointHitSize({150, 150}, 4);
    // The three gestures start at the middle, at the top left corner and at the bottom right
    // corner of the common frame. The last one drags that corner onto the opposite one. They run
    // one after another on the same annotation, so each starts from what the previous one left.
    for (const std::vector<plat::Point> &g : std::vector<std::vector<plat::Point>>{
             {{150, 150}, {170, 160}}, {{100, 100}, {90, 95}, {300, 300}}, {{200, 200}, {100, 100}}}) {
      t.select(a, g.front());
      t.gesture(a, g);
    }
  }
  // The number of commits is left open, because a damaged annotation need not write anything. What
  // does get written must be finite in every coordinate, and the frames below must not have a
  // negative size.
  for (const PathList &lists : t.page().pathCommits)
    for (const std::vector<plat::Point> &l : lists)
      for (const plat::Point &p : l) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
  for (const plat::Rect &r : t.page().boundsCommits) {
    EXPECT_TRUE(std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
                std::isfinite(r.size.height));
    EXPECT_GE(r.size.width, 0);
    EXPECT_GE(r.size.height, 0);
  }
}

} // namespace
} // namespace zzcontrol
