// Named pixel blobs (rendered pages and slices) kept in one block cache
// whose overflow spills to an exclusively created file in the per-user
// temporary folder.
//
// Locks: the cache lock guards the list, the table and every use of an
// entry: LockImage returns with it held when it finds the entry, and the
// caller reads the entry and then calls Unlock. The cache's reference count
// is atomic and needs no lock.
#pragma once

#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "util/RefCount.h"
#include "util/RefPtr.h"

class CachedBlockStream;
class CFileBlockCache;

class CImageFileCacheEntry {
public:
  CImageFileCacheEntry(CFileBlockCache *cache, int widthA, int heightA, int rowBytesA, int bitsPerPixelA);
  // A stream on a block cache of its own spilling to a file named after
  // fileName.
  CImageFileCacheEntry(const char *fileName, int widthA, int heightA, int rowBytesA, int bitsPerPixelA, int memBlocks,
                       int encrypt);
  virtual ~CImageFileCacheEntry();
  CImageFileCacheEntry(const CImageFileCacheEntry &) = delete;
  CImageFileCacheEntry &operator=(const CImageFileCacheEntry &) = delete;

  // 1 when the stream is in order after writing height rows.
  int Save(const unsigned char *pixels);
  // As RasterImageCacheEntry::Load.
  int Load(unsigned char *buffer, int rowLength, int rows);
  bool isOK() const;

  int width;
  int height;
  int bitsPerPixel;
  int rowBytes;
  CachedBlockStream *stream;
};

class CImageFileCache {
public:
  CImageFileCache(const char *tempDir, int maxEntriesA, int memBlocksA, int encryptA, const char *filePrefix,
                  int memMB);
  // On an existing block cache (deleted with the cache when owned).
  CImageFileCache(CFileBlockCache *cache, int ownsBlockCacheA, int maxEntriesA, int memMB);
  virtual ~CImageFileCache();
  CImageFileCache(const CImageFileCache &) = delete;
  CImageFileCache &operator=(const CImageFileCache &) = delete;

  int Init(int maxEntriesA);
  // NULL when the name exists or the entry cannot be stored. An entry
  // added without toFront is never evicted.
  CImageFileCacheEntry *Add(const char *name, const unsigned char *pixels, int width, int height, int rowBytes,
                            int bitsPerPixel, int toFront);
  // With the cache lock held when found; released when not.
  CImageFileCacheEntry *LockImage(const char *name, int moveToFront);
  void Lock() { cacheMutex.lock(); }
  void Unlock() { cacheMutex.unlock(); }
  // exact 0: every entry whose name begins with name.
  void Remove(const char *name, int exact);
  int Clear();
  int ReplaceOldest();
  int ReserveCacheMem(long long bytes);
  void IncRefCnt();
  void DecRefCnt();

  void setMaxContentBytes(long long bytes) { maxContentBytes = bytes; }
  int getNumEntries();
  CFileBlockCache *getBlockCache() { return blockCache; }

protected:
  // The page-image cache lists and reloads entries under the same lock.
  void removeLocked(const std::string &key);
  int evictLast();
  int replaceOldestLocked();
  int reserveLocked(long long bytes);

  int maxEntries;
  std::list<std::string> lruList;
  std::unordered_map<std::string, CImageFileCacheEntry *> imageHash;
  long long maxMemSize;
  long long maxContentBytes;
  int memBlocks;
  int encrypt;
  int ownsBlockCache;
  CFileBlockCache *blockCache;
  std::mutex cacheMutex;
  RefCount refCnt;
};

// Handles to the cache take and drop references with its own pair.
template <> struct RefCounting<CImageFileCache> {
  static void add(CImageFileCache *c) noexcept { c->IncRefCnt(); }
  static void drop(CImageFileCache *c) noexcept { c->DecRefCnt(); }
};
