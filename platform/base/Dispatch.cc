#include "platform/base/Dispatch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>

#include "platform/base/MainLoopInternal.h"

namespace plat {

namespace {

class MainQueue : public Queue {
public:
  void async(Task task) override { MainLoop::main().post(std::move(task)); }
  void asyncAfter(double seconds, Task task) override { MainLoop::main().postAfter(seconds, std::move(task)); }
};

class GlobalQueue : public Queue {
public:
  explicit GlobalQueue(Qos q) : qos(q) {}
  void async(Task task) override { Executor::current().submit(qos, std::move(task)); }

private:
  Qos qos;
};

} // namespace

void Queue::asyncAfter(double seconds, Task task) {
  // The main and global queues live for the whole process.
  Queue *self = this;
  MainLoop::main().postAfter(seconds, [self, t = std::move(task)]() mutable { self->async(std::move(t)); });
}

void SerialQueue::asyncAfter(double seconds, Task task) {
  // The queue stays alive while the delay runs, as a dispatched block keeps its queue.
  std::shared_ptr<SerialQueue> self = shared_from_this();
  MainLoop::main().postAfter(seconds, [self, t = std::move(task)]() mutable { self->async(std::move(t)); });
}

std::shared_ptr<Queue> Dispatch::main() {
  static std::shared_ptr<Queue> queue = std::make_shared<MainQueue>();
  return queue;
}

std::shared_ptr<Queue> Dispatch::global(Qos qos) {
  static std::shared_ptr<Queue> queues[3] = {std::make_shared<GlobalQueue>(Qos::High),
                                             std::make_shared<GlobalQueue>(Qos::Default),
                                             std::make_shared<GlobalQueue>(Qos::Background)};
  return queues[static_cast<int>(qos)];
}

std::shared_ptr<SerialQueue> SerialQueue::create(std::string label, Qos qos) {
  return std::make_shared<SerialQueue>(std::move(label), qos);
}

void SerialQueue::async(Task task) {
  bool start = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    tasks.push_back(std::move(task));
    if (!scheduled) start = scheduled = true;
  }
  if (start) {
    std::shared_ptr<SerialQueue> self = shared_from_this();
    Executor::current().submit(lane, [self] { self->drainOne(); });
  }
}

void SerialQueue::drainOne() {
  // One task per executor job, so a long serial queue does not hold a worker.
  Task task;
  {
    std::lock_guard<std::mutex> lock(mutex);
    task = std::move(tasks.front());
    tasks.pop_front();
  }
  detail::runGuarded(task, name.c_str());
  task = nullptr;
  bool more;
  {
    std::lock_guard<std::mutex> lock(mutex);
    more = !tasks.empty();
    if (!more) scheduled = false;
  }
  if (more) {
    std::shared_ptr<SerialQueue> self = shared_from_this();
    Executor::current().submit(lane, [self] { self->drainOne(); });
  }
}

void Dispatch::apply(std::size_t count, const std::function<void(std::size_t)> &body) {
  if (count == 0) return;
  auto runOne = [&body](std::size_t i) { detail::runGuarded([&] { body(i); }, "apply"); };
  Executor &executor = Executor::current();
  if (!executor.runsConcurrently() || count == 1) {
    for (std::size_t i = 0; i < count; ++i) runOne(i);
    return;
  }
  // Helpers and the caller take indices from one counter, so the loop ends
  // even when every worker is busy (or the caller is itself a worker).
  struct Shared {
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t active = 0;
    bool finished = false;
  };
  auto shared = std::make_shared<Shared>();
  auto loop = [shared, count, &runOne] {
    for (std::size_t i; (i = shared->next.fetch_add(1)) < count;) runOne(i);
  };
  std::size_t helpers = std::min<std::size_t>(count - 1, std::thread::hardware_concurrency());
  for (std::size_t h = 0; h < helpers; ++h) {
    executor.submit(Qos::Default, [shared, loop] {
      {
        // A helper that starts after the caller has finished must not touch
        // the body, which lives on the caller's stack.
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->finished) return;
        ++shared->active;
      }
      loop();
      std::lock_guard<std::mutex> lock(shared->mutex);
      if (--shared->active == 0) shared->idle.notify_all();
    });
  }
  loop();
  std::unique_lock<std::mutex> lock(shared->mutex);
  shared->finished = true;
  shared->idle.wait(lock, [&] { return shared->active == 0; });
}

} // namespace plat
