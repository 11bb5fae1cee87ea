// Time for delays, timers and media: seconds (double) at the interface, whole
// nanoseconds inside, so that sums of delays land exactly (0.2999 s + 0.0001 s
// is 0.3 s, sixty turns of 0.05 s are 3 s). The real clock is the steady
// clock (CLOCK_MONOTONIC, the base of GLib's and GDK's frame times); the
// headless one is VirtualClock. Clock::current() is the one chosen by
// Platform::initialize.
#pragma once

#include <cstdint>

namespace plat {

using Nanos = std::int64_t;

// Rounded to the nearest nanosecond; NaN gives 0, out of range saturates.
Nanos toNanos(double seconds);
double toSeconds(Nanos nanos);
// t + d, saturating at the ends of the range (a clock run to its end stays there).
Nanos addNanos(Nanos t, Nanos d);

class Clock {
public:
  virtual ~Clock() = default;

  virtual Nanos nowNanos() const = 0;
  double now() const { return toSeconds(nowNanos()); }

  // Blocks the calling thread until the clock reads at least t.
  virtual void sleepUntilNanos(Nanos t) = 0;
  void sleepUntil(double t) { sleepUntilNanos(toNanos(t)); }

  static Clock &current();
};

class SteadyClock : public Clock {
public:
  Nanos nowNanos() const override;
  void sleepUntilNanos(Nanos t) override;
};

} // namespace plat
