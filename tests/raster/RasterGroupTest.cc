/*
 * Checks raster painting where the result depends on more than the fill colour: a group's
 * backdrop, a soft mask, a clip path, or a bitmap that could not be created. A typical test sets
 * the raster's state first, since the fill that follows reads it, then compares single pixels or
 * alpha bytes. Expected values are exact integers, so a change in rounding fails here as well as a
 * change in blending.
 */
#include "RasterTestUtil.h"
#include "raster/RasterClip.h"
#include "raster/RasterGlyphBitmap.h"
#include "raster/RasterState.h"
#include <cstring>
#include <gtest/gtest.h>

TEST(RasterGroup, KnockoutReplacesWhatTheGroupHolds) {
  Canvas group(4, 1, RGB8, false, true);
  unsigned char old[3] = {10, 10, 10};
  group.raster->clear(old, 255);
  RasterBitmap backdrop(4, 1, 1, RGB8, 1, 1);
  memset(backdrop.data, 90, backdrop.rowStep);
  memset(backdrop.alpha, 255, 4);
  group.raster->setInTransparencyGroup(&backdrop, 0, 0, 0, 1);
  unsigned char col[3] = {200, 100, 50};
  group.raster->setFillColor(col);
  group.raster->setFillAlpha(128 / 255.0);
  auto p = rectPath(0, 0, 3.999, 0.999);
  group.raster->fill(p.get(), 0);
  unsigned char px[3];
  group.bitmap->getPixel(1, 0, px);
  // The source colour arrives unmixed: blending at 128/255 over the old 10 would give about 105,
  // and alpha would stay 255.
  EXPECT_EQ(px[0], 200);
  EXPECT_EQ(px[2], 50);
  EXPECT_EQ(group.bitmap->alpha[1], 128);
}

TEST(RasterGroup, NonIsolatedUsesBackdropAlpha) {
  Canvas group(4, 1, Mono8, false, true);
  unsigned char zero[3] = {0, 0, 0};
  group.raster->clear(zero, 0);
  RasterBitmap backdrop(6, 2, 1, Mono8, 1, 1);
  memset(backdrop.data, 0, backdrop.rowStep * 2);
  memset(backdrop.alpha, 100, 12);
  // Offset (2, 1) puts the 4 x 1 group in the last four columns of the backdrop's second row, so
  // it ends exactly at the 6 x 2 edge.
  group.raster->setInTransparencyGroup(&backdrop, 2, 1, 1, 0);
  unsigned char col[3] = {200, 0, 0};
  group.raster->setFillColor(col);
  group.raster->setFillAlpha(128 / 255.0);
  auto p = rectPath(0, 0, 3.999, 0.999);
  group.raster->fill(p.get(), 0);
  // alphaI = 128 + 100 - 50 = 178; colour (50 * 0 + 128 * 200) / 178.
  EXPECT_EQ(group.gray(2, 0), 143);
  // The group stores only the fill's own alpha; the backdrop's share enters the colour division
  // but not this byte.
  EXPECT_EQ(group.bitmap->alpha[2], 128);
}

TEST(RasterGroup, SoftMaskScalesFill) {
  for (bool aa : {false, true}) {
    Canvas cv(4, 1, Mono8, aa, true);
    auto *mask = new RasterBitmap(4, 1, 1, Mono8, 0, 1);
    mask->data[0] = 0;
    mask->data[1] = 128;
    mask->data[2] = 255;
    mask->data[3] = 128;
    cv.raster->setSoftMask(mask);
    auto p = rectPath(0, 0, 3.999, 0.999);
    cv.raster->fill(p.get(), 0);
    EXPECT_EQ(cv.gray(0, 0), 255);
    // Black at mask value 128 over white leaves 255 - 128 = 127.
    EXPECT_EQ(cv.gray(1, 0), 127);
    EXPECT_EQ(cv.gray(2, 0), 0);
  }
}

TEST(RasterGroup, GlyphMaskedByClipPath) {
  Canvas cv(8, 4, Mono8, true);
  RasterPath left;
  left.moveTo(0, 0);
  left.lineTo(4, 0);
  left.lineTo(4, 4);
  // The 4.5 makes the outline a non-rectangle, so the clip keeps it as a path, which the assertion
  // below confirms.
  left.lineTo(0, 4.5);
  cv.raster->clipToPath(&left, 0);
  ASSERT_EQ(cv.raster->getClip()->getNumPaths(), 1);
  RasterGlyphBitmap g;
  unsigned char cov[16];
  memset(cov, 255, sizeof(cov));
  g.x = 0;
  g.y = 0;
  g.w = 8;
  g.h = 2;
  g.aa = 1;
  g.data = cov;
  cv.raster->fillGlyph2(0, 1, &g);
  EXPECT_EQ(cv.gray(1, 1), 0);
  EXPECT_EQ(cv.gray(6, 1), 255);
  EXPECT_EQ(cv.gray(1, 0), 255);
  // Monochrome glyph starting mid-byte.
  Canvas m(8, 1, Mono8, false);
  unsigned char bits[1] = {0x5a}; // 01011010
  RasterGlyphBitmap mg;
  mg.x = 0;
  mg.y = 0;
  mg.w = 8;
  mg.h = 1;
  mg.data = bits;
  // The clip drops the set bit in column 1 and keeps those in 3, 4 and 6.
  m.raster->clipToRect(3, 0, 8, 1);
  m.raster->fillGlyph2(0, 0, &mg);
  EXPECT_EQ(m.art()[0], "...##.#.");
}

TEST(RasterGroup, FailedBitmapDrawsNothing) {
  // The colour data alone would need 3 x 2^40 bytes.
  RasterBitmap huge(1 << 20, 1 << 20, 1, RGB8, 1, 1);
  ASSERT_FALSE(huge.isOk());
  Raster r(&huge, 1, (RasterScreenParams *)nullptr);
  unsigned char c[3] = {1, 2, 3};
  r.clear(c, 0);
  auto p = rectPath(0, 0, 100, 100);
  EXPECT_EQ(r.fill(p.get(), 0), 0);
  r.setLineWidth(3);
  EXPECT_EQ(r.stroke(p.get()), 0);
  // Like the clear above, this has no result to check; the test only needs it to return.
  r.compositeBackground(c);
}
