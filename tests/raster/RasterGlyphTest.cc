// Glyph drawing: sub-pixel positions, the pending run (merging, flushing,
// maximum coverage), outlines for large fonts, monochrome glyphs and the
// clip, and the visibility tests.
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

#include "RasterStubFont.h"
#include "RasterTestUtil.h"
#include "raster/RasterClip.h"
#include "raster/RasterGlyphCache.h"

namespace {

const double fontMat[4] = {6, 0, 0, -6};
const double textMat[4] = {1, 0, 0, 1};

// A canvas with a stub font bound to a glyph cache.
struct GlyphCanvas : Canvas {
  RasterGlyphCache cache{0};
  RefPtr<StubFont> owner;
  StubFont *font;
  GlyphCanvas(int w, int h, int aa, int gw = 4, int gh = 6) : Canvas(w, h, Mono8, true) {
    // The font takes the new file's reference over.
    owner = adoptRef(new StubFont(new StubFontFile(), fontMat, textMat, aa, gw, gh));
    font = owner.get();
    font->initCache(&cache);
  }
};

} // namespace

TEST(RasterGlyph, SubpixelFractionIsQuartersOfAPixel) {
  struct Case {
    double x, y;
    int frac; // x fraction * 10 + y fraction
  } cases[] = {{10.76, 5, 30}, {10.24, 5, 0}, {10.25, 5.5, 12}, {-0.1, 5.99, 33}};
  for (const Case &c : cases) {
    GlyphCanvas cv(20, 20, 1);
    ASSERT_EQ(cv.raster->fillChar(c.x, c.y, 65, cv.font), 0);
    ASSERT_EQ(cv.font->fracs.size(), 1u);
    EXPECT_EQ(cv.font->fracs[0], c.frac) << c.x << " " << c.y;
  }
}

// A font that draws on whole vertical pixels gets its baseline on the
// nearest pixel row: a 4 x 6 glyph standing on the baseline covers the six
// rows above it.
TEST(RasterGlyph, BaselineWithoutVerticalFractionsGoesToTheNearestRow) {
  struct Case {
    double y;
    bool fractions;
    int top, bottom; // inked rows
    int yFrac;
  } cases[] = {{10.4, false, 4, 9, 0},
               {10.5, false, 5, 10, 0},
               {10.6, false, 5, 10, 0},
               {9.49, false, 3, 8, 0},
               {10.6, true, 4, 9, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.y);
    GlyphCanvas cv(20, 20, 1);
    cv.font->verticalFractions = c.fractions;
    ASSERT_EQ(cv.raster->fillChar(2, c.y, 65, cv.font), 0);
    cv.raster->flushGlyphs();
    ASSERT_EQ(cv.font->fracs.size(), 1u);
    EXPECT_EQ(cv.font->fracs[0] % 10, c.yFrac);
    for (int y = 0; y < 20; ++y) EXPECT_EQ(cv.gray(3, y), y >= c.top && y <= c.bottom ? 0 : 255) << "row " << y;
  }
}

TEST(RasterGlyph, OverlappingGlyphsDrawTheirLargerCoverageOnce) {
  GlyphCanvas cv(12, 12, 1);
  cv.font->coverage = 128;
  cv.raster->fillChar(2, 10, 65, cv.font); // columns 2..5, rows 4..9
  cv.raster->fillChar(4, 10, 66, cv.font); // columns 4..7
  EXPECT_EQ(cv.gray(3, 5), 255);           // still pending
  cv.raster->flushGlyphs();
  // One composite of coverage 128 over white: 255 - 128; two would give 63.
  EXPECT_EQ(cv.gray(3, 5), 127);
  EXPECT_EQ(cv.gray(4, 5), 127);
  EXPECT_EQ(cv.gray(5, 9), 127);
  EXPECT_EQ(cv.gray(7, 5), 127);
  EXPECT_EQ(cv.gray(8, 5), 255);
  EXPECT_EQ(cv.gray(4, 3), 255);
  EXPECT_EQ(cv.gray(4, 10), 255);
}

TEST(RasterGlyph, AGlyphElsewhereFlushesTheRunFirst) {
  // First glyph at columns 20..23, rows 4..9 (width 4, so half a width is 2).
  struct Case {
    int x, y;
    bool joins;
  } cases[] = {
      {25, 10, true},                  // starts less than half its width past the run
      {26, 10, false},                 // starts half its width past the run's right edge
      {15, 10, true},                  // ends exactly where the widened box reaches the run
      {14, 10, false}, {20, 15, true}, // one row of vertical overlap
      {20, 16, false},                 // the next line
  };
  for (const Case &c : cases) {
    GlyphCanvas cv(40, 30, 1);
    cv.raster->fillChar(20, 10, 65, cv.font);
    cv.raster->fillChar(c.x, c.y, 66, cv.font);
    // A flushed run is on the bitmap; the new glyph is pending either way.
    EXPECT_EQ(cv.gray(21, 5) == 0, !c.joins) << c.x << " " << c.y;
    EXPECT_EQ(cv.gray(c.x, c.y - 1), 255);
    cv.raster->flushGlyphs();
    EXPECT_EQ(cv.gray(21, 5), 0);
    EXPECT_EQ(cv.gray(c.x, c.y - 1), 0);
  }
}

TEST(RasterGlyph, ColourChangeDrawsTheRunInItsOwnColour) {
  GlyphCanvas cv(12, 12, 1);
  cv.raster->fillChar(2, 10, 65, cv.font);
  unsigned char gray[3] = {100, 0, 0};
  cv.raster->setFillColor(gray);
  EXPECT_EQ(cv.gray(2, 5), 0);
  cv.raster->fillChar(6, 10, 65, cv.font);
  cv.raster->flushGlyphs();
  EXPECT_EQ(cv.gray(6, 5), 100);
}

TEST(RasterGlyph, FontsTooLargeForTheCacheFillTheirOutlineAtOnce) {
  GlyphCanvas cv(20, 20, 1);
  auto *file = new StubFontFile();
  StubFont big(file, fontMat, textMat, 1);
  big.setBBox(0, -5000, 5000, 0);
  big.initCache(&cv.cache);
  ASSERT_FALSE(big.usesCache());
  big.pathSize = 3;
  ASSERT_EQ(cv.raster->fillChar(10, 10, 65, &big), 0);
  EXPECT_EQ(cv.gray(10, 10), 0);
  EXPECT_EQ(cv.gray(12, 12), 0);
  EXPECT_EQ(cv.gray(14, 14), 255);
  EXPECT_EQ(big.made, 0);
  EXPECT_TRUE(!cv.raster->pendingGlyph || !cv.raster->pendingGlyph->data);
  big.missingCode = 66;
  EXPECT_EQ(cv.raster->fillChar(10, 10, 66, &big), rasterErrNoGlyph);
}

TEST(RasterGlyph, MissingGlyphGivesSix) {
  GlyphCanvas cv(12, 12, 1);
  cv.font->missingCode = 70;
  EXPECT_EQ(cv.raster->fillChar(2, 10, 70, cv.font), rasterErrNoGlyph);
  EXPECT_EQ(cv.raster->fillChar(2, 10, 71, cv.font), 0);
}

TEST(RasterGlyph, MonochromeGlyphsDrawAtOnceAroundTheRun) {
  GlyphCanvas cv(20, 12, 0, 5, 3);
  ASSERT_EQ(cv.raster->fillChar(3, 8, 65, cv.font), 0);
  // Columns 3..7 (five bits), rows 5..7, drawn without a flush.
  EXPECT_EQ(cv.gray(3, 5), 0);
  EXPECT_EQ(cv.gray(7, 7), 0);
  EXPECT_EQ(cv.gray(8, 7), 255);
  EXPECT_EQ(cv.gray(3, 4), 255);
  EXPECT_TRUE(!cv.raster->pendingGlyph || !cv.raster->pendingGlyph->data);
}

TEST(RasterGlyph, ClipRectangleCutsTheGlyph) {
  GlyphCanvas cv(12, 12, 1);
  cv.raster->clipToRect(0, 0, 4, 12); // columns 0..3
  cv.raster->fillChar(2, 10, 65, cv.font);
  cv.raster->flushGlyphs();
  EXPECT_EQ(cv.gray(2, 5), 0);
  EXPECT_EQ(cv.gray(3, 5), 0);
  EXPECT_EQ(cv.gray(4, 5), 255);
}

TEST(RasterGlyph, ClipPathMasksTheCoverage) {
  for (int aa : {1, 0}) {
    GlyphCanvas cv(12, 12, aa, 8, 8);
    // A triangle: inside at the lower left, outside at the upper right.
    RasterPath tri;
    tri.moveTo(0, 0);
    tri.lineTo(0, 12);
    tri.lineTo(12, 12);
    tri.close();
    cv.raster->clipToPath(&tri, 0);
    cv.raster->fillChar(2, 10, 65, cv.font); // columns 2..9, rows 2..9
    cv.raster->flushGlyphs();
    EXPECT_EQ(cv.gray(3, 8), 0) << aa;
    EXPECT_EQ(cv.gray(8, 3), 255) << aa;
    EXPECT_EQ(cv.gray(2, 1), 255) << aa;
  }
}

TEST(RasterGlyph, MonochromeGlyphClampedMidByteStartsAtTheRightBit) {
  Canvas cv(20, 2, Mono8, false);
  // Twelve columns: bits 1011 0110 1100.
  unsigned char bits[2] = {0xb6, 0xc0};
  RasterGlyphBitmap g;
  g.w = 12;
  g.h = 1;
  g.data = bits;
  cv.raster->clipToRect(5, 0, 20, 2); // glyph columns 3.. (x from 2)
  cv.raster->fillGlyph2(2, 0, &g);
  const char *expected = ".....#.##.##........";
  for (int x = 0; x < 20; ++x) {
    EXPECT_EQ(cv.gray(x, 0) == 0 ? '#' : '.', expected[x]) << x;
  }
}

TEST(RasterGlyph, FillGlyphDrawsAtTheTransformedPointBeforeTheRun) {
  GlyphCanvas cv(20, 20, 1);
  double m[6] = {2, 0, 0, 2, 1, 0};
  cv.raster->setMatrix(m);
  cv.font->coverage = 128;
  cv.raster->fillChar(3, 5, 65, cv.font); // device (7, 10): pending
  unsigned char cov[4] = {255, 255, 255, 255};
  RasterGlyphBitmap g;
  g.x = 0;
  g.y = 0;
  g.w = 2;
  g.h = 2;
  g.aa = 1;
  g.data = cov;
  // (2.6, 3.2) goes to (6.2, 6.4): origin (6, 6).
  cv.raster->fillGlyph(2.6, 3.2, &g);
  EXPECT_EQ(cv.gray(6, 6), 0);
  EXPECT_EQ(cv.gray(7, 7), 0);
  EXPECT_EQ(cv.gray(8, 7), 255);
  cv.raster->flushGlyphs();
  // The run lands afterwards, over the glyph already drawn.
  EXPECT_EQ(cv.gray(7, 7), 0);
  EXPECT_EQ(cv.gray(8, 7), 127);
}

TEST(RasterGlyph, VisibilityTests) {
  GlyphCanvas cv(50, 50, 1);
  cv.font->setBBox(0, -10, 8, 0);
  EXPECT_TRUE(cv.raster->isCharVisible(25, 25, cv.font));
  // The generous box reaches 8 + 3 pixels left of the origin.
  EXPECT_TRUE(cv.raster->isCharVisible(60, 25, cv.font));
  EXPECT_FALSE(cv.raster->isCharVisible(61.5, 25, cv.font));
  EXPECT_FALSE(cv.raster->isCharVisible(1e300, -1e300, cv.font));

  EXPECT_TRUE(cv.raster->isType3CharVisible(-5, -5, 10, 10));
  EXPECT_FALSE(cv.raster->isType3CharVisible(50, 0, 10, 10));
  double m[6] = {1, 0, 0, 1, -20.5, 0};
  cv.raster->setMatrix(m); // translation floors to -21
  EXPECT_TRUE(cv.raster->isType3CharVisible(60, 0, 10, 10));
  EXPECT_FALSE(cv.raster->isType3CharVisible(71, 0, 10, 10));
  cv.raster->clipToRect(10, 10, 10, 30); // empty
  EXPECT_FALSE(cv.raster->isType3CharVisible(-100, -100, 1000, 1000));
}

TEST(RasterGlyph, SolidGlyphRunMatchesThePipe) {
  // An opaque glyph in one colour over a bitmap without alpha is written by
  // the glyph run; over a bitmap whose alpha plane is all opaque the pipe
  // draws it. Both give the same bytes, on a patterned background and
  // through a transfer that is not the identity, in every byte mode.
  RasterGlyphBitmap g;
  g.w = 19;
  g.h = 5;
  g.aa = 1;
  std::vector<unsigned char> cover((size_t)g.w * g.h);
  for (size_t i = 0; i < cover.size(); ++i) cover[i] = i % 7 == 0 ? 0 : i % 5 == 0 ? 255 : (unsigned char)(i * 37);
  std::fill(cover.begin() + 19, cover.begin() + 38, 0); // an empty row
  g.data = cover.data();
  unsigned char curve[256];
  for (int i = 0; i < 256; ++i) curve[i] = (unsigned char)(255 - i / 2);
  for (RasterColorMode mode : {RGB8, BGR8, Mono8}) {
    SCOPED_TRACE(mode);
    Canvas run(24, 8, mode, true), piped(24, 8, mode, true, true);
    for (Canvas *cv : {&run, &piped}) {
      RasterBitmap *b = cv->bitmap.get();
      const int nc = mode == Mono8 ? 1 : 3;
      for (int y = 0; y < b->height; ++y) {
        for (int x = 0; x < b->width * nc; ++x) b->row(y)[x] = (unsigned char)(x * 11 + y * 29);
      }
      unsigned char color[3] = {200, 40, 90};
      cv->raster->setFillColor(color);
      cv->raster->setTransfer(curve, curve, curve, curve);
    }
    long before = run.raster->routeCounts.glyphBlits;
    run.raster->fillGlyph2(3, 1, &g);
    piped.raster->fillGlyph2(3, 1, &g);
    EXPECT_EQ(run.raster->routeCounts.glyphBlits, before + 1);
    EXPECT_EQ(piped.raster->routeCounts.glyphBlits, 0);
    for (int y = 0; y < 8; ++y) {
      EXPECT_EQ(memcmp(run.bitmap->row(y), piped.bitmap->row(y), (size_t)24 * (mode == Mono8 ? 1 : 3)), 0) << y;
    }
  }
}
