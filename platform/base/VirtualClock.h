// The headless clock: it stands still until a test (or VirtualMainLoop)
// moves it. sleepUntil moves it forward itself, since nothing else would:
// work that sleeps off the main thread thus takes no real time and stays
// deterministic. Reads are atomic; advancing is meant for one thread at a time.
#pragma once

#include <atomic>

#include "platform/base/Clock.h"

namespace plat {

class VirtualClock : public Clock {
public:
  explicit VirtualClock(double start = 0) : nanos(toNanos(start)) {}

  Nanos nowNanos() const override { return nanos.load(std::memory_order_acquire); }
  void sleepUntilNanos(Nanos t) override { advanceToNanos(t); }

  void advance(double seconds) { advanceToNanos(addNanos(nowNanos(), toNanos(seconds))); }
  // Never moves backwards.
  void advanceToNanos(Nanos t);

private:
  std::atomic<Nanos> nanos;
};

} // namespace plat
