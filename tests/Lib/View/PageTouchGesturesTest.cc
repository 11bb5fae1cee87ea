// The page view's gesture state on its own: the slop and the distance moved,
// the long touch taken once, and the double-tap window (when a second tap is
// recognised, what a closed window forgets, and how long a single tap's
// report waits), on times given by the test.
#include <gtest/gtest.h>

#include "Lib/View/LMPageTouchGestures.h"

namespace {

using G = LMPageTouchGestures;

TEST(PageTouchGestures, SlopAndDistanceFromWhereTheTouchBegan) {
  struct Case {
    plat::Point at;
    bool beyond;
    const char *why;
  };
  const Case cases[] = {
      {{10, 10}, false, "no move"},
      {{11, 10}, false, "exactly the slop is still a tap"},
      {{10, 9}, false, "exactly the slop upwards"},
      {{11.01, 10}, true, "just beyond"},
      {{7, 6}, true, "backwards counts as well (distance 5)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    G g;
    g.begin({10, 10});
    EXPECT_EQ(g.beyondSlop(c.at), c.beyond);
  }
  G g;
  g.begin({10, 10});
  g.move({13, 14});
  EXPECT_FLOAT_EQ(g.movedSinceStart(), 5);
  // A gesture begun elsewhere measures from there; the last point stays.
  g.setStart({13, 10});
  EXPECT_FLOAT_EQ(g.movedSinceStart(), 4);
  g.begin({0, 0});
  EXPECT_FLOAT_EQ(g.movedSinceStart(), 0);
}

TEST(PageTouchGestures, ALongTouchIsTakenOnce) {
  G g;
  EXPECT_FALSE(g.takeLongTouchEnded());
  g.setLongTouchEnded(true);
  EXPECT_TRUE(g.longTouchEnded());
  EXPECT_TRUE(g.takeLongTouchEnded());
  EXPECT_FALSE(g.longTouchEnded());
  EXPECT_FALSE(g.takeLongTouchEnded()) << "the next touch's end reports again";
}

TEST(PageTouchGestures, TheDoubleTapWindow) {
  G g;
  EXPECT_EQ(g.doubleTapBegan(10.0), G::DoubleTap::Opened);
  EXPECT_TRUE(g.doubleTapDetecting());
  EXPECT_FALSE(g.doubleTouchEnded());
  EXPECT_EQ(g.lastTouchBeginTime(), 10.0);
  EXPECT_EQ(g.doubleTapBegan(10.2), G::DoubleTap::Recognised);
  EXPECT_TRUE(g.doubleTouchEnded());
  EXPECT_FALSE(g.lastTouchBeginTime()) << "a recognised double tap leaves no window open to wait for";
  // The window's close forgets both taps: the next one opens a new window.
  g.closeDoubleTap();
  EXPECT_FALSE(g.doubleTapDetecting());
  EXPECT_FALSE(g.doubleTouchEnded());
  EXPECT_EQ(g.doubleTapBegan(12.0), G::DoubleTap::Opened);
  EXPECT_EQ(g.lastTouchBeginTime(), 12.0);
}

TEST(PageTouchGestures, ASingleTapWaitsForTheRestOfTheWindow) {
  struct Case {
    bool opened;
    double began, now, wait;
    const char *why;
  };
  const Case cases[] = {
      {true, 10.0, 10.1, 0.2, "0.1 s into a 0.3 s window"},
      {true, 10.0, 10.0, 0.3, "ended at once: the whole window"},
      {true, 10.0, 10.3, 0.0, "the window has just closed"},
      {true, 10.0, 11.0, -0.7, "long after: report at once"},
      {false, 0.0, 50.0, 0.3, "no window opened: the whole window"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    G g;
    if (c.opened) g.doubleTapBegan(c.began);
    EXPECT_NEAR(g.singleTapWait(0.3, c.now), c.wait, 1e-9);
  }
}

} // namespace
