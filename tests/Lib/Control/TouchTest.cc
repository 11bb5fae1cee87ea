// Touches on annotation views: the tap decision, what is posted, the
// double-tap wait and the hit extent.
#include "ControlTestUtil.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/View/LMPageView.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"

using namespace zzcontrol;

namespace {

// The per-document notifications of a touch, by name, in order.
struct Posts {
  // Each base name goes through postName first, so the observers answer to this document's
  // notifications. The callbacks capture this and write to seen, so a Posts must stay where it was
  // constructed: a copy or a move would leave them pointing at the old object.
  explicit Posts(const std::shared_ptr<LMDocument> &doc) {
    for (const char *base : {"AnnotationTouchDown", "AnnotationTouchUp", "PageViewOneTapRequest"}) {
      const std::string name = doc->postName(base);
      observations.push_back(plat::NotificationCenter::defaultCenter().addObserver(
          name, nullptr, [this, base](const plat::Notification &) { seen.push_back(base); }));
    }
  }
  // Declared before the observations on purpose of order: members are destroyed in reverse, so the
  // observations go before the vector their callbacks append to.
  std::vector<std::string> seen;
  std::vector<plat::Observation> observations;
};

// The time comes from the main loop's own clock, the same loop the double-tap test advances with
// runFor.
plat::Event at(plat::EventType type, plat::Point p) {
  return plat::Event(type, p, plat::MainLoop::main().clock().now());
}

// The one event is passed both as the whole set of touches and as the current event. It lives on
// the stack, so its address is valid only during the call.
void press(UIView &v, plat::Point p) {
  const plat::Event e = at(plat::EventType::LeftMouseDown, p);
  v.touchesBegan({&e}, &e);
}
void drag(UIView &v, plat::Point p) {
  const plat::Event e = at(plat::EventType::LeftMouseDragged, p);
  v.touchesMoved({&e}, &e);
}
void release(UIView &v, plat::Point p) {
  const plat::Event e = at(plat::EventType::LeftMouseUp, p);
  v.touchesEnded({&e}, &e);
}

} // namespace

TEST(AnnotationTouch, AStickerReleaseNearItsStartIsATap) {
  // The limit itself is already too far: 0.9 * 5 moves 4.5 and is a tap, 1.0 * 5 moves exactly 5
  // and is not.
  for (double share : {0.9, 1.0}) {
    Desk desk;
    RecordingKinds kinds;
    desk.config->setTapDistance(10);
    desk.doc->setSourceZoom(2); // the tap distance is 5 on the page
    auto page = UIView::create({0, 0, 600, 800});
    auto a = desk.annotate(1, "Square", {100, 100, 50, 50});
    a->setIsSticker(true);
    auto v = desk.view(a);
    page->addSubview(v);
    auto sticker = recording(v->stickerDecorator());
    sticker->draggable = true;
    // The shape equals the annotation's bounds, so the press at (110, 110) falls inside it.
    sticker->hitShape = plat::Rect{100, 100, 50, 50};
    Posts posts(desk.doc);
    press(*v, {110, 110});
    // The x reached is 114.5 or 115. Both are still within the square, which ends at 150, so only
    // the distance can decide the outcome.
    drag(*v, {110 + share * 5, 110});
    release(*v, {110 + share * 5, 110});
    EXPECT_EQ(countOf(kinds.log, "1/sticker/:operationAt"), share < 1 ? 1 : 0) << share;
    EXPECT_EQ(countOf(posts.seen, "AnnotationTouchUp"), share < 1 ? 1 : 0) << share;
    // The sticker hears the end of the touch in both rounds; the distance decides only about the
    // operation and the touch-up post.
    EXPECT_EQ(countOf(kinds.log, "1/sticker/:touchesEnded"), 1) << share;
    EXPECT_FALSE(v->focusIn());
  }
}

TEST(AnnotationTouch, ATapOutsideTheShapeOfALinkPostsNothing) {
  // Both types carry the same tap link, so the annotation's type is the only difference between
  // the rounds.
  for (const char *type : {"Link", "Square"}) {
    Desk desk;
    RecordingKinds kinds;
    auto page = UIView::create({0, 0, 600, 800});
    auto a = desk.annotate(1, type, {100, 100, 50, 50});
    desk.link(a, "U", 1, 101);
    auto v = desk.view(a);
    page->addSubview(v);
    Posts posts(desk.doc);
    // Touches that begin outside reach no decorator.
    press(*v, {300, 300});
    release(*v, {300, 300});
    EXPECT_TRUE(kinds.log.empty()) << type;
    // Away from the 100 to 150 square, a Link stays silent, while a Square hands the tap on as a
    // request to the page.
    EXPECT_EQ(posts.seen, std::string(type) == "Link" ? std::vector<std::string>{}
                                                      : std::vector<std::string>{"PageViewOneTapRequest"})
        << type;
  }
}

TEST(AnnotationTouch, TapsWhileInsertingOrWithoutDirectPlayOnlyReport) {
  // Expected posts are compared as a whole list, so order and repeats count too.
  struct Case {
    const char *name;
    bool inserting, noDirectPlay;
    std::vector<std::string> posted;
    int operations;
  };
  const Case cases[] = {
      {"plain", false, false, {"AnnotationTouchDown", "AnnotationTouchUp"}, 1},
      {"inserting", true, false, {"AnnotationTouchDown", "PageViewOneTapRequest"}, 0},
      {"no direct play", false, true, {"AnnotationTouchDown", "AnnotationTouchUp"}, 0},
  };
  // The touch down is posted in every case. Inserting turns the release into a page request,
  // whereas switching direct play off keeps the touch-up post and drops only the operation.
  for (const Case &c : cases) {
    Desk desk;
    RecordingKinds kinds;
    desk.doc->setAnnotationInserting(c.inserting);
    desk.config->setDisableTouchTapEventDirectPlay(c.noDirectPlay);
    auto page = UIView::create({0, 0, 600, 800});
    auto a = desk.annotate(1, "Link", {100, 100, 50, 50});
    desk.link(a, "U", 1, 101);
    auto v = desk.view(a);
    page->addSubview(v);
    Posts posts(desk.doc);
    press(*v, {120, 120});
    release(*v, {120, 120});
    EXPECT_EQ(posts.seen, c.posted) << c.name;
    EXPECT_EQ(countOf(kinds.log, "1/link/U:operationAt"), c.operations) << c.name;
  }
}

// With an interval of 0.3 the tap is due at 0.301, so the checks sit on either side of that: none
// at 0.3, one at 0.302.
TEST(AnnotationTouch, WithDoubleTapsASingleTapWaitsTheIntervalAndAMillisecond) {
  Desk desk;
  RecordingKinds kinds;
  desk.config->setEnableDoubleTouchTapEvent(true);
  desk.config->setDoubleTouchTapIntervalTime(0.3);
  std::shared_ptr<LMPage> p = desk.pages[0];
  auto pageView = std::make_shared<LMPageView>(p, plat::Point{0, 0}, nullptr);
  auto a = desk.annotate(1, "Link", {100, 100, 50, 50});
  desk.link(a, "U", 1, 101);
  auto v = desk.view(a);
  pageView->addSubview(v);
  press(*v, {120, 120});
  release(*v, {120, 120});
  // The release has only started the wait; the link has not been operated yet.
  EXPECT_TRUE(v->touchEndPending());
  plat::MainLoop::main().runFor(0.3);
  EXPECT_EQ(countOf(kinds.log, "1/link/U:operationAt"), 0);
  plat::MainLoop::main().runFor(0.002);
  EXPECT_EQ(countOf(kinds.log, "1/link/U:operationAt"), 1);
  EXPECT_FALSE(v->touchEndPending());
  EXPECT_FALSE(v->focusIn());
  // A second release cancels the first's wait: one tap.
  press(*v, {120, 120});
  release(*v, {120, 120});
  press(*v, {120, 120});
  // The log is not cleared, so the count goes from 1 to 2. Without the cancelled wait it would
  // reach 3.
  release(*v, {120, 120});
  // Longer than 0.301, so that a wait wrongly left over would also have run before the count.
  plat::MainLoop::main().runFor(0.5);
  EXPECT_EQ(countOf(kinds.log, "1/link/U:operationAt"), 2);
}

TEST(AnnotationTouch, ATouchBeginningOutsideArmsThePageTimersAndNoDecorator) {
  Desk desk;
  RecordingKinds kinds;
  desk.config->setEnableDoubleTouchTapEvent(true);
  desk.config->setEnableLongTouchTapEvent(true);
  std::shared_ptr<LMPage> p = desk.pages[0];
  auto pageView = std::make_shared<LMPageView>(p, plat::Point{0, 0}, nullptr);
  auto a = desk.annotate(1, "Link", {100, 100, 50, 50});
  desk.link(a, "E", 1, 101);
  auto v = desk.view(a);
  pageView->addSubview(v);
  // The point is outside the annotation, yet the view that receives the touch still records its
  // begin time on the page view.
  press(*v, {400, 400});
  EXPECT_TRUE(pageView->lastTouchBeginTime().has_value());
  EXPECT_TRUE(kinds.log.empty());
  // Cancelling must cope with an empty set of touches and a null event.
  v->touchesCancelled({}, nullptr);
}

// A side of 20 grows to 44 about its centre at 110, which gives 88 to 132 on both axes. Hence 131
// hits and 133 misses.
TEST(AnnotationTouch, TheHitExtentGrowsASmallViewByTheLinearPartOnly) {
  Desk desk;
  RecordingKinds kinds;
  auto page = UIView::create({0, 0, 600, 800});
  auto a = desk.annotate(1, "Link", {100, 100, 20, 20});
  auto v = desk.view(a);
  page->addSubview(v);
  EXPECT_EQ(v->isInPointHitSize({131, 110}, 44), 1);
  EXPECT_EQ(v->isInPointHitSize({133, 110}, 44), 0);
  EXPECT_EQ(v->isInPointHitSize({110, 131}, 44), 1);
  EXPECT_EQ(v->isInPointHitSize({110, 133}, 44), 0);
  // A pure translation has no linear part to scale by, so the same two points must give the same
  // answers as before.
  v->setTransform(plat::AffineTransform::translation(100, 0));
  EXPECT_EQ(v->isInPointHitSize({131, 110}, 44), 1);
  EXPECT_EQ(v->isInPointHitSize({133, 110}, 44), 0);
  // A hidden view is hit nowhere.
  a->setHidden(true);
  v->setHidden(true);
  // The point is the centre of the view, which would be hit if it were shown.
  EXPECT_EQ(v->isInPointHitSize({110, 110}, 44), 0);
}

TEST(AnnotationTouch, DeselectPostsOnlyForASelectedView) {
  Desk desk;
  RecordingKinds kinds;
  auto a = desk.annotate(1, "Link", {100, 100, 20, 20});
  desk.link(a, "U", 1, 101);
  auto v = desk.view(a);
  // Declared before the observation whose callback refers to it, so it outlives that callback.
  int posted = 0;
  plat::Observation o = plat::NotificationCenter::defaultCenter().addObserver(
      desk.doc->postName("DeselectedView"), nullptr, [&](const plat::Notification &) { ++posted; });
  // The view was never selected here, so the call must end without a post.
  v->postDeselect();
  EXPECT_EQ(posted, 0);
}
