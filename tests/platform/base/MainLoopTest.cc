/*
 * Checks the main loop, its timers and the delayed requests of Performer on two backings. On the
 * virtual clock, time passes only as the loop is run or advanced, so tests post tasks, move the
 * time by a known amount and compare times exactly. On the GLib loop real time passes, so tests
 * turn the loop until a condition holds and check order and lower bounds only. The EitherLoop
 * tests run one body on both backings and pick the way of waiting through headless().
 */
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>

#include "PlatformFixture.h"
#include "platform/base/GLibMainLoop.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Performer.h"
#include "platform/base/Timer.h"
#include "platform/base/VirtualMainLoop.h"

using namespace plat;
using Backing = Options::Backing;

namespace {

// Usable only under a headless fixture, as the pointer is dereferenced without a check.
VirtualMainLoop &vloop() { return *Platform::virtualMainLoop(); }
double now() { return MainLoop::main().clock().now(); }

// Real backing: turns the loop until done() or the hang guard runs out.
template <class F> void turnUntil(F done) {
  // At most 2000 turns of 5 ms, about ten seconds. It returns without saying whether done() held,
  // so callers check their condition afterwards.
  for (int i = 0; i < 2000 && !done(); ++i) MainLoop::main().runFor(0.005);
}

// ---- headless, on the virtual clock ----

// A main-thread-only call made elsewhere is refused, and a check build names
// the caller in the log rather than dropping the call without a word.
TEST(VirtualMainLoop, MainThreadCallRefusesOtherThreadsAndNamesTheCaller) {
  zztest::PlatformFixture platform;
  LogCapture log;
  EXPECT_TRUE(mainThreadCall());
  EXPECT_TRUE(onMainThread());
  EXPECT_TRUE(log.entries().empty());
  // Both start as true, so only the answers given on the other thread can turn them false.
  bool onOther = true, allowedOther = true;
  std::thread other([&] {
    onOther = onMainThread();
    allowedOther = mainThreadCall();
  });
  // The join makes it valid to read the two plain bools and the log from this thread.
  other.join();
  EXPECT_FALSE(onOther);
  EXPECT_FALSE(allowedOther);
#ifndef NDEBUG
  // One entry for two calls: onMainThread() only answers, and mainThreadCall() is the one that
  // logs. The call sits in a lambda, so the function it names is operator().
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(log.entries()[0].level, LogLevel::Error);
  EXPECT_TRUE(log.contains("main thread only")) << log.entries()[0].message;
  EXPECT_TRUE(log.contains("operator()")) << log.entries()[0].message;
  EXPECT_TRUE(log.contains("MainLoopTest.cc")) << log.entries()[0].message;
#else
  EXPECT_TRUE(log.entries().empty());
#endif
}

TEST(VirtualMainLoop, DelaysRunExactlyAtTheirTime) {
  zztest::PlatformFixture platform;
  struct Case {
    // A task runs once the clock reaches its due time: 0.3 has run when checked at 0.3, but not at
    // 0.2999. A negative delay counts as due now.
    double delay;
    double check;
    bool ran;
  } cases[] = {{0.3, 0.2999, false}, {0.3, 0.3, true}, {0.0, 0.0, true}, {1.0, 0.9999999, false}, {-1, 0, true}};
  for (const Case &c : cases) {
    // Each case needs its own platform: a task that has not run by the check is still pending and
    // refers to this round's ran.
    zztest::PlatformFixture fresh;
    bool ran = false;
    MainLoop::main().postAfter(c.delay, [&] { ran = true; });
    vloop().advanceBy(c.check);
    EXPECT_EQ(ran, c.ran) << "delay " << c.delay << " checked at " << c.check;
  }
}

TEST(VirtualMainLoop, AClockAtTheEndOfItsRangeStaysThere) {
  zztest::PlatformFixture platform;
  // Ordinary sums may go below zero. A sum beyond the range stops at its end: max - 1 plus 2 gives
  // max, and min + 1 minus 2 gives min.
  EXPECT_EQ(addNanos(5, -7), -2);
  EXPECT_EQ(addNanos(std::numeric_limits<Nanos>::max() - 1, 2), std::numeric_limits<Nanos>::max());
  EXPECT_EQ(addNanos(std::numeric_limits<Nanos>::min() + 1, -2), std::numeric_limits<Nanos>::min());
  // A task due at the end of time takes the clock there; later delays and
  // turns neither wrap around nor run early.
  int ran = 0;
  MainLoop::main().postAtNanos(std::numeric_limits<Nanos>::max(), [&] { ++ran; });
  ASSERT_TRUE(vloop().runUntilIdle());
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(MainLoop::main().clock().nowNanos(), std::numeric_limits<Nanos>::max());
  // Now plus 0.5 s is held at the maximum, which is already the present time, so the task is due
  // at once and the next turn runs it.
  MainLoop::main().postAfter(0.5, [&] { ++ran; });
  vloop().advanceBy(1e9);
  Platform::virtualClock()->advance(3);
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(MainLoop::main().clock().nowNanos(), std::numeric_limits<Nanos>::max());
}

TEST(VirtualMainLoop, StepsOfADelayAddUpExactly) {
  zztest::PlatformFixture platform;
  bool ran = false;
  MainLoop::main().postAfter(0.3, [&] { ran = true; });
  vloop().advanceBy(0.2999);
  EXPECT_FALSE(ran);
  // In whole nanoseconds the steps are 299,900,000 and 100,000, which add up to exactly
  // 300,000,000. Sums kept as doubles could fall just short.
  vloop().advanceBy(0.0001);
  EXPECT_TRUE(ran);
}

TEST(VirtualMainLoop, EqualDueTimesRunInPostOrderAndEachSeesItsTime) {
  zztest::PlatformFixture platform;
  std::vector<std::string> order;
  std::vector<double> times;
  auto note = [&](std::string name) {
    // The name is captured by copy because the parameter is gone when the task runs; the two
    // vectors outlive it and are captured by reference.
    return [&, name] {
      order.push_back(name);
      times.push_back(now());
    };
  };
  MainLoop::main().postAfter(0.2, note("b1"));
  MainLoop::main().postAfter(0.1, note("a"));
  MainLoop::main().postAfter(0.2, note("b2"));
  MainLoop::main().post(note("now"));
  MainLoop::main().postAfter(0.2, note("b3"));
  // One advance covers all five tasks, yet each must read its own due time. The clock therefore
  // stops at every due time on the way and ends at 1.0.
  vloop().advanceBy(1.0);
  EXPECT_EQ(order, (std::vector<std::string>{"now", "a", "b1", "b2", "b3"}));
  EXPECT_EQ(times, (std::vector<double>{0.0, 0.1, 0.2, 0.2, 0.2}));
  EXPECT_EQ(now(), 1.0);
}

TEST(VirtualMainLoop, RepeatingTimerKeepsItsBeatAndStopsFromInside) {
  zztest::PlatformFixture platform;
  int fired = 0;
  std::vector<double> at;
  auto timer = Timer::scheduled(0.1, true, [&](Timer &) {
    ++fired;
    at.push_back(now());
  });
  vloop().advanceBy(1.0);
  // Beats fall at 0.1, 0.2 and so on up to 1.0; the one on the end of the window still counts.
  EXPECT_EQ(fired, 10);
  EXPECT_DOUBLE_EQ(at.back(), 1.0);

  int stopAt = 0;
  auto selfStopping = Timer::scheduled(0.1, true, [&](Timer &t) {
    if (++stopAt == 3) t.invalidate();
  });
  std::weak_ptr<Timer> weak = selfStopping;
  // From here only the loop keeps this timer alive, and it must go on firing until its callback
  // invalidates it at the third beat.
  selfStopping.reset();
  vloop().advanceBy(5.0);
  EXPECT_EQ(stopAt, 3);
  EXPECT_TRUE(weak.expired()); // the loop let go of it
  // The first timer is still repeating, and its callback refers to locals of this test.
  timer->invalidate();
}

TEST(VirtualMainLoop, OneShotTimerFiresOnceAndCancelledTaskNever) {
  zztest::PlatformFixture platform;
  int fired = 0;
  auto timer = Timer::scheduled(0.5, false, [&](Timer &) { ++fired; });
  bool cancelled = false;
  MainLoop::TaskId id = MainLoop::main().postAfter(0.2, [&] { cancelled = true; });
  EXPECT_TRUE(MainLoop::main().cancel(id));
  // The first cancel used up the id, so a repeat reports that nothing was pending.
  EXPECT_FALSE(MainLoop::main().cancel(id));
  vloop().advanceBy(2);
  EXPECT_EQ(fired, 1);
  // A one-shot timer becomes invalid by firing, without a call to invalidate().
  EXPECT_FALSE(timer->isValid());
  EXPECT_FALSE(cancelled);
}

TEST(VirtualMainLoop, RunForInsideATaskRunsItsWindowAndEndsExactlyLater) {
  zztest::PlatformFixture platform;
  std::vector<std::string> order;
  MainLoop::main().postAfter(0.02, [&] { order.push_back("inside window"); });
  MainLoop::main().postAfter(0.06, [&] { order.push_back("after window"); });
  double endedAt = -1;
  MainLoop::main().post([&] {
    // The nested window reaches from 0 to 0.05, so the task at 0.02 runs inside this call and the
    // one at 0.06 stays pending.
    MainLoop::main().runFor(0.05);
    endedAt = now();
    order.push_back("runFor returned");
  });
  // runDue() starts at time 0 and only takes what is due; the clock moves to 0.05 because the task
  // itself calls runFor.
  vloop().runDue();
  EXPECT_EQ(endedAt, 0.05);
  EXPECT_EQ(order, (std::vector<std::string>{"inside window", "runFor returned"}));
  vloop().advanceBy(0.01);
  EXPECT_EQ(order.back(), "after window");
}

TEST(VirtualMainLoop, SixtyTurnsOfTheCloseWaitEndAtThreeSeconds) {
  zztest::PlatformFixture platform;
  int loading = 1;
  MainLoop::main().postAfter(10, [&] { loading = 0; }); // never finishes in time
  MainLoop::main().post([&] {
    for (int turn = 0; turn < 60 && loading > 0; ++turn) MainLoop::main().runFor(0.05);
  });
  vloop().runDue();
  // Sixty turns of 0.05 s make 3 s. The comparison is in nanoseconds, where any rounding error
  // that built up over the turns would show.
  EXPECT_EQ(MainLoop::main().clock().nowNanos(), 3000000000);
}

TEST(VirtualMainLoop, PostsFromOtherThreadsRunAtTheNextTurn) {
  zztest::PlatformFixture platform;
  std::atomic<int> ran{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) MainLoop::main().post([&] { ++ran; });
    });
  }
  for (std::thread &t : threads) t.join();
  // All 400 posts are in by now, but a post only queues its task: nothing runs until this thread
  // turns the loop.
  EXPECT_EQ(ran.load(), 0);
  vloop().runDue();
  EXPECT_EQ(ran.load(), 400);
}

// ---- both backings ----

class EitherLoop : public ::testing::TestWithParam<Backing> {
protected:
  // As a member built from the parameter, the platform of the chosen backing is up before each
  // test body starts.
  zztest::PlatformFixture platform{GetParam()};
  bool headless() const { return GetParam() == Backing::Headless; }
  void turn(double seconds) { MainLoop::main().runFor(seconds); }
};

INSTANTIATE_TEST_SUITE_P(Backings, EitherLoop, ::testing::Values(Backing::Headless, Backing::Real),
                         [](const auto &info) { return info.param == Backing::Real ? "GLib" : "Virtual"; });

TEST_P(EitherLoop, TasksRunInDueOrderAndNeverEarly) {
  struct Posted {
    const char *name;
    double delay;
  } posts[] = {{"a", 0.03}, {"b", 0.01}, {"c", 0.03}, {"d", 0}, {"e", 0.02}};
  std::vector<std::string> order;
  std::vector<bool> early;
  for (const Posted &p : posts) {
    // Taken before the post, so on the real clock it cannot lie after the loop's own due time and
    // report a punctual task as early.
    double due = now() + p.delay;
    MainLoop::main().postAfter(p.delay, [&, p, due] {
      order.push_back(p.name);
      early.push_back(now() < due);
    });
  }
  // The virtual window of 0.05 covers the longest delay of 0.03. Real time gives no such
  // certainty, so that branch waits for all five tasks.
  if (headless()) {
    turn(0.05);
  } else {
    turnUntil([&] { return order.size() == 5; });
  }
  // a and c share the delay of 0.03 and keep the order in which they were posted.
  EXPECT_EQ(order, (std::vector<std::string>{"d", "b", "e", "a", "c"}));
  EXPECT_EQ(early, std::vector<bool>(5, false));
}

TEST_P(EitherLoop, CancelByArgumentLeavesTheOtherArgumentPending) {
  auto target = std::make_shared<int>(0);
  std::vector<std::string> ran;
  Performer &p = Performer::shared();
  p.perform(target, "step:", Value::int32(1), 0.02, [&] { ran.push_back("step 1"); });
  p.perform(target, "step:", Value::int32(2), 0.02, [&] { ran.push_back("step 2"); });
  p.perform(target, "other", {}, 0.02, [&] { ran.push_back("other"); });
  // The target, the name and the argument all have to match, so the request with argument 2 stays
  // pending.
  EXPECT_EQ(p.cancel(target.get(), "step:", Value::int32(1)), 1u);
  EXPECT_EQ(p.cancel(target.get(), "step:", Value::int64(2)), 0u); // another kind is another argument
  EXPECT_EQ(p.pendingCount(), 2u);
  if (headless()) {
    turn(0.05);
  } else {
    turnUntil([&] { return ran.size() == 2; });
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"step 2", "other"}));
  EXPECT_EQ(p.pendingCount(), 0u);

  p.perform(target, "a", {}, 0.01, [&] { ran.push_back("a"); });
  p.perform(target, "b", {}, 0.01, [&] { ran.push_back("b"); });
  EXPECT_EQ(p.cancelAll(target.get()), 2u);
  // Runs well past the 0.01 s delay, so a request that had escaped cancelAll would have added to
  // ran.
  turn(0.03);
  EXPECT_EQ(ran.size(), 2u);
}

TEST_P(EitherLoop, RequestOfAGoneTargetDoesNotRun) {
  auto target = std::make_shared<int>(0);
  bool ran = false;
  Performer::shared().perform(target, "late", {}, 0.01, [&] { ran = true; });
  // The request's callback does not capture target, so this reset destroys the object while the
  // request is still pending.
  target.reset();
  bool marker = false;
  // Due after the request. Once the marker has run, the request has had its chance, so a false ran
  // does not just mean the check came too early.
  MainLoop::main().postAfter(0.02, [&] { marker = true; });
  if (headless()) {
    turn(0.03);
  } else {
    turnUntil([&] { return marker; });
  }
  EXPECT_TRUE(marker);
  EXPECT_FALSE(ran);
}

TEST_P(EitherLoop, RunForInsideATaskRunsWhatFallsDue) {
  bool inside = false, returned = false;
  double start = now(), end = 0;
  MainLoop::main().post([&] {
    MainLoop::main().postAfter(0.02, [&] { inside = true; });
    MainLoop::main().runFor(0.05);
    end = now();
    returned = true;
  });
  if (headless()) {
    Platform::virtualMainLoop()->runDue();
  } else {
    turnUntil([&] { return returned; });
  }
  ASSERT_TRUE(returned);
  EXPECT_TRUE(inside);
  // The real loop may return late but not early; the virtual one has to end on the exact time.
  EXPECT_GE(end - start, 0.05);
  if (headless()) {
    EXPECT_EQ(end - start, 0.05);
  }
}

TEST_P(EitherLoop, ThrowingTaskIsLoggedAndTheLoopRunsOn) {
  LogCapture log;
  bool after = false;
  // An exception must not travel through GLib's C frames, so the loop has to catch it around the
  // task. The second post shows that the turn goes on.
  MainLoop::main().post([] { throw std::runtime_error("broken task"); });
  MainLoop::main().post([&] { after = true; });
  if (headless()) {
    turn(0);
  } else {
    turnUntil([&] { return after; });
  }
  EXPECT_TRUE(after);
  EXPECT_TRUE(log.contains("broken task"));
}

// ---- the real loop only ----

TEST(GLibMainLoop, PostFromAPlainThreadWakesTheBlockedContext) {
  zztest::PlatformFixture platform(Backing::Real);
  std::atomic<bool> ran{false};
  std::atomic<bool> blocked{false};
  // A failing wake-up shows as this guard firing instead of a hang; two
  // minutes lie far above any honest wake-up on a slow, shared machine.
  bool guardFired = false;
  GSource *guard = g_timeout_source_new(120000);
  g_source_set_callback(
      guard, [](gpointer p) -> gboolean { return *static_cast<bool *>(p) = true, G_SOURCE_REMOVE; }, &guardFired,
      nullptr);
  g_source_attach(guard, g_main_context_default());
  std::thread poster([&] {
    while (!blocked) std::this_thread::yield();
    // The flag is set just before the main thread enters its blocking call. The pause covers that
    // gap, so the post most likely meets a context that is already asleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    MainLoop::main().post([&] { ran = true; });
  });
  blocked = true;
  while (!ran && !guardFired) g_main_context_iteration(g_main_context_default(), TRUE);
  poster.join();
  // Destroying detaches the source, which points at the local guardFired, from the default
  // context; the unref then drops the reference held since its creation.
  g_source_destroy(guard);
  g_source_unref(guard);
  EXPECT_TRUE(ran);
  EXPECT_FALSE(guardFired);
  EXPECT_TRUE(MainLoop::main().isMainThread());
}

} // namespace
