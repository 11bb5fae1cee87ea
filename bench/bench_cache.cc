// Per-document resource cache: lookups and additions stay constant-time as
// the cache grows, and eviction costs only the items it evicts.
#include <benchmark/benchmark.h>

#include <vector>

#include "pdf/core/GCache.h"
#include "pdf/gfx/Function.h"
#include "pdf/gfx/GfxColorSpace.h"

namespace {

// Times lookups that hit and additions to a GCache of colour spaces at sizes 16, 1024 and 65536,
// so that the time per operation can be compared across sizes. makeSpaces numbers the objects from
// 1, and its vector keeps the reference each was created with. Both benchmarks clear the cache
// first and only then let releaseAll drop those references.
std::vector<GfxColorSpace *> makeSpaces(int n) {
  std::vector<GfxColorSpace *> v;
  for (int i = 0; i < n; ++i) {
    GfxColorSpace *cs = new GfxDeviceRGBColorSpace();
    cs->setCacheRef({i + 1, 0});
    v.push_back(cs);
  }
  return v;
}

void releaseAll(std::vector<GfxColorSpace *> &v) {
  for (GfxColorSpace *cs : v) {
    cs->decRefCnt();
  }
}

void BM_CacheLookupHit(benchmark::State &state) {
  int n = static_cast<int>(state.range(0));
  std::vector<GfxColorSpace *> spaces = makeSpaces(n);
  GCache<GfxColorSpace> cache(0, 0);
  for (GfxColorSpace *cs : spaces) {
    cache.add(cs);
  }
  int i = 0;
  for (auto _ : state) {
    // Keys stay within 1 to n, the numbers makeSpaces gave; with n = 16 they run 1, 8, 15, 6.
    Ref r{i % n + 1, 0};
    GfxColorSpace *cs = cache.lookup(&r);
    benchmark::DoNotOptimize(cs);
    cs->decRefCnt();
    i += 7;
  }
  cache.clear();
  releaseAll(spaces);
}
BENCHMARK(BM_CacheLookupHit)->Arg(16)->Arg(1024)->Arg(65536);

void BM_CacheAddWithEviction(benchmark::State &state) {
  int n = static_cast<int>(state.range(0));
  std::vector<GfxColorSpace *> spaces = makeSpaces(4 * n);
  GCache<GfxColorSpace> cache(0, n);
  size_t i = 0;
  for (auto _ : state) {
    cache.add(spaces[i % spaces.size()]);
    ++i;
  }
  cache.clear();
  releaseAll(spaces);
}
BENCHMARK(BM_CacheAddWithEviction)->Arg(16)->Arg(1024)->Arg(65536);

} // namespace
