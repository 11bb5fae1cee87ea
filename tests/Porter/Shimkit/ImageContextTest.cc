/*
 * Checks the image context stack of the UIGraphics functions by drawing into small bitmaps and
 * reading back exact pixels, sizes and log output. A begin makes a new context current, drawing
 * goes to whichever context is current, the image is taken while that context is still open, and
 * the matching end uncovers the one before. Stack and main screen are state that outlives a single
 * call, so the tests pair begins with ends and pushes with pops, and several finish by expecting
 * no current context. Drawing goes either through the context object or through the UIRect
 * functions, which take no context and find the current one themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "Porter/Shimkit/UIGraphics.h"
#include "Porter/Shimkit/UIImage.h"
#include "platform/base/Log.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/RecordingContext.h"
#include "platform/graphics/Screen.h"

namespace {

// Pixels read as 0xAARRGGBB with colour premultiplied by alpha, so red at alpha 153 is 0x99990000,
// not 0x99ff0000.
constexpr std::uint32_t opaqueRed = 0xffff0000u, opaqueWhite = 0xffffffffu, opaqueBlack = 0xff000000u;

// The main screen for one test; the default (scale 1) comes back after.
class MainScreen {
public:
  explicit MainScreen(double scale) { plat::Screen::setMain({0, 0, 1280, 800}, scale); }
  ~MainScreen() { plat::Screen::setMain({0, 0, 1280, 800}, 1); }
};

// Opens a context, draws, takes its image and closes it.
template <class Draw> plat::ImageRef imageOf(plat::Size size, bool opaque, double scale, Draw draw) {
  // The image has to be taken before the end, since the end removes the context it comes from. The
  // caller can still read the returned image after the context has closed.
  UIGraphicsBeginImageContextWithOptions(size, opaque, scale);
  draw(*UIGraphicsGetCurrentContext());
  plat::ImageRef image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}

// The rectangle is far larger than the contexts filled here, so it covers them whole. White stays
// behind as the fill colour, so a test that wants another colour must set it after this call.
void fillWhite(plat::GraphicsContext &c) {
  c.setFillColor(plat::Color::white());
  c.fillRect({0, 0, 1000, 1000});
}

TEST(ImageContext, PixelsAreTheSizeTimesTheScaleAndScaleZeroIsTheScreens) {
  // Scale 0 takes the screen's scale: on a scale 2 screen, 100 by 50 gives 200 by 100 pixels. A
  // scale other than 0 wins over the screen, as {2, 1} shows by staying at 100 by 50.
  const struct {
    double screen, scale;
    int width, height;
  } cases[] = {
      {2, 0, 200, 100}, {1, 0, 100, 50}, {1, 2, 200, 100}, {2, 1, 100, 50}, {1, 1.5, 150, 75},
  };
  for (const auto &c : cases) {
    // Must be in place before the context opens, because a scale of 0 is resolved against it. It
    // is restored at the end of each turn.
    MainScreen screen(c.screen);
    plat::ImageRef image = imageOf({100, 50}, false, c.scale, [](plat::GraphicsContext &) {});
    ASSERT_TRUE(image) << c.scale;
    EXPECT_EQ(image->pixelWidth(), c.width) << c.screen << " " << c.scale;
    EXPECT_EQ(image->pixelHeight(), c.height) << c.screen << " " << c.scale;
    // The size stays in points whatever the scale: 200 pixels at scale 2 are 100 again.
    EXPECT_EQ(image->size(), (plat::Size{100, 50})) << c.screen << " " << c.scale;
    // The toolkit reads every image at scale 1, facing up.
    EXPECT_EQ(shimkit::scale(*image), 1.0);
    EXPECT_EQ(shimkit::imageOrientation(*image), UIImageOrientationUp);
  }
  EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
}

TEST(ImageContext, AFillAtTheOriginLandsTopLeft) {
  // At scale 2 the 10 point square covers pixels 0 to 19 both ways, so 20 is the first index
  // outside it and 39 the last row of the image.
  plat::ImageRef image = imageOf({20, 20}, false, 2, [](plat::GraphicsContext &c) {
    c.setFillColor(plat::Color::rgb(1, 0, 0));
    c.fillRect({0, 0, 10, 10});
  });
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixel(0, 0), opaqueRed);
  EXPECT_EQ(image->pixel(19, 19), opaqueRed);
  EXPECT_EQ(image->pixel(20, 19), 0u);
  EXPECT_EQ(image->pixel(19, 20), 0u);
  EXPECT_EQ(image->pixel(0, 39), 0u); // not the bottom left
}

TEST(ImageContext, OpaqueContextsHaveNoAlphaOthersStartTransparent) {
  const struct {
    bool opaque;
    std::uint32_t undrawn;
  } cases[] = {{true, opaqueBlack}, {false, 0}};
  for (const auto &c : cases) {
    // Only the left two of four columns are filled, which leaves pixel (3, 3) showing what the
    // context started with.
    plat::ImageRef image = imageOf({4, 4}, c.opaque, 1, [](plat::GraphicsContext &ctx) {
      ctx.setFillColor(plat::Color::rgb(1, 0, 0, 0.6));
      ctx.fillRect({0, 0, 2, 4});
    });
    ASSERT_TRUE(image);
    EXPECT_EQ(image->isOpaque(), c.opaque);
    EXPECT_EQ(image->pixel(3, 3), c.undrawn) << c.opaque;
    // Red at alpha 0.6 (153): over opaque black it stays opaque.
    EXPECT_EQ(image->pixel(0, 0), c.opaque ? 0xff990000u : 0x99990000u) << c.opaque;
  }
}

TEST(ImageContext, RectFillCopiesWhileNormalBlends) {
  const plat::Color halfRed = plat::Color::rgb(1, 0, 0, 0.6);
  // Over white: copy replaces the pixel, alpha included (153, 153, 0, 0);
  // normal gives red 153 + 255·0.4 = 255 and green, blue 255·0.4 = 102.
  const struct {
    const char *name;
    void (*fill)(const plat::Rect &);
    std::uint32_t expected;
  } cases[] = {
      {"UIRectFill", [](const plat::Rect &r) { UIRectFill(r); }, 0x99990000u},
      {"blend mode 0", [](const plat::Rect &r) { UIRectFillUsingBlendMode(r, plat::BlendMode::Normal); }, 0xffff6666u},
      {"clear", [](const plat::Rect &r) { UIRectFillUsingBlendMode(r, plat::BlendMode::Clear); }, 0u},
  };
  for (const auto &c : cases) {
    plat::ImageRef image = imageOf({2, 2}, false, 1, [&](plat::GraphicsContext &ctx) {
      // White goes first because it also sets the fill colour; the fill under test must find
      // halfRed there. Only the left column is refilled, so pixel (1, 0) shows that the fill,
      // clear included, keeps to its rectangle.
      fillWhite(ctx);
      ctx.setFillColor(halfRed);
      c.fill({0, 0, 1, 2});
      // The mode was the fill's alone.
      EXPECT_EQ(ctx.state().blendMode, plat::BlendMode::Normal) << c.name;
    });
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixel(0, 0), c.expected) << c.name;
    EXPECT_EQ(image->pixel(1, 0), opaqueWhite) << c.name;
  }
}

TEST(ImageContext, RectFrameStrokesWithTheCurrentSettings) {
  plat::ImageRef image = imageOf({10, 10}, false, 1, [](plat::GraphicsContext &c) {
    // A line of width 2 centred on the edge reaches one unit to each side, so only the outermost
    // ring of pixels, indices 0 and 9, is painted.
    c.setStrokeColor(plat::Color::rgb(1, 0, 0));
    c.setLineWidth(2);
    UIRectFrame({0, 0, 10, 10});
  });
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixel(0, 0), opaqueRed);
  EXPECT_EQ(image->pixel(9, 5), opaqueRed);
  EXPECT_EQ(image->pixel(1, 1), 0u); // the line's outer half is outside the context
  EXPECT_EQ(image->pixel(5, 5), 0u);
}

TEST(ImageContext, NestedContextsCloseBackToTheContextBefore) {
  const struct {
    const char *name;
    std::shared_ptr<plat::GraphicsContext> before;
  } cases[] = {
      {"a context", std::make_shared<plat::RecordingContext>(plat::Rect(0, 0, 5, 5))},
      {"none", nullptr},
  };
  for (const auto &c : cases) {
    if (c.before) UIGraphicsPushContext(c.before);
    // Addresses kept for comparison only; each is compared while its context is still open.
    plat::GraphicsContext *opened[3];
    for (int i = 0; i < 3; ++i) {
      // Widths of 10, 20 and 30 tell the images apart, so the size check below shows which context
      // each one came from.
      UIGraphicsBeginImageContext({10.0 * (i + 1), 10});
      opened[i] = UIGraphicsGetCurrentContext();
      EXPECT_NE(opened[i], c.before.get()) << c.name;
    }
    EXPECT_NE(opened[0], opened[1]);
    EXPECT_NE(opened[1], opened[2]);
    // Each end uncovers the enclosing image context.
    for (int i = 2; i >= 0; --i) {
      EXPECT_EQ(UIGraphicsGetCurrentContext(), opened[i]) << c.name;
      plat::ImageRef image = UIGraphicsGetImageFromCurrentImageContext();
      ASSERT_TRUE(image);
      EXPECT_EQ(image->size(), (plat::Size{10.0 * (i + 1), 10})) << c.name;
      UIGraphicsEndImageContext();
    }
    EXPECT_EQ(UIGraphicsGetCurrentContext(), c.before.get()) << c.name;
    // Null in both cases: a recording context is current but is no bitmap, or nothing is current
    // at all.
    EXPECT_EQ(UIGraphicsGetImageFromCurrentImageContext(), nullptr) << c.name;
    if (c.before) UIGraphicsPopContext();
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr) << c.name;
  }
}

TEST(ImageContext, PushAndPopWithNothingCurrentLeaveNothingCurrent) {
  auto pushed = std::make_shared<plat::RecordingContext>(plat::Rect(0, 0, 5, 5));
  UIGraphicsPushContext(pushed);
  EXPECT_EQ(UIGraphicsGetCurrentContext(), pushed.get());
  UIGraphicsPopContext();
  EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
  // Popping, ending and drawing with nothing open change nothing.
  UIGraphicsPopContext();
  // These calls run on an empty stack, and the checks after them would show an entry left behind.
  UIGraphicsEndImageContext();
  UIRectFill({0, 0, 1, 1});
  UIRectFrame({0, 0, 1, 1});
  EXPECT_EQ(UIGraphicsGetImageFromCurrentImageContext(), nullptr);
  EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
}

// A begin without pixels still pushes an entry: drawing into it goes
// nowhere, its image is null, and its end leaves the enclosing context open.
TEST(ImageContext, ABeginWithoutPixelsStaysPairedWithItsEnd) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // Sizes that merely come to less than one pixel are silent: 0.3 at scale 2 is 0.6 of a pixel,
  // which gives none. Negative, NaN, infinite and huge values are logged; the huge case would need
  // 200000 by 200000 pixels.
  const struct {
    const char *name;
    plat::Size size;
    double scale;
    bool logged;
  } cases[] = {
      {"below a pixel wide", {0.4, 10}, 1, false},
      {"zero", {0, 0}, 1, false},
      {"below a pixel at scale 2", {10, 0.3}, 2, false},
      {"negative", {-1, 10}, 1, true},
      {"NaN width", {nan, 10}, 1, true},
      {"infinite height", {10, inf}, 1, true},
      {"huge at scale 2", {100000, 100000}, 2, true},
      {"NaN scale", {10, 10}, nan, true},
      {"negative scale", {10, 10}, -1, true},
      {"infinite scale", {10, 10}, inf, true},
  };
  for (const auto &c : cases) {
    plat::LogCapture log;
    // The white outer context is the detector: if red meant for the inner one fell through, pixel
    // (0, 0) would no longer be white.
    UIGraphicsBeginImageContext({4, 4});
    plat::GraphicsContext *outer = UIGraphicsGetCurrentContext();
    fillWhite(*outer);

    UIGraphicsBeginImageContextWithOptions(c.size, false, c.scale);
    plat::GraphicsContext *inner = UIGraphicsGetCurrentContext();
    ASSERT_NE(inner, nullptr) << c.name;
    EXPECT_NE(inner, outer) << c.name;
    inner->setFillColor(plat::Color::rgb(1, 0, 0));
    // Draws by both routes, through the current context and directly on the object, as either
    // could leak into the outer bitmap.
    UIRectFill({0, 0, 4, 4});
    inner->fillRect({0, 0, 4, 4});
    EXPECT_EQ(UIGraphicsGetImageFromCurrentImageContext(), nullptr) << c.name;
    UIGraphicsEndImageContext();

    EXPECT_EQ(UIGraphicsGetCurrentContext(), outer) << c.name;
    plat::ImageRef image = UIGraphicsGetImageFromCurrentImageContext();
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(image->pixel(0, 0), opaqueWhite) << c.name;
    UIGraphicsEndImageContext();
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr) << c.name;
    EXPECT_EQ(log.contains("has no pixels"), c.logged) << c.name;
  }
}

TEST(ImageContext, TheImageIsTakenFromTheCurrentContext) {
  // A context pushed over an image context is what the image is taken
  // from, at the image context's scale; a context that is no bitmap gives none.
  UIGraphicsBeginImageContextWithOptions({4, 4}, false, 2);
  auto bitmap = plat::BitmapContext::create({3, 3}, true, 1);
  UIGraphicsPushContext(bitmap);
  plat::ImageRef image = UIGraphicsGetImageFromCurrentImageContext();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 3);
  // 3 pixels divided by the image context's scale of 2 give 1.5; the bitmap's own scale of 1 would
  // have given 3.
  EXPECT_EQ(image->size(), (plat::Size{1.5, 1.5}));
  UIGraphicsPopContext();
  UIGraphicsPushContext(std::make_shared<plat::RecordingContext>(plat::Rect(0, 0, 4, 4)));
  EXPECT_EQ(UIGraphicsGetImageFromCurrentImageContext(), nullptr);
  UIGraphicsPopContext();
  UIGraphicsEndImageContext();
  EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
}

} // namespace
