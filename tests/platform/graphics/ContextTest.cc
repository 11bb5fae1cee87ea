/*
 * Checks drawing into pixel buffers, the graphics state, the stack of current contexts, the
 * recording context and the main screen. Pixel tests paint a few flat fills or a tiny image and
 * read back ARGB words whose colour is premultiplied by alpha, so expected values can be worked
 * out by hand. The recording test looks at no pixels but at the log of calls and the state stored
 * with each. The current-context stack and the main screen outlive a single context, so the stack
 * test pops all that it pushes.
 */
#include <gtest/gtest.h>

#include <thread>

#include "PlatformFixture.h"
#include "platform/base/Log.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/RecordingContext.h"
#include "platform/graphics/Screen.h"
#include "platform/graphics/TextLayout.h"

using namespace plat;

namespace {

// Opaque white, then one 10 × 10 fill at the origin.
std::shared_ptr<BitmapContext> filledAtOrigin(double scale, bool opaque) {
  // Sizes are in points: at scale 2 the buffer is 40 pixels a side and the 10-point fill covers 20
  // of them. Nothing else is painted, so the other pixels show what create left there.
  auto ctx = BitmapContext::create({20, 20}, opaque, scale);
  ctx->setFillColor(Color::rgb(1, 0, 0));
  ctx->fillRect({0, 0, 10, 10});
  return ctx;
}

TEST(BitmapContext, AFillAtTheOriginLandsInTheTopRowsAtEachScale) {
  const struct {
    double scale;
    int size, filled;
  } cases[] = {{1, 20, 10}, {2, 40, 20}};
  // c.filled - 1 is the last pixel inside the fill and c.filled the first outside (19 and 20 at
  // scale 2), so a fill one pixel off, or one counted from the bottom, fails.
  for (const auto &c : cases) {
    auto ctx = filledAtOrigin(c.scale, false);
    ASSERT_EQ(ctx->pixelWidth(), c.size);
    ImageRef image = ctx->makeImage();
    EXPECT_EQ(image->size(), (Size{20, 20}));
    EXPECT_EQ(image->scale(), c.scale);
    // Red inside, fully transparent where nothing was drawn.
    EXPECT_EQ(image->pixel(0, 0), 0xffff0000u);
    EXPECT_EQ(image->pixel(c.filled - 1, c.filled - 1), 0xffff0000u);
    EXPECT_EQ(image->pixel(c.filled, c.filled - 1), 0u);
    EXPECT_EQ(image->pixel(c.filled - 1, c.filled), 0u);
    EXPECT_EQ(image->pixel(c.size - 1, c.size - 1), 0u);
  }
}

TEST(BitmapContext, AnOpaqueContextHasNoAlpha) {
  auto ctx = filledAtOrigin(1, true);
  ImageRef image = ctx->makeImage();
  EXPECT_TRUE(image->isOpaque());
  EXPECT_EQ(image->pixel(0, 0), 0xffff0000u);
  EXPECT_EQ(image->pixel(15, 15), 0xff000000u); // never drawn: black, not transparent
  // Clearing cannot make an opaque context transparent; the red goes back to opaque black.
  ctx->clearRect({0, 0, 5, 5});
  EXPECT_EQ(ctx->pixel(0, 0), 0xff000000u);
}

TEST(BitmapContext, SizesTruncateAndZeroSizesGiveNoContext) {
  // 0.4 of a pixel truncates to a width of 0.
  EXPECT_EQ(BitmapContext::create({0.4, 10}, false, 1), nullptr);
  // 65536 · 65536 is 2^32 pixels, a product that wraps to 0 in 32 bits.
  EXPECT_EQ(BitmapContext::create({65536, 65536}, false, 1), nullptr);
  // The scale is applied before truncating: 100.7 · 2 = 201.4 gives 201, where truncating first
  // would give 200.
  auto ctx = BitmapContext::create({100.7, 50.2}, false, 2);
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->pixelWidth(), 201);
  EXPECT_EQ(ctx->pixelHeight(), 100);
}

TEST(BitmapContext, WrapDrawsIntoTheCallersBuffer) {
  // Four words a row make the 16-byte stride used below, so pixel (1, 1) is word 4 + 1.
  std::vector<std::uint32_t> pixels(4 * 3, 0);
  auto ctx = BitmapContext::wrap(pixels.data(), 3, 3, 16, false, 1); // one spare word per row
  ASSERT_TRUE(ctx);
  ctx->setFillColor(Color::gray(1));
  ctx->fillRect({1, 1, 1, 1});
  // The context goes before the buffer is read, so its drawing must have reached the caller's
  // memory by then.
  ctx.reset();
  EXPECT_EQ(pixels[4 + 1], 0xffffffffu);
  EXPECT_EQ(pixels[0], 0u);
  // Three pixels need 12 bytes, so with a stride of 8 the rows would overlap.
  EXPECT_EQ(BitmapContext::wrap(pixels.data(), 3, 3, 8, false, 1), nullptr);
}

// One pixel: destination, then a fill of the whole pixel.
std::uint32_t blend(Color destination, Color source, int mode) {
  auto ctx = BitmapContext::create({1, 1}, false, 1);
  ctx->setFillColor(destination);
  ctx->fillRect({0, 0, 1, 1});
  // The mode changes only between the two fills; set earlier, it would also blend the destination
  // colour with the empty pixel. It is a plain int so that a test can pass a number outside the
  // enum.
  ctx->setBlendMode(mode);
  ctx->setFillColor(source);
  ctx->fillRect({0, 0, 1, 1});
  return ctx->pixel(0, 0);
}

TEST(BitmapContext, BlendModesGiveThePremultipliedPixelsWorkedOutByHand) {
  // 0.6 is 153 / 255, so the inputs fall on whole bytes and any rounding comes from the blend
  // itself.
  const Color white = Color::gray(1), grey = Color::gray(0.6), orange = Color::rgb(200 / 255.0, 100 / 255.0, 0);
  const Color halfRed = Color::rgb(1, 0, 0, 0.6);
  const struct {
    const char *name;
    Color destination, source;
    BlendMode mode;
    std::uint32_t expected;
  } cases[] = {
      // Red at alpha 0.6 (153) over white: red 153 + 255·0.4 = 255, green and blue 255·0.4 = 102.
      {"normal", white, halfRed, BlendMode::Normal, 0xffff6666},
      // Copy replaces the pixel, alpha included: (153, 153, 0, 0).
      {"copy", white, halfRed, BlendMode::Copy, 0x99990000},
      // Multiply: 153 · 255 / 255 = 153 over white; 153 · 153 / 255 = 91.8 → 92 over grey.
      {"multiply over white", white, grey, BlendMode::Multiply, 0xff999999},
      {"multiply over grey", grey, grey, BlendMode::Multiply, 0xff5c5c5c},
      // Hue of black keeps the luminosity of (200, 100, 0): 0.3·200 + 0.59·100 = 119.
      {"hue", orange, Color::black(), BlendMode::Hue, 0xff777777},
      // Difference with white inverts: (55, 155, 255).
      {"difference", orange, white, BlendMode::Difference, 0xff379bff},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(blend(c.destination, c.source, static_cast<int>(c.mode)), c.expected) << c.name;
  }
}

TEST(BitmapContext, AnUnknownBlendModeIsLoggedAndDrawnAsNormal) {
  // The capture has to exist before the drawing that logs.
  LogCapture log;
  EXPECT_EQ(blend(Color::gray(1), Color::rgb(1, 0, 0, 0.6), 99), 0xffff6666u);
  EXPECT_TRUE(log.contains("unknown blend mode 99")) << (log.entries().empty() ? "" : log.entries()[0].message);
  log.clear();
  // PlusDarker is a named mode yet is handled like a number outside the enum: logged by its value
  // and drawn as normal.
  EXPECT_EQ(blend(Color::gray(1), Color::rgb(1, 0, 0, 0.6), static_cast<int>(BlendMode::PlusDarker)), 0xffff6666u);
  EXPECT_TRUE(log.contains("unknown blend mode 26"));
}

TEST(BitmapContext, ImagesDrawUprightOrFromTheBottom) {
  // Two rows: red above blue.
  std::uint8_t rgb[] = {255, 0, 0, 0, 0, 255};
  ImageRef image = Image::fromPixels(1, 2, PixelLayout::Rgb, rgb, 3);
  auto ctx = BitmapContext::create({1, 2}, false, 1);
  ctx->drawImage(*image, {0, 0, 1, 2});
  EXPECT_EQ(ctx->pixel(0, 0), 0xffff0000u);
  EXPECT_EQ(ctx->pixel(0, 1), 0xff0000ffu);
  // This draws over the first result; both image pixels are opaque, so the swapped colours replace
  // it fully.
  ctx->drawImage(*image, {0, 0, 1, 2}, ImageOrigin::Bottom);
  EXPECT_EQ(ctx->pixel(0, 0), 0xff0000ffu);
  EXPECT_EQ(ctx->pixel(0, 1), 0xffff0000u);
}

TEST(GraphicsContext, StateSavesRestoresAndClipsInUserSpace) {
  auto ctx = BitmapContext::create({100, 50}, false, 2);
  EXPECT_EQ(ctx->clipBoundingBox(), (Rect{0, 0, 100, 50}));
  ctx->saveGState();
  ctx->translate(10, 5);
  ctx->clipToRect({0, 0, 20, 20});
  // The box is given in the translated space, so it starts at 0, 0 although it lies at (10, 5) in
  // the context's own points.
  EXPECT_EQ(ctx->clipBoundingBox(), (Rect{0, 0, 20, 20}));
  ctx->setFillColor(Color::gray(0));
  ctx->fillRect({-10, -5, 100, 50}); // clipped to (10, 5)–(30, 25) in points
  ctx->restoreGState();
  ctx->restoreGState(); // without a save: nothing
  EXPECT_EQ(ctx->clipBoundingBox(), (Rect{0, 0, 100, 50}));
  // The base transform holds the scale, so a full restore ends at scaling by 2 and not at the
  // identity.
  EXPECT_TRUE(ctx->ctm() == AffineTransform::scaling(2, 2));
  // In pixels the clip runs from 20 to 59 across and 10 to 49 down; the four probes sit just
  // outside and just inside two opposite corners.
  EXPECT_EQ(ctx->pixel(19, 9), 0u);
  EXPECT_EQ(ctx->pixel(20, 10), 0xff000000u);
  EXPECT_EQ(ctx->pixel(59, 49), 0xff000000u);
  EXPECT_EQ(ctx->pixel(60, 50), 0u);
}

TEST(GraphicsContext, DegenerateStateDrawsNothingAndBreaksNothing) {
  auto ctx = BitmapContext::create({4, 4}, false, 1);
  ctx->setFillColor(Color::gray(0));
  ctx->saveGState();
  // A scale of 0 has no inverse, so the restore must bring back a usable matrix.
  ctx->scale(0, 0);
  ctx->fillRect({0, 0, 4, 4});
  ctx->restoreGState();
  // Dashes that are all 0 long never advance along a path.
  ctx->setLineDash(0, {0, 0});
  ctx->setLineWidth(-3);
  Path nan;
  nan.moveTo({0, 0});
  nan.lineTo({std::nan(""), 1});
  ctx->strokePath(nan);
  // An image in a rectangle so small its pixels shrink to nothing.
  ImageRef image = ctx->makeImage();
  // Shrinking 4 pixels to 2e-312 points is a scale of 5e-313, whose inverse overflows a double to
  // infinity.
  ctx->drawImage(*image, {1, 1, 2e-312, 2e-312});
  ctx->drawImage(*image, {1, 1, 1e300, 1e-300});
  // Still transparent: none of the calls above left ink.
  EXPECT_EQ(ctx->pixel(1, 1), 0u);
  ctx->fillRect({0, 0, 4, 4}); // the context still draws
  EXPECT_EQ(ctx->pixel(1, 1), 0xff000000u);
}

TEST(GraphicsContext, CurrentContextsArePerThread) {
  auto a = BitmapContext::create({1, 1}, false, 1), b = BitmapContext::create({1, 1}, false, 1);
  EXPECT_EQ(GraphicsContext::current(), nullptr);
  GraphicsContext::pop(); // nothing pushed: harmless
  GraphicsContext::push(a);
  GraphicsContext::push(b);
  EXPECT_EQ(GraphicsContext::current(), b.get());
  // Starting from b makes sure that a null afterwards was written by the thread.
  GraphicsContext *seen = b.get();
  std::thread([&] { seen = GraphicsContext::current(); }).join();
  EXPECT_EQ(seen, nullptr);
  GraphicsContext::pop();
  EXPECT_EQ(GraphicsContext::current(), a.get());
  // The stack belongs to the thread, which later tests share, so it is left empty.
  GraphicsContext::pop();
  EXPECT_EQ(GraphicsContext::current(), nullptr);
}

TEST(RecordingContext, LogsEachCallWithTheStateItRanUnder) {
  // The fixture is needed for the font used by drawText below.
  zztest::PlatformFixture platform;
  RecordingContext rec({0, 0, 200, 100});
  rec.setFillColor(Color::rgb(1, 0, 0, 0.5));
  rec.fillRect({0, 0, 10, 10});
  rec.saveGState();
  rec.translate(5, 6);
  rec.setBlendMode(BlendMode::Multiply);
  rec.setAlpha(0.25);
  rec.clipToRect({0, 0, 50, 50});
  Path ring;
  ring.addEllipse({0, 0, 40, 40});
  ring.addEllipse({10, 10, 20, 20});
  rec.fillPath(ring, FillRule::EvenOdd);
  rec.drawText(TextLayout("Hi", Font::systemFont(12)), {1, 2});
  rec.restoreGState();
  rec.setStrokeColor(Color::gray(0.5));
  rec.setLineDash(1, {4, 2});
  rec.strokeRect({0, 0, 5, 5});
  // Translating and the setters add no entry of their own; they show in the state of later calls.
  // So entry 3 is the ring, 4 the text and 6 the stroke.
  EXPECT_EQ(rec.names(), "fill save clip fill text restore stroke");
  const std::vector<RecordedCall> &c = rec.calls();
  EXPECT_EQ(c[0].args, "bounds 0 0 10 10 elements 5 non-zero");
  EXPECT_EQ(c[0].state.fillColor, Color::rgb(1, 0, 0, 0.5));
  EXPECT_EQ(c[0].state.blendMode, BlendMode::Normal);
  // Bounds stay in user space, untouched by the translation; the two ellipses give six elements
  // each.
  EXPECT_EQ(c[3].args, "bounds 0 0 40 40 elements 12 even-odd");
  EXPECT_EQ(c[3].state.blendMode, BlendMode::Multiply);
  EXPECT_EQ(c[3].state.alpha, 0.25);
  EXPECT_TRUE(c[3].state.ctm == AffineTransform::translation(5, 6));
  // The clip box is in device space: (0, 0, 50, 50) moved by the translation (5, 6).
  EXPECT_EQ(c[3].state.clipDeviceBox, (Rect{5, 6, 50, 50}));
  EXPECT_EQ(c[4].args, "\"Hi\" at 1 2");
  EXPECT_EQ(c[6].state.blendMode, BlendMode::Normal);
  EXPECT_EQ(c[6].state.dashes, (std::vector<double>{4, 2}));
  EXPECT_EQ(c[6].state.strokeColor, Color::gray(0.5));
  // The restore also dropped the clip, so the stroke sees the whole bounds again.
  EXPECT_EQ(c[6].state.clipDeviceBox, (Rect{0, 0, 200, 100}));
}

TEST(Screen, IsSetByTheHostOrTheTest) {
  Screen::setMain({0, 0, 1440, 900}, 2);
  EXPECT_EQ(Screen::main().frame(), (Rect{0, 0, 1440, 900}));
  EXPECT_EQ(Screen::main().backingScale(), 2);
  double seen = 0;
  // Unlike the current context, the screen is shared by all threads.
  std::thread([&] { seen = Screen::main().backingScale(); }).join();
  EXPECT_EQ(seen, 2);
  Screen::setMain({0, 0, 1280, 800}, 1.5);
  // A fractional scale is not kept: 1.5 reads back as 1.
  EXPECT_EQ(Screen::main().backingScale(), 1);
}

} // namespace
