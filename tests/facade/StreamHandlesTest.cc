// Stream and encoder handles of the engine object: the counter from 1000,
// never reused across documents; the fixed handle 999 holding the document
// mutex until its own holder unlocks it; handles given to calls of the
// wrong kind; Close taking the table's streams and encoders with it.
#include <cstring>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "FacadeTestUtil.h"
#include "util/GString.h"

namespace {

using facadetest::documentOf;
using facadetest::Engine;

// Whether another thread could take the document mutex now.
int lockFreeElsewhere(Engine &e) {
  return std::async(std::launch::async, [&] { return e->checkCanLockDoc(); }).get();
}

TEST(StreamHandles, CounterFromThousandNeverReusedAcrossDocuments) {
  Engine e;
  ASSERT_EQ(e.open(documentOf({{}})), 1);
  const int first = e->StreamEncoder_Create(0, 0);
  const int image = e->StreamEncoder_CreateImageStream(2, 2, 8, 0, nullptr, nullptr, 0, 0, 0);
  EXPECT_EQ(first, 1000);
  EXPECT_EQ(image, 1001);                      // one counter whatever the kind
  EXPECT_EQ(e->StreamEncoder_Create(1, 1), 0); // user data: not here yet
  EXPECT_EQ(e->StreamEncoder_Delete(first), 1);
  EXPECT_EQ(e->StreamEncoder_Delete(image), 1);
  EXPECT_EQ(e->StreamEncoder_Create(1, 0), 1002); // a deleted handle stays spent
  e->Close();
  ASSERT_EQ(e.open(documentOf({{}, {}}), nullptr, "second.pdf"), 1);
  EXPECT_EQ(e->StreamEncoder_Create(0, 0), 1003);
  // Without a document the counter goes on too.
  e->Close();
  EXPECT_EQ(e->StreamEncoder_Create(0, 0), 1004);
}

TEST(StreamHandles, DocStreamHoldsTheLockUntilItsUnlock) {
  Engine e;
  // Nothing open: no handle, no lock taken, nothing released.
  EXPECT_EQ(e->LockDocStream(), 0);
  EXPECT_EQ(lockFreeElsewhere(e), 1);
  EXPECT_EQ(e->UnlockDocStream(999), 0);

  const std::string bytes = documentOf({{}});
  ASSERT_EQ(e.open(bytes), 1);
  ASSERT_EQ(e->LockDocStream(), 999);
  EXPECT_EQ(lockFreeElsewhere(e), 0);
  EXPECT_EQ(e->Stream_GetLength(999), (unsigned)bytes.size());
  unsigned char head[8] = {};
  ASSERT_EQ(e->Stream_GetData(999, head, 5), 5); // from the start
  EXPECT_EQ(std::string((char *)head, 5), "%PDF-");
  EXPECT_EQ(e->UnlockDocStream(999), 1);
  EXPECT_EQ(lockFreeElsewhere(e), 1);
  EXPECT_EQ(e->Stream_GetLength(999), 0u); // unmapped
  EXPECT_EQ(e->UnlockDocStream(999), 0);   // not held: releases nothing
  EXPECT_EQ(lockFreeElsewhere(e), 1);

  // Locking again starts over at the start of the file.
  ASSERT_EQ(e->LockDocStream(), 999);
  ASSERT_EQ(e->Stream_GetData(999, head, 5), 5);
  EXPECT_EQ(std::string((char *)head, 5), "%PDF-");
  EXPECT_EQ(e->UnlockDocStream(999), 1);
  EXPECT_EQ(e->GetNumPages(), 1); // the document reads on after its stream was closed
}

// Only the caller holding 999 releases the lock: another handle, or the
// right handle from another thread, answers 0 and leaves it held.
TEST(StreamHandles, OnlyTheHolderOfNineNineNineReleases) {
  Engine e;
  ASSERT_EQ(e.open(documentOf({{}})), 1);
  ASSERT_EQ(e->LockDocStream(), 999);
  for (int other : {5, 998, 997, 1000, 0, -1}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(e->UnlockDocStream(other), 0);
    EXPECT_EQ(lockFreeElsewhere(e), 0);
  }
  EXPECT_EQ(std::async(std::launch::async, [&] { return e->UnlockDocStream(999); }).get(), 0);
  EXPECT_EQ(lockFreeElsewhere(e), 0);
  EXPECT_GT(e->Stream_GetLength(999), 0u); // the mapping stayed
  EXPECT_EQ(e->UnlockDocStream(999), 1);
  EXPECT_EQ(lockFreeElsewhere(e), 1);
}

TEST(StreamHandles, DeletingNineNineNineOnlyDropsTheMapping) {
  Engine e;
  ASSERT_EQ(e.open(documentOf({{}})), 1);
  ASSERT_EQ(e->LockDocStream(), 999);
  EXPECT_EQ(e->Stream_Delete(999), 1);
  EXPECT_EQ(e->Stream_GetLength(999), 0u);
  EXPECT_EQ(lockFreeElsewhere(e), 0);
  EXPECT_EQ(e->UnlockDocStream(999), 0); // nothing under 999, still released
  EXPECT_EQ(lockFreeElsewhere(e), 1);
  EXPECT_EQ(e->GetNumPages(), 1); // the stream itself was not destroyed
}

// Every stream call given an encoder and every encoder call given a
// stream answers 0 and leaves the handle working for its own kind.
TEST(StreamHandles, HandlesOfAnotherKindAnswerZero) {
  Engine e;
  ASSERT_EQ(e.open(documentOf({{}})), 1);
  const int enc = e->StreamEncoder_Create(1, 0);
  ASSERT_EQ(enc, 1000);
  unsigned char bytes[4] = {1, 2, 3, 4};
  EXPECT_EQ(e->Stream_GetLength(enc), 0u);
  EXPECT_EQ(e->Stream_GetData(enc, bytes, 4), 0);
  EXPECT_EQ(e->Stream_GetNameValue(enc, "Filter"), nullptr);
  EXPECT_EQ(e->Stream_GetStringValue(enc, "Filter"), nullptr);
  EXPECT_EQ(e->Stream_Delete(enc), 1);
  EXPECT_EQ(e->StreamEncoder_PutData(enc, bytes, 4), 4); // survived the stream calls

  // Encoder calls take the document mutex themselves, so the holder of
  // 999 may not call them; from another thread they wait for the unlock
  // and then find no encoder under 999 (the mapping is gone by then).
  ASSERT_EQ(e->LockDocStream(), 999);
  auto deleted = std::async(std::launch::async, [&] { return e->StreamEncoder_Delete(999); });
  EXPECT_GT(e->Stream_GetLength(999), 0u);
  EXPECT_EQ(e->UnlockDocStream(999), 1);
  EXPECT_EQ(deleted.get(), 0);
  EXPECT_EQ(e->StreamEncoder_PutData(999, bytes, 4), 0);
  EXPECT_EQ(e->StreamEncoder_SetNameValue(999, "K", "N"), 0);
  EXPECT_EQ(e->StreamEncoder_SetStringValue(999, "K", new GString("v")), 0);
  EXPECT_EQ(e->StreamEncoder_Delete(enc), 1);
}

TEST(StreamHandles, EncoderDictionaryValues) {
  Engine e;
  ASSERT_EQ(e.open(documentOf({{}})), 1);
  const int enc = e->StreamEncoder_Create(0, 0);
  struct Case {
    const char *key;
    const char *value; // null: a name call with no name
    bool name;
    int result;
  } cases[] = {
      {"Subtype", "Form", true, 1}, {"Subtype", nullptr, true, 1}, {"Note", "kept", false, 1},
      {"Note", "", false, 1},       {nullptr, "x", false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key ? c.key : "(null)");
    const int r = c.name ? e->StreamEncoder_SetNameValue(enc, c.key, c.value)
                         : e->StreamEncoder_SetStringValue(enc, c.key, new GString(c.value));
    EXPECT_EQ(r, c.result);
  }
  EXPECT_EQ(e->StreamEncoder_SetStringValue(4242, "K", new GString("freed")), 0);
  EXPECT_EQ(e->StreamEncoder_Delete(enc), 1);
  EXPECT_EQ(e->StreamEncoder_Delete(enc), 0);
}

// Close destroys the streams and encoders under counter handles (the leak
// check sees any left); their handles answer 0 afterwards.
TEST(StreamHandles, CloseDestroysTheCounterHandles) {
  Engine e;
  ASSERT_EQ(e.open(documentOf({{}})), 1);
  const int enc = e->StreamEncoder_Create(1, 0);
  const int image = e->StreamEncoder_CreateImageStream(1, 1, 24, 0, nullptr, nullptr, 0, 0, 1);
  ASSERT_GE(enc, 1000);
  ASSERT_GE(image, 1000);
  unsigned char px[3] = {9, 8, 7};
  EXPECT_EQ(e->StreamEncoder_PutData(enc, px, 3), 3);
  EXPECT_EQ(e->StreamEncoder_PutData(image, px, 3), 3);
  e->Close();
  for (int h : {enc, image}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(e->StreamEncoder_PutData(h, px, 3), 0);
    EXPECT_EQ(e->StreamEncoder_SetNameValue(h, "K", "N"), 0);
    EXPECT_EQ(e->StreamEncoder_Delete(h), 0);
  }
  // One left at the engine's end goes with it.
  EXPECT_GT(e->StreamEncoder_Create(1, 0), image);
}

} // namespace
