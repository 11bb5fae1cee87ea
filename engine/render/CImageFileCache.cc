/*
 * Keeps named pixel buffers as streams on a shared block cache and drops old ones when limits are
 * passed. Add writes the rows into a new entry, files it in the table and, if asked, at the front
 * of the recency list, then evicts from the back; LockImage finds an entry and can move it
 * forward. The table owns the entries, while the list holds only keys and decides what may be
 * evicted. The methods ending in Locked, and evictLast, expect the caller to hold the cache lock,
 * which is not recursive.
 */
#include "render/CImageFileCache.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pdf/core/Object.h"
#include "pdf/stream/CFileBlockCache.h"
#include "pdf/stream/CachedBlockStream.h"
#include "render/ImageCacheLimits.h"
#include "render/RasterImageCache.h"

namespace {} // namespace

//------------------------------------------------------------------------
// CImageFileCacheEntry
//------------------------------------------------------------------------

CImageFileCacheEntry::CImageFileCacheEntry(CFileBlockCache *cache, int widthA, int heightA, int rowBytesA,
                                           int bitsPerPixelA)
    : width(widthA), height(heightA), bitsPerPixel(bitsPerPixelA), rowBytes(rowBytesA) {
  Object none;
  // Without a block cache the stream stays null, which isOK reports as failure, so Save and Load
  // return 0.
  stream = cache ? new CachedBlockStream(cache, &none) : nullptr;
}

CImageFileCacheEntry::CImageFileCacheEntry(const char *fileName, int widthA, int heightA, int rowBytesA,
                                           int bitsPerPixelA, int memBlocks, int encrypt)
    : width(widthA), height(heightA), bitsPerPixel(bitsPerPixelA), rowBytes(rowBytesA) {
  Object none;
  stream = new CachedBlockStream(nullptr, 0, fileName, &none, encrypt, memBlocks, 0, nullptr, nullptr);
}

CImageFileCacheEntry::~CImageFileCacheEntry() { delete stream; }

bool CImageFileCacheEntry::isOK() const { return stream && stream->isOK() && !stream->getLastError(); }

int CImageFileCacheEntry::Save(const unsigned char *pixels) {
  if (!isOK()) return 0;
  long long total = (long long)height * rowBytes;
  stream->seek(0);
  if (stream->write((const char *)pixels, (long)total) != total) return 0;
  return isOK();
}

int CImageFileCacheEntry::Load(unsigned char *buffer, int rowLength, int rows) {
  if (!isOK()) return 0;
  if (rowLength <= 0) rowLength = rowBytes;
  if (rows <= 0 || rows > height) rows = height;
  if (rowLength == rowBytes) {
    stream->seek(0);
    stream->read((char *)buffer, (long)rowBytes * rows);
  } else {
    // Rows of another length are copied one by one. With rowBytes 400 and rowLength 300 each row
    // loses its last 100 bytes; with rowLength 500 the last 100 bytes of each buffer row are left
    // as they were.
    int n = std::min(rowLength, rowBytes);
    for (int i = 0; i < rows; ++i) {
      stream->seek((unsigned)((long long)i * rowBytes));
      stream->read((char *)buffer + (size_t)i * rowLength, n);
    }
  }
  return isOK();
}

//------------------------------------------------------------------------
// CImageFileCache
//------------------------------------------------------------------------

CImageFileCache::CImageFileCache(const char * /*tempDir*/, int maxEntriesA, int memBlocksA, int encryptA,
                                 const char *filePrefix, int memMB)
    : maxEntries(maxEntriesA), maxMemSize(memMB > 0 ? (long long)memMB * 1048576 : memMB),
      maxContentBytes(RasterImageCache::defaultMaxContentBytes), memBlocks(memBlocksA), encrypt(encryptA),
      ownsBlockCache(1) {
  blockCache = new CFileBlockCache(filePrefix && *filePrefix ? filePrefix : "_pg_", 0, memBlocks, encrypt,
                                   imagecache::blockSize);
}

// A positive memMB becomes a byte limit (8 gives 8388608). Zero makes Add reserve room beforehand
// instead, and a negative value turns both off.
CImageFileCache::CImageFileCache(CFileBlockCache *cache, int ownsBlockCacheA, int maxEntriesA, int memMB)
    : maxEntries(maxEntriesA), maxMemSize(memMB > 0 ? (long long)memMB * 1048576 : memMB),
      maxContentBytes(RasterImageCache::defaultMaxContentBytes), memBlocks(0), encrypt(0),
      ownsBlockCache(ownsBlockCacheA), blockCache(cache) {}

CImageFileCache::~CImageFileCache() {
  // The entries' streams work on the block cache, so they must go before it is freed.
  Clear();
  if (ownsBlockCache && blockCache) blockCache->Free();
}

int CImageFileCache::Init(int maxEntriesA) {
  // Clear takes the lock itself, so it has to run before the guard below.
  Clear();
  std::lock_guard<std::mutex> lock(cacheMutex);
  maxEntries = maxEntriesA;
  return 1;
}

CImageFileCacheEntry *CImageFileCache::Add(const char *name, const unsigned char *pixels, int width, int height,
                                           int rowBytes, int bitsPerPixel, int toFront) {
  std::lock_guard<std::mutex> lock(cacheMutex);
  if (!name || imageHash.count(name)) return nullptr;
  if (maxMemSize == 0) reserveLocked((long long)height * rowBytes);
  CImageFileCacheEntry *e = new CImageFileCacheEntry(blockCache, width, height, rowBytes, bitsPerPixel);
  // Null pixels leave the new stream unwritten; the entry is still kept if the stream is in order.
  if (pixels) e->Save(pixels);
  if (!e->isOK()) {
    delete e;
    return nullptr;
  }
  imageHash[name] = e;
  if (toFront) lruList.push_front(name);
  replaceOldestLocked();
  return imageHash.count(name) ? e : nullptr;
}

CImageFileCacheEntry *CImageFileCache::LockImage(const char *name, int moveToFront) {
  // Locked by hand because on a hit the lock must outlive this call. After a NULL result the
  // caller must not call Unlock.
  cacheMutex.lock();
  auto it = name ? imageHash.find(name) : imageHash.end();
  if (it == imageHash.end()) {
    cacheMutex.unlock();
    return nullptr;
  }
  if (moveToFront && lruList.size() >= 2) {
    // The front key needs no move, so the search starts at the second. A key that was never listed
    // is not found and stays unlisted.
    auto pos = std::find(std::next(lruList.begin()), lruList.end(), it->first);
    if (pos != lruList.end()) lruList.splice(lruList.begin(), lruList, pos);
  }
  return it->second;
}

// The key must not refer to the list's own string, which is destroyed before the table is
// searched.
void CImageFileCache::removeLocked(const std::string &key) {
  auto pos = std::find(lruList.begin(), lruList.end(), key);
  if (pos != lruList.end()) lruList.erase(pos);
  auto it = imageHash.find(key);
  if (it != imageHash.end()) {
    delete it->second;
    imageHash.erase(it);
  }
}

void CImageFileCache::Remove(const char *name, int exact) {
  if (!name) return;
  std::lock_guard<std::mutex> lock(cacheMutex);
  if (exact) {
    removeLocked(name);
    return;
  }
  size_t n = strlen(name);
  // Keys are copied first, as erasing from the table inside the loop would invalidate its
  // iterator. The name "p1" also takes "p10", and an empty name takes every entry.
  std::vector<std::string> keys;
  for (auto &kv : imageHash) {
    if (kv.first.compare(0, n, name) == 0) keys.push_back(kv.first);
  }
  for (auto &k : keys) removeLocked(k);
}

int CImageFileCache::Clear() {
  std::lock_guard<std::mutex> lock(cacheMutex);
  // Goes through the table, not the list, so that unlisted entries are deleted too.
  for (auto &kv : imageHash) delete kv.second;
  imageHash.clear();
  lruList.clear();
  return 1;
}

int CImageFileCache::evictLast() {
  // The list must not be empty; both eviction loops check its size first. The key is copied
  // because pop_back destroys it.
  std::string key = lruList.back();
  lruList.pop_back();
  auto it = imageHash.find(key);
  if (it != imageHash.end()) {
    delete it->second;
    imageHash.erase(it);
  }
  return 1;
}

int CImageFileCache::replaceOldestLocked() {
  if ((maxEntries <= 0 && maxContentBytes <= 0) || !blockCache) return 0;
  // The count is that of the list, so unlisted entries do not use up maxEntries.
  return imagecache::evictOverLimits(
      blockCache, maxEntries, maxMemSize, maxContentBytes, [this] { return lruList.size(); },
      [this] { return evictLast(); });
}

int CImageFileCache::ReplaceOldest() {
  std::lock_guard<std::mutex> lock(cacheMutex);
  return replaceOldestLocked();
}

int CImageFileCache::ReserveCacheMem(long long bytes) {
  std::lock_guard<std::mutex> lock(cacheMutex);
  return reserveLocked(bytes);
}

int CImageFileCache::reserveLocked(long long bytes) {
  if (maxEntries <= 0 || !blockCache) return 0;
  // Unlike replaceOldestLocked, this may evict even the last listed entry to make room.
  return imagecache::reserveMemory(
      blockCache, bytes, [this] { return lruList.size(); }, [this] { return evictLast(); });
}

int CImageFileCache::getNumEntries() {
  std::lock_guard<std::mutex> lock(cacheMutex);
  return (int)imageHash.size();
}

void CImageFileCache::IncRefCnt() { refCnt.inc(); }

void CImageFileCache::DecRefCnt() {
  // The object may be gone after this, so the caller must neither hold its lock nor touch it
  // again.
  if (refCnt.dec() == 0) delete this;
}
