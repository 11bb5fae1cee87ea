// Two paths read from the input, their union and intersection, and the
// removal of each one's self-crossings and its nonzero outline. The outputs
// must hold finite coordinates only; the segment count per path bounds the
// work, so the fuzzer's timeout catches a run that does not end.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "Geometry/PathLib/PathBoolean.h"
#include "Geometry/PathLib/TPath.h"
#include "Geometry/PathLib/TSubPath.h"

namespace {

// Real outlines of redactions and shapes have far fewer; more only slows
// every run without reaching other code.
constexpr int maxSegments = 48;

// A coordinate: mostly a point of a 1/8 grid within +-4096, which makes
// meeting points, shared edges and touching corners likely; a flag bit
// takes four raw bytes as a float instead (huge, tiny, infinite or NaN).
double coord(zzfuzz::Input &in, bool raw) {
  if (raw) {
    uint32_t bits = static_cast<uint32_t>(in.i32());
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
  }
  return static_cast<int16_t>(in.u16()) / 8.0;
}

// Segments until a zero byte or the budget: each a byte of kind (move, line,
// curve, close) and coordinate encoding, then its points.
std::unique_ptr<TPath> readPath(zzfuzz::Input &in) {
  auto path = std::make_unique<TPath>();
  for (int i = 0; i < maxSegments && in.restSize() > 0; ++i) {
    uint8_t op = in.byte();
    if (op == 0) break;
    bool raw = (op & 0x80) != 0;
    auto point = [&] {
      TFPoint p;
      p.x = coord(in, raw);
      p.y = coord(in, raw);
      return p;
    };
    switch (op & 3) {
    case 0: path->MoveTo(point()); break;
    case 1: path->LineTo(point()); break;
    case 2: {
      TFPoint c1 = point(), c2 = point(), e = point();
      path->CurveTo(c1, c2, e);
      break;
    }
    default: path->ClosePath(); break;
    }
  }
  path->ClosePath();
  return path;
}

void checkFinite(const TPath *path) {
  if (!path) return;
  for (int s = 0; s < path->GetNumSubPath(); ++s) {
    const TSubPath *sub = path->GetSubPathAt(s);
    for (int n = 0; n < sub->GetNumNodes(); ++n) {
      TFPoint p = sub->GetPoint(n);
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) abort();
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::quietErrors();
  zzfuzz::Input in(data, size);
  std::unique_ptr<TPath> a = readPath(in);
  std::unique_ptr<TPath> b = readPath(in);

  // The operations change their inputs: each works on copies.
  {
    std::unique_ptr<TPath> a1(a->Dup()), b1(b->Dup());
    std::unique_ptr<TPath> u(Path_Union(a1.get(), b1.get()));
    checkFinite(u.get());
  }
  {
    std::unique_ptr<TPath> a1(a->Dup()), b1(b->Dup());
    std::unique_ptr<TPath> x(Path_Intersection(a1.get(), b1.get()));
    checkFinite(x.get());
  }
  for (TPath *p : {a.get(), b.get()}) {
    std::unique_ptr<TPath> c(p->Dup());
    checkFinite(Path_RemoveIntersections(c.get()));
    std::unique_ptr<TPath> n(p->Dup());
    if (Path_NonzeroOutline(n.get())) checkFinite(n.get());
  }
  return 0;
}
