/*
 * Keeps decoded images between drawings as rows in streams over one shared block cache, found by a
 * 64-bit key in a hash table and ordered by a recency list. AddImage returns the entry already
 * stored under a key, or makes a new one and then evicts from the old end of the list until the
 * limits hold. The table owns one reference to an entry and its user another, so an evicted entry
 * lives on until that user lets it go. List and table change together under the cache lock.
 */
#include "render/RasterImageCache.h"

#include <algorithm>
#include <vector>

#include "pdf/core/Object.h"
#include "pdf/stream/CFileBlockCache.h"
#include "pdf/stream/CachedBlockStream.h"
#include "render/ImageCacheLimits.h"

namespace {

// Rounds the row up to whole bytes: 10 pixels of 1 bit give (10 + 7) / 8 = 2. The product is taken
// in 64 bits so that a wide row does not overflow before the division.
int rowBytesOf(int width, int bitsPerPixel) { return (int)(((long long)width * bitsPerPixel + 7) / 8); }

} // namespace

//------------------------------------------------------------------------
// RasterImageCacheEntry
//------------------------------------------------------------------------

RasterImageCacheEntry::RasterImageCacheEntry(CFileBlockCache *cache, int widthA, int heightA, int rowBytesA,
                                             int bitsPerPixelA)
    : width(widthA), height(heightA), bitsPerPixel(bitsPerPixelA), rowBytes(rowBytesA), hasImage(0) {
  Object none;
  // Without a block cache the stream stays null; Save and Load then return 0.
  stream = cache ? new CachedBlockStream(cache, &none) : nullptr;
}

RasterImageCacheEntry::~RasterImageCacheEntry() { delete stream; }

int RasterImageCacheEntry::Save(const unsigned char *pixels, int widthA, int heightA, int bitsPerPixelA) {
  if (!stream || !stream->isOK() || stream->getLastError()) return 0;
  // With a zero among the three sizes the entry keeps the ones it has, which is how AddImage calls
  // this after the constructor has set them.
  if (widthA && heightA && bitsPerPixelA) {
    width = widthA;
    height = heightA;
    bitsPerPixel = bitsPerPixelA;
    rowBytes = rowBytesOf(width, bitsPerPixel);
  }
  long long total = (long long)rowBytes * height;
  if (pixels) {
    stream->seek(0);
    if (stream->write((const char *)pixels, (long)total) != total) return 0;
  }
  hasImage = 1;
  // Cuts off what a larger earlier image may have left behind the new rows.
  stream->truncate((long)total);
  return stream->isOK() && !stream->getLastError();
}

// The buffer must hold rowLength * rows bytes after both have been defaulted; more rows than are
// stored are cut to height.
int RasterImageCacheEntry::Load(unsigned char *buffer, int rowLength, int rows) {
  if (!stream || !stream->isOK() || stream->getLastError()) return 0;
  if (rowLength <= 0) rowLength = rowBytes;
  if (rows <= 0 || rows > height) rows = height;
  if (rowLength == rowBytes) {
    stream->seek(0);
    stream->read((char *)buffer, (long)rowBytes * rows);
  } else {
    // Copies the shorter of the two lengths. With 300 stored bytes and a rowLength of 304, the
    // last 4 bytes of a buffer row stay untouched; with a rowLength of 200 the row's tail is
    // skipped.
    int n = rowLength < rowBytes ? rowLength : rowBytes;
    for (int i = 0; i < rows; ++i) {
      stream->seek((unsigned)((long long)i * rowBytes));
      stream->read((char *)buffer + (size_t)i * rowLength, n);
    }
  }
  return stream->isOK() && !stream->getLastError();
}

// The lock is taken even when there is no stream, so the caller owes an UnlockImageFile for a null
// result too.
CachedBlockStream *RasterImageCacheEntry::LockImageFile() {
  fileMutex.lock();
  if (stream) stream->seek(0);
  return stream;
}

void RasterImageCacheEntry::IncRefCnt() { refCnt.inc(); }

// The entry may be gone on return, so the caller must not touch it afterwards.
void RasterImageCacheEntry::DecRefCnt() {
  if (refCnt.dec() == 0) delete this;
}

//------------------------------------------------------------------------
// RasterImageCache
//------------------------------------------------------------------------

RasterImageCache::RasterImageCache(const char * /*tempDir*/, int maxEntriesA, int memBlocks, int encryptA,
                                   const char *filePrefix, int memMB)
    : maxEntries(maxEntriesA), maxMemSize(memMB > 0 ? (long long)memMB * 1048576 : memMB),
      maxContentBytes(defaultMaxContentBytes), encrypt(encryptA),
      decodeCount(std::make_shared<std::atomic<long long>>(0)) {
  // The block cache makes its spill file itself, exclusively, in the
  // per-user temporary folder; the prefix only names it.
  blockCache = new CFileBlockCache(filePrefix && *filePrefix ? filePrefix : "_im_", 0, memBlocks, encrypt,
                                   imagecache::blockSize);
}

RasterImageCache::~RasterImageCache() {
  // The table's references go first: entries deleted here still have streams built on the block
  // cache.
  Clear();
  blockCache->Free();
}

int RasterImageCache::Init(int maxEntriesA) {
  // Clear takes the cache lock itself and the mutex is not recursive, so it has to run before the
  // lock below.
  Clear();
  std::lock_guard<std::mutex> lock(cacheMutex);
  maxEntries = maxEntriesA;
  return 1;
}

uint64_t RasterImageCache::GetImageFileKey(int objectNumber, int generation, RasterColorMode mode, int variant) {
  if (objectNumber <= 0) return 0;
  // Object number from bit 32 up, generation in bits 16 to 31, variant in 8 to 15, mode in 0 to 7.
  // Object 12, generation 0, variant 3 and a mode of value 1 give 0xC00000301. A positive object
  // number makes the key non-zero, which leaves 0 free to mean no caching.
  return ((uint64_t)(unsigned)objectNumber << 32) | ((uint64_t)(generation & 0xffff) << 16) |
         ((uint64_t)(variant & 0xff) << 8) | (uint64_t)(mode & 0xff);
}

RasterImageCacheEntry *RasterImageCache::AddImage(uint64_t key, const unsigned char *pixels, int width, int height,
                                                  int bitsPerPixel) {
  if (!key) return nullptr;
  RasterImageCacheEntry *entry = nullptr, *callers = nullptr;
  {
    std::lock_guard<std::mutex> lock(cacheMutex);
    auto it = imageHash.find(key);
    if (it != imageHash.end()) {
      // A hit becomes the most recent entry; when it is alone or in front already, the linear
      // search of the list is saved.
      if (lruList.size() >= 2 && lruList.front() != key) {
        lruList.remove(key);
        lruList.push_front(key);
      }
      return newRef(it->second);
    }
    int rowBytes = rowBytesOf(width, bitsPerPixel);
    // Room is made before the new entry exists, so it cannot be chosen for eviction itself.
    if (maxMemSize == 0) reserveLocked((long long)rowBytes * height);
    entry = new RasterImageCacheEntry(blockCache, width, height, rowBytes, bitsPerPixel);
    // The counter is shared, so an entry that outlives the cache can still count into it.
    entry->decodes = decodeCount;
    if (pixels) entry->Save(pixels, 0, 0, 0);
    if (!entry->stream || !entry->stream->isOK() || entry->stream->getLastError()) {
      // Nobody else has seen the entry yet, so it is deleted outright instead of released.
      delete entry;
      return nullptr;
    }
    // One reference for the hash, one for the caller, taken before an
    // eviction could drop the hash's.
    callers = newRef(entry);
    imageHash[key] = entry;
    lruList.push_front(key);
    replaceOldestLocked();
  }
  return callers;
}

// Needs the cache lock and a list that is not empty.
int RasterImageCache::evictLast() {
  uint64_t key = lruList.back();
  lruList.pop_back();
  auto it = imageHash.find(key);
  if (it != imageHash.end()) {
    RasterImageCacheEntry *e = it->second;
    imageHash.erase(it);
    e->DecRefCnt();
  }
  return 1;
}

int RasterImageCache::replaceOldestLocked() {
  if (maxEntries <= 0 && maxContentBytes <= 0) return 0;
  return imagecache::evictOverLimits(
      blockCache, maxEntries, maxMemSize, maxContentBytes, [this] { return lruList.size(); },
      [this] { return evictLast(); });
}

int RasterImageCache::ReplaceOldest() {
  std::lock_guard<std::mutex> lock(cacheMutex);
  return replaceOldestLocked();
}

int RasterImageCache::ReserveCacheMem(long long bytes) {
  std::lock_guard<std::mutex> lock(cacheMutex);
  return reserveLocked(bytes);
}

int RasterImageCache::reserveLocked(long long bytes) {
  // Without a limit on entries no room is made.
  if (maxEntries <= 0) return 0;
  return imagecache::reserveMemory(
      blockCache, bytes, [this] { return lruList.size(); }, [this] { return evictLast(); });
}

int RasterImageCache::Clear() {
  std::lock_guard<std::mutex> lock(cacheMutex);
  // Drops just the table's references; entries in use by a drawing call survive.
  for (auto &kv : imageHash) kv.second->DecRefCnt();
  imageHash.clear();
  lruList.clear();
  return 1;
}

long long RasterImageCache::getContentBytes() {
  blockCache->Lock();
  long long n = blockCache->GetActualContentLength();
  blockCache->Unlock();
  return n;
}

int RasterImageCache::getNumEntries() {
  std::lock_guard<std::mutex> lock(cacheMutex);
  return (int)imageHash.size();
}

void RasterImageCache::incRefCnt() { refCnt.inc(); }

void RasterImageCache::decRefCnt() {
  if (refCnt.dec() == 0) delete this;
}
