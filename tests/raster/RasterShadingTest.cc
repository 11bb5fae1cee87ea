// The triangle row walker and the rasteriser's shading piece fills: one
// triangle, a list of triangles and a path, under every kind of clip.
#include "ErrorCapture.h"
#include "RasterTestUtil.h"
#include "raster/RasterClip.h"
#include "raster/RasterLimits.h"
#include "raster/RasterState.h"
#include "raster/TriangleRasterizer.h"
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

unsigned char black[3] = {0, 0, 0};

std::vector<unsigned char> pixels(RasterBitmap *b) { return {b->data, b->data + (size_t)b->rowStep * b->height}; }

// A diamond, so that clipping to it keeps a clip path (a rectangle would
// only narrow the clip box).
std::unique_ptr<RasterPath> diamond(double cx, double cy, double r) {
  auto p = std::make_unique<RasterPath>();
  p->moveTo(cx, cy - r);
  p->lineTo(cx + r, cy);
  p->lineTo(cx, cy + r);
  p->lineTo(cx - r, cy);
  p->close();
  return p;
}

// Signed distance of (px, py) from the line a-b, positive on the side of c.
double sideDistance(double ax, double ay, double bx, double by, double cx, double cy, double px, double py) {
  double nx = -(by - ay), ny = bx - ax;
  double len = std::sqrt(nx * nx + ny * ny);
  double d = (nx * (px - ax) + ny * (py - ay)) / len;
  double dc = nx * (cx - ax) + ny * (cy - ay);
  return dc < 0 ? -d : d;
}

// Smallest distance of a point inside the triangle from its edges;
// negative outside (then the largest distance past an edge).
double insideDistance(const double *t, double px, double py) {
  double d0 = sideDistance(t[0], t[1], t[2], t[3], t[4], t[5], px, py);
  double d1 = sideDistance(t[2], t[3], t[4], t[5], t[0], t[1], px, py);
  double d2 = sideDistance(t[4], t[5], t[0], t[1], t[2], t[3], px, py);
  return std::min({d0, d1, d2});
}

} // namespace

TEST(TriangleRasterizer, RowsOfEachShape) {
  struct Case {
    const char *name;
    int v[6];
    int nTriangles;
    int top[2], bottom[2]; // first and last vertex after ordering
    struct Row {
      int y, left, right;
    } rows[3];
  } cases[] = {
      // The bottom pair is put in x order: one flat-bottom part.
      {"flat bottom", {0, 0, 10, 10, 0, 10}, 1, {0, 0}, {10, 10}, {{5, 0, 5}, {0, 0, 0}, {10, 0, 10}}},
      // The top pair is put in x order: one flat-top part; row 5 is
      // 10 + (5 * -5) / 10, truncated toward zero.
      {"flat top", {10, 0, 0, 0, 5, 10}, 1, {0, 0}, {5, 10}, {{5, 2, 8}, {0, 0, 10}, {10, 5, 5}}},
      // Split at (0, 4): rows 0 to 3 above it, 4 to 8 below.
      {"split", {0, 0, 8, 4, 0, 8}, 2, {0, 0}, {0, 8}, {{4, 0, 8}, {2, 0, 4}, {6, 0, 4}}},
      // Middle vertex left of the long edge.
      {"split left", {10, 0, 0, 5, 10, 10}, 2, {10, 0}, {10, 10}, {{5, 0, 10}, {1, 8, 10}, {9, 8, 10}}},
      // All on one row: only the last two are put in x order.
      {"one row", {5, 3, 1, 3, 9, 3}, 1, {5, 3}, {9, 3}, {{3, 1, 9}, {3, 1, 9}, {3, 1, 9}}},
      // Products beyond 32 bits: 5e8 * -4e8.
      {"huge",
       {0, -500000000, 400000000, 500000000, -400000000, 500000000},
       1,
       {0, -500000000},
       {400000000, 500000000},
       {{0, -200000000, 200000000}, {500000000, -400000000, 400000000}, {-500000000, 0, 0}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TriangleRasterizer tr(c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], c.v[5]);
    EXPECT_EQ(tr.getNTriangles(), c.nTriangles);
    EXPECT_EQ(tr.vertex(0).x, c.top[0]);
    EXPECT_EQ(tr.vertex(0).y, c.top[1]);
    EXPECT_EQ(tr.vertex(2).x, c.bottom[0]);
    EXPECT_EQ(tr.vertex(2).y, c.bottom[1]);
    for (const auto &r : c.rows) {
      int left = -1, right = -1;
      ASSERT_TRUE(tr.getScanline(r.y, &left, &right)) << r.y;
      EXPECT_EQ(left, r.left) << "row " << r.y;
      EXPECT_EQ(right, r.right) << "row " << r.y;
    }
    // Rows outside the triangle leave the outputs alone.
    int left = 77, right = 88;
    EXPECT_FALSE(tr.getScanline(tr.vertex(0).y - 1, &left, &right));
    EXPECT_FALSE(tr.getScanline(tr.vertex(2).y + 1, &left, &right));
    EXPECT_EQ(left, 77);
    EXPECT_EQ(right, 88);
  }
}

TEST(TriangleRasterizer, SubTrianglesAnswerTheirOwnRows) {
  TriangleRasterizer tr(0, 0, 8, 4, 0, 8);
  int l = 0, r = 0;
  ASSERT_TRUE(tr.getTriangle(0).getScanline(2, &l, &r));
  EXPECT_EQ(l, 0);
  EXPECT_EQ(r, 4);
  ASSERT_TRUE(tr.getTriangle(1).getScanline(4, &l, &r));
  EXPECT_EQ(l, 0);
  EXPECT_EQ(r, 8);
}

// Floored vertices, spans widened one pixel to the left except at x 0.
TEST(RasterShadingFill, TriangleCoversItsRowsWidenedLeft) {
  Canvas cv(10, 9, Mono8, false);
  cv.raster->setFillColor(black);
  EXPECT_EQ(cv.raster->fillTriangle(2.7, 1.2, 8.9, 1.5, 2.1, 7.9, nullptr), 0);
  EXPECT_EQ(joinRows(cv.art()), "..........\n"
                                ".########.\n"
                                ".#######..\n"
                                ".######...\n"
                                ".#####....\n"
                                ".####.....\n"
                                ".###......\n"
                                ".##.......\n"
                                "..........\n");
  Canvas edge(6, 4, Mono8, false);
  edge.raster->setFillColor(black);
  edge.raster->fillTriangle(0, 0, 4, 0, 0, 3, nullptr);
  EXPECT_EQ(joinRows(edge.art()), "#####.\n"
                                  "####..\n"
                                  "###...\n"
                                  "#.....\n");
}

// Whatever the triangle and matrix: pixels well inside are painted, and
// nothing is painted far outside (flooring moves an edge by up to 1.5
// pixels, the row walk by one more).
TEST(RasterShadingFill, TriangleMatchesItsGeometry) {
  struct Case {
    double t[6];
    double m[6];
  } cases[] = {
      {{3.3, 2.1, 40.7, 9.9, 12.5, 44.4}, {1, 0, 0, 1, 0, 0}},
      {{1, 1, 20, 3, 6, 19}, {2, 0, 0, 2, 3.5, 1.25}},
      {{5, 5, 25, 5, 15, 20}, {1.5, 0, 0, -2, 0, 48}},
      {{0, 0, 10, 0, 0, 10}, {2, 1, -1, 2, 25, 2}},
  };
  for (const Case &c : cases) {
    Canvas cv(50, 50, Mono8, false);
    cv.raster->setFillColor(black);
    cv.raster->fillTriangle(c.t[0], c.t[1], c.t[2], c.t[3], c.t[4], c.t[5], (double *)c.m);
    double d[6];
    for (int i = 0; i < 3; ++i) {
      d[2 * i] = c.m[0] * c.t[2 * i] + c.m[2] * c.t[2 * i + 1] + c.m[4];
      d[2 * i + 1] = c.m[1] * c.t[2 * i] + c.m[3] * c.t[2 * i + 1] + c.m[5];
    }
    int inside = 0;
    for (int y = 0; y < 50; ++y) {
      for (int x = 0; x < 50; ++x) {
        double dist = insideDistance(d, x + 0.5, y + 0.5);
        if (dist > 2.5) {
          EXPECT_EQ(cv.gray(x, y), 0) << x << "," << y;
          ++inside;
        }
        if (dist < -2.5) {
          EXPECT_EQ(cv.gray(x, y), 255) << x << "," << y;
        }
      }
    }
    EXPECT_GT(inside, 0);
  }
}

TEST(RasterShadingFill, ConstantAlphaOfTheState) {
  Canvas cv(4, 4, Mono8, false);
  cv.raster->setFillColor(black);
  cv.raster->setFillAlpha(0.5);
  cv.raster->fillTriangle(0, 0, 4, 0, 0, 4, nullptr);
  // floor(0.5 * 255 + 0.5) = 128 of black over white.
  EXPECT_EQ(cv.gray(0, 0), 255 - 128);
}

// A list of triangles paints what the triangles paint one by one, under no
// clip, a clip box, and a clip path (binary, and anti-aliased in and out of
// shadings).
TEST(RasterShadingFill, ListEqualsSingleTriangles) {
  double tris[] = {2, 2, 30, 4, 10, 30, 30, 4, 10, 30, 38, 38, -5, 20, 8, 45, 1, 39, 35, 1, 39, 1, 39, 20};
  const int n = 4;
  struct Case {
    const char *name;
    bool aa;
    int inShading;
    std::function<void(Raster &)> clip;
  } cases[] = {
      {"no clip", false, 1, [](Raster &) {}},
      {"clip box", true, 1, [](Raster &r) { r.clipToRect(5, 6, 33, 31); }},
      {"clip path", false, 1,
       [](Raster &r) {
         auto d = diamond(20, 20, 16);
         r.clipToPath(d.get(), 0);
       }},
      {"aa clip path in a shading", true, 1,
       [](Raster &r) {
         auto d = diamond(20, 20, 16);
         r.clipToPath(d.get(), 0);
       }},
      {"aa clip path", true, 0,
       [](Raster &r) {
         auto d = diamond(20, 20, 16);
         r.clipToPath(d.get(), 0);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Canvas one(40, 40, RGB8, c.aa), list(40, 40, RGB8, c.aa);
    for (Canvas *cv : {&one, &list}) {
      c.clip(*cv->raster);
      cv->raster->inShading = c.inShading;
    }
    unsigned char colors[n][3] = {{200, 0, 0}, {0, 150, 0}, {0, 0, 100}, {60, 60, 0}};
    for (int i = 0; i < n; ++i) {
      one.raster->setFillColor(colors[i]);
      one.raster->fillTriangle(tris[6 * i], tris[6 * i + 1], tris[6 * i + 2], tris[6 * i + 3], tris[6 * i + 4],
                               tris[6 * i + 5], nullptr);
      list.raster->setFillColor(colors[i]);
      list.raster->fillTriangles(tris + 6 * i, 1, nullptr);
    }
    EXPECT_EQ(pixels(one.bitmap.get()), pixels(list.bitmap.get()));
    // One call for all of them in one colour matches too.
    Canvas oneGray(40, 40, Mono8, c.aa), listGray(40, 40, Mono8, c.aa);
    for (Canvas *cv : {&oneGray, &listGray}) {
      c.clip(*cv->raster);
      cv->raster->inShading = c.inShading;
      cv->raster->setFillColor(black);
    }
    for (int i = 0; i < n; ++i) {
      oneGray.raster->fillTriangle(tris[6 * i], tris[6 * i + 1], tris[6 * i + 2], tris[6 * i + 3], tris[6 * i + 4],
                                   tris[6 * i + 5], nullptr);
    }
    listGray.raster->fillTriangles(tris, n, nullptr);
    EXPECT_EQ(pixels(oneGray.bitmap.get()), pixels(listGray.bitmap.get()));
  }
}

TEST(RasterShadingFill, EmptyListDrawsNothing) {
  Canvas cv(8, 8, Mono8, false);
  cv.raster->setFillColor(black);
  double tri[6] = {0, 0, 8, 0, 0, 8};
  EXPECT_EQ(cv.raster->fillTriangles(tri, 0, nullptr), 0);
  EXPECT_EQ(cv.raster->fillTriangles(nullptr, 0, nullptr), 0);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(cv.gray(x, y), 255);
  }
}

// With a clip box and no clip path a partly visible triangle is cut to the
// box and drawn without shapes, even with anti-aliasing on.
TEST(RasterShadingFill, ClipBoxCutsWithoutShapes) {
  Canvas whole(30, 30, Mono8, true), cut(30, 30, Mono8, true);
  for (Canvas *cv : {&whole, &cut}) cv->raster->setFillColor(black);
  cut.raster->clipToRect(4.5, 3.2, 17.7, 20.9);
  for (Canvas *cv : {&whole, &cut}) cv->raster->fillTriangle(1, 1, 28, 6, 7, 27, nullptr);
  RasterClip *clip = cut.raster->getClip();
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 30; ++x) {
      bool inBox = x >= clip->getXMinI() && x <= clip->getXMaxI() && y >= clip->getYMinI() && y <= clip->getYMaxI();
      EXPECT_EQ(cut.gray(x, y), inBox ? whole.gray(x, y) : 255) << x << "," << y;
      EXPECT_TRUE(cut.gray(x, y) == 0 || cut.gray(x, y) == 255);
    }
  }
}

// Outside shadings a triangle under an anti-aliased clip path gets the
// clip's coverage, as an ordinary fill of the whole area does; inside a
// shading the clip is binary.
TEST(RasterShadingFill, AntialiasedClipStep) {
  Canvas tri(30, 30, Mono8, true), fill(30, 30, Mono8, true), shading(30, 30, Mono8, true);
  auto d = diamond(15.3, 14.6, 11.2);
  for (Canvas *cv : {&tri, &fill, &shading}) {
    cv->raster->setFillColor(black);
    cv->raster->clipToPath(d.get(), 0);
  }
  shading.raster->inShading = 1;
  tri.raster->fillTriangle(-100, -100, 200, -100, -100, 200, nullptr);
  shading.raster->fillTriangle(-100, -100, 200, -100, -100, 200, nullptr);
  auto all = rectPath(0, 0, 30, 30);
  fill.raster->fill(all.get(), 0);
  EXPECT_EQ(pixels(tri.bitmap.get()), pixels(fill.bitmap.get()));
  int partial = 0, shadingPartial = 0;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 30; ++x) {
      int g = tri.gray(x, y), s = shading.gray(x, y);
      if (g != 0 && g != 255) ++partial;
      if (s != 0 && s != 255) ++shadingPartial;
    }
  }
  EXPECT_GT(partial, 20);
  EXPECT_EQ(shadingPartial, 0);
  EXPECT_EQ(shading.gray(15, 14), 0);
  EXPECT_EQ(shading.gray(1, 1), 255);
}

TEST(RasterShadingFill, PathFilledAsScannedWithoutSmoothing) {
  for (RasterColorMode mode : {Mono1, Mono8, RGB8, BGR8}) {
    Canvas cv(8, 6, mode, mode != Mono1);
    cv.raster->setFillColor(black);
    auto p = rectPath(1, 0.5, 3, 2);
    double m[6] = {2, 0, 0, 2, 0, 0};
    EXPECT_EQ(cv.raster->fillShadingPath(p.get(), 0, m, 1), 0);
    EXPECT_EQ(joinRows(cv.art()), "........\n"
                                  "..#####.\n"
                                  "..#####.\n"
                                  "..#####.\n"
                                  "..#####.\n"
                                  "........\n")
        << "mode " << mode;
  }
  // Entirely outside the clip: nothing.
  Canvas out(8, 6, Mono8, false);
  out.raster->setFillColor(black);
  out.raster->clipToRect(0, 0, 2, 2);
  auto far = rectPath(4, 3, 7, 5);
  EXPECT_EQ(out.raster->fillShadingPath(far.get(), 0, nullptr, 0), 0);
  EXPECT_EQ(joinRows(out.art()), "........\n"
                                 "........\n"
                                 "........\n"
                                 "........\n"
                                 "........\n"
                                 "........\n");
}

// Under a clip path the path fill takes the anti-aliased clip coverage,
// in a shading or not; without anti-aliasing the clip is binary.
TEST(RasterShadingFill, PathUnderClipPath) {
  auto d = diamond(15.3, 14.6, 11.2);
  auto all = rectPath(0, 0, 30, 30);
  for (int inShading : {0, 1}) {
    Canvas shaded(30, 30, Mono8, true), fill(30, 30, Mono8, true);
    for (Canvas *cv : {&shaded, &fill}) {
      cv->raster->setFillColor(black);
      cv->raster->clipToPath(d.get(), 0);
    }
    shaded.raster->inShading = inShading;
    shaded.raster->fillShadingPath(all.get(), 0, nullptr, 1);
    fill.raster->fill(all.get(), 0);
    EXPECT_EQ(pixels(shaded.bitmap.get()), pixels(fill.bitmap.get())) << inShading;
  }
  Canvas binary(30, 30, Mono8, false), ref(30, 30, Mono8, false);
  for (Canvas *cv : {&binary, &ref}) {
    cv->raster->setFillColor(black);
    cv->raster->clipToPath(d.get(), 0);
  }
  binary.raster->fillShadingPath(all.get(), 0, nullptr, 1);
  ref.raster->fill(all.get(), 0);
  EXPECT_EQ(pixels(binary.bitmap.get()), pixels(ref.bitmap.get()));
}

TEST(RasterShadingFill, PathTooComplexIsRefused) {
  int old = rasterMaxCrossings.exchange(16);
  zztest::ErrorCapture errors;
  Canvas cv(50, 50, Mono8, false);
  cv.raster->setFillColor(black);
  RasterPath zig;
  zig.moveTo(1, 1);
  for (int i = 1; i <= 60; ++i) zig.lineTo(i % 2 ? 40 : 1, 1 + i * 0.7);
  EXPECT_EQ(cv.raster->fillShadingPath(&zig, 0, nullptr, 1), rasterErrPathTooComplex);
  EXPECT_TRUE(errors.has("Path too complex to rasterize"));
  EXPECT_EQ(cv.gray(20, 10), 255);
  rasterMaxCrossings = old;
}
