// The reference count of a shared object: atomic, so that threads can take
// and drop references without a lock. The owner decides what happens at 0.
#pragma once

#include <atomic>

class RefCount {
public:
  explicit RefCount(int initial = 1) : count(initial) {}
  RefCount(const RefCount &) = delete;
  RefCount &operator=(const RefCount &) = delete;

  // A new reference can only come from one already held, so nothing needs
  // ordering here.
  void inc() { count.fetch_add(1, std::memory_order_relaxed); }

  // Returns the new count. Release makes this thread's writes visible to
  // the thread that reaches 0, acquire makes that thread see them before it
  // deletes the object.
  int dec() { return count.fetch_sub(1, std::memory_order_acq_rel) - 1; }

  int get() const { return count.load(std::memory_order_relaxed); }

private:
  std::atomic<int> count;
};
