#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "Geometry/PathLib/TPath.h"
#include "GeometryTestUtil.h"
#include "PathTestUtil.h"

namespace {

const double pi = 3.141592653589793;

void expectNear(TFPoint a, TFPoint b, double tol = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
}

TEST(PathLength, RectangleTenByTwenty) {
  TPath p;
  p.AddRectangle({0, 0, 10, 20});
  EXPECT_EQ(p.GetLength(), 60);
  TSubPath *s = p.GetSubPathAt(0);
  EXPECT_EQ(s->GetPositionAtLength(15), (TFPoint{2, 0.25}));
  EXPECT_EQ(s->GetPositionAtLength(0), (TFPoint{1, 0}));
  EXPECT_EQ(s->GetPositionAtLength(60), (TFPoint{4, 1}));
  EXPECT_EQ(s->GetPositionAtLength(61), (TFPoint{5, 0})); // beyond: (count, 0)
  EXPECT_EQ(s->GetLengthBetweenPositions({1, 0.5}, {3, 0.5}), 30);
  EXPECT_EQ(s->GetLengthBetweenPositions({2, 0.25}, {2, 0.75}), 10);
  EXPECT_EQ(s->GetLengthBetweenPositions({3, 0}, {1, 0}), 0);  // backwards
  EXPECT_EQ(s->GetLengthBetweenPositions({0, 0}, {1, 1}), 10); // node 0 stands for the first segment
  EXPECT_EQ(s->GetLengthBetweenPositions({-1, 0}, {1, 1}), 0);
  TSubPath empty;
  EXPECT_EQ(empty.GetPositionAtLength(5), TFPoint());
  EXPECT_EQ(empty.GetLength(), 0);
}

TEST(PathLength, PathLevelPositions) {
  TPath p;
  p.AddRectangle({0, 0, 10, 20});
  p.MoveTo({100, 100}); // length 0: skipped
  p.AddRectangle({0, 0, 5, 5});
  EXPECT_EQ(p.GetLength(), 80);
  EXPECT_EQ(p.GetPositionAtLength(15), (TFPoint{2, 0.25}));
  EXPECT_EQ(p.GetPositionAtLength(65), (TFPoint{20001, 1}));
  EXPECT_EQ(p.GetPositionAtLength(500), (TFPoint{20004, 1})); // past the end: the last node
  EXPECT_EQ(p.GetLengthBetweenPositions({1, 0.5}, {20002, 0.5}), 55 + 7.5);
  EXPECT_EQ(p.GetLengthBetweenPositions({20002, 0.5}, {1, 0.5}), 0);
  EXPECT_EQ(p.GetLengthBetweenPositions({2, 0}, {3, 0}), 20);
  EXPECT_EQ(p.GetLengthBetweenPositions({2, 0}, {90000, 0}), 0);
  // A path without sub-paths has no position.
  TPath none;
  EXPECT_EQ(none.GetPositionAtLength(10), (TFPoint{-1, 0}));
  EXPECT_EQ(none.GetLength(), 0);
}

TEST(PathTravel, RoundAClosedSquare) {
  std::unique_ptr<TSubPath> sq(polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  struct {
    double pos, t, dist;
    TFPoint point;
    double tangent;
  } cases[] = {
      {1, 0.5, 20, {5, 10}, pi},       // 5 to the corner, 10 up, 5 to the left
      {1, 0.5, 0, {5, 0}, 0},          // no distance: the position itself
      {1, 0.5, 3, {8, 0}, 0},          // inside the segment
      {1, 0.5, 5, {10, 0}, 0},         // exactly at the corner
      {1, 0.5, 40, {5, 0}, 0},         // once round
      {1, 0.5, 45, {10, 0}, 0},        // to the corner and once round
      {1, 0.5, 50, {10, 5}, pi / 2},   // round and on
      {1, 0.5, 4e7 + 20, {5, 10}, pi}, // many times round, in one step
      {1, 0.5, -10, {0, 5}, -pi / 2},  // back over node 0 into the closing segment
      {1, 0.5, -2, {3, 0}, 0},         // back inside the segment
      {4, 0.5, 10, {5, 0}, 0},         // forwards over the closing node
      {0, 0, 25, {0, 0}, 0},           // the move node ignores the distance
  };
  for (auto &c : cases) {
    expectNear(sq->PointAtPosition({c.pos, c.t}, c.dist), c.point);
    EXPECT_NEAR(sq->TangentAtPosition({c.pos, c.t}, c.dist), c.tangent, 1e-12) << c.pos << " " << c.dist;
  }
}

TEST(PathTravel, OpenEndsAndOtherNodes) {
  std::unique_ptr<TSubPath> line(polyline({{0, 0}, {10, 0}, {10, 20}}));
  EXPECT_EQ(line->PointAtPosition({1, 0.5}, 100), (TFPoint{10, 20})); // past the end
  EXPECT_NEAR(line->TangentAtPosition({1, 0.5}, 100), pi / 2, 1e-12);
  EXPECT_EQ(line->PointAtPosition({2, 0.5}, -100), (TFPoint{0, 0})); // back past the start
  EXPECT_EQ(line->PointAtPosition({0, 0}, 5), (TFPoint{0, 0}));
  EXPECT_NEAR(line->TangentAtPosition({0, 0}, 0), 0, 1e-15);
  for (double x : {-1.0, 3.0, 1e12, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(line->PointAtPosition({x, 0.5}, 1), TFPoint()) << x;
    EXPECT_EQ(line->TangentAtPosition({x, 0.5}, 1), 0) << x;
  }
  std::unique_ptr<TSubPath> flat(polyline({{0, 0}, {10, 0}}));
  EXPECT_EQ(flat->TangentAtPosition({1, 0.2}, 1), 0);
  // A move node's tangent looks past points on top of it.
  std::unique_ptr<TSubPath> stutter(polyline({{0, 0}, {0, 0}, {0, 5}}));
  EXPECT_NEAR(stutter->TangentAtPosition({0, 0}, 0), pi / 2, 1e-15);

  TSubPath curve;
  curve.MoveTo({0, 0});
  curve.CurveTo({0, 10}, {10, 10}, {10, 0});
  EXPECT_EQ(curve.PointAtPosition({2, 0}, 0), TFPoint()); // a control point
  expectNear(curve.PointAtPosition({3, 0.5}, 0), {5, 7.5});
  EXPECT_NEAR(curve.TangentAtPosition({3, 0.5}, 0), 0, 1e-12);
}

// Distances that would never be used up, and a path with no room to move.
TEST(PathTravel, AlwaysEnds) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  TSubPath zero; // closed, of total length 0
  zero.MoveTo({5, 5});
  zero.LineTo({5, 5});
  zero.Close(1);
  ASSERT_TRUE(zero.IsClosed());
  ASSERT_EQ(zero.GetLength(), 0);
  for (double d : {10.0, -10.0, 1e300, inf, -inf, nan}) {
    EXPECT_EQ(zero.PointAtPosition({1, 0.5}, d), (TFPoint{5, 5})) << d;
    zero.TangentAtPosition({1, 0.5}, d);
  }
  std::unique_ptr<TSubPath> sq(polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  for (double d : {1e300, -1e300, inf, -inf, nan}) sq->PointAtPosition({1, 0.5}, d);
  std::unique_ptr<TSubPath> line(polyline({{0, 0}, {10, 0}}));
  EXPECT_EQ(line->PointAtPosition({1, 0.5}, inf), (TFPoint{10, 0}));
}

TEST(PathNearest, PositionByPoint) {
  std::unique_ptr<TSubPath> s(polyline({{0, 0}, {10, 0}, {10, 10}}));
  s->UpdateBBox();
  const TFPoint start{0, 0}, none{-1, 0};
  expectNear(s->GetPositionByPoint({3, 0.5}, nullptr, 1, start), {1, 0.3});
  expectNear(s->GetPositionByPoint({9.8, 5}, nullptr, 1, start), {2, 0.5});
  // The nearer candidate wins: (9.9, 0.4) is 0.1 from the second segment.
  expectNear(s->GetPositionByPoint({9.9, 0.4}, nullptr, 1, start), {2, 0.04});
  // Searching on from a position: only later ones count on its segment.
  expectNear(s->GetPositionByPoint({3, 0.5}, nullptr, 1, {1, 0.5}), none);
  expectNear(s->GetPositionByPoint({3, 0.5}, nullptr, 1, {1, 0.1}), {1, 0.3});
  EXPECT_EQ(s->GetPositionByPoint({5, 5}, nullptr, 1, start), none);
  EXPECT_EQ(s->GetPositionByPoint({50, 50}, nullptr, 1, start), none);
  EXPECT_EQ(s->GetPositionByPoint({3, 0.5}, nullptr, 1, {7, 0}), none);
  // In a mapped space.
  TXFormMatrix twice{2, 0, 0, 2};
  expectNear(s->GetPositionByPoint({6, 1}, &twice, 1.5, start), {1, 0.3});

  TPath p;
  p.AppendSubPath(s.get());
  p.AddRectangle({0, 3, 8, 6});
  p.UpdateBBox();
  // (4, 2) is 2 from the polyline and 1 from the rectangle's bottom.
  expectNear(p.GetPositionByPoint({4, 2}, nullptr, 2.5, start), {10001, 0.5});
  expectNear(p.GetPositionByPoint({4, 0.5}, nullptr, 2.5, start), {1, 0.4});
  EXPECT_EQ(p.GetPositionByPoint({4, 2}, nullptr, 2.5, {50000, 0}), none);
  EXPECT_EQ(p.GetPositionByPoint({400, 2}, nullptr, 2.5, start), none);
}

TEST(PathHits, EndNodes) {
  std::unique_ptr<TSubPath> s(polyline({{0, 0}, {10, 0}, {10, 10}}));
  s->UpdateBBox();
  EXPECT_EQ(s->HitEndNodeByPoint({0.5, 0.5}, 1), 0);
  EXPECT_EQ(s->HitEndNodeByPoint({10, 9.5}, 1), 2);
  EXPECT_EQ(s->HitEndNodeByPoint({10, 0}, 1), -1); // a middle node
  EXPECT_EQ(s->HitEndNodeByPoint({-1, 0}, 1), -1); // the square's right edge is open
  EXPECT_EQ(s->HitEndNodeByPoint({1, 0}, 1), 0);   // its left edge is not
  TXFormMatrix twice{2, 0, 0, 2};
  EXPECT_EQ(s->HitEndNodeByPoint({20, 20}, &twice, 1), 2);
  EXPECT_EQ(s->HitEndNodeByPoint({10, 10}, &twice, 1), -1);
  std::unique_ptr<TSubPath> closed(polygon({{0, 0}, {10, 0}, {10, 10}}));
  closed->UpdateBBox();
  EXPECT_EQ(closed->HitEndNodeByPoint({0, 0}, 1), -1);
  EXPECT_EQ(closed->HitEndNodeByPoint({0, 0}, nullptr, 1), -1);
  TPath p;
  p.AppendSubPath(closed.get());
  p.AppendSubPath(s.get());
  EXPECT_EQ(p.HitEndNodeByPoint({10, 10}, nullptr, 1), 2); // not encoded
  EXPECT_EQ(p.HitEndNodeByPoint({50, 50}, nullptr, 1), -1);
}

TEST(PathHits, NodesAndHandleMasks) {
  // A curve whose second control point lies right next to its end node.
  TPath p;
  p.MoveTo({0, 0});
  p.CurveTo({0, 10}, {10, 10.5}, {10, 10});
  p.UpdateBBox();
  TSubPath *s = p.GetSubPathAt(0);
  const TFPoint at{10, 10.2};
  // Handles show only when their curve has a selected node.
  EXPECT_EQ(s->HitNodeByPoint(at, nullptr, 0x08, 1), 3);
  s->SetNode({10, 10, 0x4B}, 3);                         // selected
  EXPECT_EQ(s->HitNodeByPoint(at, nullptr, 0, 1), 3);    // end nodes first
  EXPECT_EQ(s->HitNodeByPoint(at, nullptr, 0x08, 1), 2); // control points first
  EXPECT_EQ(s->HitNodeByPoint(at, nullptr, 0x0C, 1), 3); // no control points
  EXPECT_EQ(s->HitNodeByPoint({10, 10.5}, nullptr, 0x04, 0.2), -1);
  EXPECT_EQ(s->HitNodeByPoint({10, 10.5}, nullptr, 0, 0.2), 2);
  EXPECT_EQ(s->HitNodeByPoint({50, 50}, nullptr, 0, 1), -1);
  p.MoveTo({20, 20});
  p.LineTo({30, 20});
  p.UpdateBBox();
  EXPECT_EQ(p.HitNodeByPoint({30, 20}, nullptr, 0, 1), 10001);
  EXPECT_EQ(p.HitNodeByPoint({300, 20}, nullptr, 0, 1), -1);
  // The closing node is never tested: node 0 answers.
  std::unique_ptr<TSubPath> tri(polygon({{0, 0}, {10, 0}, {10, 10}}));
  tri->UpdateBBox();
  EXPECT_EQ(tri->HitNodeByPoint({0, 0}, nullptr, 0, 1), 0);
}

TEST(PathExtremes, TopmostBoundingPositionsAndCrossings) {
  std::unique_ptr<TSubPath> s(polyline({{0, 0}, {10, 5}, {4, 5}, {2, 3}}));
  EXPECT_EQ(s->TopmostNode(), 2); // ties to the smaller x
  TSubPath one;
  one.MoveTo({1, 1});
  EXPECT_EQ(one.TopmostNode(), 0);

  TPath p;
  p.AddRectangle({0, 0, 10, 20});
  p.UpdateBBox();
  TSubPath *r = p.GetSubPathAt(0);
  TFPoint pos[4] = {{-7, -7}, {-7, -7}, {-7, -7}, {-7, -7}};
  r->GetBoundingPositions(pos);
  // Straight segments offer their start nodes: top, left, bottom, right.
  EXPECT_EQ(pos[0], (TFPoint{3, 0}));
  EXPECT_EQ(pos[1], (TFPoint{1, 0}));
  EXPECT_EQ(pos[2], (TFPoint{1, 0}));
  EXPECT_EQ(pos[3], (TFPoint{2, 0}));

  TFPoint cross[2] = {{-7, -7}, {-7, -7}};
  r->GetIntersectionPositionsWithY(cross, 10);
  EXPECT_EQ(cross[0].x, 4);                                // the left side, going down
  EXPECT_EQ(cross[1].x, 2);                                // the right side, going up
  EXPECT_NEAR(r->PointAtPosition(cross[0], 0).y, 10, 1.5); // within the search tolerance
  TFPoint vcross[2] = {{-7, -7}, {-7, -7}};
  r->GetIntersectionPositionsWithX(vcross, 5);
  EXPECT_EQ(vcross[0].x, 1); // the bottom
  EXPECT_EQ(vcross[1].x, 3); // the top
  TFPoint untouched[2] = {{-7, -7}, {-7, -7}};
  r->GetIntersectionPositionsWithX(untouched, 50);
  EXPECT_EQ(untouched[0], (TFPoint{-7, -7}));
}

TEST(PathDirection, Orientation) {
  TPath e;
  e.AddEllipse({0, 0, 40, 20});
  e.UpdateBBox();
  TSubPath *s = e.GetSubPathAt(0);
  EXPECT_EQ(s->Direction(), 0); // counter-clockwise
  TPath r;
  r.AddRectangle({0, 0, 10, 20});
  r.UpdateBBox();
  EXPECT_EQ(r.GetSubPathAt(0)->Direction(), 0);
  std::unique_ptr<TSubPath> cw(polygon({{0, 0}, {0, 10}, {10, 10}, {10, 0}}));
  cw->UpdateBBox();
  EXPECT_EQ(cw->Direction(), 1);
  // Open: the turn from the first leg to the way back to the start.
  std::unique_ptr<TSubPath> left(polyline({{0, 0}, {10, 0}, {10, 10}}));
  EXPECT_EQ(left->Direction(), 0);
  std::unique_ptr<TSubPath> right(polyline({{0, 0}, {10, 0}, {10, -10}}));
  EXPECT_EQ(right->Direction(), 1);
  TSubPath empty;
  EXPECT_EQ(empty.Direction(), 1);
}

// Zero-length segments give positions and directions that are numbers;
// coordinates that are not finite give answers, not crashes or hangs.
TEST(PathBadInput, ZeroLengthAndNonFiniteCoordinates) {
  std::unique_ptr<TSubPath> s(polyline({{0, 0}, {0, 0}, {10, 0}, {10, 0}}));
  s->UpdateBBox();
  EXPECT_EQ(s->GetPositionAtLength(0), (TFPoint{1, 0}));
  EXPECT_EQ(s->GetPositionAtLength(10), (TFPoint{2, 1}));
  EXPECT_EQ(s->PointAtPosition({1, 0.5}, 4), (TFPoint{4, 0}));
  EXPECT_EQ(s->PointAtPosition({3, 0.5}, -4), (TFPoint{6, 0}));
  EXPECT_EQ(s->TangentAtPosition({1, 0.5}, 0), 0);
  EXPECT_EQ(s->GetLengthBetweenPositions({1, 0}, {3, 1}), 10);
  expectNear(s->GetPositionByPoint({5, 0.5}, nullptr, 1, {0, 0}), {2, 0.5});

  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  TPath p;
  p.MoveTo({0, 0});
  p.LineTo({nan, 5});
  p.CurveTo({inf, 0}, {0, -inf}, {5, 5});
  p.LineTo({1e300, -1e300});
  p.ClosePath();
  p.UpdateBBox();
  p.GetLength();
  p.GetPositionAtLength(10);
  for (int i = 0; i < 7; ++i) {
    p.PointAtPosition({(double)i, 0.5}, 100);
    p.TangentAtPosition({(double)i, 0.5}, -100);
  }
  p.GetPositionByPoint({1, 1}, nullptr, 5, {0, 0});
  p.HitNodeByPoint({1, 1}, nullptr, 0, 5);
  TSubPath *sub = p.GetSubPathAt(0);
  if (sub) {
    sub->Direction();
    TFPoint four[4];
    sub->GetBoundingPositions(four);
  }
  EXPECT_EQ(p.PointAtPosition({nan, 0.5}, 1), TFPoint());
  EXPECT_EQ(p.PointAtPosition({-5, 0.5}, 1), TFPoint());
  EXPECT_EQ(p.AddNodeAtPosition({nan, 0.5}), -1);
  p.CutByLine({-10, 1}, {10, 1}, nullptr);
  p.RemoveOverlappedNodes(5);
}

} // namespace
