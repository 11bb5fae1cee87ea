// The headless main loop on a VirtualClock: nothing runs until the test turns
// it. advanceBy runs every task that falls due in the window, each with the
// clock set to its due time, and leaves the clock at the window's end.
// Other threads may post at any time (the queue is locked); their tasks run
// at the next turn. The thread that made the loop is its main thread.
#pragma once

#include <thread>

#include "platform/base/MainLoop.h"
#include "platform/base/MainLoopInternal.h"
#include "platform/base/VirtualClock.h"

namespace plat {

class VirtualMainLoop : public MainLoop {
public:
  explicit VirtualMainLoop(VirtualClock &clock);

  TaskId postAtNanos(Nanos due, Task task) override;
  bool cancel(TaskId id) override;
  void runFor(double seconds) override { advanceBy(seconds); }
  bool isMainThread() const override { return std::this_thread::get_id() == mainThread; }
  Clock &clock() override { return virtualClock; }
  std::size_t pendingCount() const override { return queue.size(); }

  void advanceBy(double seconds);
  void advanceToNanos(Nanos t);
  // Runs what is due now, including what those tasks post for now; the clock stays.
  std::size_t runDue();
  // Runs every task, moving the clock to each one's due time, until none is
  // left or maxTasks have run (a repeating timer never lets the queue empty).
  // True when the queue emptied.
  bool runUntilIdle(std::size_t maxTasks = 1000000);

private:
  VirtualClock &virtualClock;
  detail::TaskQueue queue;
  std::thread::id mainThread;
};

} // namespace plat
