// The scroll view on the headless host and the virtual clock: wheel steps
// through a clip view's constraint, animated scrolls in steps that land on
// time, magnification at a point with its limits, a replaced clip view, and
// bad magnifications and floods of wheel events.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "PlatformFixture.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/layer/AnimationContext.h"
#include "platform/view/HeadlessWindowPeer.h"
#include "platform/view/ScrollView.h"

using namespace plat;

namespace {

// Keeps a smaller document centred and a larger one inside, on whole points
// (halves away from zero), unless told to leave proposals alone.
class CentringClip : public ClipView {
public:
  Rect constrainBoundsRect(const Rect &proposed) const override {
    ++asked;
    if (leaveAlone) return proposed;
    Size d = documentView() ? documentView()->frame().size : Size{};
    auto axis = [](double p, double b, double d) {
      double v = b > d ? (d - b) * 0.5 : std::fmax(0, std::fmin(p, d - b));
      return v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5);
    };
    return {axis(proposed.origin.x, proposed.size.width, d.width),
            axis(proposed.origin.y, proposed.size.height, d.height), proposed.size.width, proposed.size.height};
  }
  mutable int asked = 0;
  bool leaveAlone = false;
};

class ScrollViewTest : public ::testing::Test {
protected:
  void SetUp() override {
    window = Window::create({600, 400});
    peer = std::make_unique<HeadlessWindowPeer>(window, Size{600, 400});
    scroll = ScrollView::create({0, 0, 600, 400});
    window->contentView()->addSubview(scroll);
    clip = std::make_shared<CentringClip>();
    scroll->setContentView(clip);
    doc = View::create({0, 0, 1000, 2000});
    scroll->setDocumentView(doc);
    scroll->setAllowsMagnification(true);
    changes = NotificationCenter::defaultCenter().addObserver(
        View::boundsDidChangeNotification, clip.get(),
        [this](const Notification &) { seen.push_back(clip->bounds()); });
  }
  Point origin() const { return clip->bounds().origin; }
  void advance(double s) { Platform::virtualMainLoop()->advanceBy(s); }

  zztest::PlatformFixture platform;
  std::shared_ptr<Window> window;
  std::unique_ptr<HeadlessWindowPeer> peer;
  std::shared_ptr<ScrollView> scroll;
  std::shared_ptr<CentringClip> clip;
  std::shared_ptr<View> doc;
  std::vector<Rect> seen;
  Observation changes;
};

TEST_F(ScrollViewTest, TheConstraintOfAReplacedClipViewDecides) {
  const struct {
    double docWidth, proposedX, expectedX;
  } cases[] = {
      {400, 0, -100}, {400, 250, -100}, {1000, -50, 0}, {1000, 700, 400}, {1000, 123.6, 124}, {1000, 123.4, 123},
  };
  for (const auto &c : cases) {
    doc->setFrameSize({c.docWidth, 2000});
    clip->scrollToPoint({c.proposedX, 0});
    EXPECT_EQ(origin().x, c.expectedX) << c.docWidth << " " << c.proposedX;
  }
  // The document's frame changing sends the bounds through the constraint again.
  doc->setFrameSize({1000, 2000});
  clip->scrollToPoint({400, 0});
  doc->setFrameSize({700, 2000});
  EXPECT_EQ(origin().x, 100);
  EXPECT_EQ(scroll->documentView(), doc.get());
}

TEST_F(ScrollViewTest, EachWheelEventMovesThroughTheConstraintAndPostsOnce) {
  clip->scrollToPoint({100, 100});
  seen.clear();
  int asked = clip->asked;
  peer->wheel({300, 200}, 0, -2);          // two lines (wheel notches) down
  peer->wheel({300, 200}, 3.4, 7.6, true); // precise points, rounded by the constraint
  peer->wheel({300, 200}, 0, 0, true);     // nothing to do
  ASSERT_EQ(seen.size(), 2u);
  const double twoLines = 2 * ScrollView::lineScroll;
  EXPECT_EQ(seen[0].origin, (Point{100, 100 + twoLines}));
  EXPECT_EQ(seen[1].origin, (Point{97, std::round(100 + twoLines - 7.6)}));
  EXPECT_EQ(clip->asked - asked, 2);
  // Magnified twice, a step of the screen moves half as far in the document.
  scroll->setMagnification(2, {0, 0});
  clip->scrollToPoint({100, 100});
  seen.clear();
  peer->wheel({300, 200}, 0, -4);
  EXPECT_EQ(origin(), (Point{100, 100 + twoLines}));
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(ScrollViewTest, ControlWheelAndPinchesMagnifyAtThePointer) {
  clip->leaveAlone = true;
  clip->scrollToPoint({100, 100});
  // The document point under the pointer: (100 + 300, 100 + 200).
  peer->wheel({300, 200}, 0, 1, false, EventPhase::None, ControlKey);
  EXPECT_DOUBLE_EQ(scroll->magnification(), 1.1);
  Point under = clip->convertPointFromView({300, 200}, nullptr);
  EXPECT_NEAR(under.x, 400, 1e-9);
  EXPECT_NEAR(under.y, 300, 1e-9);
  peer->pinch({150, 50}, 0.5);
  EXPECT_NEAR(scroll->magnification(), 1.65, 1e-12);
  Point before = {150, 50};
  Point docPoint = clip->convertPointFromView(before, nullptr);
  peer->pinch({150, 50}, -0.2);
  EXPECT_NEAR(scroll->magnification(), 1.32, 1e-12);
  Point after = clip->convertPointToView(docPoint, nullptr);
  EXPECT_NEAR(after.x, 150, 1e-9);
  EXPECT_NEAR(after.y, 50, 1e-9);
  // The limits clamp.
  scroll->setMaxMagnification(2);
  peer->pinch({0, 0}, 5);
  EXPECT_DOUBLE_EQ(scroll->magnification(), 2);
  scroll->setMinMagnification(0.5);
  scroll->setMagnification(0.01);
  EXPECT_DOUBLE_EQ(scroll->magnification(), 0.5);
  // Not allowed: the pinch climbs past the scroll view.
  scroll->setAllowsMagnification(false);
  peer->pinch({0, 0}, 0.5);
  EXPECT_DOUBLE_EQ(scroll->magnification(), 0.5);
}

TEST_F(ScrollViewTest, AnAnimatedScrollPostsEachStepAndEndsOnTimeExactly) {
  clip->leaveAlone = true;
  bool finished = false;
  int completions = 0;
  AnimationContext::runGroup(
      [&](AnimationContext &group) {
        group.setDuration(0.3);
        group.setTimingFunction(TimingFunction::named(TimingFunction::Name::Linear));
        clip->animator().setBoundsOrigin({0, 900});
      },
      [&](bool f) {
        finished = f;
        ++completions;
      });
  EXPECT_EQ(origin(), (Point{0, 0})); // moves in steps, from the next one on
  advance(1.0 / 60);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NEAR(origin().y, 50, 1e-5); // a sixtieth of a second, to the nanosecond
  advance(0.2999 - 1.0 / 60);
  EXPECT_EQ(seen.size(), 17u);
  EXPECT_LT(origin().y, 900);
  EXPECT_EQ(completions, 0);
  advance(0.0001);
  EXPECT_EQ(seen.size(), 18u);
  EXPECT_EQ(origin(), (Point{0, 900}));
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(finished);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i].origin.y, seen[i - 1].origin.y);
  advance(1);
  EXPECT_EQ(seen.size(), 18u);
  EXPECT_FALSE(clip->isAnimatingBounds());
}

TEST_F(ScrollViewTest, AScrollDuringAnAnimationStopsIt) {
  clip->leaveAlone = true;
  std::vector<bool> stops;
  AnimationContext::runGroup(
      0.3,
      [&] {
        clip->animator().setBoundsOrigin({0, 900});
      },
      [&](bool f) { stops.push_back(f); });
  advance(0.1);
  peer->wheel({10, 10}, 0, -1);
  Point there = origin();
  advance(0.5);
  EXPECT_EQ(origin(), there);
  EXPECT_EQ(stops, std::vector<bool>{false});
}

TEST_F(ScrollViewTest, AnimatedMagnificationLandsOnTheTarget) {
  clip->leaveAlone = true;
  AnimationContext::runGroup(0.3, [&] { scroll->setMagnification(2, {0, 0}); });
  advance(0.15);
  double midway = scroll->magnification();
  EXPECT_GT(midway, 1);
  EXPECT_LT(midway, 2);
  EXPECT_DOUBLE_EQ(clip->magnificationAnyThread(), midway);
  advance(0.15);
  EXPECT_DOUBLE_EQ(scroll->magnification(), 2);
  EXPECT_EQ(clip->bounds(), (Rect{0, 0, 300, 200}));
}

TEST_F(ScrollViewTest, OtherThreadsReadTheMagnificationAPinchLeft) {
  // Pinches double and halve the magnification while a tile worker reads it:
  // it sees one of the two, and the last once the pinches are over.
  std::atomic<bool> over{false};
  std::vector<double> odd;
  std::thread reader([&] {
    while (!over.load()) {
      double m = clip->magnificationAnyThread();
      if (m != 1 && m != 2) odd.push_back(m);
    }
  });
  for (int i = 0; i < 200; ++i) {
    peer->pinch({0, 0}, 1);
    peer->pinch({0, 0}, -0.5);
  }
  peer->pinch({0, 0}, 1);
  over = true;
  reader.join();
  EXPECT_TRUE(odd.empty()) << odd.size() << " reads such as " << odd.front();
  EXPECT_DOUBLE_EQ(clip->magnificationAnyThread(), 2);
}

TEST_F(ScrollViewTest, AReplacedClipViewKeepsDocumentAndMagnification) {
  scroll->setMagnification(2, {0, 0});
  clip->scrollToPoint({40, 60});
  auto plain = ClipView::create();
  scroll->setContentView(plain);
  EXPECT_EQ(scroll->contentView(), plain.get());
  EXPECT_EQ(scroll->documentView(), doc.get());
  EXPECT_EQ(plain->bounds(), (Rect{40, 60, 300, 200}));
  EXPECT_DOUBLE_EQ(scroll->magnification(), 2);
  // The default constraint keeps the bounds inside the document.
  plain->scrollToPoint({5000, -20});
  EXPECT_EQ(plain->bounds().origin, (Point{700, 0}));
  EXPECT_EQ(scroll->documentVisibleRect(), (Rect{700, 0, 300, 200}));
}

TEST_F(ScrollViewTest, ScrollingToShowARectangle) {
  auto page = View::create({500, 1500, 100, 100});
  doc->addSubview(page);
  EXPECT_TRUE(page->scrollRectToVisible({0, 0, 100, 100}));
  EXPECT_EQ(origin(), (Point{0, 1200})); // already in view across
  EXPECT_FALSE(page->scrollRectToVisible({10, 10, 10, 10}));
  page->scrollPoint({0, 0});
  EXPECT_EQ(origin(), (Point{400, 1500}));
}

TEST_F(ScrollViewTest, BadMagnificationsAreRefused) {
  LogCapture messages;
  for (double m : {0.0, -1.0, double(NAN), double(INFINITY)}) scroll->setMagnification(m);
  peer->pinch({10, 10}, -1); // a factor of 0
  peer->pinch({10, 10}, -3);
  scroll->setMinMagnification(0);
  scroll->setMaxMagnification(-2);
  EXPECT_DOUBLE_EQ(scroll->magnification(), 1);
  EXPECT_TRUE(messages.contains("magnification 0 refused"));
  EXPECT_TRUE(messages.contains("magnification -2 refused"));
}

TEST_F(ScrollViewTest, TenThousandWheelEventsInOneTurn) {
  for (int i = 0; i < 10000; ++i) peer->wheel({300, 200}, 0, -1);
  // Far more asked for than there is; the document ends 1600 points down,
  // reached in whole notches and a last part one.
  EXPECT_EQ(origin(), (Point{0, 1600}));
  EXPECT_EQ(seen.size(), std::size_t(std::ceil(1600 / ScrollView::lineScroll)));
  for (int i = 0; i < 10000; ++i) peer->wheel({300, 200}, 0, 1e300, true);
  EXPECT_EQ(origin(), (Point{0, 0}));
}

} // namespace
