// Properties over random curves and paths (fixed seeds), and random node
// arrays that no operation may read or write past.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "Geometry/PathLib/TBezierCurve.h"
#include "Geometry/PathLib/TPath.h"
#include "GeometryTestUtil.h"
#include "PathTestUtil.h"
#include "util/GList.h"
#include "util/gmem.h"

namespace {

// All randomness comes from gen, so the order and number of draws decide every later case of a
// test: one extra draw shifts all that follow under the same seed. The braces in point() draw x
// before y, whereas the arguments in curve() sit in parentheses, so the language leaves open which
// draw becomes which control point.
struct Random {
  std::mt19937 gen;
  explicit Random(unsigned seed) : gen(seed) {}
  double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); }
  // Both ends can come up, unlike real(), whose upper end is excluded; integer(0, 1) is therefore
  // an even coin toss.
  int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); }
  TFPoint point(double r = 500) { return {real(-r, r), real(-r, r)}; }
  TBezierCurve curve() { return TBezierCurve(point(), point(), point(), point()); }
};

// The curve by the Bernstein form.
TFPoint bernstein(const TBezierCurve &c, double t) {
  // The four weights sum to 1 and are worked out apart from the curve class, so its results have
  // something independent to be held against. At t = 0.5 they are 0.125, 0.375, 0.375 and 0.125.
  double s = 1 - t, b0 = s * s * s, b1 = 3 * s * s * t, b2 = 3 * s * t * t, b3 = t * t * t;
  return {b0 * c.p0.x + b1 * c.p1.x + b2 * c.p2.x + b3 * c.p3.x, b0 * c.p0.y + b1 * c.p1.y + b2 * c.p2.y + b3 * c.p3.y};
}

// A random path of lines and curves, some sub-paths closed.
TPath *randomPath(Random &rnd) {
  // The caller owns the path; the tests below put it in a unique_ptr.
  auto *p = new TPath;
  int subs = rnd.integer(1, 4);
  for (int s = 0; s < subs; ++s) {
    p->MoveTo(rnd.point());
    // Twelve curves of three nodes each plus the move node make 37 nodes, more than the 32 a new
    // sub-path has room for, so growth is exercised too.
    int segs = rnd.integer(1, 12);
    for (int k = 0; k < segs; ++k) {
      if (rnd.integer(0, 1)) {
        p->LineTo(rnd.point());
      } else {
        p->CurveTo(rnd.point(), rnd.point(), rnd.point());
      }
    }
    if (rnd.integer(0, 1)) p->ClosePath();
  }
  return p;
}

TEST(Properties, SplitHalvesMeetAndTraceTheCurve) {
  Random rnd(20240611);
  for (int n = 0; n < 200; ++n) {
    TBezierCurve c = rnd.curve();
    double t = rnd.real(0.05, 0.95);
    // The list and both halves belong to the caller. Deleting the list does not delete the curves,
    // hence the three deletes at the end of the loop.
    GList *parts = c.GetSplitedBezierAtT(t);
    auto *a = (TBezierCurve *)parts->get(0), *b = (TBezierCurve *)parts->get(1);
    EXPECT_EQ(a->p3, b->p0);
    EXPECT_EQ(a->p3, c.GetPointAtT(t));
    EXPECT_EQ(a->p0, c.p0);
    EXPECT_EQ(b->p3, c.p3);
    // A step of 0.125 is exact in binary, so u reaches 1 and both ends of each half are sampled.
    // With t = 0.4 and u = 0.5, the first half is compared with the whole curve at 0.2 and the
    // second at 0.7.
    for (double u = 0; u <= 1; u += 0.125) {
      TFPoint pa = a->GetPointAtT(u), ea = bernstein(c, t * u);
      TFPoint pb = b->GetPointAtT(u), eb = bernstein(c, t + (1 - t) * u);
      EXPECT_NEAR(pa.x, ea.x, 1e-9);
      EXPECT_NEAR(pa.y, ea.y, 1e-9);
      EXPECT_NEAR(pb.x, eb.x, 1e-9);
      EXPECT_NEAR(pb.y, eb.y, 1e-9);
    }
    delete a;
    delete b;
    delete parts;
  }
}

// The length comes from chords of pieces whose inner control points lie
// within 2 units of their midpoints: a little short of the true length, never
// longer than a fine polyline by more than rounding.
TEST(Properties, LengthAgreesWithAFinePolyline) {
  Random rnd(7);
  for (int n = 0; n < 200; ++n) {
    TBezierCurve c = rnd.curve();
    double poly = 0;
    const int steps = 20000;
    TFPoint prev = c.p0;
    for (int i = 1; i <= steps; ++i) {
      TFPoint q = bernstein(c, (double)i / steps);
      poly += std::hypot(q.x - prev.x, q.y - prev.y);
      prev = q;
    }
    double len = c.GetLength();
    EXPECT_LE(len, poly + 1e-6) << n;
    // A polyline of 1000 units allows a length down to 994.5; the fixed half unit keeps the bound
    // fair for short curves.
    EXPECT_GE(len, poly * 0.995 - 0.5) << n;
    // The parameter at half the length lies where the polyline is half done.
    double t = c.GetTAtLength(len / 2);
    // Stops here on a negative parameter, which would lie before the start of the curve.
    ASSERT_GE(t, 0);
    double part = 0;
    prev = c.p0;
    for (int i = 1; i <= steps; ++i) {
      TFPoint q = bernstein(c, t * i / steps);
      part += std::hypot(q.x - prev.x, q.y - prev.y);
      prev = q;
    }
    // For a polyline of 1000 units, the part up to t may be 11 units off 500.
    EXPECT_NEAR(part, poly / 2, poly * 0.01 + 1) << n;
  }
}

TEST(Properties, ReverseTwiceGivesThePathBack) {
  Random rnd(11);
  for (int n = 0; n < 100; ++n) {
    std::unique_ptr<TPath> p(randomPath(rnd));
    std::unique_ptr<TPath> q(p->Dup());
    for (int s = 0; s < q->GetNumSubPath(); ++s) {
      q->GetSubPathAt(s)->Reverse();
      q->GetSubPathAt(s)->Reverse();
    }
    for (int s = 0; s < p->GetNumSubPath(); ++s) {
      EXPECT_EQ(pointsOf(q->GetSubPathAt(s)), pointsOf(p->GetSubPathAt(s)));
      // Flags are compared as well as points, since a reversal also has to put the move, line,
      // curve and control types back on the right nodes.
      EXPECT_EQ(flagsOf(q->GetSubPathAt(s)), flagsOf(p->GetSubPathAt(s)));
      EXPECT_EQ(q->GetSubPathAt(s)->IsClosed(), p->GetSubPathAt(s)->IsClosed());
    }
  }
}

TEST(Properties, TransformThenInverseGivesThePathBack) {
  Random rnd(13);
  for (int n = 0; n < 100; ++n) {
    std::unique_ptr<TPath> p(randomPath(rnd));
    // Runs before Dup so that both copies start with their closing nodes snapped, tiny sub-paths
    // dropped and a box to compare at the end.
    p->UpdateBBox();
    std::unique_ptr<TPath> q(p->Dup());
    TXFormMatrix m{rnd.real(-3, 3), rnd.real(-3, 3), rnd.real(-3, 3), rnd.real(-3, 3)};
    double det = m.a * m.d - m.b * m.c;
    // A small determinant would magnify rounding in the inverse beyond the tolerances below. With
    // a = 2, b = 1, c = 0, d = 1 the determinant is 2 and the inverse is 0.5, -0.5, 0, 1.
    if (std::fabs(det) < 0.1) continue;
    TXFormMatrix inv{m.d / det, -m.b / det, -m.c / det, m.a / det};
    q->Transform(&m);
    q->Transform(&inv);
    ASSERT_EQ(q->GetNumSubPath(), p->GetNumSubPath());
    for (int s = 0; s < p->GetNumSubPath(); ++s) {
      TSubPath *a = p->GetSubPathAt(s), *b = q->GetSubPathAt(s);
      ASSERT_EQ(a->GetNumNodes(), b->GetNumNodes());
      for (int i = 0; i < a->GetNumNodes(); ++i) {
        EXPECT_NEAR(b->GetPoint(i).x, a->GetPoint(i).x, 1e-8);
        EXPECT_NEAR(b->GetPoint(i).y, a->GetPoint(i).y, 1e-8);
        EXPECT_EQ(b->GetNode(i).flags, a->GetNode(i).flags);
      }
    }
    // Looser than the 1e-8 for nodes, because the box takes end nodes through single precision.
    EXPECT_NEAR(q->GetBBox().x1, p->GetBBox().x1, 1e-3);
    EXPECT_NEAR(q->GetBBox().y2, p->GetBBox().y2, 1e-3);
  }
}

TEST(Properties, PositionsAndTravelAgree) {
  Random rnd(17);
  for (int n = 0; n < 100; ++n) {
    std::unique_ptr<TPath> p(randomPath(rnd));
    TSubPath *s = p->GetSubPathAt(0);
    double len = s->GetLength();
    if (len <= 0) continue;
    // At most 0.9 of the length, and the travel below adds at most 0.05, so the walk stays short
    // of the end.
    double at = rnd.real(0.1, 0.9) * len;
    TFPoint pos = s->GetPositionAtLength(at);
    EXPECT_NEAR(s->GetLengthBetweenPositions({0, 0}, pos), at, 1e-6 * len);
    // Forwards and back again lands where it started.
    double d = rnd.real(0, 0.05) * len;
    TFPoint start = s->PointAtPosition(pos, 0);
    TFPoint there = s->PointAtPosition(pos, d);
    TFPoint pathThere = p->PointAtPosition(pos, d);
    // Positions in sub-path 0 are the same for the path and the sub-path, as the encoded index
    // adds 10000 per sub-path.
    EXPECT_EQ(there, pathThere);
    TFPoint found = s->GetPositionByPoint(start, nullptr, 1, {0, 0});
    // A negative x means no hit. Points are compared rather than positions, since another stretch
    // passing within the tolerance of 1 may be the one found.
    if (found.x >= 0) {
      TFPoint q = s->PointAtPosition(found, 0);
      EXPECT_LT(std::hypot(q.x - start.x, q.y - start.y), 1 + 1e-9);
    }
  }
}

// Node arrays of any types and flags: every operation stays inside the
// array and ends.
TEST(Properties, RandomNodeArraysAreSafe) {
  Random rnd(23);
  for (int n = 0; n < 300; ++n) {
    TPath p;
    int subs = rnd.integer(1, 3);
    for (int s = 0; s < subs; ++s) {
      int count = rnd.integer(0, 12);
      // Asks for at least one node so that an empty array is still a real allocation. SetNodes
      // takes it over, and InsertSubPath in turn takes the sub-path.
      auto *nodes = (TPathNode *)gmallocn(count > 0 ? count : 1, sizeof(TPathNode));
      for (int i = 0; i < count; ++i) {
        TFPoint q = rnd.point(50);
        nodes[i] = {q.x, q.y, (unsigned short)rnd.integer(0, 0xFFFF)};
      }
      auto *sub = new TSubPath;
      sub->SetNodes(nodes, count);
      if (rnd.integer(0, 1)) sub->Close(1);
      p.InsertSubPath(sub, s);
    }
    TXFormMatrix m{1.5, 0, 0.2, 1};
    // Reaches from below zero to past the third sub-path: 20003 is node 3 of sub-path 2, while
    // 30000 and up belong to no sub-path here.
    int index = rnd.integer(-2, 30005);
    TFPoint pos{(double)index, rnd.real(-0.5, 1.5)};
    // Two runs in three skip both calls, so the operations also meet nodes that no box update has
    // snapped or dropped.
    switch (n % 6) {
    case 0: p.UpdateBBox(); break;
    case 1: p.RecalcBBox(); break;
    default: break;
    }
    p.GetLength();
    p.GetPositionAtLength(rnd.real(-10, 500));
    p.PointAtPosition(pos, rnd.real(-300, 300));
    p.TangentAtPosition(pos, rnd.real(-300, 300));
    p.GetLengthBetweenPositions(pos, {(double)rnd.integer(0, 30000), 0.5});
    p.GetPositionByPoint(rnd.point(50), &m, 5, {0, 0});
    p.HitNodeByPoint(rnd.point(50), &m, (unsigned)rnd.integer(0, 15), 5);
    p.HitEndNodeByPoint(rnd.point(50), nullptr, 5);
    p.NodeTypeAtIndex(index);
    p.PointAtIndex(index);
    p.GetNextNode(index);
    p.GetPrevNode(index);
    for (int s = 0; s < p.GetNumSubPath(); ++s) {
      TSubPath *sub = p.GetSubPathAt(s);
      TFPoint four[4];
      sub->GetBoundingPositions(four);
      sub->Direction();
      sub->TopmostNode();
      // The returned sub-paths are the caller's to delete, as are the list below and each piece in
      // it.
      std::unique_ptr<TSubPath> piece(sub->SplitAtPosition(pos));
      std::unique_ptr<TSubPath> broken(sub->BreakFromIndex(rnd.integer(-1, 12), rnd.integer(-1, 12)));
      GList *pieces = sub->GetSubpathsWithSelectedNodes();
      for (int i = 0; i < pieces->getLength(); ++i) delete (TSubPath *)pieces->get(i);
      delete pieces;
    }
    TFPoint pts[64];
    int k = p.GetSelectedPoints(pts, 64, rnd.integer(0, 1));
    // The clamp keeps the read within pts whatever count came back.
    p.MoveSelectedPoints(pts, k < 64 ? k : 64, rnd.integer(0, 1));
    // One edit per path, chosen at random; the reversal, box and length after it then walk
    // whatever nodes the edit left.
    switch (rnd.integer(0, 11)) {
    case 0: p.DeleteSelectedNodes(); break;
    case 1: p.ConvertSelectedNodesToCurve(); break;
    case 2: p.ConvertSelectedNodesToLine(); break;
    case 3: p.ChangeSelectedNodeHandles(rnd.integer(0, 1), rnd.integer(0, 1)); break;
    case 4: p.MakeSelectedNodesSmooth(1); break;
    case 5: p.MoveSelectedNodesBy({1, 1}); break;
    case 6: p.AddNodeAtPosition(pos); break;
    case 7: p.CutByLine(rnd.point(50), rnd.point(50), &m); break;
    case 8: p.RemoveOverlappedNodes(5); break;
    case 9: p.BreakAtSelectedNodes(); break;
    case 10: p.JoinSelectedNodes(); break;
    default: p.ConnectSelectedNodes(); break;
    }
    for (int s = 0; s < p.GetNumSubPath(); ++s) p.GetSubPathAt(s)->Reverse();
    p.UpdateBBox();
    p.GetLength();
  }
}

} // namespace
