#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pdf/core/GCache.h"

namespace {

// Stands for the process-wide graphics lock of the real resource kinds.
std::mutex testGfxLock;
std::atomic<int> liveItems{0};

struct Item {
  Item(int num, int gen = 0, long long costA = 10) : ref{num, gen}, cost(costA) { ++liveItems; }
  ~Item() { --liveItems; }
  Ref getRef() const { return ref; }
  void incRefCnt() {
    std::lock_guard<std::mutex> lock(testGfxLock);
    ++refCnt;
  }
  void decRefCnt() {
    // The hook runs while this reference still keeps the item alive.
    if (onRelease) {
      onRelease(this);
    }
    bool last;
    {
      std::lock_guard<std::mutex> lock(testGfxLock);
      last = --refCnt == 0;
    }
    if (last) {
      delete this;
    }
  }
  int count() {
    std::lock_guard<std::mutex> lock(testGfxLock);
    return refCnt;
  }

  Ref ref;
  long long cost;
  int refCnt = 1;
  std::function<void(Item *)> onRelease;
};

struct ItemTraits {
  static Ref key(Item *i) { return i->getRef(); }
  static long long cost(Item *i) { return i->cost; }
};

using Cache = GCache<Item, ItemTraits>;

// Refs still cached, probed without disturbing the test: lookup moves the
// item, so the probe runs on a copy of the question only at the end.
std::string cachedKeys(Cache &c, const std::vector<int> &nums) {
  std::string s;
  for (int n : nums) {
    Ref r{n, 0};
    if (Item *i = c.lookup(&r)) {
      s += std::to_string(n);
      i->decRefCnt();
    }
  }
  return s;
}

class GCacheTest : public ::testing::Test {
protected:
  void TearDown() override { EXPECT_EQ(liveItems.load(), 0); }
};

TEST_F(GCacheTest, CountBudgetEvictsLeastRecentlyUsed) {
  struct Case {
    const char *name;
    int touchBeforeThird; // 0: none
    const char *kept;
  } cases[] = {
      {"plain", 0, "23"},
      {"second looked up", 2, "23"},
      {"first looked up", 1, "13"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Cache cache(0, 2);
    for (int n = 1; n <= 3; ++n) {
      if (n == 3 && c.touchBeforeThird) {
        Ref r{c.touchBeforeThird, 0};
        Item *hit = cache.lookup(&r);
        ASSERT_NE(hit, nullptr);
        hit->decRefCnt();
      }
      Item *item = new Item(n);
      EXPECT_EQ(cache.add(item), item);
      item->decRefCnt(); // the cache keeps its own reference
    }
    EXPECT_EQ(cache.getCount(), 2);
    EXPECT_EQ(cachedKeys(cache, {1, 2, 3}), c.kept);
  }
}

TEST_F(GCacheTest, CostBudgetKeepsAtLeastTheNewestItem) {
  Cache cache(100, 0);
  for (int n = 1; n <= 3; ++n) {
    Item *item = new Item(n, 0, 200);
    cache.add(item);
    item->decRefCnt();
    EXPECT_EQ(cache.getCount(), 1);
    EXPECT_EQ(cache.getCost(), 200);
  }
  EXPECT_EQ(cachedKeys(cache, {1, 2, 3}), "3");

  // Mixed costs: evict from the old end only until the total fits.
  Cache mixed(100, 0);
  long long costs[] = {40, 40, 30, 50};
  for (int n = 0; n < 4; ++n) {
    Item *item = new Item(n + 1, 0, costs[n]);
    mixed.add(item);
    item->decRefCnt();
  }
  EXPECT_EQ(cachedKeys(mixed, {1, 2, 3, 4}), "34");
  EXPECT_EQ(mixed.getCost(), 80);
}

TEST_F(GCacheTest, CountAndCostTogether) {
  Cache cache(1000, 3);
  for (int n = 1; n <= 5; ++n) {
    Item *item = new Item(n, 0, 100);
    cache.add(item);
    item->decRefCnt();
  }
  EXPECT_EQ(cachedKeys(cache, {1, 2, 3, 4, 5}), "345");
  EXPECT_EQ(cache.getCost(), 300);
  // A lowered budget takes effect at the next add.
  cache.setLimits(250, 0);
  EXPECT_EQ(cache.getCount(), 3);
  Item *item = new Item(6, 0, 100);
  cache.add(item);
  item->decRefCnt();
  EXPECT_EQ(cachedKeys(cache, {3, 4, 5, 6}), "56");
}

TEST_F(GCacheTest, ReferenceCounts) {
  Cache cache(0, 1);
  Item *a = new Item(7);
  cache.add(a);
  EXPECT_EQ(a->count(), 2); // the caller's and the cache's
  Ref r{7, 0};
  EXPECT_EQ(cache.lookup(&r), a);
  EXPECT_EQ(a->count(), 3);
  a->decRefCnt();

  // A second item under the same key is not taken.
  Item *dup = new Item(7);
  EXPECT_EQ(cache.add(dup), dup);
  EXPECT_EQ(dup->count(), 1);
  EXPECT_EQ(cache.lookup(&r), a);
  a->decRefCnt();
  dup->decRefCnt();

  // Eviction drops the cache's reference; the caller's stays valid.
  Item *b = new Item(8);
  cache.add(b);
  EXPECT_EQ(a->count(), 1);
  EXPECT_EQ(cache.lookup(&r), nullptr);
  a->decRefCnt();
  b->decRefCnt();
}

TEST_F(GCacheTest, RemoveAndClear) {
  Cache cache(0, 0);
  std::vector<Item *> held;
  for (int n = 1; n <= 20; ++n) {
    Item *item = new Item(n, n % 3);
    cache.add(item);
    held.push_back(item);
  }
  Ref absent{99, 0};
  EXPECT_EQ(cache.remove(&absent), 0);
  Ref wrongGen{4, 0}; // cached as 4 1
  EXPECT_EQ(cache.remove(&wrongGen), 0);
  EXPECT_EQ(cache.getCount(), 20);

  Ref r4{4, 1};
  EXPECT_EQ(cache.remove(&r4), 1);
  EXPECT_EQ(held[3]->count(), 1);
  EXPECT_EQ(cache.remove(&r4), 0);
  EXPECT_EQ(cache.getCount(), 19);
  EXPECT_EQ(cache.getCost(), 190);

  cache.clear();
  EXPECT_EQ(cache.getCount(), 0);
  EXPECT_EQ(cache.getCost(), 0);
  for (Item *i : held) {
    Ref r = i->getRef();
    EXPECT_EQ(cache.lookup(&r), nullptr);
    EXPECT_EQ(i->count(), 1); // still valid for its holder
    i->decRefCnt();
  }

  // The cache is usable after clear and its destructor releases the rest.
  Item *again = new Item(1, 1);
  cache.add(again);
  again->decRefCnt();
  EXPECT_EQ(liveItems.load(), 1);
}

TEST_F(GCacheTest, KeysDistinguishNumberAndGeneration) {
  Cache cache(0, 0);
  Ref refs[] = {{1, 0}, {0, 1}, {256, 0}, {1, 256}, {-1, -1}, {0x01020304, 0}, {0x04030201, 0}};
  for (Ref r : refs) {
    Item *item = new Item(r.num, r.gen);
    cache.add(item);
    item->decRefCnt();
  }
  EXPECT_EQ(cache.getCount(), static_cast<int>(std::size(refs)));
  for (Ref r : refs) {
    Item *i = cache.lookup(&r);
    ASSERT_NE(i, nullptr);
    EXPECT_TRUE(i->getRef() == r);
    i->decRefCnt();
  }
}

// Releases run after the cache mutex is let go: a release that uses the cache
// again (as deleting a form does with the display-list cache) must not block.
TEST_F(GCacheTest, ReleasesHappenOutsideTheCacheLock) {
  Cache cache(0, 1);
  std::atomic<int> releases{0};
  auto probe = [&](Item *) {
    auto f = std::async(std::launch::async, [&] { return cache.getCount(); });
    EXPECT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    ++releases;
  };
  Item *a = new Item(1);
  a->onRelease = probe;
  cache.add(a);
  a->decRefCnt();
  Item *b = new Item(2);
  b->onRelease = probe;
  cache.add(b); // evicts a
  b->decRefCnt();
  Ref rb{2, 0};
  EXPECT_EQ(cache.remove(&rb), 1);
  Item *c = new Item(3);
  c->onRelease = probe;
  cache.add(c);
  c->decRefCnt();
  cache.clear();
  EXPECT_EQ(releases.load(), 6);
}

TEST_F(GCacheTest, ThreadsShareOneCache) {
  Cache cache(40 * 10, 32);
  constexpr int threads = 8;
  constexpr int rounds = 3000;
  std::atomic<int> wrongItems{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      std::mt19937 rng(1234 + t);
      for (int i = 0; i < rounds; ++i) {
        Ref r{static_cast<int>(rng() % 64) + 1, 0};
        Item *item = cache.lookup(&r);
        if (!item) {
          item = new Item(r.num);
          cache.add(item);
        }
        if (!(item->getRef() == r)) {
          ++wrongItems;
        }
        if (rng() % 16 == 0) {
          cache.remove(&r);
        }
        item->decRefCnt();
      }
    });
  }
  for (auto &th : pool) {
    th.join();
  }
  EXPECT_EQ(wrongItems.load(), 0);
  EXPECT_LE(cache.getCount(), 32);
  EXPECT_LE(cache.getCost(), 400);
  EXPECT_EQ(liveItems.load(), cache.getCount());
  cache.clear();
}

} // namespace
