// UIScrollView in a real GTK window, in the program linked as the
// application is: wheel steps injected through GDK and a pinch built in the
// process give the messages the headless run gives for the same script
// (ScrollRecorder), on the real clock: each gesture ends no sooner than its
// quiet period after its last event and the layout no sooner than 10 ms
// after that. Run under Xvfb at GDK_SCALE 1 and 2. Turns of the loop bound
// every wait (a hang guard, not a time).
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <memory>
#include <thread>

#include "ScrollRecorder.h"
#include "ShimkitPlatform.h"
#include "ShownWindow.h"
#include "platform/gtk/GtkViewHost.h"
#include "platform/gtk/WindowCheck.h"
#include "platform/view/Window.h"

namespace {

using namespace plat;

// How late a gesture's end may come on a busy machine under the sanitizers:
// enough to tell a quiet period from a lost or doubled one.
constexpr double lateness = 2.0;

class ScrollWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    window = Window::create({240, 160});
    scroll = std::make_shared<shimkittest::RecordingScrollView>(Rect{0, 0, 240, 160});
    window->setContentView(scroll);
    scroll->setDocumentView(View::create({0, 0, 1000, 2000}));
    shown = std::make_unique<shimkittest::ShownWindow>(window);
    host = shown->host.get();
    ASSERT_TRUE(shown->painted);
    scroll->restart();
  }
  void TearDown() override { shown.reset(); }

  shimkittest::RealPlatform platform;
  std::shared_ptr<Window> window;
  std::shared_ptr<shimkittest::RecordingScrollView> scroll;
  std::unique_ptr<shimkittest::ShownWindow> shown;
  GtkViewHost *host = nullptr;
};

TEST_F(ScrollWindowTest, WheelStepsThroughGdkDragAndEndAsHeadless) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(windowcheck::wheelStep(host->drawingArea(), {120, 80}, false));
  ASSERT_TRUE(windowcheck::runUntil([&] { return scroll->noted("did-end-dragging NO"); }));
  EXPECT_EQ(scroll->messages(), shimkittest::wheelBurstMessages());
  ASSERT_EQ(scroll->wheelTimes.size(), 3u);
  ASSERT_EQ(scroll->endTimes.size(), 1u);
  const double quiet = scroll->endTimes[0] - scroll->wheelTimes.back();
  EXPECT_GE(quiet, UIScrollView::gestureQuietPeriod);
  EXPECT_LT(quiet, UIScrollView::gestureQuietPeriod + lateness);
  EXPECT_FALSE(scroll->isDragging());
}

TEST_F(ScrollWindowTest, APinchBuiltInTheProcessZoomsAndEndsAsHeadless) {
  GtkWidget *area = host->drawingArea();
  ASSERT_TRUE(windowcheck::pinch(area, {120, 80}, GDK_TOUCHPAD_GESTURE_PHASE_BEGIN, 1));
  ASSERT_TRUE(windowcheck::pinch(area, {120, 80}, GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, 1.25));
  ASSERT_TRUE(windowcheck::pinch(area, {120, 80}, GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, 1.5625));
  ASSERT_TRUE(windowcheck::pinch(area, {120, 80}, GDK_TOUCHPAD_GESTURE_PHASE_END, 1.5625));
  ASSERT_TRUE(windowcheck::runUntil([&] { return scroll->noted("layout"); }));
  EXPECT_EQ(scroll->messages(), shimkittest::pinchMessages());
  ASSERT_EQ(scroll->pinchTimes.size(), 4u);
  ASSERT_EQ(scroll->endTimes.size(), 1u);
  ASSERT_EQ(scroll->layoutTimes.size(), 1u);
  const double quiet = scroll->endTimes[0] - scroll->pinchTimes.back();
  EXPECT_GE(quiet, UIScrollView::gestureQuietPeriod);
  EXPECT_LT(quiet, UIScrollView::gestureQuietPeriod + lateness);
  const double layout = scroll->layoutTimes[0] - scroll->endTimes[0];
  EXPECT_GE(layout, UIScrollView::layoutDelay);
  EXPECT_LT(layout, UIScrollView::layoutDelay + lateness);
  // A tile worker reads the scale the pinch left.
  double read = 0;
  std::thread([&] { read = scroll->zoomScale(); }).join();
  EXPECT_DOUBLE_EQ(read, 1.5625);
}

} // namespace
