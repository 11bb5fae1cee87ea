#include "platform/base/Timer.h"

namespace plat {

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Block block) {
  PLAT_ASSERT_MAIN();
  auto timer = std::make_shared<Timer>(interval, repeats, std::move(block));
  timer->schedule(addNanos(MainLoop::main().clock().nowNanos(), timer->intervalNanos));
  return timer;
}

Timer::Timer(double interval, bool repeats, Block b)
    : intervalNanos(interval > 0 ? toNanos(interval) : 0), repeating(repeats), block(std::move(b)) {
  // A repeating timer without an interval would hold the loop forever.
  if (repeating && intervalNanos < 100000) intervalNanos = 100000;
}

// A pending firing owns the timer, so by now none is pending.
Timer::~Timer() = default;

void Timer::schedule(Nanos due) {
  dueNanos = due;
  // The pending task owns the timer: the loop keeps a valid timer alive.
  std::shared_ptr<Timer> self = shared_from_this();
  pending = MainLoop::main().postAtNanos(due, [self] { self->tick(); });
}

void Timer::tick() {
  pending = 0;
  if (!valid) return;
  std::shared_ptr<Timer> keep = shared_from_this();
  // A copy runs, so that invalidate inside the block may drop the timer's own.
  if (Block running = block) running(*this);
  if (!valid) return;
  if (repeating) {
    schedule(addNanos(dueNanos, intervalNanos));
  } else {
    valid = false;
    block = nullptr;
  }
}

void Timer::invalidate() {
  valid = false;
  if (pending) {
    MainLoop::TaskId id = pending;
    pending = 0;
    MainLoop::main().cancel(id);
  }
  // Captures of the block may own this timer's owner; let them go now.
  Block dropped = std::move(block);
  block = nullptr;
}

} // namespace plat
