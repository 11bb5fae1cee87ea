#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "Geometry/PathLib/PathBoolean.h"
#include "Geometry/PathLib/SubPathNesting.h"
#include "Geometry/PathLib/TIntersectionPoint.h"
#include "Geometry/PathLib/TPath.h"
#include "PathTestUtil.h"
#include "RegionCheck.h"
#include "util/GList.h"

namespace {

using Poly = std::vector<TFPoint>;
using Owned = std::unique_ptr<TPath>;

Poly rect(double x1, double y1, double x2, double y2) { return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}; }

// A path of closed polygons, turned by angle about the origin and moved.
Owned pathOf(const std::vector<Poly> &polys, double angle = 0, TFPoint offset = {0, 0}) {
  auto p = std::make_unique<TPath>();
  double c = std::cos(angle), s = std::sin(angle);
  for (const Poly &poly : polys) {
    for (size_t i = 0; i < poly.size(); ++i) {
      TFPoint q{poly[i].x * c - poly[i].y * s + offset.x, poly[i].x * s + poly[i].y * c + offset.y};
      if (i == 0) {
        p->MoveTo(q);
      } else {
        p->LineTo(q);
      }
    }
    p->ClosePath();
  }
  p->UpdateBBox();
  return p;
}

double area(const TPath *p) { return region::orientedArea(region::flatten(p)); }

// The nodes of a closed outline (the closing node left out) are the given
// corners within tol, in some order.
void expectCorners(const TSubPath *s, const Poly &want, double tol) {
  ASSERT_EQ(s->GetNumNodes(), (int)want.size() + 1);
  for (TFPoint w : want) {
    bool found = false;
    for (int i = 0; i + 1 < s->GetNumNodes() && !found; ++i) found = GetDist(s->GetPoint(i), w) < tol;
    EXPECT_TRUE(found) << w.x << " " << w.y;
  }
}

bool finite(const TPath *p) {
  for (int i = 0; i < p->GetNumSubPath(); ++i) {
    const TSubPath *s = p->GetSubPathAt(i);
    for (int k = 0; k < s->GetNumNodes(); ++k) {
      if (!std::isfinite(s->GetPoint(k).x) || !std::isfinite(s->GetPoint(k).y)) return false;
    }
  }
  return true;
}

struct Check {
  double want = 0, got = 0, boxArea = 0;
  int bad = 0, tested = 0;
};

// The operation on copies of a and b against even-odd sampling of the
// inputs: the result's shoelace area against a grid count, and membership
// at sample points farther than margin from both inputs' outlines.
Check checkOperation(int op, const TPath *a, const TPath *b, int grid, double margin) {
  region::Outline oa = region::flatten(a), ob = region::flatten(b);
  Owned ca(a->Dup()), cb(b->Dup());
  Owned res(GetPathWithOperation(op, ca.get(), cb.get()));
  region::Outline orr = region::flatten(res.get());
  region::Box box;
  box.add(oa);
  box.add(ob);
  auto in = [&](TFPoint q) {
    bool ia = region::insideEvenOdd(oa, q), ib = region::insideEvenOdd(ob, q);
    return op == pathOpUnion ? ia || ib : ia && ib;
  };
  Check c;
  c.want = region::gridArea(box, grid, in);
  c.got = region::orientedArea(orr);
  c.boxArea = (box.x2 - box.x1) * (box.y2 - box.y1);
  for (int i = 0; i < 50; ++i) {
    for (int j = 0; j < 50; ++j) {
      TFPoint q{box.x1 + (i + 0.5) * (box.x2 - box.x1) / 50, box.y1 + (j + 0.5) * (box.y2 - box.y1) / 50};
      if (region::distToOutline(oa, q) < margin || region::distToOutline(ob, q) < margin) continue;
      ++c.tested;
      if (region::insideEvenOdd(orr, q) != in(q)) ++c.bad;
    }
  }
  return c;
}

TEST(PathBoolean, SquaresTable) {
  struct Case {
    const char *name;
    std::vector<Poly> a, b;
    int unionOutlines;
    double unionArea;
    int intersectionOutlines;
    double intersectionArea;
  } cases[] = {
      {"disjoint", {rect(0, 0, 100, 100)}, {rect(200, 0, 300, 100)}, 2, 20000, 0, 0},
      {"small inside big", {rect(0, 0, 100, 100)}, {rect(45, 45, 55, 55)}, 1, 10000, 1, 100},
      {"big around small", {rect(45, 45, 55, 55)}, {rect(0, 0, 100, 100)}, 1, 10000, 1, 100},
      {"square in a ring's hole",
       {rect(0, 0, 300, 300), rect(100, 100, 200, 200)},
       {rect(130, 130, 170, 170)},
       3,
       90000 - 10000 + 1600,
       0,
       0},
      // No meeting points: each placeholder finds no container, so both
      // (coincident) squares are kept.
      {"identical", {rect(0, 0, 100, 100)}, {rect(0, 0, 100, 100)}, 2, 20000, 0, 0},
      // The same for a square that fills a ring's hole exactly: the hole
      // finds no container in b and stays; the square's innermost
      // container is a's outer outline, so it counts as inside a.
      {"hole filled exactly",
       {rect(0, 0, 300, 300), rect(100, 100, 200, 200)},
       {rect(100, 100, 200, 200)},
       2,
       80000,
       1,
       10000},
      {"offset by half", {rect(0, 0, 100, 100)}, {rect(50, 50, 150, 150)}, 1, 17500, 1, 2500},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (int op : {pathOpUnion, pathOpIntersection}) {
      Owned a = pathOf(c.a), b = pathOf(c.b);
      Owned res(op == pathOpUnion ? Path_Union(a.get(), b.get()) : Path_Intersection(a.get(), b.get()));
      EXPECT_EQ(res->GetNumSubPath(), op == pathOpUnion ? c.unionOutlines : c.intersectionOutlines);
      // Meeting points are found in single precision.
      EXPECT_NEAR(area(res.get()), op == pathOpUnion ? c.unionArea : c.intersectionArea, 1e-3);
    }
  }
}

TEST(PathBoolean, OffsetSquaresOutlines) {
  Owned a = pathOf({rect(0, 0, 100, 100)}), b = pathOf({rect(50, 50, 150, 150)});
  Owned u(Path_Union(a.get(), b.get()));
  ASSERT_EQ(u->GetNumSubPath(), 1);
  expectCorners(u->GetSubPathAt(0),
                {{0, 0}, {100, 0}, {100, 50}, {150, 50}, {150, 150}, {50, 150}, {50, 100}, {0, 100}}, 1e-4);
  EXPECT_EQ(u->GetSubPathAt(0)->Direction(), 0);
  Owned i(Path_Intersection(a.get(), b.get()));
  ASSERT_EQ(i->GetNumSubPath(), 1);
  // The inputs already hold nodes at the meeting points, and beside them at
  // 0.9999 of the segments before; the cleanup merges such pairs halfway.
  expectCorners(i->GetSubPathAt(0), {{50, 50}, {100, 50}, {100, 100}, {50, 100}}, 0.01);
}

// The rings of the offset squares: each holds both records; where the first
// square enters the second the record is flagged 9, the other 6.
TEST(PathBoolean, MarkingOfOffsetSquares) {
  Owned a = pathOf({rect(0, 0, 100, 100)}), b = pathOf({rect(50, 50, 150, 150)});
  GList *relA = NormalizeSubPaths(a.get()), *relB = NormalizeSubPaths(b.get());
  GList *records = GetIntersectionPoints(a.get(), b.get());
  MakeIntersectionPointList(a.get(), b.get(), records);
  ASSERT_EQ(records->getLength(), 2);
  EXPECT_NE(GetFirstUnionOutputPoint(a.get(), b.get(), records, firstPathKey), nullptr);
  MarkIntersectionPointList(a.get(), b.get(), relA, relB, records);
  for (int k = 0; k < 2; ++k) {
    auto *p = (TIntersectionPoint *)records->get(k);
    EXPECT_EQ(p->Next1(), records->get(1 - k));
    EXPECT_EQ(p->Next2(), records->get(1 - k));
    bool firstEnters = std::fabs(p->Point().x - 100) < 1e-9 && std::fabs(p->Point().y - 50) < 1e-9;
    EXPECT_EQ(p->Flags() & ipSideMask, firstEnters ? 9u : 6u);
  }
  // The four traversals from the same marks; the differences come out
  // clockwise, walking the subtracted outline backwards.
  double areas[5] = {0, 17500, 2500, -7500, -7500};
  for (int op = pathOpUnion; op <= pathOpFirstMinusSecond; ++op) {
    Owned r(TraverseIntersectionPointList(a.get(), b.get(), records, op));
    EXPECT_NEAR(area(r.get()), areas[op], 1e-9) << "operation " << op;
  }
  DeleteIPArray(records);
  DeleteIRArray(relA);
  DeleteIRArray(relB);
}

// Inputs smaller than 720 units are scaled for the work and come back at
// their place, with a selected node at every meeting point; larger ones are
// not scaled at all.
TEST(PathBoolean, InputsComeBackInPlace) {
  Owned a = pathOf({rect(1000, 2000, 1010, 2010)}), b = pathOf({rect(1005, 2005, 1015, 2015)});
  Owned u(Path_Union(a.get(), b.get()));
  ASSERT_EQ(a->GetNumSubPath(), 1);
  const TSubPath *sa = a->GetSubPathAt(0), *sb = b->GetSubPathAt(0);
  ASSERT_EQ(sa->GetNumNodes(), 7);
  std::set<std::pair<double, double>> want = {{1000, 2000}, {1010, 2000}, {1010, 2005},
                                              {1010, 2010}, {1005, 2010}, {1000, 2010}};
  std::set<std::pair<double, double>> got;
  for (int k = 0; k < 6; ++k) {
    TFPoint p = sa->GetPoint(k);
    got.insert({std::round(p.x * 1e6) / 1e6, std::round(p.y * 1e6) / 1e6});
    EXPECT_NEAR(p.x, std::round(p.x), 1e-9);
    EXPECT_NEAR(p.y, std::round(p.y), 1e-9);
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(a->CountSelectedNodes(), 2);
  EXPECT_EQ(b->CountSelectedNodes(), 2);
  EXPECT_EQ(sb->GetNumNodes(), 7);
  TFRect box = u->GetBBox();
  EXPECT_NEAR(box.x1, 1000, 1e-9);
  EXPECT_NEAR(box.y2, 2015, 1e-9);
  EXPECT_NEAR(area(u.get()), 175, 1e-6);

  Owned big = pathOf({rect(0, 0, 800, 800)}), other = pathOf({rect(400, 400, 1200, 1200)});
  Owned bu(Path_Union(big.get(), other.get()));
  // Not scaled: the old corners exactly, the meeting points added.
  const TSubPath *s = big->GetSubPathAt(0);
  ASSERT_EQ(s->GetNumNodes(), 7);
  std::set<std::pair<double, double>> exact;
  for (int k = 0; k < 6; ++k) exact.insert({s->GetPoint(k).x, s->GetPoint(k).y});
  EXPECT_EQ(exact,
            (std::set<std::pair<double, double>>{{0, 0}, {800, 0}, {800, 400}, {800, 800}, {400, 800}, {0, 800}}));
  EXPECT_NEAR(area(bu.get()), 2 * 640000 - 400 * 400, 1e-6);
}

// An outline smaller than 5 units both ways at the working scale is dropped:
// two 100-unit squares are worked on at 7.2 times their size, where a
// 0.5 x 0.5 overlap measures 3.6 and a 1 x 1 one 7.2.
TEST(PathBoolean, SliverResultsDropped) {
  Owned a = pathOf({rect(0, 0, 100, 100)}), b = pathOf({rect(99.5, 99.5, 199.5, 199.5)});
  Owned i(Path_Intersection(a.get(), b.get()));
  EXPECT_EQ(i->GetNumSubPath(), 0);
  Owned c = pathOf({rect(0, 0, 100, 100)}), d = pathOf({rect(99, 99, 199, 199)});
  Owned j(Path_Intersection(c.get(), d.get()));
  EXPECT_EQ(j->GetNumSubPath(), 1);
  EXPECT_NEAR(area(j.get()), 1, 1e-3);
}

// Small redaction areas beside a page-sized one: inputs that span 720 units
// or more are not scaled, and the 5-unit cleanup must not take them.
TEST(PathBoolean, ThinRegionsBesidePageSizedOnesKept) {
  const double page = 612 * 792;
  struct Case {
    const char *name;
    std::vector<Poly> small;
    double unionArea, intersectionArea;
  } cases[] = {
      {"3 x 3 square off the page", {rect(700, 700, 703, 703)}, page + 9, 0},
      {"3 x 3 square over the page corner", {rect(610, 790, 613, 793)}, page + 9 - 4, 4},
      {"3-unit strip across the page", {rect(-100, 400, 800, 403)}, page + 3 * (100 + 188), 3 * 612},
      {"3-unit strip beside the page", {rect(620, 0, 623, 792)}, page + 3 * 792, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (int op : {pathOpUnion, pathOpIntersection}) {
      Owned a = pathOf({rect(0, 0, 612, 792)}), b = pathOf(c.small);
      Owned r(GetPathWithOperation(op, a.get(), b.get()));
      EXPECT_NEAR(area(r.get()), op == pathOpUnion ? c.unionArea : c.intersectionArea, 0.02);
      // The callers' order: the small one cleaned and united with the page.
      if (op != pathOpUnion) continue;
      Owned p = pathOf({rect(0, 0, 612, 792)}), q = pathOf(c.small);
      Path_RemoveIntersections(q.get());
      Owned u(Path_Union(p.get(), q.get()));
      EXPECT_NEAR(area(u.get()), c.unionArea, 0.02);
    }
  }
}

// Inputs of no extent give a defined result (no scale of 720 / 0).
TEST(PathBoolean, InputsOfNoExtent) {
  Owned pa = pathOf({{{5, 5}, {5, 5}, {5, 5}}}), pb = pathOf({{{5, 5}, {5, 5}}});
  for (int op : {pathOpUnion, pathOpIntersection}) {
    Owned a(pa->Dup()), b(pb->Dup());
    Owned r(GetPathWithOperation(op, a.get(), b.get()));
    EXPECT_TRUE(finite(r.get()));
    EXPECT_NEAR(area(r.get()), 0, 1e-9);
    EXPECT_TRUE(finite(a.get()));
  }
  // A line of no height beside a square leaves the square.
  Owned line = pathOf({{{0, 0}, {100, 0}}}), sq = pathOf({rect(0, 10, 50, 60)});
  Owned u(Path_Union(line.get(), sq.get()));
  EXPECT_NEAR(area(u.get()), 2500, 1e-6);
  Owned one = pathOf({{{3, 3}, {3, 3}, {3, 3}, {3, 3}}});
  Path_RemoveIntersections(one.get());
  EXPECT_TRUE(finite(one.get()));
}

// Degenerate, zero-area, self-touching and coincident inputs: some result,
// never a crash or a hang.
TEST(PathBoolean, BadInputGivesSomeResult) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  std::vector<std::vector<Poly>> inputs = {
      {},
      {{{10, 10}}},
      {{{0, 0}, {50, 50}}},
      {{{0, 0}, {50, 0}, {100, 0}}},                                  // no area
      {{{0, 0}, {100, 0}, {50, 50}, {100, 100}, {0, 100}, {50, 50}}}, // touches itself
      {{{0, 0}, {100, 100}, {100, 0}, {0, 100}}},                     // bow tie
      {rect(0, 0, 100, 100), rect(0, 0, 100, 100)},                   // the same outline twice
      {rect(0, 0, 100, 100), rect(0, 0, 100, 50)},                    // sharing three sides
      {{{0, 0}, {100, 0}, {100, 0}, {100, 0}, {100, 100}, {0, 100}}}, // repeated points
      {{{0, 0}, {nan, 0}, {100, 100}}},
      {{{0, 0}, {inf, 0}, {100, 100}}},
      {{{0, 0}, {1e30, 0}, {1e30, 1e30}}},
      {{{0, 0}, {1e-9, 0}, {1e-9, 1e-9}, {0, 1e-9}}},
      {rect(-1e6, -1e6, 1e6, 1e6), rect(0, 0, 1e-3, 1e-3)},
  };
  Owned square = pathOf({rect(20, 20, 80, 80)});
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "input " << i);
    for (const TPath *other : {square.get(), pathOf(inputs[i]).release()}) {
      for (int op = pathOpUnion; op <= pathOpIntersection; ++op) {
        Owned a = pathOf(inputs[i]), b(other->Dup());
        Owned r(GetPathWithOperation(op, a.get(), b.get()));
        EXPECT_TRUE(finite(r.get()));
      }
      if (other != square.get()) delete other;
    }
    Owned c = pathOf(inputs[i]);
    EXPECT_EQ(Path_RemoveIntersections(c.get()), c.get());
    EXPECT_TRUE(finite(c.get()));
  }
  // One path given as both operands.
  Owned same = pathOf({rect(0, 0, 10, 10)});
  Owned r(Path_Union(same.get(), same.get()));
  EXPECT_NE(r, nullptr);
  Owned n(Path_Union(nullptr, same.get()));
  EXPECT_EQ(n->GetNumSubPath(), 0);
}

// Touching, sharing edges, vertices on edges and nesting, each turned and
// moved so that the touches are no longer exact, with the operands both
// ways round.
TEST(PathBoolean, TouchingShapesMatchSampling) {
  struct Case {
    const char *name;
    std::vector<Poly> a, b;
  } cases[] = {
      {"shared edge", {rect(0, 0, 100, 100)}, {rect(100, 0, 200, 100)}},
      {"part of an edge", {rect(0, 0, 100, 100)}, {rect(100, 50, 200, 150)}},
      {"vertex on an edge", {rect(0, 0, 100, 100)}, {{{100, 50}, {150, 0}, {200, 50}, {150, 100}}}},
      {"corners", {rect(0, 0, 100, 100)}, {rect(100, 100, 200, 200)}},
      {"inside touching", {rect(0, 0, 100, 100)}, {rect(0, 25, 50, 75)}},
      {"collinear overlap", {rect(0, 0, 100, 100)}, {rect(50, 0, 150, 100)}},
      {"shared corner", {rect(0, 0, 100, 100)}, {{{0, 0}, {150, 40}, {40, 150}}}},
      {"hole partly filled", {rect(0, 0, 300, 300), rect(100, 100, 200, 200)}, {rect(100, 100, 150, 200)}},
      {"vertex through a corner", {rect(0, 0, 100, 100)}, {{{50, -50}, {100, 0}, {150, 50}, {50, 50}}}},
      {"edge across a vertex", {rect(0, 0, 100, 100)}, {{{80, -20}, {120, 20}, {120, 60}, {80, 60}}}},
      {"nested three deep", {rect(0, 0, 300, 300), rect(50, 50, 250, 250)}, {rect(100, 100, 200, 200)}},
  };
  const struct {
    double angle;
    TFPoint offset;
  } placements[] = {{0, {0, 0}}, {0.3, {13.7, -8.1}}, {1.1, {-420.5, 377.25}}};
  for (const Case &c : cases) {
    for (const auto &pl : placements) {
      for (int swap = 0; swap < 2; ++swap) {
        Owned a = pathOf(swap ? c.b : c.a, pl.angle, pl.offset), b = pathOf(swap ? c.a : c.b, pl.angle, pl.offset);
        for (int op : {pathOpUnion, pathOpIntersection}) {
          SCOPED_TRACE(testing::Message() << c.name << " angle " << pl.angle << " swap " << swap << " op " << op);
          Check k = checkOperation(op, a.get(), b.get(), 300, 3);
          EXPECT_NEAR(k.got, k.want, 0.01 * k.boxArea);
          EXPECT_EQ(k.bad, 0);
        }
      }
    }
  }
}

// Random quadrilaterals, polygons, curved outlines and rings, small (scaled
// up for the work) and page-sized.
TEST(PathBoolean, RandomShapesMatchSampling) {
  region::Random rnd(12345);
  for (int iter = 0; iter < 40; ++iter) {
    double size = rnd.integer(0, 1) ? 300 : 2000;
    int ka = rnd.integer(0, 3), kb = rnd.integer(0, 3);
    region::Random shapes((unsigned)iter * 7 + 1);
    Owned a(region::randomShape(shapes, ka, size)), b(region::randomShape(shapes, kb, size));
    for (int op : {pathOpUnion, pathOpIntersection}) {
      SCOPED_TRACE(testing::Message() << "iteration " << iter << " kinds " << ka << " " << kb << " op " << op);
      Check k = checkOperation(op, a.get(), b.get(), 200, size / 100);
      EXPECT_NEAR(k.got, k.want, 0.01 * k.boxArea);
      EXPECT_EQ(k.bad, 0);
    }
  }
}

// The callers' sequence: each quadrilateral cleaned of self-crossings, then
// united with the union of those before.
TEST(PathBoolean, CallersSequenceOfQuadrilaterals) {
  struct Case {
    int kind, count;
  } cases[] = {{0, 1}, {1, 2}, {0, 10}, {1, 10}, {2, 10}, {3, 10}, {0, 100}, {1, 100}, {2, 100}, {3, 100}, {2, 1000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " count " << c.count);
    region::Random rnd(777u + (unsigned)(c.count + c.kind));
    double lineAngle = rnd.real(0, M_PI);
    std::vector<region::Outline> quads;
    std::vector<region::Box> boxes;
    TPath *u = nullptr;
    for (int i = 0; i < c.count; ++i) {
      TPath *q = region::randomQuad(rnd, c.kind, lineAngle);
      quads.push_back(region::flatten(q));
      boxes.emplace_back();
      boxes.back().add(quads.back());
      EXPECT_EQ(Path_RemoveIntersections(q), q);
      if (!u) {
        u = q;
        continue;
      }
      TPath *next = Path_Union(u, q);
      delete u;
      delete q;
      u = next;
    }
    region::Outline ou = region::flatten(u);
    region::Box box;
    for (const region::Outline &o : quads) box.add(o);
    auto in = [&](TFPoint p) {
      for (size_t i = 0; i < quads.size(); ++i) {
        const region::Box &b = boxes[i];
        if (p.x >= b.x1 && p.x <= b.x2 && p.y >= b.y1 && p.y <= b.y2 && region::insideEvenOdd(quads[i], p)) return true;
      }
      return false;
    };
    double want = region::gridArea(box, 300, in), got = region::orientedArea(ou);
    EXPECT_NEAR(got, want, 0.01 * want + 0.002 * (box.x2 - box.x1) * (box.y2 - box.y1));
    int bad = 0;
    for (int i = 0; i < 60; ++i) {
      for (int j = 0; j < 60; ++j) {
        TFPoint p{box.x1 + (i + 0.5) * (box.x2 - box.x1) / 60, box.y1 + (j + 0.5) * (box.y2 - box.y1) / 60};
        bool nearEdge = false;
        for (size_t k = 0; k < quads.size() && !nearEdge; ++k) {
          const region::Box &b = boxes[k];
          if (p.x < b.x1 - 1 || p.x > b.x2 + 1 || p.y < b.y1 - 1 || p.y > b.y2 + 1) continue;
          nearEdge = region::distToOutline(quads[k], p) < 1;
        }
        if (!nearEdge && region::insideEvenOdd(ou, p) != in(p)) ++bad;
      }
    }
    EXPECT_EQ(bad, 0);
    delete u;
  }
}

} // namespace
