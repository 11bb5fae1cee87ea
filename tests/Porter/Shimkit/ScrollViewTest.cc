// UIScrollView on the headless host and the virtual clock: offsets rounded
// or not, animated offsets and zooms with their messages at exact times,
// wheel bursts and pinches turned into drag and zoom phases, the zoom onto
// a rectangle, the factor that other threads read after every kind of
// zoom, layout on any view's bounds change, and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Porter/Shimkit/UIScrollView.h"
#include "ScrollRecorder.h"
#include "ShimkitPlatform.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Performer.h"
#include "platform/view/HeadlessWindowPeer.h"
#include "platform/view/Window.h"

namespace {

using shimkittest::RecordingScrollView;
using Strings = std::vector<std::string>;

// NaN fails every ordered comparison, so a range check written as "less than or equal to zero"
// lets it through; the bad-input table therefore tries it apart from zero, negative and infinite
// values.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// The centre of the 500 × 500 window. A pinch here keeps the document point under it in place:
// from the top at factor 2 the clip shows 250 points a side, so its origin moves to 250 − 125 =
// 125 on both axes.
constexpr plat::Point middle{250, 250};

// Takes every proposed bounds as it is, as a clip view that lets the
// content go past its edges does.
class LooseClip : public plat::ClipView {
public:
  // Returning the proposal unchanged lets negative origins survive, which the rounding test needs
  // to tell −2.5 going to −3 from −2.5 being clamped to 0.
  plat::Rect constrainBoundsRect(const plat::Rect &proposed) const override { return proposed; }
};

// zoomScale as read by a tile worker.
double zoomScaleOffMain(const UIScrollView &scroll) {
  // A plain double is enough here: the main thread reads it after join(), which orders the
  // worker's write before that read. The lambda captures by reference, so the join must also come
  // before this function returns.
  double read = 0;
  std::thread worker([&] { read = scroll.zoomScale(); });
  worker.join();
  return read;
}

// A window of 500 × 500 points filled by a scroll view over a document of
// 1000 × 2000.
class UIScrollViewTest : public ::testing::Test {
protected:
  // gtest runs this before each test, and the table tests call it again for each row to get a new
  // window, peer, scroll view and document. The platform and its clock carry on from row to row;
  // restart() is what makes a row's times begin at 0.
  void SetUp() override {
    window = plat::Window::create({500, 500});
    peer = std::make_unique<plat::HeadlessWindowPeer>(window, plat::Size{500, 500});
    scroll = std::make_shared<RecordingScrollView>(plat::Rect{0, 0, 500, 500});
    window->contentView()->addSubview(scroll);
    doc = plat::View::create({0, 0, 1000, 2000});
    scroll->setDocumentView(doc);
    // Work that building the tree has queued runs now, and restart() then drops what it noted. In
    // the other order a layout left over from the set-up could turn up in the log a test compares.
    platform.loop().runUntilIdle();
    scroll->restart();
  }
  // Takes seconds, while the log's entries are in milliseconds: advance(0.3) leads to entries that
  // start with "300".
  void advance(double seconds) { platform.loop().advanceBy(seconds); }
  plat::Rect clipBounds() const { return scroll->contentView()->bounds(); }
  plat::Point origin() const { return clipBounds().origin; }

  // Declared first so that it is built before the other members and destroyed after them; the
  // window, the peer and the views are released while the platform still exists.
  shimkittest::HeadlessPlatform platform;
  std::shared_ptr<plat::Window> window;
  std::unique_ptr<plat::HeadlessWindowPeer> peer;
  std::shared_ptr<RecordingScrollView> scroll;
  std::shared_ptr<plat::View> doc;
};

// The view is never put in a window, so these are the values that create() alone gives. The factor
// is read on both kinds of thread because a worker may ask before any zoom has taken place.
TEST_F(UIScrollViewTest, StartsMagnifyingWithBothScrollersAndAFactorOfOne) {
  auto plain = UIScrollView::create({0, 0, 300, 200});
  EXPECT_TRUE(plain->allowsMagnification());
  EXPECT_TRUE(plain->hasHorizontalScroller());
  EXPECT_TRUE(plain->hasVerticalScroller());
  EXPECT_TRUE(plain->autohidesScrollers());
  EXPECT_TRUE(plain->contentView()->postsBoundsChangedNotifications());
  EXPECT_EQ(plain->zoomScale(), 1);
  EXPECT_EQ(zoomScaleOffMain(*plain), 1);
  EXPECT_EQ(plain->contentSize(), (plat::Size{0, 0}));
  plain->setContentSize({300, 400}); // no document view: nothing to size
  EXPECT_FALSE(plain->isDragging() || plain->isZooming() || plain->isDecelerating() || plain->animating());
}

TEST_F(UIScrollViewTest, ContentSizeIsTheDocumentViewsFrameSize) {
  EXPECT_EQ(scroll->contentSize(), (plat::Size{1000, 2000}));
  // The size has no store of its own to drift from the document: the setter resizes the document
  // view's frame and the getter reads it back.
  scroll->setContentSize({800, 3000});
  EXPECT_EQ(doc->frame(), (plat::Rect{0, 0, 800, 3000}));
  EXPECT_EQ(scroll->contentSize(), (plat::Size{800, 3000}));
}

// The overload without a flag rounds, and the one with a flag, even false, keeps fractions. The
// halves tell the rounding rules apart: −2.5 must give −3 and 0.5 must give 1, where rounding to
// even would give −2 and 0, and the floor of x + 0.5 would give −2 for the first.
TEST_F(UIScrollViewTest, OffsetsRoundHalvesAwayFromZeroUnlessSetWithTheAnimatedFlag) {
  // Without the loose clip view the rows with negative offsets would test clamping to the
  // document's edges instead of rounding.
  scroll->setContentView(std::make_shared<LooseClip>());
  const struct {
    plat::Point offset, rounded;
  } cases[] = {
      {{10.5, -2.5}, {11, -3}}, {{-10.5, 2.5}, {-11, 3}}, {{3.49, 7.51}, {3, 8}},
      {{0.5, -0.5}, {1, -1}},   {{-0.49, 0}, {0, 0}},     {{250.25, 999.75}, {250, 1000}},
  };
  for (const auto &c : cases) {
    scroll->setContentOffset(c.offset);
    EXPECT_EQ(origin(), c.rounded) << c.offset.x << ", " << c.offset.y;
    scroll->setContentOffset(c.offset, false);
    EXPECT_EQ(origin(), c.offset) << c.offset.x << ", " << c.offset.y;
  }
  EXPECT_FALSE(scroll->animating());
  // Setting an offset directly is no gesture, so no drag or zoom message may appear, nor a layout
  // from outside a bounds change.
  EXPECT_TRUE(scroll->log.empty());
  // Inside the document the offset reads back as set.
  scroll->setContentOffset({10.5, 20.25}, false);
  EXPECT_EQ(scroll->contentOffset(), (plat::Point{10.5, 20.25}));
}

// The steps of 0.1 ms pin both deadlines from either side: still moving at 299.9 ms and landed at
// 300 ms, nothing noted at 309.9 ms and the layout at 310 ms.
TEST_F(UIScrollViewTest, AnAnimatedOffsetLandsAtTheEndAndLaysOutTenMillisecondsLater) {
  const plat::Point target{40, 300};
  scroll->setContentOffset(target, true);
  EXPECT_TRUE(scroll->animating());
  advance(0.2999);
  EXPECT_TRUE(scroll->animating());
  EXPECT_NE(origin(), target);
  EXPECT_GT(scroll->boundsLayouts, 0) << "the steps lay out as the clip view moves";
  advance(0.0001);
  EXPECT_EQ(origin(), target);
  EXPECT_FALSE(scroll->animating());
  advance(0.0099);
  EXPECT_TRUE(scroll->log.empty());
  advance(0.0001);
  EXPECT_EQ(scroll->log, (Strings{"310 layout"}));
  // A further second shows that the closing layout happens once and that nothing is left scheduled
  // behind it.
  advance(1);
  EXPECT_EQ(scroll->log, (Strings{"310 layout"}));
}

// The three ways in differ in their endings. Animated, the end waits for 300 ms and the layout for
// 310; with false the end comes at once and the layout 10 ms later; without the flag the zoom view
// is asked for once and no later layout follows.
TEST_F(UIScrollViewTest, ZoomsToAScaleSendTheirMessagesAtTheirTimes) {
  const struct {
    const char *name;
    std::function<void(UIScrollView &)> zoom;
    Strings expected;
  } cases[] = {
      {"animated",
       [](UIScrollView &s) { s.setZoomScale(2, true); },
       {"0 view-for-zooming", "0 will-begin-zooming view", "0 did-zoom in group", "300 view-for-zooming",
        "300 did-end-zooming 2 view", "310 layout"}},
      {"not animated",
       [](UIScrollView &s) { s.setZoomScale(2, false); },
       {"0 view-for-zooming", "0 will-begin-zooming view", "0 view-for-zooming", "0 did-end-zooming 2 view",
        "10 layout"}},
      {"without the flag",
       [](UIScrollView &s) { s.setZoomScale(2); },
       {"0 view-for-zooming", "0 will-begin-zooming view", "0 did-end-zooming 2 view"}},
  };
  for (const auto &c : cases) {
    // A fresh scroll view for each row, since the row before left the factor at 2 and its own
    // entries in the log.
    SetUp();
    c.zoom(*scroll);
    // The factor is the new scale from the start; the screen gets there at the end.
    EXPECT_EQ(zoomScaleOffMain(*scroll), 2) << c.name;
    advance(1);
    EXPECT_EQ(scroll->log, c.expected) << c.name;
    EXPECT_EQ(scroll->zoomScale(), 2) << c.name;
    // The clip's frame stays at 500 points and its bounds shrink with the zoom: 500 ÷ 2 = 250.
    EXPECT_EQ(clipBounds().size, (plat::Size{250, 250})) << c.name;
    EXPECT_FALSE(scroll->isZooming()) << c.name;
  }
}

TEST_F(UIScrollViewTest, AnAnimatedZoomIsZoomingUntilItsGroupEnds) {
  scroll->setZoomScale(3, true);
  advance(0.2999);
  EXPECT_TRUE(scroll->isZooming());
  // On the main thread the factor follows the magnification on screen, so it is still short of 3
  // here, whereas the messages test above has a worker read the new scale as soon as the zoom
  // starts. Code that compares the two during an animation must expect them to differ.
  EXPECT_LT(scroll->zoomScale(), 3);
  advance(0.0001);
  EXPECT_FALSE(scroll->isZooming());
  EXPECT_EQ(scroll->zoomScale(), 3);
}

// The events fall at 0, 100 and 200 ms, and each puts the end off again, so the drag ends at 200 +
// 300 = 500 ms. The proposed target is where the scroll already stands, 3 × 30 = 90 points down.
// The log shows (0, 90) in every row, even where the recorder then substitutes its own target.
TEST_F(UIScrollViewTest, AWheelBurstDragsAndEndsOnceAfterTheQuietPeriod) {
  const struct {
    std::optional<plat::Point> newTarget;
    plat::Point landing;
  } cases[] = {
      {std::nullopt, {0, 90}},
      {plat::Point{0, 600}, {0, 600}},
      {plat::Point{250, 1000}, {250, 1000}},
  };
  for (const auto &c : cases) {
    SetUp();
    scroll->newTarget = c.newTarget;
    for (int i = 0; i < 3; ++i) {
      peer->wheel(middle, 0, -30, true); // 30 points, as a touchpad gives them
      // The state is set by the event itself, without the clock moving, so code that asks during
      // the burst sees the drag from its first event.
      EXPECT_TRUE(scroll->isDragging());
      advance(0.1);
    }
    EXPECT_EQ(scroll->log, (Strings{"0 will-begin-dragging"}));
    advance(0.1999);
    EXPECT_EQ(scroll->log.size(), 1u) << "not before 0.3 s of quiet";
    advance(0.0001);
    EXPECT_EQ(scroll->log, (Strings{"0 will-begin-dragging", "500 will-end-dragging (0, 0) (0, 90) decelerating",
                                    "500 did-end-dragging NO"}));
    EXPECT_FALSE(scroll->isDragging());
    EXPECT_FALSE(scroll->isDecelerating());
    // Time for the scroll to reach a substituted target. The log must stay at three entries, so
    // this move counts neither as a new drag nor as a zoom.
    advance(0.3);
    EXPECT_EQ(origin(), c.landing);
    EXPECT_EQ(scroll->log.size(), 3u);
  }
}

// An end that comes due during a zoom is dropped, not put off: the drag stays open until a later
// wheel event schedules a new end. At factor 2 each 30-point wheel moves the document by 15, so
// the final target is 125 + 15 + 15 = 155.
TEST_F(UIScrollViewTest, AWheelBurstThatEndsDuringAZoomStaysDragging) {
  peer->pinch(middle, 1); // magnification 2 about the middle: origin (125, 125)
  advance(0.05);
  peer->wheel(middle, 0, -30, true); // 30 points at 2×
  advance(0.15);
  // A pinch by 0 leaves the scale alone but still counts as an event, so it moves the pinch's end,
  // here to 200 + 300 = 500 ms and with the next one to 700. That keeps the zoom open across the
  // wheel's deadline at 350 ms.
  peer->pinch(middle, 0);
  advance(0.2);
  peer->pinch(middle, 0);
  advance(0.3); // the wheel's end fell at 0.35, inside the pinch
  EXPECT_TRUE(scroll->isDragging());
  advance(0.1);
  peer->wheel(middle, 0, -30, true); // no new beginning: the drag never ended
  // The second wheel came at 800 ms, so its quiet period runs out at 1100, with no zoom in the way
  // this time.
  advance(0.3);
  EXPECT_EQ(scroll->log,
            (Strings{"0 did-zoom", "50 will-begin-dragging", "200 view-for-zooming", "200 will-begin-zooming view",
                     "400 view-for-zooming", "400 will-begin-zooming view", "700 view-for-zooming",
                     "700 did-end-zooming 2 view", "710 layout",
                     "1100 will-end-dragging (0, 0) (125, 155) decelerating", "1100 did-end-dragging NO"}));
  EXPECT_FALSE(scroll->isDragging());
}

// Live resizes go through the same phases as pinches but leave the scale at 1. The first event
// gives did-zoom alone; each later one asks for the zoom view and announces a beginning; one end
// follows 300 ms after the last event, at 500. Three pinches of 0.25 multiply to 1.25³ = 1.953125,
// which a double holds exactly.
TEST_F(UIScrollViewTest, PinchesAndLiveResizesEndOnceAfterTheirLastEvent) {
  const struct {
    const char *name;
    std::function<void(RecordingScrollView &, plat::HeadlessWindowPeer &, int)> event;
    double scale;
  } cases[] = {
      {"pinch", [](RecordingScrollView &, plat::HeadlessWindowPeer &p, int) { p.pinch(middle, 0.25); }, 1.953125},
      {"resize",
       [](RecordingScrollView &s, plat::HeadlessWindowPeer &, int i) {
         // The width changes with the index so that every call is a real change of size: 400, 420,
         // then 440, starting from 500.
         s.setFrameSize({400.0 + 20 * i, 450});
       },
       1},
  };
  for (const auto &c : cases) {
    SetUp();
    for (int i = 0; i < 3; ++i) {
      c.event(*scroll, *peer, i);
      EXPECT_TRUE(scroll->isZooming()) << c.name;
      advance(0.1);
    }
    advance(0.1999);
    // Five entries are the first did-zoom and two pairs from the later events; a sixth would mean
    // that the end came early.
    EXPECT_EQ(scroll->log.size(), 5u) << c.name << ": not before 0.3 s of quiet";
    advance(0.0001);
    EXPECT_FALSE(scroll->isZooming()) << c.name;
    advance(1);
    char scale[32];
    // %g keeps six significant digits, so the log's text carries a shortened 1.953125; the full
    // value is compared as a number further down.
    std::snprintf(scale, sizeof scale, "%g", c.scale);
    EXPECT_EQ(scroll->log, (Strings{"0 did-zoom", "100 view-for-zooming", "100 will-begin-zooming view",
                                    "200 view-for-zooming", "200 will-begin-zooming view", "500 view-for-zooming",
                                    std::string("500 did-end-zooming ") + scale + " view", "510 layout"}))
        << c.name;
    EXPECT_EQ(scroll->zoomScale(), c.scale) << c.name;
    EXPECT_EQ(zoomScaleOffMain(*scroll), c.scale) << c.name;
  }
}

// Explicit Began and Ended phases are sent as a trackpad would give them. The times are dropped
// from the comparison because a run on the real clock cannot repeat them, so both runs can share
// one list.
TEST_F(UIScrollViewTest, TheScriptedPinchGivesTheMessagesTheRealWindowMustGive) {
  peer->pinch(middle, 0, plat::EventPhase::Began);
  peer->pinch(middle, 0.25);
  peer->pinch(middle, 0.25);
  peer->pinch(middle, 0, plat::EventPhase::Ended);
  advance(1);
  EXPECT_EQ(scroll->messages(), shimkittest::pinchMessages());
}

TEST_F(UIScrollViewTest, TheScriptedWheelBurstGivesTheMessagesTheRealWindowMustGive) {
  // Without the last argument the delta counts line steps, not points: −1 is one line of 10
  // points, unlike the −30 of the touchpad bursts.
  for (int i = 0; i < 3; ++i) peer->wheel(middle, 0, -1);
  advance(1);
  EXPECT_EQ(scroll->messages(), shimkittest::wheelBurstMessages());
}

// In these rows the factor is minimum × fit × the smaller of width and height ratios, and the
// bounds keep the rectangle's centre. For the last row that is 1 × 2 × min(500 ÷ 100, 500 ÷ 50) =
// 10, bounds of 500 ÷ 10 = 50, and a centre of (350, 1225), hence an origin of (325, 1200).
TEST_F(UIScrollViewTest, AZoomToARectangleCentresItAndEndsWithoutDidZoomUnlessAnimated) {
  const struct {
    double minimum;
    plat::Rect rect, bounds;
    double factor;
  } cases[] = {
      // fit 2 (1000 ÷ 500 against 2000 ÷ 500), scale 2 × 500 ÷ 250 = 4, bounds 500 ÷ 4 = 125, origin 100 + 62.5.
      {1, {100, 100, 250, 250}, {162.5, 162.5, 125, 125}, 4},
      {0.5, {100, 100, 250, 250}, {100, 100, 250, 250}, 2},
      // The narrower side decides: min(2 × 500 ÷ 500, 2 × 500 ÷ 250) = 2.
      {1, {0, 0, 500, 250}, {125, 0, 250, 250}, 2},
      {1, {300, 1200, 100, 50}, {325, 1200, 50, 50}, 10},
  };
  for (bool animated : {false, true}) {
    for (const auto &c : cases) {
      SetUp();
      // The default maximum is 4, as the factor test's clamped row shows, and would cut the last
      // row's 10 short.
      scroll->setMaximumZoomScale(20);
      scroll->setMinimumZoomScale(c.minimum);
      scroll->zoomToRect(c.rect, animated);
      // Read before the clock moves: workers get the final factor at once, even when the screen
      // takes 300 ms to reach it.
      EXPECT_EQ(zoomScaleOffMain(*scroll), c.factor);
      advance(1);
      EXPECT_EQ(clipBounds(), c.bounds) << animated << " " << c.rect.size.width;
      char end[64];
      std::snprintf(end, sizeof end, "did-end-zooming %g view", c.factor);
      // Unlike setZoomScale, neither form adds a separate layout afterwards, and the animated one
      // sends did-zoom at the end, just ahead of did-end-zooming.
      const Strings expected =
          animated
              ? Strings{"0 view-for-zooming", "0 will-begin-zooming view", "300 did-zoom", std::string("300 ") + end}
              : Strings{"0 view-for-zooming", "0 will-begin-zooming view", std::string("0 ") + end};
      EXPECT_EQ(scroll->log, expected) << animated << " " << c.rect.size.width;
      EXPECT_EQ(scroll->zoomScale(), c.factor);
      EXPECT_FALSE(scroll->isZooming());
    }
  }
}

// The other threads' copy has to be updated on every path that changes the magnification, or tile
// workers would draw at an old scale. The clock does not move between zoom and reads, so an update
// left to the gesture's end would fail here. Out-of-range requests must store the clamped value, 4
// or 0.25, not the one asked for.
TEST_F(UIScrollViewTest, EveryKindOfZoomLeavesTheFactorOtherThreadsRead) {
  const struct {
    const char *name;
    std::function<void(UIScrollView &, plat::HeadlessWindowPeer &)> zoom;
    double expected;
  } cases[] = {
      {"zoomToScale", [](UIScrollView &s, plat::HeadlessWindowPeer &) { s.zoomToScale(1.5f); }, 1.5},
      // Single precision, read back as a double.
      {"zoomToScale 1.1", [](UIScrollView &s, plat::HeadlessWindowPeer &) { s.zoomToScale(1.1f); }, double(1.1f)},
      {"zoomWithFactor", [](UIScrollView &s, plat::HeadlessWindowPeer &) { s.zoomWithFactor(2.5f); }, 2.5},
      {"zoomToScale past the maximum", [](UIScrollView &s, plat::HeadlessWindowPeer &) { s.zoomToScale(10); }, 4},
      {"zoomToScale below the minimum", [](UIScrollView &s, plat::HeadlessWindowPeer &) { s.zoomToScale(0.1f); }, 0.25},
      {"pinch to 2", [](UIScrollView &, plat::HeadlessWindowPeer &p) { p.pinch(middle, 1); }, 2},
      {"control wheel",
       [](UIScrollView &, plat::HeadlessWindowPeer &p) { p.wheel(middle, 0, 1, false, {}, plat::ControlKey); }, 1.1},
      {"pinch after zoomToScale",
       [](UIScrollView &s, plat::HeadlessWindowPeer &p) {
         // The pinch multiplies the current factor instead of starting again from 1: 1.5 × (1 + 1)
         // = 3.
         s.zoomToScale(1.5f);
         p.pinch(middle, 1);
       },
       3},
  };
  for (const auto &c : cases) {
    SetUp();
    c.zoom(*scroll, *peer);
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), c.expected) << c.name;
    EXPECT_DOUBLE_EQ(zoomScaleOffMain(*scroll), c.expected) << c.name;
  }
  // zoomWithFactor resizes the zoom container, the clip view.
  SetUp();
  // 500 ÷ 2.5 = 200 points a side.
  scroll->zoomWithFactor(2.5f);
  EXPECT_EQ(clipBounds().size, (plat::Size{200, 200}));
}

// The scroll view observes the notification from any sender, not just its own clip view, so a
// change in an unrelated view of the window lays it out too. A view that has posting switched off
// goes unnoticed.
TEST_F(UIScrollViewTest, ABoundsChangeOfAnyViewThatPostsItLaysOut) {
  auto other = plat::View::create({0, 0, 50, 50});
  window->contentView()->addSubview(other);
  other->setBounds({5, 5, 50, 50});
  EXPECT_EQ(scroll->boundsLayouts, 1);
  other->setPostsBoundsChangedNotifications(false);
  other->setBounds({0, 0, 50, 50});
  EXPECT_EQ(scroll->boundsLayouts, 1);
  scroll->setContentOffset({0, 100}, false);
  EXPECT_EQ(scroll->boundsLayouts, 2);
  // Gone with the scroll view.
  auto &center = plat::NotificationCenter::defaultCenter();
  // Counted before the release, so the check is that exactly one observer goes, whatever others
  // are registered.
  const std::size_t observers = center.observerCount(plat::View::boundsDidChangeNotification);
  // The superview holds the scroll view as well as the fixture does, so both holds must go before
  // the destructor runs. The fixture's pointer is null from here on.
  scroll->removeFromSuperview();
  scroll.reset();
  EXPECT_EQ(center.observerCount(plat::View::boundsDidChangeNotification), observers - 1);
  other->setPostsBoundsChangedNotifications(true);
  // Posts once more with the scroll view gone; an observer left registered would be called on a
  // freed object.
  other->setBounds({1, 1, 50, 50});
}

// The filter on senders: the document view and whatever lies inside it are left out, as are views
// in no tree and a notification without a sender. Otherwise every page or mark resized during a
// layout could ask for another layout. Views elsewhere in the window and the clip view's own
// scrolling still count.
TEST_F(UIScrollViewTest, TheDocumentItsViewsAndViewsInNoTreeDoNotLayOut) {
  auto page = plat::View::create({0, 0, 200, 200});
  auto mark = plat::View::create({10, 10, 20, 20});
  doc->addSubview(page);
  page->addSubview(mark);
  auto outside = plat::View::create({0, 0, 50, 50});
  window->contentView()->addSubview(outside);
  auto detached = plat::View::create({0, 0, 50, 50});
  struct Case {
    const char *name;
    std::function<void()> change;
    int layouts;
  };
  const std::vector<Case> cases = {
      {"a page of the document",
       [&] {
         page->setFrame({0, 0, 300, 300});
       },
       0},
      {"a mark on a page",
       [&] {
         mark->setFrame({10, 10, 40, 40});
       },
       0},
      {"the document itself",
       [&] {
         doc->setFrame({0, 0, 1000, 2100});
       },
       0},
      {"a view outside",
       [&] {
         outside->setBounds({5, 5, 50, 50});
       },
       1},
      {"a view in no tree",
       [&] {
         // This view was never added to a superview, so it cannot affect what the window shows.
         detached->setFrame({0, 0, 80, 80});
       },
       0},
      {"a view in its constructor (no sender yet)",
       [] { plat::NotificationCenter::defaultCenter().post(plat::View::boundsDidChangeNotification); }, 0},
      {"a scroll",
       [&] {
         // A scroll moves the clip view's bounds. The clip view holds the document and is not
         // inside it, so the filter lets this one through.
         scroll->setContentOffset({0, 50}, false);
       },
       1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one scroll view and one tree, so the count starts at zero for each.
    scroll->boundsLayouts = 0;
    c.change();
    EXPECT_EQ(scroll->boundsLayouts, c.layouts);
  }
}

TEST_F(UIScrollViewTest, PointsAndRectanglesScrollTheDocument) {
  // Half the visible 500 points is taken off each coordinate: 500 − 250 = 250 and 1000 − 250 =
  // 750.
  scroll->scrollPointToCentre({500, 1000});
  EXPECT_EQ(origin(), (plat::Point{250, 750}));
  // The least move that shows the rectangle: its bottom edge at 1900 meets the clip's bottom, so y
  // = 1900 − 500 = 1400, and x goes back to 0. The flag asks for animation, yet the origin is in
  // place without the clock moving.
  scroll->scrollRectToVisible({0, 1800, 100, 100}, true);
  EXPECT_EQ(origin(), (plat::Point{0, 1400}));
  EXPECT_TRUE(scroll->log.empty()) << "never animated";
}

TEST_F(UIScrollViewTest, IndicatorsDriveTheScrollersAndTheIgnoredFlagsStayNo) {
  // The rows set the two flags apart as well as together, so a setter that also moved the other
  // scroller would be caught.
  const struct { bool horizontal, vertical; } cases[] = {{false, true}, {true, false}, {false, false}, {true, true}};
  for (const auto &c : cases) {
    scroll->setShowsHorizontalScrollIndicator(c.horizontal);
    scroll->setShowsVerticalScrollIndicator(c.vertical);
    EXPECT_EQ(scroll->hasHorizontalScroller(), c.horizontal);
    EXPECT_EQ(scroll->hasVerticalScroller(), c.vertical);
    EXPECT_EQ(scroll->getShowsHorizontalScrollIndicator(), c.horizontal);
    EXPECT_EQ(scroll->showsHorizontalScrollIndicator(), c.horizontal);
    EXPECT_EQ(scroll->getShowsVerticalScrollIndicator(), c.vertical);
    EXPECT_EQ(scroll->showsVerticalScrollIndicator(), c.vertical);
  }
  // These setters accept true and leave the getters at false, so callers must not expect a value
  // they set to read back.
  scroll->setScrollsToTop(true);
  scroll->setDelaysContentTouches(true);
  scroll->setDirectionalLockEnabled(true);
  scroll->setBounces(true);
  EXPECT_FALSE(scroll->scrollsToTop() || scroll->delaysContentTouches() || scroll->isDirectionalLockEnabled() ||
               scroll->bounces() || scroll->isZoomBouncing());
}

// getZoomScale goes through the virtual zoomScale, so a subclass that overrides the one changes
// the answer of both.
TEST_F(UIScrollViewTest, GetZoomScaleAsksTheSubclass) {
  struct Fixed : UIScrollView {
    double zoomScale() const override { return 7; }
  };
  auto fixed = std::make_shared<Fixed>();
  EXPECT_EQ(fixed->getZoomScale(), 7);
}

// Runs the gestures without the recorder's overrides, so the base class must cope with having no
// view to zoom. The factor goes 1.5 × 1.5 = 2.25, then 2, then 4 for the rectangle; the last
// offset moves the origin from 162.5 to 170 and leaves the 125-point bounds alone.
TEST_F(UIScrollViewTest, APlainScrollViewRunsEveryGestureWithNoZoomView) {
  auto plain = UIScrollView::create({0, 0, 500, 500});
  // Both views would fill the same window, so the recorder leaves first and the events at the
  // middle reach the plain one.
  scroll->removeFromSuperview();
  window->contentView()->addSubview(plain);
  plain->setDocumentView(plat::View::create({0, 0, 1000, 2000}));
  peer->wheel(middle, 0, -3);
  advance(1);
  peer->pinch(middle, 0.5);
  peer->pinch(middle, 0.5);
  advance(1);
  EXPECT_EQ(plain->zoomScale(), 2.25);
  plain->setZoomScale(2, true);
  advance(1);
  // The default minimum of 0.25 would scale the rectangle's factor down to 0.25 × 2 × 2 = 1; with
  // 1 it comes to 4.
  plain->setMinimumZoomScale(1);
  plain->zoomToRect({100, 100, 250, 250}, true);
  advance(1);
  plain->setContentOffset({170, 170}, true);
  advance(1);
  EXPECT_FALSE(plain->isDragging() || plain->isZooming() || plain->isDecelerating() || plain->animating());
  EXPECT_EQ(plain->zoomScale(), 4);
  EXPECT_EQ(plain->contentView()->bounds(), (plat::Rect{170, 170, 125, 125}));
}

// A refused call must leave no trace: no message, no move, no change in the factor workers read.
// Scales must also fit single precision: 1e300 would become infinity as a float and 1e-50 would
// become 0, though both are finite and positive as doubles.
TEST_F(UIScrollViewTest, BadInputIsRefusedWithALogLineAndSendsNothing) {
  const struct {
    const char *name;
    std::function<void(UIScrollView &)> call;
    const char *logged;
  } cases[] = {
      {"zero width",
       [](UIScrollView &s) {
         s.zoomToRect({100, 100, 0, 250}, false);
       },
       "empty or not finite"},
      {"zero height",
       [](UIScrollView &s) {
         s.zoomToRect({100, 100, 250, 0}, true);
       },
       "empty or not finite"},
      {"negative width",
       [](UIScrollView &s) {
         s.zoomToRect({100, 100, -250, 250}, false);
       },
       "empty or not finite"},
      {"NaN rectangle",
       [](UIScrollView &s) {
         s.zoomToRect({nan, 100, 250, 250}, true);
       },
       "empty or not finite"},
      {"infinite rectangle",
       [](UIScrollView &s) {
         s.zoomToRect({0, 0, inf, 250}, false);
       },
       "empty or not finite"},
      {"geometry of zero width",
       [](UIScrollView &s) {
         // Calls the geometry step directly, so the check has to hold there too and not just in
         // the public zoomToRect.
         s._zoomToRect({0, 0, 0, 250}, false);
       },
       "empty or not finite"},
      {"NaN offset",
       [](UIScrollView &s) {
         s.setContentOffset({nan, 0});
       },
       "not finite"},
      {"infinite offset",
       [](UIScrollView &s) {
         s.setContentOffset({0, inf}, false);
       },
       "not finite"},
      {"animated NaN offset",
       [](UIScrollView &s) {
         s.setContentOffset({nan, nan}, true);
       },
       "not finite"},
      {"NaN centre",
       [](UIScrollView &s) {
         s.scrollPointToCentre({nan, 0});
       },
       "not finite"},
      {"NaN scale", [](UIScrollView &s) { s.setZoomScale(nan); }, "refused"},
      {"infinite scale", [](UIScrollView &s) { s.setZoomScale(inf, true); }, "refused"},
      {"zero scale", [](UIScrollView &s) { s.setZoomScale(0, false); }, "refused"},
      {"negative scale", [](UIScrollView &s) { s.setZoomScale(-2); }, "refused"},
      {"scale past single precision", [](UIScrollView &s) { s.setZoomScale(1e300, true); }, "refused"},
      {"scale below single precision", [](UIScrollView &s) { s.setZoomScale(1e-50); }, "refused"},
      {"NaN zoomToScale", [](UIScrollView &s) { s.zoomToScale(float(nan)); }, "refused"},
      {"zero factor", [](UIScrollView &s) { s.zoomWithFactor(0); }, "refused"},
      {"infinite factor", [](UIScrollView &s) { s.zoomWithFactor(float(inf)); }, "refused"},
      {"NaN minimum", [](UIScrollView &s) { s.setMinimumZoomScale(nan); }, "refused"},
  };
  for (const auto &c : cases) {
    SetUp();
    // One capture per row, so a line logged by an earlier row cannot satisfy this one.
    plat::LogCapture capture;
    const plat::Rect before = clipBounds();
    c.call(*scroll);
    // Long enough for an animation or a delayed end to show itself, had the refused call started
    // one.
    advance(1);
    EXPECT_TRUE(capture.contains(c.logged)) << c.name;
    EXPECT_TRUE(scroll->log.empty()) << c.name;
    EXPECT_EQ(clipBounds(), before) << c.name;
    EXPECT_EQ(zoomScaleOffMain(*scroll), 1) << c.name;
    EXPECT_FALSE(scroll->isZooming() || scroll->animating()) << c.name;
  }
}

TEST_F(UIScrollViewTest, AZoomToARectangleWithoutAGeometryIsIgnored) {
  // No superview: nothing to fit the content to.
  auto alone = std::make_shared<RecordingScrollView>(plat::Rect{0, 0, 500, 500});
  alone->setDocumentView(plat::View::create({0, 0, 1000, 2000}));
  // No content.
  auto empty = std::make_shared<RecordingScrollView>(plat::Rect{0, 0, 500, 500});
  window->contentView()->addSubview(empty);
  // A minimum so small that the bounds overflow.
  auto tiny = std::make_shared<RecordingScrollView>(plat::Rect{0, 0, 500, 500});
  window->contentView()->addSubview(tiny);
  tiny->setDocumentView(plat::View::create({0, 0, 1000, 2000}));
  // The factor would be 1e-307 × 2 × 2 = 4e-307, and 500 ÷ 4e-307 = 1.25e309 is past the largest
  // double, about 1.8e308, so the bounds would be infinite.
  tiny->setMinimumZoomScale(1e-307);
  for (const auto &s : {alone, empty, tiny}) {
    plat::LogCapture capture;
    // Building the views may have noted layouts; they are dropped so that an empty log speaks for
    // the two zooms alone.
    s->restart();
    s->zoomToRect({100, 100, 250, 250}, false);
    s->zoomToRect({100, 100, 250, 250}, true);
    advance(1);
    EXPECT_TRUE(capture.contains("no zoom factor"));
    EXPECT_TRUE(s->log.empty());
    EXPECT_EQ(zoomScaleOffMain(*s), 1);
  }
}

// Raising the maximum keeps the range from turning inside out, where clamping would have no sound
// answer. Here it shrinks to the single value 3, so asking for 1 gives 3, and so does a pinch that
// would halve the scale to 1.5.
TEST_F(UIScrollViewTest, AMinimumAboveTheMaximumRaisesTheMaximum) {
  scroll->setMaximumZoomScale(2);
  scroll->setMinimumZoomScale(3);
  EXPECT_EQ(scroll->minimumZoomScale(), 3);
  EXPECT_EQ(scroll->maximumZoomScale(), 3);
  scroll->setZoomScale(1);
  EXPECT_EQ(scroll->zoomScale(), 3);
  EXPECT_EQ(zoomScaleOffMain(*scroll), 3);
  peer->pinch(middle, -0.5);
  EXPECT_EQ(scroll->zoomScale(), 3);
  EXPECT_EQ(zoomScaleOffMain(*scroll), 3);
}

// Pending requests must neither keep the scroll view alive nor outlive it. The expired weak
// pointer shows the first, the performer's empty queue the second, and the last advance passes the
// times at which the ends were due.
TEST_F(UIScrollViewTest, AScrollViewFreedWithAGestureEndPendingTakesTheRequestWithIt) {
  const struct {
    const char *name;
    std::function<void(RecordingScrollView &, plat::HeadlessWindowPeer &)> start;
  } cases[] = {
      {"wheel", [](RecordingScrollView &, plat::HeadlessWindowPeer &p) { p.wheel(middle, 0, -3); }},
      {"pinch", [](RecordingScrollView &, plat::HeadlessWindowPeer &p) { p.pinch(middle, 0.5); }},
      {"resize",
       [](RecordingScrollView &s, plat::HeadlessWindowPeer &) {
         s.setFrameSize({300, 300});
       }},
      {"animated offset",
       [](RecordingScrollView &s, plat::HeadlessWindowPeer &) {
         s.setContentOffset({0, 500}, true);
       }},
      {"animated zoom", [](RecordingScrollView &s, plat::HeadlessWindowPeer &) { s.setZoomScale(2, true); }},
      {"zoom end's layout", [](RecordingScrollView &s, plat::HeadlessWindowPeer &) { s.setZoomScale(2, false); }},
      {"animated rectangle",
       [](RecordingScrollView &s, plat::HeadlessWindowPeer &) {
         s.zoomToRect({0, 0, 250, 250}, true);
       }},
  };
  plat::Performer &performer = plat::Performer::shared();
  for (const auto &c : cases) {
    SetUp();
    c.start(*scroll, *peer);
    // Short of the 0.3 s that a gesture's end or an animation takes, so those are still
    // outstanding when the view is freed.
    advance(0.1);
    scroll->removeFromSuperview();
    std::weak_ptr<RecordingScrollView> gone = scroll;
    scroll.reset();
    EXPECT_TRUE(gone.expired()) << c.name;
    EXPECT_EQ(performer.pendingCount(), 0u) << c.name;
    advance(1); // what was pending finds no scroll view (the sanitizers would see a use)
  }
}

} // namespace

// A tile worker may hand the last hold on a scroll view to the main loop; a
// shutdown then frees it with the loop's pending calls, after the performer
// has gone: its destructor must not reach for the platform.
TEST(UIScrollViewShutdown, AScrollViewFreedByAPendingCallAtShutdownFindsNoPlatform) {
  {
    // The platform is local to this block, and the test does without the fixture, because it has
    // to watch the platform go away.
    shimkittest::HeadlessPlatform platform;
    auto scroll = UIScrollView::create({0, 0, 100, 100});
    EXPECT_TRUE(plat::Platform::isInitialized());
    // The closure takes over the last hold, and the loop is not run again, so the scroll view
    // lives until the platform's destruction discards the pending call. Its destructor then runs
    // in the middle of the shutdown.
    plat::MainLoop::main().post([keep = std::move(scroll)] {});
  }
  EXPECT_FALSE(plat::Platform::isInitialized());
}
