// The engine's annotation-page lock as the page models take it: a nested
// reader skips locking only under its own thread's lock on the same page,
// waits for another thread's lock, and is refused (not deadlocked) when its
// own thread holds another page.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "DocumentTestUtil.h"
#include "Lib/Model/Page/LMAnnotPageLock.h"
#include "ThreadWait.h"

namespace {

using zztest::DocumentTest;

// Three pages; page 1 holds two text notes, page 2 one.
std::string notesDocument() {
  std::map<int, std::string> objects;
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [10 0 R 11 0 R] >>";
  objects[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [12 0 R] >>";
  for (int n : {10, 11, 12}) objects[n] = "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] >>";
  return zztest::PdfBuilder::documentWith(3, "", objects);
}

class AnnotPageLockTest : public DocumentTest {
protected:
  void SetUp() override {
    doc = std::make_shared<LMZPDFDocument>();
    doc->open(temp.write("notes.pdf", notesDocument()), "");
    ASSERT_TRUE(doc->isOpened());
    engine = doc->mainEngine();
  }
  void TearDown() override { doc->close(); }
  std::shared_ptr<LMZPDFDocument> doc;
  DiDAZZezevo_lib *engine = nullptr;
};

TEST_F(AnnotPageLockTest, NestedOnTheSameThreadReusesTheLock) {
  LMAnnotPageLock outer = LMAnnotPageLock::nested(engine, 1);
  ASSERT_TRUE(outer.ok());
  EXPECT_TRUE(outer.owns());
  EXPECT_EQ(outer.count(), 2);
  EXPECT_EQ(LMAnnotPageLock::heldPage(engine), 1);
  {
    LMAnnotPageLock inner = LMAnnotPageLock::nested(engine, 1);
    ASSERT_TRUE(inner.ok());
    EXPECT_FALSE(inner.owns());
    EXPECT_EQ(inner.count(), 2) << "the count of the list the caller holds";
  }
  // The inner one released nothing.
  EXPECT_EQ(engine->Annot_GetLockedPage(), 1);
  outer.unlock();
  EXPECT_EQ(engine->Annot_GetLockedPage(), 0);
  EXPECT_EQ(LMAnnotPageLock::heldPage(engine), 0);
}

TEST_F(AnnotPageLockTest, OwnLockOnAnotherPageIsRefusedNotDeadlocked) {
  LMAnnotPageLock held = LMAnnotPageLock::always(engine, 1);
  ASSERT_TRUE(held.owns());
  struct Case {
    const char *what;
    LMAnnotPageLock (*take)(DiDAZZezevo_lib *, int);
    int page;
  };
  for (const Case &c :
       {Case{"nested, page 2", &LMAnnotPageLock::nested, 2}, Case{"always, page 1", &LMAnnotPageLock::always, 1},
        Case{"always, page 2", &LMAnnotPageLock::always, 2}}) {
    LMAnnotPageLock refused = c.take(engine, c.page);
    EXPECT_FALSE(refused.ok()) << c.what;
    EXPECT_EQ(refused.count(), LMAnnotPageLock::lockOtherPage) << c.what;
  }
  EXPECT_EQ(engine->Annot_GetLockedPage(), 1);
}

TEST_F(AnnotPageLockTest, PagesTheEngineDoesNotKnow) {
  for (int page : {0, 4, -1}) {
    LMAnnotPageLock lock = LMAnnotPageLock::nested(engine, page);
    EXPECT_EQ(lock.count(), LMAnnotPageLock::lockNoPage) << page;
    EXPECT_FALSE(lock.owns());
  }
  EXPECT_EQ(LMAnnotPageLock::nested(nullptr, 1).count(), LMAnnotPageLock::lockNoPage);
}

// The engine reports page 1 as locked while the main thread holds it; a
// nested reader on another thread must still wait for the lock rather than
// take the report for its own lock.
TEST_F(AnnotPageLockTest, AnotherThreadsLockOnTheSamePageIsWaitedFor) {
  LMAnnotPageLock held = LMAnnotPageLock::always(engine, 1);
  ASSERT_TRUE(held.owns());
  std::atomic<bool> released{false};
  std::promise<bool> ownedAfterRelease;
  std::future<bool> result = ownedAfterRelease.get_future();
  std::thread reader([&] {
    LMAnnotPageLock lock = LMAnnotPageLock::nested(engine, 1);
    ownedAfterRelease.set_value(lock.owns() && released.load());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "read without the lock";
  released = true;
  held.unlock();
  ASSERT_TRUE(zztest::readyInTime(result));
  EXPECT_TRUE(result.get());
  reader.join();
  EXPECT_EQ(engine->Annot_GetLockedPage(), 0);
}

} // namespace
