/*
 * Checks how a clip shrinks and what it then answers about rectangles, spans and single pixels. A
 * clip starts as a rectangle, and each further rectangle or path can only narrow it. A path that
 * is an upright rectangle narrows the bounds alone, while another shape adds a scanner that is
 * consulted row by row. The last test drives the clip through a raster, where saving and restoring
 * the state must bring back the earlier clip with its own scanners.
 */
#include "raster/RasterClip.h"
#include "RasterTestUtil.h"
#include "raster/RasterPath.h"
#include <gtest/gtest.h>

// Maps a point to itself: the first four numbers are the matrix, the last two the shift.
static double identity[6] = {1, 0, 0, 1, 0, 0};

TEST(RasterClip, RectangleAndIntegerBounds) {
  // The corners may come in either order; here the larger one is first and the minimum is still 0.
  RasterClip c(10, 20, 0, 0, 0);
  EXPECT_EQ(c.getXMin(), 0);
  EXPECT_EQ(c.getYMax(), 20);
  EXPECT_EQ(c.getXMinI(), 0);
  // The bound 10 is an edge, so the last pixel inside it is 9.
  EXPECT_EQ(c.getXMaxI(), 9);
  EXPECT_EQ(c.getYMaxI(), 19);
  c.clipToRect(2.5, 0, 7.5, 20);
  // A pixel cut by an edge counts: 2.5 falls in pixel 2 and 7.5 in pixel 7.
  EXPECT_EQ(c.getXMinI(), 2);
  EXPECT_EQ(c.getXMaxI(), 7);
  EXPECT_EQ(c.testRect(3, 3, 6, 6), ClipAllInside);
  // Pixel 2 reaches from 2 to 3 and the edge at 2.5 cuts it, so the answer is partial.
  EXPECT_EQ(c.testRect(2, 3, 6, 6), ClipPartial);
  EXPECT_EQ(c.testRect(8, 3, 9, 6), ClipAllOutside);
  EXPECT_EQ(c.testSpan(3, 6, 5), ClipAllInside);
  EXPECT_TRUE(c.test(2, 0));
  EXPECT_FALSE(c.test(8, 0));
}

TEST(RasterClip, RectangularPathsTakeTheFastPath) {
  struct Case {
    double m[6];
    double lastDx;
    bool scanner;
  } cases[] = {
      {{1, 0, 0, 1, 0, 0}, 0, false},
      {{0, 1, -1, 0, 50, 0}, 0, false},                    // quarter turn
      {{0.7071, 0.7071, -0.7071, 0.7071, 50, 0}, 0, true}, // 45 degrees
      {{1, 0, 0, 1, 0, 0}, 0.005, false},
      {{1, 0, 0, 1, 0, 0}, 0.02, true},
  };
  for (const Case &k : cases) {
    RasterClip c(0, 0, 100, 100, 0);
    RasterPath p;
    p.moveTo(10, 10);
    p.lineTo(30, 10);
    p.lineTo(30, 30);
    p.lineTo(10, 30);
    // Back to the start, missing it by lastDx. A gap of 0.005 still counts as closed, one of 0.02
    // does not, and the path then needs a scanner.
    p.lineTo(10 + k.lastDx, 10);
    c.clipToPath(&p, (double *)k.m, 1, 0);
    EXPECT_EQ(c.getNumPaths(), k.scanner ? 1 : 0) << k.m[0] << " " << k.lastDx;
  }
}

TEST(RasterClip, EmptyPathEmptiesClip) {
  RasterClip c(0, 0, 100, 100, 1);
  RasterPath empty;
  c.clipToPath(&empty, identity, 1, 0);
  EXPECT_TRUE(c.isEmpty());
  EXPECT_EQ(c.testRect(0, 0, 99, 99), ClipAllOutside);
  // Even a rectangle that surrounds the old bounds has nothing in common with an empty clip.
  EXPECT_EQ(c.testRect(-100, -100, 1000, 1000), ClipAllOutside);
  EXPECT_FALSE(c.test(50, 50));
  unsigned char shape[4] = {255, 255, 255, 255};
  EXPECT_EQ(c.clipSpanBinary(shape, 5, 0, 3), 0);
}

TEST(RasterClip, PathClipAnswersPartialAndTestsPixels) {
  for (int aa = 0; aa < 2; ++aa) {
    RasterClip c(0, 0, 100, 100, aa);
    RasterPath tri;
    tri.moveTo(10, 10);
    tri.lineTo(60, 10);
    tri.lineTo(10, 60);
    tri.close();
    c.clipToPath(&tri, identity, 1, 0);
    EXPECT_EQ(c.getNumPaths(), 1);
    // This square lies well within the triangle, yet with a path in the clip the answer is only
    // partial. Callers must go on to testSpan or test for an exact one.
    EXPECT_EQ(c.testRect(15, 15, 16, 16), ClipPartial);
    EXPECT_TRUE(c.test(15, 15));
    EXPECT_FALSE(c.test(50, 50));
    EXPECT_EQ(c.testSpan(12, 20, 15), ClipAllInside);
    // In row 15 the slanted side, x + y = 70, is met near x = 55, so a span to 58 crosses it and
    // one to 20 does not.
    EXPECT_EQ(c.testSpan(12, 58, 15), ClipPartial);
    EXPECT_LE(c.getXMinI(), 10);
    EXPECT_GE(c.getXMaxI(), 59);
    EXPECT_LE(c.getXMaxI(), 62);
    unsigned char shape[100];
    memset(shape, 255, sizeof(shape));
    EXPECT_EQ(c.clipSpanBinary(shape, 20, 0, 99), 1);
    EXPECT_EQ(shape[5], 0);
    EXPECT_EQ(shape[20], 255);
    EXPECT_EQ(shape[70], 0);
  }
}

TEST(RasterClip, SaveAddRestoreTrimsScanners) {
  Canvas cv(50, 50, Mono8, true);
  Raster &r = *cv.raster;
  RasterPath tri;
  tri.moveTo(0, 0);
  tri.lineTo(40, 0);
  tri.lineTo(0, 40);
  tri.close();
  r.clipToPath(&tri, 0);
  RasterClip *base = r.getClip();
  EXPECT_EQ(base->getPathScanners()->getLength(), 1);
  r.saveState();
  r.clipToPath(&tri, 1);
  // Clipping after a save must work on another clip object, or the saved one would be narrowed
  // too.
  EXPECT_NE(r.getClip(), base);
  EXPECT_EQ(r.getClip()->getPathScanners()->getLength(), 2);
  EXPECT_EQ(r.restoreState(), 0);
  EXPECT_EQ(r.getClip(), base);
  EXPECT_EQ(base->getPathScanners()->getLength(), 1);
  EXPECT_EQ(base->getNumPaths(), 1);
}
