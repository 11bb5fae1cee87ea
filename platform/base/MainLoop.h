// The main queue: tasks run on the main thread in due-time order, tasks due
// at the same time in the order they were posted. post and postAfter work
// from any thread; runFor only on the main thread. Backings: GLibMainLoop
// (the default GMainContext, shared with GTK and GStreamer) and
// VirtualMainLoop (headless, on a VirtualClock). A task that throws is
// logged and dropped; the loop runs on.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/base/Clock.h"

namespace plat {

using Task = std::function<void()>;

class MainLoop {
public:
  using TaskId = std::uint64_t; // 0 names no task

  virtual ~MainLoop() = default;

  // Runs the task at the given time on the clock() (at once when it has passed).
  virtual TaskId postAtNanos(Nanos due, Task task) = 0;
  TaskId post(Task task) { return postAtNanos(clock().nowNanos(), std::move(task)); }
  // A negative delay counts as 0.
  TaskId postAfter(double seconds, Task task);
  // True when the task was still pending; it will not run.
  virtual bool cancel(TaskId id) = 0;

  // Main thread only: runs what falls due from now until now + seconds and
  // returns when that time is reached (the virtual clock is left exactly there).
  // May be called from inside a task.
  virtual void runFor(double seconds) = 0;

  virtual bool isMainThread() const = 0;
  virtual Clock &clock() = 0;
  virtual std::size_t pendingCount() const = 0;

  // The loop chosen by Platform::initialize.
  static MainLoop &main();
};

// True on the main loop's thread.
inline bool onMainThread() { return MainLoop::main().isMainThread(); }

// The guard of a call that only the main thread may make: true there.
// Elsewhere the call is to be dropped (false); a check or debug build also
// logs an error naming the caller, so that a wrong-thread call shows instead
// of vanishing. Not an abort: some calls answer "no" off the main thread by
// contract, and a test may make them there on purpose.
bool mainThreadCall(const char *caller = __builtin_FUNCTION(), const char *file = __builtin_FILE(),
                    int line = __builtin_LINE());

} // namespace plat

// Marks code that only the main thread may run; checked in check builds.
#ifndef NDEBUG
#define PLAT_ASSERT_MAIN() assert(::plat::MainLoop::main().isMainThread() && "main thread only")
#else
#define PLAT_ASSERT_MAIN() ((void)0)
#endif
