// A fixed set of worker threads taking tasks from three lanes, high first.
// The destructor finishes the task each worker is running, drops the queued
// ones and joins the threads.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/Executor.h"

namespace plat {

class ThreadPool : public Executor {
public:
  // 0 threads means max(2, cores - 1).
  explicit ThreadPool(unsigned threads = 0);
  ~ThreadPool() override;
  ThreadPool(const ThreadPool &) = delete;
  ThreadPool &operator=(const ThreadPool &) = delete;

  void submit(Qos qos, Task task) override;
  bool runsConcurrently() const override { return true; }
  unsigned threadCount() const { return static_cast<unsigned>(workers.size()); }

private:
  void work();

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Task> lanes[3];
  bool stopping = false;
  std::vector<std::thread> workers;
};

} // namespace plat
