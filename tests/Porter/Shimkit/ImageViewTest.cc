// UIImageView: the image read back, the frame animation installed once under
// "contents" and shown frame by frame on the virtual clock, and a tag that
// stays 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "Porter/Shimkit/UIImageView.h"
#include "ShimkitPlatform.h"
#include "platform/layer/Compositor.h"

namespace {

using shimkittest::HeadlessPlatform;
using shimkittest::solidImage;

// Pixel words hold alpha in the top byte, then red, green and blue.
constexpr std::uint32_t red = 0xffff0000u, green = 0xff00ff00u, blue = 0xff0000ffu, white = 0xffffffffu;

// Gives each test a platform with a virtual clock, four solid images to use as frames, and a way
// to read the colour on show. Tests move the clock through the platform's loop and then sample, so
// timing is exact and nothing waits.
class UIImageViewTest : public ::testing::Test {
protected:
  // The view's centre pixel, composited at the clock's now.
  std::uint32_t shown(UIImageView &view) {
    plat::ImageRef image = plat::Compositor::snapshot(*view.layer(), {20, 20}, 1);
    // Without a snapshot the answer is 0, as it is for a fully transparent pixel. The colours
    // above are opaque, so neither can be taken for one of them.
    return image ? image->pixel(10, 10) : 0;
  }
  // Declared before the images, so it is constructed first and destroyed after them.
  HeadlessPlatform platform;
  plat::ImageRef redImage = solidImage(UIColor::rgb(1, 0, 0));
  plat::ImageRef greenImage = solidImage(UIColor::rgb(0, 1, 0));
  plat::ImageRef blueImage = solidImage(UIColor::rgb(0, 0, 1));
  plat::ImageRef whiteImage = solidImage(UIColor::white());
};

TEST_F(UIImageViewTest, TheImageReadsBackAndNullClearsLayerAndImage) {
  auto view = UIImageView::create(redImage);
  EXPECT_EQ(view->image(), redImage);
  EXPECT_EQ(view->layer()->contents(), redImage);
  // The sampled pixel (10, 10) has to lie inside the view, so the frame matches the 20 × 20
  // snapshot.
  view->setFrame({0, 0, 20, 20});
  EXPECT_EQ(shown(*view), red);
  view->setImage(nullptr);
  EXPECT_EQ(view->image(), nullptr);
  EXPECT_EQ(view->layer()->contents(), nullptr);
  EXPECT_EQ(shown(*view), 0u);
  EXPECT_EQ(UIImageView::create()->image(), nullptr);
}

TEST_F(UIImageViewTest, ThreeFramesOverNineTenthsChangeAtTheirThirds) {
  auto view = UIImageView::create(whiteImage);
  view->setFrame({0, 0, 20, 20});
  view->setAnimationImages({redImage, greenImage, blueImage});
  view->setAnimationDuration(0.9);
  view->startAnimating();
  // Three frames over 0.9 seconds last 0.3 each. Each change is sampled just before and exactly on
  // its boundary, where the new frame already shows.
  const struct {
    double at; // seconds since the start
    std::uint32_t pixel;
  } steps[] = {{0, red}, {0.2999, red}, {0.3, green}, {0.5999, green}, {0.6, blue}, {0.8999, blue}, {0.9, white}};
  double now = 0;
  for (const auto &s : steps) {
    // The clock moves by a difference, not to a time: from 0.2999 to 0.3 it advances by 0.0001.
    platform.loop().advanceBy(s.at - now);
    now = s.at;
    EXPECT_EQ(shown(*view), s.pixel) << s.at;
  }
  // Played once: removed at its end, the image is shown again.
  EXPECT_FALSE(view->isAnimating());
}

TEST_F(UIImageViewTest, StartingTwiceInstallsOneAnimationWithTheFirstFrames) {
  auto view = UIImageView::create(whiteImage);
  view->setFrame({0, 0, 20, 20});
  view->setAnimationImages({redImage, greenImage});
  view->setAnimationDuration(1);
  view->setAnimationRepeatCount(3);
  view->startAnimating();
  // Replacing the frames while the animation runs does not touch it: the second start leaves the
  // installed one, still with two values.
  view->setAnimationImages({blueImage});
  view->startAnimating();
  EXPECT_EQ(view->layer()->animationKeys(), (std::vector<std::string>{"contents"}));
  auto animation = std::dynamic_pointer_cast<plat::KeyframeAnimation>(view->layer()->animationForKey("contents"));
  ASSERT_NE(animation, nullptr);
  EXPECT_EQ(animation->values().size(), 2u);
  EXPECT_EQ(animation->calculationMode(), plat::KeyframeAnimation::CalculationMode::Discrete);
  EXPECT_EQ(animation->repeatCount(), 3.0f);
  EXPECT_EQ(animation->duration(), 1);
  // 2.5 seconds is halfway through the third round of one second. With two frames the second
  // begins at 0.5, so green shows.
  platform.loop().advanceBy(2.5);
  EXPECT_EQ(shown(*view), green);

  view->stopAnimating();
  EXPECT_FALSE(view->isAnimating());
  EXPECT_EQ(shown(*view), white);
  // Now the new frames take effect.
  view->startAnimating();
  EXPECT_EQ(shown(*view), blue);
}

TEST_F(UIImageViewTest, StopWithoutAnAnimationDoesNothing) {
  auto view = UIImageView::create(redImage);
  view->setFrame({0, 0, 20, 20});
  view->stopAnimating();
  EXPECT_EQ(view->image(), redImage);
  EXPECT_EQ(shown(*view), red);
  // Starting without frames installs an animation that shows the image.
  view->startAnimating();
  // Without frames the view still counts as animating, though what it shows does not change.
  EXPECT_TRUE(view->isAnimating());
  EXPECT_EQ(shown(*view), red);
}

TEST_F(UIImageViewTest, APausedLayerHoldsItsFrame) {
  auto view = UIImageView::create(whiteImage);
  view->setFrame({0, 0, 20, 20});
  view->setAnimationImages({redImage, greenImage, blueImage});
  view->setAnimationDuration(0.9);
  // A repeat count this high keeps the animation from ending during the test.
  view->setAnimationRepeatCount(2147483647);
  view->startAnimating();
  platform.loop().advanceBy(0.45);
  // The GIF view pauses through the layer's timing.
  plat::Layer &layer = *view->layer();
  // The layer's own time is read before the speed becomes 0, then stored as the offset, so the
  // layer stops at 0.45 seconds, inside green's 0.3 to 0.6. Left running, it would reach 5.45,
  // which is 0.05 into the seventh round, and show red.
  const double paused = layer.convertTime(plat::Platform::virtualClock()->now(), nullptr);
  layer.setSpeed(0);
  layer.setTimeOffset(paused);
  platform.loop().advanceBy(5);
  EXPECT_EQ(shown(*view), green);
}

TEST_F(UIImageViewTest, TheTagStaysZero) {
  auto view = UIImageView::create();
  view->setTag(5);
  EXPECT_EQ(view->tag(), 0);
  // The same holds through a reference to the base class.
  UIView &asView = *view;
  asView.setTag(6);
  EXPECT_EQ(view->tag(), 0);
}

} // namespace
