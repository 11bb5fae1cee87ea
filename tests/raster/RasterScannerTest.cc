/*
 * Checks how the scanner turns edges into rows of column spans. A test builds a scanner from a
 * fill rule, an anti-aliasing flag and an inclusive clip (rows first, then columns), adds
 * geometry, calls computeIntersections, and only then asks for spans, point tests or rendered
 * lines. The early tests compare against spans worked out by hand; the later ones send the same
 * geometry through two routes and demand equal records or answers. With anti-aliasing, spans and
 * records count in sub-pixels, rasterAAFactor to a pixel each way, while getBBoxAA and the range
 * from renderAALine are in whole pixels. Random inputs come from fixed seeds, so a failure can be
 * repeated.
 */
#include "RasterTestUtil.h"
#include "raster/RasterBitmap.h"
#include "raster/RasterFlatten.h"
#include "raster/RasterLimits.h"
#include "raster/RasterPath.h"
#include "raster/RasterXPathScanner.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// The unit transform: path coordinates in these tests are already device coordinates.
static double identity[6] = {1, 0, 0, 1, 0, 0};

// Drains one row. The scanner keeps its place in the row between getNextSpan calls, so the loop
// runs until it returns 0. Both ends of a span are inclusive.
static std::vector<std::pair<int, int>> spans(RasterXPathScanner &s, int y) {
  std::vector<std::pair<int, int>> out;
  int x0, x1;
  while (s.getNextSpan(y, &x0, &x1)) out.push_back({x0, x1});
  return out;
}

TEST(RasterXPathScanner, EmptyScanner) {
  RasterXPathScanner s(0, 1, 0, 99, 0, 99);
  s.computeIntersections();
  int a, b, c, d;
  s.getBBoxAA(&a, &b, &c, &d);
  // An empty box shows as yMax below yMin, here -1 and 0, so a loop over its rows runs zero times.
  EXPECT_EQ(b, 0);
  EXPECT_EQ(d, -1);
  int x0, x1;
  // Rows before the first and after the last must answer 0 as well, although there are no records
  // to look up.
  for (int y = -2; y < 4; ++y) EXPECT_EQ(s.getNextSpan(y, &x0, &x1), 0);
  EXPECT_EQ(s.test(0, 0), 0);
}

TEST(RasterXPathScanner, SquareSpansEitherRule) {
  for (int eo = 0; eo < 2; ++eo) {
    RasterXPathScanner s(eo, 0, 0, 99, 0, 99);
    auto p = rectPath(2, 3, 8, 7);
    s.addPath(p.get(), identity, 1);
    s.computeIntersections();
    EXPECT_EQ(s.getYMin(), 3);
    EXPECT_EQ(s.getYMax(), 7);
    for (int y = 3; y <= 7; ++y) {
      auto sp = spans(s, y);
      ASSERT_EQ(sp.size(), 1u) << "row " << y;
      // Both edge columns belong to the span: a square from 2 to 8 covers seven columns, not six.
      // Row 7, which the bottom edge only touches, counts in the same way.
      EXPECT_EQ(sp[0], std::make_pair(2, 8));
    }
    EXPECT_TRUE(s.test(2, 5));
    EXPECT_TRUE(s.test(8, 5));
    EXPECT_FALSE(s.test(9, 5));
    EXPECT_TRUE(s.testSpan(2, 8, 4));
    EXPECT_FALSE(s.testSpan(1, 8, 4));
    // The start 5 lies past the end 4, so the span is empty, and an empty span counts as inside.
    EXPECT_TRUE(s.testSpan(5, 4, 4));
  }
}

TEST(RasterXPathScanner, NestedSquaresNonzeroVersusEvenOdd) {
  for (int eo = 0; eo < 2; ++eo) {
    RasterXPathScanner s(eo, 0, 0, 99, 0, 99);
    RasterPath p;
    p.moveTo(0, 0);
    p.lineTo(20, 0);
    p.lineTo(20, 20);
    p.lineTo(0, 20);
    p.close();
    // The inner square runs in the same direction as the outer one, so the winding number at the
    // centre is 2: inside for nonzero, outside for even-odd. Reversing one square would make it 0
    // and open the hole under both rules.
    p.moveTo(5, 5);
    p.lineTo(15, 5);
    p.lineTo(15, 15);
    p.lineTo(5, 15);
    p.close();
    s.addPath(&p, identity, 1);
    s.computeIntersections();
    auto sp = spans(s, 10);
    if (eo) {
      ASSERT_EQ(sp.size(), 2u);
      EXPECT_EQ(sp[0], std::make_pair(0, 5));
      // Columns 5 and 15 stay painted because the inner edges pass through them; the even-odd hole
      // is only columns 6 to 14.
      EXPECT_EQ(sp[1], std::make_pair(15, 20));
      EXPECT_FALSE(s.test(10, 10));
    } else {
      ASSERT_EQ(sp.size(), 1u);
      EXPECT_EQ(sp[0], std::make_pair(0, 20));
      EXPECT_TRUE(s.test(10, 10));
    }
  }
}

TEST(RasterXPathScanner, TallPathIsCutToClipRows) {
  RasterXPathScanner s(0, 0, 10, 20, 0, 99);
  auto p = rectPath(2, 0, 8, 50);
  s.addPath(p.get(), identity, 1);
  s.computeIntersections();
  // The path covers rows 0 to 50 and the clip keeps 10 to 20, so the scanner must report that it
  // was cut, and its row range shrinks to the clip's.
  EXPECT_EQ(s.getPartialClip(), 1);
  EXPECT_EQ(s.getYMin(), 10);
  EXPECT_EQ(s.getYMax(), 20);
  int x0, x1;
  // Row 5 is inside the path but above the clip, so it has no spans.
  EXPECT_EQ(s.getNextSpan(5, &x0, &x1), 0);
  EXPECT_EQ(spans(s, 15).size(), 1u);
}

TEST(RasterXPathScanner, HorizontalEdgeMarksItsPixels) {
  RasterXPathScanner s(0, 0, 0, 99, 0, 99);
  // A lone level segment encloses nothing, so the span can come only from the columns its own
  // record covers, in row floor(4.5) = 4.
  s.addSegment(3, 4.5, 9, 4.5);
  s.computeIntersections();
  auto sp = spans(s, 4);
  ASSERT_EQ(sp.size(), 1u);
  EXPECT_EQ(sp[0], std::make_pair(3, 9));
}

// A rise so small that the slope overflows a double: the segment still
// crosses its first row from its start to its end, alone or as a side of a
// path (the chained route), with and without anti-aliasing.
TEST(RasterXPathScanner, SlopeBeyondDoubleRangeCrossesFromItsStart) {
  // Bit 0 of mode turns anti-aliasing on and bit 1 picks the path route, so the four values cover
  // each pairing.
  for (int mode = 0; mode < 4; ++mode) {
    const bool aa = mode & 1, asPath = mode & 2;
    SCOPED_TRACE(std::string(aa ? "anti-aliased" : "plain") + (asPath ? " path" : " segments"));
    RasterXPathScanner s(0, aa, 0, 99, 0, 99);
    if (asPath) {
      RasterPath p;
      p.moveTo(2, 0);
      // 5 / 1e-310 is 5e310, above the largest double of about 1.8e308, so dx / dy becomes
      // infinity. Multiplying that by a distance of zero would give NaN instead of the start
      // column.
      p.lineTo(7, 1e-310);
      p.close();
      s.addPath(&p, identity, 1);
    } else {
      s.addSegment(2, 0, 7, 1e-310);
      // The way back closes the figure by hand, as close() does on the path route.
      s.addSegment(7, 1e-310, 2, 0);
    }
    s.computeIntersections();
    const int k = aa ? rasterAAFactor : 1;
    // Anti-aliased spans are in sub-columns: with a factor of 4, columns 2 to 7 become 8 to 28.
    EXPECT_EQ(spans(s, 0), (std::vector<std::pair<int, int>>{{2 * k, 7 * k}}));
  }
}

TEST(RasterXPathScanner, EdgeLeftOfClipKeepsWinding) {
  // Triangle whose left edge lies wholly left of the clip columns 10..30.
  RasterXPathScanner s(0, 0, 0, 99, 10, 30);
  RasterPath p;
  p.moveTo(0, 0);
  p.lineTo(5, 20);
  p.lineTo(25, 20);
  p.lineTo(20, 0);
  p.close();
  s.addPath(&p, identity, 1);
  s.computeIntersections();
  auto sp = spans(s, 10);
  ASSERT_EQ(sp.size(), 1u);
  // In row 10 the left edge is near x 2.5, far outside the clip. It is pulled to column 9, one
  // left of the first clip column, instead of being dropped: without its winding the span would
  // not open until the right edge.
  EXPECT_EQ(sp[0].first, 9);
  // The right edge enters row 10 at 20 + 5 * 10 / 20 = 22.5, so the span has to reach column 22 at
  // least.
  EXPECT_GE(sp[0].second, 22);
  EXPECT_TRUE(s.test(15, 10));
}

TEST(RasterXPathScanner, AntialiasedFullRowAndBBox) {
  static_assert(rasterAAFactor == 4, "the expected bits are for a 4 x 4 grid");
  RasterXPathScanner s(0, 1, 0, 9, 0, 9);
  auto p = rectPath(2, 1, 6, 3);
  s.addPath(p.get(), identity, 1);
  s.computeIntersections();
  int bx0, by0, bx1, by1;
  s.getBBoxAA(&bx0, &by0, &bx1, &by1);
  // The scanner works on a grid four times finer, but this box comes back in whole pixels, the
  // same numbers as the path's corners.
  EXPECT_EQ(bx0, 2);
  EXPECT_EQ(by0, 1);
  EXPECT_EQ(bx1, 6);
  EXPECT_EQ(by1, 3);
  // Holds a single pixel row: one bit per sub-pixel, 40 sub-columns by 4 sub-rows, so 5 bytes of
  // bits in each sub-row.
  RasterBitmap buf(10 * rasterAAFactor, rasterAAFactor, 1, Mono1, 0, 1);
  int x0, x1;
  s.renderAALine(&buf, &x0, &x1, 2);
  EXPECT_EQ(x0, 2);
  EXPECT_EQ(x1, 6);
  for (int i = 0; i < rasterAAFactor; ++i) {
    // Sub-columns 8..24 set: pixel 2 whole to the first sub-column of pixel 6.
    EXPECT_EQ(buf.row(i)[0], 0x00);
    EXPECT_EQ(buf.row(i)[1], 0xff);
    EXPECT_EQ(buf.row(i)[2], 0xff);
    // The leftmost sub-pixel is the top bit of a byte. Byte 3 starts at sub-column 24, where the
    // right edge at x 6 falls, so only its top bit is set.
    EXPECT_EQ(buf.row(i)[3], 0x80);
  }
  // Nothing in a row outside the path: empty range.
  s.renderAALine(&buf, &x0, &x1, 8);
  EXPECT_GT(x0, x1);
}

TEST(RasterXPathScanner, ClipSpanBinary) {
  RasterXPathScanner s(0, 0, 0, 99, 0, 99);
  auto p = rectPath(4, 0, 7, 10);
  s.addPath(p.get(), identity, 1);
  s.computeIntersections();
  unsigned char shape[12];
  memset(shape, 255, sizeof(shape));
  // The shape is cut in place: entries outside columns 4 to 7 become 0, those inside keep their
  // value, and the result 1 says that something may be left.
  EXPECT_EQ(s.clipSpanBinary(shape, 5, 0, 11), 1);
  for (int x = 0; x < 12; ++x) EXPECT_EQ(shape[x], (x >= 4 && x <= 7) ? 255 : 0) << x;
  memset(shape, 255, sizeof(shape));
  // A row without spans returns 0 and leaves the shape as it was, so callers must go by the result
  // and not expect a zeroed shape.
  EXPECT_EQ(s.clipSpanBinary(shape, 50, 0, 11), 0);
  for (int x = 0; x < 12; ++x) EXPECT_EQ(shape[x], 255);
}

TEST(RasterXPathScanner, HostileCoordinatesStayBounded) {
  RasterXPathScanner s(0, 1, 0, 99, 0, 99);
  s.addSegment(0, 0, NAN, 5);
  s.addSegment(-1e300, -1e300, 1e300, 1e300);
  s.addSegment(1e300, -1e300, -1e300, 1e300);
  s.addSegment(INFINITY, 3, -INFINITY, 3);
  // Differences between these control points reach 2e308 and overflow to infinity, so the
  // flattening meets non-finite numbers even though each coordinate is finite.
  s.addCurve(0, 0, 1e308, -1e308, -1e308, 1e308, 50, 50, 1);
  s.computeIntersections();
  RasterBitmap buf(100 * rasterAAFactor, rasterAAFactor, 1, Mono1, 0, 1);
  for (int y = 0; y < 100; ++y) {
    int x0, x1;
    s.renderAALine(&buf, &x0, &x1, y);
    // The buffer is 100 pixels wide, so a range ending past column 99 would send a reader beyond
    // its rows.
    EXPECT_LE(x1, 99);
  }
}

// After computeIntersections each row's records are together, in row order,
// sorted by x0, and are exactly the records that the edges produced: through
// a scratch copy and, with the copy's limit at 0, in place.
TEST(RasterXPathScanner, CrossingsGroupedByRowAndSortedByColumn) {
  std::mt19937 rng(31);
  // Restores the global limit when the test ends. A failing ASSERT returns from the middle of the
  // function, so a plain assignment at the bottom could be skipped and later tests would run with
  // a limit of 0.
  struct KeepLimit {
    const int value = rasterMaxSortScratch;
    ~KeepLimit() { rasterMaxSortScratch = value; }
  } keep;
  for (int iter = 0; iter < 80; ++iter) {
    rasterMaxSortScratch = iter % 2 ? 0 : keep.value;
    // Changes every second iteration while the limit changes every iteration, so both sorting
    // routes meet plain and anti-aliased scanners.
    const bool aa = iter / 2 % 2;
    RasterXPathScanner s(iter % 3 == 0, aa, 5, 90, 3, 70);
    std::uniform_real_distribution<double> u(-20, 120);
    const int segments = 1 + rng() % 200;
    for (int i = 0; i < segments; ++i) {
      double x0 = u(rng), y0 = u(rng);
      // About a quarter of the segments are upright and a quarter level, cases that random
      // endpoints would almost never give.
      double x1 = rng() % 4 == 0 ? x0 : u(rng), y1 = rng() % 4 == 0 ? y0 : u(rng);
      s.addSegment(x0, y0, x1, y1);
    }
    // The copy has to be taken before computeIntersections, which puts the scanner's own records
    // into row order.
    std::vector<RasterCrossing> added;
    for (int i = 0; i < s.getCrossingCount(); ++i) added.push_back(s.getCrossings()[i]);
    s.computeIntersections();
    if (added.empty()) continue;
    // Takes in all the fields compared, so that sorting by it gives one order for equal sets of
    // records, however ties in x0 fell.
    auto key = [](const RasterCrossing &c) { return std::make_tuple(c.row, c.x0, c.x1, c.winding); };
    std::sort(added.begin(), added.end(), [&](auto &a, auto &b) { return key(a) < key(b); });
    std::vector<RasterCrossing> indexed;
    for (int y = s.getYMin(); y <= s.getYMax(); ++y) {
      // Row r owns the records from rowStart[r] up to, but not including, rowStart[r + 1]. The
      // table therefore has one entry more than there are rows, and the last equals the crossing
      // count.
      const int b = s.getRowStart()[y - s.getYMin()], e = s.getRowStart()[y - s.getYMin() + 1];
      ASSERT_LE(b, e);
      for (int i = b; i < e; ++i) {
        ASSERT_EQ(s.getCrossings()[i].row, y) << "iteration " << iter;
        if (i > b) {
          ASSERT_LE(s.getCrossings()[i - 1].x0, s.getCrossings()[i].x0) << "row " << y << " iteration " << iter;
        }
      }
      std::vector<RasterCrossing> row;
      for (int i = b; i < e; ++i) row.push_back(s.getCrossings()[i]);
      // The scanner promises order by x0 only. Records that share x0 may stand in any order, so
      // the row is sorted by the full key before it is compared.
      std::sort(row.begin(), row.end(), [&](auto &a, auto &b) { return key(a) < key(b); });
      indexed.insert(indexed.end(), row.begin(), row.end());
    }
    ASSERT_EQ(s.getRowStart()[s.getYMax() - s.getYMin() + 1], s.getCrossingCount());
    ASSERT_EQ(indexed.size(), added.size());
    for (size_t i = 0; i < added.size(); ++i) ASSERT_EQ(key(indexed[i]), key(added[i])) << "iteration " << iter;
  }
}

// A listing row against the plain one: the same bits less a core, ranges
// that are the runs of pixels with coverage, and a core of whole pixels at
// least minCore wide whose bits are left clear; a narrow scanner's rows list
// nothing. Random polygons, some of them wide and convex enough to have
// cores, others glyph-sized.
TEST(RasterXPathScanner, ListedRowMatchesPlainRow) {
  const int w = 120, h = 90;
  std::mt19937 rng(5);
  RasterBitmap plain(w * rasterAAFactor, rasterAAFactor, 1, Mono1, 0, 1);
  RasterBitmap listed(w * rasterAAFactor, rasterAAFactor, 1, Mono1, 0, 1);
  const int rowBytes = listed.rowStep;
  for (int i = 0; i < rasterAAFactor; ++i) memset(listed.row(i), 0, rowBytes);
  // Reads one sub-pixel, leftmost in the top bit: x 10 is in byte 1, shifted right by 7 - 2 = 5.
  auto bit = [](RasterBitmap &b, int i, int x) { return (b.row(i)[x >> 3] >> (7 - (x & 7))) & 1; };
  int cores = 0, rangedRows = 0, narrowRows = 0;
  for (int iter = 0; iter < 60; ++iter) {
    const double size = iter % 3 == 0 ? 4 + rng() % 12 : 30 + rng() % 90;
    std::uniform_real_distribution<double> u(-10, w + 10), d(-size, size);
    // Scaling by h / w brings the centre's range from -10..130 to -7.5..97.5, so that it fits the
    // height as well.
    const double cx = u(rng), cy = u(rng) * h / w;
    RasterPath p;
    const int n = 3 + rng() % 9;
    for (int k = 0; k < n; ++k) {
      const double a = 2 * M_PI * k / n;
      // Odd iterations keep one radius, which gives regular convex polygons with wide solid rows.
      // Even ones draw a radius for each corner and come out jagged.
      const double r = iter % 2 ? size : std::fabs(d(rng));
      const double x = cx + r * std::cos(a), y = cy + r * std::sin(a) + (iter % 5 == 0 ? d(rng) : 0);
      if (k == 0) p.moveTo(x, y);
      else p.lineTo(x, y);
    }
    p.close();
    RasterXPathScanner s(iter % 4 == 0, 1, 0, h - 1, 0, w - 1);
    s.addPath(&p, identity, 1);
    s.computeIntersections();
    for (int y = 0; y < h; ++y) {
      int px0, px1, lx0, lx1;
      RasterAALineSpans spans;
      s.renderAALine(&plain, &px0, &px1, y);
      s.renderAALine(&listed, &lx0, &lx1, y, &spans);
      ASSERT_EQ(px0, lx0);
      ASSERT_EQ(px1, lx1);
      // Counts the set sub-pixels of each pixel in the plain row, from 0 to rasterAACells. The
      // core and the ranges are both judged against it.
      std::vector<int> coverage(w, 0);
      for (int x = 0; x < w * rasterAAFactor; ++x) {
        for (int i = 0; i < rasterAAFactor; ++i) coverage[x / rasterAAFactor] += bit(plain, i, x);
      }
      // A row without a core has coreX0 greater than coreX1.
      const bool hasCore = spans.coreX0 <= spans.coreX1;
      if (hasCore) {
        ++cores;
        ASSERT_GE(spans.coreX1 - spans.coreX0 + 1, RasterAALineSpans::minCore);
      }
      for (int x = 0; x < w * rasterAAFactor; ++x) {
        const bool inCore = hasCore && x / rasterAAFactor >= spans.coreX0 && x / rasterAAFactor <= spans.coreX1;
        for (int i = 0; i < rasterAAFactor; ++i) {
          ASSERT_EQ(bit(listed, i, x), inCore ? 0 : bit(plain, i, x)) << "sub-pixel " << x << " row " << y;
        }
        // The listed row holds zeros in the core, so whoever reads it has to take these pixels as
        // fully covered from the core's bounds, not from the bits.
        if (inCore) ASSERT_EQ(coverage[x / rasterAAFactor], rasterAACells);
      }
      // The runs of covered pixels, as an independent list.
      std::vector<int> runs;
      for (int x = 0; x < w; ++x) {
        if (coverage[x] == 0) continue;
        // Runs are stored flat as first and last pixel, the layout of spans.ranges: covered pixels
        // 3, 4, 5 and 9 give 3, 5, 9, 9.
        if (runs.empty() || runs.back() != x - 1) runs.push_back(x), runs.push_back(x);
        else runs.back() = x;
      }
      // The scanner's x limits are in sub-columns, so the least listed width in pixels is scaled
      // before the comparison. The test is on the whole path's width, not on this row's.
      const bool narrow = s.getXMax() - s.getXMin() < RasterAALineSpans::minListedWidth * rasterAAFactor;
      if (spans.count > 0) {
        ++rangedRows;
        ASSERT_FALSE(narrow);
        ASSERT_EQ(std::vector<int>(spans.ranges, spans.ranges + 2 * spans.count), runs) << "row " << y;
      } else {
        // A few polygon sides never make more ranges than listed.
        ASSERT_TRUE(runs.empty() || narrow) << "row " << y;
        ASSERT_FALSE(hasCore);
        // Counts only narrow rows that do have coverage; an empty row would list nothing anyway
        // and prove nothing.
        narrowRows += narrow && !runs.empty();
      }
      // Zeroed before the next row so that bits left from this one cannot be taken for output,
      // above all inside a core.
      for (int i = 0; i < rasterAAFactor; ++i) memset(listed.row(i), 0, rowBytes);
    }
  }
  // The polygons are random, so these counts make sure that cores, listed rows and narrow rows
  // really came up; otherwise the checks above could pass without being reached.
  EXPECT_GT(cores, 0);
  EXPECT_GT(rangedRows, 0);
  EXPECT_GT(narrowRows, 0);
}

// A segment's first crossing joins the one where the last segment ended
// when they overlap in a row. Added in a shuffled order the same segments
// rarely join: every span, point test and span test must agree with the
// path in order, which joins at most of its vertices.
TEST(RasterXPathScanner, JoinedCrossingsGiveTheSameSpans) {
  using Points = std::vector<std::pair<double, double>>;
  // The radius swings with sin(7a), giving seven bulges around the ring; with wobble 0 it is a
  // plain circle of n chords.
  auto ring = [](double cx, double cy, double r, int n, double wobble) {
    Points p;
    for (int k = 0; k < n; ++k) {
      const double a = 2 * M_PI * k / n, rr = r * (1 + wobble * std::sin(7 * a));
      p.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
    }
    return p;
  };
  Points zigzag;
  for (int k = 0; k <= 40; ++k) zigzag.push_back({5 + k * 1.7, k % 2 ? 10.3 : 11.6 + k * 0.9});
  zigzag.push_back({80, 70});
  Points star;
  for (int k = 0; k < 5; ++k) {
    // Steps of 4 pi / 5 go to every second corner of a pentagon, so the sides cross and the middle
    // has winding number 2, which the two fill rules treat differently.
    const double a = 4 * M_PI * k / 5;
    star.push_back({40 + 35 * std::cos(a), 40 + 35 * std::sin(a)});
  }
  Points box = {{10.5, 10.5}, {60.25, 10.5}, {60.25, 50.75}, {10.5, 50.75}};
  const struct {
    const char *name;
    Points points;
    // Whether joins in order must leave fewer crossings than the shuffle.
    bool fewer;
  } shapes[] = {
      {"circle of short chords", ring(45, 40, 30, 300, 0), true},
      {"wobbly ring", ring(45, 40, 30, 180, 0.15), true},
      {"circle past the clip", ring(20, 15, 40, 240, 0), true},
      {"glyph-sized ring", ring(30, 30, 3, 40, 0.2), true},
      {"zigzag", zigzag, true},
      {"self-crossing star", star, false},
      {"box", box, false},
  };
  std::mt19937 rng(17);
  for (const auto &shape : shapes) {
    for (int mode = 0; mode < 4; ++mode) {
      const int eo = mode & 1, aa = mode >> 1;
      RasterXPathScanner ordered(eo, aa, 0, 79, 0, 89), shuffled(eo, aa, 0, 79, 0, 89);
      std::vector<std::array<double, 4>> segs;
      const Points &p = shape.points;
      for (size_t i = 0; i < p.size(); ++i) {
        const auto &a = p[i], &b = p[(i + 1) % p.size()];
        segs.push_back({a.first, a.second, b.first, b.second});
      }
      for (const auto &s : segs) ordered.addSegment(s[0], s[1], s[2], s[3]);
      // Only the order changes. Each segment keeps its direction, so the winding numbers, and with
      // them the spans, must stay the same.
      std::shuffle(segs.begin(), segs.end(), rng);
      for (const auto &s : segs) shuffled.addSegment(s[0], s[1], s[2], s[3]);
      ordered.computeIntersections();
      shuffled.computeIntersections();
      SCOPED_TRACE(std::string(shape.name) + (eo ? " even-odd" : " nonzero") + (aa ? " anti-aliased" : ""));
      EXPECT_LE(ordered.getCrossingCount(), shuffled.getCrossingCount());
      if (shape.fewer) EXPECT_LT(ordered.getCrossingCount(), shuffled.getCrossingCount());
      ASSERT_EQ(ordered.getYMin(), shuffled.getYMin());
      ASSERT_EQ(ordered.getYMax(), shuffled.getYMax());
      const int xEnd = aa ? 90 * rasterAAFactor : 90;
      for (int y = ordered.getYMin(); y <= ordered.getYMax(); ++y) {
        ASSERT_EQ(spans(ordered, y), spans(shuffled, y)) << "row " << y;
        // Goes two columns past each side of the clip, so points outside it are compared too.
        for (int x = -2; x < xEnd + 2; ++x) {
          ASSERT_EQ(ordered.test(x, y), shuffled.test(x, y)) << "x " << x << " row " << y;
          ASSERT_EQ(ordered.testSpan(x, x + 5, y), shuffled.testSpan(x, x + 5, y)) << "x " << x << " row " << y;
        }
      }
    }
  }
}

// A curve wholly inside the clip takes a route without the clip and number
// checks: its crossings must be those of the same chords added one by one
// through the checked route.
TEST(RasterXPathScanner, CurveInsideClipMatchesItsChordsAdded) {
  const struct {
    const char *name;
    double p[8];
  } curves[] = {
      {"quarter circle", {90, 50, 90, 72.1, 72.1, 90, 50, 90}},
      {"s-curve", {10, 10, 80, 10, 10, 80, 80, 80}},
      {"loop", {20, 20, 90, 90, 0, 90, 70, 20}},
      {"glyph-sized", {30.2, 30.7, 33.9, 30.1, 34.4, 36.8, 31.1, 37.3}},
      {"on the clip's edges", {0, 0, 99, 0, 99, 99, 0, 99}},
      {"flat in y", {5, 40.5, 30, 40.5, 60, 40.5, 95, 40.5}},
      {"upright", {40.25, 5, 40.25, 30, 40.25, 60, 40.25, 95}},
  };
  for (const auto &c : curves) {
    for (int mode = 0; mode < 4; ++mode) {
      const int eo = mode & 1, aa = mode >> 1;
      // Mode 3 asks for a finer curve, so the two routes are also compared with a tolerance other
      // than 1.
      const double flatness = mode == 3 ? 0.1 : 1;
      SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode));
      RasterXPathScanner curve(eo, aa, 0, 99, 0, 99), chords(eo, aa, 0, 99, 0, 99);
      const double *p = c.p;
      curve.addCurve(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], flatness);
      // Closes the figure, and is added after the curve in both scanners so that any joining of
      // crossings happens at the same places.
      curve.addSegment(p[6], p[7], p[0], p[1]);
      rasterFlattenCurve(
          p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7],
          [&](double, double, double bx, double by, double cx, double cy, double, double, double mx, double my) {
            // The tolerance goes in squared, 0.1 as 0.01. It has to match what addCurve uses for
            // the same flatness, or the chords would differ.
            return rasterCurvePieceFlat(bx, by, cx, cy, mx, my, flatness * flatness);
          },
          [&](double ax, double ay, double bx, double by, bool) { chords.addSegment(ax, ay, bx, by); });
      chords.addSegment(p[6], p[7], p[0], p[1]);
      curve.computeIntersections();
      chords.computeIntersections();
      ASSERT_EQ(curve.getCrossingCount(), chords.getCrossingCount());
      // Two scanners without any crossings would agree on everything, so at least one crossing is
      // required.
      ASSERT_GT(curve.getCrossingCount(), 0);
      EXPECT_EQ(curve.getXMin(), chords.getXMin());
      EXPECT_EQ(curve.getXMax(), chords.getXMax());
      ASSERT_EQ(curve.getYMin(), chords.getYMin());
      ASSERT_EQ(curve.getYMax(), chords.getYMax());
      for (int i = 0; i < curve.getCrossingCount(); ++i) {
        const RasterCrossing &a = curve.getCrossings()[i], &b = chords.getCrossings()[i];
        // Records are compared place by place after sorting, so even those with equal x0 must come
        // in the same order on both routes.
        ASSERT_EQ(std::make_tuple(a.row, a.x0, a.x1, a.winding), std::make_tuple(b.row, b.x0, b.x1, b.winding))
            << "crossing " << i;
      }
      for (int r = 0; r <= curve.getYMax() - curve.getYMin() + 1; ++r) {
        ASSERT_EQ(curve.getRowStart()[r], chords.getRowStart()[r]);
      }
    }
  }
}

// A polyline inside the clip goes in as one chain, whose long segments put
// their middle rows four at a time: its records must be those of the same
// segments added one by one through the checked route, for every slope,
// direction and number of rows left over.
TEST(RasterXPathScanner, PolylineInsideClipMatchesItsSegmentsAdded) {
  using Points = std::vector<double>;
  Points spokes;
  // The line returns to the centre before each new spoke, so it runs outwards and back at 24
  // slopes. The 0.01 turns them slightly off the axes.
  for (int k = 0; k < 24; ++k) {
    const double a = 2 * M_PI * k / 24 + 0.01;
    spokes.insert(spokes.end(), {50, 50, 50 + 45 * std::cos(a), 50 + 45 * std::sin(a)});
  }
  Points chords;
  // Running to k = 400 inclusive comes back to the starting point. Each chord is about 0.47 pixels
  // long, so many lie within a single row.
  for (int k = 0; k <= 400; ++k) {
    const double a = 2 * M_PI * k / 400;
    chords.insert(chords.end(), {50 + 30 * std::cos(a), 50 + 30 * std::sin(a)});
  }
  Points steps;
  // Segments over 1 to 12 rows, going down and back up.
  for (int k = 1; k <= 12; ++k) steps.insert(steps.end(), {4.0 + 7 * k, k % 2 ? 20.3 : 20.3 + 1.1 * k});
  const struct {
    const char *name;
    Points xy;
  } lines[] = {
      {"spokes", spokes},
      {"steps", steps},
      // Many chords within one row, each joining the last crossing or not.
      {"circle of short chords", chords},
      {"short edges in one row",
       {10.2, 5.1, 10.9, 5.3, 12.4, 5.2, 12.5, 5.9, 11.1, 5.6, 30, 5.7, 30, 5.05, 29.3, 5.8, 2.5, 5.5, 2.5, 7.2}},
      {"shallow and long", {2.5, 40.1, 97.5, 52.9, 3.25, 61.7}},
      {"on whole pixels", {10, 10, 90, 90, 90, 10, 10, 90}},
      {"upright and level", {30.5, 5.5, 30.5, 94.5, 70.25, 94.5, 70.25, 5.5}},
      {"nearly upright", {60, 2, 60.001, 97, 59.999, 3}},
  };
  for (const auto &l : lines) {
    for (int aa = 0; aa < 2; ++aa) {
      SCOPED_TRACE(std::string(l.name) + (aa ? " anti-aliased" : ""));
      RasterXPathScanner chain(0, aa, 0, 99, 0, 99), single(0, aa, 0, 99, 0, 99);
      const int n = (int)l.xy.size() / 2;
      // The count is in points, not in doubles: n points are 2n numbers and make n - 1 segments,
      // since the polyline is not closed.
      chain.addPolyline(l.xy.data(), n);
      for (int i = 0; i + 1 < n; ++i) {
        single.addSegment(l.xy[2 * i], l.xy[2 * i + 1], l.xy[2 * i + 2], l.xy[2 * i + 3]);
      }
      chain.computeIntersections();
      single.computeIntersections();
      ASSERT_EQ(chain.getCrossingCount(), single.getCrossingCount());
      ASSERT_GT(chain.getCrossingCount(), 0);
      ASSERT_EQ(chain.getYMin(), single.getYMin());
      ASSERT_EQ(chain.getYMax(), single.getYMax());
      EXPECT_EQ(chain.getXMin(), single.getXMin());
      EXPECT_EQ(chain.getXMax(), single.getXMax());
      for (int i = 0; i < chain.getCrossingCount(); ++i) {
        const RasterCrossing &a = chain.getCrossings()[i], &b = single.getCrossings()[i];
        ASSERT_EQ(std::make_tuple(a.row, a.x0, a.x1, a.winding), std::make_tuple(b.row, b.x0, b.x1, b.winding))
            << "crossing " << i;
      }
      for (int r = 0; r <= chain.getYMax() - chain.getYMin() + 1; ++r) {
        ASSERT_EQ(chain.getRowStart()[r], single.getRowStart()[r]);
      }
    }
  }
}
