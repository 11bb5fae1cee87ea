/*
 * Keeps pending tasks in two maps under one mutex: one sorted by due time and id, the other
 * leading from an id to its due time. Each change must update both, or cancel loses its way to a
 * task. takeDue removes a task before handing it out, so the caller can pass it to runGuarded with
 * the mutex free.
 */
#include "platform/base/MainLoop.h"

#include <exception>
#include <string>

#include "platform/base/Log.h"
#include "platform/base/MainLoopInternal.h"

namespace plat {

bool mainThreadCall(const char *caller, const char *file, int line) {
  if (onMainThread()) return true;
#ifndef NDEBUG
  log::printf(LogLevel::Error, "main thread only: %s called from another thread (%s:%d)", caller, file, line);
#else
  (void)caller, (void)file, (void)line;
#endif
  return false;
}

// NaN fails the comparison too and so means no delay.
MainLoop::TaskId MainLoop::postAfter(double seconds, Task task) {
  Nanos delay = seconds > 0 ? toNanos(seconds) : 0;
  return postAtNanos(addNanos(clock().nowNanos(), delay), std::move(task));
}

namespace detail {

MainLoop::TaskId TaskQueue::add(Nanos due, Task task) {
  std::lock_guard<std::mutex> lock(mutex);
  // Raised before use, so ids start at 1 and 0 stays free. Keys (500, 3) and (500, 4) sort in
  // posting order.
  MainLoop::TaskId id = ++lastId;
  tasks.emplace(Key(due, id), std::move(task));
  dueById.emplace(id, due);
  return id;
}

bool TaskQueue::cancel(MainLoop::TaskId id) {
  Task dropped; // destroyed after the lock is released: its captures may post
  std::lock_guard<std::mutex> lock(mutex);
  auto it = dueById.find(id);
  if (it == dueById.end()) return false;
  auto t = tasks.find(Key(it->second, id));
  dueById.erase(it);
  if (t == tasks.end()) return false;
  dropped = std::move(t->second);
  tasks.erase(t);
  return true;
}

std::optional<Task> TaskQueue::takeDue(Nanos now) {
  std::lock_guard<std::mutex> lock(mutex);
  if (tasks.empty() || tasks.begin()->first.first > now) return std::nullopt;
  auto it = tasks.begin();
  Task task = std::move(it->second);
  // Must precede the erase from tasks, which invalidates the iterator.
  dueById.erase(it->first.second);
  tasks.erase(it);
  return task;
}

std::optional<Nanos> TaskQueue::earliest() const {
  std::lock_guard<std::mutex> lock(mutex);
  if (tasks.empty()) return std::nullopt;
  return tasks.begin()->first.first;
}

std::size_t TaskQueue::size() const {
  std::lock_guard<std::mutex> lock(mutex);
  return tasks.size();
}

void TaskQueue::clear() {
  // Declared before the lock, so the tasks are destroyed after the unlock and their captures may
  // use the queue again.
  std::map<Key, Task> dropped;
  std::lock_guard<std::mutex> lock(mutex);
  dropped.swap(tasks);
  dueById.clear();
}

void runGuarded(const Task &task, const char *where) {
  try {
    // Calling an empty std::function would throw.
    if (task) task();
  } catch (const std::exception &e) {
    log::error(std::string(where) + ": a task threw: " + e.what());
  } catch (...) {
    log::error(std::string(where) + ": a task threw");
  }
}

} // namespace detail

} // namespace plat
