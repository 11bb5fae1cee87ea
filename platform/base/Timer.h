// A timer on the main loop. A repeating timer's next firing is its last due
// time plus the interval (not the time the block finished), so it keeps its
// beat: a 0.1 s timer fires 10 times in 1 s. The loop keeps a valid timer
// alive; invalidate (also from inside its own block) stops it for good.
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "platform/base/MainLoop.h"

namespace plat {

class Timer : public std::enable_shared_from_this<Timer> {
public:
  using Block = std::function<void(Timer &)>;

  // Scheduled on MainLoop::main(); the first firing is interval seconds from now.
  static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Block block);
  Timer(double interval, bool repeats, Block block);
  ~Timer();

  void invalidate();
  bool isValid() const { return valid; }
  double interval() const { return toSeconds(intervalNanos); }
  bool repeats() const { return repeating; }

private:
  void schedule(Nanos due);
  void tick();

  Nanos intervalNanos;
  bool repeating;
  Block block;
  bool valid = true;
  Nanos dueNanos = 0;
  MainLoop::TaskId pending = 0;
};

} // namespace plat
