// The integer map and the short list of the text writer and the subsetter:
// hashing, growth, duplicates, iteration; list growth, insertion, deletion
// with shrinking, sorting.
#include <cstdlib>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "diDAZWriter/TTSubset/GushortList.h"
#include "diDAZWriter/TTSubset/IHashMap.h"

namespace {

TEST(IHashMap, HashMixesTheFourBytes) {
  // h = low byte, then h * 17 + each higher byte, modulo the bucket count.
  struct Case {
    int key;
    int expected;
  } const cases[] = {{0, 0}, {300, 0}, {0x01020304, 2}, {-1, 1}};
  IHashMap m;
  for (const Case &c : cases) EXPECT_EQ(m.hash(c.key), c.expected) << c.key;
}

TEST(IHashMap, GrowsTo15And31Buckets) {
  IHashMap m;
  EXPECT_EQ(m.getBucketCount(), 7);
  for (int k = 1; k <= 7; ++k) m.add(k, k * 10);
  EXPECT_EQ(m.getBucketCount(), 7);
  m.add(8, 80);
  EXPECT_EQ(m.getBucketCount(), 15);
  EXPECT_EQ(m.hash(0x01020304), 4);
  for (int k = 9; k <= 15; ++k) m.add(k, k * 10);
  EXPECT_EQ(m.getBucketCount(), 15);
  m.add(16, 160);
  EXPECT_EQ(m.getBucketCount(), 31);
  EXPECT_EQ(m.hash(-1), 22);
  // Every entry moved with its bucket.
  for (int k = 1; k <= 16; ++k) {
    int v = 0;
    EXPECT_EQ(m.lookup(k, &v), 1) << k;
    EXPECT_EQ(v, k * 10);
  }
  EXPECT_EQ(m.getLength(), 16);
}

TEST(IHashMap, LookupReplaceRemoveAndDuplicates) {
  IHashMap m;
  int v = -1;
  EXPECT_EQ(m.lookup(5, &v), 0);
  EXPECT_EQ(v, -1);
  m.add(5, 1);
  m.add(5, 2); // the newest is found first
  EXPECT_EQ(m.lookup(5, &v), 1);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(m.lookup(5, nullptr), 1);
  m.replace(5, 3);
  EXPECT_EQ(m.lookup(5, &v), 1);
  EXPECT_EQ(v, 3);
  m.replace(-7, 70); // absent: added
  EXPECT_EQ(m.lookup(-7, &v), 1);
  EXPECT_EQ(v, 70);
  int bucket = -1;
  EXPECT_NE(m.find(-7, &bucket), nullptr);
  EXPECT_EQ(bucket, m.hash(-7));
  EXPECT_EQ(m.find(99, &bucket), nullptr);

  EXPECT_EQ(m.remove(5), 3);
  EXPECT_EQ(m.remove(5), 1); // the older duplicate comes to light
  EXPECT_EQ(m.remove(5), 0); // absent
  m.add(6, 0);
  EXPECT_EQ(m.remove(6), 0); // the same answer as for an absent key
  EXPECT_EQ(m.getLength(), 1);
}

TEST(IHashMap, IterationVisitsEveryEntryOnce) {
  IHashMap empty;
  IHashMapIter *it = nullptr;
  int k, v;
  empty.startIter(&it);
  EXPECT_EQ(empty.getNext(&it, &k, &v), 0);
  EXPECT_EQ(it, nullptr);

  IHashMap m;
  std::map<int, int> expected;
  for (int i = 0; i < 100; ++i) {
    m.add(i * 977 - 3000, i);
    expected[i * 977 - 3000] = i;
  }
  std::map<int, int> seen;
  std::vector<int> buckets;
  m.startIter(&it);
  while (m.getNext(&it, &k, &v)) {
    EXPECT_TRUE(seen.emplace(k, v).second);
    buckets.push_back(m.hash(k));
  }
  EXPECT_EQ(it, nullptr);
  EXPECT_EQ(seen, expected);
  // Buckets come in index order.
  for (size_t i = 1; i < buckets.size(); ++i) EXPECT_LE(buckets[i - 1], buckets[i]);

  m.startIter(&it);
  ASSERT_EQ(m.getNext(&it, &k, &v), 1);
  m.killIter(&it);
  EXPECT_EQ(it, nullptr);
}

std::vector<int> items(const GushortList &l) {
  std::vector<int> out;
  for (int i = 0; i < l.getLength(); ++i) out.push_back(l.get(i));
  return out;
}

int compareShorts(const void *a, const void *b) {
  return int(*static_cast<const unsigned short *>(a)) - int(*static_cast<const unsigned short *>(b));
}

TEST(GushortList, GrowsByDoublingOrByTheIncrement) {
  GushortList l;
  EXPECT_EQ(l.getCapacity(), 8);
  for (int i = 0; i < 9; ++i) l.append((unsigned short)i);
  EXPECT_EQ(l.getCapacity(), 16);

  GushortList stepped(4);
  stepped.setAllocIncr(3);
  for (int i = 0; i < 5; ++i) stepped.append((unsigned short)(100 + i));
  EXPECT_EQ(stepped.getCapacity(), 7);

  GushortList joined(2);
  joined.append(65535);
  joined.append(&l); // grows step by step until all 9 fit: 2, 4, 8, 16
  EXPECT_EQ(joined.getCapacity(), 16);
  EXPECT_EQ(items(joined), (std::vector<int>{65535, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(GushortList, InsertDeleteAndShrink) {
  GushortList l(16);
  for (int i = 0; i < 9; ++i) l.append((unsigned short)(i * 10));
  // 16 - 8 >= 8: the first deletion halves the capacity.
  EXPECT_EQ(l.del(0), 0);
  EXPECT_EQ(l.getCapacity(), 8);
  EXPECT_EQ(items(l), (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80}));
  EXPECT_EQ(l.del(7), 80);
  EXPECT_EQ(l.getCapacity(), 8); // 8 - 7 < 4
  EXPECT_EQ(l.del(-1), 0);       // out of range: nothing removed
  EXPECT_EQ(l.del(7), 0);
  EXPECT_EQ(l.getLength(), 7);

  l.insert(0, 5);
  l.insert(3, 25);
  l.insert(100, 99); // clamped to the end
  EXPECT_EQ(items(l), (std::vector<int>{5, 10, 20, 25, 30, 40, 50, 60, 70, 99}));
  EXPECT_EQ(l.getCapacity(), 16);

  GushortList stepped(10);
  stepped.setAllocIncr(4);
  for (int i = 0; i < 6; ++i) stepped.append((unsigned short)i);
  stepped.del(0); // 10 - 5 >= 4
  EXPECT_EQ(stepped.getCapacity(), 6);
  stepped.shrink(); // would drop below the 5 items held: kept
  EXPECT_EQ(stepped.getCapacity(), 6);
  EXPECT_EQ(items(stepped), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(GushortList, Sorts) {
  GushortList l;
  const unsigned short values[] = {300, 7, 65535, 0, 7, 1024};
  for (unsigned short v : values) l.append(v);
  l.sort(compareShorts);
  EXPECT_EQ(items(l), (std::vector<int>{0, 7, 7, 300, 1024, 65535}));
}

} // namespace
