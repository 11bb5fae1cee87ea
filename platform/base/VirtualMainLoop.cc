/*
 * Turns a queue of timed tasks by hand: postAtNanos fills the queue, and the turning methods take
 * tasks out one at a time and run them on the calling thread. They ask the queue again before each
 * task, so what a running task posts or cancels counts at once.
 */
#include "platform/base/VirtualMainLoop.h"

namespace plat {

VirtualMainLoop::VirtualMainLoop(VirtualClock &clock) : virtualClock(clock), mainThread(std::this_thread::get_id()) {}

MainLoop::TaskId VirtualMainLoop::postAtNanos(Nanos due, Task task) { return queue.add(due, std::move(task)); }

bool VirtualMainLoop::cancel(TaskId id) { return queue.cancel(id); }

void VirtualMainLoop::advanceBy(double seconds) {
  // A zero or negative span adds nothing, yet still runs what is due now.
  advanceToNanos(addNanos(virtualClock.nowNanos(), seconds > 0 ? toNanos(seconds) : 0));
}

void VirtualMainLoop::advanceToNanos(Nanos end) {
  assert(isMainThread() && "the virtual loop turns on its main thread only");
  for (;;) {
    std::optional<Nanos> next = queue.earliest();
    if (!next || *next > end) break;
    // A nested turn may already have moved the clock past this task's time.
    virtualClock.advanceToNanos(*next);
    // Can be empty when another thread cancelled the task since earliest() answered; the loop then
    // looks again.
    if (std::optional<Task> task = queue.takeDue(virtualClock.nowNanos())) {
      detail::runGuarded(*task, "main loop");
    }
  }
  virtualClock.advanceToNanos(end);
}

std::size_t VirtualMainLoop::runDue() {
  std::size_t count = 0;
  while (std::optional<Task> task = queue.takeDue(virtualClock.nowNanos())) {
    detail::runGuarded(*task, "main loop");
    ++count;
  }
  return count;
}

bool VirtualMainLoop::runUntilIdle(std::size_t maxTasks) {
  for (std::size_t n = 0; n < maxTasks; ++n) {
    std::optional<Nanos> next = queue.earliest();
    if (!next) return true;
    virtualClock.advanceToNanos(*next);
    if (std::optional<Task> task = queue.takeDue(virtualClock.nowNanos())) {
      detail::runGuarded(*task, "main loop");
    }
  }
  // The last task allowed may have emptied the queue.
  return queue.size() == 0;
}

} // namespace plat
