/*
 * Checks how one bitmap is laid on another and how a canvas is flattened onto a background color.
 * Each test prepares a small canvas and a source, runs composite, blitTransparent or
 * compositeBackground, and reads the pixels back. The expected values are worked out by hand or by
 * a plain blend in the test. Where there is an alpha plane it is checked as well, since
 * blitTransparent sets it to 0 where it copies and compositeBackground leaves it at 255.
 */
#include "RasterTestUtil.h"
#include "raster/RasterClip.h"
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

TEST(RasterComposite, ModeMismatchAndTinyAlpha) {
  Canvas cv(4, 4, RGB8, false);
  RasterBitmap src(4, 4, 1, Mono8, 0, 1);
  EXPECT_EQ(cv.raster->composite(&src, 0, 0, 0, 0, 4, 4, 0, 0), rasterErrModeMismatch);
  EXPECT_EQ(cv.raster->blitTransparent(&src, 0, 0, 0, 0, 4, 4), rasterErrModeMismatch);
  RasterBitmap same(4, 4, 1, RGB8, 0, 1);
  memset(same.data, 0, same.rowStep * 4);
  cv.raster->setFillAlpha(0.0015);
  // 0.0015 * 255 is about 0.4, which rounds to an alpha of 0: the call succeeds and the white
  // canvas stays as it was.
  EXPECT_EQ(cv.raster->composite(&same, 0, 0, 0, 0, 4, 4, 0, 0), 0);
  EXPECT_EQ(cv.gray(1, 1), 255);
}

TEST(RasterComposite, RectangularClipCutsExactly) {
  // Sources with and without an alpha plane must be cut at the same pixels.
  for (bool srcAlpha : {false, true}) {
    Canvas cv(8, 8, Mono8, true);
    cv.raster->clipToRect(2, 3, 6, 7);
    RasterBitmap src(8, 8, 1, Mono8, srcAlpha ? 1 : 0, 1);
    memset(src.data, 0, src.rowStep * 8);
    if (srcAlpha) memset(src.alpha, 255, 64);
    EXPECT_EQ(cv.raster->composite(&src, 0, 0, 0, 0, 8, 8, 0, 0), 0);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        // The upper edges 6 and 7 are not painted: the black area is columns 2 to 5 and rows 3 to
        // 6.
        EXPECT_EQ(cv.gray(x, y), (x >= 2 && x < 6 && y >= 3 && y < 7) ? 0 : 255) << x << "," << y;
      }
    }
  }
}

TEST(RasterComposite, AlphaSourceWithPathClip) {
  Canvas cv(8, 8, RGB8, false, true);
  RasterPath tri;
  tri.moveTo(0, 0);
  tri.lineTo(8, 0);
  tri.lineTo(0, 8);
  tri.close();
  cv.raster->clipToPath(&tri, 0);
  RasterBitmap src(8, 8, 1, RGB8, 1, 1);
  memset(src.data, 0, src.rowStep * 8);
  memset(src.alpha, 128, 64);
  cv.raster->composite(&src, 0, 0, 0, 0, 8, 8, 0, 0);
  // Black at alpha 128 over white leaves 255 - 128 = 127. The pixel at (7, 7) is outside the
  // triangle and stays white.
  EXPECT_EQ(cv.gray(1, 1), 127);
  EXPECT_EQ(cv.gray(7, 7), 255);
}

TEST(RasterComposite, Background) {
  // No alpha plane: unchanged.
  Canvas plain(2, 1, Mono8, false);
  unsigned char bg[3] = {10, 20, 30};
  plain.raster->compositeBackground(bg);
  EXPECT_EQ(plain.gray(0, 0), 255);
  Canvas cv(3, 1, RGB8, false, true);
  cv.bitmap->alpha[0] = 0;
  cv.bitmap->alpha[1] = 255;
  cv.bitmap->alpha[2] = 100;
  cv.raster->compositeBackground(bg);
  unsigned char px[3];
  cv.bitmap->getPixel(0, 0, px);
  EXPECT_EQ(px[0], 10);
  EXPECT_EQ(px[2], 30);
  cv.bitmap->getPixel(1, 0, px);
  EXPECT_EQ(px[0], 255);
  cv.bitmap->getPixel(2, 0, px);
  EXPECT_EQ(px[0], 106); // (155 * 10 + 100 * 255) / 255
  // The result is opaque everywhere, so flattening it again would change nothing.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cv.bitmap->alpha[i], 255);
  // Mono1: the bit is set when the blended gray is 128 or more.
  Canvas m1(2, 1, Mono1, false, true);
  m1.bitmap->alpha[0] = 128; // white over black background: 128
  m1.bitmap->alpha[1] = 127; // 127
  unsigned char black[3] = {0, 0, 0};
  m1.raster->compositeBackground(black);
  EXPECT_EQ(m1.gray(0, 0), 255);
  EXPECT_EQ(m1.gray(1, 0), 0);
}

TEST(RasterComposite, BackgroundOverRunsOfPaperInkAndPartialAlpha) {
  // Groups of eight pixels all paper, all ink or mixed, at widths that
  // leave a tail; every pixel against the blend computed here.
  const unsigned char bg[3] = {250, 128, 3};
  for (RasterColorMode mode : {Mono8, RGB8, BGR8}) {
    for (int w : {1, 7, 8, 9, 16, 23}) {
      SCOPED_TRACE(std::to_string(mode) + " width " + std::to_string(w));
      Canvas cv(w, 2, mode, false, true);
      const int nc = mode == Mono8 ? 1 : 3;
      std::vector<int> alpha(2 * w);
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < w; ++x) {
          // Row 0: a paper run, then an ink run; row 1: mixed values.
          int a = y == 0 ? (x < 8 ? 0 : 255) : (x * 37 + 11) % 256;
          // Kept apart because compositeBackground overwrites the bitmap's alpha, which the
          // expected blend below still needs.
          alpha[y * w + x] = a;
          cv.bitmap->alpha[y * w + x] = (unsigned char)a;
          for (int i = 0; i < nc; ++i) cv.bitmap->row(y)[x * nc + i] = (unsigned char)(40 + 50 * i);
        }
      }
      unsigned char color[3] = {bg[0], bg[1], bg[2]};
      cv.raster->compositeBackground(color);
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < w; ++x) {
          int a = alpha[y * w + x];
          for (int i = 0; i < nc; ++i) {
            // Background component i is blended with byte i of the pixel in each mode, so for BGR8
            // the color is taken in the bitmap's own byte order.
            double want = ((255 - a) * bg[i] + a * (40 + 50 * i)) / 255.0;
            // Allows rounding to the nearest whole value and no more. With alpha 11, background
            // 250 and ink 40 the blend is 61440 / 255 = 240.94, so 241 passes and 240 fails.
            EXPECT_NEAR(cv.bitmap->row(y)[x * nc + i], want, 0.5 + 1e-9) << x << "," << y << " comp " << i;
          }
          EXPECT_EQ(cv.bitmap->alpha[y * w + x], 255);
        }
      }
    }
  }
}

TEST(RasterComposite, BlitTransparentMono1AtOddOffsets) {
  RasterBitmap src(16, 2, 1, Mono1, 0, 1);
  memset(src.data, 0, src.rowStep * 2);
  // Pixels 3, 4 and 9 of row 0 white.
  src.data[0] = 0x18;
  // The highest bit is the leftmost pixel: 0x18 sets pixels 3 and 4 of the first byte, 0x40 sets
  // pixel 8 + 1 = 9.
  src.data[1] = 0x40;
  Canvas cv(16, 2, Mono1, false, true);
  unsigned char black[3] = {0, 0, 0};
  cv.raster->clear(black, 255);
  // Source pixels 3 to 9 go to 5 to 11, so the white ones land at 5, 6 and 11. Neither offset
  // falls on a byte boundary, so bits must be shifted between bytes.
  EXPECT_EQ(cv.raster->blitTransparent(&src, 3, 0, 5, 0, 7, 1), 0);
  std::string row = cv.art()[0];
  EXPECT_EQ(row, "#####..####.####");
  for (int x = 0; x < 16; ++x) EXPECT_EQ(cv.bitmap->alpha[x], (x >= 5 && x < 12) ? 0 : 255) << x;
  // Index 16 is the first pixel of row 1, which a blit one row high must leave alone.
  EXPECT_EQ(cv.bitmap->alpha[16], 255);
}

TEST(RasterComposite, BlitTransparentStaysInsideBitmaps) {
  RasterBitmap src(4, 4, 1, RGB8, 0, 1);
  memset(src.data, 7, src.rowStep * 4);
  Canvas cv(4, 4, RGB8, false, true);
  // Source pixel 0 would land at 3 + 2 = 5, past the canvas width of 4, so there is nothing to
  // copy; that is still a success.
  EXPECT_EQ(cv.raster->blitTransparent(&src, -2, -2, 3, 3, 10, 10), 0);
  // Here the parts that overlap are copied: the canvas corner takes source pixel (2, 2).
  EXPECT_EQ(cv.raster->blitTransparent(&src, 0, 0, -2, -2, 100, 100), 0);
  EXPECT_EQ(cv.gray(0, 0), 7);
}
