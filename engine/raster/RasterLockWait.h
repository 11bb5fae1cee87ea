// How long threads waited for the locks that renderer clones share (the
// glyph cache, the font engine, the FreeType backend, the Type 3 cache),
// for the benchmarks. An uncontended lock costs no clock reading.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>

extern std::atomic<long long> rasterLockWaitNs;
extern std::atomic<long long> rasterLockWaits;

// Locks m, adding the wait to the counters when another thread holds it.
inline void rasterLockCounted(std::mutex &m) {
  if (m.try_lock()) return;
  auto t0 = std::chrono::steady_clock::now();
  m.lock();
  auto waited = std::chrono::steady_clock::now() - t0;
  rasterLockWaitNs.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(waited).count(),
                             std::memory_order_relaxed);
  rasterLockWaits.fetch_add(1, std::memory_order_relaxed);
}

// A scoped lock that counts its wait.
class RasterCountedLock {
public:
  explicit RasterCountedLock(std::mutex &mA) : m(mA) { rasterLockCounted(m); }
  ~RasterCountedLock() { m.unlock(); }
  RasterCountedLock(const RasterCountedLock &) = delete;
  RasterCountedLock &operator=(const RasterCountedLock &) = delete;

private:
  std::mutex &m;
};
