/*
 * Ties a task queue to GLib's poll cycle: prepare turns the earliest due time into a poll timeout,
 * check compares it with the clock again after the poll, and dispatch runs what is due. Posting
 * adds to the queue first and wakes the context afterwards, so the next prepare sees the new due
 * time. runFor turns the same context by hand, so queued tasks and toolkit events are still served
 * while it waits.
 */
#include "platform/base/GLibMainLoop.h"

#include <climits>

#include <glib.h>

#include "platform/base/Log.h"

namespace plat {

namespace {

// base has to stay the first member: g_source_new allocates the whole struct but hands out a
// GSource pointer, which the callbacks cast back.
struct QueueSource {
  GSource base;
  GLibMainLoop *loop;
};

// Milliseconds from now until t, rounded up, for GLib's poll timeout.
int waitMillis(Nanos now, Nanos t) {
  if (t <= now) return 0;
  // A gap of 1,500,000 ns gives 2 ms; rounding down to 1 would end the poll before the task is
  // due.
  Nanos ms = (t - now + 999999) / 1000000;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

gboolean sourcePrepare(GSource *source, gint *timeout) {
  // GLib is C, so no exception may leave a callback. The 1 ms fallback makes the loop try again
  // soon.
  try {
    GLibMainLoop *loop = reinterpret_cast<QueueSource *>(source)->loop;
    std::optional<Nanos> next = loop->taskQueue().earliest();
    if (!next) {
      *timeout = -1;
      return FALSE;
    }
    *timeout = waitMillis(loop->clock().nowNanos(), *next);
    return *timeout == 0;
  } catch (...) {
    log::error("main loop: prepare failed");
    *timeout = 1;
    return FALSE;
  }
}

gboolean sourceCheck(GSource *source) {
  try {
    GLibMainLoop *loop = reinterpret_cast<QueueSource *>(source)->loop;
    std::optional<Nanos> next = loop->taskQueue().earliest();
    return next && *next <= loop->clock().nowNanos();
  } catch (...) {
    log::error("main loop: check failed");
    return FALSE;
  }
}

gboolean sourceDispatch(GSource *source, GSourceFunc, gpointer) {
  try {
    reinterpret_cast<QueueSource *>(source)->loop->dispatchDue();
  } catch (...) {
    log::error("main loop: dispatch failed");
  }
  return G_SOURCE_CONTINUE;
}

GSourceFuncs queueSourceFuncs = {sourcePrepare, sourceCheck, sourceDispatch, nullptr, nullptr, nullptr};

gboolean wakeOnly(gpointer) { return G_SOURCE_REMOVE; }

} // namespace

GLibMainLoop::GLibMainLoop() : context(g_main_context_default()), mainThread(std::this_thread::get_id()) {
  source = g_source_new(&queueSourceFuncs, sizeof(QueueSource));
  reinterpret_cast<QueueSource *>(source)->loop = this;
  // runFor inside a task turns the context again; our source must serve it.
  g_source_set_can_recurse(source, TRUE);
  g_source_set_name(source, "zezevo main queue");
  g_source_attach(source, context);
}

GLibMainLoop::~GLibMainLoop() {
  // Detaching the source comes first, so GLib no longer calls into this loop while its queue is
  // emptied.
  g_source_destroy(source);
  g_source_unref(source);
  queue.clear();
}

MainLoop::TaskId GLibMainLoop::postAtNanos(Nanos due, Task task) {
  TaskId id = queue.add(due, std::move(task));
  g_main_context_wakeup(context);
  return id;
}

bool GLibMainLoop::cancel(TaskId id) { return queue.cancel(id); }

void GLibMainLoop::dispatchDue() {
  // Only what was due when the dispatch began: tasks that post for "now"
  // run on the next turn, after the toolkit's events.
  Nanos now = steady.nowNanos();
  while (std::optional<Task> task = queue.takeDue(now)) detail::runGuarded(*task, "main loop");
}

void GLibMainLoop::runFor(double seconds) {
  assert(isMainThread() && "runFor on the main thread only");
  // Zero or negative seconds make end equal to now, which leads to one turn that does not block.
  Nanos end = addNanos(steady.nowNanos(), seconds > 0 ? toNanos(seconds) : 0);
  do {
    Nanos now = steady.nowNanos();
    if (now >= end) {
      g_main_context_iteration(context, FALSE);
      break;
    }
    // The timer bounds the blocking turn below. Other events may end that turn sooner, so each
    // pass makes a fresh timer for the time left.
    GSource *timer = g_timeout_source_new(static_cast<guint>(waitMillis(now, end)));
    g_source_set_callback(timer, wakeOnly, nullptr, nullptr);
    g_source_attach(timer, context);
    g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
  } while (steady.nowNanos() < end);
}

} // namespace plat
