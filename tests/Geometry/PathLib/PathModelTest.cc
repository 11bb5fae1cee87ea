#include <gtest/gtest.h>

#include <memory>

#include "ErrorCapture.h"
#include "Geometry/PathLib/TPath.h"
#include "GeometryTestUtil.h"
#include "PathTestUtil.h"
#include "util/gmem.h"

namespace {

using Pts = std::vector<TFPoint>;
using Ints = std::vector<int>;

TEST(SubPathConstruction, NodeFlags) {
  TSubPath s;
  EXPECT_EQ(s.GetCapacity(), 32);
  EXPECT_EQ(s.GetNumNodes(), 0);
  s.MoveTo({0, 0});
  s.LineTo({10, 0});
  s.CurveTo({12, 2}, {12, 8}, {10, 10});
  s.LineTo({0, 10});
  s.ClosePath();
  EXPECT_EQ(flagsOf(&s), (Ints{0x41, 0x42, 0x44, 0x45, 0x43, 0x42, 0x42}));
  EXPECT_EQ(s.IsClosed(), 1);
  EXPECT_EQ(s.CountSegments(), 4);
  EXPECT_EQ(s.GetPoint(6), (TFPoint{0, 0}));
  EXPECT_EQ(s.IsSmooth(1), 0);
}

TEST(SubPathConstruction, FirstCallsAndLaterMoves) {
  TSubPath a;
  a.LineTo({3, 4}); // on an empty sub-path: the move node
  EXPECT_EQ(flagsOf(&a), (Ints{0x41}));
  a.MoveTo({5, 5}); // one move node only: a line
  EXPECT_EQ(flagsOf(&a), (Ints{0x41, 0x42}));

  TPath p;
  p.CurveTo({1, 1}, {2, 2}, {3, 0}); // starts at its first control point
  ASSERT_EQ(p.GetNumSubPath(), 1);
  EXPECT_EQ(pointsOf(p.GetSubPathAt(0)), (Pts{{1, 1}, {1, 1}, {2, 2}, {3, 0}}));
  EXPECT_EQ(typesOf(p.GetSubPathAt(0)), (Ints{1, 4, 5, 3}));
  p.MoveTo({9, 9}); // a new sub-path each time
  p.LineTo({9, 10});
  EXPECT_EQ(p.GetNumSubPath(), 2);
  TPath q;
  q.LineTo({1, 2});
  EXPECT_EQ(q.GetNumSubPath(), 1);
  EXPECT_EQ(q.NodeTypeAtIndex(0), nodeMove);
}

TEST(SubPathConstruction, ClosingGaps) {
  // Within 0.01: the last node moves onto the first, nothing is added.
  std::unique_ptr<TSubPath> near(polyline({{0, 0}, {10, 0}, {10, 10}, {0.005, 0.005}}));
  near->ClosePath();
  EXPECT_EQ(pointsOf(near.get()), (Pts{{0, 0}, {10, 0}, {10, 10}, {0, 0}}));
  EXPECT_TRUE(near->IsClosed());
  // Farther: a closing line, the fifth node of a four-point rectangle.
  std::unique_ptr<TSubPath> rect(polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  EXPECT_EQ(rect->GetNumNodes(), 5);
  EXPECT_EQ(rect->GetNode(4).flags, 0x42);

  // Close(1) with a gap under one unit closes without a node; UpdateBBox
  // then snaps the last node onto node 0.
  std::unique_ptr<TSubPath> gap(polyline({{0, 0}, {10, 0}, {10, 10}, {0.3, 0.4}}));
  gap->Close(1);
  EXPECT_EQ(gap->GetNumNodes(), 4);
  EXPECT_TRUE(gap->IsClosed());
  EXPECT_EQ(gap->GetPoint(3), (TFPoint{0.3, 0.4}));
  gap->UpdateBBox();
  EXPECT_EQ(gap->GetPoint(3), (TFPoint{0, 0}));
  // A gap of a unit or more gets the closing line.
  std::unique_ptr<TSubPath> wide(polyline({{0, 0}, {10, 0}, {10, 10}, {0.6, 0.8}}));
  wide->Close(1);
  EXPECT_EQ(wide->GetNumNodes(), 5);

  TSubPath empty;
  empty.ClosePath();
  EXPECT_FALSE(empty.IsClosed());
}

TEST(SubPathConstruction, OpeningDropsTheClosingSegment) {
  TPath p;
  p.AddEllipse({0, 0, 20, 10});
  TSubPath *e = p.GetSubPathAt(0);
  ASSERT_EQ(e->GetNumNodes(), 13);
  EXPECT_TRUE(e->IsClosed());
  e->Close(0);
  EXPECT_EQ(e->GetNumNodes(), 10); // the last curve, three nodes
  EXPECT_FALSE(e->IsClosed());
  std::unique_ptr<TSubPath> r(polygon({{0, 0}, {10, 0}, {10, 10}}));
  r->Close(0);
  EXPECT_EQ(r->GetNumNodes(), 3);
  EXPECT_EQ(r->GetNode(3).flags, 0x41); // outside: node 0
}

TEST(SubPathConstruction, Growth) {
  TSubPath s;
  s.MoveTo({0, 0});
  for (int i = 1; i <= 31; ++i) s.LineTo({(double)i, 0});
  EXPECT_EQ(s.GetNumNodes(), 32);
  EXPECT_EQ(s.GetCapacity(), 64);
  s.GrowPath();
  EXPECT_EQ(s.GetCapacity(), 96);
  EXPECT_EQ(s.GetPoint(31), (TFPoint{31, 0}));
}

// A sub-path never grows past 10000 nodes, so the encoded index of its last
// node never reaches the next sub-path's.
TEST(SubPathConstruction, RefusesNodesPastTheIndexRange) {
  zztest::ErrorCapture log;
  TPath p;
  p.MoveTo({0, 0});
  TSubPath *s = p.GetSubPathAt(0);
  for (int i = 1; i < 10000; ++i) p.LineTo({(double)i, 0});
  EXPECT_EQ(s->GetNumNodes(), 10000);
  EXPECT_EQ(log.count(), 0u);
  p.LineTo({1, 1});
  s->CurveTo({1, 1}, {2, 2}, {3, 3});
  p.ClosePath(); // the closing line does not fit either: stays open
  EXPECT_EQ(s->GetNumNodes(), 10000);
  EXPECT_FALSE(s->IsClosed());
  EXPECT_EQ(log.count(), 1u);
  EXPECT_TRUE(log.has("Sub-path has more than 10000 nodes; the rest is dropped"));
  p.MoveTo({5, 5});
  EXPECT_EQ(p.PointAtIndex(9999), (TFPoint{9999, 0}));
  EXPECT_EQ(p.PointAtIndex(10000), (TFPoint{5, 5}));
  EXPECT_EQ(p.GetNextNode(9999), -1);
  std::unique_ptr<TSubPath> two(polyline({{0, 0}, {1, 1}}));
  s->Append(two.get(), 0, 1);
  EXPECT_EQ(s->GetNumNodes(), 10000);
  // An array handed over whole is cut to the range as well.
  auto *nodes = (TPathNode *)gmallocn(10001, sizeof(TPathNode));
  for (int i = 0; i < 10001; ++i) nodes[i] = {(double)i, 1, (unsigned short)(i ? 0x42 : 0x41)};
  TSubPath big;
  big.SetNodes(nodes, 10001);
  EXPECT_EQ(big.GetNumNodes(), 10000);
  EXPECT_EQ(log.count(), 2u); // once per sub-path
}

TEST(SubPathAccess, OutsideIndices) {
  std::unique_ptr<TSubPath> s(polyline({{1, 2}, {3, 4}}));
  for (int i : {-1, 2, 100000}) {
    EXPECT_EQ(s->GetPoint(i), TFPoint()) << i;
    EXPECT_EQ(s->GetNodeType(i), -1) << i;
    EXPECT_EQ(s->IsSelected(i), 0) << i;
    EXPECT_EQ(s->IsSymetric(i), 0) << i;
    EXPECT_EQ(s->IsSmooth(i), 0) << i;
    EXPECT_EQ(s->GetNode(i).x, 1) << i; // node 0
    s->SetPoint({9, 9}, i);
    s->SetNodeType(3, i);
    s->SetNode({7, 7, 0x42}, i);
  }
  EXPECT_EQ(pointsOf(s.get()), (Pts{{1, 2}, {3, 4}}));
  TSubPath empty;
  EXPECT_EQ(empty.GetNode(0).flags, 0);
  s->SetNodeType(0x1D, 1); // type 5, and bits 8-15 are not kept
  EXPECT_EQ(s->GetNode(1).flags, 0x45);
  s->SetNode({8, 8, 0x43}, 1);
  EXPECT_EQ(s->GetNode(1).flags, 0x43);
}

TEST(SubPathAccess, CopyDupAndSetNodes) {
  std::unique_ptr<TSubPath> s(polygon({{0, 0}, {10, 0}, {10, 10}}));
  s->UpdateBBox();
  std::unique_ptr<TSubPath> d(s->Dup());
  EXPECT_EQ(pointsOf(d.get()), pointsOf(s.get()));
  EXPECT_EQ(flagsOf(d.get()), flagsOf(s.get()));
  EXPECT_TRUE(d->IsClosed());
  EXPECT_EQ(d->GetBBox(), s->GetBBox());
  EXPECT_EQ(d->GetCapacity(), 32);
  d->SetPoint({5, 5}, 1);
  EXPECT_EQ(s->GetPoint(1), (TFPoint{10, 0})); // deep copy

  auto *nodes = (TPathNode *)gmallocn(2, sizeof(TPathNode));
  nodes[0] = {1, 1, 0x41};
  nodes[1] = {2, 2, 0x42};
  d->SetNodes(nodes, 2);
  EXPECT_EQ(d->GetNumNodes(), 2);
  EXPECT_EQ(d->GetCapacity(), 2);
  EXPECT_TRUE(d->IsClosed()); // closed state unchanged
  d->LineTo({3, 3});
  EXPECT_EQ(d->GetCapacity(), 34);
}

TEST(SubPathAccess, AppendClipsToTheSource) {
  std::unique_ptr<TSubPath> a(polyline({{0, 0}, {1, 0}})), src(polyline({{5, 5}, {6, 6}, {7, 7}}));
  a->Append(src.get(), 1, 99); // past the source's nodes: clipped
  EXPECT_EQ(pointsOf(a.get()), (Pts{{0, 0}, {1, 0}, {6, 6}, {7, 7}}));
  EXPECT_EQ(a->GetCapacity(), 4);
  a->Append(src.get(), -5, 0);
  EXPECT_EQ(a->GetNumNodes(), 5);
  EXPECT_EQ(a->GetNode(4).flags, 0x41); // copied as it is
  a->Append(src.get(), 2, 1);           // nothing, but the last node becomes a corner
  a->Append(nullptr, 0, 3);
  EXPECT_EQ(a->GetNumNodes(), 5);
}

TEST(SubPathNavigation, NextAndPreviousEndNodes) {
  TSubPath s; // 0 move, 1 line, 2-4 curve, 5 line back to the start
  s.MoveTo({0, 0});
  s.LineTo({10, 0});
  s.CurveTo({12, 2}, {12, 8}, {10, 10});
  s.ClosePath();
  ASSERT_EQ(s.GetNumNodes(), 6);
  EXPECT_EQ(s.GetNextNode(0), 1);
  EXPECT_EQ(s.GetNextNode(1), 4);
  EXPECT_EQ(s.GetNextNode(2), 4);
  EXPECT_EQ(s.GetNextNode(3), 4);
  EXPECT_EQ(s.GetNextNode(4), 0); // the closing node stands for node 0
  EXPECT_EQ(s.GetNextNode(5), -1);
  EXPECT_EQ(s.GetPrevNode(4), 1);
  EXPECT_EQ(s.GetPrevNode(3), 1);
  EXPECT_EQ(s.GetPrevNode(2), 1);
  EXPECT_EQ(s.GetPrevNode(0), 4); // round the closing segment
  EXPECT_EQ(s.GetPrevNode(-1), -1);
  EXPECT_EQ(s.GetPrevNode(6), -1);
  EXPECT_EQ(s.GetNextNode(10001), 4); // reduced modulo 10000
  s.Close(0);
  EXPECT_EQ(s.GetPrevNode(0), -1);
  EXPECT_EQ(s.GetNextNode(1), 4);

  // A malformed array ending in a control point is never read past.
  auto *nodes = (TPathNode *)gmallocn(2, sizeof(TPathNode));
  nodes[0] = {0, 0, 0x41};
  nodes[1] = {1, 1, 0x44};
  TSubPath bad;
  bad.SetNodes(nodes, 2);
  EXPECT_EQ(bad.GetNextNode(0), -1);
  EXPECT_EQ(bad.GetNextNode(1), -1);
}

TEST(SubPathBox, UpdateBBoxRules) {
  TSubPath dot;
  dot.MoveTo({4, 4});
  EXPECT_EQ(dot.UpdateBBox(), TFRect()); // one point: the zero box

  // A flat line gets twice the single-precision 0.005 across.
  std::unique_ptr<TSubPath> flat(polyline({{0, 1}, {10, 1}}));
  TFRect b = flat->UpdateBBox();
  EXPECT_EQ(b.x1, 0);
  EXPECT_EQ(b.x2, 10);
  EXPECT_EQ(b.y2 - b.y1, 0.0099999997764825821);
  std::unique_ptr<TSubPath> upright(polyline({{3, 0}, {3, 5}}));
  b = upright->UpdateBBox();
  EXPECT_EQ(b.x1, 3 - 0.004999999888241291);

  // Later end nodes pass through single precision; node 0 does not.
  std::unique_ptr<TSubPath> fine(polyline({{0.1, 0}, {0.3, 10}}));
  b = fine->UpdateBBox();
  EXPECT_EQ(b.x1, 0.1);
  EXPECT_EQ(b.x2, 0.30000001192092896);

  // Curves count with their extent, control points only in the extended box.
  TSubPath arch;
  arch.MoveTo({0, 0});
  arch.CurveTo({0, 10}, {10, 10}, {10, 0});
  b = arch.UpdateBBox();
  EXPECT_GT(b.y2, 7.4);
  EXPECT_LE(b.y2, 7.5);
  EXPECT_EQ(arch.ExtendedBBox(), (TFRect{0, 0, 10, 10}));

  // A closed sub-path: the last node snaps onto node 0 and its selection
  // moves there.
  std::unique_ptr<TSubPath> tri(polygon({{0, 0}, {10, 0}, {5, 8}}));
  tri->SetNode({0.001, 0.002, 0x4A}, 3);
  tri->UpdateBBox();
  EXPECT_EQ(tri->GetPoint(3), TFPoint());
  EXPECT_TRUE(tri->IsSelected(0));
  EXPECT_FALSE(tri->IsSelected(3));

  TSubPath empty;
  EXPECT_EQ(empty.UpdateBBox(), TFRect());
}

TEST(SubPathBox, TransformOffsetAndMappedBox) {
  std::unique_ptr<TSubPath> s(polyline({{0, 0}, {10, 0}, {10, 4}}));
  s->UpdateBBox();
  TXFormMatrix twice{2, 0, 0, 2};
  EXPECT_EQ(s->XformedBBox(&twice), (TFRect{0, 0, 20, 8}));
  EXPECT_EQ(s->GetPoint(1), (TFPoint{10, 0})); // unchanged
  std::unique_ptr<TSubPath> line(polyline({{0, 3}, {10, 3}}));
  EXPECT_EQ(line->XformedBBox(nullptr), (TFRect{0, 2.5, 10, 3.5})); // at least 1 x 1
  TSubPath empty;
  EXPECT_EQ(empty.XformedBBox(&twice), TFRect());

  s->OffsetBy({1, 2});
  EXPECT_EQ(s->GetPoint(2), (TFPoint{11, 6}));
  EXPECT_EQ(s->GetBBox(), (TFRect{1, 2, 11, 6}));
  s->Transform(&twice);
  EXPECT_EQ(s->GetPoint(2), (TFPoint{22, 12}));
  EXPECT_EQ(s->GetBBox(), (TFRect{2, 4, 22, 12}));
}

TEST(Path, IndexEncoding) {
  TPath p;
  for (int k = 0; k < 3; ++k) {
    p.MoveTo({0, (double)k});
    for (int i = 1; i < 5; ++i) p.LineTo({(double)i, (double)k});
  }
  EXPECT_EQ(p.PointAtIndex(20003), (TFPoint{3, 2})); // node 3 of sub-path 2
  EXPECT_EQ(p.NodeTypeAtIndex(20003), nodeLine);
  EXPECT_EQ(p.NodeTypeAtIndex(10000), nodeMove);
  EXPECT_EQ(p.GetNextNode(20003), 20004);
  EXPECT_EQ(p.GetPrevNode(10001), 10000);
  EXPECT_EQ(p.GetNextNode(20004), -1);
  for (int bad : {-1, 5, 30000, 2147483647}) {
    EXPECT_EQ(p.NodeTypeAtIndex(bad), -1) << bad;
    EXPECT_EQ(p.PointAtIndex(bad), TFPoint()) << bad;
    EXPECT_EQ(p.GetNextNode(bad), -1) << bad;
  }
  EXPECT_EQ(p.GetSubPathAt(2)->GetPoint(4), (TFPoint{4, 2}));
  EXPECT_EQ(p.GetSubPathAt(3), nullptr);
  EXPECT_EQ(p.GetSubPathAt(-1), nullptr);
  EXPECT_EQ(p.CountSegments(), 12);
}

TEST(Path, ShapesAndClosedState) {
  TPath a, b;
  a.AddRectangle({0, 0, 10, 20});
  b.AddRectangle({10, 20, 0, 0}); // corners swapped: the same sub-path
  EXPECT_EQ(pointsOf(a.GetSubPathAt(0)), pointsOf(b.GetSubPathAt(0)));
  EXPECT_EQ(pointsOf(a.GetSubPathAt(0)), (Pts{{0, 0}, {10, 0}, {10, 20}, {0, 20}, {0, 0}}));
  EXPECT_EQ(a.IsClosed(), 0); // a new path stays 0 until recomputed
  a.UpdateBBox();
  EXPECT_EQ(a.IsClosed(), 1);
  EXPECT_EQ(a.GetBBox(), (TFRect{0, 0, 10, 20}));

  TPath e;
  e.AddEllipse({0, 0, 20, 10});
  TSubPath *s = e.GetSubPathAt(0);
  ASSERT_EQ(s->GetNumNodes(), 13);
  const double kx = 0.55228475 * 10, ky = 0.55228475 * 5;
  EXPECT_EQ(pointsOf(s), (Pts{{20, 5},
                              {20, 5 + ky},
                              {10 + kx, 10},
                              {10, 10},
                              {10 - kx, 10},
                              {0, 5 + ky},
                              {0, 5},
                              {0, 5 - ky},
                              {10 - kx, 0},
                              {10, 0},
                              {10 + kx, 0},
                              {20, 5 - ky},
                              {20, 5}}));
  EXPECT_TRUE(s->IsClosed());
}

TEST(Path, BoxesAndSubPathLists) {
  TPath p;
  p.MoveTo({50, 50}); // one point: dropped by UpdateBBox
  p.MoveTo({0, 0});
  p.LineTo({10, 0}); // flat but long: kept
  p.AddRectangle({20, 20, 30, 25});
  p.MoveTo({40, 40});
  p.LineTo({40.01, 40.01}); // no larger than 0.02 both ways: dropped
  EXPECT_EQ(p.GetNumSubPath(), 4);
  TFRect b = p.UpdateBBox();
  EXPECT_EQ(p.GetNumSubPath(), 2);
  EXPECT_EQ(b.x1, 0);
  EXPECT_EQ(b.y2, 25);
  EXPECT_EQ(p.IsClosed(), 0);

  std::unique_ptr<TSubPath> tri(polygon({{100, 100}, {110, 100}, {105, 108}}));
  tri->UpdateBBox();
  p.InsertSubPath(tri.release(), -3); // a negative index inserts at the front
  EXPECT_EQ(p.GetSubPathAt(0)->GetPoint(0), (TFPoint{100, 100}));
  EXPECT_EQ(p.GetBBox().x2, 110);
  p.InsertSubPath(nullptr, 0);
  EXPECT_EQ(p.GetNumSubPath(), 3);

  std::unique_ptr<TSubPath> taken(p.DetachSubPathAt(1));
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(p.IsClosed(), 1); // the triangle and the rectangle remain
  EXPECT_EQ(p.DetachSubPathAt(7), nullptr);
  EXPECT_EQ(p.DetachSubPathAt(-1), nullptr);
  EXPECT_EQ(p.RecalcBBox(), (TFRect{20, 20, 110, 108}));
  p.AppendSubPath(taken.get()); // a copy; boxes not touched
  EXPECT_EQ(p.GetNumSubPath(), 3);
  EXPECT_EQ(p.GetBBox(), (TFRect{20, 20, 110, 108}));
  p.Close(0);
  EXPECT_EQ(p.IsClosed(), 0);

  TPath q;
  q.AppendPath(&p);
  EXPECT_EQ(q.GetNumSubPath(), 3);
  q.AppendPath(&q); // itself: each sub-path once more
  EXPECT_EQ(q.GetNumSubPath(), 6);
  EXPECT_EQ(q.IsEmpty(), 0);
  TPath none;
  EXPECT_EQ(none.IsEmpty(), 1);
  none.Close(0);
  EXPECT_EQ(none.IsClosed(), 1);
  EXPECT_EQ(none.XformedBBox(nullptr), TFRect());
  EXPECT_EQ(none.UpdateBBox(), TFRect());

  std::unique_ptr<TPath> d(p.Dup());
  EXPECT_EQ(d->GetNumSubPath(), 3);
  EXPECT_EQ(d->GetBBox(), p.GetBBox());
  d->OffsetBy({1, 1});
  EXPECT_EQ(d->GetBBox().x1, 21);
  EXPECT_EQ(p.GetSubPathAt(0)->GetPoint(0), (TFPoint{100, 100}));
  TXFormMatrix half{0.5, 0, 0, 0.5};
  d->Transform(&half);
  EXPECT_EQ(d->GetSubPathAt(0)->GetPoint(0), (TFPoint{50.5, 50.5}));
  EXPECT_EQ(d->GetBBox().x2, 55.5);
}

} // namespace
