// The decoded-image cache: down-sampled images of the raster output device
// kept between renders in one block cache whose overflow spills to an
// exclusively created file in the per-user temporary folder.
//
// Locks: the cache lock guards the recency list and the table; an entry's
// image-file lock guards its stored image while a drawing routine decodes
// into it or reads from it. Order: cache lock, then entry lock; the
// image-file lock is never taken under the cache lock. Reference counts
// (the cache's and each entry's) are atomic and need no lock: entries are
// released outside the cache lock by drawing calls, under it by eviction
// and Clear.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "raster/RasterTypes.h"
#include "util/RefCount.h"
#include "util/RefPtr.h"

class CachedBlockStream;
class CFileBlockCache;

class RasterImageCacheEntry {
public:
  RasterImageCacheEntry(CFileBlockCache *cache, int widthA, int heightA, int rowBytesA, int bitsPerPixelA);
  virtual ~RasterImageCacheEntry();
  RasterImageCacheEntry(const RasterImageCacheEntry &) = delete;
  RasterImageCacheEntry &operator=(const RasterImageCacheEntry &) = delete;

  // Stores height rows of pixels (or, without pixels, marks what was
  // written to the stream) and records the sizes when all three are
  // non-zero. 1 when the stream is in order.
  int Save(const unsigned char *pixels, int widthA, int heightA, int bitsPerPixelA);
  // Reads rows (rowLength <= 0: rowBytes; rows <= 0: height) into buffer,
  // rowLength bytes apart. 1 when the stream is in order.
  int Load(unsigned char *buffer, int rowLength, int rows);
  void Lock() { entryMutex.lock(); }
  void Unlock() { entryMutex.unlock(); }
  // The stored rows at offset 0, under the image-file lock.
  CachedBlockStream *LockImageFile();
  void UnlockImageFile() { fileMutex.unlock(); }
  void IncRefCnt();
  void DecRefCnt();
  // Under the image-file lock: forget the stored image.
  void ClearImage() { hasImage = 0; }
  // Counts a fill from document data in the cache's decode count.
  void countDecode() {
    if (decodes) ++*decodes;
  }

  int width;
  int height;
  int bitsPerPixel;
  int rowBytes;
  // Written under the image-file lock; read without it as a first test by
  // drawing calls of other renderers (the sizes are read under the lock).
  std::atomic<int> hasImage;
  CachedBlockStream *stream;

  std::shared_ptr<std::atomic<long long>> decodes;

private:
  RefCount refCnt;
  std::mutex entryMutex;
  std::mutex fileMutex;
};

// Handles to entries take and drop references with the entry's own pair.
template <> struct RefCounting<RasterImageCacheEntry> {
  static void add(RasterImageCacheEntry *e) noexcept { e->IncRefCnt(); }
  static void drop(RasterImageCacheEntry *e) noexcept { e->DecRefCnt(); }
};

class RasterImageCache {
public:
  // Entries beyond maxEntries (> 0) are evicted, least recently used
  // first; memMB > 0 limits the stored bytes, 0 makes room in memory for
  // each new entry, < 0 sets no limit of its own. filePrefix names the
  // spill file.
  RasterImageCache(const char *tempDir, int maxEntriesA, int memBlocks, int encryptA, const char *filePrefix,
                   int memMB);
  virtual ~RasterImageCache();
  RasterImageCache(const RasterImageCache &) = delete;
  RasterImageCache &operator=(const RasterImageCache &) = delete;

  int Init(int maxEntriesA);
  // What an entry holds, beside the object and the colour mode: each way
  // of drawing an image stores different pixels.
  enum Variant {
    variantImage = 0,         // colour rows, no alpha
    variantKeyed = 1,         // colour rows with colour-key alpha
    variantMasked = 2,        // colour rows with an explicit mask's alpha
    variantSoftMasked = 3,    // colour rows with a soft mask's alpha (and matte)
    variantUnderSoftMask = 4, // colour rows drawn under an installed soft mask
    variantSoftMaskGray = 5,  // a soft mask's gray values
    variantStencil = 6,       // a stencil mask painting its 0 samples
    variantStencilInv = 7,    // a stencil mask painting its 1 samples
    variantDirect = 8,        // the opaque colour route's decoded rows
    variantGrayRaw = 9        // the gray route's packed source rows
  };
  // 0 (no caching) for object 0: direct objects have no identity.
  static uint64_t GetImageFileKey(int objectNumber, int generation, RasterColorMode mode, int variant);
  // One reference for the caller (DecRefCnt), or NULL.
  RasterImageCacheEntry *AddImage(uint64_t key, const unsigned char *pixels, int width, int height, int bitsPerPixel);
  int Clear();
  int ReserveCacheMem(long long bytes);
  int ReplaceOldest();
  void Lock() { cacheMutex.lock(); }
  void Unlock() { cacheMutex.unlock(); }
  void incRefCnt();
  void decRefCnt();

  // Stored bytes kept at most, whatever the other limits: the spill file
  // stays near this size (plus entries being drawn).
  void setMaxContentBytes(long long bytes) { maxContentBytes = bytes; }
  long long getContentBytes();
  int getNumEntries();
  // Entries filled from document data (not from a stored image) so far.
  long long getDecodeCount() const { return *decodeCount; }
  CFileBlockCache *getBlockCache() { return blockCache; }

  static constexpr long long defaultMaxContentBytes = 256LL << 20;

private:
  int evictLast();
  int replaceOldestLocked();
  int reserveLocked(long long bytes);

  int maxEntries;
  std::list<uint64_t> lruList;
  std::unordered_map<uint64_t, RasterImageCacheEntry *> imageHash;
  long long maxMemSize;
  long long maxContentBytes;
  int encrypt;
  CFileBlockCache *blockCache;
  std::mutex cacheMutex;
  RefCount refCnt;
  std::shared_ptr<std::atomic<long long>> decodeCount;
};
