/*
 * Checks the raster's graphics state through its setters and getters: defaults, the anti-aliasing
 * table, and save and restore. A canvas built per test owns the raster, so no state passes between
 * tests. The last test also reads pixels, because a real change of fill must first paint the
 * waiting glyph.
 */
#include "raster/RasterState.h"
#include "RasterTestUtil.h"
#include "raster/RasterClip.h"
#include "raster/RasterGlyphBitmap.h"
#include "util/gmem.h"
#include <gtest/gtest.h>

TEST(RasterState, FreshDefaults) {
  Canvas cv(20, 10, RGB8, false);
  Raster &r = *cv.raster;
  double *m = r.getMatrix();
  EXPECT_EQ(m[0], 1);
  EXPECT_EQ(m[3], 1);
  EXPECT_EQ(m[4], 0);
  EXPECT_EQ(r.getFillColor()[0], 0);
  EXPECT_EQ(r.getStrokeAlpha(), 1);
  EXPECT_EQ(r.getLineWidth(), 0);
  EXPECT_EQ(r.getMiterLimit(), 10);
  EXPECT_EQ(r.getFlatness(), 1);
  EXPECT_EQ(r.getLineDash(), nullptr);
  EXPECT_EQ(r.getSoftMask(), nullptr);
  EXPECT_EQ(r.getClip()->getXMaxI(), 19);
  EXPECT_EQ(r.getClip()->getYMaxI(), 9);
  EXPECT_EQ(r.getState()->transferR[77], 77);
  EXPECT_EQ(r.getState()->overprintMask, 0xffffffffu);
  EXPECT_EQ(r.aaRows, nullptr);
  EXPECT_EQ(r.restoreState(), rasterErrNoSave);
}

// Entry i is floor((i / 16)^1.5 * 255 + 0.5) for i covered sub-pixels of 16: i = 4 gives 0.125 *
// 255 = 31.875, so 32.
TEST(RasterState, AntialiasTable) {
  Canvas cv(4, 4, Mono8, true);
  const unsigned char expect[17] = {0, 4, 11, 21, 32, 45, 59, 74, 90, 108, 126, 145, 166, 187, 209, 231, 255};
  for (int i = 0; i < 17; ++i) EXPECT_EQ(cv.raster->aaShapeTable[i], expect[i]) << i;
  ASSERT_NE(cv.raster->aaRows, nullptr);
  EXPECT_EQ(cv.raster->aaRows->width, 16);
}

TEST(RasterState, SettersAndStack) {
  Canvas cv(20, 20, Mono8, false);
  Raster &r = *cv.raster;
  r.setFlatness(0.25);
  EXPECT_EQ(r.getFlatness(), 1);
  r.setFlatness(3);
  EXPECT_EQ(r.getFlatness(), 3);
  double dash[2] = {3, 1};
  r.setLineDash(dash, 0, 0);
  EXPECT_EQ(r.getLineDash(), nullptr);
  EXPECT_EQ(r.getLineDashLength(), 0);
  r.setLineDash(dash, 2, 1.5);
  r.saveState();
  // The state keeps its own copy of the dashes, so the caller's array need not outlive the call.
  EXPECT_NE(r.getLineDash(), dash);
  EXPECT_EQ(r.getLineDash()[1], 1);
  RasterClip *before = r.getClip();
  r.clipToRect(2, 2, 8, 8);
  // Clipping after a save installs a new clip object; the saved one keeps its bounds and comes
  // back on restore.
  EXPECT_NE(r.getClip(), before);
  EXPECT_EQ(r.getClip()->getXMaxI(), 7);
  EXPECT_EQ(before->getXMaxI(), 19);
  auto *mask = new RasterBitmap(20, 20, 1, Mono8, 0, 1);
  r.setSoftMask(mask);
  EXPECT_EQ(r.getSoftMask(), mask);
  EXPECT_EQ(r.restoreState(), 0);
  EXPECT_EQ(r.getClip(), before);
  EXPECT_EQ(r.getSoftMask(), nullptr);
  EXPECT_EQ(r.getLineDashPhase(), 1.5);
}

TEST(RasterState, FillChangesFlushPendingGlyphsOnlyWhenReal) {
  Canvas cv(8, 2, Mono8, true);
  Raster &r = *cv.raster;
  // Queues an opaque 2 x 1 glyph at (1, 0). It overwrites data without freeing it, so the previous
  // glyph must have been flushed.
  auto arm = [&]() {
    if (!r.pendingGlyph) r.pendingGlyph = new RasterGlyphBitmap;
    RasterGlyphBitmap *g = r.pendingGlyph;
    g->x = 1;
    g->y = 0;
    g->w = 2;
    g->h = 1;
    g->aa = 1;
    g->freeData = 1;
    g->data = (unsigned char *)gmalloc(2);
    g->data[0] = g->data[1] = 255;
  };
  arm();
  unsigned char black[3] = {0, 0, 0};
  r.setFillColor(black);
  r.setFillAlpha(1);
  EXPECT_NE(r.pendingGlyph->data, nullptr);
  EXPECT_EQ(cv.gray(1, 0), 255);
  unsigned char gray[3] = {100, 0, 0};
  r.setFillColor(gray);
  EXPECT_EQ(r.pendingGlyph->data, nullptr);
  // The flush paints with the old black, not the gray being set.
  EXPECT_EQ(cv.gray(1, 0), 0);
  EXPECT_EQ(cv.gray(2, 0), 0);
  EXPECT_EQ(cv.gray(3, 0), 255);
  arm();
  // NaN counts as a change from 1, yet the glyph is still painted with the old alpha.
  r.setFillAlpha(NAN);
  EXPECT_EQ(r.pendingGlyph->data, nullptr);
  EXPECT_EQ(cv.gray(1, 0), 100);
}
