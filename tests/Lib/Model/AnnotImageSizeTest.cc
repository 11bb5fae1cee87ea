// The sizes of annotation images rendered from their appearance, the raw
// pixel layout of image streams no codec reads, and the blank test: the
// arithmetic never divides by zero nor asks for a huge buffer, and only
// alpha makes an image blank.
#include <gtest/gtest.h>

#include <cmath>

#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMAnnotImageSize.h"

namespace {

TEST(LMAnnotImagePlan, SizesAndZooms) {
  struct Case {
    const char *what;
    plat::Rect r;
    int imageWidth, imageHeight;
    double boundsWidth, z, a;
    int width, height;
    double zoom;
    bool trim;
  };
  const Case cases[] = {
      // No image: 1.1 times the rectangle at a · z, 90 per cent zoom.
      {"small ink", {10, 20, 100, 50}, 0, 0, 100, 1, 1, 110, 55, 90, true},
      {"ink at a 2x screen", {0, 0, 100, 50}, 0, 0, 100, 2, 1.5, 660, 330, 270, true},
      // 400 x 300 points at z 1: the area passes 65536, the scale drops to
      // 65536 / 120000.
      {"large ink", {0, 0, 400, 300}, 0, 0, 400, 1, 1, 240, 180, 49.152, true},
      // An image of another shape takes the rectangle's.
      {"400 x 100 on 200 x 100", {0, 0, 200, 100}, 400, 100, 1000, 1, 1, 400, 200, 200, false},
      {"same shape", {0, 0, 200, 100}, 400, 200, 1000, 1, 1, 400, 200, 200, false},
      // Held to boundsWidth · z² · a pixels wide.
      {"width limit", {0, 0, 200, 100}, 400, 200, 100, 1, 1, 100, 50, 50, false},
      // Wider than the whole-number quotient of the image says: the width
      // follows the height.
      {"quotient below the shape", {0, 0, 250, 100}, 250, 100, 1000, 1, 1, 250, 100, 100, false},
      {"corrected, then mapped by width", {0, 0, 300, 100}, 250, 100, 1000, 1, 1, 250, 83, 250.0 / 3, false},
  };
  for (const Case &c : cases) {
    std::optional<LMAnnotImagePlan> plan =
        LMAnnotImagePlanFor(c.r, c.imageWidth, c.imageHeight, c.boundsWidth, c.z, c.a);
    ASSERT_TRUE(plan) << c.what;
    EXPECT_EQ(plan->width, c.width) << c.what;
    EXPECT_EQ(plan->height, c.height) << c.what;
    EXPECT_NEAR(plan->zoom, c.zoom, 1e-9) << c.what;
    EXPECT_EQ(plan->trim, c.trim) << c.what;
  }
}

TEST(LMAnnotImagePlan, NothingWhereADivisorWouldBeZero) {
  struct Case {
    const char *what;
    plat::Rect r;
    int imageWidth, imageHeight;
    double boundsWidth, z, a;
  };
  const Case cases[] = {
      {"empty rectangle", {0, 0, 0, 0}, 0, 0, 100, 1, 1},
      {"no height", {0, 0, 50, 0}, 40, 40, 100, 1, 1},
      {"no width", {0, 0, 0, 50}, 40, 40, 100, 1, 1},
      {"not a number", {0, 0, NAN, 10}, 0, 0, 100, 1, 1},
      {"infinite", {0, 0, INFINITY, 10}, 0, 0, 100, 1, 1},
      // The width limit below one pixel: the width would become 0.
      {"no on-page width", {0, 0, 200, 100}, 400, 200, 0, 1, 1},
      {"limit rounds to 0", {0, 0, 200, 100}, 400, 200, 0.4, 1, 1},
      // Width 4000 shrinks the height of 1 to 0 under the limit.
      {"height shrinks to 0", {0, 0, 4000, 1}, 4000, 1, 10, 1, 1},
      {"zero zoom", {0, 0, 100, 100}, 0, 0, 100, 0, 1},
      {"zero scale", {0, 0, 100, 100}, 0, 0, 100, 1, 0},
      // Sizes beyond what an image may hold.
      {"huge image", {0, 0, 100, 100}, 2000000000, 2000000000, 1e12, 1, 1},
      {"huge rectangle", {0, 0, 1e9, 1e9}, 0, 0, 1e12, 1e3, 1e3},
  };
  for (const Case &c : cases) {
    EXPECT_FALSE(LMAnnotImagePlanFor(c.r, c.imageWidth, c.imageHeight, c.boundsWidth, c.z, c.a)) << c.what;
  }
}

TEST(LMRawImageLayout, PackedRgbOnly) {
  struct Case {
    const char *what;
    int w, h, bpp;
    std::uint64_t bytes;
    bool ok;
    std::uint64_t bytesPerRow;
  };
  const Case cases[] = {
      {"rgb", 10, 4, 24, 120, true, 30},
      {"rgb with padding", 10, 4, 32, 160, true, 40},
      // Longer than the size says: c would be 0 and divide.
      {"long stream", 10, 4, 24, 1000, false, 0},
      {"long stream, 1 pixel", 1, 1, 8, 2, false, 0},
      // Shorter: 16 bits a component would not be RGB here.
      {"short stream", 10, 4, 24, 60, false, 0},
      {"gray", 10, 4, 8, 40, false, 0},
      {"no bytes", 10, 4, 24, 0, false, 0},
      {"no width", 0, 4, 24, 12, false, 0},
      {"negative", -10, 4, 24, 120, false, 0},
      {"overflowing size", 2000000000, 2000000000, 32, 16, false, 0},
  };
  for (const Case &c : cases) {
    std::optional<LMRawImageLayout> layout = LMRawImageLayoutFor(c.w, c.h, c.bpp, c.bytes);
    EXPECT_EQ(layout.has_value(), c.ok) << c.what;
    if (layout && c.ok) EXPECT_EQ(layout->bytesPerRow, c.bytesPerRow) << c.what;
  }
}

TEST(LMImage, OnlyAlphaMakesAnImageBlank) {
  // A black 24-bit image: every byte 0, yet nothing is transparent.
  LMImage dark(6, 3, 8, 24);
  ASSERT_NE(dark.buffer(), nullptr);
  EXPECT_FALSE(dark.isBlank());
  EXPECT_FALSE(dark.blank());
  // Dark blue RGB pixels whose every fourth byte is 0.
  LMImage blue(4, 2, 8, 24);
  for (std::uint64_t i = 0; i < blue.size(); i += 3) blue.buffer()[i + 2] = 40;
  EXPECT_FALSE(blue.isBlank());
  // 32 bits: alpha decides.
  LMImage clear(4, 2, 8, 32);
  EXPECT_TRUE(clear.isBlank());
  LMImage onePixel(4, 2, 8, 32);
  onePixel.buffer()[onePixel.size() - 1] = 1;
  EXPECT_FALSE(onePixel.isBlank());
}

} // namespace
