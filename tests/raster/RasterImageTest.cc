#include "RasterTestUtil.h"
#include "raster/RasterClip.h"
#include "raster/RasterImageParams.h"
#include "raster/RasterState.h"
#include "util/gmem.h"
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Rows of a picture held in memory; rows past `avail` are not delivered.
struct Rows {
  int w, h, nc;
  bool alpha;
  std::vector<unsigned char> color, alphaBytes;
  int next = 0;
  int avail;
  int calls = 0; // every call, delivered or not
  Rows(int wA, int hA, int ncA, bool alphaA) : w(wA), h(hA), nc(ncA), alpha(alphaA), avail(hA) {
    color.resize((size_t)w * h * nc);
    alphaBytes.resize(alpha ? (size_t)w * h : 0, 255);
  }
  static int mask(void *data, unsigned char *line) {
    Rows *r = (Rows *)data;
    ++r->calls;
    if (r->next >= r->avail) return 0;
    memcpy(line, &r->color[(size_t)r->next++ * r->w], r->w);
    return 1;
  }
  static int image(void *data, unsigned char *line, unsigned char *alphaLine) {
    Rows *r = (Rows *)data;
    ++r->calls;
    if (r->next >= r->avail) return 0;
    memcpy(line, &r->color[(size_t)r->next * r->w * r->nc], (size_t)r->w * r->nc);
    if (alphaLine) memcpy(alphaLine, &r->alphaBytes[(size_t)r->next * r->w], r->w);
    ++r->next;
    return 1;
  }
};

// Restores the process-wide parameters a test changes.
struct ParamsGuard {
  ~ParamsGuard() {
    SetRasterImageCacheParams(-1);
    SetImageInterpolationParams(1, 1);
  }
};

} // namespace

TEST(RasterImageParams, BudgetAndSwitches) {
  ParamsGuard guard;
  struct Case {
    int mb, budgetMB, side;
  } cases[] = {{0, 12, 2048},
               {-1, 12, 2048},
               {12, 12, 2048},
               {4, 4, 1182},
               {32, 32, 3344},
               // No 32-bit wrap: 4096 MB is 1398101333 pixels of 3 bytes.
               {4096, 2048, 26754}};
  for (const Case &c : cases) {
    SetRasterImageCacheParams(c.mb);
    EXPECT_EQ(MAX_SAMPLED_IMAGE_SIZE_MB, c.budgetMB) << c.mb;
    EXPECT_EQ(MAX_SAMPLED_IMAGE_WIDTH, c.side) << c.mb;
    EXPECT_EQ(MAX_SAMPLED_IMAGE_HEIHGT, c.side) << c.mb;
    EXPECT_EQ(rasterSampledImageBudget(), (long long)c.budgetMB * 1048576);
  }
  SetImageInterpolationParams(1, 1);
  EXPECT_FALSE(s_bUpscaleInterpolation);
  EXPECT_FALSE(s_bDownscaleInterpolation);
  SetImageInterpolationParams(-1, 0);
  EXPECT_FALSE(s_bUpscaleInterpolation);
  EXPECT_TRUE(s_bDownscaleInterpolation);
  SetImageInterpolationParams(0, -1);
  EXPECT_TRUE(s_bUpscaleInterpolation);
  EXPECT_TRUE(s_bDownscaleInterpolation);
}

TEST(RasterImageParams, ScaleMaps) {
  struct Case {
    int dst, src, rounding;
    std::vector<int> want;
  } cases[] = {{4, 10, 0, {0, 2, 5, 9}},
               {4, 10, 1, {0, 3, 5, 9}},
               {5, 2, 0, {0, 0, 0, 1, 1}},
               {5, 2, 1, {0, 0, 1, 1, 1}},
               {1, 7, 0, {6}}};
  for (const Case &c : cases) {
    int *m = MapScaleMap(c.dst, c.src, c.rounding);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::vector<int>(m, m + c.dst), c.want) << c.dst << " " << c.src << " " << c.rounding;
    gfree(m);
  }
  double *f = MapScaleMapF(4, 10);
  EXPECT_EQ(std::vector<double>(f, f + 4), (std::vector<double>{0, 2.5, 5, 9}));
  gfree(f);
  EXPECT_EQ(MapScaleMap(0, 10, 0), nullptr);
  EXPECT_EQ(MapScaleMapF(0, 10), nullptr);
}

TEST(RasterImageParams, NeededBox) {
  const double scale[4] = {100, 0, 0, 100};
  int x0, x1, y0, y1;
  // The whole device box of a 100 x 100 image drawn at its own size.
  ASSERT_TRUE(CalcNeededImageBox(scale, 0, 99, 0, 99, 100, 100, 100, 100, &x0, &x1, &y0, &y1));
  EXPECT_EQ(x0, 0);
  EXPECT_EQ(x1, 100); // to the image's width, not width - 1
  EXPECT_EQ(y0, 0);
  EXPECT_EQ(y1, 100);
  // A window 40..59 of an image shown at half its size: twice the range
  // plus the margin of 3.
  ASSERT_TRUE(CalcNeededImageBox(scale, 40, 59, 10, 19, 100, 100, 200, 200, &x0, &x1, &y0, &y1));
  EXPECT_EQ(x0, 77);
  EXPECT_EQ(x1, 121);
  EXPECT_EQ(y0, 17);
  EXPECT_EQ(y1, 41);
  // Entirely past the image.
  EXPECT_FALSE(CalcNeededImageBox(scale, 300, 400, 0, 10, 100, 100, 100, 100, &x0, &x1, &y0, &y1));
  // Huge sizes do not wrap.
  ASSERT_TRUE(CalcNeededImageBox(scale, 0, 99, 0, 99, 100, 100, 2000000000, 2000000000, &x0, &x1, &y0, &y1));
  EXPECT_EQ(x1, 1980000003);
}

TEST(RasterImagePlacement, CheckImageMatrix) {
  Canvas cv(40, 40, Mono8, false);
  RasterImagePlacement p;
  double tiny[6] = {0.2, 0, 0, 0.2, 10.5, 10.5};
  ASSERT_EQ(cv.raster->checkImageMatrix(tiny, &p), 0);
  EXPECT_EQ(p.x0, 10);
  EXPECT_EQ(p.y0, 10);
  EXPECT_EQ(p.scaledWidth, 1);
  EXPECT_EQ(p.scaledHeight, 1);
  double singular[6] = {1e-4, 1e-4, 1e-4, 1e-4, 0, 0};
  EXPECT_EQ(cv.raster->checkImageMatrix(singular, &p), rasterErrDeclined);
  // Edges on pixel boundaries cover the pixels between them, no more.
  double flip[6] = {10, 0, 0, -20, 5, 30};
  ASSERT_EQ(cv.raster->checkImageMatrix(flip, &p), 0);
  EXPECT_EQ(p.x0, 5);
  EXPECT_EQ(p.x1, 15);
  EXPECT_EQ(p.y0, 10);
  EXPECT_EQ(p.y1, 30);
  EXPECT_EQ(p.scaledWidth, 10);
  EXPECT_EQ(p.scaledHeight, 20);
  EXPECT_EQ(p.ySign, -1);
  EXPECT_EQ(p.tx, 5);
  EXPECT_EQ(p.ty, 29);
  double rot[6] = {0, 10, -20, 0, 30, 5};
  ASSERT_EQ(cv.raster->checkImageMatrix(rot, &p), 0);
  EXPECT_EQ(p.rotated, 1);
  EXPECT_EQ(p.scaledWidth, 11);
  EXPECT_EQ(p.scaledHeight, 21);
  EXPECT_EQ(p.xShear, 0);
  EXPECT_EQ(p.yShear, 0);
  double outside[6] = {10, 0, 0, 10, 100, 100};
  ASSERT_EQ(cv.raster->checkImageMatrix(outside, &p), 0);
  EXPECT_EQ(p.clipRes, ClipAllOutside);
}

TEST(RasterImage, VisibilityAndRefusals) {
  Canvas cv(40, 40, Mono8, false);
  cv.raster->clipToRect(20, 0, 40, 40);
  double left[6] = {10, 0, 0, 10, 2, 2};
  EXPECT_EQ(cv.raster->isImageVisible(left), 0);
  double inside[6] = {10, 0, 0, 10, 22, 2};
  EXPECT_EQ(cv.raster->isImageVisible(inside), 1);
  double singular[6] = {1e-4, 1e-4, 1e-4, 1e-4, 22, 2};
  EXPECT_EQ(cv.raster->isImageVisible(singular), 0);
  Rows rows(2, 2, 3, false);
  EXPECT_EQ(cv.raster->drawImage(Rows::image, &rows, RGB8, 0, 2, 2, inside), rasterErrModeMismatch);
  EXPECT_EQ(cv.raster->drawImage(Rows::image, &rows, Mono8, 0, 2, 2, singular), rasterErrDeclined);
  EXPECT_EQ(cv.raster->fillImageMask(Rows::mask, &rows, 2, 2, singular, 0), rasterErrDeclined);
}

TEST(RasterImage, ScalingSteps) {
  // Enlarging 2 x 2 to 5 x 5: 2 columns and rows from the first sample, 3
  // from the second.
  Canvas cv(5, 5, Mono8, false);
  Rows checker(2, 2, 1, false);
  checker.color = {1, 0, 0, 1};
  RasterBitmap *big = cv.raster->scaleMask(Rows::mask, &checker, 2, 2, 5, 5);
  ASSERT_NE(big, nullptr);
  const char *want[5] = {"##...", "##...", "..###", "..###", "..###"};
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(big->row(y)[x], want[y][x] == '#' ? 255 : 0) << x << "," << y;
  }
  delete big;
  // Shrinking 5 columns to 2: the first 2 columns average into the first
  // pixel, the other 3 into the second.
  Rows line(5, 1, 1, false);
  line.color = {10, 20, 30, 60, 90};
  RasterBitmap *small = cv.raster->scaleImage(Rows::image, &line, Mono8, 1, 0, 5, 1, 2, 1);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->row(0)[0], 15);
  // (180 x floor(2^23 / 3)) >> 23: the fixed-point average truncates.
  EXPECT_EQ(small->row(0)[1], 59);
  delete small;
  // Shrinking a mask averages coverage: half of the samples paint.
  Rows half(4, 4, 1, false);
  for (int i = 0; i < 16; ++i) half.color[i] = (i % 4) < 2;
  RasterBitmap *m = cv.raster->scaleMask(Rows::mask, &half, 4, 4, 1, 1);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->row(0)[0], 127);
  delete m;
}

TEST(RasterImage, ScaledWindowIsACropOfTheWholePicture) {
  // Every window of an enlarged, shrunk or mixed picture, with and without
  // alpha, has the bytes of the same rectangle of the whole result.
  struct Case {
    int sw, sh, dw, dh, nc;
    bool alpha;
    RasterScaleWindow win;
  } cases[] = {
      {3, 2, 11, 7, 3, true, {4, 2, 5, 3}},          // enlarged both ways
      {3, 2, 11, 7, 1, false, {0, 0, 11, 7}},        // the whole picture
      {9, 8, 4, 3, 3, true, {1, 1, 2, 2}},           // shrunk both ways
      {9, 2, 4, 7, 1, false, {3, 5, 1, 2}},          // shrunk across, enlarged down
      {2, 9, 7, 4, 3, false, {6, 0, 1, 4}},          // enlarged across, shrunk down
      {2, 2, 4000, 3000, 3, true, {3990, 1, 10, 2}}, // far corner of a huge enlargement
  };
  Canvas cv(4, 4, Mono8, false);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh);
    auto fill = [&](Rows &r) {
      for (size_t i = 0; i < r.color.size(); ++i) r.color[i] = (unsigned char)(37 * i + 11);
      for (size_t i = 0; i < r.alphaBytes.size(); ++i) r.alphaBytes[i] = (unsigned char)(91 * i + 5);
    };
    RasterColorMode mode = c.nc == 3 ? RGB8 : Mono8;
    Rows all(c.sw, c.sh, c.nc, c.alpha), part(c.sw, c.sh, c.nc, c.alpha);
    fill(all);
    fill(part);
    RasterBitmap *whole = cv.raster->scaleImage(Rows::image, &all, mode, c.nc, c.alpha, c.sw, c.sh, c.dw, c.dh);
    RasterBitmap *win = cv.raster->scaleImage(Rows::image, &part, mode, c.nc, c.alpha, c.sw, c.sh, c.dw, c.dh, &c.win);
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(win, nullptr);
    ASSERT_EQ(win->width, c.win.w);
    ASSERT_EQ(win->height, c.win.h);
    for (int y = 0; y < c.win.h; ++y) {
      EXPECT_EQ(memcmp(win->row(y), whole->row(c.win.y + y) + (size_t)c.win.x * c.nc, (size_t)c.win.w * c.nc), 0)
          << "row " << y;
      if (c.alpha) {
        EXPECT_EQ(memcmp(win->alphaRow(y), whole->alphaRow(c.win.y + y) + c.win.x, c.win.w), 0) << "alpha row " << y;
      }
    }
    delete whole;
    delete win;
    // Masks too.
    Rows mAll(c.sw, c.sh, 1, false), mPart(c.sw, c.sh, 1, false);
    for (size_t i = 0; i < mAll.color.size(); ++i) mAll.color[i] = mPart.color[i] = (i * 7 + 3) % 5 < 2;
    RasterBitmap *mWhole = cv.raster->scaleMask(Rows::mask, &mAll, c.sw, c.sh, c.dw, c.dh);
    RasterBitmap *mWin = cv.raster->scaleMask(Rows::mask, &mPart, c.sw, c.sh, c.dw, c.dh, &c.win);
    ASSERT_NE(mWhole, nullptr);
    ASSERT_NE(mWin, nullptr);
    for (int y = 0; y < c.win.h; ++y) {
      EXPECT_EQ(memcmp(mWin->row(y), mWhole->row(c.win.y + y) + c.win.x, c.win.w), 0) << "mask row " << y;
    }
    delete mWhole;
    delete mWin;
  }
  // A window that leaves the picture is refused.
  Rows r(2, 2, 1, false);
  RasterScaleWindow out = {3, 0, 2, 2};
  EXPECT_EQ(cv.raster->scaleImage(Rows::image, &r, Mono8, 1, 0, 2, 2, 4, 4, &out), nullptr);
}

TEST(RasterImage, HugeEnlargementDrawsWhatShows) {
  // A 2 x 2 picture enlarged to a million pixels a side (far beyond the
  // scaled-picture limit) is drawn: only its visible part is scaled. Its
  // quadrants meet at device (10, 10) and (12, 12) for the two matrices.
  struct Case {
    double mat[6];
    int splitX, splitY;
    bool rowsDown; // first source row at the top
  } cases[] = {
      {{1e6, 0, 0, 1e6, 10 - 5e5, 10 - 5e5}, 10, 10, true},
      {{1e6, 0, 0, -1e6, 12 - 5e5, 12 + 5e5}, 12, 12, false},
  };
  for (Case c : cases) {
    Canvas cv(20, 20, Mono8, false);
    Rows rows(2, 2, 1, false);
    rows.color = {10, 20, 30, 40};
    ASSERT_EQ(cv.raster->drawImage(Rows::image, &rows, Mono8, 0, 2, 2, c.mat), 0);
    for (int y = 0; y < 20; y += 19) {
      for (int x = 0; x < 20; x += 19) {
        int sx = x < c.splitX ? 0 : 1, sy = y < c.splitY ? 0 : 1;
        if (!c.rowsDown) sy = 1 - sy;
        EXPECT_EQ(cv.bitmap->row(y)[x], rows.color[sy * 2 + sx]) << x << "," << y;
      }
    }
    EXPECT_LE(rows.calls, 2);
  }
}

TEST(RasterImage, HugeRotatedEnlargementDrawsWhatShows) {
  // The same through the general placement: turned a quarter, the picture's
  // rows run right to left and its columns down, the quadrants meeting at
  // (10, 10); samples at the corners of the canvas and next to the meeting.
  Canvas cv(20, 20, Mono8, false);
  Rows rows(2, 2, 1, false);
  rows.color = {10, 20, 30, 40};
  double mat[6] = {0, 1e6, -1e6, 0, 10 + 5e5, 10 - 5e5};
  ASSERT_EQ(cv.raster->drawImage(Rows::image, &rows, Mono8, 0, 2, 2, mat), 0);
  struct Sample {
    int x, y, color;
  } samples[] = {{0, 0, 30}, {19, 0, 10}, {0, 19, 40}, {19, 19, 20}, {9, 9, 30}, {10, 10, 20}};
  for (const Sample &p : samples) EXPECT_EQ(cv.bitmap->row(p.y)[p.x], p.color) << p.x << "," << p.y;
}

TEST(RasterImage, MaskPlacement) {
  // A 1 x 1 mask smaller than a pixel covers one pixel in glyph mode.
  Canvas cv(10, 10, Mono8, false);
  unsigned char black[3] = {0, 0, 0};
  cv.raster->setFillColor(black);
  Rows one(1, 1, 1, false);
  one.color = {1};
  double tiny[6] = {0.3, 0, 0, 0.3, 4.1, 5.1};
  EXPECT_EQ(cv.raster->fillImageMask(Rows::mask, &one, 1, 1, tiny, 1), 0);
  EXPECT_EQ(cv.gray(4, 5), 0);
  EXPECT_EQ(cv.gray(3, 5), 255);
  EXPECT_EQ(cv.gray(5, 5), 255);
  EXPECT_EQ(cv.gray(4, 4), 255);
  EXPECT_EQ(cv.gray(4, 6), 255);
}

TEST(RasterImage, FlipAndRotationMatchTheUprightPicture) {
  // A 3 x 2 picture with distinct samples, drawn at 3 device pixels a
  // sample (8.999 keeps the device box at exactly 9 pixels).
  Rows pic(3, 2, 1, false);
  pic.color = {10, 20, 30, 40, 50, 60};
  Canvas up(20, 20, Mono8, false);
  double upright[6] = {8.999, 0, 0, 5.999, 2, 3};
  up.raster->drawImage(Rows::image, &pic, Mono8, 0, 3, 2, upright);
  pic.next = 0;
  Canvas fl(20, 20, Mono8, false);
  double flipped[6] = {8.999, 0, 0, -5.999, 2, 8.999};
  fl.raster->drawImage(Rows::image, &pic, Mono8, 0, 3, 2, flipped);
  pic.next = 0;
  Canvas rt(20, 20, Mono8, false);
  double rotated[6] = {0, 8.999, 5.999, 0, 3, 2}; // sample rows run down device columns
  rt.raster->drawImage(Rows::image, &pic, Mono8, 0, 3, 2, rotated);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 9; ++x) {
      int want = pic.color[(y / 3) * 3 + x / 3];
      EXPECT_EQ(up.gray(2 + x, 3 + y), want) << x << "," << y;
      EXPECT_EQ(fl.gray(2 + x, 8 - y), want) << x << "," << y;
      EXPECT_EQ(rt.gray(3 + y, 2 + x), want) << x << "," << y;
    }
  }
}

TEST(RasterImage, MissingRowsAreZeroNotThePreviousRow) {
  for (bool alpha : {false, true}) {
    Canvas cv(8, 8, RGB8, false);
    Rows pic(4, 4, 3, alpha);
    std::fill(pic.color.begin(), pic.color.end(), 200);
    pic.avail = 2;
    double m[6] = {8, 0, 0, 8, 0, 0};
    ASSERT_EQ(cv.raster->drawImage(Rows::image, &pic, RGB8, alpha, 4, 4, m), 0);
    EXPECT_EQ(cv.gray(3, 1), 200);
    // Without alpha the missing rows are black; with alpha transparent.
    EXPECT_EQ(cv.gray(3, 6), alpha ? 255 : 0) << alpha;
  }
  Canvas cv(8, 8, Mono8, false);
  unsigned char black[3] = {0, 0, 0};
  cv.raster->setFillColor(black);
  Rows mask(4, 4, 1, false);
  std::fill(mask.color.begin(), mask.color.end(), 1);
  mask.avail = 1;
  double m[6] = {8, 0, 0, 8, 0, 0};
  cv.raster->fillImageMask(Rows::mask, &mask, 4, 4, m, 0);
  EXPECT_EQ(cv.gray(1, 1), 0);
  EXPECT_EQ(cv.gray(1, 6), 255);
}

TEST(RasterImage, ADrySourceIsNotAskedAgain) {
  // 30000 rows declared, 3 delivered: the fourth call finds the source dry
  // and every later row is a zero row without a call.
  const int H = 30000;
  struct Case {
    const char *name;
    double m[6];
  } cases[] = {{"shrunk", {8, 0, 0, 8, 0, 0}},
               {"enlarged", {8, 0, 0, 40000, 0, -39990}},
               {"flipped", {8, 0, 0, -8, 0, 8}},
               {"turned", {0, 8, 8, 0, 0, 0}}};
  for (const Case &c : cases) {
    for (bool alpha : {false, true}) {
      Canvas cv(8, 8, RGB8, false);
      Rows pic(4, H, 3, alpha);
      std::fill(pic.color.begin(), pic.color.end(), 200);
      pic.avail = 3;
      EXPECT_EQ(cv.raster->drawImage(Rows::image, &pic, RGB8, alpha, 4, H, (double *)c.m), 0);
      EXPECT_EQ(pic.calls, 4) << c.name << " alpha " << alpha;
    }
    Canvas cv(8, 8, Mono8, false);
    Rows mask(4, H, 1, false);
    std::fill(mask.color.begin(), mask.color.end(), 1);
    mask.avail = 3;
    EXPECT_EQ(cv.raster->fillImageMask(Rows::mask, &mask, 4, H, (double *)c.m, 0), 0);
    EXPECT_EQ(mask.calls, 4) << c.name << " mask";
  }
  // Enlarged by 1.5: the three rows cover device rows 0 to 4, the zero
  // rows after them are black (no alpha).
  Canvas cv(8, 8, Mono8, false);
  Rows pic(4, H, 1, false);
  std::fill(pic.color.begin(), pic.color.end(), 200);
  pic.avail = 3;
  double tall[6] = {8, 0, 0, 1.5 * H, 0, 0};
  cv.raster->drawImage(Rows::image, &pic, Mono8, 0, 4, H, tall);
  EXPECT_EQ(cv.gray(2, 1), 200);
  EXPECT_EQ(cv.gray(2, 3), 200);
  EXPECT_EQ(cv.gray(2, 7), 0);
}

TEST(RasterImage, ClipPathsCutImagesWithAndWithoutAntialiasing) {
  for (bool aa : {false, true}) {
    for (bool skew : {false, true}) {
      Canvas cv(20, 20, Mono8, aa);
      auto clip = rectPath(5, 5, 15, 15);
      // A path (not just a rectangle) so that spans need clipping.
      clip->lineTo(5, 5);
      cv.raster->clipToPath(clip.get(), 0);
      Rows pic(2, 2, 1, false);
      double m[6] = {20, 0, skew ? 1.0 : 0.0, 20, skew ? -0.5 : 0.0, 0};
      cv.raster->drawImage(Rows::image, &pic, Mono8, 0, 2, 2, m);
      EXPECT_EQ(cv.gray(10, 10), 0) << aa << skew;
      EXPECT_EQ(cv.gray(2, 10), 255) << aa << skew;
      EXPECT_EQ(cv.gray(10, 17), 255) << aa << skew;
    }
  }
}

TEST(RasterPlace, DecodedAreaMatchesTheGeneralPathAtFullSize) {
  // A 6 x 4 gray picture; its decoded area at full size placed by the
  // sampled painter gives the general path's pixels for upright, flipped
  // and rotated matrices (device sizes equal to the picture's).
  Rows pic(6, 4, 1, false);
  for (int i = 0; i < 24; ++i) pic.color[i] = (unsigned char)(i * 10);
  double mats[][6] = {{5.999, 0, 0, 3.999, 3, 2}, {5.999, 0, 0, -3.999, 3, 8.999}, {0, 5.999, 3.999, 0, 2, 3}};
  for (auto &m : mats) {
    Canvas general(16, 16, Mono8, false), sampled(16, 16, Mono8, false);
    pic.next = 0;
    ASSERT_EQ(general.raster->drawImage(Rows::image, &pic, Mono8, 0, 6, 4, m), 0);
    RasterImagePlacement p;
    ASSERT_EQ(sampled.raster->checkImageMatrix(m, &p), 0);
    RasterDecodedArea area{pic.color.data(), 1, 0, 6, 4, 0, 0, 6, 4};
    sampled.raster->placeDecodedArea(&area, m, &p, 0, 1, rasterPlacePipe);
    EXPECT_EQ(joinRows(sampled.art()), joinRows(general.art())) << m[0] << " " << m[1];
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) EXPECT_EQ(sampled.gray(x, y), general.gray(x, y)) << x << "," << y;
    }
  }
}

TEST(RasterPlace, RowsAtTheirOwnSizeReachTheBitmapThroughTheTransfer) {
  // A 6 x 4 area placed upright at its own size goes to the bitmap a row
  // at a time: each pixel is its sample through the state's transfer, in
  // the bitmap's byte order, a gray sample spread to three components, and
  // nothing outside a clip. Expected bytes come from the samples and the
  // tables, not from the painter.
  struct Case {
    RasterColorMode mode;
    int nc;
    bool transfer, clip;
  } cases[] = {
      {RGB8, 3, false, false}, {RGB8, 1, false, false}, {BGR8, 3, false, false}, {BGR8, 1, true, false},
      {RGB8, 3, true, false},  {Mono8, 1, true, false}, {RGB8, 3, false, true},  {BGR8, 3, true, true},
  };
  unsigned char tr[256], tg[256], tb[256], tgray[256];
  for (int i = 0; i < 256; ++i) {
    tr[i] = (unsigned char)(255 - i);
    tg[i] = (unsigned char)(i / 2);
    tb[i] = (unsigned char)(128 + i / 2);
    tgray[i] = (unsigned char)(255 - i / 3);
  }
  for (const Case &c : cases) {
    std::vector<unsigned char> samples((size_t)6 * 4 * c.nc);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = (unsigned char)(7 + 11 * i);
    Canvas cv(16, 16, c.mode, false);
    if (c.transfer) cv.raster->getState()->setTransfer(tr, tg, tb, tgray);
    if (c.clip) cv.raster->clipToRect(5, 3, 6.99, 4.99);
    double m[6] = {5.999, 0, 0, 3.999, 3, 2};
    RasterImagePlacement p;
    ASSERT_EQ(cv.raster->checkImageMatrix(m, &p), 0);
    RasterDecodedArea area{samples.data(), c.nc, 0, 6, 4, 0, 0, 6, 4};
    cv.raster->placeDecodedArea(&area, m, &p, 1, 1, rasterPlaceDirect);
    const int bpp = c.mode == Mono8 ? 1 : 3;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const unsigned char *got = cv.bitmap->row(y) + (size_t)x * bpp;
        const bool inImage = x >= 3 && x < 9 && y >= 2 && y < 6,
                   inClip = !c.clip || (x >= 5 && x < 7 && y >= 3 && y < 5);
        unsigned char want[3] = {255, 255, 255};
        if (inImage && inClip) {
          const unsigned char *s = &samples[((size_t)(y - 2) * 6 + (x - 3)) * c.nc];
          const unsigned char r = s[0], g = s[c.nc == 3 ? 1 : 0], b = s[c.nc == 3 ? 2 : 0];
          auto t = [&](const unsigned char *table, unsigned char v) { return c.transfer ? table[v] : v; };
          if (c.mode == Mono8) {
            want[0] = t(tgray, r);
          } else {
            want[0] = c.mode == BGR8 ? t(tb, b) : t(tr, r);
            want[1] = t(tg, g);
            want[2] = c.mode == BGR8 ? t(tr, r) : t(tb, b);
          }
        }
        for (int k = 0; k < bpp; ++k) {
          EXPECT_EQ(got[k], want[k]) << "mode " << c.mode << " nc " << c.nc << " transfer " << c.transfer << " clip "
                                     << c.clip << " at " << x << "," << y << " byte " << k;
        }
      }
    }
  }
}

TEST(RasterPlace, CoverageRowsAtTheirOwnSizePaintTheFillColour) {
  // A coverage area at its own size paints the fill colour where its bytes
  // are 255 and leaves the page where they are 0, inside the clip only.
  for (bool clip : {false, true}) {
    std::vector<unsigned char> cover(6 * 4);
    for (size_t i = 0; i < cover.size(); ++i) cover[i] = (i * 7) % 3 == 0 ? 255 : 0;
    Canvas cv(16, 16, RGB8, true);
    unsigned char red[3] = {200, 10, 20};
    cv.raster->setFillColor(red);
    if (clip) cv.raster->clipToRect(5, 3, 6.99, 4.99);
    double m[6] = {5.999, 0, 0, 3.999, 3, 2};
    RasterImagePlacement p;
    ASSERT_EQ(cv.raster->checkImageMatrix(m, &p), 0);
    RasterDecodedArea area{cover.data(), 1, 0, 6, 4, 0, 0, 6, 4};
    cv.raster->placeDecodedArea(&area, m, &p, 1, 1, rasterPlaceCoverage);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const bool inImage = x >= 3 && x < 9 && y >= 2 && y < 6, inClip = !clip || (x >= 5 && x < 7 && y >= 3 && y < 5);
        const bool painted = inImage && inClip && cover[(size_t)(y - 2) * 6 + (x - 3)] == 255;
        const unsigned char *got = cv.bitmap->row(y) + (size_t)x * 3;
        for (int k = 0; k < 3; ++k) {
          EXPECT_EQ(got[k], painted ? red[k] : 255) << "clip " << clip << " at " << x << "," << y << " byte " << k;
        }
      }
    }
  }
}
