// Text stamps and watermarks drawn into white bitmaps, their pixels against
// places worked out by hand from the text's measured size: the stamp's box
// at an edge, turned about its own centre, the content-mode table, the
// tiled watermark covering a wide flat frame, a half-transparent colour,
// the framed scroll view; hostile texts and numbers draw nothing or a
// bounded drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "AppTestUtil.h"
#include "app/files/DIDAZBoardScrollView.h"
#include "app/files/FilesStamp.h"
#include "app/files/ZOWatermarkView.h"
#include "platform/base/Log.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/TextLayout.h"

namespace {

constexpr double W = 400, H = 300;

std::shared_ptr<plat::BitmapContext> white(double w = W, double h = H) {
  auto ctx = plat::BitmapContext::create({w, h}, true, 1);
  ctx->setFillColor(plat::Color::white());
  ctx->fillRect({0, 0, w, h});
  return ctx;
}

struct Ink {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1; // inclusive; x1 < 0: none
  bool none() const { return x1 < 0; }
  double cx() const { return (x0 + x1 + 1) / 2.0; }
  double cy() const { return (y0 + y1 + 1) / 2.0; }
};

int channel(std::uint32_t p, int shift) { return int((p >> shift) & 0xFF); }

// Pixels darker than white by more than a trace of anti-aliasing.
Ink inkOf(const plat::BitmapContext &ctx) {
  Ink ink;
  for (int y = 0; y < ctx.pixelHeight(); ++y)
    for (int x = 0; x < ctx.pixelWidth(); ++x) {
      const std::uint32_t p = ctx.pixel(x, y);
      if (channel(p, 16) > 200 && channel(p, 8) > 200 && channel(p, 0) > 200) continue;
      ink.x0 = std::min(ink.x0, x), ink.y0 = std::min(ink.y0, y);
      ink.x1 = std::max(ink.x1, x), ink.y1 = std::max(ink.y1, y);
    }
  return ink;
}

const std::string text = "Hg stamp";
constexpr double pt = 40;

// The ink of the text drawn with its layout's top left at (ox, oy), and the layout's size.
Ink reference(double ox, double oy, plat::Size *size) {
  plat::TextLayout layout(text, plat::Font::systemFont(pt), plat::Color::black());
  *size = layout.size();
  auto ctx = white();
  ctx->drawText(layout, {ox, oy});
  return inkOf(*ctx);
}

Ink stamped(int align, int v, int h, double x, double y, double degrees, int viewType = 0) {
  auto ctx = white();
  stamp::drawText(text, align, {0, 0, W, H}, "", "#000000", 1, pt, *ctx, v, h, x, y, degrees, viewType);
  return inkOf(*ctx);
}

void expectNear(const Ink &got, double x0, double y0, double x1, double y1, double tolerance) {
  EXPECT_NEAR(got.x0, x0, tolerance);
  EXPECT_NEAR(got.y0, y0, tolerance);
  EXPECT_NEAR(got.x1, x1, tolerance);
  EXPECT_NEAR(got.y1, y1, tolerance);
}

} // namespace

TEST(Stamp, ViewTypeOneDrawsNothing) {
  zztest::PlatformFixture platform;
  EXPECT_TRUE(stamped(stamp::alignRight, 2, 2, 0, 0, 0, stamp::viewTypeNone).none());
  EXPECT_FALSE(stamped(stamp::alignRight, 2, 2, 0, 0, 0, 0).none());
}

TEST(Stamp, TopRightLiesTwentyPointsInsideTheCorner) {
  zztest::PlatformFixture platform;
  plat::Size size;
  // The box's right edge at W - 20, its top at 20: right-aligned text ends
  // at that edge and starts at that top.
  const double left = W - stamp::edgeMargin, top = stamp::edgeMargin;
  Ink ref = reference(0, 0, &size);
  ASSERT_FALSE(ref.none());
  const double lx = left - size.width;
  Ink at = reference(lx, top, &size); // the same drawing, placed by hand
  Ink got = stamped(stamp::alignRight, 2, 2, 0, 0, 0);
  expectNear(got, at.x0, at.y0, at.x1, at.y1, 1);
  EXPECT_LE(got.x1, left);
  EXPECT_GE(got.y0, top);
  // Offsets move it as seen: right and up.
  Ink moved = stamped(stamp::alignRight, 2, 2, -30, 12, 0);
  expectNear(moved, at.x0 - 30, at.y0 - 12, at.x1 - 30, at.y1 - 12, 1);
  // Bottom left: left-aligned text starts at the box's left, 20 in; the box's bottom 20 up.
  const double pad = pt / 10;
  Ink bl = reference(stamp::edgeMargin, H - stamp::edgeMargin - size.height - 2 * pad, &size);
  expectNear(stamped(stamp::alignLeft, 0, 0, 0, 0, 0), bl.x0, bl.y0, bl.x1, bl.y1, 1);
}

TEST(Stamp, TurnsAboutItsOwnCentre) {
  zztest::PlatformFixture platform;
  plat::Size size;
  reference(0, 0, &size);
  const double pad = pt / 10, bw = size.width + 2 * pad, bh = size.height + 2 * pad;
  // The box at the top right, its centre:
  const double cx = W - stamp::edgeMargin - bw / 2, cy = stamp::edgeMargin + bh / 2;
  Ink flat = stamped(stamp::alignCentre, 2, 2, 0, 0, 0);
  Ink turned = stamped(stamp::alignCentre, 2, 2, 0, 0, 90);
  // A quarter turn anticlockwise as seen takes (dx, dy) from the centre to (dy, -dx).
  const double x0 = cx + (flat.y0 - cy), x1 = cx + (flat.y1 + 1 - cy);
  const double y0 = cy - (flat.x1 + 1 - cx), y1 = cy - (flat.x0 - cx);
  EXPECT_NEAR(turned.x0, x0, 1.5);
  EXPECT_NEAR(turned.x1 + 1, x1, 1.5);
  EXPECT_NEAR(turned.y0, std::max(0.0, y0), 1.5); // the top may leave the context
  EXPECT_NEAR(turned.y1 + 1, y1, 1.5);
  // Not about the clip box's centre, which would put it elsewhere.
  EXPECT_GT(std::fabs(turned.cx() - W / 2), 50);
}

TEST(Stamp, ContentModesMatchThePositions) {
  zztest::PlatformFixture platform;
  const struct {
    int mode, v, h;
  } cases[] = {{4, 1, 1},  {5, 2, 1},  {6, 0, 1},  {7, 1, 0},   {8, 1, 2},   {9, 2, 0},
               {10, 2, 2}, {11, 0, 0}, {12, 0, 2}, {3, -1, -1}, {13, -1, -1}};
  // A frame off the centre, so that "centred on the frame" differs from the clip box's centre.
  const plat::Rect frame{10, 10, 150, 100};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.mode);
    auto a = white(), b = white();
    ASSERT_TRUE(stamp::drawText(text, frame, "", plat::Color::black(), pt, *a, k.mode, 0));
    ASSERT_TRUE(stamp::drawText(text, stamp::alignLeft, frame, "", "000000", 1, pt, *b, k.v, k.h, 0, 0, 0, 0));
    Ink ia = inkOf(*a), ib = inkOf(*b);
    expectNear(ia, ib.x0, ib.y0, ib.x1, ib.y1, 0);
  }
  // An unknown position leaves the box centred on the frame.
  plat::Size size;
  reference(0, 0, &size);
  const double pad = pt / 10;
  Ink centred = reference(frame.origin.x + (frame.size.width - size.width) / 2 - pad,
                          frame.origin.y + (frame.size.height - size.height) / 2 - pad, &size);
  auto c = white();
  stamp::drawText(text, stamp::alignLeft, frame, "", "000000", 1, pt, *c, 7, 7, 0, 0, 0, 0);
  Ink ic = inkOf(*c);
  expectNear(ic, centred.x0, centred.y0, centred.x1, centred.y1, 1);
}

TEST(Stamp, HalfTransparentGreen) {
  zztest::PlatformFixture platform;
  auto ctx = white();
  ASSERT_TRUE(stamp::drawText("I", stamp::alignCentre, {0, 0, W, H}, "", "#00FF00", 0.5, 200, *ctx, 1, 1, 0, 0, 0, 0));
  // Inside the stroke: the least red pixel.
  int best = 255, g = 0, b = 0;
  for (int y = 0; y < ctx->pixelHeight(); ++y)
    for (int x = 0; x < ctx->pixelWidth(); ++x) {
      const std::uint32_t p = ctx->pixel(x, y);
      if (channel(p, 16) < best) best = channel(p, 16), g = channel(p, 8), b = channel(p, 0);
    }
  // White under half green: 255 * 0.5 in red and blue, 255 in green.
  EXPECT_NEAR(best, 127.5, 1);
  EXPECT_EQ(g, 255);
  EXPECT_NEAR(b, 127.5, 1);
  // Hexadecimal text of other spellings.
  const struct {
    const char *hex;
    double r, g, b;
  } colors[] = {
      {"00FF00", 0, 1, 0}, {"0x0000ff", 0, 0, 1}, {"#FF8000", 1, 128.0 / 255, 0}, {"zz", 0, 0, 0}, {"", 0, 0, 0}};
  for (const auto &k : colors) {
    double r = -1, gg = -1, bb = -1, a = -1;
    stamp::colorFromHex(k.hex, 0.25).getRGBA(&r, &gg, &bb, &a);
    EXPECT_NEAR(r, k.r, 1e-9) << k.hex;
    EXPECT_NEAR(gg, k.g, 1e-9) << k.hex;
    EXPECT_NEAR(bb, k.b, 1e-9) << k.hex;
    EXPECT_NEAR(a, 0.25, 1e-9) << k.hex;
  }
}

TEST(Watermark, TiledTextCoversAWideFlatFrame) {
  zztest::PlatformFixture platform;
  auto view = ZOWatermarkView::create({0, 0, 1000, 100}, "Confidential");
  ASSERT_TRUE(view->image());
  EXPECT_EQ(view->image()->pixelWidth(), 1000);
  auto ctx = white(1000, 100);
  ctx->drawImage(*view->image(), {0, 0, 1000, 100});
  // Grey 152 at alpha 0.15 over white is about 240; every band of 50 columns holds some.
  for (int band = 0; band < 1000; band += 50) {
    bool inked = false;
    for (int x = band; x < band + 50 && !inked; ++x)
      for (int y = 0; y < 100 && !inked; ++y) inked = channel(ctx->pixel(x, y), 16) < 250;
    EXPECT_TRUE(inked) << "columns " << band << " to " << band + 49;
  }
  int lightest = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 1000; ++x) lightest = std::max(lightest, 255 - channel(ctx->pixel(x, y), 16));
  EXPECT_NEAR(lightest, 255 * 0.15 * (1 - 152.0 / 255), 2);
}

TEST(Watermark, PositionedStampKeepsEightyPointsFromTheSides) {
  zztest::PlatformFixture platform;
  auto view = ZOWatermarkView::create({0, 0, W, H}, text, stamp::alignRight, "", "#000000", 1, pt, 2, 2, 0, 0, 0);
  ASSERT_TRUE(view->image());
  auto ctx = white();
  ctx->drawImage(*view->image(), {0, 0, W, H});
  plat::Size size;
  reference(0, 0, &size);
  Ink at = reference(W - stamp::watermarkSideMargin - size.width, stamp::edgeMargin, &size);
  Ink got = inkOf(*ctx);
  expectNear(got, at.x0, at.y0, at.x1, at.y1, 1);
}

TEST(BoardScrollView, DrawsAGreyFrameInsideItsBounds) {
  zztest::PlatformFixture platform;
  DIDAZBoardScrollView view({0, 0, 100, 60});
  auto ctx = white(100, 60);
  view.drawRect(*ctx, {0, 0, 100, 60});
  const struct {
    int x, y;
    int grey;
  } cases[] = {{0, 30, 200}, {99, 30, 200}, {50, 0, 200}, {50, 59, 200}, {0, 0, 200},
               {1, 30, 255}, {98, 30, 255}, {50, 1, 255}, {50, 58, 255}, {50, 30, 255}};
  for (const auto &k : cases) {
    const std::uint32_t p = ctx->pixel(k.x, k.y);
    EXPECT_NEAR(channel(p, 16), k.grey, 1) << k.x << "," << k.y;
    EXPECT_NEAR(channel(p, 0), k.grey, 1) << k.x << "," << k.y;
  }
}

TEST(Stamp, HostileTextsAndNumbersDrawNothingOrABoundedDrawing) {
  zztest::PlatformFixture platform;
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const struct {
    const char *name;
    std::string text;
    double size, degrees, x;
    bool draws;
    const char *message;
  } cases[] = {
      {"1 MB", std::string(1 << 20, 'W'), 12, 0, 0, false, "longer than a stamp"},
      {"NULs", std::string("a\0b\0c", 5), 12, 0, 0, true, nullptr},
      {"not UTF-8", "\xFF\xFE", 12, 0, 0, false, "not UTF-8"},
      {"zero size", "abc", 0, 0, 0, false, "font size"},
      {"negative size", "abc", -5, 0, 0, false, "font size"},
      {"huge size", "abc", 1e9, 0, 0, false, "font size"},
      {"NaN size", "abc", nan, 0, 0, false, "font size"},
      {"NaN degrees", "abc", 12, nan, 0, false, "not a number"},
      {"infinite offset", "abc", 12, 0, inf, false, "not a number"},
      {"largest size", "abc", stamp::maxFontSize, 45, 0, true, nullptr},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    auto ctx = white();
    plat::LogCapture capture;
    EXPECT_EQ(stamp::drawText(k.text, 1, {0, 0, W, H}, "", "#000000", 1, k.size, *ctx, 1, 1, k.x, 0, k.degrees, 0),
              k.draws);
    if (!k.draws) EXPECT_TRUE(inkOf(*ctx).none());
    if (k.message) EXPECT_TRUE(capture.contains(k.message));
  }
  // Tiled and slanted drawings: bounded cells, nothing for hopeless numbers.
  auto ctx = white();
  EXPECT_FALSE(stamp::drawTiled(std::string(1 << 20, 'x'), {100, 100}, *ctx));
  EXPECT_FALSE(stamp::drawTiled("x", {0, 100}, *ctx));
  EXPECT_FALSE(stamp::drawTiled("", {1e6, 1e6}, *ctx)); // too many cells
  EXPECT_TRUE(stamp::drawTiled("", {100, 100}, *ctx));
  EXPECT_FALSE(stamp::drawMaskWithString("abc", *ctx, 0, 0, plat::Color::black(), "", 12, nan, {100, 100}));
  EXPECT_FALSE(stamp::drawMaskWithString(std::string(300, 'x'), *ctx, 0, 0, plat::Color::black(), "", 40, -1.5,
                                         {100, 100})); // the slant leaves no room
  EXPECT_FALSE(stamp::drawMaskWithString("abc", *ctx, 0, 0, plat::Color::black(), "", 12, 0.3, {100, 1e12}));
  EXPECT_TRUE(stamp::drawMaskWithString("abc", *ctx, 10, 0.5, plat::Color::black(), "", 12, 0.3, {400, 300}));
}
