#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Geometry/PathLib/PathBoolean.h"
#include "Geometry/PathLib/TPath.h"
#include "PathTestUtil.h"
#include "RegionCheck.h"

namespace {

using Poly = std::vector<TFPoint>;
using Owned = std::unique_ptr<TPath>;

Owned pathOf(const std::vector<Poly> &polys) {
  auto p = std::make_unique<TPath>();
  for (const Poly &poly : polys) {
    for (size_t i = 0; i < poly.size(); ++i) {
      if (i == 0) {
        p->MoveTo(poly[i]);
      } else {
        p->LineTo(poly[i]);
      }
    }
    p->ClosePath();
  }
  p->UpdateBBox();
  return p;
}

Poly rect(double x1, double y1, double x2, double y2) { return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}; }

bool hasNodeAt(const TSubPath *s, TFPoint p) {
  for (int i = 0; i < s->GetNumNodes(); ++i) {
    if (GetDist(s->GetPoint(i), p) < 1e-6) return true;
  }
  return false;
}

// Proper crossings between the segments of a flattened outline (touches at
// ends and shared stretches do not count), each segment crossed deeper than
// depth and 1/1000 of its length.
int properCrossings(const region::Outline &o, double depth = 0) {
  std::vector<std::pair<TFPoint, TFPoint>> segs;
  for (const region::Polygon &p : o) {
    for (size_t i = 0; i < p.size(); ++i) segs.push_back({p[i], p[(i + 1) % p.size()]});
  }
  auto orient = [](TFPoint p, TFPoint q, TFPoint r) { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); };
  int n = 0;
  for (size_t i = 0; i < segs.size(); ++i) {
    for (size_t j = i + 1; j < segs.size(); ++j) {
      auto [a, b] = segs[i];
      auto [c, d] = segs[j];
      double la = std::max(1e-3, depth) * GetDist(a, b), lc = std::max(1e-3, depth) * GetDist(c, d);
      double o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a), o4 = orient(c, d, b);
      if (((o1 > la && o2 < -la) || (o1 < -la && o2 > la)) && ((o3 > lc && o4 < -lc) || (o3 < -lc && o4 > lc))) ++n;
    }
  }
  return n;
}

// Points of an n x n grid over the input's box (leaving out those within
// size / 100 of its outline) where the even-odd region of out and the
// region want reads from in disagree.
template <class Want>
int regionMismatches(const region::Outline &in, const region::Outline &out, double size, int n, Want want) {
  region::Box box;
  box.add(in);
  int bad = 0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      TFPoint q{box.x1 + (i + 0.5) * (box.x2 - box.x1) / n, box.y1 + (j + 0.5) * (box.y2 - box.y1) / n};
      if (region::distToOutline(in, q) < size / 100) continue;
      if (want(in, q) != region::insideEvenOdd(out, q)) ++bad;
    }
  }
  return bad;
}

// Cleans p and checks the result against the input on a 50 x 50 grid, and
// for crossings deeper than size / 1000: the cleanup merges nodes closer
// than a few units at the working scale, which may leave hairline crossings
// where outlines run that close.
void expectSameRegionWithoutCrossings(TPath *p, double size) {
  region::Outline in = region::flatten(p);
  Path_RemoveIntersections(p);
  region::Outline out = region::flatten(p);
  EXPECT_EQ(regionMismatches(in, out, size, 50, region::insideEvenOdd), 0);
  EXPECT_EQ(properCrossings(out, size / 1000), 0);
}

// The smallest of the random polygons that once came out wrong: a sharp
// corner's tip cut off at a crossing became a flat loop (or a hairline tip
// stayed on an outline) whose two sides met the other outlines at nearly
// the same places.
TEST(RemoveIntersections, SharpCornersKeepTheirRegion) {
  struct Case {
    const char *name;
    std::vector<Poly> polys;
    double size;
  } cases[] = {
      {"tip cut off by the outline itself",
       {{{941, 617}, {779, 1395}, {842, 1094}, {930, 339}}, {{314, 1030}, {1069, 1453}, {371, 825}}},
       1500},
      {"tip cut off, the other outline crossing it twice",
       {{{1094, 718}, {564, 1301}, {1383, 876}},
        {{253, 693}, {1071, 1447}, {1329, 546}, {1178.3422405631961, 1088.0034107595991}}},
       1500},
      {"two sharp triangles",
       {{{846, 2}, {1267, 1125}, {588, 498}}, {{1394, 872}, {89, 47}, {1293, 806}, {1069, 932}}},
       1500},
      {"tip cut off while combining",
       {{{567, 675}, {947, 1171}, {339, 353}, {90, 867}},
        {{214, 1101}, {1312, 537}, {526, 1340}, {1311, 771}, {151, 816}, {1384, 893}, {505, 989}, {514, 321}}},
       1500},
      {"hairline tip",
       {{{63.19771836766386, 70.522266988214696},
         {186, 75},
         {62.959923622334024, 70.518687561556732},
         {174, 70},
         {97, 134}},
        {{94, 94}, {42, 44}, {170, 82}}},
       200},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Owned p = pathOf(c.polys);
    expectSameRegionWithoutCrossings(p.get(), c.size);
  }
}
TEST(RemoveIntersections, SimpleOutlinesUnchanged) {
  Owned p = pathOf({rect(10, 20, 110, 70)});
  std::vector<TFPoint> before = pointsOf(p->GetSubPathAt(0));
  EXPECT_EQ(Path_RemoveIntersections(p.get()), p.get());
  ASSERT_EQ(p->GetNumSubPath(), 1);
  std::vector<TFPoint> after = pointsOf(p->GetSubPathAt(0));
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(GetDist(after[i], before[i]), 0, 1e-9);

  // A square inside another stays two nested outlines.
  Owned nested = pathOf({rect(0, 0, 100, 100), rect(45, 45, 55, 55)});
  Path_RemoveIntersections(nested.get());
  ASSERT_EQ(nested->GetNumSubPath(), 2);
  EXPECT_NEAR(std::fabs(region::signedArea(region::flatten(nested.get())[0])), 10000, 1e-6);
  EXPECT_NEAR(std::fabs(region::signedArea(region::flatten(nested.get())[1])), 100, 1e-6);
}

// A figure of eight becomes its two loops, each with a node at the crossing.
TEST(RemoveIntersections, FigureOfEightGivesTwoLoops) {
  Owned p = pathOf({{{0, 0}, {100, 100}, {100, 0}, {0, 100}}});
  Path_RemoveIntersections(p.get());
  ASSERT_EQ(p->GetNumSubPath(), 2);
  region::Outline o = region::flatten(p.get());
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(p->GetSubPathAt(i)->IsClosed());
    EXPECT_TRUE(hasNodeAt(p->GetSubPathAt(i), {50, 50}));
    EXPECT_NEAR(std::fabs(region::signedArea(o[(size_t)i])), 2500, 1e-6);
  }
  EXPECT_EQ(properCrossings(o), 0);
  EXPECT_TRUE(region::insideEvenOdd(o, {10, 50}));
  EXPECT_TRUE(region::insideEvenOdd(o, {90, 50}));
  EXPECT_FALSE(region::insideEvenOdd(o, {50, 10}));
}

// Two overlapping squares in one path: the overlap cancels, leaving the two
// L-shaped parts.
TEST(RemoveIntersections, OverlappingSquaresGiveTwoLShapes) {
  Owned p = pathOf({rect(0, 0, 100, 100), rect(50, 50, 150, 150)});
  Path_RemoveIntersections(p.get());
  ASSERT_EQ(p->GetNumSubPath(), 2);
  region::Outline o = region::flatten(p.get());
  for (const region::Polygon &l : o) {
    EXPECT_NEAR(std::fabs(region::signedArea(l)), 7500, 1e-3); // meeting points in single precision
    EXPECT_EQ(l.size(), 7u);                                   // six corners and the closing node
  }
  EXPECT_EQ(properCrossings(o), 0);
  EXPECT_TRUE(region::insideEvenOdd(o, {25, 25}));
  EXPECT_FALSE(region::insideEvenOdd(o, {75, 75}));
  EXPECT_TRUE(region::insideEvenOdd(o, {125, 125}));
}

// Random closed polygons (up to three, each crossing itself and the others
// at will, about half of them with corners sharper than 5 degrees): the
// cleaned path has no crossings and the same even-odd region.
TEST(RemoveIntersections, RandomPolygonsKeepTheirRegion) {
  int sharp = 0;
  for (int iter = 0; iter < 300; ++iter) {
    region::Random r((unsigned)iter + 5000);
    Owned p = std::make_unique<TPath>();
    int subs = r.integer(1, 3);
    double size = r.integer(0, 1) ? 200 : 1500;
    for (int s = 0; s < subs; ++s) {
      int n = r.integer(3, 9);
      p->MoveTo({r.real(0, size), r.real(0, size)});
      for (int k = 1; k < n; ++k) p->LineTo({r.real(0, size), r.real(0, size)});
      p->ClosePath();
    }
    p->UpdateBBox();
    bool spike = false;
    for (const region::Polygon &poly : region::flatten(p.get())) {
      for (size_t i = 0; i < poly.size(); ++i) {
        TFPoint a = poly[(i + poly.size() - 1) % poly.size()], b = poly[i], c = poly[(i + 1) % poly.size()];
        double d = std::fabs(std::atan2(a.y - b.y, a.x - b.x) - std::atan2(c.y - b.y, c.x - b.x));
        if (std::min(d, 2 * M_PI - d) < 5 * M_PI / 180) spike = true;
      }
    }
    sharp += spike ? 1 : 0;
    SCOPED_TRACE(testing::Message() << "iteration " << iter);
    expectSameRegionWithoutCrossings(p.get(), size);
  }
  EXPECT_GT(sharp, 100);
}

// A curve that loops across itself: the loop becomes an outline of its own,
// with the rest of the shape another.
TEST(RemoveIntersections, CurveLoopingAcrossItselfGivesTwoOutlines) {
  Owned p = std::make_unique<TPath>();
  p->MoveTo({0, 0});
  p->CurveTo({300, 200}, {-100, 200}, {200, 0});
  p->ClosePath();
  p->UpdateBBox();
  expectSameRegionWithoutCrossings(p.get(), 200);
  EXPECT_EQ(p->GetNumSubPath(), 2);
}

// Random closed outlines of wildly looping curves (control points anywhere)
// and lines.
TEST(RemoveIntersections, RandomLoopingCurvesKeepTheirRegion) {
  for (int iter = 0; iter < 24; ++iter) {
    region::Random r((unsigned)iter + 7000);
    Owned p = std::make_unique<TPath>();
    int subs = r.integer(1, 2);
    double size = r.integer(0, 1) ? 200 : 1500;
    auto point = [&] { return TFPoint{r.real(0, size), r.real(0, size)}; };
    for (int s = 0; s < subs; ++s) {
      TFPoint start = point();
      p->MoveTo(start);
      for (int k = r.integer(1, 4); k > 0; --k) {
        if (r.integer(0, 1)) {
          p->LineTo(point());
        } else {
          TFPoint c1 = point(), c2 = point();
          p->CurveTo(c1, c2, point());
        }
      }
      TFPoint c1 = point(), c2 = point();
      p->CurveTo(c1, c2, start);
      p->ClosePath();
    }
    p->UpdateBBox();
    SCOPED_TRACE(testing::Message() << "iteration " << iter);
    expectSameRegionWithoutCrossings(p.get(), size);
  }
}

// A fuzzer's path (fuzz/regressions/pathbool): crossings judged from one
// passage kept while their twin, judged from the other, was dropped, and the
// loop search then read the freed twin. Finishing cleanly under the address
// sanitizer, with finite nodes, is the check.
TEST(RemoveIntersections, HostileSubPathsFinishWithFiniteNodes) {
  auto bits = [](uint32_t b) {
    float f;
    memcpy(&f, &b, sizeof f);
    return static_cast<double>(f);
  };
  Owned p = std::make_unique<TPath>();
  p->MoveTo({0, 0});
  p->LineTo({1.125, 3072.375});
  p->MoveTo({100, 100});
  p->LineTo({200, 100});
  p->LineTo({200, 192.375});
  p->MoveTo({32.75, 2048.375});
  p->MoveTo({32.75, 2048.375});
  p->MoveTo({32.75, 2048.75});
  p->MoveTo({32.375, 1024.75});
  p->MoveTo({96, 128.125});
  p->MoveTo({bits(0x01900104), bits(0xb0019001)});
  p->MoveTo({-2559.5, -508});
  p->CurveTo({0, 0}, {0, 0}, {0, 0});
  p->ClosePath();
  p->UpdateBBox();
  ASSERT_EQ(Path_RemoveIntersections(p.get()), p.get());
  for (int s = 0; s < p->GetNumSubPath(); ++s) {
    const TSubPath *sub = p->GetSubPathAt(s);
    for (int n = 0; n < sub->GetNumNodes(); ++n) {
      EXPECT_TRUE(std::isfinite(sub->GetPoint(n).x) && std::isfinite(sub->GetPoint(n).y));
    }
  }
}

} // namespace

namespace {

// How often the flattened outline winds round q (counter-clockwise up).
int windingOf(const region::Outline &o, TFPoint q) {
  int w = 0;
  for (const region::Polygon &poly : o) {
    for (size_t i = 0, n = poly.size(); i < n; ++i) {
      const TFPoint &a = poly[i], &b = poly[(i + 1) % n];
      if ((a.y > q.y) == (b.y > q.y)) continue;
      const double x = a.x + (q.y - a.y) * (b.x - a.x) / (b.y - a.y);
      if (q.x < x) w += b.y > a.y ? 1 : -1;
    }
  }
  return w;
}

// Resolves p and checks on a 60 x 60 grid that the even-odd region of the
// result is the nonzero region of the input, and that the result crosses
// nowhere.
void expectNonzeroRegion(TPath *p, double size) {
  region::Outline in = region::flatten(p);
  ASSERT_TRUE(Path_NonzeroOutline(p));
  region::Outline out = region::flatten(p);
  auto nonzero = [](const region::Outline &o, TFPoint q) { return windingOf(o, q) != 0; };
  EXPECT_EQ(regionMismatches(in, out, size, 60, nonzero), 0);
  EXPECT_EQ(properCrossings(out, size / 1000), 0);
}

Poly starPoints(int corners, int step, TFPoint c, double radius) {
  Poly p;
  for (int k = 0; k < corners; ++k) {
    const double a = M_PI / 2 + 2 * M_PI * k * step / corners;
    p.push_back({c.x + radius * std::cos(a), c.y + radius * std::sin(a)});
  }
  return p;
}

Poly reversed(Poly p) { return Poly(p.rbegin(), p.rend()); }

} // namespace

TEST(NonzeroOutline, WindingRegionsTable) {
  struct Case {
    const char *name;
    std::vector<Poly> polys;
    TFPoint filled, empty; // a point inside the region, one outside it
  } cases[] = {
      {"five-pointed star", {starPoints(5, 2, {100, 100}, 90)}, {100, 100}, {5, 5}},
      {"seven-pointed star", {starPoints(7, 3, {100, 100}, 90)}, {100, 100}, {5, 5}},
      {"star turning clockwise", {reversed(starPoints(5, 2, {100, 100}, 90))}, {100, 100}, {5, 5}},
      {"figure of eight", {{{0, 0}, {100, 100}, {100, 0}, {0, 100}}}, {10, 50}, {50, 10}},
      {"squares turning alike", {rect(0, 0, 100, 100), rect(50, 50, 150, 150)}, {75, 75}, {125, 25}},
      {"squares turning apart", {rect(0, 0, 100, 100), reversed(rect(50, 50, 150, 150))}, {25, 25}, {75, 75}},
      {"ring with a hole", {rect(0, 0, 100, 100), reversed(rect(30, 30, 70, 70))}, {10, 10}, {50, 50}},
      {"ring filled", {rect(0, 0, 100, 100), rect(30, 30, 70, 70)}, {50, 50}, {150, 150}},
      {"boxes overlapping along their sides",
       {rect(0, 0, 20, 20), rect(10, 0, 30, 20), rect(20, 0, 40, 20), rect(30, 0, 50, 20), rect(40, 0, 60, 20)},
       {35, 10},
       {35, 30}},
      {"star over a square turning apart",
       {starPoints(5, 2, {100, 100}, 90), reversed(rect(60, 60, 140, 140))},
       {100, 100},
       {100, 135}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Owned p = pathOf(c.polys);
    expectNonzeroRegion(p.get(), 200);
    region::Outline out = region::flatten(p.get());
    EXPECT_TRUE(region::insideEvenOdd(out, c.filled));
    EXPECT_FALSE(region::insideEvenOdd(out, c.empty));
  }
}

// Random closed polygons, curves and lines, up to three, crossing
// themselves and each other, turning either way.
TEST(NonzeroOutline, RandomOutlinesKeepTheirNonzeroRegion) {
  for (int iter = 0; iter < 80; ++iter) {
    region::Random r((unsigned)iter + 9000);
    Owned p = std::make_unique<TPath>();
    const double size = r.integer(0, 1) ? 200 : 1500;
    auto point = [&] { return TFPoint{r.real(0, size), r.real(0, size)}; };
    const bool curves = iter % 4 == 0;
    for (int s = r.integer(1, curves ? 2 : 3); s > 0; --s) {
      p->MoveTo(point());
      for (int k = r.integer(2, curves ? 4 : 8); k > 0; --k) {
        if (curves && r.integer(0, 1)) {
          TFPoint c1 = point(), c2 = point();
          p->CurveTo(c1, c2, point());
        } else {
          p->LineTo(point());
        }
      }
      p->ClosePath();
    }
    p->UpdateBBox();
    SCOPED_TRACE(testing::Message() << "iteration " << iter);
    expectNonzeroRegion(p.get(), size);
  }
}

TEST(NonzeroOutline, RefusesOutlinesTooComplex) {
  Owned p = std::make_unique<TPath>();
  for (int s = 0; s <= maxNonzeroSegments / 4; ++s) {
    const double x = s % 100, y = s / 100;
    p->MoveTo({x, y});
    p->LineTo({x + 2, y});
    p->LineTo({x + 2, y + 2});
    p->LineTo({x, y + 2});
    p->ClosePath();
  }
  p->UpdateBBox();
  EXPECT_FALSE(Path_NonzeroOutline(p.get()));
  EXPECT_FALSE(Path_NonzeroOutline(nullptr));
}
