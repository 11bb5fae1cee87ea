// Queues in the style the player uses: the main queue (tasks on the main
// loop), three global queues (the executor's lanes), labelled serial queues
// (one task at a time, in order, off the main thread) and apply (a
// concurrent loop that returns when every iteration has run). asyncAfter on
// any queue waits on the main loop's clock, then hands the task to the queue.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/Executor.h"

namespace plat {

class Queue {
public:
  virtual ~Queue() = default;
  virtual void async(Task task) = 0;
  virtual void asyncAfter(double seconds, Task task);
};

class SerialQueue : public Queue, public std::enable_shared_from_this<SerialQueue> {
public:
  static std::shared_ptr<SerialQueue> create(std::string label, Qos qos = Qos::Default);
  SerialQueue(std::string label, Qos qos) : name(std::move(label)), lane(qos) {}

  void async(Task task) override;
  void asyncAfter(double seconds, Task task) override;
  const std::string &label() const { return name; }

private:
  void drainOne();

  std::string name;
  Qos lane;
  std::mutex mutex;
  std::deque<Task> tasks;
  bool scheduled = false;
};

class Dispatch {
public:
  static std::shared_ptr<Queue> main();
  static std::shared_ptr<Queue> global(Qos qos);
  // Calls body(i) for i in [0, count), on pool threads and the caller; on a
  // StepExecutor in order on the caller. Iterations that throw are logged.
  static void apply(std::size_t count, const std::function<void(std::size_t)> &body);
};

} // namespace plat
