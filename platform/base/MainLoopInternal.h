// The queue both main-loop backings share: tasks ordered by (due time, post
// number), found again by id for cancel. Any thread may post; tasks are run
// outside the lock.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/base/MainLoop.h"

namespace plat::detail {

class TaskQueue {
public:
  MainLoop::TaskId add(Nanos due, Task task);
  bool cancel(MainLoop::TaskId id);
  // The first task due at or before now, taken off the queue.
  std::optional<Task> takeDue(Nanos now);
  std::optional<Nanos> earliest() const;
  std::size_t size() const;
  void clear();

private:
  using Key = std::pair<Nanos, MainLoop::TaskId>;
  mutable std::mutex mutex;
  MainLoop::TaskId lastId = 0;
  std::map<Key, Task> tasks;
  std::unordered_map<MainLoop::TaskId, Nanos> dueById;
};

// Runs a task, logging and dropping whatever it throws.
void runGuarded(const Task &task, const char *where);

} // namespace plat::detail
