/*
 * The thread calling step() and one worker thread take turns, with busy as the baton under a
 * single mutex. step() moves a task from the lanes to current and sets busy; work() runs it and
 * clears busy, which lets step() return. The destructor empties the lanes first, so waiting tasks
 * are dropped unrun, then joins the worker.
 */
#include "platform/base/StepExecutor.h"

#include "platform/base/MainLoopInternal.h"

namespace plat {

StepExecutor::StepExecutor() : worker([this] { work(); }) {}

StepExecutor::~StepExecutor() {
  std::deque<Task> dropped[3];
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
    for (int i = 0; i < 3; ++i) dropped[i].swap(lanes[i]);
  }
  cv.notify_all();
  worker.join();
}

void StepExecutor::submit(Qos qos, Task task) {
  std::lock_guard<std::mutex> lock(mutex);
  if (!stopping) lanes[static_cast<int>(qos)].push_back(std::move(task));
}

bool StepExecutor::step() {
  std::unique_lock<std::mutex> lock(mutex);
  for (std::deque<Task> &lane : lanes) {
    if (lane.empty()) continue;
    current = std::move(lane.front());
    lane.pop_front();
    busy = true;
    cv.notify_all();
    cv.wait(lock, [this] { return !busy; });
    return true;
  }
  return false;
}

std::size_t StepExecutor::runAll(std::size_t maxSteps) {
  std::size_t n = 0;
  while (n < maxSteps && step()) ++n;
  return n;
}

std::size_t StepExecutor::pending() const {
  std::lock_guard<std::mutex> lock(mutex);
  return lanes[0].size() + lanes[1].size() + lanes[2].size();
}

void StepExecutor::work() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    cv.wait(lock, [this] { return stopping || busy; });
    if (stopping && !busy) return;
    Task task = std::move(current);
    current = nullptr;
    // Unlocked so that the task can call submit(). It must not call step(), which would wait for
    // this same thread.
    lock.unlock();
    detail::runGuarded(task, "step executor");
    task = nullptr; // its captures go before step() returns
    lock.lock();
    busy = false;
    cv.notify_all();
  }
}

} // namespace plat
