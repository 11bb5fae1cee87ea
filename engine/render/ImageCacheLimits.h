// Limits shared by the decoded-image and page-image caches: both keep their
// entries' bytes in one block cache and their keys in a recency list, and
// shrink the same way.
#pragma once

#include <algorithm>

#include "pdf/stream/CFileBlockCache.h"

namespace imagecache {

// Block size of both caches' block caches.
constexpr int blockSize = 10240;

inline long long locked(CFileBlockCache *cache, long (CFileBlockCache::*get)() const) {
  cache->Lock();
  long long v = (cache->*get)();
  cache->Unlock();
  return v;
}

// Evicts the least recently used entries (evictLast returns how many went)
// while more than maxEntries (> 0) remain, or while the content is over
// maxMemSize (with an entry limit) or maxContentBytes (> 0); the newest entry
// always stays. The caller holds the cache's lock.
template <class Count, class Evict>
int evictOverLimits(CFileBlockCache *cache, int maxEntries, long long maxMemSize, long long maxContentBytes,
                    Count count, Evict evictLast) {
  int n = 0;
  for (;;) {
    if (maxEntries > 0 && count() > (size_t)maxEntries) {
      n += evictLast();
      continue;
    }
    if (count() < 2) break;
    long long content = locked(cache, &CFileBlockCache::GetActualContentLength);
    bool overMem = maxEntries > 0 && maxMemSize > 0 && content > maxMemSize;
    bool overCap = maxContentBytes > 0 && content > maxContentBytes;
    if (!overMem && !overCap) break;
    n += evictLast();
  }
  return n;
}

// Evicts entries until bytes fit in the block cache's memory; when even an
// empty cache is too small, its memory grows (to 64 MiB at most).
template <class Count, class Evict>
int reserveMemory(CFileBlockCache *cache, long long bytes, Count count, Evict evictLast) {
  int n = 0;
  auto available = [cache] { return locked(cache, &CFileBlockCache::GetAvailableCacheMemSize); };
  while (count() > 0 && available() < bytes) n += evictLast();
  if (available() < bytes) {
    long long blocks = (bytes + blockSize - 1) / blockSize;
    cache->Lock();
    cache->ResetCacheSize((int)std::min(blocks, (long long)(64 << 20) / blockSize));
    cache->Unlock();
  }
  return n;
}

} // namespace imagecache
