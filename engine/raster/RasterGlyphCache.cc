#include "raster/RasterGlyphCache.h"

#include <cstring>

#include "raster/RasterGlyphBitmap.h"
#include "raster/RasterLockWait.h"
#include "util/GHash.h"
#include "util/GString.h"
#include "util/gmem.h"

std::atomic<long long> rasterLockWaitNs{0};
std::atomic<long long> rasterLockWaits{0};

struct RasterGlyphCache::Entry {
  RasterGlyphBitmap bitmap;
  int dataSize;
  Entry *newer;
  Entry *older;
  GString *key; // owned by the hash
};

namespace {

int glyphDataSize(const RasterGlyphBitmap *b) {
  if (b->w <= 0 || b->h <= 0) return 0;
  long long row = b->aa ? b->w : (b->w + 7) / 8;
  long long n = row * b->h;
  return n > 0x40000000 ? 0x40000000 : (int)n;
}

unsigned char *copyData(const unsigned char *data, int size) {
  if (!data || size <= 0) return nullptr;
  unsigned char *p = (unsigned char *)gmalloc(size);
  memcpy(p, data, size);
  return p;
}

} // namespace

RasterGlyphCache::RasterGlyphCache(int sizeKB)
    : limit(sizeKB > 0 ? (long long)sizeKB * 1024 : 0), inUse(0), newest(nullptr), oldest(nullptr),
      entries(new GHash(true, 509)) {}

RasterGlyphCache::~RasterGlyphCache() {
  Clear();
  delete entries;
}

void RasterGlyphCache::unlink(Entry *e) {
  if (e->newer) e->newer->older = e->older;
  else newest = e->older;
  if (e->older) e->older->newer = e->newer;
  else oldest = e->newer;
  e->newer = e->older = nullptr;
}

void RasterGlyphCache::pushNewest(Entry *e) {
  e->older = newest;
  e->newer = nullptr;
  if (newest) newest->newer = e;
  newest = e;
  if (!oldest) oldest = e;
}

bool RasterGlyphCache::Lookup(const RasterGlyphCacheKey *key, RasterGlyphBitmap *bitmap, bool moveToFront) {
  RasterCountedLock lock(mutex);
  Entry *e = (Entry *)entries->lookup(key->bytes, (int)sizeof(key->bytes));
  if (!e) return false;
  if (moveToFront && e != newest) {
    unlink(e);
    pushNewest(e);
  }
  *bitmap = e->bitmap;
  bitmap->data = copyData(e->bitmap.data, e->dataSize);
  bitmap->freeData = 1;
  return true;
}

void RasterGlyphCache::Add(const RasterGlyphCacheKey *key, const RasterGlyphBitmap *bitmap) {
  RasterCountedLock lock(mutex);
  if (entries->lookup(key->bytes, (int)sizeof(key->bytes))) return;
  Entry *e = new Entry();
  e->bitmap = *bitmap;
  e->dataSize = glyphDataSize(bitmap);
  e->bitmap.data = copyData(bitmap->data, e->dataSize);
  e->bitmap.freeData = 1;
  e->key = new GString((const char *)key->bytes, (int)sizeof(key->bytes));
  entries->add(e->key, e);
  inUse += e->dataSize + entryOverhead;
  pushNewest(e);
  ReplaceOldest();
}

int RasterGlyphCache::ReplaceOldest() {
  int removed = 0;
  while (oldest && oldest != newest && limit > 0 && inUse > limit) {
    Entry *e = oldest;
    unlink(e);
    entries->remove(e->key);
    inUse -= e->dataSize + entryOverhead;
    gfree(e->bitmap.data);
    delete e;
    ++removed;
  }
  return removed;
}

void RasterGlyphCache::Clear() {
  std::lock_guard<std::mutex> lock(mutex);
  for (Entry *e = newest; e;) {
    Entry *next = e->older;
    gfree(e->bitmap.data);
    delete e;
    e = next;
  }
  newest = oldest = nullptr;
  delete entries;
  entries = new GHash(true, 7);
  inUse = 0;
}

int RasterGlyphCache::GetCount() {
  std::lock_guard<std::mutex> lock(mutex);
  return entries->getLength();
}

long long RasterGlyphCache::GetBytesInUse() {
  std::lock_guard<std::mutex> lock(mutex);
  return inUse;
}

RasterGlyphCache *CreateRasterGlyphCache(int sizeKB) {
  return new RasterGlyphCache(sizeKB > 0 ? sizeKB : RasterGlyphCache::defaultSizeKB);
}

void FreeRasterGlyphCache(RasterGlyphCache *cache) { delete cache; }
