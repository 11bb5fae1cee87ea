/*
 * Pins down how the pointer list and the two hash tables behave, including exact capacities and
 * bucket counts, so a change of growth policy shows up here. The tables hold plain pointers or
 * ints, and the tests store small numbers cast to pointers, with no memory behind them. A GHash
 * made with true deletes its keys; otherwise they stay with the caller. An iterator started with
 * startIter ends either when getNext returns false or through killIter, and both set it to null.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "util/GHash.h"
#include "util/GIntHash.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

// ptr(0) is a null pointer, which a hash lookup also returns for a missing key, so the hash tests
// store values from 1 up.
void *ptr(long i) { return reinterpret_cast<void *>(i); }
long num(void *p) { return reinterpret_cast<long>(p); }

TEST(GListTest, GrowthAndShrink) {
  GList list;
  EXPECT_EQ(list.getCapacity(), 8);
  for (long i = 0; i < 9; ++i) list.append(ptr(i));
  EXPECT_EQ(list.getCapacity(), 16);
  EXPECT_EQ(num(list.del(0)), 0);
  EXPECT_EQ(list.getLength(), 8);
  // The ninth element doubled the capacity from 8 to 16; falling back to 8 elements halves it
  // again.
  EXPECT_EQ(list.getCapacity(), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(num(list.get(i)), i + 1);

  GList inc(4);
  // With an increment set, the list grows by that many slots instead of doubling: the fifth
  // element takes it from 4 to 7.
  inc.setAllocIncr(3);
  for (long i = 0; i < 5; ++i) inc.append(ptr(i));
  EXPECT_EQ(inc.getCapacity(), 7);
  inc.del(4);
  inc.del(3);
  EXPECT_EQ(inc.getCapacity(), 4); // 7 - 3 once three slots are free
  EXPECT_EQ(GList(0).getCapacity(), 8);
}

TEST(GListTest, InsertCopyAppendSortReverse) {
  GList list(2);
  list.append(ptr(2));
  // An index below zero is taken as the front. The next insert, at index 2 of a list of 2,
  // appends, and the last one pushes 4 along, giving 1, 2, 3, 4.
  list.insert(-4, ptr(1));
  list.insert(2, ptr(4));
  list.insert(2, ptr(3));
  GList other;
  other.append(ptr(0));
  // Appending a list adds its elements one by one, not the list as a single element: 1 + 4 = 5.
  other.append(&list);
  EXPECT_EQ(other.getLength(), 5);
  other.reverse();
  EXPECT_EQ(num(other.get(0)), 4);
  // The comparator receives the addresses of the slots, as with qsort, so it dereferences once to
  // reach the stored pointer.
  other.sort([](const void *a, const void *b) {
    return static_cast<int>(num(*static_cast<void *const *>(a)) - num(*static_cast<void *const *>(b)));
  });
  for (int i = 0; i < 5; ++i) EXPECT_EQ(num(other.get(i)), i);
  GList *copy = other.copy();
  // A copy is made just large enough for its 5 elements, while the copy of an empty list gets the
  // default 8.
  EXPECT_EQ(copy->getCapacity(), 5);
  EXPECT_EQ(num(copy->get(4)), 4);
  delete copy;
  GList empty;
  GList *emptyCopy = empty.copy();
  EXPECT_EQ(emptyCopy->getCapacity(), 8);
  delete emptyCopy;
  EXPECT_EQ(empty.del(0), nullptr);
}

// add does not look for an equal key: the newer entry hides the older one, and removing it brings
// the older one back.
TEST(GHashTest, DuplicateKeysAndRemove) {
  GHash hash(true);
  hash.add(new GString("k"), ptr(1));
  hash.add(new GString("k"), ptr(2));
  EXPECT_EQ(num(hash.lookup("k")), 2);
  EXPECT_EQ(num(hash.remove("k")), 2);
  EXPECT_EQ(num(hash.lookup("k")), 1);
  EXPECT_EQ(num(hash.remove("k")), 1);
  EXPECT_EQ(hash.lookup("k"), nullptr);
  EXPECT_EQ(hash.remove("k"), nullptr);
  EXPECT_EQ(hash.getLength(), 0);
}

TEST(GHashTest, ReplaceKeepsStoredKey) {
  GHash hash(true);
  GString *first = new GString("key");
  hash.add(first, 1);
  hash.replace(new GString("key"), 5); // deleted by the table
  EXPECT_EQ(hash.getLength(), 1);
  EXPECT_EQ(hash.lookupInt("key"), 5);
  GHashIter *iter;
  GString *key;
  int val;
  hash.startIter(&iter);
  ASSERT_TRUE(hash.getNext(&iter, &key, &val));
  // Compares addresses: the first key object stays in the table and only the value changes.
  EXPECT_EQ(key, first);
  EXPECT_FALSE(hash.getNext(&iter, &key, &val));
  EXPECT_EQ(iter, nullptr);
  hash.replace(new GString("other"), 7);
  EXPECT_EQ(hash.getLength(), 2);
}

TEST(GHashTest, GrowsAndKeepsEveryEntry) {
  GHash hash(true);
  EXPECT_EQ(hash.getBucketCount(), 7);
  // Seven entries fill the 7 buckets without growth; the eighth makes it 2 * 7 + 1 = 15.
  for (int i = 0; i < 7; ++i) hash.add(GString::format("k{0:d}", i), i + 100);
  EXPECT_EQ(hash.getBucketCount(), 7);
  hash.add(new GString("k7"), 107);
  EXPECT_EQ(hash.getBucketCount(), 15);
  for (int i = 8; i < 200; ++i) hash.add(GString::format("k{0:d}", i), i + 100);
  EXPECT_LE(hash.getLength(), hash.getBucketCount());
  for (int i = 0; i < 200; ++i) {
    GString *k = GString::format("k{0:d}", i);
    EXPECT_EQ(hash.lookupInt(k), i + 100);
    EXPECT_EQ(hash.lookupInt(reinterpret_cast<const unsigned char *>(k->getCString()), k->getLength()), i + 100);
    delete k;
  }
  std::map<std::string, int> seen;
  GHashIter *iter;
  GString *key;
  int val;
  hash.startIter(&iter);
  while (hash.getNext(&iter, &key, &val)) seen[key->getCString()] = val;
  EXPECT_EQ(seen.size(), 200u);
}

TEST(GHashTest, ByteKeysWithNuls) {
  GHash hash(true);
  const unsigned char k1[] = {1, 0, 0, 0, 0, 0, 0, 0};
  // Differs from k1 only in the fifth byte, behind NULs, so a comparison that stops at a NUL would
  // confuse the two.
  const unsigned char k2[] = {1, 0, 0, 0, 1, 0, 0, 0};
  hash.add(new GString(reinterpret_cast<const char *>(k1), 8), ptr(1));
  hash.add(new GString(reinterpret_cast<const char *>(k2), 8), ptr(2));
  EXPECT_EQ(num(hash.lookup(k1, 8)), 1);
  EXPECT_EQ(num(hash.lookup(k2, 8)), 2);
  // The length is part of the key: the first four bytes of k1 alone match nothing.
  EXPECT_EQ(hash.lookup(k1, 4), nullptr);
  EXPECT_EQ(num(hash.remove(k2, 8)), 2);
  EXPECT_EQ(hash.lookup(k2, 8), nullptr);
}

TEST(GHashTest, KillIterAndUnownedKeys) {
  // Declared outside the block so that the keys outlive the table that points to them.
  GString a("a"), b("b");
  {
    GHash hash; // keys stay with the caller
    hash.add(&a, ptr(1));
    hash.add(&b, ptr(2));
    GHashIter *iter;
    GString *key;
    void *val;
    hash.startIter(&iter);
    ASSERT_TRUE(hash.getNext(&iter, &key, &val));
    // The iteration stops after one of two entries, so the iterator has to be released by hand.
    hash.killIter(&iter);
    EXPECT_EQ(iter, nullptr);
    EXPECT_EQ(num(hash.remove(&a)), 1);
  }
  EXPECT_STREQ(a.getCString(), "a");
}

TEST(GIntHashTest, AddReplaceRemoveGrow) {
  GIntHash hash;
  hash.add(-1, ptr(1));
  hash.add(-1, ptr(2));
  EXPECT_EQ(num(hash.lookup(-1)), 2);
  EXPECT_EQ(num(hash.remove(-1)), 2);
  EXPECT_EQ(num(hash.lookup(-1)), 1);
  hash.replace(-1, ptr(3));
  EXPECT_EQ(hash.getLength(), 1);
  for (int i = 0; i < 100; ++i) hash.add(i * 1000003, ptr(i + 10));
  // Growing by doubling plus one, as GHash does from 7 to 15, passes 31 and 63 and reaches 127,
  // the first of these sizes with room for 101 entries.
  EXPECT_EQ(hash.getBucketCount(), 127);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(num(hash.lookup(i * 1000003)), i + 10);
  int count = 0, key;
  void *val;
  GIntHashIter *iter;
  hash.startIter(&iter);
  while (hash.getNext(&iter, &key, &val)) ++count;
  // The hundred added keys and -1.
  EXPECT_EQ(count, 101);
  EXPECT_EQ(hash.remove(12345), nullptr);
}

} // namespace
