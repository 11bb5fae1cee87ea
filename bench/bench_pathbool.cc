// Path booleans as clipping and redaction use them: quadrilaterals (words on
// text lines of a page) each cleaned of self-crossings and united with the
// union so far; and the cleaning of one long self-crossing outline.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "Geometry/PathLib/PathBoolean.h"
#include "Geometry/PathLib/TPath.h"

namespace {

struct Quad {
  TFPoint p[4];
};

// Word boxes on the 60 text lines of a letter-sized page, in random order.
std::vector<Quad> wordQuads(int n) {
  std::mt19937 gen(1234 + n);
  auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); };
  std::vector<Quad> quads;
  for (int i = 0; i < n; ++i) {
    double y1 = 40 + std::uniform_int_distribution<int>(0, 59)(gen) * 12, y2 = y1 + 10;
    double x1 = real(40, 560), x2 = x1 + real(8, 60);
    quads.push_back({{{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}});
  }
  return quads;
}

TPath *quadPath(const Quad &q) {
  auto *p = new TPath;
  p->MoveTo(q.p[0]);
  for (int k = 1; k < 4; ++k) p->LineTo(q.p[k]);
  p->ClosePath();
  p->UpdateBBox();
  return p;
}

void BM_UnionOfQuadrilaterals(benchmark::State &st) {
  std::vector<Quad> quads = wordQuads((int)st.range(0));
  for (auto _ : st) {
    TPath *u = nullptr;
    for (const Quad &q : quads) {
      TPath *p = Path_RemoveIntersections(quadPath(q));
      if (!u) {
        u = p;
        continue;
      }
      TPath *next = Path_Union(u, p);
      delete u;
      delete p;
      u = next;
    }
    st.counters["outlines"] = u->GetNumSubPath();
    delete u;
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_UnionOfQuadrilaterals)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// A 5,000-node closed outline round a page-sized star that winds twice, so
// that every stretch crosses others.
TPath *selfCrossingOutline() {
  constexpr int kNodes = 4999; // plus the closing line
  auto *p = new TPath;
  for (int i = 0; i < kNodes; ++i) {
    double a = 4 * M_PI * i / kNodes, r = 250 + 40 * std::sin(7 * a) + (i % 2 ? 6 : 0);
    TFPoint q{306 + r * std::cos(a), 396 + r * std::sin(a) * 0.8 + 30 * std::sin(3 * a)};
    if (i == 0) {
      p->MoveTo(q);
    } else {
      p->LineTo(q);
    }
  }
  p->ClosePath();
  p->UpdateBBox();
  return p;
}

void BM_RemoveIntersections5000Nodes(benchmark::State &st) {
  TPath *src = selfCrossingOutline();
  for (auto _ : st) {
    st.PauseTiming();
    TPath *p = src->Dup();
    st.ResumeTiming();
    Path_RemoveIntersections(p);
    st.PauseTiming();
    st.counters["outlines"] = p->GetNumSubPath();
    delete p;
    st.ResumeTiming();
  }
  delete src;
}
BENCHMARK(BM_RemoveIntersections5000Nodes)->Unit(benchmark::kMillisecond);

} // namespace
