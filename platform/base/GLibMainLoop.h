// The real main loop: one GSource on the default GMainContext (the context
// GTK and GStreamer run on) serves the task queue, so timers, dispatch and
// toolkit events share one loop. Waits are rounded up to whole milliseconds
// and a task is checked against the steady clock before it runs, so nothing
// runs early. A post from another thread wakes the context. The thread that
// makes the loop is its main thread.
#pragma once

#include <thread>

#include "platform/base/MainLoop.h"
#include "platform/base/MainLoopInternal.h"

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

namespace plat {

class GLibMainLoop : public MainLoop {
public:
  GLibMainLoop();
  ~GLibMainLoop() override;
  GLibMainLoop(const GLibMainLoop &) = delete;
  GLibMainLoop &operator=(const GLibMainLoop &) = delete;

  TaskId postAtNanos(Nanos due, Task task) override;
  bool cancel(TaskId id) override;
  void runFor(double seconds) override;
  bool isMainThread() const override { return std::this_thread::get_id() == mainThread; }
  Clock &clock() override { return steady; }
  std::size_t pendingCount() const override { return queue.size(); }

  // Dispatches what is due now (called by the GSource).
  void dispatchDue();
  detail::TaskQueue &taskQueue() { return queue; }

private:
  SteadyClock steady;
  detail::TaskQueue queue;
  GMainContext *context;
  GSource *source;
  std::thread::id mainThread;
};

} // namespace plat
