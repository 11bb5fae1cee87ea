/*
 * Checks a block cache that holds fixed-size blocks in memory and, once that is full, either drops
 * the oldest or moves it to a temporary file, enciphered if asked. Tests store generated blocks
 * with add, read them back with get and compare them with a freshly generated copy, so no expected
 * data is kept. Both helpers take the cache lock around a single call; tests that allocate, free
 * or read blocks directly take it themselves. The parameterized suite repeats the file tests for
 * each cipher setting through a static default that its fixture sets and puts back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "ErrorCapture.h"
#include "pdf/stream/CFileBlockCache.h"

using zztest::ErrorCapture;

namespace {

// A reference-holding handle that frees the cache at scope end.
struct CacheRef {
  // Null means already released. Pass a CacheRef by reference, since a copy would call Free again
  // on the same pointer.
  CFileBlockCache *c;
  explicit CacheRef(CFileBlockCache *cA) : c(cA) {}
  ~CacheRef() {
    if (c) c->Free();
  }
  CFileBlockCache *operator->() { return c; }
};

// Equal arguments give equal bytes, which lets a test rebuild what it stored. The multiplier is
// odd, so different seeds never fall into the same state, and the top byte is taken because the
// low bits of such a generator repeat quickly.
std::vector<unsigned char> pattern(int blockSize, int seed) {
  std::vector<unsigned char> b((size_t)blockSize);
  unsigned x = 2166136261u ^ (unsigned)seed;
  for (auto &v : b) {
    x = x * 16777619u + 0x9e3779b9u;
    v = (unsigned char)(x >> 24);
  }
  return b;
}

// A file that cannot be opened gives an empty string, just like an empty file.
std::string fileBytes(const char *path) {
  std::string s;
  FILE *f = fopen(path, "rb");
  if (!f) return s;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

bool fileExists(const char *path) {
  struct stat st;
  return stat(path, &st) == 0;
}

// Locked block operations, as callers use them.
int add(CacheRef &c, int i, const std::vector<unsigned char> &d, int dirty = 1) {
  c->Lock();
  int r = c->AddBlock(i, d.data(), dirty);
  c->Unlock();
  return r;
}

std::vector<unsigned char> get(CacheRef &c, int i, int touch = 1) {
  std::vector<unsigned char> b((size_t)c->GetBlockSize());
  c->Lock();
  int r = c->GetBlock(i, b.data(), touch);
  c->Unlock();
  // A failed read returns an empty vector, which can't equal a pattern, so comparisons fail
  // instead of matching stale bytes.
  if (!r) b.clear();
  return b;
}

} // namespace

TEST(CFileBlockCache, MemoryOnlyCacheDropsTheLeastRecentBlock) {
  CacheRef c(new CFileBlockCache(nullptr, 0, 3, 0, 1024));
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(add(c, i, pattern(1024, i)), 1);
  EXPECT_EQ(c->GetAvailableCacheMemSize(), 0);
  ASSERT_EQ(add(c, 4, pattern(1024, 4)), 1);
  EXPECT_EQ(c->HasBlock(1), 0);
  // These reads touch 2, 3 and 4 in that order, so 2 ends up least recently used and is the one
  // that adding 5 drops.
  for (int i = 2; i <= 4; ++i) EXPECT_EQ(get(c, i), pattern(1024, i));
  // Touching 2 makes 3 the oldest.
  ASSERT_EQ(add(c, 5, pattern(1024, 5)), 1);
  EXPECT_EQ(c->HasBlock(2), 0);
  EXPECT_EQ(c->HasBlock(3), 1);
  // Block 0 is dropped like any other block without a file.
  CacheRef m(new CFileBlockCache(nullptr, 0, 1, 0, 1024));
  ASSERT_EQ(add(m, 0, pattern(1024, 0)), 1);
  ASSERT_EQ(add(m, 1, pattern(1024, 1)), 1);
  EXPECT_EQ(m->HasBlock(0), 0);
  EXPECT_EQ(m->GetTempFileName(), nullptr);
}

TEST(CFileBlockCache, Geometry) {
  CacheRef c(new CFileBlockCache(nullptr, 25000, 100, 0, 10240));
  // 25000 / 10240 is rounded up to 3, and the content length then counts whole blocks: 30720, not
  // 25000.
  EXPECT_EQ(c->GetBlockCount(), 3);
  EXPECT_EQ(c->GetContentLength(), 3 * 10240);
  EXPECT_EQ(c->GetAvailableCacheMemSize(), 100L * 10240);
  EXPECT_EQ(c->ResetCacheSize(50), 100);
  EXPECT_EQ(c->ResetCacheSize(101), 200); // steps of one chunk (100 blocks here)
  EXPECT_EQ(c->ResetSize(2), 3);          // never shrinks
  EXPECT_EQ(c->ResetSize(7), 7);
  // Out-of-range slots and bad sizes.
  EXPECT_EQ(c->GetCacheBlock(-1), nullptr);
  EXPECT_EQ(c->GetCacheBlock(200), nullptr);
  EXPECT_NE(c->GetCacheBlock(199), nullptr);
  ErrorCapture errors;
  // This asks for about 2^43 blocks, far more than an int index can reach, so the cache stays
  // empty and records an error.
  CacheRef huge(new CFileBlockCache(nullptr, 0x7fffffffffffL, 0, 0, 16));
  EXPECT_EQ(huge->GetBlockCount(), 0);
  EXPECT_EQ(huge->GetLastError(), -1);
  CacheRef neg(new CFileBlockCache(nullptr, -5, 0, 0, -3));
  EXPECT_EQ(neg->GetBlockCount(), 0);
  EXPECT_EQ(neg->GetBlockSize(), 10240);
}

TEST(CFileBlockCache, FreeAndAllocReuseIndices) {
  CacheRef c(new CFileBlockCache(nullptr, 0, 8, 0, 512));
  c->Lock();
  EXPECT_EQ(c->AllocBlock(), 1);  // never 0
  EXPECT_EQ(c->FreeBlock(3), -1); // out of range
  c->Unlock();
  for (int i = 1; i <= 4; ++i) add(c, i, pattern(512, i));
  c->Lock();
  // Indices 1 to 4 are taken and none is free, so the one past the end is offered. Being offered
  // does not reserve it: nothing is stored under 5, and the last AllocBlock here gets 5 again.
  EXPECT_EQ(c->AllocBlock(), 5);
  EXPECT_EQ(c->FreeBlock(2), 2);
  EXPECT_EQ(c->FreeBlock(2), -1); // already free
  EXPECT_EQ(c->FreeBlock(4), 4);
  // Indices 0 to 4 make five blocks; without the freed 2 and 4, three remain.
  EXPECT_EQ(c->GetActualContentLength(), 3L * 512);
  EXPECT_EQ(c->HasBlock(2), 0);
  // Both 2 and 4 are free, and the one freed last comes back first.
  EXPECT_EQ(c->AllocBlock(), 4);
  c->Unlock();
  add(c, 4, pattern(512, 40));
  // A freed index written directly leaves the free list too.
  add(c, 2, pattern(512, 20));
  c->Lock();
  // If 2 were still on the free list it would be offered here, and its new owner would overwrite
  // live data.
  EXPECT_EQ(c->AllocBlock(), 5);
  c->Unlock();
  EXPECT_EQ(get(c, 2), pattern(512, 20));
  EXPECT_EQ(get(c, 4), pattern(512, 40));
  EXPECT_EQ(get(c, 1), pattern(512, 1));
}

class CFileBlockCacheCipher : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override {
    saved = CFileBlockCache::s_nDefaultEncrypt;
    // For parameter 0 the default is still 1, so a cache can only end up in mode 0 through the
    // constructor's flag, not through this default.
    CFileBlockCache::s_nDefaultEncrypt = GetParam() ? GetParam() : 1;
  }
  void TearDown() override { CFileBlockCache::s_nDefaultEncrypt = saved; }
  int encrypt() const { return GetParam() ? 1 : 0; }
  int saved = 1;
};

TEST_P(CFileBlockCacheCipher, SpillsToFileAndReadsBack) {
  const int bs = 1024;
  CacheRef c(new CFileBlockCache("/tmp/_spill_test", 0, 3, encrypt(), bs));
  EXPECT_EQ(c->GetEncryptMode(), GetParam());
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(add(c, i, pattern(bs, i)), 1);
  // The file is created only when the first block has to leave memory, which block 4 causes next.
  EXPECT_EQ(c->GetTempFileName(), nullptr);
  ASSERT_EQ(add(c, 4, pattern(bs, 4)), 1);
  ASSERT_NE(c->GetTempFileName(), nullptr);
  // Copied, because the name is needed after the cache is gone.
  std::string path = c->GetTempFileName();
  EXPECT_EQ(c->HasBlock(1), 1); // on file
  // Reading block 1 back with touch brings it into memory and evicts 2.
  EXPECT_EQ(get(c, 1), pattern(bs, 1));
  EXPECT_EQ(get(c, 2), pattern(bs, 2));
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(get(c, i), pattern(bs, i)) << i;
  EXPECT_EQ(c->GetLastError(), 0);

  // Rewriting a block keeps its file slot: the file does not grow.
  for (int round = 0; round < 5; ++round) {
    for (int i = 1; i <= 4; ++i) add(c, i, pattern(bs, 100 * round + i));
  }
  size_t size = fileBytes(path.c_str()).size();
  for (int i = 1; i <= 4; ++i) add(c, i, pattern(bs, 7 + i));
  // Memory holds 2, 3 and 4 at this point. Adding 5 to 8 pushes out 2, 3, 4 and 5, and the first
  // three already have slots in the file.
  for (int i = 5; i <= 8; ++i) add(c, i, pattern(bs, 0));
  std::string data = fileBytes(path.c_str());
  // Only block 5 is new on file; 6 to 8 are in memory.
  EXPECT_EQ(data.size(), size + (size_t)c->GetStoredBlockSize());
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(get(c, i), pattern(bs, 7 + i));

  // Enciphered: no block is in the file in clear.
  if (GetParam()) {
    for (int i = 1; i <= 8; ++i) {
      std::vector<unsigned char> p = pattern(bs, i <= 4 ? 7 + i : 0);
      std::string probe((const char *)p.data() + 100, 64);
      EXPECT_EQ(data.find(probe), std::string::npos) << i;
    }
  }
  c.c->Free();
  // Keeps the destructor from freeing the cache a second time.
  c.c = nullptr;
  EXPECT_FALSE(fileExists(path.c_str()));
}

TEST_P(CFileBlockCacheCipher, NoVectorOrKeystreamIsReused) {
  const int bs = 4096;
  CacheRef c(new CFileBlockCache("_iv_test", 0, 0, encrypt(), bs));
  std::vector<unsigned char> zero((size_t)bs, 0);
  std::vector<unsigned char> a((size_t)c->GetStoredBlockSize()), b(a.size());
  c->EncryptBlock(zero.data(), a.data());
  c->EncryptBlock(zero.data(), b.data());
  std::vector<unsigned char> back((size_t)bs);
  c->DecryptBlock(a.data(), back.data());
  EXPECT_EQ(back, zero);
  if (!GetParam()) return;
  EXPECT_NE(a, b);
  // Not even a shared prefix: each write starts a fresh stream.
  size_t same = 0;
  for (size_t i = 0; i < a.size(); ++i) same += a[i] == b[i];
  // Unrelated bytes agree about once in 256, roughly 16 times in 4096, well under the limit of 128
  // for that size.
  EXPECT_LT(same, a.size() / 32);
  // Two caches never share a key.
  CacheRef d(new CFileBlockCache("_iv_test", 0, 0, encrypt(), bs));
  std::vector<unsigned char> out((size_t)bs);
  d->DecryptBlock(a.data(), out.data());
  EXPECT_NE(out, zero);
}

TEST_P(CFileBlockCacheCipher, BlockZeroStaysAside) {
  CacheRef c(new CFileBlockCache("_zero_test", 0, 1, encrypt(), 256));
  ASSERT_EQ(add(c, 0, pattern(256, 9)), 1);
  // With room for one block, this would push out block 0 if that counted against the limit.
  ASSERT_EQ(add(c, 1, pattern(256, 1)), 1);
  EXPECT_EQ(c->GetTempFileName(), nullptr); // block 0 never goes to the file
  EXPECT_EQ(c->HasBlock(0), 1);
  EXPECT_EQ(get(c, 0), pattern(256, 9));
  EXPECT_EQ(get(c, 1), pattern(256, 1));
}

TEST_P(CFileBlockCacheCipher, StressThroughSpillFile) {
  // 16 MiB through a 2 MiB cache under the sanitizers; bench_pdf's
  // BM_BlockCacheSpill pushes 100 MB.
  const int bs = 10240;
  const int blocks = 16 * 1048576 / bs;
  // 204 blocks fit in memory out of 1638, so most make the trip through the file.
  CacheRef c(new CFileBlockCache("_stress", 0, 2 * 1048576 / bs, encrypt(), bs));
  std::vector<unsigned char> buf((size_t)bs);
  for (int i = 0; i < blocks; ++i) {
    // Each word holds the block number with its last byte changed by the offset, so both a swapped
    // block and shifted data show up.
    for (int k = 0; k < bs; k += 4) memcpy(&buf[(size_t)k], &i, 4), buf[(size_t)k + 3] ^= (unsigned char)k;
    c->Lock();
    ASSERT_EQ(c->AddBlock(i, buf.data(), 1), 1);
    c->Unlock();
  }
  for (int i = 0; i < blocks; i += 1) {
    c->Lock();
    ASSERT_EQ(c->GetBlock(i, buf.data(), 1), 1);
    c->Unlock();
    int v;
    memcpy(&v, &buf[4], 4);
    // Undoes the change at offset 4: block 5 reads 05 00 00 04 and becomes 5 again.
    buf[7] ^= 4;
    memcpy(&v, &buf[4], 4);
    ASSERT_EQ(v, i);
  }
  EXPECT_EQ(c->GetLastError(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, CFileBlockCacheCipher, ::testing::Values(0, 1, 2, 3, 4));

TEST(CFileBlockCache, FileErrorsAreStickyAndReported) {
  CacheRef c(new CFileBlockCache(nullptr, 0, 2, 0, 128));
  ErrorCapture errors;
  std::vector<unsigned char> b(128);
  c->Lock();
  EXPECT_EQ(c->ReadBlock(5, b.data()), -1);
  EXPECT_EQ(c->GetLastError(), -1);
  c->ResetSize(3);
  // Index 2 is now in range but was never stored, and there is no file to look in, hence a
  // different code from the -1 above.
  EXPECT_EQ(c->ReadBlock(2, b.data()), -1);
  EXPECT_EQ(c->GetLastError(), -5);
  EXPECT_EQ(c->GetBlock(2, b.data(), 1), 0);
  c->Unlock();
  ASSERT_GE(errors.count(), 2u);
  EXPECT_EQ(errors.messages()[0].text, "File Block Cache Error(-1)");
  EXPECT_EQ(errors.messages()[0].category, errIO);
  EXPECT_TRUE(errors.contains("File Block Cache Error(-5)"));

  CacheRef f(new CFileBlockCache("_err", 0, 1, 0, 128));
  add(f, 1, pattern(128, 1));
  add(f, 2, pattern(128, 2)); // 1 goes to the file
  f->Lock();
  // Brings index 3 into range; otherwise the read would fail with -1 rather than -2.
  f->ResetSize(4);
  EXPECT_EQ(f->ReadBlock(3, b.data()), -1); // never written
  EXPECT_EQ(f->GetLastError(), -2);
  f->Unlock();
  EXPECT_EQ(get(f, 1), pattern(128, 1)); // still works for good blocks
}
