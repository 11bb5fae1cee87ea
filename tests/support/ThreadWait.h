// Waiting for another thread in a test.
#pragma once

#include <chrono>
#include <future>

namespace zztest {

// Whether f becomes ready before the thread behind it counts as stuck. The
// limit lies far above any honest wait on a slow, shared machine: only a
// deadlock reaches it, and the test then fails instead of hanging.
template <class T> bool readyInTime(std::future<T> &f) {
  return f.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
}

} // namespace zztest
