// The handle to reference-counted objects: which operations take, keep,
// hand over and drop a reference, seen through an object that counts them.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "util/RefCount.h"
#include "util/RefPtr.h"

namespace {

struct Counted {
  explicit Counted(int *deletedA) : deleted(deletedA) {}
  virtual ~Counted() { ++*deleted; }
  void incRefCnt() { refCnt.inc(); }
  void decRefCnt() {
    if (refCnt.dec() == 0) delete this;
  }
  int count() const { return refCnt.get(); }
  RefCount refCnt;
  int *deleted;
};

struct Derived : Counted {
  using Counted::Counted;
};

TEST(RefPtr, TakesKeepsAndDropsReferences) {
  int deleted = 0;
  Counted *c = new Counted(&deleted);
  {
    RefPtr<Counted> a = adoptRef(c); // the creator's reference
    EXPECT_EQ(c->count(), 1);
    RefPtr<Counted> b = a; // a copy takes one
    EXPECT_EQ(c->count(), 2);
    RefPtr<Counted> moved = std::move(b); // a move takes none
    EXPECT_EQ(c->count(), 2);
    EXPECT_EQ(b, nullptr);
    RefPtr<Counted> shared = shareRef(c);
    EXPECT_EQ(c->count(), 3);
    shared = a; // assigning the same object keeps the count
    EXPECT_EQ(c->count(), 3);
    shared = shared; // and so does assigning a handle to itself
    EXPECT_EQ(c->count(), 3);
    moved.reset();
    moved.reset(); // a released handle releases nothing more
    EXPECT_EQ(c->count(), 2);
    EXPECT_EQ(deleted, 0);
  }
  EXPECT_EQ(deleted, 1);
}

TEST(RefPtr, HandsReferencesOverAndAcceptsNull) {
  int deleted = 0;
  RefPtr<Counted> a = adoptRef(new Counted(&deleted));
  Counted *raw = newRef(a.get()); // a reference for an interface that takes one over
  EXPECT_EQ(raw->count(), 2);
  Counted *handed = a.release();
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(handed, raw);
  EXPECT_EQ(raw->count(), 2);
  adoptRef(raw).reset();
  adoptRef(handed).reset();
  EXPECT_EQ(deleted, 1);

  // Null everywhere: nothing to count, nothing to release.
  RefPtr<Counted> none = adoptRef<Counted>(nullptr), copy = none;
  EXPECT_EQ(newRef<Counted>(nullptr), nullptr);
  EXPECT_FALSE(copy);
  none = shareRef<Counted>(nullptr);
  EXPECT_EQ(none.release(), nullptr);
}

TEST(RefPtr, DerivedHandlesConvertToTheirBase) {
  int deleted = 0;
  RefPtr<Derived> d = adoptRef(new Derived(&deleted));
  RefPtr<Counted> base = d;
  EXPECT_EQ(base->count(), 2);
  RefPtr<Counted> taken = std::move(d);
  EXPECT_EQ(taken->count(), 2);
  EXPECT_EQ(d, nullptr);
  std::vector<RefPtr<Counted>> held(3, base);
  EXPECT_EQ(base->count(), 5);
  held.clear();
  base.reset();
  EXPECT_EQ(deleted, 0);
  taken.reset();
  EXPECT_EQ(deleted, 1);
}

} // namespace
