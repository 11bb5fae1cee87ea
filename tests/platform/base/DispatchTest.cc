/*
 * Exercises queues, the parallel loop and the thread pool on two backings: a headless one, where
 * tasks wait until the test steps them and the clock moves when the test advances it, and a real
 * one with worker threads. Headless tests can look at state between steps without locking. Tests
 * with workers wait at a Gate, or for apply to return, before they read results.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "PlatformFixture.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/StepExecutor.h"
#include "platform/base/ThreadPool.h"
#include "platform/base/VirtualMainLoop.h"

using namespace plat;

namespace {

// A gate a task waits at until the test opens it.
class Gate {
public:
  // The gate stays open, so a wait() that comes after open() returns at once. Notifying under the
  // lock keeps the waiter from returning, and the test from destroying the gate, before notify_all
  // is done.
  void open() {
    std::lock_guard<std::mutex> lock(m);
    isOpen = true;
    cv.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return isOpen; });
  }

private:
  std::mutex m;
  std::condition_variable cv;
  bool isOpen = false;
};

TEST(StepExecutor, RunsOneTaskPerStepOffTheMainThreadHighestLaneFirst) {
  zztest::PlatformFixture platform;
  StepExecutor &steps = *Platform::stepExecutor();
  std::vector<std::string> order;
  std::vector<bool> onMain;
  auto note = [&](const char *name) {
    // name is captured by copy because the parameter is gone when the task runs; the vectors
    // outlive the tasks and go by reference.
    return [&, name] {
      order.push_back(name);
      onMain.push_back(MainLoop::main().isMainThread());
    };
  };
  // Submitted from the lowest lane to the highest, so running in order of submission would fail
  // the test.
  Dispatch::global(Qos::Background)->async(note("background"));
  Dispatch::global(Qos::Default)->async(note("default"));
  Dispatch::global(Qos::High)->async(note("high 1"));
  Dispatch::global(Qos::High)->async(note("high 2"));
  EXPECT_EQ(steps.pending(), 4u);
  EXPECT_TRUE(order.empty());
  EXPECT_TRUE(steps.step());
  EXPECT_EQ(order, (std::vector<std::string>{"high 1"}));
  EXPECT_EQ(steps.runAll(), 3u);
  EXPECT_EQ(order, (std::vector<std::string>{"high 1", "high 2", "default", "background"}));
  EXPECT_EQ(onMain, std::vector<bool>(4, false));
  EXPECT_FALSE(steps.step());
}

TEST(StepExecutor, BackgroundWorkHandsItsResultToTheMainQueue) {
  zztest::PlatformFixture platform;
  int result = 0;
  Dispatch::global(Qos::Default)->async([&] {
    int computed = 42;
    // computed is copied since the outer task has ended by the time the main queue runs this one.
    Dispatch::main()->async([&, computed] { result = computed; });
  });
  Platform::stepExecutor()->step();
  // Stepping the executor leaves the main queue alone; the result arrives with runDue().
  EXPECT_EQ(result, 0);
  Platform::virtualMainLoop()->runDue();
  EXPECT_EQ(result, 42);
}

TEST(StepExecutor, AsyncAfterWaitsOnTheVirtualClock) {
  zztest::PlatformFixture platform;
  bool ran = false;
  Dispatch::global(Qos::Default)->asyncAfter(0.3, [&] { ran = true; });
  Platform::virtualMainLoop()->advanceBy(0.2999);
  // Run after both advances, so that a false ran here means the delay is not over, not that a due
  // task was left waiting.
  Platform::stepExecutor()->runAll();
  EXPECT_FALSE(ran);
  Platform::virtualMainLoop()->advanceBy(0.0001);
  Platform::stepExecutor()->runAll();
  EXPECT_TRUE(ran);
}

TEST(SerialQueue, RunsItsTasksOneAtATimeInOrder) {
  for (auto backing : {Options::Backing::Headless, Options::Backing::Real}) {
    zztest::PlatformFixture platform(backing);
    auto queue = SerialQueue::create("video frames");
    std::mutex m;
    std::vector<int> order;
    std::atomic<int> running{0}, overlap{0};
    for (int i = 0; i < 50; ++i) {
      queue->async([&, i] {
        // A value above 1 means another task is between its increment and decrement. The counters
        // are atomic because a broken queue would run tasks on several threads at once.
        if (++running > 1) ++overlap;
        {
          std::lock_guard<std::mutex> lock(m);
          order.push_back(i);
        }
        --running;
      });
    }
    if (backing == Options::Backing::Headless) {
      Platform::stepExecutor()->runAll();
    } else {
      Gate done;
      // Relies on the order under test: queued last, this task opens the gate after the 50 before
      // it.
      queue->async([&] { done.open(); });
      done.wait();
    }
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i) expected[static_cast<std::size_t>(i)] = i;
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(overlap.load(), 0);
    EXPECT_EQ(queue->label(), "video frames");
  }
}

TEST(Apply, RunsEveryIterationOnceOnBothBackings) {
  for (auto backing : {Options::Backing::Headless, Options::Backing::Real}) {
    zztest::PlatformFixture platform(backing);
    std::vector<std::atomic<int>> hits(1000);
    Dispatch::apply(hits.size(), [&](std::size_t i) { ++hits[i]; });
    // The counts are read right after apply, which must not return before its last iteration ends.
    // Exactly 1 rules out both skipped and repeated indexes.
    for (std::size_t i = 0; i < hits.size(); ++i) ASSERT_EQ(hits[i].load(), 1) << i;
  }
}

TEST(Apply, FinishesWhenCalledFromTheOnlyWorker) {
  Options o;
  o.poolThreads = 1;
  zztest::PlatformFixture platform(Options::Backing::Real, o);
  Gate done;
  std::atomic<int> sum{0};
  Dispatch::global(Qos::Default)->async([&] {
    // The calling task holds the only worker, so apply must run iterations on its own thread;
    // waiting for another worker would hang the test. The sum of 0 to 99 is 4950.
    Dispatch::apply(100, [&](std::size_t i) { sum += static_cast<int>(i); });
    done.open();
  });
  done.wait();
  EXPECT_EQ(sum.load(), 4950);
}

TEST(ThreadPool, QueuedHighPriorityWorkStartsBeforeBackgroundWork) {
  // With a single worker, the order in which tasks start is the order they are recorded in.
  ThreadPool pool(1);
  Gate busy, release, finished;
  std::mutex m;
  std::vector<std::string> order;
  auto note = [&](const char *name) {
    return [&, name] {
      std::lock_guard<std::mutex> lock(m);
      order.push_back(name);
    };
  };
  pool.submit(Qos::Default, [&] {
    busy.open();
    release.wait();
  });
  busy.wait(); // the only worker is taken: what follows queues
  pool.submit(Qos::Background, note("background 1"));
  pool.submit(Qos::Default, note("default"));
  pool.submit(Qos::Background, note("background 2"));
  pool.submit(Qos::High, note("high"));
  // Last in the lowest lane, so it runs after the four recorded tasks and order is complete once
  // the gate opens.
  pool.submit(Qos::Background, [&] { finished.open(); });
  release.open();
  finished.wait();
  EXPECT_EQ(order, (std::vector<std::string>{"high", "default", "background 1", "background 2"}));
}

TEST(ThreadPool, ThrowingTaskIsLoggedAndThePoolRunsOn) {
  // Made before the pool so that it is in place when the worker logs, and outlives the pool.
  LogCapture log;
  ThreadPool pool(1);
  Gate done;
  pool.submit(Qos::Default, [] { throw std::runtime_error("worker broke"); });
  pool.submit(Qos::Default, [&] { done.open(); }); // the same worker, after the throw
  done.wait();
  EXPECT_TRUE(log.contains("worker broke"));
}

} // namespace
