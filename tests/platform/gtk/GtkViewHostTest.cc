// The GTK host in a real window (run under Xvfb by ctest, at GDK_SCALE 1 and
// 2): the frame clock runs an animation to its end in real time, and the
// window then shows the end frame exactly as the headless snapshot does;
// frames close together share one buffer, given back once the window rests;
// content that shows nowhere draws no frame.
// Turns of the loop bound every wait (a hang guard, not a time).
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <algorithm>

#include "PlatformFixture.h"
#include "platform/graphics/Screen.h"
#include "platform/gtk/GtkViewHost.h"
#include "platform/gtk/WindowCheck.h"
#include "platform/layer/AnimationClock.h"
#include "platform/layer/Compositor.h"

using namespace plat;

namespace {

class Stops : public AnimationDelegate {
public:
  std::vector<bool> finished;
  void animationDidStop(Animation &, bool f) override { finished.push_back(f); }
};

class GtkViewHostTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
  void TearDown() override {
    if (window) gtk_widget_destroy(window);
  }
  // A window of the size holding a host of the root.
  std::unique_ptr<GtkViewHost> show(std::shared_ptr<Layer> root, int width, int height) {
    auto host = std::make_unique<GtkViewHost>(std::move(root));
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_size_request(host->widget(), width, height);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_container_add(GTK_CONTAINER(window), host->widget());
    gtk_widget_show_all(window);
    return host;
  }

  zztest::PlatformFixture platform{Options::Backing::Real};
  GtkWidget *window = nullptr;
};

TEST_F(GtkViewHostTest, TheFrameClockRunsAnAnimationToItsEndFrame) {
  auto root = Layer::create();
  root->setFrame({0, 0, 200, 100});
  root->setBackgroundColor(Color::white());
  auto box = Layer::create();
  box->setFrame({160, 40, 20, 20});
  box->setBackgroundColor(Color::rgb(1, 0, 0));
  root->addSublayer(box);
  auto host = show(root, 200, 100);
  ASSERT_TRUE(windowcheck::runUntilPainted(*host));
  std::uint64_t before = host->framesDrawn();

  // From the left to where the model already is.
  auto stops = std::make_shared<Stops>();
  BasicAnimation slide("position");
  slide.setFromValue(Point{30, 50});
  slide.setDuration(0.3);
  slide.setDelegate(stops);
  box->addAnimation(slide, "slide");
  ASSERT_TRUE(windowcheck::runUntil([&] { return !stops->finished.empty(); }));
  EXPECT_EQ(stops->finished, std::vector<bool>{true});
  EXPECT_GT(host->framesDrawn(), before + 2); // it moved through frames
  EXPECT_FALSE(box->hasAnimations());

  ASSERT_TRUE(windowcheck::runUntilPainted(*host));
  ImageRef shown = windowcheck::readBack(host->widget());
  ImageRef expected = Compositor::snapshot(*root, {200, 100}, host->scale());
  ASSERT_TRUE(shown && expected);
  windowcheck::Difference d = windowcheck::compare(*expected, *shown);
  EXPECT_TRUE(d.sameSize);
  EXPECT_EQ(d.pixels, 0) << "up to " << d.largest << " levels";
  EXPECT_EQ(shown->pixel(170 * host->scale(), 50 * host->scale()), 0xffff0000u);

  // Nothing moves any more: the tick stops.
  EXPECT_TRUE(windowcheck::runUntil([&] { return !host->isTicking(); }));
}

// Frames that come close together (an animation, a page turn and its tiles)
// composite into one buffer; once the window rests it gives the buffer back.
TEST_F(GtkViewHostTest, FramesCloseTogetherShareOneBufferGivenBackAtRest) {
  auto root = Layer::create();
  root->setFrame({0, 0, 120, 80});
  root->setBackgroundColor(Color::white());
  auto box = Layer::create();
  box->setFrame({10, 10, 30, 30});
  box->setBackgroundColor(Color::rgb(0, 0, 1));
  root->addSublayer(box);
  auto host = show(root, 120, 80);
  ASSERT_TRUE(windowcheck::runUntilPainted(*host));
  const std::size_t frameBytes = std::size_t(120 * host->scale()) * std::size_t(80 * host->scale()) * 4;
  EXPECT_EQ(host->frameBytesHeld(), frameBytes) << "the frame is kept for the next one";

  // Content changes one after another: each frame reuses the buffer.
  const std::uint64_t buffers = host->frameBuffersMade();
  const Color colours[] = {Color::rgb(0, 1, 0), Color::rgb(1, 1, 0), Color::rgb(0, 1, 1)};
  for (const Color &c : colours) {
    const std::uint64_t before = host->framesDrawn();
    box->setBackgroundColor(c);
    ASSERT_TRUE(windowcheck::runUntil([&] { return host->framesDrawn() > before; })) << "the change was not drawn";
  }
  EXPECT_EQ(host->frameBuffersMade(), buffers) << "a frame soon after another made a buffer of its own";

  auto stops = std::make_shared<Stops>();
  BasicAnimation slide("position");
  slide.setFromValue(Point{80, 40});
  slide.setDuration(0.3);
  slide.setDelegate(stops);
  const std::uint64_t framesBefore = host->framesDrawn();
  box->addAnimation(slide, "slide");
  ASSERT_TRUE(windowcheck::runUntil([&] { return !stops->finished.empty(); }));
  EXPECT_GT(host->framesDrawn(), framesBefore + 2);
  EXPECT_EQ(host->frameBuffersMade(), buffers) << "an animation's frames made buffers of their own";
  ASSERT_TRUE(windowcheck::runUntil([&] { return host->frameBytesHeld() == 0; }))
      << "the frame was never given back once the window rested";

  box->setBackgroundColor(Color::rgb(1, 0, 0));
  ASSERT_TRUE(windowcheck::runUntilPainted(*host));
  EXPECT_EQ(host->frameBuffersMade(), buffers + 1) << "the first frame after a rest needs a buffer again";
  ImageRef shown = windowcheck::readBack(host->widget());
  ImageRef expected = Compositor::snapshot(*root, {120, 80}, host->scale());
  ASSERT_TRUE(shown && expected);
  windowcheck::Difference d = windowcheck::compare(*expected, *shown);
  EXPECT_TRUE(d.sameSize);
  EXPECT_EQ(d.pixels, 0) << "up to " << d.largest << " levels";
  EXPECT_EQ(shown->pixel(20 * host->scale(), 20 * host->scale()), 0xffff0000u);
}

// Rows of a clipping column, as a sidebar's thumbnails: one that arrives for
// a row off screen draws no frame; one for a row on screen is drawn, and the
// window then shows what the snapshot does.
TEST_F(GtkViewHostTest, ContentOffScreenDrawsNothingAndOnScreenContentIsDrawn) {
  auto root = Layer::create();
  root->setFrame({0, 0, 200, 160});
  root->setBackgroundColor(Color::white());
  auto column = Layer::create();
  column->setFrame({10, 10, 60, 140});
  column->setMasksToBounds(true);
  root->addSublayer(column);
  std::vector<std::shared_ptr<Layer>> rows;
  for (int i = 0; i < 10; ++i) {
    auto row = Layer::create();
    row->setFrame({5, 5 + 50.0 * i, 40, 40});
    row->setBackgroundColor(Color::rgb(0.8, 0.8, 0.8));
    column->addSublayer(row);
    rows.push_back(row);
  }
  auto host = show(root, 200, 160);
  ASSERT_TRUE(windowcheck::runUntilPainted(*host));
  ASSERT_TRUE(windowcheck::runUntil([&] { return !host->isTicking(); })) << "the tick never stopped at rest";

  const ImageRef thumb = Image::adopt(4, 4, std::vector<std::uint32_t>(16, 0xff0000ffu), true);
  std::uint64_t before = host->framesDrawn();
  for (std::size_t i = 3; i < rows.size(); ++i) rows[i]->setContents(thumb);
  ASSERT_TRUE(windowcheck::runUntil([&] { return !host->isTicking(); })) << "the tick never stopped";
  // A few more turns of the loop: a frame queued would be drawn by then.
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(host->framesDrawn(), before) << "rows off screen drew a frame";

  rows[1]->setContents(thumb);
  ASSERT_TRUE(windowcheck::runUntil([&] { return host->framesDrawn() > before; })) << "the row on screen was not drawn";

  ASSERT_TRUE(windowcheck::runUntilPainted(*host));
  ImageRef shown = windowcheck::readBack(host->widget());
  ImageRef expected = Compositor::snapshot(*root, {200, 160}, host->scale());
  ASSERT_TRUE(shown && expected);
  windowcheck::Difference d = windowcheck::compare(*expected, *shown);
  EXPECT_EQ(d.pixels, 0) << "up to " << d.largest << " levels";
  EXPECT_EQ(shown->pixel(35 * host->scale(), 85 * host->scale()), 0xff0000ffu);
}

TEST_F(GtkViewHostTest, TheScreenComesFromTheMonitor) {
  auto root = Layer::create();
  auto host = show(root, 50, 50);
  ASSERT_TRUE(windowcheck::runUntilPainted(*host));
  Screen screen = Screen::main();
  EXPECT_EQ(screen.backingScale(), host->scale());
  // The X screen is 1280 × 800 pixels; points are pixels over the scale.
  EXPECT_EQ(screen.frame().size.width * screen.backingScale(), 1280);
  EXPECT_EQ(screen.frame().size.height * screen.backingScale(), 800);
  // The root fills the area.
  EXPECT_EQ(root->frame(), (Rect{0, 0, 50, 50}));
}

} // namespace
