// Path library throughput on a 5000-node curved outline: length, travel,
// bounding boxes and node edits; and cubic curve splits per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "Geometry/PathLib/TBezierCurve.h"
#include "Geometry/PathLib/TPath.h"
#include "util/GList.h"

namespace {

constexpr int kCurves = 1666; // 1 + 3 x 1666 + the closing line = 5000 nodes

// A closed wavy ring of curves, page-sized.
std::unique_ptr<TPath> wavyRing() {
  auto p = std::make_unique<TPath>();
  auto at = [](int i) {
    double a = 2 * M_PI * i / kCurves, r = 300 + 20 * std::sin(12 * a);
    return TFPoint{400 + r * std::cos(a), 400 + r * std::sin(a)};
  };
  p->MoveTo(at(0));
  for (int i = 0; i < kCurves; ++i) {
    TFPoint a = at(i), b = at(i + 1);
    TFPoint c1{a.x + (b.x - a.x) / 3 + 0.4, a.y + (b.y - a.y) / 3 - 0.4};
    TFPoint c2{a.x + 2 * (b.x - a.x) / 3 - 0.4, a.y + 2 * (b.y - a.y) / 3 + 0.4};
    p->CurveTo(c1, c2, b);
  }
  p->LineTo(at(0));
  p->Close(1);
  p->UpdateBBox();
  return p;
}

void BM_PathLength(benchmark::State &st) {
  auto p = wavyRing();
  for (auto _ : st) benchmark::DoNotOptimize(p->GetLength());
  st.SetItemsProcessed(st.iterations() * p->GetSubPathAt(0)->GetNumNodes());
}
BENCHMARK(BM_PathLength);

void BM_PathPositionAtLength(benchmark::State &st) {
  auto p = wavyRing();
  double half = p->GetLength() / 2;
  for (auto _ : st) benchmark::DoNotOptimize(p->GetPositionAtLength(half));
}
BENCHMARK(BM_PathPositionAtLength);

// Travelling half way round from the start, and once round and a bit.
void BM_PathTravel(benchmark::State &st) {
  auto p = wavyRing();
  double d = p->GetLength() * (st.range(0) / 100.0);
  for (auto _ : st) {
    benchmark::DoNotOptimize(p->PointAtPosition({3, 0.25}, d));
    benchmark::DoNotOptimize(p->TangentAtPosition({3, 0.25}, -d));
  }
}
BENCHMARK(BM_PathTravel)->Arg(50)->Arg(130);

void BM_PathUpdateBBox(benchmark::State &st) {
  auto p = wavyRing();
  for (auto _ : st) benchmark::DoNotOptimize(p->UpdateBBox());
  st.SetItemsProcessed(st.iterations() * p->GetSubPathAt(0)->GetNumNodes());
}
BENCHMARK(BM_PathUpdateBBox);

// Dragging every tenth end node (with its handles, smooth nodes re-aligned,
// boxes refreshed).
void BM_PathMoveSelectedNodes(benchmark::State &st) {
  auto p = wavyRing();
  for (int i = 3; i < 5000; i += 30) p->SelectNode(1, i); // curve ends
  double dx = 0.1;
  for (auto _ : st) {
    p->MoveSelectedNodesBy({dx, 0});
    dx = -dx;
  }
}
BENCHMARK(BM_PathMoveSelectedNodes);

// Dragging one handle of a smooth, symmetric node.
void BM_PathMoveControlPoint(benchmark::State &st) {
  auto p = wavyRing();
  p->SelectNode(1, 2502); // an end node; 2503 is its outgoing handle
  p->MakeSelectedNodesSmooth(1);
  p->MakeSelectedNodesSymetric(1);
  double dy = 0.1;
  for (auto _ : st) {
    p->MoveControlPoint(2503, {0, dy});
    dy = -dy;
  }
}
BENCHMARK(BM_PathMoveControlPoint);

// A node inserted into a curve and deleted again.
void BM_PathAddAndDeleteNode(benchmark::State &st) {
  auto p = wavyRing();
  for (auto _ : st) {
    int k = p->AddNodeAtPosition({2502, 0.5});
    p->ClearSelection();
    p->SelectNode(1, k);
    p->DeleteSelectedNodes();
  }
}
BENCHMARK(BM_PathAddAndDeleteNode);

// Every curve turned into a line and back.
void BM_PathConvertAll(benchmark::State &st) {
  auto p = wavyRing();
  p->SelectAllNodes();
  for (auto _ : st) {
    p->ConvertSelectedNodesToLine();
    p->ConvertSelectedNodesToCurve();
  }
}
BENCHMARK(BM_PathConvertAll);

void BM_CurveSplit(benchmark::State &st) {
  TBezierCurve c({0, 0}, {100, 300}, {400, -200}, {500, 100}), a, b;
  double t = 0.1;
  for (auto _ : st) {
    c.SplitAtT(t, &a, &b);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    t = t > 0.8 ? 0.1 : t + 0.07;
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_CurveSplit);

// The allocating form the annotation code uses.
void BM_CurveSplitList(benchmark::State &st) {
  TBezierCurve c({0, 0}, {100, 300}, {400, -200}, {500, 100});
  for (auto _ : st) {
    GList *parts = c.GetSplitedBezierAtT(0.9);
    delete (TBezierCurve *)parts->get(0);
    delete (TBezierCurve *)parts->get(1);
    delete parts;
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_CurveSplitList);

} // namespace
