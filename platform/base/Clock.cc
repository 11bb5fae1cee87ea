/*
 * Converts between seconds and whole nanoseconds, clamping at the range's ends, and implements the
 * steady clock's reading and sleeping and the virtual clock's forward step.
 */
#include "platform/base/Clock.h"

#include <cmath>
#include <ctime>
#include <limits>

#include "platform/base/VirtualClock.h"

namespace plat {

Nanos toNanos(double seconds) {
  if (std::isnan(seconds)) return 0;
  double n = std::round(seconds * 1e9);
  // The bound lies just under 2^63, about 9.223e18, so the cast below cannot overflow.
  if (n >= 9.2e18) return std::numeric_limits<Nanos>::max();
  if (n <= -9.2e18) return std::numeric_limits<Nanos>::min();
  return static_cast<Nanos>(n);
}

Nanos addNanos(Nanos t, Nanos d) {
  Nanos sum;
  if (!__builtin_add_overflow(t, d, &sum)) return sum;
  // Addition overflows only when both operands have the same sign, so the sign of d tells which
  // end was passed.
  return d > 0 ? std::numeric_limits<Nanos>::max() : std::numeric_limits<Nanos>::min();
}

double toSeconds(Nanos nanos) {
  // Whole seconds and the rest apart, so large times keep their nanoseconds.
  Nanos whole = nanos / 1000000000;
  Nanos rest = nanos % 1000000000;
  return static_cast<double>(whole) + static_cast<double>(rest) / 1e9;
}

Nanos SteadyClock::nowNanos() const {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Nanos>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SteadyClock::sleepUntilNanos(Nanos t) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(t / 1000000000);
  ts.tv_nsec = static_cast<long>(t % 1000000000);
  if (ts.tv_nsec < 0) return; // a time before the clock's epoch has passed
  // The deadline is absolute, so starting again after a signal does not lengthen the wait.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

void VirtualClock::advanceToNanos(Nanos t) {
  Nanos cur = nanos.load(std::memory_order_relaxed);
  // A failed exchange reloads cur, so the loop ends once another thread has moved the clock to t
  // or beyond; time does not run backwards.
  while (t > cur && !nanos.compare_exchange_weak(cur, t, std::memory_order_acq_rel)) {
  }
}

} // namespace plat
