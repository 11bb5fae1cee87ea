/*
 * Checks the routines that composite rows of pixels into a bitmap. A test first sets blend mode,
 * soft mask or transfer tables on the raster, then calls pipeInit, which picks the pipe's run
 * member to suit that state, the constant alpha and the use of shape bytes; draw and its relatives
 * then write pixels that the test reads back. The first test compares the picked member with the
 * general function of its mode on random input. The others pin the choice of member and exact
 * pixel values, so that an error common to both routes still shows.
 */
#include "RasterTestUtil.h"
#include "raster/RasterBlend.h"
#include "raster/RasterState.h"
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

struct PipeCase {
  RasterColorMode mode;
  bool alpha;
};

// Compares the pointers one at a time, since pointers to members have equality but no order to key
// a map with. A member that the table lacks gives "?".
std::string runName(RasterPipeRun run) {
  static const std::vector<std::pair<RasterPipeRun, std::string>> names = {
      {&RasterPipe::pipeRunMono1, "Mono1"},
      {&RasterPipe::pipeRunMono8, "Mono8"},
      {&RasterPipe::pipeRunRGB8, "RGB8"},
      {&RasterPipe::pipeRunBGR8, "BGR8"},
      {&RasterPipe::pipeRunSimpleMono1, "SimpleMono1"},
      {&RasterPipe::pipeRunSimpleMono8, "SimpleMono8"},
      {&RasterPipe::pipeRunSimpleRGB8, "SimpleRGB8"},
      {&RasterPipe::pipeRunSimpleBGR8, "SimpleBGR8"},
      {&RasterPipe::pipeRunShapeMono1, "ShapeMono1"},
      {&RasterPipe::pipeRunShapeMono8, "ShapeMono8"},
      {&RasterPipe::pipeRunShapeRGB8, "ShapeRGB8"},
      {&RasterPipe::pipeRunShapeBGR8, "ShapeBGR8"},
      {&RasterPipe::pipeRunAAMono1, "AAMono1"},
      {&RasterPipe::pipeRunAAMono8, "AAMono8"},
      {&RasterPipe::pipeRunAARGB8, "AARGB8"},
      {&RasterPipe::pipeRunAABGR8, "AABGR8"},
      {&RasterPipe::pipeRunShapeMaskedMono8, "ShapeMaskedMono8"},
      {&RasterPipe::pipeRunShapeMaskedRGB8, "ShapeMaskedRGB8"},
      {&RasterPipe::pipeRunAAMaskedMono8, "AAMaskedMono8"},
      {&RasterPipe::pipeRunAAMaskedRGB8, "AAMaskedRGB8"},
  };
  for (auto &n : names) {
    if (n.first == run) return n.second;
  }
  return "?";
}

// The alpha vector stays empty for a bitmap without an alpha plane, so two snapshots of one bitmap
// can be compared in either case.
struct Snapshot {
  std::vector<unsigned char> data, alpha;
};

Snapshot snap(RasterBitmap *b) {
  Snapshot s;
  // rowStep counts any padding at the end of a row, so a write past the last pixel shows up as
  // well. The alpha plane has exactly width bytes a row.
  size_t n = (size_t)b->rowStep * b->height;
  s.data.assign(b->data, b->data + n);
  if (b->alpha) s.alpha.assign(b->alpha, b->alpha + (size_t)b->width * b->height);
  return s;
}

void restore(RasterBitmap *b, const Snapshot &s) {
  memcpy(b->data, s.data.data(), s.data.size());
  if (b->alpha) memcpy(b->alpha, s.alpha.data(), s.alpha.size());
}

} // namespace

// Every fast member that pipeInit picks must write the same bytes as the
// general function of its mode, with and without an alpha plane, on each of
// its routes (solid runs, blended pixels), and so must its cored rows and
// its batches of spans.
TEST(RasterPipe, FastPipesMatchGeneralPipe) {
  // A fixed seed makes each run draw the same cases, so the iteration number in a failure message
  // is enough to find one again.
  std::mt19937 rng(20261214);
  auto byte = [&]() { return (unsigned char)(rng() & 0xff); };
  auto pickByte = [&]() {
    // One byte in three comes from the ends and the middle of the range, where rounding and the
    // handling of empty or full coverage matter most.
    static const unsigned char special[] = {0, 1, 127, 128, 254, 255};
    return (rng() % 3 == 0) ? special[rng() % 6] : byte();
  };
  // 37 is no multiple of 8: a Mono1 row ends 5 bits into its fifth byte, so the last byte is only
  // partly used.
  const int w = 37, h = 3;
  // Counted per member name: draws, draws that took the solid route, cored rows, and batches with
  // solid runs. The checks after the loops use them to show that the random input really reached
  // the listed members.
  std::map<std::string, int> hits, solid, coredHits, spansSolid;
  const PipeCase cases[] = {{Mono1, false}, {Mono1, true}, {Mono8, false}, {Mono8, true},
                            {RGB8, false},  {RGB8, true},  {BGR8, false},  {BGR8, true}};
  for (const PipeCase &pc : cases) {
    RasterBitmap bmp(w, h, 1, pc.mode, pc.alpha ? 1 : 0, 1);
    // This raster lives through all 600 iterations of a case, so each setting below is written in
    // both branches and none carries over from the iteration before.
    Raster r(&bmp, 1, (RasterScreenParams *)nullptr);
    const int nc = rasterColorModeNComps[pc.mode];
    for (int iter = 0; iter < 600; ++iter) {
      for (int i = 0; i < bmp.rowStep * h; ++i) bmp.data[i] = pickByte();
      if (bmp.alpha) {
        for (int i = 0; i < w * h; ++i) bmp.alpha[i] = pickByte();
      }
      r.getState()->overprintMask = (rng() % 8 == 0) ? 0x0f : 0xffffffff;
      bool useMask = rng() % 3 == 0;
      if (useMask) {
        auto *mask = new RasterBitmap(w, h, 1, Mono8, 0, 1);
        for (int i = 0; i < w * h; ++i) mask->data[i] = pickByte();
        r.setSoftMask(mask);
      } else {
        r.setSoftMask(nullptr);
      }
      if (rng() % 4 == 0) {
        unsigned char t[4][256];
        for (auto &tab : t) {
          for (auto &v : tab) v = byte();
        }
        r.setTransfer(t[0], t[1], t[2], t[3]);
      } else {
        unsigned char id[256];
        for (int i = 0; i < 256; ++i) id[i] = (unsigned char)i;
        r.setTransfer(id, id, id, id);
      }
      unsigned char color[3] = {pickByte(), pickByte(), pickByte()};
      if (rng() % 4 == 0) color[1] = color[2] = color[0]; // one byte value for every component
      // Full opacity half the time, because the Simple and Shape members need it and a random byte
      // would seldom give 255.
      unsigned char alpha = rng() % 2 ? 255 : pickByte();
      int usesShape = rng() % 4 != 0;
      RasterPipe pipe;
      r.pipeInit(&pipe, color, alpha, usesShape, 0);
      std::string name = runName(pipe.run) + (pc.alpha ? "" : "/noalpha");
      ++hits[name];

      int y = rng() % h;
      int x0 = rng() % w, x1 = rng() % w;
      if (x0 > x1) std::swap(x0, x1);
      std::vector<unsigned char> shape(w), colors(w * nc);
      // There is a shape byte for each column of the bitmap. shapeArg below skips x0 of them, so
      // its first byte belongs to pixel x0.
      for (auto &s : shape) s = rng() % 5 == 0 ? 0 : pickByte();
      if (rng() % 10 == 0) std::fill(shape.begin(), shape.end(), 0);
      if (rng() % 3 == 0) {
        // Runs of empty, full and partial coverage, as a fill's rows have.
        for (int x = 0; x < w;) {
          int len = 1 + rng() % 20;
          unsigned char v = rng() % 3 == 0 ? 0 : rng() % 2 ? 255 : pickByte();
          for (; len > 0 && x < w; --len) shape[x++] = v;
        }
      }
      for (auto &c : colors) c = pickByte();
      unsigned char *shapeArg = usesShape ? shape.data() + x0 : nullptr;
      // With a null pointer the pipe uses the colour given to pipeInit; otherwise each pixel
      // brings its own nc bytes.
      unsigned char *colorArg = rng() % 2 ? colors.data() + x0 * nc : nullptr;

      Snapshot before = snap(&bmp);
      const RasterRouteCounts counts = r.routeCounts;
      pipe.draw(x0, x1, y, shapeArg, colorArg);
      if (r.routeCounts.solidRuns > counts.solidRuns) ++solid[name];
      Snapshot fast = snap(&bmp);
      restore(&bmp, before);
      // The setup is the same and only the member is replaced, so a difference in the bytes comes
      // from that member.
      RasterPipe general = pipe;
      general.run = general.generalRun();
      general.draw(x0, x1, y, shapeArg, colorArg);
      Snapshot slow = snap(&bmp);
      ASSERT_EQ(fast.data, slow.data) << name << " iteration " << iter;
      ASSERT_EQ(fast.alpha, slow.alpha) << name << " iteration " << iter;

      // Spans of several rows in one call: the general pipe's bytes for
      // each span drawn alone.
      std::vector<RasterPipeSpan> batch;
      // Zero to four spans, which may overlap. A pixel must be composited once for each span that
      // covers it, and an empty batch must change nothing.
      for (int k = rng() % 5; k > 0; --k) {
        int a = rng() % w, b = rng() % w;
        if (a > b) std::swap(a, b);
        batch.push_back({(int)(rng() % h), a, b});
      }
      restore(&bmp, before);
      const long solidBefore = r.routeCounts.solidRuns;
      pipe.drawSpans(batch.data(), (int)batch.size());
      if (r.routeCounts.solidRuns > solidBefore) ++spansSolid[name];
      Snapshot spansFast = snap(&bmp);
      restore(&bmp, before);
      // Spans carry no shape bytes, even when the pipe was set up to use shape: their pixels count
      // as wholly covered.
      for (const RasterPipeSpan &sp : batch) general.draw(sp.x0, sp.x1, sp.y, nullptr, nullptr);
      Snapshot spansSlow = snap(&bmp);
      ASSERT_EQ(spansFast.data, spansSlow.data) << name << " spans, iteration " << iter;
      ASSERT_EQ(spansFast.alpha, spansSlow.alpha) << name << " spans, iteration " << iter;

      // A row with a wholly covered core in one call: the general pipe's
      // bytes for its edges (with shape bytes) and its core (without). The
      // core's shape bytes are never read, so they hold anything.
      if (!usesShape) continue;
      // Keeps x0 <= c0 <= c1 <= x1, so the core has at least one pixel while either edge may be
      // empty. For x0 = 5 and x1 = 9, c0 is 5 to 9; with c0 = 7, c1 is 7 to 9.
      const int c0 = x0 + (int)(rng() % (x1 - x0 + 1)), c1 = c0 + (int)(rng() % (x1 - c0 + 1));
      restore(&bmp, before);
      pipe.drawCored(x0, c0, c1, x1, y, shapeArg);
      Snapshot cored = snap(&bmp);
      restore(&bmp, before);
      if (x0 < c0) general.draw(x0, c0 - 1, y, shapeArg, nullptr);
      general.draw(c0, c1, y, nullptr, nullptr);
      if (c1 < x1) general.draw(c1 + 1, x1, y, shapeArg + (c1 + 1 - x0), nullptr);
      Snapshot parts = snap(&bmp);
      ASSERT_EQ(cored.data, parts.data) << name << " cored, iteration " << iter;
      ASSERT_EQ(cored.alpha, parts.alpha) << name << " cored, iteration " << iter;
      ++coredHits[name];
    }
  }
  for (const char *n : {"SimpleMono1", "SimpleMono8", "SimpleRGB8", "SimpleBGR8", "ShapeMono1", "ShapeMono8",
                        "ShapeRGB8", "ShapeBGR8", "AAMono1", "AAMono8", "AARGB8", "AABGR8", "ShapeMaskedMono8",
                        "ShapeMaskedRGB8", "AAMaskedMono8", "AAMaskedRGB8"}) {
    const std::string noAlpha = std::string(n) + "/noalpha";
    // Looking up a name that was never counted gives 0, so a member that is no longer picked fails
    // here.
    EXPECT_GT(hits[noAlpha], 0) << noAlpha << " never exercised";
    // Mono1 has fast members only without an alpha plane.
    if (std::string(n).find("Simple") == std::string::npos) {
      EXPECT_GT(coredHits[noAlpha], 0) << noAlpha << " never drew a cored row";
    }
    if (std::string(n).find("Mono1") == std::string::npos) {
      EXPECT_GT(hits[n], 0) << n << " never exercised";
    } else {
      EXPECT_EQ(hits[n], 0) << n << " picked for a bitmap with an alpha plane";
    }
  }
  // The solid route of the members that draw in one colour, and the
  // Simple members' spans.
  for (const char *mode : {"Mono8", "RGB8", "BGR8"}) {
    for (const char *kind : {"Simple", "Shape"}) {
      for (const char *plane : {"", "/noalpha"}) {
        const std::string n = kind + std::string(mode) + plane;
        EXPECT_GT(solid[n], 0) << n << " never wrote a solid run";
        if (std::string(kind) == "Simple") EXPECT_GT(spansSolid[n], 0) << n << " never drew spans";
      }
    }
  }
}

// Solid runs of every length up to several aligned blocks, from every
// start within a 16-byte word, in each byte order: every pixel of the run
// takes the colour and none beside it changes. The same pipe, set up again
// with another colour, draws the new one.
TEST(RasterPipe, SolidRunsOfEveryLengthAndStart) {
  const int w = 260;
  const unsigned char colors[2][3] = {{30, 120, 200}, {200, 7, 64}};
  int drawn = 0;
  for (RasterColorMode mode : {RGB8, BGR8}) {
    RasterBitmap bmp(w, 1, 16, mode, 0, 1);
    Raster r(&bmp, 0, (RasterScreenParams *)nullptr);
    RasterPipe pipe;
    // Each pixel takes 3 bytes, and 3 has no common factor with 16, so 16 successive starts reach
    // every byte offset within a 16-byte word.
    for (int x0 = 0; x0 < 16; ++x0) {
      for (int len = 1; x0 + len <= w; len += len < 40 ? 1 : 7) {
        // The length grows by 1 or 7, both odd, so the colour changes at every new length and a
        // pipe that kept the last one would fail.
        const unsigned char *c = colors[(x0 + len) % 2];
        // 0x5a is 90, which is no component of either colour, so a missed pixel can't pass for a
        // painted one.
        memset(bmp.data, 0x5a, bmp.rowStep);
        r.pipeInit(&pipe, const_cast<unsigned char *>(c), 255, 0, 0);
        ASSERT_EQ(runName(pipe.run), mode == RGB8 ? "SimpleRGB8" : "SimpleBGR8");
        pipe.draw(x0, x0 + len - 1, 0, nullptr, nullptr);
        ++drawn;
        for (int x = 0; x < w; ++x) {
          const unsigned char *px = bmp.data + 3 * x;
          const bool in = x >= x0 && x < x0 + len;
          // BGR8 stores the components in reverse: 30, 120, 200 lies in memory as 200, 120, 30.
          const unsigned char want[3] = {in ? c[mode == RGB8 ? 0 : 2] : (unsigned char)0x5a,
                                         in ? c[1] : (unsigned char)0x5a,
                                         in ? c[mode == RGB8 ? 2 : 0] : (unsigned char)0x5a};
          ASSERT_EQ(memcmp(px, want, 3), 0)
              << "mode " << mode << " start " << x0 << " length " << len << " pixel " << x;
        }
      }
    }
  }
  EXPECT_GT(drawn, 0);
}

// The rows show the rule: full alpha without shape gives Simple, full alpha with shape gives
// Shape, and a lower constant alpha with shape gives AA. A blend function, or Mono1 with an alpha
// plane, leads to the general member of the mode.
TEST(RasterPipe, Selection) {
  struct Case {
    RasterColorMode mode;
    bool alpha;
    unsigned char constAlpha;
    int usesShape;
    bool blend;
    const char *expect;
  } cases[] = {
      {Mono1, true, 255, 0, false, "Mono1"},      {Mono8, false, 255, 0, false, "SimpleMono8"},
      {RGB8, false, 255, 1, false, "ShapeRGB8"},  {BGR8, false, 100, 1, false, "AABGR8"},
      {RGB8, true, 255, 0, false, "SimpleRGB8"},  {Mono1, false, 255, 0, false, "SimpleMono1"},
      {Mono8, true, 255, 1, false, "ShapeMono8"}, {BGR8, true, 100, 1, false, "AABGR8"},
      {RGB8, true, 255, 0, true, "RGB8"},         {Mono1, false, 255, 1, true, "Mono1"},
  };
  for (const Case &c : cases) {
    Canvas cv(4, 1, c.mode, false, c.alpha);
    if (c.blend) cv.raster->setBlendFunc(rasterOutBlendMultiply);
    RasterPipe pipe;
    unsigned char col[3] = {0, 0, 0};
    cv.raster->pipeInit(&pipe, col, c.constAlpha, c.usesShape, 0);
    EXPECT_EQ(runName(pipe.run), c.expect);
  }
}

TEST(RasterPipe, CompositingValues) {
  // Constant alpha 128 over transparent: alpha 128, source colour.
  {
    Canvas cv(2, 1, RGB8, false, true);
    // With nothing opaque underneath, the source colour comes through undiluted, although the
    // colour bytes below are still white.
    memset(cv.bitmap->alpha, 0, 2);
    RasterPipe pipe;
    unsigned char col[3] = {10, 20, 30};
    cv.raster->pipeInit(&pipe, col, 128, 1, 0);
    unsigned char shape[2] = {255, 255};
    pipe.draw(0, 1, 0, shape, nullptr);
    EXPECT_EQ(cv.bitmap->alpha[0], 128);
    EXPECT_EQ(cv.bitmap->data[0], 10);
    EXPECT_EQ(cv.bitmap->data[2], 30);
  }
  // Shape 128 over an opaque pixel rounds the same in RGB8 and BGR8:
  // (127 * dest + 128 * src) / 255.
  for (RasterColorMode mode : {RGB8, BGR8}) {
    Canvas cv(1, 1, mode, false, true);
    unsigned char dest[3] = {200, 100, 7};
    cv.raster->clear(dest, 255);
    RasterPipe pipe;
    unsigned char col[3] = {11, 50, 240};
    cv.raster->pipeInit(&pipe, col, 255, 1, 0);
    unsigned char shape = 128;
    pipe.draw(0, 0, 0, &shape, nullptr);
    unsigned char px[3];
    // getPixel gives red, green, blue for either byte order, so one set of expected values serves
    // both.
    cv.bitmap->getPixel(0, 0, px);
    // Rounded to the nearest: 26808 / 255 = 105.1, 19100 / 255 = 74.9 and 31609 / 255 = 123.96.
    const unsigned char expect[3] = {105, 75, 124};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(px[i], expect[i]) << mode;
    EXPECT_EQ(cv.bitmap->alpha[0], 255);
  }
  // A zero soft-mask byte keeps the pixel, even under a blend mode.
  {
    Canvas cv(2, 1, Mono8, false, true);
    auto *mask = new RasterBitmap(2, 1, 1, Mono8, 0, 1);
    mask->data[0] = 0;
    mask->data[1] = 255;
    cv.raster->setSoftMask(mask);
    cv.raster->setBlendFunc(rasterOutBlendScreen);
    unsigned char col[3] = {0, 0, 0};
    cv.bitmap->data[0] = cv.bitmap->data[1] = 77;
    RasterPipe pipe;
    cv.raster->pipeInit(&pipe, col, 255, 0, 0);
    pipe.draw(0, 1, 0, nullptr, nullptr);
    EXPECT_EQ(cv.bitmap->data[0], 77);
    EXPECT_EQ(cv.bitmap->data[1], 77); // screen with black keeps the backdrop
  }
  // An all-zero shape writes nothing.
  {
    Canvas cv(4, 1, RGB8, false, true);
    RasterPipe pipe;
    unsigned char col[3] = {0, 0, 0};
    cv.raster->pipeInit(&pipe, col, 255, 1, 0);
    unsigned char shape[4] = {0, 0, 0, 0};
    pipe.draw(0, 3, 0, shape, nullptr);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(cv.bitmap->data[i], 255);
  }
}

TEST(RasterPipe, BlendModesAndTransfer) {
  struct Case {
    RasterBlendFunc fn;
    int src, dest, expect;
  } cases[] = {
      {rasterOutBlendMultiply, 128, 200, 100}, // 128 * 200 / 255
      {rasterOutBlendScreen, 128, 200, 228},   // 128 + 200 - 100
      {rasterOutBlendOverlay, 100, 50, 39},    // 2 * 100 * 50 / 255
      {rasterOutBlendOverlay, 100, 200, 189},  // 255 - 2 * round(155 * 55 / 255)
      {rasterOutBlendDarken, 100, 50, 50},     {rasterOutBlendLighten, 100, 50, 100},
  };
  for (const Case &c : cases) {
    for (RasterColorMode mode : {Mono8, RGB8, BGR8}) {
      Canvas cv(1, 1, mode, false);
      unsigned char d[3] = {(unsigned char)c.dest, (unsigned char)c.dest, (unsigned char)c.dest};
      cv.raster->clear(d, 255);
      cv.raster->setBlendFunc(c.fn);
      RasterPipe pipe;
      unsigned char col[3] = {(unsigned char)c.src, (unsigned char)c.src, (unsigned char)c.src};
      cv.raster->pipeInit(&pipe, col, 255, 0, 0);
      pipe.draw(0, 0, 0, nullptr, nullptr);
      EXPECT_EQ(cv.gray(0, 0), c.expect);
    }
  }
  // Transfer tables apply to the result: gray table in Mono8, per-channel in RGB8.
  Canvas g(1, 1, Mono8, false);
  Canvas rgb(1, 1, RGB8, false);
  unsigned char inv[256], id[256], zero[256];
  for (int i = 0; i < 256; ++i) {
    inv[i] = (unsigned char)(255 - i);
    id[i] = (unsigned char)i;
    zero[i] = 0;
  }
  // The gray table comes last. The others are zero here, so using a wrong one would give 0 instead
  // of 255 - 10 = 245.
  g.raster->setTransfer(zero, zero, zero, inv);
  rgb.raster->setTransfer(inv, id, zero, zero);
  unsigned char col[3] = {10, 20, 30};
  for (Canvas *cv : {&g, &rgb}) {
    RasterPipe pipe;
    cv->raster->pipeInit(&pipe, col, 255, 0, 0);
    pipe.draw(0, 0, 0, nullptr, nullptr);
  }
  EXPECT_EQ(g.gray(0, 0), 245);
  unsigned char px[3];
  rgb.bitmap->getPixel(0, 0, px);
  EXPECT_EQ(px[0], 245);
  EXPECT_EQ(px[1], 20);
  EXPECT_EQ(px[2], 0);
}

TEST(RasterPipe, Mono1Halftone) {
  Canvas cv(4, 4, Mono1, false);
  unsigned char gray[3] = {128, 0, 0};
  RasterPipe pipe;
  cv.raster->pipeInit(&pipe, gray, 255, 0, 0);
  // The screen repeats every 2 columns and rows. 128 passes 85 but not 170, so even rows read
  // white, black; it passes 1 but not 255, so odd rows read black, white.
  for (int y = 0; y < 4; ++y) pipe.draw(0, 3, y, nullptr, nullptr);
  // Default 2x2 screen 85 170 / 255 1: value 128 is white at 85 and 1 only.
  EXPECT_EQ(joinRows(cv.art()), ".#.#\n#.#.\n.#.#\n#.#.\n");
  (void)0;
}
