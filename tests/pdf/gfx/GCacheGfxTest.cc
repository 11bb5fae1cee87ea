// The cache over the graphics resource kinds as the document uses them.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "pdf/core/GCache.h"
#include "pdf/gfx/Function.h"
#include "pdf/gfx/GfxColorSpace.h"

namespace {

Function *makeFunction(int num) {
  Object dict;
  dict.initDict(static_cast<XRef *>(nullptr));
  Object v;
  v.initInt(2);
  dict.dictSet("FunctionType", &v);
  Object domain;
  domain.initArray(nullptr);
  for (int i = 0; i < 2; ++i) {
    v.initReal(i);
    domain.arrayAdd(&v);
  }
  dict.dictSet("Domain", &domain);
  v.initInt(1);
  dict.dictSet("N", &v);
  Function *f = Function::parse(&dict, nullptr, 1, -1);
  if (f) {
    f->setCacheRef({num, 0});
  }
  return f;
}

TEST(GCacheGfx, FunctionsAreKeyedByTheirCacheRef) {
  GCache<Function> cache(1088 * 2, 0);
  Function *fs[3];
  for (int i = 0; i < 3; ++i) {
    fs[i] = makeFunction(10 + i);
    ASSERT_NE(fs[i], nullptr);
    cache.add(fs[i]);
    EXPECT_EQ(fs[i]->getRefCnt(), 2);
  }
  // The cost budget holds two functions; the first went.
  EXPECT_EQ(cache.getCount(), 2);
  EXPECT_EQ(cache.getCost(), 2 * 1088);
  EXPECT_EQ(fs[0]->getRefCnt(), 1);
  Ref r{11, 0};
  Function *hit = cache.lookup(&r);
  EXPECT_EQ(hit, fs[1]);
  EXPECT_EQ(fs[1]->getRefCnt(), 3);
  hit->decRefCnt();
  for (Function *f : fs) {
    f->decRefCnt();
  }
  cache.clear();
}

TEST(GCacheGfx, EvictedColorSpacesAreReleased) {
  GCache<GfxColorSpace> cache(0, 1);
  GfxColorSpace *a = new GfxDeviceGrayColorSpace();
  a->setCacheRef({5, 0});
  GfxColorSpace *b = new GfxDeviceRGBColorSpace();
  b->setCacheRef({6, 0});
  cache.add(a);
  cache.add(b); // evicts a, released outside the cache lock
  Ref r5{5, 0}, r6{6, 0};
  EXPECT_EQ(cache.lookup(&r5), nullptr);
  GfxColorSpace *hit = cache.lookup(&r6);
  EXPECT_EQ(hit, b);
  hit->decRefCnt();
  a->decRefCnt();
  b->decRefCnt();
}

// Several renderer threads share the document's colour-space cache; the
// references they take and drop are atomic, so the counts come out exact.
TEST(GCacheGfx, ThreadsShareTheColorSpaceCache) {
  GCache<GfxColorSpace> cache(0, 8);
  constexpr int keys = 24;
  std::vector<GfxColorSpace *> spaces;
  for (int i = 0; i < keys; ++i) {
    GfxColorSpace *cs = new GfxDeviceRGBColorSpace();
    cs->setCacheRef({i + 1, 0});
    spaces.push_back(cs);
  }
  std::vector<std::thread> pool;
  for (int t = 0; t < 6; ++t) {
    pool.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        int k = (i * 5 + t * 7) % keys;
        Ref r{k + 1, 0};
        GfxColorSpace *cs = cache.lookup(&r);
        if (!cs) {
          cs = spaces[k];
          cs->incRefCnt(); // the caller's own reference
          cache.add(cs);
        }
        EXPECT_EQ(cs, spaces[k]);
        cs->decRefCnt();
      }
    });
  }
  for (auto &th : pool) {
    th.join();
  }
  int cached = 0;
  for (int i = 0; i < keys; ++i) {
    // One reference of ours, one more when the cache still holds it.
    int rc = spaces[i]->getRefCnt();
    EXPECT_TRUE(rc == 1 || rc == 2) << i << ": " << rc;
    cached += rc == 2;
  }
  EXPECT_EQ(cached, cache.getCount());
  cache.clear();
  for (GfxColorSpace *cs : spaces) {
    EXPECT_EQ(cs->getRefCnt(), 1);
    cs->decRefCnt();
  }
}

} // namespace
