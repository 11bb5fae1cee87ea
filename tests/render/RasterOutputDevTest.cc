// The raster output device's page cycle, state updates, colours, paths,
// clipping and the bound on the bitmaps it makes.
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

#include "ErrorCapture.h"
#include "RenderTestDoc.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/core/PDFRectangle.h"
#include "pdf/gfx/Function.h"
#include "pdf/gfx/GfxColorSpace.h"
#include "pdf/gfx/GfxState.h"
#include "raster/Raster.h"
#include "raster/RasterBitmap.h"
#include "raster/RasterState.h"
#include "render/RasterOutputDev.h"
#include "util/gmem.h"

using namespace rendertest;

namespace {

// These tests drive the raster output device through page start, state updates, painting and page
// end, then read back the bitmap's pixels or the settings held by the Raster. Setters on the
// GfxState change only that object; the device learns of a new width, opacity, dash or clip
// through the matching update or clip call, so the order is set, update, paint. User space has y
// pointing up while bitmap rows count down from the top. Each test declares its configuration or
// document object ahead of the device, so that object is destroyed after it.
unsigned char white[3] = {255, 255, 255};

} // namespace

TEST(RasterOutputDevPage, BitmapSizeFromThePageBox) {
  zztest::EngineParams params;
  // Sides round to the nearest pixel and are then raised to at least 1: 99.5 gives 100, 10.49
  // gives 10, and 0.3 would round to 0 but gives 1.
  struct Case {
    double w, h;
    int bw, bh;
  } cases[] = {{0.3, 0.4, 1, 1}, {99.5, 10.49, 100, 10}, {0, 0, 1, 1}, {612, 792, 612, 792}};
  for (const Case &c : cases) {
    DevPage p(c.w, c.h);
    EXPECT_EQ(p.dev.getBitmap()->width, c.bw) << c.w;
    EXPECT_EQ(p.dev.getBitmap()->height, c.bh) << c.h;
    EXPECT_EQ(p.dev.getErrorCode(), 0);
  }
}

TEST(RasterOutputDevPage, BitmapKeptForTheSameSizeOnly) {
  zztest::EngineParams params;
  DevPage p(40, 30);
  RasterBitmap *first = p.dev.getBitmap();
  p.dev.endPage();
  p.dev.startPage(2, p.state.get());
  EXPECT_EQ(p.dev.getBitmap(), first);
  auto other = pageState(41, 30);
  p.dev.startPage(3, other.get());
  EXPECT_EQ(p.dev.getBitmap()->width, 41);
  // The page stays 41 x 30, so only the changed mode can bring in a new bitmap. Each row is 41
  // one-byte pixels padded to a multiple of 4, hence a row step of 44.
  p.dev.setColorMode(Mono8, 4);
  p.dev.startPage(4, other.get());
  EXPECT_EQ(p.dev.getBitmap()->mode, Mono8);
  EXPECT_EQ(p.dev.getBitmap()->rowStep, 44);
}

TEST(RasterOutputDevPage, EndPageFlattensOntoThePaper) {
  zztest::EngineParams params;
  DevPage p(10, 10);
  setFillRGB(&p.dev, p.state.get(), 0, 0, 1);
  p.state->setFillOpacity(0.5);
  p.dev.updateFillOpacity(p.state.get());
  fillRect(&p.dev, p.state.get(), 0, 0, 10, 10);
  p.dev.endPage();
  // Half blue over white paper.
  Rgb px = pixel(&p.dev, 5, 5);
  // Red and green mix 0 and 255 at one half, 127.5, and the tolerance of 1 admits either rounding.
  // Blue is 255 in both the ink and the paper, so it must be exact.
  EXPECT_NEAR(px.r, 127, 1);
  EXPECT_NEAR(px.g, 127, 1);
  EXPECT_EQ(px.b, 255);
  // The caller owns the bitmap from here on and deletes it below, while the device falls back to a
  // bitmap 1 pixel wide. Entry 55 of the alpha plane is row 5, column 5, at one byte per pixel.
  RasterBitmap *b = p.dev.takeBitmap();
  EXPECT_EQ(b->alpha[55], 255);
  EXPECT_EQ(p.dev.getBitmap()->width, 1);
  delete b;
}

TEST(RasterOutputDevPage, SetBitmapDrawsOverExistingPixels) {
  zztest::EngineParams params;
  DevPage p(10, 10);
  auto *b = new RasterBitmap(10, 10, 1, RGB8, 1, 1);
  // 10 x 10 pixels take 300 bytes of RGB8 colour and 100 bytes of alpha.
  memset(b->data, 7, 300);
  memset(b->alpha, 0, 100);
  p.dev.setBitmap(b, 0);
  p.dev.startPage(1, p.state.get());
  EXPECT_EQ(p.dev.getBitmap(), b);
  EXPECT_EQ(b->alpha[0], 255); // made opaque
  setFillRGB(&p.dev, p.state.get(), 1, 0, 0);
  fillRect(&p.dev, p.state.get(), 0, 0, 5, 10);
  p.dev.endPage();
  EXPECT_EQ(pixel(&p.dev, 2, 2).r, 255);
  EXPECT_EQ(pixel(&p.dev, 7, 2).r, 7); // untouched, not flattened onto paper
  // With keepAlpha the alpha plane stays as the renderer left it.
  auto *c = new RasterBitmap(10, 10, 1, RGB8, 1, 1);
  memset(c->alpha, 9, 100);
  // The test deletes none of the bitmaps it hands over, and b must not be read once c has taken
  // its place.
  p.dev.setBitmap(c, 0);
  p.dev.setKeepAlpha(1);
  p.dev.startPage(1, p.state.get());
  EXPECT_EQ(c->alpha[0], 9);
  // A bitmap of another size is replaced.
  p.dev.setKeepAlpha(0);
  p.dev.setBitmap(new RasterBitmap(3, 3, 1, RGB8, 1, 1), 0);
  p.dev.startPage(1, p.state.get());
  EXPECT_EQ(p.dev.getBitmap()->width, 10);
}

TEST(RasterOutputDevState, DashArrayCutTo20AndNegativesRaised) {
  zztest::EngineParams params;
  DevPage p;
  // The state takes the array over.
  double *dash = (double *)gmallocn(25, sizeof(double));
  // Entry i holds i + 1, so the last of the 20 entries kept, index 19, holds 20.
  for (int i = 0; i < 25; ++i) dash[i] = i + 1;
  dash[3] = -2;
  p.state->setLineDash(dash, 25, 1.5);
  p.dev.updateLineDash(p.state.get());
  Raster *r = p.dev.getRaster();
  ASSERT_EQ(r->getLineDashLength(), 20);
  EXPECT_EQ(r->getLineDash()[3], 0);
  EXPECT_EQ(r->getLineDash()[19], 20);
  EXPECT_EQ(r->getLineDashPhase(), 1.5);
}

TEST(RasterOutputDevState, UpdatesReachTheRasteriser) {
  zztest::EngineParams params;
  DevPage p;
  GfxState *s = p.state.get();
  s->setLineWidth(3.5);
  s->setLineCap(1);
  s->setLineJoin(2);
  s->setMiterLimit(4);
  s->setFillOpacity(0.25);
  s->setStrokeOpacity(0.75);
  s->setBlendMode(gfxBlendMultiply);
  p.dev.updateAll(s);
  p.dev.updateFillOpacity(s);
  p.dev.updateStrokeOpacity(s);
  p.dev.updateBlendMode(s);
  Raster *r = p.dev.getRaster();
  EXPECT_EQ(r->getLineWidth(), 3.5);
  EXPECT_EQ(r->getLineCap(), 1);
  EXPECT_EQ(r->getLineJoin(), 2);
  EXPECT_EQ(r->getMiterLimit(), 4);
  EXPECT_EQ(r->getFillAlpha(), 0.25);
  EXPECT_EQ(r->getStrokeAlpha(), 0.75);
  EXPECT_NE(r->getBlendFunc(), nullptr);
  s->setBlendMode(gfxBlendNormal);
  p.dev.updateBlendMode(s);
  // Normal blending is held as a null function, so going back to it must clear the Multiply
  // function set earlier.
  EXPECT_EQ(r->getBlendFunc(), nullptr);
  // Save and restore bracket the rasteriser's state.
  p.dev.saveState(s);
  // The GfxState itself is not saved here, so the 3.5 found afterwards can come only from the
  // rasteriser's own saved state.
  s->setLineWidth(9);
  p.dev.updateLineWidth(s);
  p.dev.restoreState(s);
  EXPECT_EQ(r->getLineWidth(), 3.5);
}

TEST(RasterOutputDevColor, BytesFromTheColourSpaces) {
  zztest::EngineParams params;
  // Levels are scaled by 255 and rounded: 0.5 gives 127.5, so 128. Reversal inverts the level, so
  // 0.25 becomes 0.75, or 191.25, and ends as 191.
  struct Case {
    RasterColorMode mode;
    int reverse;
    double g;
    int expected;
  } cases[] = {{Mono8, 0, 0, 0}, {Mono8, 0, 1, 255},   {Mono8, 1, 0, 255},
               {Mono8, 1, 1, 0}, {Mono8, 0, 0.5, 128}, {RGB8, 1, 0.25, 191}};
  for (const Case &c : cases) {
    DevPage p(10, 10, c.mode, c.reverse);
    setFillGray(&p.dev, p.state.get(), c.g);
    fillRect(&p.dev, p.state.get(), 0, 0, 10, 10);
    EXPECT_EQ(pixel(&p.dev, 5, 5).r, c.expected) << c.mode << " " << c.reverse << " " << c.g;
  }
  DevPage p(10, 10);
  setFillRGB(&p.dev, p.state.get(), 1, 0.5, 0.2);
  fillRect(&p.dev, p.state.get(), 0, 0, 10, 10);
  Rgb px = pixel(&p.dev, 5, 5);
  EXPECT_EQ(px.r, 255);
  EXPECT_EQ(px.g, 128);
  EXPECT_EQ(px.b, 51);
}

TEST(RasterOutputDevColor, NonMarkingSpacesPaintOnlyWhenAsked) {
  RenderDoc doc;
  for (int paint : {0, 1}) {
    DevPage p(10, 10);
    p.dev.setPaintNonMarking(paint);
    // Under the PDF rules a Separation space for the colourant None makes no marks, so the paper
    // stays white unless painting is asked for.
    p.state->setFillColorSpace(doc.colorSpace(RenderDoc::separationNoneObj));
    GfxColor c;
    memset(&c, 0, sizeof(c));
    c.c[0] = gfxColorComp1;
    p.state->setFillColor(&c);
    p.dev.updateFillColor(p.state.get());
    fillRect(&p.dev, p.state.get(), 0, 0, 10, 10);
    // The tint transform gives black for a full tint.
    EXPECT_EQ(pixel(&p.dev, 5, 5).r, paint ? 0 : 255) << paint;
  }
}

TEST(RasterOutputDevColor, TransferFunctionsMapTheResult) {
  RenderDoc doc;
  DevPage p(10, 10);
  Function *invert = doc.function(RenderDoc::invertFunctionObj);
  ASSERT_NE(invert, nullptr);
  // A single function with nulls after it serves all the channels. Inverting (1, 0.2, 0) gives (0,
  // 0.8, 1), and 0.8 x 255 is 204.
  Function *funcs[4] = {invert, nullptr, nullptr, nullptr};
  p.state->setTransfer(funcs);
  p.dev.updateTransfer(p.state.get());
  setFillRGB(&p.dev, p.state.get(), 1, 0.2, 0);
  fillRect(&p.dev, p.state.get(), 0, 0, 10, 10);
  Rgb px = pixel(&p.dev, 5, 5);
  EXPECT_EQ(px.r, 0);
  EXPECT_EQ(px.g, 204);
  EXPECT_EQ(px.b, 255);
}

TEST(RasterOutputDevPaths, FillsStrokesAndClips) {
  zztest::EngineParams params;
  {
    // Even-odd: a square with a square hole.
    DevPage p(20, 20);
    GfxState *s = p.state.get();
    s->clearPath();
    // Both squares run in the same direction, which the test depends on. The centre is enclosed
    // twice: an even count leaves it out under even-odd, while a winding number of 2 puts it
    // inside for the plain fill. Opposite directions would cancel to 0 and leave the hole in both.
    for (double d : {2.0, 6.0}) {
      s->moveTo(d, d);
      s->lineTo(20 - d, d);
      s->lineTo(20 - d, 20 - d);
      s->lineTo(d, 20 - d);
      s->closePath();
    }
    p.dev.eoFill(s);
    EXPECT_EQ(pixel(&p.dev, 3, 10).r, 0);
    EXPECT_EQ(pixel(&p.dev, 10, 10).r, 255);
    p.dev.fill(s);
    EXPECT_EQ(pixel(&p.dev, 10, 10).r, 0);
  }
  {
    // A clip rectangle limits a later fill; restoring lifts it.
    DevPage p(20, 20);
    GfxState *s = p.state.get();
    p.dev.saveState(s);
    rectPath(s, 0, 0, 10, 20);
    p.dev.clip(s);
    // User y from 0 to 10 is the lower half of the page, device rows 10 to 19, so the samples are
    // taken in row 15.
    fillRect(&p.dev, s, 0, 0, 20, 10);
    p.dev.restoreState(s);
    EXPECT_EQ(pixel(&p.dev, 5, 15).r, 0);
    EXPECT_EQ(pixel(&p.dev, 15, 15).r, 255);
    fillRect(&p.dev, s, 0, 0, 20, 10);
    EXPECT_EQ(pixel(&p.dev, 15, 15).r, 0);
  }
  {
    // A stroke 4 wide along y = 10 (device row 10 from the top).
    DevPage p(20, 20);
    GfxState *s = p.state.get();
    s->setLineWidth(4);
    p.dev.updateLineWidth(s);
    setStrokeRGB(&p.dev, s, 0, 0, 0);
    s->clearPath();
    s->moveTo(2, 10);
    s->lineTo(18, 10);
    p.dev.stroke(s);
    // A width of 4 centred on y = 10 covers rows 8 to 11. Rows 6 and 13 lie clear of it by a full
    // pixel.
    EXPECT_EQ(pixel(&p.dev, 10, 8).r, 0);
    EXPECT_EQ(pixel(&p.dev, 10, 11).r, 0);
    EXPECT_EQ(pixel(&p.dev, 10, 6).r, 255);
    EXPECT_EQ(pixel(&p.dev, 10, 13).r, 255);
    // The stroke's outline as a clip.
    p.dev.clipToStrokePath(s);
    fillRect(&p.dev, s, 0, 0, 20, 20);
    EXPECT_EQ(pixel(&p.dev, 10, 3).r, 255);
  }
}

TEST(RasterOutputDevPaths, NothingDrawnOutsideTheClip) {
  zztest::EngineParams params;
  DevPage p(20, 20);
  GfxState *s = p.state.get();
  rectPath(s, 0, 0, 5, 5);
  // The state and the rasteriser each keep a clip, so both are narrowed with the same path.
  s->clip();
  p.dev.clip(s);
  fillRect(&p.dev, s, 10, 10, 19, 19);
  EXPECT_EQ(inkBox(&p.dev).count, 0);
  // An empty clip draws nothing at all.
  rectPath(s, 30, 30, 40, 40);
  p.dev.clip(s);
  fillRect(&p.dev, s, 0, 0, 20, 20);
  EXPECT_EQ(inkBox(&p.dev).count, 0);
  // With a null state only the rasteriser's clip can answer, and it is empty by now.
  EXPECT_FALSE(p.dev.isBoxVisible(0, 0, 20, 20, 0, nullptr, nullptr, nullptr));
}

TEST(RasterOutputDevPaths, IsBoxVisibleHonoursTheStateClipBox) {
  zztest::EngineParams params;
  DevPage p(20, 20);
  EXPECT_TRUE(p.dev.isBoxVisible(2, 2, 4, 4, 0, nullptr, p.state.get(), nullptr));
  EXPECT_FALSE(p.dev.isBoxVisible(30, 30, 40, 40, 0, nullptr, p.state.get(), nullptr));
  // The minimum exceeds the maximum, which makes the box empty. The rasteriser's clip is
  // untouched, so the refusal of a box that was visible before must come from the state.
  p.state->setClipBBox(5, 5, 4, 4);
  EXPECT_FALSE(p.dev.isBoxVisible(2, 2, 4, 4, 0, nullptr, p.state.get(), nullptr));
}

TEST(RasterOutputDevPage, ScreenParametersFromTheConfiguration) {
  // Without a screenSize line the size depends on the type: 4, 10 or 64. An explicit size
  // overrides that default.
  struct Case {
    std::string lines;
    int type, size;
  } cases[] = {
      {"", 0, 4},
      {"screenType clustered\n", 1, 10},
      {"screenType stochasticClustered\n", 2, 64},
      {"screenType clustered\nscreenSize 6\n", 1, 6},
  };
  for (const Case &c : cases) {
    zztest::EngineParams params(c.lines);
    // No document or page is started, so the parameters must be available from construction, with
    // the configuration already in place.
    RasterOutputDev dev(Mono1, 1, 0, white, 1, 0);
    EXPECT_EQ(dev.getScreenParams().type, c.type) << c.lines;
    EXPECT_EQ(dev.getScreenParams().size, c.size) << c.lines;
  }
}

TEST(RasterOutputDevLimits, OversizedPagesAreRefusedWithAMessage) {
  zztest::EngineParams params;
  // A budget of 0 leaves the device's default limit in force.
  struct Case {
    double w, h;
    long long budget;
  } cases[] = {
      {20001, 10, 0},    // wider than any bitmap may be
      {10, 20001, 0},    // taller
      {20000, 20000, 0}, // within the sides, beyond the default budget
      {100, 100, 39999}, // 100 x 100 RGB8 with alpha is 40000 bytes
  };
  for (const Case &c : cases) {
    // A fresh capture for each case keeps the count at exactly one message per refused page.
    zztest::ErrorCapture errors;
    RasterOutputDev dev(RGB8, 1, 0, white, 1, 1);
    if (c.budget) dev.setMaxBitmapBytes(c.budget);
    dev.startDoc(nullptr);
    auto state = pageState(c.w, c.h);
    dev.startPage(1, state.get());
    EXPECT_EQ(dev.getErrorCode(), rasterOutErrBitmapTooLarge) << c.w << " " << c.h;
    EXPECT_EQ(dev.getBitmap()->width, 1);
    EXPECT_EQ(errors.countContaining("exceeds the renderer's limit"), 1);
    // Drawing goes on harmlessly.
    dev.updateAll(state.get());
    // The state still describes the full page, far larger than the 1 pixel wide bitmap, so the
    // fill has to be cut to the bitmap's bounds.
    fillRect(&dev, state.get(), 0, 0, c.w, c.h);
    dev.endPage();
  }
  // Exactly at the budget is fine, and the next page starts clean.
  RasterOutputDev dev(RGB8, 1, 0, white, 1, 1);
  // The limit is inclusive: this page needs 100 x 100 x (3 + 1) = 40000 bytes, and one byte less
  // was refused above.
  dev.setMaxBitmapBytes(40000);
  dev.startDoc(nullptr);
  auto state = pageState(100, 100);
  dev.startPage(1, state.get());
  EXPECT_EQ(dev.getErrorCode(), 0);
  EXPECT_EQ(dev.getBitmap()->width, 100);
}
