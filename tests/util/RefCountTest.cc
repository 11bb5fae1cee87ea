/*
 * Tests the reference counter first on one thread, then with many threads changing one counter at
 * the same time. The threads are always joined before the totals are read, so the final checks see
 * every update.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "util/RefCount.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 20000;

TEST(RefCount, CountsAndReturnsTheNewValue) {
  RefCount a;
  EXPECT_EQ(a.get(), 1);
  a.inc();
  a.inc();
  EXPECT_EQ(a.get(), 3);
  EXPECT_EQ(a.dec(), 2);
  EXPECT_EQ(a.dec(), 1);
  EXPECT_EQ(a.dec(), 0);
  RefCount b(5);
  EXPECT_EQ(b.get(), 5);
}

// Interleaved references from many threads lose no update.
TEST(RefCount, ConcurrentIncAndDecKeepExactCount) {
  RefCount rc;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&rc] {
      // Each round adds one net reference, and the loop below drops the same 20000 again. A thread
      // drops only what it added, so the count never goes below the initial 1 and ends there.
      for (int i = 0; i < kRounds; ++i) {
        rc.inc();
        rc.inc();
        rc.dec();
      }
      for (int i = 0; i < kRounds; ++i) rc.dec();
    });
  }
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(rc.get(), 1);
}

// Every value from n - 1 down to 0 is returned to exactly one caller, so
// exactly one thread sees the last reference go.
TEST(RefCount, ConcurrentDecReturnsEachValueOnce) {
  const int total = kThreads * kRounds;
  RefCount rc(total);
  // One list per thread, so that the threads need no lock to record their values and share nothing
  // but the counter.
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&rc, &seen, t] {
      seen[t].reserve(kRounds);
      for (int i = 0; i < kRounds; ++i) seen[t].push_back(rc.dec());
    });
  }
  for (std::thread &th : threads) th.join();
  std::vector<int> all;
  for (const std::vector<int> &s : seen) all.insert(all.end(), s.begin(), s.end());
  std::sort(all.begin(), all.end());
  ASSERT_EQ((int)all.size(), total);
  // After sorting, 160000 values equal to their index leave no room for a repeat or a gap.
  for (int i = 0; i < total; ++i) ASSERT_EQ(all[i], i);
  EXPECT_EQ(rc.get(), 0);
}

} // namespace
