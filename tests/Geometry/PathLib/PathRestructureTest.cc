/*
 * Exercises the operations of TSubPath and TPath that rebuild an outline: reversing, merging,
 * cutting, connecting, joining, inserting and splitting nodes, and dropping short segments. Most
 * cases build a small outline from literal points, apply one operation and compare the resulting
 * points, node types or flag bytes. Operations that yield several sub-paths hand back a GList,
 * which own() turns into owning pointers. In the expected types 1 is a move, 2 a line, and 4, 5, 3
 * the two handles and end of a curve. Calls on a whole TPath number nodes as sub-path times 10000
 * plus node, so 10003 is node 3 of sub-path 1.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ErrorCapture.h"
#include "Geometry/PathLib/TPath.h"
#include "GeometryTestUtil.h"
#include "PathTestUtil.h"
#include "util/GList.h"

namespace {

using Pts = std::vector<TFPoint>;
using Ints = std::vector<int>;

// Compares each coordinate by itself, so tol bounds x and y separately and not the distance. The
// cuts by a line pass 0.5, since their crossing points are not expected to be exact.
void expectNear(TFPoint a, TFPoint b, double tol = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
}

// Builds a sub-path of four nodes: the move, two handles and the curve's end. The caller owns the
// result, so each use wraps it in a unique_ptr.
TSubPath *curve(TFPoint p0, TFPoint c1, TFPoint c2, TFPoint p3) {
  auto *s = new TSubPath;
  s->MoveTo(p0);
  s->CurveTo(c1, c2, p3);
  return s;
}

// Takes the list's sub-paths over.
std::vector<std::unique_ptr<TSubPath>> own(GList *list) {
  // A null list, which the operations return when there is nothing to give back, becomes an empty
  // vector. The size can then be asserted before a piece is indexed.
  std::vector<std::unique_ptr<TSubPath>> v;
  if (!list) return v;
  // The list hands out untyped pointers, hence the cast. From here the vector's unique_ptrs delete
  // the pieces, while the list object itself is deleted below.
  for (int i = 0; i < list->getLength(); ++i) v.emplace_back((TSubPath *)list->get(i));
  delete list;
  return v;
}

TEST(Reverse, CurvesLinesAndClosedOutlines) {
  std::unique_ptr<TSubPath> c(curve({0, 0}, {1, 2}, {3, 2}, {4, 0}));
  c->Reverse();
  EXPECT_EQ(pointsOf(c.get()), (Pts{{4, 0}, {3, 2}, {1, 2}, {0, 0}}));
  // Types belong to positions, not to points: the old end (4,0) becomes the move and the old start
  // (0,0) the curve's end. Had the types travelled with their points, this would read 3, 5, 4, 1.
  EXPECT_EQ(typesOf(c.get()), (Ints{1, 4, 5, 3}));

  std::unique_ptr<TSubPath> l(polyline({{0, 0}, {1, 0}, {1, 1}}));
  l->SetNode({1, 0, 0x1042}, 1); // bits 8-15 are dropped
  l->Reverse();
  EXPECT_EQ(pointsOf(l.get()), (Pts{{1, 1}, {1, 0}, {0, 0}}));
  // The old start turns from a move into a line and the old end the other way round. The middle
  // node shows 0x42, what is left of 0x1042.
  EXPECT_EQ(flagsOf(l.get()), (Ints{0x41, 0x42, 0x42}));

  TSubPath mixed; // line then curve
  mixed.MoveTo({0, 0});
  mixed.LineTo({5, 0});
  mixed.CurveTo({6, 1}, {7, 1}, {8, 0});
  mixed.Reverse();
  EXPECT_EQ(typesOf(&mixed), (Ints{1, 4, 5, 3, 2}));
  EXPECT_EQ(mixed.GetPoint(3), (TFPoint{5, 0}));

  std::unique_ptr<TSubPath> sq(polygon({{0, 0}, {10, 0}, {10, 10}}));
  sq->Reverse();
  EXPECT_TRUE(sq->IsClosed());
  // A closed outline repeats its first point at the end, so reversal leaves (0,0) at both ends and
  // swaps what lies between.
  EXPECT_EQ(pointsOf(sq.get()), (Pts{{0, 0}, {10, 10}, {10, 0}, {0, 0}}));

  // The ellipse turns clockwise.
  TPath e;
  e.AddEllipse({0, 0, 40, 20});
  e.UpdateBBox();
  TSubPath *s = e.GetSubPathAt(0);
  EXPECT_EQ(s->Direction(), 0);
  s->Reverse();
  EXPECT_EQ(s->Direction(), 1);
}

TEST(Merge, JoinsAtTheEnds) {
  // Runs one merge with end selectors a and b: 0 names a sub-path's first node and a positive
  // value its last, whatever the number. The pieces are turned first so that the named ends both
  // lie at (2,0). For run(0, 3), s becomes 2,1,0 and o becomes 5,4,3,2.
  auto run = [](int a, int b) {
    std::unique_ptr<TSubPath> s(polyline({{0, 0}, {1, 0}, {2, 0}}));
    std::unique_ptr<TSubPath> o(polyline({{2, 0}, {3, 0}, {4, 0}, {5, 0}}));
    if (b > 0) o->Reverse(); // so that the end named by b meets s's end named by a
    if (a == 0) s->Reverse();
    s->Merge(o.get(), a, b);
    return pointsOf(s.get());
  };
  EXPECT_EQ(run(5, 0), (Pts{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}));
  EXPECT_EQ(run(2, 3), (Pts{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}));
  // When s is joined at its start, the other piece goes in front, so the result runs from 5 down
  // to 0.
  EXPECT_EQ(run(0, 0), (Pts{{5, 0}, {4, 0}, {3, 0}, {2, 0}, {1, 0}, {0, 0}}));
  EXPECT_EQ(run(0, 3), (Pts{{5, 0}, {4, 0}, {3, 0}, {2, 0}, {1, 0}, {0, 0}}));

  std::unique_ptr<TSubPath> s(polyline({{0, 0}, {1, 0}, {2, 0}}));
  std::unique_ptr<TSubPath> o(polyline({{2, 0}, {3, 0}, {4, 0}, {5, 0}}));
  s->Merge(o.get(), 5, 0);
  // The joint is kept once: 3 + 4 - 1 = 6 nodes. The move of the second piece becomes a line, as
  // the types below show, and the capacity is exactly the node count.
  EXPECT_EQ(s->GetNumNodes(), 6);
  EXPECT_EQ(typesOf(s.get()), (Ints{1, 2, 2, 2, 2, 2}));
  EXPECT_EQ(s->GetCapacity(), 6);
  EXPECT_EQ(o->GetNumNodes(), 4); // the other is left as it was
  s->Merge(o.get(), -1, 0);       // undefined selectors: nothing
  s->Merge(nullptr, 1, 0);
  EXPECT_EQ(s->GetNumNodes(), 6);

  // Joined with itself: closed at node 0.
  std::unique_ptr<TSubPath> u(polyline({{0, 0}, {10, 0}, {10, 10}, {0.2, 0.1}}));
  u->Merge(u.get(), 1, 0);
  EXPECT_TRUE(u->IsClosed());
  // No node is added here: the last one, (0.2,0.1), is moved onto node 0 and becomes the closing
  // node.
  EXPECT_EQ(u->GetPoint(3), (TFPoint{0, 0}));
}

TEST(Merge, SmoothOrCornerJoint) {
  // Handles in line at the joint: smooth.
  std::unique_ptr<TSubPath> a(curve({0, 0}, {0, 5}, {8, 0}, {10, 0}));
  std::unique_ptr<TSubPath> b(curve({10, 0}, {12, 0}, {20, 5}, {20, 0}));
  a->Merge(b.get(), 1, 0);
  EXPECT_EQ(a->GetNumNodes(), 7);
  // Node 3 is the joint, as a curve of four nodes comes before it. The handles (8,0) and (12,0)
  // lie on opposite sides of (10,0) in one line. The total is 4 + 4 - 1 = 7.
  EXPECT_EQ(a->IsSmooth(3), 1);
  // Handles at a right angle: a corner.
  std::unique_ptr<TSubPath> c(curve({0, 0}, {0, 5}, {8, 0}, {10, 0}));
  std::unique_ptr<TSubPath> d(curve({10, 0}, {10, 2}, {20, 5}, {20, 0}));
  c->Merge(d.get(), 1, 0);
  EXPECT_EQ(c->IsSmooth(3), 0);
  // Two degrees still count as straight.
  std::unique_ptr<TSubPath> e(curve({0, 0}, {0, 5}, {8, 0}, {10, 0}));
  // The handle rises 0.07 over a run of 2, an angle of about two degrees from the incoming
  // handle's line.
  std::unique_ptr<TSubPath> f(curve({10, 0}, {12, 0.07}, {20, 5}, {20, 0}));
  e->Merge(f.get(), 1, 0);
  EXPECT_EQ(e->IsSmooth(3), 1);
}

TEST(Cutting, DeleteBreakAndDivide) {
  std::unique_ptr<TSubPath> s(polyline({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}));
  // Both bounds are included: nodes 1 and 2 go, and node 3 follows node 0 directly. With the first
  // index above the last, as in the (1, 0) call further down, nothing is deleted.
  s->DeleteFromIndex(1, 2);
  EXPECT_EQ(pointsOf(s.get()), (Pts{{0, 0}, {3, 0}, {4, 0}}));
  s->DeleteFromIndex(2, 99); // clipped
  EXPECT_EQ(s->GetNumNodes(), 2);
  s->DeleteFromIndex(1, 0);
  EXPECT_EQ(s->GetNumNodes(), 2);

  // Closed, six nodes (five points): 3..1 wraps, the closing node for node 0.
  std::unique_ptr<TSubPath> c(polygon({{0, 0}, {10, 0}, {10, 10}, {5, 15}, {0, 10}}));
  ASSERT_EQ(c->GetNumNodes(), 6);
  // The walk goes 3, 4, 5, 1. Node 5 lies on node 0, so node 0 itself is skipped and (0,0) appears
  // once in the piece.
  std::unique_ptr<TSubPath> b(c->BreakFromIndex(3, 1));
  EXPECT_EQ(pointsOf(b.get()), (Pts{{5, 15}, {0, 10}, {0, 0}, {10, 0}}));
  EXPECT_EQ(flagsOf(b.get()), (Ints{0x41, 0x42, 0x42, 0x42}));
  EXPECT_FALSE(b->IsClosed());
  EXPECT_EQ(b->GetCapacity(), 4);
  // Equal indices on a closed outline mean one full turn: 2, 3, 4, 5, 1 and 2 again, six nodes
  // that start and end at (10,10).
  std::unique_ptr<TSubPath> whole(c->BreakFromIndex(2, 2));
  EXPECT_EQ(whole->GetNumNodes(), 6);
  EXPECT_EQ(whole->GetPoint(5), (TFPoint{10, 10}));
  EXPECT_EQ(c->BreakFromIndex(-1, 2), nullptr);
  EXPECT_EQ(c->BreakFromIndex(9, 2), nullptr);

  // The first node keeps its selected bit but not its symmetric one.
  std::unique_ptr<TSubPath> o(polyline({{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
  // 0x2A is a line (2) with the selected bit 0x08 and the symmetric bit 0x20. As the first node of
  // the piece its type becomes 1 and 0x20 goes, which gives 0x49.
  o->SetNode({1, 0, 0x2A}, 1);
  std::unique_ptr<TSubPath> part(o->BreakFromIndex(1, 2));
  EXPECT_EQ(flagsOf(part.get()), (Ints{0x49, 0x42}));
  EXPECT_EQ(o->BreakFromIndex(3, 1), nullptr); // backwards on an open sub-path

  // Divide an open polyline along 1-3: a triangle and the rest.
  std::unique_ptr<TSubPath> d(polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 20}}));
  // The chord is added to both pieces. The first is nodes 1 to 3 closed back to node 1; the second
  // skips node 2 and goes 0, 1, 3, 4, so (10,0) and (0,10) appear in both.
  auto pieces = own(d->DivideFromIndex(1, 3));
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pointsOf(pieces[0].get()), (Pts{{10, 0}, {10, 10}, {0, 10}, {10, 0}}));
  EXPECT_TRUE(pieces[0]->IsClosed());
  EXPECT_EQ(pointsOf(pieces[1].get()), (Pts{{0, 0}, {10, 0}, {0, 10}, {0, 20}}));
  EXPECT_FALSE(pieces[1]->IsClosed());
  // From end to end it just closes.
  EXPECT_EQ(d->DivideFromIndex(0, 4), nullptr);
  EXPECT_TRUE(d->IsClosed());
  EXPECT_EQ(d->DivideFromIndex(3, 1), nullptr);
  // A closed outline: both pieces closed.
  std::unique_ptr<TSubPath> sq(polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  auto halves = own(sq->DivideFromIndex(0, 2));
  ASSERT_EQ(halves.size(), 2u);
  EXPECT_EQ(pointsOf(halves[0].get()), (Pts{{0, 0}, {10, 0}, {10, 10}, {0, 0}}));
  // The second half starts at the far end of the chord, goes round through the closing node (0,0)
  // and is closed back to (10,10).
  EXPECT_EQ(pointsOf(halves[1].get()), (Pts{{10, 10}, {0, 10}, {0, 0}, {10, 10}}));
  EXPECT_TRUE(halves[1]->IsClosed());
}

TEST(Cutting, BreakAtSelectedNodes) {
  std::unique_ptr<TSubPath> s(polyline({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}));
  EXPECT_EQ(s->BreakAtSelectedNodes(), nullptr);
  s->SelectNode(1, 2);
  // Node 4 is already an end, so selecting it makes no further cut: two pieces come out, not
  // three.
  s->SelectNode(1, 4);
  auto pieces = own(s->BreakAtSelectedNodes());
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pointsOf(pieces[0].get()), (Pts{{0, 0}, {1, 0}, {2, 0}}));
  EXPECT_EQ(flagsOf(pieces[0].get()), (Ints{0x41, 0x42, 0x42}));
  EXPECT_EQ(pointsOf(pieces[1].get()), (Pts{{2, 0}, {3, 0}, {4, 0}}));
  // The cut node (2,0) ends one piece and starts the next. It stays selected as the start (0x49)
  // but not as the end of the piece before (0x42), and the selected last node has lost its bit
  // too.
  EXPECT_EQ(flagsOf(pieces[1].get()), (Ints{0x49, 0x42, 0x42}));

  std::unique_ptr<TSubPath> sq(polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  sq->SelectNode(1, 1);
  sq->SelectNode(1, 3);
  auto open = own(sq->BreakAtSelectedNodes());
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(pointsOf(open[0].get()), (Pts{{10, 0}, {10, 10}, {0, 10}}));
  // On a closed outline two selected nodes give two pieces, not three: the last one runs on from
  // node 3 through the closing node to node 1.
  EXPECT_EQ(pointsOf(open[1].get()), (Pts{{0, 10}, {0, 0}, {10, 0}}));
  sq->ClearSelection();
  sq->SelectNode(1, 2);
  auto round = own(sq->BreakAtSelectedNodes());
  ASSERT_EQ(round.size(), 1u); // opened there, whole
  EXPECT_EQ(pointsOf(round[0].get()), (Pts{{10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}}));

  TPath p;
  p.AppendSubPath(s.get());
  p.AppendSubPath(sq.get());
  p.BreakAtSelectedNodes();
  // The open sub-path still carries its selection and gives two pieces; the square, selected at
  // node 2, gives one opened there. Hence 2 + 1 = 3, with (10,10) starting the third.
  EXPECT_EQ(p.GetNumSubPath(), 3);
  EXPECT_EQ(p.GetSubPathAt(2)->GetPoint(0), (TFPoint{10, 10}));
}

TEST(Connecting, SelectedNodes) {
  // Two selected nodes in one sub-path: divided along them.
  std::unique_ptr<TSubPath> d(polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 20}}));
  d->SelectNode(1, 1);
  d->SelectNode(1, 3);
  EXPECT_EQ(own(d->ConnectSelectedNodes(nullptr)).size(), 2u);

  // Two open sub-paths, at their ends: one sub-path through both.
  std::unique_ptr<TSubPath> a(polyline({{0, 0}, {10, 0}})), b(polyline({{20, 0}, {30, 0}}));
  a->SelectNode(1, 0);
  b->SelectNode(1, 1);
  auto joined = own(a->ConnectSelectedNodes(b.get()));
  ASSERT_EQ(joined.size(), 1u);
  // Each piece is turned as needed so that the selected ends (0,0) and (30,0) become neighbours.
  // Unlike Merge, connecting adds a segment between them and drops no node, so 2 + 2 = 4 points
  // remain.
  EXPECT_EQ(pointsOf(joined[0].get()), (Pts{{10, 0}, {0, 0}, {30, 0}, {20, 0}}));
  EXPECT_EQ(a->GetNumNodes(), 2); // the sources stay

  // Both closed: one closed outline through both.
  std::unique_ptr<TSubPath> s1(polygon({{0, 0}, {10, 0}, {10, 10}})), s2(polygon({{20, 0}, {30, 0}, {30, 10}}));
  s1->SelectNode(1, 1);
  s2->SelectNode(1, 0);
  auto ring = own(s1->ConnectSelectedNodes(s2.get()));
  ASSERT_EQ(ring.size(), 1u);
  EXPECT_TRUE(ring[0]->IsClosed());
  // Once round the first outline from its selected node (10,0) and back, across to (20,0), once
  // round the second, and back to the start. That makes 4 + 4 + 1 = 9 nodes, and the link is
  // walked both ways.
  EXPECT_EQ(pointsOf(ring[0].get()),
            (Pts{{10, 0}, {10, 10}, {0, 0}, {10, 0}, {20, 0}, {30, 0}, {30, 10}, {20, 0}, {10, 0}}));

  // An inside node of an open one: two sub-paths.
  std::unique_ptr<TSubPath> m(polyline({{0, 0}, {5, 0}, {10, 0}})), n(polyline({{5, 5}, {5, 10}}));
  m->SelectNode(1, 1);
  n->SelectNode(1, 0);
  auto two = own(m->ConnectSelectedNodes(n.get()));
  ASSERT_EQ(two.size(), 2u);
  // The open sub-path is cut at (5,0). Its first half gets just a line to the other's selected
  // node (5,5), while its second half is reversed and runs on through the whole of the other one.
  // Both points therefore occur in both results.
  EXPECT_EQ(pointsOf(two[0].get()), (Pts{{0, 0}, {5, 0}, {5, 5}}));
  EXPECT_EQ(pointsOf(two[1].get()), (Pts{{10, 0}, {5, 0}, {5, 5}, {5, 10}}));

  // A closed and an open one, the open one at its start.
  std::unique_ptr<TSubPath> tri(polygon({{0, 0}, {10, 0}, {10, 10}})), tail(polyline({{20, 0}, {30, 0}}));
  tri->SelectNode(1, 1);
  tail->SelectNode(1, 0);
  auto lasso = own(tri->ConnectSelectedNodes(tail.get()));
  ASSERT_EQ(lasso.size(), 1u);
  // The closed outline is opened at its selected node and walked fully, so (10,0) occurs twice
  // before the line leads on to the open tail: 4 + 2 = 6 nodes.
  EXPECT_EQ(pointsOf(lasso[0].get()), (Pts{{10, 0}, {10, 10}, {0, 0}, {10, 0}, {20, 0}, {30, 0}}));

  // Selections that do not fit: nothing.
  tail->SelectNode(1, 1);
  EXPECT_EQ(tri->ConnectSelectedNodes(tail.get()), nullptr);

  TPath p;
  p.AppendSubPath(a.get());
  p.AppendSubPath(b.get());
  // Both sub-paths still have the selections made above. The path's two sub-paths are replaced by
  // the one joined result.
  p.ConnectSelectedNodes();
  ASSERT_EQ(p.GetNumSubPath(), 1);
  EXPECT_EQ(p.GetSubPathAt(0)->GetNumNodes(), 4);
}

TEST(Joining, SelectedNodes) {
  TPath p;
  std::unique_ptr<TSubPath> a(polyline({{0, 0}, {10, 0}})), b(polyline({{12, 2}, {20, 0}}));
  a->SelectNode(1, 1);
  p.AppendSubPath(a.get());
  p.AppendSubPath(b.get());
  p.JoinSelectedNodes(); // one selected node: nothing changes
  EXPECT_EQ(p.GetNumSubPath(), 2);
  EXPECT_EQ(p.PointAtIndex(1), (TFPoint{10, 0}));

  // Index 10000 is node 0 of the second sub-path, (12,2). Its midpoint with (10,0) is (11,1), and
  // the two ends become that one node: 2 + 2 - 1 = 3.
  p.SelectNode(1, 10000);
  p.JoinSelectedNodes(); // two open ends meet halfway
  ASSERT_EQ(p.GetNumSubPath(), 1);
  EXPECT_EQ(pointsOf(p.GetSubPathAt(0)), (Pts{{0, 0}, {11, 1}, {20, 0}}));

  TPath q;
  std::unique_ptr<TSubPath> c(polyline({{0, 0}, {10, 0}, {10, 10}, {0.4, 0.2}}));
  c->SelectNode(1, 0);
  c->SelectNode(1, 3);
  q.AppendSubPath(c.get());
  q.JoinSelectedNodes(); // both ends of one sub-path: closed
  EXPECT_TRUE(q.GetSubPathAt(0)->IsClosed());
  // Both ends move to the midpoint of (0,0) and (0.4,0.2). The node count stays at four, as the
  // last node becomes the closing one.
  EXPECT_EQ(q.PointAtIndex(0), (TFPoint{0.2, 0.1}));
  EXPECT_EQ(q.PointAtIndex(3), (TFPoint{0.2, 0.1}));

  TPath r;
  std::unique_ptr<TSubPath> e(polyline({{0, 0}, {10, 0}, {10, 10}, {20, 10}}));
  e->SelectNode(1, 1);
  e->SelectNode(1, 2);
  r.AppendSubPath(e.get());
  r.JoinSelectedNodes(); // two inside nodes: one node at their midpoint
  EXPECT_EQ(pointsOf(r.GetSubPathAt(0)), (Pts{{0, 0}, {10, 5}, {20, 10}}));
}

TEST(Inserting, AddNodeAtPosition) {
  std::unique_ptr<TSubPath> s(polyline({{0, -5}, {0, 0}, {10, 0}}));
  // A position is the index of the node that ends a segment, plus the fraction along it. {2, 0.5}
  // is halfway from (0,0) to (10,0), and the new node (5,0) takes index 2 while the old node 2
  // moves up. Node 0 ends no segment, so it cannot be split.
  EXPECT_EQ(s->AddNodeAtPosition({2, 0.5}), 2);
  EXPECT_EQ(pointsOf(s.get()), (Pts{{0, -5}, {0, 0}, {5, 0}, {10, 0}}));
  // 0x4A contains the line type 2 and the selected bit 0x08: the inserted node comes out selected.
  EXPECT_EQ(s->GetNode(2).flags, 0x4A);
  EXPECT_EQ(s->GetCapacity(), 4);
  EXPECT_EQ(s->AddNodeAtPosition({0, 0.5}), -1); // the move node
  EXPECT_EQ(s->AddNodeAtPosition({9, 0.5}), -1);
  EXPECT_EQ(s->AddNodeAtPosition({-3, 0.5}), -1);

  std::unique_ptr<TSubPath> c(curve({0, 0}, {0, 10}, {10, 10}, {10, 0}));
  EXPECT_EQ(c->AddNodeAtPosition({3, 0.5}), 3);
  EXPECT_EQ(typesOf(c.get()), (Ints{1, 4, 5, 3, 4, 5, 3}));
  EXPECT_EQ(flagsOf(c.get()), (Ints{0x41, 0x4C, 0x45, 0x03, 0x44, 0x45, 0x43}));
  // Halving the curve replaces its two handles and adds three nodes. The midpoints (0,5), (5,10),
  // (10,5) give (2.5,7.5) and (7.5,7.5), whose midpoint (5,7.5) is the new node at index 3.
  EXPECT_EQ(pointsOf(c.get()), (Pts{{0, 0}, {0, 5}, {2.5, 7.5}, {5, 7.5}, {7.5, 7.5}, {10, 5}, {10, 0}}));

  TPath p;
  p.AppendSubPath(s.get());
  p.AppendSubPath(s.get());
  // Sub-path 1, the segment ending at node 3: halfway from (5,0) to (10,0) is (7.5,0). The
  // returned index is path-wide as well. 30001 would need a fourth sub-path, so it gives -1.
  EXPECT_EQ(p.AddNodeAtPosition({10003, 0.5}), 10003);
  EXPECT_EQ(p.PointAtIndex(10003), (TFPoint{7.5, 0}));
  EXPECT_EQ(p.AddNodeAtPosition({30001, 0.5}), -1);
}

TEST(Splitting, AtPositions) {
  std::unique_ptr<TSubPath> s(polyline({{0, 0}, {10, 0}, {10, 10}}));
  // What comes back is the part up to the cut, as a new sub-path that ends at the cut point. A cut
  // at node 0 leaves the move alone.
  std::unique_ptr<TSubPath> a(s->SplitAtPosition({2, 0.5}));
  EXPECT_EQ(pointsOf(a.get()), (Pts{{0, 0}, {10, 0}, {10, 5}}));
  std::unique_ptr<TSubPath> z(s->SplitAtPosition({0, 0.5}));
  EXPECT_EQ(pointsOf(z.get()), (Pts{{0, 0}}));
  EXPECT_EQ(s->SplitAtPosition({7, 0.5}), nullptr);
  EXPECT_EQ(s->GetNumNodes(), 3); // unchanged

  std::unique_ptr<TSubPath> c(curve({0, 0}, {0, 10}, {10, 10}, {10, 0}));
  std::unique_ptr<TSubPath> h(c->SplitAtPosition({3, 0.5}));
  EXPECT_EQ(pointsOf(h.get()), (Pts{{0, 0}, {0, 5}, {2.5, 7.5}, {5, 7.5}}));
  EXPECT_EQ(typesOf(h.get()), (Ints{1, 4, 5, 3}));

  TPath p;
  p.AppendSubPath(c.get());
  p.AppendSubPath(s.get());
  p.AppendSubPath(s.get());
  // Sub-paths before the cut one are taken whole, the cut one up to the cut point, and later ones
  // are left out. So three sub-paths cut in the second give two.
  std::unique_ptr<TPath> q(p.SplitAtPosition({10002, 0.5}));
  ASSERT_EQ(q->GetNumSubPath(), 2);
  EXPECT_EQ(q->GetSubPathAt(0)->GetNumNodes(), 4);
  EXPECT_EQ(pointsOf(q->GetSubPathAt(1)), (Pts{{0, 0}, {10, 0}, {10, 5}}));
  EXPECT_EQ(p.SplitAtPosition({90000, 0}), nullptr);
}

TEST(Splitting, CutByLine) {
  TPath p;
  p.AddRectangle({0, 0, 100, 20});
  // Crossing both long sides: two new nodes.
  EXPECT_EQ(p.CutByLine({50, -10}, {50, 30}, nullptr), 2);
  TSubPath *s = p.GetSubPathAt(0);
  EXPECT_EQ(s->GetNumNodes(), 7);
  expectNear(s->GetPoint(1), {50, 0}, 0.5);
  expectNear(s->GetPoint(4), {50, 20}, 0.5);
  EXPECT_TRUE(s->IsSelected(1));
  // Through a corner and across the top: the corner is selected, one node added.
  TPath r;
  r.AddRectangle({0, 0, 100, 20});
  // The line y = x meets the outline at the corner (0,0), which is reused and so not counted, and
  // at (20,20), which becomes node 3 after (0,0), (100,0) and (100,20).
  EXPECT_EQ(r.CutByLine({-10, -10}, {110, 110}, nullptr), 1);
  EXPECT_TRUE(r.GetSubPathAt(0)->IsSelected(0));
  expectNear(r.GetSubPathAt(0)->GetPoint(3), {20, 20}, 0.5);
  TPath t;
  t.AddRectangle({0, 0, 100, 20});
  EXPECT_EQ(t.CutByLine({0, -10}, {0, 30}, nullptr), 0); // along the left side
  // A line that misses.
  TPath m;
  m.AddRectangle({0, 0, 100, 20});
  EXPECT_EQ(m.CutByLine({200, -10}, {200, 30}, nullptr), 0);
  // The line and the outline mapped alike (the tolerances apply there).
  TPath k;
  k.AddRectangle({0, 0, 100, 20});
  TXFormMatrix twice{2, 0, 0, 2};
  EXPECT_EQ(k.CutByLine({50, -10}, {50, 30}, &twice), 2);
  // The cut point is still in the path's own coordinates, (50,0) and not the doubled (100,0).
  expectNear(k.GetSubPathAt(0)->GetPoint(1), {50, 0}, 0.5);
}

TEST(ShortSegments, RemoveOverlappedNodes) {
  std::unique_ptr<TSubPath> s(polyline({{0, 0}, {10, 0}, {12, 0}, {30, 0}}));
  // The segment from 10 to 12 is shorter than 5, so its two ends become one node at their
  // midpoint, 11. The neighbouring segments are longer and keep their far ends.
  s->RemoveOverlappedNodes(5);
  EXPECT_EQ(pointsOf(s.get()), (Pts{{0, 0}, {11, 0}, {30, 0}}));
  EXPECT_EQ(s->IsSmooth(1), 0);

  // A short curve goes as a whole.
  TSubPath c;
  c.MoveTo({0, 0});
  c.LineTo({10, 0});
  c.CurveTo({10.5, 1}, {11.5, 1}, {12, 0});
  c.LineTo({30, 0});
  c.RemoveOverlappedNodes(5);
  // The curve from (10,0) to (12,0) loses its two handles along with one end: six nodes become
  // three, and what is left is plain lines.
  EXPECT_EQ(pointsOf(&c), (Pts{{0, 0}, {11, 0}, {30, 0}}));

  // The closing segment: node 0 moves with it.
  std::unique_ptr<TSubPath> sq(polygon({{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 2}}));
  sq->RemoveOverlappedNodes(5);
  // The segment from (0,2) to the closing node (0,0) collapses to (0,1). The first and last node
  // must both take that point, or the outline would no longer be closed.
  EXPECT_EQ(pointsOf(sq.get()), (Pts{{0, 1}, {20, 0}, {20, 20}, {0, 20}, {0, 1}}));
  EXPECT_TRUE(sq->IsClosed());

  TPath p;
  p.AddRectangle({0, 0, 20, 20});
  p.AddRectangle({50, 50, 53, 53}); // smaller than the length both ways
  p.MoveTo({60, 60});
  p.LineTo({61, 60});
  p.RemoveOverlappedNodes(5);
  // The 3 by 3 rectangle and the line of length 1 are removed as whole sub-paths. The bounding box
  // and the closed state below then describe the one rectangle left.
  EXPECT_EQ(p.GetNumSubPath(), 1);
  EXPECT_EQ(p.GetBBox(), (TFRect{0, 0, 20, 20}));
  EXPECT_EQ(p.IsClosed(), 1);
}

// Operations that would take a sub-path past 10000 nodes change nothing.
TEST(NodeLimit, GrowingOperationsRefuse) {
  zztest::ErrorCapture log;
  TSubPath full;
  // Fills the sub-path to exactly 10000 nodes, which is still allowed; every operation that
  // follows would add at least one.
  for (int i = 0; i < 10000; ++i) full.LineTo({(double)i, 0});
  full.SelectNode(1, 5);
  full.ConvertSelectedNodesToCurve();
  full.ChangeSelectedNodeHandles(1, 1);
  EXPECT_EQ(full.AddNodeAtPosition({5, 0.5}), -1);
  // The first point lies on the end of full, so a merge would share it and need 10000 + 2 - 1 =
  // 10001 nodes, one too many.
  std::unique_ptr<TSubPath> two(polyline({{9999, 0}, {10000, 1}}));
  full.Merge(two.get(), 1, 0);
  EXPECT_EQ(full.GetNumNodes(), 10000);
  EXPECT_EQ(typesOf(&full)[5], nodeLine);
  EXPECT_EQ(two->GetNumNodes(), 2);
  // Several operations were refused above, yet the message is logged once.
  EXPECT_EQ(log.count(), 1u);
  EXPECT_TRUE(log.has("Sub-path has more than 10000 nodes; the rest is dropped"));
  // Joining two sub-paths that would not fit leaves both.
  TPath p;
  p.AppendSubPath(&full);
  p.AppendSubPath(two.get());
  // Index 9999 is the last node of the first sub-path and 10000 the first node of the second. The
  // limit on nodes keeps the two ranges apart.
  p.SelectNode(1, 9999);
  p.SelectNode(1, 10000);
  p.JoinSelectedNodes();
  EXPECT_EQ(p.GetNumSubPath(), 2);
}

TEST(MergingByProximity, SubPathsAndPaths) {
  TPath p;
  std::unique_ptr<TSubPath> base(polyline({{0, 0}, {10, 0}}));
  base->UpdateBBox();
  p.AppendSubPath(base.get());
  std::unique_ptr<TSubPath> next(polyline({{10, 0.2}, {20, 0}}));
  // The second argument is the distance within which ends count as meeting. (10,0.2) is 0.2 from
  // (10,0), so the pieces join there, and the joint keeps the point already in the path.
  p.MergeSubPath(next.get(), 1);
  ASSERT_EQ(p.GetNumSubPath(), 1);
  EXPECT_EQ(pointsOf(p.GetSubPathAt(0)), (Pts{{0, 0}, {10, 0}, {20, 0}}));
  EXPECT_EQ(next->GetNumNodes(), 2); // merged as a copy

  std::unique_ptr<TSubPath> far(polyline({{50, 50}, {60, 60}}));
  // Neither end comes within 1 of an existing end, so the piece is added as a sub-path of its own.
  p.MergeSubPath(far.get(), 1);
  EXPECT_EQ(p.GetNumSubPath(), 2);

  // A piece that meets both ends closes the outline.
  std::unique_ptr<TSubPath> back(polyline({{20, 0}, {10, 10}, {0, 0.3}}));
  // (20,0) meets the end of the chain, and (0,0.3) lies 0.3 from its start, so one call both
  // extends and closes sub-path 0. The count stays at two.
  p.MergeSubPath(back.get(), 1);
  ASSERT_EQ(p.GetNumSubPath(), 2);
  EXPECT_TRUE(p.GetSubPathAt(0)->IsClosed());

  // Chains of another path.
  TPath q;
  TPath other;
  other.MoveTo({0, 0});
  other.LineTo({5, 0});
  other.MoveTo({5, 0});
  other.LineTo({5, 5});
  other.UpdateBBox();
  // The second sub-path starts where the first ends, so they go into the empty path as one chain
  // with (5,0) kept once.
  q.MergePath(&other, 0.5);
  ASSERT_EQ(q.GetNumSubPath(), 1);
  EXPECT_EQ(pointsOf(q.GetSubPathAt(0)), (Pts{{0, 0}, {5, 0}, {5, 5}}));
  q.MergePath(&q, 0.5); // with itself: a copy first
  EXPECT_GE(q.GetNumSubPath(), 1);

  // AutoConnect takes another sub-path over at a hit end.
  TPath r;
  r.MoveTo({0, 0});
  r.LineTo({10, 0});
  r.MoveTo({10, 0.1});
  r.LineTo({10, 10});
  r.UpdateBBox();
  // The second argument picks the end to connect, here the last node (10,0). The sub-path starting
  // 0.1 away is appended and leaves the list, so one remains.
  r.AutoConnect(r.GetSubPathAt(0), 1, 1);
  ASSERT_EQ(r.GetNumSubPath(), 1);
  EXPECT_EQ(pointsOf(r.GetSubPathAt(0)), (Pts{{0, 0}, {10, 0}, {10, 10}}));
  r.AutoConnect(nullptr, 0, 1);
}

} // namespace
