// The headless executor: submitted work waits until the test calls step(),
// which runs exactly one task (highest lane first, then submission order) on
// a worker thread of its own and returns when it has finished. Work is thus
// off the main thread, yet every interleaving is the test's choice.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/base/Executor.h"

namespace plat {

class StepExecutor : public Executor {
public:
  StepExecutor();
  ~StepExecutor() override;
  StepExecutor(const StepExecutor &) = delete;
  StepExecutor &operator=(const StepExecutor &) = delete;

  void submit(Qos qos, Task task) override;
  bool runsConcurrently() const override { return false; }

  // Runs one task; false when none was waiting.
  bool step();
  // Steps until nothing waits or maxSteps have run; the number run.
  std::size_t runAll(std::size_t maxSteps = 1000000);
  std::size_t pending() const;

private:
  void work();

  mutable std::mutex mutex;
  std::condition_variable cv;
  std::deque<Task> lanes[3];
  Task current; // handed to the worker by step()
  bool busy = false;
  bool stopping = false;
  std::thread worker;
};

} // namespace plat
