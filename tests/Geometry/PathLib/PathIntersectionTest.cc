/*
 * Checks how two outlines are cut against each other, from single segments up to whole paths.
 * Plain segment crossing comes first, then curve crossing by halving, then the record that holds
 * one meeting, and last the path-level steps. Those steps run in a fixed order:
 * GetIntersectionPoints collects the meetings, MakeIntersectionPointList inserts them as nodes in
 * both paths and links them into rings, and DeleteIPArray ends the list's life. Paths are built
 * from polygons by a small helper, and most expected values are worked out by hand from round
 * coordinates.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "Geometry/PathLib/PathIntersectionPoints.h"
#include "Geometry/PathLib/TBezierCurve.h"
#include "Geometry/PathLib/TBezierIntersector.h"
#include "Geometry/PathLib/TIntersectionPoint.h"
#include "Geometry/PathLib/TPath.h"
#include "Geometry/TRadian.h"
#include "PathTestUtil.h"
#include "util/GList.h"

namespace {

using Pts = std::vector<TFPoint>;

// Each coordinate is compared by itself, so the distance between the points may exceed tol a
// little. A tol of 0 demands equal coordinates.
void expectNear(TFPoint a, TFPoint b, double tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
}

// The list hands back untyped pointers, so the cast is right only for lists filled with
// TIntersectionPoint. The result is borrowed and must not be deleted by the caller.
TIntersectionPoint *rec(GList *l, int i) { return (TIntersectionPoint *)l->get(i); }

// A path of closed polygons.
std::unique_ptr<TPath> pathOf(std::initializer_list<std::initializer_list<TFPoint>> polys) {
  // Inserting at the current count appends, so polygons keep the order they are written in and
  // sub-path numbers in the tests follow from it. The raw pointer from polygon() is left with the
  // path and is not deleted here.
  auto p = std::make_unique<TPath>();
  for (auto poly : polys) {
    TSubPath *s = polygon(poly);
    p->InsertSubPath(s, p->GetNumSubPath());
  }
  p->UpdateBBox();
  return p;
}

TEST(LinesIntersect, Table) {
  // The result is 0 for no meeting, 1 for a single point and 2 for segments on one line that
  // overlap. A segment of zero length lying on the other one also gives 2.
  struct Case {
    const char *name;
    TFPoint p1, p2, p3, p4;
    int result;
    TFPoint out;
  } cases[] = {
      {"crossing", {0, 0}, {10, 10}, {0, 10}, {10, 0}, 1, {5, 5}},
      {"end on the other's middle", {0, 0}, {10, 0}, {5, 5}, {5, 0}, 1, {5, 0}},
      {"ends within 0.5 meet at the first end", {0, 0}, {10, 0}, {10, 10}, {10, 0.3}, 1, {10, 0}},
      {"shared start", {0, 0}, {10, 0}, {0, 0}, {0, 10}, 1, {0, 0}},
      {"apart", {0, 0}, {10, 0}, {0, 5}, {10, 20}, 0, {0, 0}},
      {"crossing lines beyond the segments", {0, 0}, {10, 0}, {20, -5}, {20, 5}, 0, {0, 0}},
      {"parallel", {0, 0}, {10, 0}, {0, 5}, {10, 5}, 0, {0, 0}},
      {"collinear overlapping", {0, 0}, {10, 0}, {5, 0}, {15, 0}, 2, {0, 0}},
      {"zero length on the other", {5, 0}, {5, 0}, {5, -5}, {5, 5}, 2, {0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TFPoint out{-1, -1};
    EXPECT_EQ(lines_intersect(&out, c.p1, c.p2, c.p3, c.p4), c.result);
    // Only result 1 promises a point, so the {0, 0} in the other rows is filler and is never
    // compared.
    if (c.result == 1) expectNear(out, c.out, 1e-5);
  }
}

// t is the parameter on the first curve passed to intersect(), u the one on the second.
struct Meeting {
  TFPoint point;
  float t, u;
};

// Runs both curves over their full range 0 to 1 in a fresh intersector. Freshness matters: results
// pile up over calls, so the returned count equals the list's length only after the first call.
std::vector<Meeting> intersect(const TBezierCurve &a, const TBezierCurve &b) {
  TBezierIntersector meet;
  int n = meet.Intersect(&a, &b, 0, 1, 0, 1, 1);
  EXPECT_EQ(n, meet.NumberOfIntersectionPoints());
  std::vector<Meeting> v;
  for (int i = 0; i < meet.NumberOfIntersectionPoints(); ++i) {
    // The caller owns the record it gets, so each one is freed at the end of its turn once its
    // values are copied out.
    std::unique_ptr<TIntersectionPoint> p(meet.GetIntersectionPoint(i));
    v.push_back({p->Point(), p->Position1(), p->Position2()});
  }
  return v;
}

// Gives a straight piece in curve form, with the parameter proportional to the distance from a: a
// point a fifth of the way along has parameter 0.2.
TBezierCurve line(TFPoint a, TFPoint b) {
  TBezierCurve c;
  c.LineWith(a, b);
  return c;
}

// A meeting at parameter 0 of either piece is not reported, while one at parameter 1 is. Two
// pieces that share their starts therefore give nothing, and two that share their ends give one
// meeting at (1, 1). For the crossing off centre, x = 20 of 100 gives t = 0.2, and climbing from y
// = -10 to 0 out of 40 gives u = 0.25.
TEST(BezierIntersector, StraightSegments) {
  struct Case {
    const char *name;
    TFPoint a0, a3, b0, b3;
    std::vector<Meeting> want;
  } cases[] = {
      {"crossing at the middles", {0, 0}, {100, 100}, {0, 100}, {100, 0}, {{{50, 50}, 0.5f, 0.5f}}},
      {"crossing off centre", {0, 0}, {100, 0}, {20, -10}, {20, 30}, {{{20, 0}, 0.2f, 0.25f}}},
      {"shared start only", {0, 0}, {100, 0}, {0, 0}, {0, 100}, {}},
      {"start on the other's end", {100, 0}, {200, 0}, {100, 100}, {100, 0}, {}},
      {"shared end", {0, 0}, {100, 0}, {100, 100}, {100, 0}, {{{100, 0}, 1, 1}}},
      {"end on the other's middle", {50, 50}, {50, 0}, {0, 0}, {100, 0}, {{{50, 0}, 1, 0.5f}}},
      // Along a shared stretch only the end that lies on the other piece
      // meets it.
      {"collinear overlapping", {0, 0}, {100, 0}, {50, 0}, {150, 0}, {{{100, 0}, 1, 0.5f}}},
      {"collinear apart", {0, 0}, {100, 0}, {150, 0}, {250, 0}, {}},
      {"zero length", {5, 5}, {5, 5}, {0, 0}, {10, 10}, {}},
      {"other of zero length", {0, 0}, {10, 10}, {5, 5}, {5, 5}, {}},
      {"boxes apart", {0, 0}, {10, 0}, {0, 1}, {10, 1}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Meeting> got = intersect(line(c.a0, c.a3), line(c.b0, c.b3));
    // An ASSERT leaves the whole test, so a wrong count never leads to indexing past the shorter
    // vector, but the rows after it are not run either.
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      expectNear(got[i].point, c.want[i].point, 1e-4);
      EXPECT_NEAR(got[i].t, c.want[i].t, 1e-6);
      EXPECT_NEAR(got[i].u, c.want[i].u, 1e-6);
    }
  }
}

TEST(BezierIntersector, CurveMeetsLineTwice) {
  // y(t) = 300 t (1 - t) meets y = 50 at t = (1 -+ sqrt(1/3)) / 2; the line
  // from x = -10 to 110 passes x(t) = 100 t^2 (3 - 2 t) there.
  TBezierCurve arch({0, 0}, {0, 100}, {100, 100}, {100, 0});
  // The values are about 0.2113 and 0.7887, which put the meetings at x = 11.51 and 88.49.
  const double r = std::sqrt(1.0 / 3), ts[2] = {(1 - r) / 2, (1 + r) / 2};
  std::vector<Meeting> got = intersect(arch, line({-10, 50}, {110, 50}));
  ASSERT_EQ(got.size(), 2u);
  // The order in which halving finds the meetings is not relied on, so they are put in order along
  // the arch first.
  std::sort(got.begin(), got.end(), [](const Meeting &a, const Meeting &b) { return a.t < b.t; });
  for (int i = 0; i < 2; ++i) {
    double x = 100 * ts[i] * ts[i] * (3 - 2 * ts[i]);
    // Pieces are taken as chords once flat, so the points lie near the curve.
    EXPECT_NEAR(got[i].point.x, x, 1.5);
    EXPECT_NEAR(got[i].point.y, 50, 1e-9);
    EXPECT_NEAR(got[i].t, ts[i], 0.02);
    // u is held against the reported x and not the exact one, so this checks that point and
    // parameter agree: x = 11.51 would need u = 21.51 / 120 = 0.179.
    EXPECT_NEAR(got[i].u, (got[i].point.x + 10) / 120, 1e-5);
  }
}

// A curve whose control points lie on a line, against that line run
// backwards (a fuzzer's outline, fuzz/regressions/pathbool): halving reports
// every piece's end as a meeting, hundreds of them; at most the first and
// the last are kept, as two lines along each other meet at the ends of
// what they share.
TEST(BezierIntersector, SegmentsAlongEachOtherMeetAtTheStretchEnds) {
  // With both inner control points at x = 0, x(t) is 672 (1 - t)^3, so equal steps in t are very
  // unequal steps along the line. The 1e-8 offsets keep the curve from being exactly straight.
  TBezierCurve a({672, 0}, {0, 1e-8}, {0, -1e-8}, {0, 0});
  TBezierCurve b = line({0, 0}, {672, 0});
  std::vector<Meeting> got = intersect(a, b);
  ASSERT_GE(got.size(), 1u);
  ASSERT_LE(got.size(), 2u);
  for (const Meeting &m : got) EXPECT_NEAR(m.point.y, 0, 1e-6);
}

TEST(BezierIntersector, ListAccess) {
  TBezierIntersector meet;
  EXPECT_EQ(meet.NumberOfIntersectionPoints(), 0);
  TBezierCurve a = line({0, 0}, {10, 10}), b = line({0, 10}, {10, 0});
  EXPECT_EQ(meet.Intersect(&a, &b, 0, 1, 0, 1, 1), 1);
  // Indexes outside the list give null at both ends, so callers need no range check of their own.
  EXPECT_EQ(meet.GetIntersectionPoint(-1), nullptr);
  EXPECT_EQ(meet.GetIntersectionPoint(1), nullptr);
  std::unique_ptr<TIntersectionPoint> p(meet.GetIntersectionPoint(0));
  ASSERT_NE(p, nullptr);
  // Arms: the pieces' ends.
  EXPECT_EQ(p->VectorPointAtIndex(0), (TFPoint{0, 0}));
  EXPECT_EQ(p->VectorPointAtIndex(1), (TFPoint{10, 10}));
  EXPECT_EQ(p->VectorPointAtIndex(2), (TFPoint{0, 10}));
  EXPECT_EQ(p->VectorPointAtIndex(3), (TFPoint{10, 0}));
  // Sub-ranges map the piece's parameters onto the caller's.
  EXPECT_EQ(meet.Intersect(&a, &b, 0.5f, 1, 0, 0.5f, 1), 1);
  // The second call added to the list without emptying it, so its meeting is at index 1, although
  // the call returned just its own count of 1.
  std::unique_ptr<TIntersectionPoint> q(meet.GetIntersectionPoint(1));
  // The pieces cross at their middles: 0.5 + 0.5 x (1 - 0.5) = 0.75 on the first and 0 + 0.5 x 0.5
  // = 0.25 on the second.
  EXPECT_FLOAT_EQ(q->Position1(), 0.75f);
  EXPECT_FLOAT_EQ(q->Position2(), 0.25f);
  EXPECT_EQ(meet.Clear(), 1);
  EXPECT_EQ(meet.NumberOfIntersectionPoints(), 0);
  EXPECT_EQ(meet.GetIntersectionPoint(0), nullptr);
  EXPECT_EQ(meet.Init(), 1);
  EXPECT_EQ(meet.NumberOfIntersectionPoints(), 0);
}

TEST(IntersectionPoint, FieldsAndArms) {
  // Each pair is a node number and a parameter on the segment ending at that node. The float
  // position is their sum, and 30002 is node 2 of sub-path 3, as sub-paths are numbered in steps
  // of 10000.
  TIntersectionPoint p({30002, 0.25}, {7, 0.5});
  EXPECT_EQ(p.INode1(), 30002);
  EXPECT_EQ(p.INode2(), 7);
  EXPECT_FLOAT_EQ(p.Position1(), 30002.25f);
  EXPECT_FLOAT_EQ(p.Position2(), 7.5f);
  EXPECT_EQ(p.Coincidence(), &p);
  EXPECT_EQ(p.Flags(), 0u);
  EXPECT_EQ(p.Next1(), nullptr);
  // SetINode changes only the node.
  p.SetINode1(5);
  EXPECT_EQ(p.INode1(), 5);
  EXPECT_FLOAT_EQ(p.Position1(), 30002.25f);
  p.SetNodePosition2({10003, 0.75});
  EXPECT_EQ(p.INode2(), 10003);
  EXPECT_FLOAT_EQ(p.Position2(), 10003.75f);

  p.SetPoint({10, 10});
  p.SetVectorPoint({13, 14}, 0);
  p.SetVectorPoint({10, 10}, 1); // on the point: stays there
  p.SetVectorPoint({10, 0}, 2);
  p.SetVectorPoint({0, 10}, 3);
  // Arms have indexes 0 to 3. Writing outside that range is ignored, and reading outside it gives
  // the point itself.
  p.SetVectorPoint({99, 99}, 5);
  p.SetVectorPoint({99, 99}, -1);
  EXPECT_EQ(p.VectorPointAtIndex(4), (TFPoint{10, 10}));
  EXPECT_EQ(p.VectorPointAtIndex(-1), (TFPoint{10, 10}));
  // Each arm keeps its direction and is set to the given length. Arm 0 is (3, 4) from the point, 5
  // long, so at 20 it becomes (12, 16) and ends at (22, 26). Arm 1 has no direction and cannot be
  // stretched.
  p.CalcVectorPointWithDist(20, nullptr, nullptr);
  expectNear(p.VectorPointAtIndex(0), {22, 26}, 1e-5);
  expectNear(p.VectorPointAtIndex(1), {10, 10}, 0);
  expectNear(p.VectorPointAtIndex(2), {10, -10}, 1e-5);
  expectNear(p.VectorPointAtIndex(3), {-10, 10}, 1e-5);
}

// Identifiers mark twins: records made at once on several threads never
// share one.
TEST(IntersectionPoint, IdentifiersUniqueAcrossThreads) {
  constexpr int kThreads = 4, kEach = 20000;
  // Each thread appends to its own vector, so the pushes need no lock. The outer vector has its
  // full size before the threads start and must not grow while they run.
  std::vector<std::vector<int>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&ids, t] {
      for (int i = 0; i < kEach; ++i) ids[t].push_back(TIntersectionPoint({0, 0}, {0, 0}).Identifier());
    });
  }
  for (std::thread &t : threads) t.join();
  // A set drops repeats, so one shared identifier would make its size fall short of 80000.
  std::set<int> all;
  for (const auto &v : ids) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), (size_t)kThreads * kEach);
}

TEST(IntersectionPoints, SortsAnglesAndDistances) {
  // Stable: equal items keep their order.
  GList l;
  std::vector<std::unique_ptr<TIntersectionPoint>> keep;
  for (double t : {0.5, 0.25, 0.5, 0.75}) {
    keep.emplace_back(new TIntersectionPoint({1, t}, {2, 1 - t}));
    // The list only borrows the records; keep owns them and also remembers the order they were
    // made in.
    l.append(keep.back().get());
  }
  int mode = 1;
  SortPtrArray(&l, compareIntersectionPoint, &mode);
  EXPECT_EQ(rec(&l, 0), keep[1].get());
  EXPECT_EQ(rec(&l, 1), keep[0].get());
  EXPECT_EQ(rec(&l, 2), keep[2].get());
  EXPECT_EQ(rec(&l, 3), keep[3].get());
  // Mode 1 orders by the position on the first path, mode 2 by that on the second. The second
  // parameters are 1 - t, so keep[3] with 0.25 comes first and keep[1] with 0.75 last.
  mode = 2;
  SortPtrArray(&l, compareIntersectionPoint, &mode);
  EXPECT_EQ(rec(&l, 0), keep[3].get());
  EXPECT_EQ(rec(&l, 3), keep[1].get());
  // An unknown mode calls all records equal.
  mode = 9;
  EXPECT_EQ(compareIntersectionPoint(keep[0].get(), keep[1].get(), &mode), 0);

  // The reference first, then by decreasing angle from it.
  TRadian ref{0.0}, a{1.0}, b{-1.0};
  EXPECT_EQ(compareAngle(&ref, &a, &ref), 1);
  EXPECT_EQ(compareAngle(&a, &ref, &ref), -1);
  // Counted from the reference, -1 becomes about 5.28, which is larger than 1, so b goes ahead of
  // a. A result of 1 means here that the first argument goes first.
  EXPECT_EQ(compareAngle(&b, &a, &ref), 1); // -1 is 2 pi - 1 from the reference

  // 1 is a turn from +x towards +y, -1 the opposite turn, and 0 means the three points lie on one
  // line.
  EXPECT_EQ(IsCW({0, 0}, {1, 0}, {1, 1}), 1);
  EXPECT_EQ(IsCW({0, 0}, {1, 0}, {1, -1}), -1);
  EXPECT_EQ(IsCW({0, 0}, {1, 0}, {2, 0}), 0);

  auto sq = pathOf({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
  EXPECT_FLOAT_EQ(GetPositionDist(sq.get(), {1, 0.25}, {1, 0.75}), 0.5f);
  EXPECT_FLOAT_EQ(GetPositionDist(sq.get(), {2, 0.25}, {1, 0.75}), 0.5f); // neighbouring segments
  EXPECT_FLOAT_EQ(GetPositionDist(sq.get(), {1, 0.25}, {4, 0.75}), 0.5f); // round the closing node
  // These are two segments apart either way round, yet the result is 1: the distance is cut off
  // there.
  EXPECT_FLOAT_EQ(GetPositionDist(sq.get(), {1, 0.25}, {3, 0.25}), 1.0f);
}

TEST(IntersectionPoints, OverlappingSquaresMeetTwice) {
  auto a = pathOf({{{0, 0}, {100, 0}, {100, 100}, {0, 100}}});
  auto b = pathOf({{{50, 50}, {150, 50}, {150, 150}, {50, 150}}});
  GList *l = GetIntersectionPoints(a.get(), b.get());
  ASSERT_EQ(l->getLength(), 2);
  // a's right edge (node 2) meets b's bottom (node 1), a's top (3) b's left (4).
  int mode = 1;
  SortPtrArray(l, compareIntersectionPoint, &mode);
  expectNear(rec(l, 0)->Point(), {100, 50}, 1e-4);
  EXPECT_EQ(rec(l, 0)->INode1(), 2);
  EXPECT_EQ(rec(l, 0)->INode2(), 1);
  EXPECT_NEAR(rec(l, 0)->NodePosition1().y, 0.5, 1e-6);
  EXPECT_NEAR(rec(l, 0)->NodePosition2().y, 0.5, 1e-6);
  expectNear(rec(l, 1)->Point(), {50, 100}, 1e-4);
  EXPECT_EQ(rec(l, 1)->INode1(), 3);
  EXPECT_EQ(rec(l, 1)->INode2(), 4);
  // Arms are 20 long.
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(GetDist(rec(l, 0)->VectorPointAtIndex(k), rec(l, 0)->Point()), 20, 1e-4);

  // From here on INode1 and INode2 name the inserted nodes, no longer the segments that were hit.
  MakeIntersectionPointList(a.get(), b.get(), l);
  EXPECT_EQ(l->getLength(), 2); // no placeholders
  const TSubPath *sa = a->GetSubPathAt(0), *sb = b->GetSubPathAt(0);
  EXPECT_EQ(pointsOf(sa), (Pts{{0, 0}, {100, 0}, {100, 50}, {100, 100}, {50, 100}, {0, 100}, {0, 0}}));
  EXPECT_EQ(pointsOf(sb), (Pts{{50, 50}, {100, 50}, {150, 50}, {150, 150}, {50, 150}, {50, 100}, {50, 50}}));
  EXPECT_EQ(a->CountSelectedNodes(), 2);
  EXPECT_TRUE(sa->IsSelected(2) && sa->IsSelected(4));
  // The second record met b's segment 4, but the node inserted earlier at index 1 pushed it on to
  // 5.
  EXPECT_TRUE(sb->IsSelected(1) && sb->IsSelected(5));
  // Nodes point at the inserted ones; both rings hold both records.
  for (int i = 0; i < 2; ++i) {
    TIntersectionPoint *p = rec(l, i);
    expectNear(a->PointAtIndex(p->INode1()), p->Point(), 1e-4);
    expectNear(b->PointAtIndex(p->INode2()), p->Point(), 1e-4);
    // With two records in a ring, the next and the previous are both the other one.
    EXPECT_EQ(p->Next1(), rec(l, 1 - i));
    EXPECT_EQ(p->Prev1(), rec(l, 1 - i));
    EXPECT_EQ(p->Next2(), rec(l, 1 - i));
  }
  DeleteIPArray(l);
}

TEST(IntersectionPoints, IdenticalSquaresGivePlaceholdersOnly) {
  auto a = pathOf({{{0, 0}, {100, 0}, {100, 100}, {0, 100}}});
  auto b = pathOf({{{0, 0}, {100, 0}, {100, 100}, {0, 100}}});
  GList *l = GetIntersectionPoints(a.get(), b.get());
  EXPECT_EQ(l->getLength(), 0);
  MakeIntersectionPointList(a.get(), b.get(), l);
  ASSERT_EQ(l->getLength(), 2);
  // A placeholder names the first node of its sub-path on its own side and has -1 on the other. It
  // is a ring of one on its own path and has no link on the other path.
  EXPECT_EQ(rec(l, 0)->INode1(), 0);
  EXPECT_EQ(rec(l, 0)->INode2(), -1);
  EXPECT_EQ(rec(l, 0)->Next1(), rec(l, 0));
  EXPECT_EQ(rec(l, 0)->Prev1(), rec(l, 0));
  EXPECT_EQ(rec(l, 0)->Next2(), nullptr);
  EXPECT_EQ(rec(l, 1)->INode1(), -1);
  EXPECT_EQ(rec(l, 1)->INode2(), 0);
  EXPECT_EQ(rec(l, 1)->Next2(), rec(l, 1));
  EXPECT_EQ(a->CountSelectedNodes(), 0);
  DeleteIPArray(l);
}

TEST(IntersectionPoints, PlaceholdersForSubPathsThatMeetNothing) {
  auto a = pathOf({{{0, 0}, {10, 0}, {10, 10}, {0, 10}},
                   {{100, 0}, {200, 0}, {200, 100}, {100, 100}},
                   {{300, 0}, {310, 0}, {310, 10}, {300, 10}}});
  auto b = pathOf({{{150, 50}, {250, 50}, {250, 150}, {150, 150}}});
  GList *l = GetIntersectionPoints(a.get(), b.get());
  EXPECT_EQ(l->getLength(), 2);
  MakeIntersectionPointList(a.get(), b.get(), l);
  ASSERT_EQ(l->getLength(), 4);
  std::set<int> placeholders;
  for (int i = 0; i < l->getLength(); ++i) {
    TIntersectionPoint *p = rec(l, i);
    if (p->INode2() >= 0) {
      // This also rules out a placeholder for b's sub-path: it would have INode1 = -1, which
      // divides to 0 and not 1.
      EXPECT_EQ(p->INode1() / pathIndexBase, 1);
      continue;
    }
    placeholders.insert(p->INode1());
    EXPECT_EQ(p->Next1(), p);
  }
  EXPECT_EQ(placeholders, (std::set<int>{0, 20000}));
  DeleteIPArray(l);
}

// Two meetings on one segment split it from its start: at 0.25, then at
// (0.75 - 0.25) / 0.75 of what is left; one at 0.99995 goes in at 0.9999.
TEST(IntersectionPoints, NodeInsertionParameters) {
  auto a = pathOf({{{0, 0}, {100, 0}, {100, 100}, {0, 100}}});
  auto b = pathOf({{{-50, -50}, {50, -50}, {50, 50}, {-50, 50}}});
  auto *list = new GList();
  // The records are made by hand and out of order on purpose, 0.75 before 0.25, so inserting in
  // list order would give wrong splits.
  list->append(new TIntersectionPoint({1, 0.75}, {3, 0.5}));
  list->append(new TIntersectionPoint({1, 0.25}, {1, 0.5}));
  list->append(new TIntersectionPoint({2, 0.99995}, {2, 0.25}));
  MakeIntersectionPointList(a.get(), b.get(), list);
  Pts pa = pointsOf(a->GetSubPathAt(0));
  // Four corners and the closing node make five points, and the three insertions bring them to
  // eight.
  ASSERT_EQ(pa.size(), 8u);
  expectNear(pa[1], {25, 0}, 1e-4);
  expectNear(pa[2], {75, 0}, 1e-3); // 25 + 0.6667 x 75
  expectNear(pa[3], {100, 0}, 0);
  expectNear(pa[4], {100, 99.99}, 1e-3);
  EXPECT_EQ(rec(list, 0)->INode1(), 1); // sorted by node 1 when the rings were made
  EXPECT_EQ(rec(list, 1)->INode1(), 2);
  // Two nodes went in on segment 1 before it, so the node for segment 2 lands at index 4.
  EXPECT_EQ(rec(list, 2)->INode1(), 4);
  // The float positions keep their values from before the insertion.
  EXPECT_FLOAT_EQ(rec(list, 1)->Position1(), 1.75f);
  EXPECT_EQ(a->CountSelectedNodes(), 3);
  EXPECT_EQ(b->CountSelectedNodes(), 3);
  // One ring through all three on each path.
  EXPECT_EQ(rec(list, 0)->Next1(), rec(list, 1));
  EXPECT_EQ(rec(list, 2)->Next1(), rec(list, 0));
  DeleteIPArray(list);
}

// A vertex of one outline touching the other from outside is no crossing;
// an edge through the other is.
TEST(IntersectionPoints, TouchesAreDropped) {
  struct Case {
    const char *name;
    // An initializer_list does not own its points. The arrays behind these rows live as long as
    // cases, so a copy of b must not outlive the table.
    std::initializer_list<TFPoint> b;
    // For the vertex poking in, the edges leaving (90, 50) cross x = 100 at y = 41.67 and 58.33,
    // hence two records.
    int records;
  } cases[] = {
      {"vertex on an edge from outside", {{100, 50}, {150, 0}, {200, 50}, {150, 100}}, 0},
      {"corners touching", {{100, 100}, {200, 100}, {200, 200}, {100, 200}}, 0},
      {"vertex poking in", {{90, 50}, {150, 0}, {200, 50}, {150, 100}}, 2},
      {"edge through", {{50, 40}, {150, 40}, {150, 60}, {50, 60}}, 2},
      // Its upper edge crosses the right one at (100, 55) a third of a
      // degree off parallel, its lower one the bottom near the corner.
      {"sharp corner poking in along an edge", {{99.7, 5}, {100.3, -95}, {200, -95}, {200, 105}, {100.3, 105}}, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto a = pathOf({{{0, 0}, {100, 0}, {100, 100}, {0, 100}}});
    auto b = std::make_unique<TPath>();
    b->InsertSubPath(polygon(c.b), 0);
    b->UpdateBBox();
    GList *l = GetIntersectionPoints(a.get(), b.get());
    EXPECT_EQ(l->getLength(), c.records);
    // Both paths have a single sub-path, number 0, so every record counts there and none on number
    // 1.
    EXPECT_EQ(CountIntersectionPointsOnSubpath(l, 0, 0), c.records);
    EXPECT_EQ(CountIntersectionPointsOnSubpath(l, 1, 1), 0);
    DeleteIPArray(l);
  }
}

} // namespace
