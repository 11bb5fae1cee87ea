#include "raster/RasterBitmap.h"
#include "util/gmem.h"
#include <climits>
#include <cstring>
#include <gtest/gtest.h>

TEST(RasterBitmap, RowSizesFollowModeAndPad) {
  struct Case {
    int w;
    RasterColorMode mode;
    int pad;
    int rowStep;
  } cases[] = {
      {9, Mono1, 1, 2}, {9, Mono1, 4, 4}, {10, RGB8, 4, 32}, {10, BGR8, 1, 30},
      {7, Mono8, 1, 7}, {7, Mono8, 8, 8}, {8, Mono1, 1, 1},  {1, RGB8, 4, 4},
  };
  for (const Case &c : cases) {
    RasterBitmap b(c.w, 3, c.pad, c.mode, 0, 1);
    EXPECT_TRUE(b.isOk());
    EXPECT_EQ(b.rowStep, c.rowStep) << c.w << " mode " << c.mode << " pad " << c.pad;
  }
}

TEST(RasterBitmap, BottomUpRowsStartAtLastRowOfAllocation) {
  RasterBitmap b(5, 3, 4, Mono8, 1, 0);
  ASSERT_TRUE(b.isOk());
  EXPECT_EQ(b.rowStep, -8);
  // Row 0 is the last row of the block: writing every row touches exactly the block.
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) b.row(y)[x] = (unsigned char)(10 * y + x);
  }
  unsigned char px = 0;
  b.getPixel(4, 2, &px);
  EXPECT_EQ(px, 24);
  EXPECT_EQ(b.row(2) + 16, b.row(0));
}

TEST(RasterBitmap, GetPixelPerModeAndOutOfRange) {
  RasterBitmap m1(9, 1, 1, Mono1, 0, 1);
  m1.data[0] = 0x40;
  m1.data[1] = 0x80;
  unsigned char p[3] = {7, 7, 7};
  m1.getPixel(1, 0, p);
  EXPECT_EQ(p[0], 0xff);
  m1.getPixel(0, 0, p);
  EXPECT_EQ(p[0], 0x00);
  m1.getPixel(8, 0, p);
  EXPECT_EQ(p[0], 0xff);

  RasterBitmap bgr(2, 1, 1, BGR8, 0, 1);
  bgr.data[0] = 1;
  bgr.data[1] = 2;
  bgr.data[2] = 3;
  bgr.getPixel(0, 0, p);
  EXPECT_EQ(p[0], 3);
  EXPECT_EQ(p[1], 2);
  EXPECT_EQ(p[2], 1);

  unsigned char q[3] = {9, 9, 9};
  bgr.getPixel(2, 0, q);
  bgr.getPixel(0, -1, q);
  bgr.getPixel(-1, 0, q);
  EXPECT_EQ(q[0], 9);
  EXPECT_EQ(q[1], 9);
}

TEST(RasterBitmap, TakeDataHandsOverTheBlock) {
  RasterBitmap b(4, 2, 1, Mono8, 0, 1);
  unsigned char *d = b.takeData();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(b.data, nullptr);
  gfree(d);
  // A bottom-up plane cannot be handed out: its data is not the block's start.
  RasterBitmap up(4, 2, 1, Mono8, 0, 0);
  EXPECT_EQ(up.takeData(), nullptr);
  EXPECT_NE(up.data, nullptr);
}

// Planes of page size (a letter page at 150 and 300 dpi) take their block
// another way than small ones: every byte of both planes is theirs, a
// bottom-up plane still runs from its block's start to its end, and a handed-out block
// goes back through gfree.
TEST(RasterBitmap, PagePlanesAreWholeAndHandedOver) {
  struct Case {
    int w, h;
    RasterColorMode mode;
    int alpha, topDown;
  } cases[] = {
      {1275, 1650, RGB8, 1, 1}, {1275, 1650, BGR8, 0, 0}, {2550, 3300, Mono8, 1, 1}, {2550, 3300, Mono1, 0, 1}};
  for (const Case &c : cases) {
    RasterBitmap b(c.w, c.h, 4, c.mode, c.alpha, c.topDown);
    ASSERT_TRUE(b.isOk()) << c.w << "x" << c.h;
    const int rowBytes = c.topDown ? b.rowStep : -b.rowStep;
    for (int y = 0; y < c.h; y += c.h - 1) memset(b.row(y), 0x5a, (size_t)rowBytes);
    if (c.alpha) memset(b.alpha, 0xa5, (size_t)c.w * c.h);
    if (!c.topDown) {
      EXPECT_EQ(b.takeData(), nullptr);
      continue;
    }
    unsigned char *d = b.takeData();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d[(size_t)rowBytes * c.h - 1], 0x5a);
    gfree(d);
  }
}

TEST(RasterBitmap, UnusableOrHugeSizesFailCleanly) {
  struct Case {
    int w, h;
    RasterColorMode mode;
    int alpha;
  } cases[] = {
      {0, 5, Mono8, 0},         {-3, 5, RGB8, 0},           {5, -1, Mono8, 0},       {INT_MAX, 1, RGB8, 0},
      {715827883, 1, BGR8, 0},  {100000, 100000, Mono8, 0}, {40000, 40000, RGB8, 0}, {INT_MAX, INT_MAX, Mono1, 0},
      {40000, 40000, Mono1, 1}, {1 << 25, 1, Mono1, 0},
  };
  for (const Case &c : cases) {
    RasterBitmap b(c.w, c.h, 4, c.mode, c.alpha, 1);
    EXPECT_FALSE(b.isOk()) << c.w << "x" << c.h;
    EXPECT_NE(b.getError(), nullptr);
    EXPECT_EQ(b.width, 0);
    EXPECT_EQ(b.height, 0);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.alpha, nullptr);
  }
  // A height of 0 is no error and has no block.
  RasterBitmap empty(10, 0, 1, RGB8, 1, 1);
  EXPECT_TRUE(empty.isOk());
  EXPECT_EQ(empty.data, nullptr);
}
