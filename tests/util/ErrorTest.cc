/*
 * Checks how messages given to error() reach the registered callback. setErrorCallback installs
 * one callback for all threads and returns a token; removeErrorCallback takes that token and acts
 * only if its registration is still the current one. Most tests collect messages in a local
 * object, so they must remove the callback before that object goes away. Further tests cover
 * repeated messages, calls from inside a callback, removal while other threads report, and a fatal
 * error that ends the process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/Error.h"
#include "util/gmem.h"

namespace {

// The three vectors grow together, so one index describes one message. The lock is needed because
// a message may come from another thread; the tests read the vectors without it, after removal.
struct Sink {
  std::mutex m;
  std::vector<std::string> msgs;
  std::vector<int> cats, positions;
};

void collect(void *data, ErrorCategory cat, int pos, const char *msg) {
  Sink *s = static_cast<Sink *>(data);
  std::lock_guard<std::mutex> lock(s->m);
  s->msgs.push_back(msg);
  s->cats.push_back(cat);
  s->positions.push_back(pos);
}

TEST(ErrorReporting, FormatsAndReachesCallback) {
  Sink sink;
  ErrorCallbackToken token = setErrorCallback(&collect, &sink);
  // 0 stands for no registration, so a real token is never 0.
  EXPECT_NE(token, 0u);
  error(errSyntaxError, 1234, "Bad {0:s} at {1:d}", "xref", 7);
  error(errInternal, -1, "plain");
  removeErrorCallback(token);
  error(errIO, 0, "dropped");
  ASSERT_EQ(sink.msgs.size(), 2u);
  EXPECT_EQ(sink.msgs[0], "Bad xref at 7");
  EXPECT_EQ(sink.cats[0], errSyntaxError);
  EXPECT_EQ(sink.positions[0], 1234);
  EXPECT_EQ(sink.positions[1], -1);
}

TEST(ErrorReporting, OnceScopeTellsEachMessageOnceOnItsThread) {
  Sink sink;
  ErrorCallbackToken token = setErrorCallback(&collect, &sink);
  {
    ErrorOnceScope once;
    error(errSyntaxWarning, 5, "Mismatched EMC operator");
    {
      ErrorOnceScope inner; // the outer scope still decides
      error(errSyntaxWarning, 5, "Mismatched EMC operator");
    }
    error(errSyntaxWarning, 5, "Mismatched EMC operator");
    error(errSyntaxWarning, 9, "Mismatched EMC operator"); // another place
    error(errSyntaxError, 5, "Mismatched EMC operator");   // another category
    // Another thread is not in the scope.
    std::thread([] { error(errSyntaxWarning, 5, "Mismatched EMC operator"); }).join();
  }
  error(errSyntaxWarning, 5, "Mismatched EMC operator"); // the scope has ended
  removeErrorCallback(token);
  // Inside the scope only the first warning at 5, the warning at 9 and the error at 5 get through.
  // The other thread's warning and the one after the scope add the last two 5s.
  EXPECT_EQ(sink.positions, (std::vector<int>{5, 9, 5, 5, 5}));
  EXPECT_EQ(sink.cats,
            (std::vector<int>{errSyntaxWarning, errSyntaxWarning, errSyntaxError, errSyntaxWarning, errSyntaxWarning}));
}

TEST(ErrorReporting, CategoryNames) {
  const char *names[] = {"Syntax Warning", "Syntax Error",     "Config Error",          "Command Line Error",
                         "I/O Error",      "Permission Error", "Unimplemented Feature", "Internal Error"};
  // The names are looked up by number, so reordering the enum breaks this test.
  for (int i = 0; i < 8; ++i) {
    EXPECT_STREQ(getErrorCategoryName(static_cast<ErrorCategory>(i)), names[i]);
  }
}

TEST(ErrorReporting, StaleTokenDoesNotRemoveNewerRegistration) {
  Sink a, b;
  ErrorCallbackToken ta = setErrorCallback(&collect, &a);
  ErrorCallbackToken tb = setErrorCallback(&collect, &b);
  // The stale token must change nothing; otherwise b would miss the message below.
  removeErrorCallback(ta); // a's owner goes away after b registered
  error(errSyntaxWarning, 0, "to b");
  removeErrorCallback(tb);
  EXPECT_TRUE(a.msgs.empty());
  EXPECT_EQ(b.msgs.size(), 1u);
}

void reentrant(void *data, ErrorCategory, int, const char *msg) {
  // Neither nested messages nor registration changes may deadlock.
  error(errInternal, -1, "nested");
  // Unregisters from inside the running callback. Waiting here for calls in flight to end would
  // mean waiting for itself.
  EXPECT_EQ(setErrorCallback(nullptr, nullptr), 0u);
  static_cast<std::vector<std::string> *>(data)->push_back(msg);
}

TEST(ErrorReporting, CallbackMayCallErrorAgain) {
  std::vector<std::string> seen;
  ErrorCallbackToken t = setErrorCallback(&reentrant, &seen);
  error(errSyntaxError, 0, "outer");
  removeErrorCallback(t);
  // The nested message was not passed back to the same callback, or there would be more than one
  // entry.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "outer");
}

// A document's data lives only between its registration and its removal; a
// callback that runs after removal would read freed memory (ASan reports it).
struct DocData {
  std::atomic<bool> alive{true};
  std::atomic<int> calls{0};
};

// alive is checked on both sides of the pause, so a removal that returns during the call is
// noticed even without ASan.
void docCallback(void *data, ErrorCategory, int, const char *) {
  DocData *d = static_cast<DocData *>(data);
  EXPECT_TRUE(d->alive.load());
  std::this_thread::sleep_for(std::chrono::microseconds(50)); // widen the window
  EXPECT_TRUE(d->alive.load());
  d->calls++;
}

TEST(ErrorReporting, RemovalWaitsForCallsInFlight) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> reporters;
  for (int t = 0; t < 4; ++t) {
    reporters.emplace_back([&stop, t] {
      while (!stop.load()) error(errSyntaxWarning, t, "thread {0:d}", t);
    });
  }
  int totalCalls = 0;
  for (int round = 0; round < 50; ++round) {
    DocData *doc = new DocData;
    ErrorCallbackToken token = setErrorCallback(&docCallback, doc);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    // Must return only once no call is still using doc, because the next lines mark it dead and
    // delete it.
    removeErrorCallback(token);
    doc->alive = false;
    totalCalls += doc->calls.load();
    delete doc;
  }
  // The reporters loop until this is set, so it has to come before the joins.
  stop = true;
  for (std::thread &t : reporters) t.join();
  // If no callback had ever run, the rounds above would have shown nothing.
  EXPECT_GT(totalCalls, 0);
}

} // namespace

namespace {

// The fatal error ends a child process, whose memory the test cannot read, so the message goes to
// stderr, where EXPECT_EXIT can match it.
void toStderr(void *, ErrorCategory cat, int pos, const char *msg) {
  fprintf(stderr, "[cb %d %d %s]\n", static_cast<int>(cat), pos, msg);
}

using ErrorReportingDeathTest = ::testing::Test;

TEST_F(ErrorReportingDeathTest, FatalMemoryErrorReachesCallbackFirst) {
  // This style starts the test program afresh for the child instead of only forking, which matters
  // when threads may be around.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern fixes the order: first the callback's line, with category 7 (internal error) and
  // position -1, then the plain message, then exit code 1.
  EXPECT_EXIT(
      {
        setErrorCallback(&toStderr, nullptr);
        gmalloc(-1);
      },
      ::testing::ExitedWithCode(1), "\\[cb 7 -1 Invalid memory allocation size\\]\nInvalid memory allocation size");
}

} // namespace
