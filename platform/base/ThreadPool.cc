/*
 * Workers wait on one condition variable, take a task from the first non-empty lane under the
 * mutex and run it with the lock released, so a running task may submit others.
 */
#include "platform/base/ThreadPool.h"

#include <algorithm>

#include "platform/base/MainLoopInternal.h"

namespace plat {

ThreadPool::ThreadPool(unsigned threads) {
  if (threads == 0) threads = std::max(2u, std::thread::hardware_concurrency() - 1);
  workers.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) workers.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
  std::deque<Task> dropped[3];
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
    // The swapped-out tasks are destroyed after the lock is released, so a capture whose
    // destructor calls submit cannot deadlock.
    for (int i = 0; i < 3; ++i) dropped[i].swap(lanes[i]);
  }
  wake.notify_all();
  for (std::thread &t : workers) t.join();
}

void ThreadPool::submit(Qos qos, Task task) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping) return;
    lanes[static_cast<int>(qos)].push_back(std::move(task));
  }
  wake.notify_one();
}

void ThreadPool::work() {
  for (;;) {
    Task task;
    {
      std::unique_lock<std::mutex> lock(mutex);
      wake.wait(lock, [this] { return stopping || !lanes[0].empty() || !lanes[1].empty() || !lanes[2].empty(); });
      // Tested before the lanes, so queued work is not started once stopping is set.
      if (stopping) return;
      for (std::deque<Task> &lane : lanes) {
        if (!lane.empty()) {
          task = std::move(lane.front());
          lane.pop_front();
          break;
        }
      }
    }
    detail::runGuarded(task, "thread pool");
  }
}

} // namespace plat
