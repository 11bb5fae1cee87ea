// The action-handle table: numbering, slot reuse past 100, releases,
// ownership and owners taking their handles with them.
#include <gtest/gtest.h>

#include "facade/DiDAZActionHandles.h"
#include "pdf/action/LinkAction.h"
#include "pdf/core/Object.h"

namespace {

LinkAction *named(const char *n) {
  Object o;
  o.initName(n);
  LinkAction *a = new LinkNamed(&o);
  o.free();
  return a;
}

TEST(ActionHandles, NumbersAppendToHundredThenReuseLowestFree) {
  DiDAZActionHandles t;
  LinkAction *a = named("NextPage");
  std::vector<int> got;
  for (int i = 0; i < 100; ++i) {
    got.push_back(t.Get(a, false));
    if (i == 10 || i == 40) {
      EXPECT_EQ(1, t.Release(got.back()));
    }
  }
  for (int i = 0; i < 100; ++i) EXPECT_EQ(10001 + i, got[i]);
  EXPECT_EQ(10011, t.Get(a, false)); // the 101st fills the lowest released slot
  EXPECT_EQ(10041, t.Get(a, false));
  EXPECT_EQ(10101, t.Get(a, false)); // no free slot left: appends
  EXPECT_EQ(0, t.Get(nullptr, true));
  EXPECT_EQ(101, t.ReleaseAll());
  a->decRefCnt();
}

TEST(ActionHandles, ReleaseAnswers) {
  DiDAZActionHandles t;
  LinkAction *a = named("FirstPage");
  int h = t.Get(a, false);
  struct Case {
    int handle, result;
  } cases[] = {{h, 1}, {h, 0}, {10000, 0}, {0, 0}, {10002, 0}};
  for (const Case &c : cases) EXPECT_EQ(c.result, t.Release(c.handle)) << c.handle;
  EXPECT_EQ(nullptr, t.Map(h));
  EXPECT_EQ(nullptr, t.Map(10000));
  EXPECT_EQ(1, a->getRefCnt());
  a->decRefCnt();
}

TEST(ActionHandles, ReleaseAllDestroysExactlyTheOwnedActions) {
  DiDAZActionHandles t;
  LinkAction *kept = named("LastPage");
  std::vector<int> hs;
  for (int i = 0; i < 7; ++i) hs.push_back(i % 2 ? t.Get(named("PrevPage"), true) : t.Get(kept, false));
  for (int i : {0, 1, 3}) t.Release(hs[i]);
  EXPECT_EQ(7, t.ReleaseAll());
  EXPECT_EQ(1, kept->getRefCnt()); // the owner's reference is all that is left
  EXPECT_EQ(0, t.Size());
  kept->decRefCnt(); // owned ones are gone: ASan reports a leak otherwise
}

TEST(ActionHandles, OwnerFreeingItsActionsTakesTheirHandles) {
  DiDAZActionHandles t;
  int ownerA = 0, ownerB = 0;
  LinkAction *a = named("NextPage"), *b = named("PrevPage");
  int ha = t.Get(a, false, &ownerA), hb = t.Get(b, false, &ownerB), ha2 = t.Get(a, false, &ownerA);
  a->decRefCnt(); // the owner frees its action: the handles still hold it
  EXPECT_EQ(a, t.Map(ha));
  EXPECT_EQ(2, t.ReleaseOwner(&ownerA));
  EXPECT_EQ(nullptr, t.Map(ha));
  EXPECT_EQ(nullptr, t.Map(ha2));
  EXPECT_EQ(b, t.Map(hb));
  EXPECT_EQ(0, t.ReleaseOwner(nullptr));
  EXPECT_EQ(0, t.Release(ha));
  t.ReleaseAll();
  b->decRefCnt();
}

} // namespace
