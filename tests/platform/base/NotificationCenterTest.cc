/*
 * Checks who is called by a post and how long a registration lasts. Delivery happens inside
 * post(), so the single-threaded tests count calls in local variables and compare them straight
 * afterwards, without turning a loop. The returned Observation owns the registration, which ends
 * on remove() or with the object. Several tests change the observers while a post is running, from
 * a callback or from other threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/NotificationCenter.h"

using namespace plat;

namespace {

TEST(NotificationCenter, DeliversSynchronouslyWithObjectAndUserInfo) {
  NotificationCenter center;
  auto doc = std::make_shared<std::string>("doc-1");
  std::vector<std::string> seen;
  Observation o = center.addObserver("ModifiedAnnotation", nullptr, [&](const Notification &n) {
    seen.push_back(*n.objectAs<std::string>() + "/" + std::any_cast<std::string>(n.userInfo.at("oldPathList")));
  });
  // Stored as a std::string on purpose: the observer's any_cast needs the exact type and would
  // throw for a plain literal.
  center.post("ModifiedAnnotation", doc, {{"oldPathList", std::string("p")}});
  center.post("Other", doc);
  EXPECT_EQ(seen, (std::vector<std::string>{"doc-1/p"}));
}

TEST(NotificationCenter, SenderFilterHolds) {
  NotificationCenter center;
  auto a = std::make_shared<int>(1), b = std::make_shared<int>(2);
  int fromA = 0, fromAny = 0;
  Observation onlyA = center.addObserver("AudioPlay", a.get(), [&](const Notification &) { ++fromA; });
  Observation any = center.addObserver("AudioPlay", nullptr, [&](const Notification &) { ++fromAny; });
  center.post("AudioPlay", a);
  center.post("AudioPlay", b);
  // A post without a sender reaches the observer with no filter but not the one bound to a, hence
  // one call against three.
  center.post("AudioPlay");
  EXPECT_EQ(fromA, 1);
  EXPECT_EQ(fromAny, 3);
}

TEST(NotificationCenter, ObserverRemovedDuringAPostByAnEarlierOneIsNotCalled) {
  NotificationCenter center;
  std::vector<std::string> calls;
  // Declared before first because that callback refers to it; it is filled in only after first has
  // been registered.
  Observation second;
  Observation first = center.addObserver("n", nullptr, [&](const Notification &) {
    calls.push_back("first");
    // The removal counts for the post already under way, so a post cannot simply call every
    // observer it found at the start.
    second.remove();
  });
  second = center.addObserver("n", nullptr, [&](const Notification &) { calls.push_back("second"); });
  Observation third = center.addObserver("n", nullptr, [&](const Notification &) { calls.push_back("third"); });
  center.post("n");
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "third"}));
  EXPECT_EQ(center.observerCount("n"), 2u);
}

TEST(NotificationCenter, ObserverMayRemoveItselfAndAddOthersWhilePosted) {
  NotificationCenter center;
  int selfCalls = 0, addedCalls = 0;
  Observation added;
  Observation self;
  self = center.addObserver("n", nullptr, [&](const Notification &) {
    ++selfCalls;
    // This drops the registration whose callback is still running. The center has to keep the
    // function alive until it returns, as the next line still uses its captures.
    self.remove();
    added = center.addObserver("n", nullptr, [&](const Notification &) { ++addedCalls; });
  });
  center.post("n");
  EXPECT_EQ(selfCalls, 1);
  EXPECT_EQ(addedCalls, 0); // added during the post: called from the next one
  center.post("n");
  EXPECT_EQ(selfCalls, 1);
  EXPECT_EQ(addedCalls, 1);
}

TEST(NotificationCenter, ObservationEndsWithItsOwnerAndOutlivesTheCenter) {
  int calls = 0;
  {
    auto center = std::make_unique<NotificationCenter>();
    {
      Observation o = center->addObserver("n", nullptr, [&](const Notification &) { ++calls; });
      Observation moved = std::move(o);
      center->post("n");
      // The registration follows the move, so the post above made one call and not two, and the
      // source object no longer owns anything.
      EXPECT_FALSE(o.isActive());
      EXPECT_TRUE(moved.isActive());
    }
    // The observation went out of scope with the inner block, so this post reaches nobody and
    // calls stays at 1.
    center->post("n");
    Observation late = center->addObserver("n", nullptr, [&](const Notification &) { ++calls; });
    center.reset(); // the observation's removal after this is harmless
  }
  EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, AddingAndRemovingFromTwoThreadsWhileAThirdPosts) {
  NotificationCenter center;
  std::atomic<bool> stop{false};
  std::atomic<long> delivered{0};
  auto churn = [&] {
    for (int i = 0; i < 2000; ++i) {
      // Odd rounds observe "a" and even ones "b". Every third round removes by hand, after which
      // the destructor has nothing left to end; the others rely on the destructor. The counter is
      // atomic because callbacks run on the posting thread.
      Observation o = center.addObserver(i % 2 ? "a" : "b", nullptr, [&](const Notification &) { ++delivered; });
      if (i % 3 == 0) o.remove();
    }
  };
  std::thread poster([&] {
    while (!stop) {
      center.post("a");
      center.post("b");
    }
  });
  std::thread t1(churn), t2(churn);
  t1.join();
  t2.join();
  // Set only after both churning threads have finished, so posts go on for as long as observers
  // come and go.
  stop = true;
  poster.join();
  // How many calls were delivered depends on timing and is not checked; the one fixed outcome is
  // that no registration is left.
  EXPECT_EQ(center.observerCount("a") + center.observerCount("b"), 0u);
}

} // namespace
