/*
 * Lists and tests the cache's keys under its mutex, and turns an entry into a bitmap that the
 * caller must delete, unlocking the cache only after the pixels are copied.
 */
#include "facade/CPageImageFileCache.h"

#include <cstring>

#include "raster/RasterBitmap.h"

CPageImageFileCache::CPageImageFileCache(const char *tempDir, int maxEntries, int memBlocks, int encrypt,
                                         const char *filePrefix, int fileMB)
    : CImageFileCache(tempDir, maxEntries, memBlocks, encrypt, filePrefix, fileMB) {}

int CPageImageFileCache::GetKeys(const char *prefix, std::vector<std::string> *keys) {
  if (!prefix) return 0;
  size_t n = std::strlen(prefix);
  std::lock_guard<std::mutex> lock(cacheMutex);
  int count = 0;
  for (const std::string &k : lruList) {
    // A key shorter than the prefix compares unequal, and an empty prefix matches every key.
    if (k.compare(0, n, prefix) != 0) continue;
    ++count;
    if (keys) keys->push_back(k);
  }
  return count;
}

bool CPageImageFileCache::Contains(const char *key) {
  if (!key) return false;
  std::lock_guard<std::mutex> lock(cacheMutex);
  return imageHash.count(key) != 0;
}

RasterBitmap *CPageImageFileCache::LookupBitmap(const char *key, int moveToFront) {
  CImageFileCacheEntry *e = LockImage(key, moveToFront);
  if (!e) return nullptr;
  RasterColorMode mode = e->bitsPerPixel == 8 ? Mono8 : e->bitsPerPixel == 1 ? Mono1 : RGB8;
  int pad = mode == RGB8 ? 4 : 1;
  auto *b = new RasterBitmap(e->width, e->height, pad, mode, 0, 1);
  // Load writes straight into the bitmap, so its row step must hold a stored row: 5 RGB pixels
  // take 15 bytes, in a step of 16.
  bool ok = !b->getError() && b->getRowStep() >= e->rowBytes && e->Load(b->getDataPtr(), b->getRowStep(), e->height);
  if (!ok) {
    delete b;
    b = nullptr;
    removeLocked(key);
  }
  Unlock();
  return b;
}
