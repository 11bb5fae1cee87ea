#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Geometry/PathLib/TPath.h"
#include "GeometryTestUtil.h"
#include "PathTestUtil.h"
#include "util/GList.h"

namespace {

using Pts = std::vector<TFPoint>;
using Ints = std::vector<int>;

void expectNear(TFPoint a, TFPoint b, double tol = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
}

double dist(TFPoint a, TFPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The cross product of a -> b and b -> c: 0 when the three are in line.
double turn(TFPoint a, TFPoint b, TFPoint c) { return (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x); }

// Two curves meeting at (10, 0): nodes 0, c1, c2, 3 (the joint), c1, c2, 6.
TSubPath *twoCurves(TFPoint in, TFPoint out) {
  auto *s = new TSubPath;
  s->MoveTo({0, 0});
  s->CurveTo({0, 5}, in, {10, 0});
  s->CurveTo(out, {20, 5}, {20, 0});
  return s;
}

void deletePieces(GList *list) {
  for (int i = 0; i < list->getLength(); ++i) delete (TSubPath *)list->get(i);
  delete list;
}

TEST(Selection, ClosingNodeStandsForNodeZero) {
  std::unique_ptr<TSubPath> tri(polygon({{0, 0}, {10, 0}, {5, 8}}));
  tri->UpdateBBox();
  tri->SelectNode(1, 3);
  EXPECT_TRUE(tri->IsSelected(0));
  EXPECT_FALSE(tri->IsSelected(3));
  tri->SelectNode(0, 3);
  EXPECT_FALSE(tri->IsSelected(0));
  EXPECT_EQ(tri->SelectNodesInRect({-1, -1, 1, 1}, nullptr), 1); // node 0 and the closing node: one
  EXPECT_TRUE(tri->IsSelected(0));
  EXPECT_FALSE(tri->IsSelected(3));
  EXPECT_EQ(tri->CountSelectedNodes(), 1);
  tri->ClearSelection();
  EXPECT_EQ(tri->SelectAllNodes(), 3);
  EXPECT_FALSE(tri->IsSelected(3));
  EXPECT_EQ(tri->CountSelectedNodes(), 3);
  tri->SelectNode(1, -1);
  tri->SelectNode(1, 9);
  EXPECT_EQ(tri->CountSelectedNodes(), 3);
}

TEST(Selection, RectangleEdges) {
  std::unique_ptr<TSubPath> s(polyline({{0, 0}, {10, 0}, {10, 10}}));
  s->UpdateBBox();
  EXPECT_EQ(s->SelectNodesInRect({8, -1, 10, 1}, nullptr), 0);  // on the right edge: out
  EXPECT_EQ(s->SelectNodesInRect({9, -1, 11, 10}, nullptr), 1); // on the top edge: out
  EXPECT_TRUE(s->IsSelected(1));
  s->ClearSelection();
  EXPECT_EQ(s->SelectNodesInRect({10, 0, 12, 1}, nullptr), 1); // left and bottom edges: in
  EXPECT_EQ(s->SelectNodesInRect({100, 100, 120, 110}, nullptr), 0);
  TXFormMatrix twice{2, 0, 0, 2};
  s->ClearSelection();
  EXPECT_EQ(s->SelectNodesInRect({19, 19, 21, 21}, &twice), 1);
  EXPECT_TRUE(s->IsSelected(2));

  // Toggling counts what became selected.
  EXPECT_EQ(s->ToggleNodeSelectionInRect({19, -1, 21, 21}, &twice), 1); // node 1 on, node 2 off
  EXPECT_TRUE(s->IsSelected(1));
  EXPECT_FALSE(s->IsSelected(2));
}

TEST(Selection, FirstSelectedAndControlPoints) {
  std::unique_ptr<TSubPath> s(twoCurves({8, 0}, {12, 0}));
  EXPECT_EQ(s->GetFirstSelectedNode(), -1);
  EXPECT_EQ(s->SelectedControlPoint(), -1);
  s->SelectNode(1, 4);                     // the first control point of the second curve
  EXPECT_EQ(s->GetFirstSelectedNode(), 3); // its curve's start
  EXPECT_EQ(s->SelectedControlPoint(), 4);
  s->ClearSelection();
  s->SelectNode(1, 2);
  EXPECT_EQ(s->GetFirstSelectedNode(), 3); // a second control point: its curve's end
  s->SelectNode(1, 6);
  EXPECT_EQ(s->CountSelectedNodes(), 2);
}

// Writes never go past the room given; the count says how much is needed.
TEST(SelectedPoints, BoundedByTheRoom) {
  std::unique_ptr<TSubPath> s(polyline({{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
  s->SelectAllNodes();
  TFPoint out[4] = {{-7, -7}, {-7, -7}, {-7, -7}, {-7, -7}};
  EXPECT_EQ(s->GetSelectedPoints(nullptr, 10, 0), 4);
  EXPECT_EQ(s->GetSelectedPoints(out, 0, 0), 4);
  EXPECT_EQ(out[0], (TFPoint{-7, -7}));
  EXPECT_EQ(s->GetSelectedPoints(out, 2, 0), 4);
  EXPECT_EQ(out[1], (TFPoint{1, 0}));
  EXPECT_EQ(out[2], (TFPoint{-7, -7}));

  TPath p;
  p.AppendSubPath(s.get());
  p.AppendSubPath(s.get());
  TFPoint many[8];
  for (TFPoint &q : many) q = {-7, -7};
  EXPECT_EQ(p.GetSelectedPoints(many, 6, 0), 8);
  EXPECT_EQ(many[5], (TFPoint{1, 0}));
  EXPECT_EQ(many[6], (TFPoint{-7, -7}));
  EXPECT_EQ(p.GetSelectedPoints(many, 8, 0), 8);
  EXPECT_EQ(many[7], (TFPoint{3, 0}));
}

TEST(SelectedPoints, WithHandlesAndMoving) {
  std::unique_ptr<TSubPath> s(twoCurves({8, 0}, {12, 0}));
  s->SelectNode(1, 3);
  TFPoint out[3];
  EXPECT_EQ(s->GetSelectedPoints(nullptr, 0, 1), 3); // the node and both handles
  ASSERT_EQ(s->GetSelectedPoints(out, 3, 1), 3);
  EXPECT_EQ(out[0], (TFPoint{8, 0}));
  EXPECT_EQ(out[1], (TFPoint{10, 0}));
  EXPECT_EQ(out[2], (TFPoint{12, 0}));
  // A selected handle of a selected node is listed once.
  s->SelectNode(1, 4);
  EXPECT_EQ(s->GetSelectedPoints(nullptr, 0, 1), 3);
  s->SelectNode(0, 4);

  // Without handles the node drags its handles along.
  TFPoint to{10, 4};
  EXPECT_EQ(s->MoveSelectedPoints(&to, 1, 0), 1);
  EXPECT_EQ(s->GetPoint(3), (TFPoint{10, 4}));
  EXPECT_EQ(s->GetPoint(2), (TFPoint{8, 4}));
  EXPECT_EQ(s->GetPoint(4), (TFPoint{12, 4}));
  // With handles every listed point is set.
  TFPoint pts[3] = {{7, 4}, {10, 5}, {13, 4}};
  EXPECT_EQ(s->MoveSelectedPoints(pts, 3, 1), 3);
  EXPECT_EQ(s->GetPoint(2), (TFPoint{7, 4}));
  EXPECT_EQ(s->GetPoint(3), (TFPoint{10, 5}));
  // No more points than given are read.
  EXPECT_EQ(s->MoveSelectedPoints(pts, 1, 1), 1);
  EXPECT_EQ(s->GetPoint(3), (TFPoint{10, 5}));
  EXPECT_EQ(s->MoveSelectedPoints(nullptr, 3, 1), 0);

  // The move node of a closed outline takes the closing node along.
  std::unique_ptr<TSubPath> sq(polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  sq->SelectNode(1, 0);
  TFPoint corner{-1, -1};
  sq->MoveSelectedPoints(&corner, 1, 0);
  EXPECT_EQ(sq->GetPoint(4), (TFPoint{-1, -1}));

  TPath p;
  p.AppendSubPath(sq.get());
  p.AppendSubPath(sq.get());
  TFPoint two[2] = {{-2, -2}, {-3, -3}};
  EXPECT_EQ(p.MoveSelectedPoints(two, 2, 0), 2);
  EXPECT_EQ(p.PointAtIndex(10000), (TFPoint{-3, -3}));
}

TEST(SmoothAndSymmetric, SetSmooth) {
  // Handles at (8, 0) and (12, 2): lined up along (12, 2) - (8, 0).
  std::unique_ptr<TSubPath> s(twoCurves({8, 0}, {12, 2}));
  s->SetSmooth(1, 3);
  EXPECT_EQ(s->IsSmooth(3), 1);
  EXPECT_NEAR(turn(s->GetPoint(2), s->GetPoint(3), s->GetPoint(4)), 0, 1e-12);
  EXPECT_NEAR(dist(s->GetPoint(2), {10, 0}), 2, 1e-12); // lengths kept
  EXPECT_NEAR(dist(s->GetPoint(4), {10, 0}), std::sqrt(8.0), 1e-12);
  EXPECT_LT(s->GetPoint(2).y, 0); // the incoming handle on the other side
  s->SetSmooth(0, 3);
  EXPECT_EQ(s->IsSmooth(3), 0);

  // A neighbour no farther than 0.01: only the corner bit changes.
  std::unique_ptr<TSubPath> close(twoCurves({10.005, 0}, {12, 3}));
  close->SetSmooth(1, 3);
  EXPECT_EQ(close->IsSmooth(3), 1);
  EXPECT_EQ(close->GetPoint(2), (TFPoint{10.005, 0}));
  EXPECT_EQ(close->GetPoint(4), (TFPoint{12, 3}));

  // A curve followed by a line: the handle lines up with the line.
  TSubPath cl;
  cl.MoveTo({0, 0});
  cl.CurveTo({0, 5}, {8, 2}, {10, 0});
  cl.LineTo({20, 0});
  cl.SetSmooth(1, 3);
  expectNear(cl.GetPoint(2), {10 - std::sqrt(8.0), 0});
  // A line followed by a curve.
  TSubPath lc;
  lc.MoveTo({0, 0});
  lc.LineTo({10, 0});
  lc.CurveTo({13, 4}, {20, 5}, {20, 0});
  lc.SetSmooth(1, 1);
  expectNear(lc.GetPoint(2), {15, 0});
  // Two lines: nothing to align.
  std::unique_ptr<TSubPath> ll(polyline({{0, 0}, {10, 0}, {10, 10}}));
  ll->SetSmooth(1, 1);
  EXPECT_EQ(ll->GetPoint(2), (TFPoint{10, 10}));
}

TEST(SmoothAndSymmetric, SetSymetricAveragesLengths) {
  std::unique_ptr<TSubPath> s(twoCurves({8, 0}, {10, 6})); // lengths 2 and 6
  s->SetSymetric(1, 3);
  EXPECT_TRUE(s->IsSymetric(3));
  expectNear(s->GetPoint(2), {6, 0});  // 4 along its old direction
  expectNear(s->GetPoint(4), {10, 4}); // 4 along its old direction
  s->SetSymetric(0, 3);
  EXPECT_FALSE(s->IsSymetric(3));
  // Node 0 of an open sub-path has no incoming handle.
  s->SetSymetric(1, 0);
  EXPECT_EQ(s->GetPoint(1), (TFPoint{0, 5}));
}

TEST(SmoothAndSymmetric, MakeSelectedNodes) {
  std::unique_ptr<TSubPath> s(twoCurves({8, 0}, {12, 2}));
  s->SelectNode(1, 4); // a handle stands for its node
  s->MakeSelectedNodesSmooth(1);
  EXPECT_EQ(s->IsSmooth(3), 1);
  EXPECT_NEAR(turn(s->GetPoint(2), s->GetPoint(3), s->GetPoint(4)), 0, 1e-12);
  s->MakeSelectedNodesSymetric(1);
  EXPECT_TRUE(s->IsSymetric(3));
  EXPECT_NEAR(dist(s->GetPoint(2), {10, 0}), dist(s->GetPoint(4), {10, 0}), 1e-12);
  s->MakeSelectedNodesSmooth(0);
  EXPECT_EQ(s->IsSmooth(3), 0);
}

TEST(Dragging, ControlPoints) {
  // A smooth, symmetric joint: dragging one handle swings the other opposite.
  std::unique_ptr<TSubPath> s(twoCurves({8, 0}, {12, 0}));
  s->SetSmooth(1, 3);
  s->SetSymetric(1, 3);
  s->MoveControlPoint(4, {1, 3});
  expectNear(s->GetPoint(4), {13, 3});
  expectNear(s->GetPoint(2), {7, -3});

  // A corner joint: only the dragged handle moves.
  std::unique_ptr<TSubPath> c(twoCurves({8, 0}, {12, 0}));
  c->MoveControlPoint(2, {0, 2});
  EXPECT_EQ(c->GetPoint(2), (TFPoint{8, 2}));
  EXPECT_EQ(c->GetPoint(4), (TFPoint{12, 0}));

  // Smooth but not symmetric: the other keeps its length.
  std::unique_ptr<TSubPath> m(twoCurves({8, 0}, {15, 0}));
  m->SetSmooth(1, 3);
  m->MoveControlPoint(2, {0, 2}); // now (8, 2): the other goes to (10, 0) + 5 * (1, -1) / sqrt 2
  expectNear(m->GetPoint(4), {10 + 5 / std::sqrt(2.0), -5 / std::sqrt(2.0)});

  // The first handle of an open sub-path has no other side: it just moves.
  m->MoveControlPoint(1, {1, 1});
  EXPECT_EQ(m->GetPoint(1), (TFPoint{1, 6}));
  // Not a control point: nothing.
  m->MoveControlPoint(3, {5, 5});
  EXPECT_EQ(m->GetPoint(3), (TFPoint{10, 0}));

  // One selected handle: MoveSelectedNodesBy drags it the same way.
  std::unique_ptr<TSubPath> d(twoCurves({8, 0}, {12, 0}));
  d->SetSmooth(1, 3);
  d->SetSymetric(1, 3);
  d->SelectNode(1, 4);
  d->MoveSelectedNodesBy({1, 3});
  expectNear(d->GetPoint(2), {7, -3});
}

TEST(Dragging, SelectedNodesTakeTheirHandles) {
  std::unique_ptr<TSubPath> s(twoCurves({8, 0}, {12, 0}));
  s->SelectNode(1, 3);
  s->SelectNode(1, 6);
  s->MoveSelectedNodesBy({0, 1});
  EXPECT_EQ(s->GetPoint(2), (TFPoint{8, 1}));
  EXPECT_EQ(s->GetPoint(3), (TFPoint{10, 1}));
  EXPECT_EQ(s->GetPoint(4), (TFPoint{12, 1}));
  EXPECT_EQ(s->GetPoint(5), (TFPoint{20, 6})); // the incoming handle of node 6
  EXPECT_EQ(s->GetPoint(6), (TFPoint{20, 1}));
  EXPECT_EQ(s->GetPoint(1), (TFPoint{0, 5}));
  EXPECT_EQ(s->ExtendedBBox().y2, 6); // boxes refreshed

  TSubPath none;
  none.MoveSelectedNodesBy({1, 1}); // nothing selected, nothing there

  // At path level a selected handle anywhere wins over selected nodes.
  TPath p;
  std::unique_ptr<TSubPath> a(twoCurves({8, 0}, {12, 0})), b(twoCurves({8, 0}, {12, 0}));
  a->SelectNode(1, 6);
  b->SelectNode(1, 2);
  p.AppendSubPath(a.get());
  p.AppendSubPath(b.get());
  p.MoveSelectedNodesBy({0, 2});
  EXPECT_EQ(p.PointAtIndex(6), (TFPoint{20, 0}));
  EXPECT_EQ(p.PointAtIndex(10002), (TFPoint{8, 2}));
  p.SelectNode(0, 10002);
  p.MoveSelectedNodesBy({0, 2});
  EXPECT_EQ(p.PointAtIndex(6), (TFPoint{20, 2}));
}

TEST(Converting, LinesAndCurves) {
  std::unique_ptr<TSubPath> s(polyline({{0, 0}, {3, 0}, {6, 3}}));
  s->SelectNode(1, 1);
  s->ConvertSelectedNodesToCurve();
  EXPECT_EQ(pointsOf(s.get()), (Pts{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {6, 3}}));
  EXPECT_EQ(flagsOf(s.get()), (Ints{0x41, 0x04, 0x05, 0x4B, 0x42}));
  EXPECT_EQ(s->GetCapacity(), 5);
  s->ConvertSelectedNodesToCurve(); // no selected line end left
  EXPECT_EQ(s->GetNumNodes(), 5);
  s->ConvertSelectedNodesToLine();
  EXPECT_EQ(pointsOf(s.get()), (Pts{{0, 0}, {3, 0}, {6, 3}}));
  EXPECT_EQ(typesOf(s.get()), (Ints{1, 2, 2}));
  EXPECT_TRUE(s->IsSelected(1));

  // Node 0 of a closed outline converts the closing segment.
  std::unique_ptr<TSubPath> tri(polygon({{0, 0}, {9, 0}, {9, 9}}));
  tri->SelectNode(1, 0);
  tri->ConvertSelectedNodesToCurve();
  EXPECT_EQ(typesOf(tri.get()), (Ints{1, 2, 2, 4, 5, 3}));
  expectNear(tri->GetPoint(3), {6, 6});
  expectNear(tri->GetPoint(4), {3, 3});
}

TEST(Converting, ChangeHandles) {
  std::unique_ptr<TSubPath> s(polyline({{0, 0}, {3, 0}, {6, 0}}));
  s->SelectNode(1, 0);
  s->ChangeSelectedNodeHandles(0, 1); // an outgoing handle for node 0
  EXPECT_EQ(pointsOf(s.get()), (Pts{{0, 0}, {1, 0}, {3, 0}, {3, 0}, {6, 0}}));
  EXPECT_EQ(flagsOf(s.get()), (Ints{0x49, 0x44, 0x45, 0x43, 0x42}));
  s->ChangeSelectedNodeHandles(0, 0); // the handle goes again
  EXPECT_EQ(pointsOf(s.get()), (Pts{{0, 0}, {3, 0}, {6, 0}}));
  EXPECT_EQ(typesOf(s.get()), (Ints{1, 2, 2}));

  // An incoming handle on a selected end.
  s->ClearSelection();
  s->SelectNode(1, 2);
  s->ChangeSelectedNodeHandles(1, 0);
  EXPECT_EQ(pointsOf(s.get()), (Pts{{0, 0}, {3, 0}, {3, 0}, {5, 0}, {6, 0}}));
  // A curve with its end selected and no handles wanted becomes a line.
  s->ChangeSelectedNodeHandles(0, 0);
  EXPECT_EQ(typesOf(s.get()), (Ints{1, 2, 2}));
}

TEST(Deleting, MiddleNodes) {
  std::unique_ptr<TSubPath> lines(polyline({{0, 0}, {5, 5}, {10, 0}}));
  lines->SelectNode(1, 1);
  lines->DeleteSelectedNodes();
  EXPECT_EQ(pointsOf(lines.get()), (Pts{{0, 0}, {10, 0}}));
  EXPECT_EQ(flagsOf(lines.get()), (Ints{0x41, 0x42}));

  std::unique_ptr<TSubPath> curves(twoCurves({5, 10}, {15, 10}));
  curves->SelectNode(1, 3);
  curves->DeleteSelectedNodes();
  EXPECT_EQ(pointsOf(curves.get()), (Pts{{0, 0}, {0, 5}, {20, 5}, {20, 0}})); // the outer handles
  EXPECT_EQ(flagsOf(curves.get()), (Ints{0x41, 0x44, 0x45, 0x03}));

  // A line then a curve: one curve from the line's start.
  TSubPath lc;
  lc.MoveTo({0, 0});
  lc.LineTo({10, 0});
  lc.CurveTo({12, 5}, {18, 5}, {20, 0});
  lc.SelectNode(1, 1);
  lc.DeleteSelectedNodes();
  EXPECT_EQ(pointsOf(&lc), (Pts{{0, 0}, {0, 0}, {18, 5}, {20, 0}}));
  EXPECT_EQ(typesOf(&lc), (Ints{1, 4, 5, 3}));

  // The first node: the next one starts the sub-path.
  std::unique_ptr<TSubPath> head(polyline({{0, 0}, {5, 5}, {10, 0}}));
  head->SelectNode(1, 0);
  head->DeleteSelectedNodes();
  EXPECT_EQ(pointsOf(head.get()), (Pts{{5, 5}, {10, 0}}));
  EXPECT_EQ(typesOf(head.get()), (Ints{1, 2}));
  EXPECT_EQ(head->CountSelectedNodes(), 0);
}

TEST(Deleting, AroundTheClosingNode) {
  std::unique_ptr<TSubPath> sq(polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  sq->SelectNode(1, 0);
  sq->DeleteSelectedNodes();
  EXPECT_EQ(pointsOf(sq.get()), (Pts{{10, 0}, {10, 10}, {0, 10}, {10, 0}}));
  EXPECT_EQ(typesOf(sq.get()), (Ints{1, 2, 2, 2}));
  EXPECT_TRUE(sq->IsClosed());

  TPath p;
  p.AppendSubPath(sq.get());
  std::unique_ptr<TSubPath> pair(polyline({{50, 50}, {60, 50}}));
  pair->SelectNode(1, 1);
  p.AppendSubPath(pair.get());
  p.DeleteSelectedNodes(); // the open sub-path is down to one node: removed
  EXPECT_EQ(p.GetNumSubPath(), 1);
  p.SelectAllNodes();
  p.DeleteSelectedNodes();
  EXPECT_EQ(p.GetNumSubPath(), 0);
}

TEST(Pieces, AroundSelectedRuns) {
  std::unique_ptr<TSubPath> s(polyline({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}));
  s->SelectNode(1, 2);
  GList *one = s->GetSubpathsWithSelectedNodes();
  ASSERT_EQ(one->getLength(), 1);
  auto *piece = (TSubPath *)one->get(0);
  EXPECT_EQ(pointsOf(piece), (Pts{{1, 0}, {2, 0}, {3, 0}}));
  EXPECT_EQ(flagsOf(piece), (Ints{0x41, 0x4A, 0x42}));
  EXPECT_FALSE(piece->IsClosed());
  deletePieces(one);

  s->ClearSelection();
  s->SelectNode(1, 1);
  s->SelectNode(1, 3);
  GList *two = s->GetSubpathsWithSelectedNodes();
  ASSERT_EQ(two->getLength(), 2);
  EXPECT_EQ(pointsOf((TSubPath *)two->get(0)), (Pts{{0, 0}, {1, 0}, {2, 0}}));
  EXPECT_EQ(pointsOf((TSubPath *)two->get(1)), (Pts{{2, 0}, {3, 0}, {4, 0}}));
  deletePieces(two);

  // Round node 0 of a closed outline: node 0 inside a piece.
  std::unique_ptr<TSubPath> sq(polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  sq->SelectNode(1, 0);
  GList *round = sq->GetSubpathsWithSelectedNodes();
  ASSERT_EQ(round->getLength(), 1);
  EXPECT_EQ(pointsOf((TSubPath *)round->get(0)), (Pts{{0, 10}, {0, 0}, {10, 0}}));
  EXPECT_EQ(typesOf((TSubPath *)round->get(0)), (Ints{1, 2, 2}));
  deletePieces(round);

  // Everything selected: the whole outline.
  sq->SelectAllNodes();
  GList *all = sq->GetSubpathsWithSelectedNodes();
  ASSERT_EQ(all->getLength(), 1);
  EXPECT_EQ(((TSubPath *)all->get(0))->GetNumNodes(), 5);
  EXPECT_TRUE(((TSubPath *)all->get(0))->IsClosed());
  deletePieces(all);

  TPath p;
  p.AppendSubPath(s.get());
  std::unique_ptr<TPath> sel(p.GetPathWithSelectedNodes());
  EXPECT_EQ(sel->GetNumSubPath(), 2);
  EXPECT_EQ(sel->GetBBox().x2, 4);
}

TEST(PathSelection, EncodedIndices) {
  TPath p;
  p.AddRectangle({0, 0, 10, 10});
  p.AddRectangle({20, 0, 30, 10});
  p.UpdateBBox();
  p.SelectNode(1, 10002);
  EXPECT_NE(p.SelectedAtIndex(10002), 0);
  EXPECT_EQ(p.SelectedAtIndex(2), 0);
  EXPECT_EQ(p.SelectedAtIndex(-5), 0);
  EXPECT_EQ(p.SelectedAtIndex(90000), 0);
  p.SelectNode(1, 10009); // names no node
  p.SelectNode(1, -1);
  EXPECT_EQ(p.CountSelectedNodes(), 1);
  EXPECT_EQ(p.GetFirstSelectedNode(), 10002);
  // The path box must overlap the rectangle strictly.
  EXPECT_EQ(p.SelectNodesInRect({30, 0, 40, 10}, nullptr), 0);
  EXPECT_EQ(p.SelectNodesInRect({-1, -1, 21, 1}, nullptr), 3);
  EXPECT_EQ(p.CountSelectedNodes(), 4);
  EXPECT_EQ(p.ToggleNodeSelectionInRect({9, -1, 11, 1}, nullptr), 0);
  EXPECT_EQ(p.CountSelectedNodes(), 3);
  p.ClearSelection();
  EXPECT_EQ(p.SelectAllNodes(), 8);
  p.ClearSelection();
  EXPECT_EQ(p.GetFirstSelectedNode(), -1);

  p.SelectNode(1, 10001); // (30, 0)
  p.ConvertSelectedNodesToCurve();
  EXPECT_EQ(p.NodeTypeAtIndex(10003), nodeCurve);
  p.ConvertSelectedNodesToLine();
  EXPECT_EQ(p.NodeTypeAtIndex(10003), nodeLine);
  p.ChangeSelectedNodeHandles(0, 1); // the segment up from (30, 0) gets a handle
  EXPECT_EQ(p.NodeTypeAtIndex(10002), nodeControl1);
  expectNear(p.PointAtIndex(10002), {30, 10.0 / 3});
  p.MoveControlPoint(10002, {1, 0}); // a corner: the handle just moves
  expectNear(p.PointAtIndex(10002), {31, 10.0 / 3});
  p.MakeSelectedNodesSmooth(1); // in line with the segment arriving from (20, 0)
  expectNear(p.PointAtIndex(10002), {30 + std::hypot(1, 10.0 / 3), 0});
  p.MakeSelectedNodesSymetric(1);
  EXPECT_NE(p.GetSubPathAt(1)->IsSymetric(1), 0);
  EXPECT_GT(p.GetBBox().x2, 31); // boxes recalculated: the new curve bulges right
}

} // namespace
