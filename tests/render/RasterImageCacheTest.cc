// The decoded-image cache and the named-image cache: recency eviction,
// memory and content limits, entries kept while referenced or pinned,
// removal by name and prefix, row reads, and the spill file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "pdf/stream/CFileBlockCache.h"
#include "render/CImageFileCache.h"
#include "render/RasterImageCache.h"
#include "util/GString.h"
#include "util/gfile.h"

namespace {

constexpr int blockSize = 10240;

// n bytes that differ from entry to entry.
std::vector<unsigned char> pattern(size_t n, int seed) {
  std::vector<unsigned char> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = (unsigned char)((i * 7 + (size_t)seed * 31 + i / 251) & 255);
  return v;
}

uint64_t key(int n) { return RasterImageCache::GetImageFileKey(n, 0, RGB8, RasterImageCache::variantImage); }

// Adds key n holding `rows` rows of 1024 bytes of its own pattern and drops
// the caller's reference.
void addImage(RasterImageCache &cache, int n, int rows = 1) {
  std::vector<unsigned char> pix = pattern((size_t)1024 * rows, n);
  RasterImageCacheEntry *e = cache.AddImage(key(n), pix.data(), 1024, rows, 8);
  ASSERT_NE(e, nullptr) << n;
  e->DecRefCnt();
}

// Whether key n is present with its pattern; looking moves it to the front
// (and a missing key comes in as a new, empty entry).
bool holds(RasterImageCache &cache, int n, int rows = 1) {
  RasterImageCacheEntry *e = cache.AddImage(key(n), nullptr, 1024, rows, 8);
  if (!e) return false;
  bool ok = e->hasImage != 0;
  if (ok) {
    std::vector<unsigned char> buf((size_t)1024 * rows);
    ok = e->Load(buf.data(), 0, 0) && buf == pattern(buf.size(), n);
  }
  e->DecRefCnt();
  return ok;
}

std::vector<int> range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

struct FileInfo {
  bool exists;
  unsigned mode;
  uid_t uid;
};
FileInfo statOf(const std::string &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return {false, 0, 0};
  return {true, (unsigned)(st.st_mode & 07777), st.st_uid};
}

std::string dirOf(const std::string &path) { return path.substr(0, path.rfind('/')); }
std::string baseOf(const std::string &path) { return path.substr(path.rfind('/') + 1); }

std::string readFile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(RasterImageCache, RecencyEviction) {
  struct Case {
    const char *name;
    int maxEntries;
    std::vector<int> adds; // a key already present moves to the front
    std::vector<int> present;
  } cases[] = {
      {"41st key evicts the least recently used", 40, range(1, 41), range(2, 41)},
      {"a key added again is used most recently", 3, {1, 2, 3, 1, 4}, {1, 3, 4}},
      {"no count limit at 0", 0, range(1, 50), range(1, 50)},
      {"no count limit below 0", -1, range(1, 45), range(1, 45)},
  };
  for (const Case &c : cases) {
    RasterImageCache cache(nullptr, c.maxEntries, 409, 0, "_im_", -1);
    for (int n : c.adds) addImage(cache, n);
    EXPECT_EQ(cache.getNumEntries(), (int)c.present.size()) << c.name;
    for (int n : c.present) EXPECT_TRUE(holds(cache, n)) << c.name << ": key " << n;
  }
}

TEST(RasterImageCache, PresentKeyGivesTheSameEntry) {
  RasterImageCache cache(nullptr, 40, 409, 0, "_im_", -1);
  std::vector<unsigned char> a = pattern(64, 1), b = pattern(256, 2);
  RasterImageCacheEntry *e = cache.AddImage(key(5), a.data(), 8, 8, 8);
  ASSERT_NE(e, nullptr);
  // Pixels and sizes of the second call are ignored.
  RasterImageCacheEntry *again = cache.AddImage(key(5), b.data(), 16, 16, 8);
  EXPECT_EQ(again, e);
  EXPECT_EQ(e->width, 8);
  std::vector<unsigned char> buf(64);
  EXPECT_EQ(e->Load(buf.data(), 0, 0), 1);
  EXPECT_EQ(buf, a);
  // Two references for the callers, one for the cache.
  again->DecRefCnt();
  e->DecRefCnt();
  EXPECT_EQ(cache.getNumEntries(), 1);
  EXPECT_EQ(RasterImageCache::GetImageFileKey(0, 0, RGB8, 0), 0u);
  EXPECT_EQ(cache.AddImage(0, a.data(), 8, 8, 8), nullptr); // no identity, never cached
}

TEST(RasterImageCache, EvictedEntryLivesWhileReferenced) {
  RasterImageCache cache(nullptr, 1, 409, 0, "_im_", -1);
  std::vector<unsigned char> pix = pattern(4096, 3);
  RasterImageCacheEntry *drawing = cache.AddImage(key(1), pix.data(), 64, 64, 8);
  ASSERT_NE(drawing, nullptr);
  addImage(cache, 2); // evicts key 1 from the cache
  EXPECT_EQ(cache.getNumEntries(), 1);
  EXPECT_FALSE(holds(cache, 1)) << "key 1 came back as a new, empty entry";
  // The drawing call's reference still reads the stored pixels.
  std::vector<unsigned char> buf(4096);
  EXPECT_EQ(drawing->Load(buf.data(), 0, 0), 1);
  EXPECT_EQ(buf, pix);
  drawing->DecRefCnt();
}

TEST(RasterImageCache, MemoryAndContentLimits) {
  // One entry larger than the byte limit stays: the most recent entry is
  // never evicted for memory alone; the next entry pushes it out.
  {
    RasterImageCache cache(nullptr, 40, 409, 0, "_im_", 1);
    addImage(cache, 1, 2048); // 2 MiB against a limit of 1 MiB
    EXPECT_EQ(cache.getNumEntries(), 1);
    addImage(cache, 2, 100);
    EXPECT_EQ(cache.getNumEntries(), 1);
    EXPECT_TRUE(holds(cache, 2, 100));
    EXPECT_LE(cache.getContentBytes(), 1 << 20);
  }
  // The content cap holds even without a count limit: entries of 40
  // blocks under a cap of 1 MiB leave two at a time.
  {
    RasterImageCache cache(nullptr, 0, 409, 0, "_im_", -1);
    cache.setMaxContentBytes(1 << 20);
    for (int n = 1; n <= 5; ++n) {
      addImage(cache, n, 400);
      EXPECT_LE(cache.getContentBytes(), 1 << 20) << n;
    }
    EXPECT_EQ(cache.getNumEntries(), 2);
    EXPECT_TRUE(holds(cache, 4, 400));
    EXPECT_TRUE(holds(cache, 5, 400));
  }
  // memMB 0: memory is made free for each new entry. With 10 memory
  // blocks, an entry of 6 blocks leaves too little for the next one.
  {
    RasterImageCache cache(nullptr, 40, 10, 0, "_im_", 0);
    for (int n = 1; n <= 3; ++n) addImage(cache, n, 60);
    EXPECT_EQ(cache.getNumEntries(), 1);
    EXPECT_TRUE(holds(cache, 3, 60));
  }
}

TEST(RasterImageCache, ReserveCacheMem) {
  // maxEntries 0: nothing is evicted and memory is not grown.
  {
    RasterImageCache cache(nullptr, 0, 10, 0, "_im_", -1);
    addImage(cache, 1, 40);
    EXPECT_EQ(cache.ReserveCacheMem(100 * blockSize), 0);
    EXPECT_EQ(cache.getNumEntries(), 1);
    EXPECT_EQ(cache.getBlockCache()->GetMaxMemBlocks(), 10);
  }
  RasterImageCache cache(nullptr, 40, 10, 0, "_im_", -1);
  addImage(cache, 1, 40); // 4 blocks each: 8 of 10 in memory
  addImage(cache, 2, 40);
  EXPECT_EQ(cache.ReserveCacheMem(2 * blockSize), 0);
  EXPECT_EQ(cache.ReserveCacheMem(3 * blockSize), 1); // the oldest goes
  EXPECT_TRUE(holds(cache, 2, 40));
  EXPECT_EQ(cache.getNumEntries(), 1);
  // More than the cache has: everything goes, and memory grows to fit.
  EXPECT_EQ(cache.ReserveCacheMem(200 * blockSize), 1);
  EXPECT_EQ(cache.getNumEntries(), 0);
  EXPECT_GE(cache.getBlockCache()->GetMaxMemBlocks(), 200);
}

TEST(RasterImageCache, InitAndClear) {
  RasterImageCache cache(nullptr, 40, 409, 0, "_im_", -1);
  for (int n = 1; n <= 5; ++n) addImage(cache, n);
  EXPECT_EQ(cache.Init(2), 1);
  EXPECT_EQ(cache.getNumEntries(), 0);
  for (int n = 1; n <= 3; ++n) addImage(cache, n);
  EXPECT_EQ(cache.getNumEntries(), 2);
  EXPECT_EQ(cache.Clear(), 1);
  EXPECT_EQ(cache.getNumEntries(), 0);
  EXPECT_FALSE(holds(cache, 3));
}

// Both entry kinds read rows the same way.
TEST(ImageCacheEntries, LoadRowLengths) {
  const unsigned char E = 0xEE; // left as it was
  struct Case {
    int rowLength, rows;
    std::vector<unsigned char> want;
  } cases[] = {
      {0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, E}},
      {3, 2, {1, 2, 3, 4, 5, 6, E}},
      {3, 9, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, E}}, // at most the stored rows
      {5, 0, {1, 2, 3, E, E, 4, 5, 6, E, E, 7, 8, 9, E, E, 10, 11, 12, E, E, E}},
      {2, 3, {1, 2, 4, 5, 7, 8, E}},
  };
  const std::vector<unsigned char> pix = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}; // 4 rows of 3
  RasterImageCache raster(nullptr, 40, 409, 0, "_im_", -1);
  RasterImageCacheEntry *re = raster.AddImage(key(1), pix.data(), 3, 4, 8);
  ASSERT_NE(re, nullptr);
  EXPECT_EQ(re->rowBytes, 3);
  CImageFileCache named(nullptr, 40, 409, 0, "_pg_", -1);
  CImageFileCacheEntry *ne = named.Add("page", pix.data(), 3, 4, 3, 8, 1);
  ASSERT_NE(ne, nullptr);
  for (const Case &c : cases) {
    for (int kind = 0; kind < 2; ++kind) {
      std::vector<unsigned char> buf(c.want.size(), E);
      int ok;
      if (kind == 0) {
        ok = re->Load(buf.data(), c.rowLength, c.rows);
      } else {
        ASSERT_EQ(named.LockImage("page", 0), ne);
        ok = ne->Load(buf.data(), c.rowLength, c.rows);
        named.Unlock();
      }
      EXPECT_EQ(ok, 1);
      EXPECT_EQ(buf, c.want) << (kind ? "named" : "decoded") << " rowLength " << c.rowLength << " rows " << c.rows;
    }
  }
  re->DecRefCnt();
  // An entry without a stream stores and reads nothing.
  RasterImageCacheEntry orphan(nullptr, 3, 4, 3, 8);
  unsigned char buf[12];
  EXPECT_EQ(orphan.Save(pix.data(), 0, 0, 0), 0);
  EXPECT_EQ(orphan.Load(buf, 0, 0), 0);
  EXPECT_EQ(orphan.hasImage, 0);
  // Save with new sizes takes them and the row length they give.
  RasterImageCacheEntry *sized = raster.AddImage(key(2), nullptr, 1, 1, 8);
  ASSERT_NE(sized, nullptr);
  EXPECT_EQ(sized->Save(pix.data(), 2, 2, 24), 1);
  EXPECT_EQ(sized->rowBytes, 6);
  EXPECT_EQ(sized->hasImage, 1);
  sized->DecRefCnt();
}

TEST(CImageFileCache, HandlesShareTheCacheUntilTheLastGoes) {
  // Renderer clones share the cache through handles: it lives, with its
  // entries, until the last handle is dropped (the sanitizer sees a leak or
  // a use after free otherwise).
  RefPtr<CImageFileCache> first = adoptRef(new CImageFileCache(nullptr, 4, 409, 0, "_pg_", -1));
  RefPtr<CImageFileCache> second = first;
  std::vector<unsigned char> a = pattern(30, 1);
  ASSERT_NE(first->Add("P", a.data(), 10, 3, 10, 8, 1), nullptr);
  first.reset();
  CImageFileCacheEntry *e = second->LockImage("P", 1);
  ASSERT_NE(e, nullptr);
  std::vector<unsigned char> buf(30);
  EXPECT_EQ(e->Load(buf.data(), 0, 0), 1);
  second->Unlock();
  EXPECT_EQ(buf, a);
}

TEST(CImageFileCache, AddRemoveAndLock) {
  CImageFileCache cache(nullptr, 40, 409, 0, "_pg_", -1);
  std::vector<unsigned char> a = pattern(30, 1), b = pattern(30, 2);
  // A name that is present is not replaced.
  ASSERT_NE(cache.Add("P", a.data(), 10, 3, 10, 8, 1), nullptr);
  EXPECT_EQ(cache.Add("P", b.data(), 10, 3, 10, 8, 1), nullptr);
  CImageFileCacheEntry *e = cache.LockImage("P", 1);
  ASSERT_NE(e, nullptr);
  std::vector<unsigned char> buf(30);
  EXPECT_EQ(e->Load(buf.data(), 0, 0), 1);
  cache.Unlock();
  EXPECT_EQ(buf, a);

  // A missing name: NULL with the lock released (another thread takes it).
  EXPECT_EQ(cache.LockImage("missing", 1), nullptr);
  int n = -1;
  std::thread([&] { n = cache.getNumEntries(); }).join();
  EXPECT_EQ(n, 1);

  auto names = [&] {
    std::string out;
    for (const char *name : {"P", "Pa", "Pb", "Q", "xP"}) {
      if (cache.LockImage(name, 0)) {
        cache.Unlock();
        out += std::string(out.empty() ? "" : " ") + name;
      }
    }
    return out;
  };
  for (const char *name : {"Pa", "Pb", "Q", "xP"}) ASSERT_NE(cache.Add(name, a.data(), 10, 3, 10, 8, 1), nullptr);
  cache.Remove("P", 1);
  EXPECT_EQ(names(), "Pa Pb Q xP");
  ASSERT_NE(cache.Add("P", a.data(), 10, 3, 10, 8, 0), nullptr);
  cache.Remove("P", 0);
  EXPECT_EQ(names(), "Q xP");
  cache.Remove("nothing", 0);
  EXPECT_EQ(names(), "Q xP");
  EXPECT_EQ(cache.Clear(), 1);
  EXPECT_EQ(names(), "");
}

TEST(CImageFileCache, EvictionSparesPinnedAndRecentEntries) {
  // Names added without toFront are pinned: only Remove and Clear drop them.
  CImageFileCache cache(nullptr, 2, 409, 0, "_pg_", -1);
  std::vector<unsigned char> pix = pattern(1024, 1);
  auto add = [&](const char *name, int toFront) { return cache.Add(name, pix.data(), 1024, 1, 1024, 8, toFront); };
  auto has = [&](const char *name) {
    if (!cache.LockImage(name, 0)) return false;
    cache.Unlock();
    return true;
  };
  ASSERT_NE(add("pinned", 0), nullptr);
  ASSERT_NE(add("B", 1), nullptr);
  ASSERT_NE(add("C", 1), nullptr);
  // Looking B up with moveToFront makes C the least recently used.
  ASSERT_NE(cache.LockImage("B", 1), nullptr);
  cache.Unlock();
  ASSERT_NE(add("D", 1), nullptr);
  EXPECT_TRUE(has("pinned"));
  EXPECT_TRUE(has("B"));
  EXPECT_FALSE(has("C"));
  EXPECT_TRUE(has("D"));
  EXPECT_EQ(cache.getNumEntries(), 3);

  // A byte limit of 1 MiB: a 2 MiB entry stays while it is the most
  // recent, and goes when another arrives; the pinned one stays.
  CImageFileCache limited(nullptr, 40, 409, 0, "_pg_", 1);
  std::vector<unsigned char> big = pattern(2 << 20, 2);
  ASSERT_NE(limited.Add("pinned", pix.data(), 1024, 1, 1024, 8, 0), nullptr);
  ASSERT_NE(limited.Add("big", big.data(), 1024, 2048, 1024, 8, 1), nullptr);
  ASSERT_NE(limited.Add("small", pix.data(), 1024, 1, 1024, 8, 1), nullptr);
  EXPECT_EQ(limited.LockImage("big", 0), nullptr);
  for (const char *name : {"pinned", "small"}) {
    EXPECT_NE(limited.LockImage(name, 0), nullptr) << name;
    limited.Unlock();
  }
  // No count limit at 0, and ReserveCacheMem does nothing.
  CImageFileCache unlimited(nullptr, 0, 409, 0, "_pg_", -1);
  for (int i = 0; i < 60; ++i) {
    ASSERT_NE(unlimited.Add(std::to_string(i).c_str(), pix.data(), 1024, 1, 1024, 8, 1), nullptr);
  }
  EXPECT_EQ(unlimited.getNumEntries(), 60);
  EXPECT_EQ(unlimited.ReserveCacheMem(1000 * blockSize), 0);
  EXPECT_EQ(unlimited.getNumEntries(), 60);
  EXPECT_EQ(unlimited.Init(3), 1);
  EXPECT_EQ(unlimited.getNumEntries(), 0);
}

TEST(CImageFileCache, OnAnExistingBlockCache) {
  CFileBlockCache *shared = new CFileBlockCache("_pg_", 0, 10, 0, blockSize);
  std::vector<unsigned char> pix = pattern(3000, 4);
  {
    CImageFileCache cache(shared, 0, 40, -1);
    ASSERT_NE(cache.Add("a", pix.data(), 100, 30, 100, 8, 1), nullptr);
    CImageFileCacheEntry *e = cache.LockImage("a", 1);
    ASSERT_NE(e, nullptr);
    std::vector<unsigned char> buf(3000);
    EXPECT_EQ(e->Load(buf.data(), 0, 0), 1);
    cache.Unlock();
    EXPECT_EQ(buf, pix);
  }
  // Not owned: still there for its owner (the sanitizer sees any misuse).
  EXPECT_EQ(shared->GetBlockSize(), blockSize);
  // Owned: deleted with the cache (a leak would show).
  CImageFileCache *owning = new CImageFileCache(shared, 1, 40, -1);
  ASSERT_NE(owning->Add("b", pix.data(), 100, 30, 100, 8, 1), nullptr);
  owning->DecRefCnt();
}

TEST(ImageCacheSpillFile, ExclusivePrivateFileGoneWithTheCache) {
  GString *userDir = getUserTempDir();
  ASSERT_NE(userDir, nullptr);
  const std::string dir = userDir->getCString();
  delete userDir;
  const std::vector<unsigned char> pix = pattern(20 * blockSize, 5);
  for (int kind = 0; kind < 2; ++kind) {
    for (int encrypt = 0; encrypt < 2; ++encrypt) {
      const char *prefix = kind == 0 ? "_im_" : "_pg_";
      RasterImageCache *raster = nullptr;
      CImageFileCache *named = nullptr;
      // Two memory blocks: the 20 blocks of the image go to the file.
      if (kind == 0) raster = new RasterImageCache(nullptr, 40, 2, encrypt, prefix, -1);
      else named = new CImageFileCache(nullptr, 40, 2, encrypt, prefix, -1);
      CFileBlockCache *blocks = raster ? raster->getBlockCache() : named->getBlockCache();
      EXPECT_EQ(blocks->GetTempFileName(), nullptr) << "no file before anything spills";
      std::vector<unsigned char> buf(pix.size());
      if (raster) {
        RasterImageCacheEntry *e = raster->AddImage(key(1), pix.data(), blockSize, 20, 8);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Load(buf.data(), 0, 0), 1);
        e->DecRefCnt();
      } else {
        ASSERT_NE(named->Add("big", pix.data(), blockSize, 20, blockSize, 8, 1), nullptr);
        CImageFileCacheEntry *e = named->LockImage("big", 1);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Load(buf.data(), 0, 0), 1);
        named->Unlock();
      }
      EXPECT_EQ(buf, pix) << prefix << " encrypt " << encrypt;
      ASSERT_NE(blocks->GetTempFileName(), nullptr);
      const std::string file = blocks->GetTempFileName();
      EXPECT_EQ(dirOf(file), dir);
      EXPECT_EQ(baseOf(file).rfind(prefix, 0), 0u) << file;
      FileInfo fi = statOf(file), di = statOf(dir);
      EXPECT_TRUE(fi.exists);
      EXPECT_EQ(fi.mode, 0600u) << file;
      EXPECT_EQ(fi.uid, getuid());
      EXPECT_EQ(di.mode, 0700u) << dir;
      EXPECT_EQ(di.uid, getuid());
      // Enciphered blocks never show the image's bytes in the file.
      std::string bytes = readFile(file);
      std::string probe((const char *)pix.data() + 3 * blockSize, 64);
      EXPECT_EQ(bytes.find(probe) == std::string::npos, encrypt == 1) << prefix << " encrypt " << encrypt;
      if (raster) raster->decRefCnt();
      if (named) named->DecRefCnt();
      EXPECT_FALSE(statOf(file).exists) << file;
    }
  }
}
