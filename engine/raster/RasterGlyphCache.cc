/*
 * Keeps glyph bitmaps in a hash map for lookup and in a doubly linked list ordered by use for
 * eviction. A full key is first reduced to a small slot number for its font, which with the code
 * and fractions forms the map key. Adding a glyph evicts from the old end until the byte count
 * fits the limit. One mutex guards map, list, slots and count; the list helpers, fontSlotLocked
 * and ReplaceOldest take no lock themselves, so their callers must hold it.
 */
#include "raster/RasterGlyphCache.h"

#include <cstring>

#include "raster/RasterGlyphBitmap.h"
#include "raster/RasterLockWait.h"
#include "util/gmem.h"

std::atomic<long long> rasterLockWaitNs{0};
std::atomic<long long> rasterLockWaits{0};

// The pixels are shared with the pins handed out, so a glyph being drawn outlives the eviction of
// its entry.
struct RasterGlyphCache::Entry {
  RasterGlyphBitmap bitmap; // data is pixels' buffer
  std::shared_ptr<unsigned char[]> pixels;
  int dataSize;
  Entry *newer;
  Entry *older;
  RasterGlyphSlotKey key;
};

namespace {

// Where a full key keeps the code and the two fractions (see
// RasterFont::fillKey).
constexpr int keyCodeOffset = 84, keyXFracOffset = 88, keyYFracOffset = 90, keyGlyphBytes = 8;

int glyphDataSize(const RasterGlyphBitmap *b) {
  if (b->w <= 0 || b->h <= 0) return 0;
  // A 10 by 4 glyph takes 40 bytes anti-aliased, and 2 * 4 = 8 in monochrome.
  long long row = b->aa ? b->w : (b->w + 7) / 8;
  long long n = row * b->h;
  return n > 0x40000000 ? 0x40000000 : (int)n;
}

// The entry's own buffer for size bytes of data (null for none).
std::shared_ptr<unsigned char[]> sharedCopy(const unsigned char *data, int size) {
  if (!data || size <= 0) return nullptr;
  std::shared_ptr<unsigned char[]> p(new unsigned char[size]);
  memcpy(p.get(), data, size);
  return p;
}

// Uses gmalloc, unlike sharedCopy, because the receiver releases this copy with gfree.
unsigned char *copyData(const unsigned char *data, int size) {
  if (!data || size <= 0) return nullptr;
  unsigned char *p = (unsigned char *)gmalloc(size);
  memcpy(p, data, size);
  return p;
}

} // namespace

RasterGlyphCache::RasterGlyphCache(int sizeKB)
    : limit(sizeKB > 0 ? (long long)sizeKB * 1024 : 0), inUse(0), newest(nullptr), oldest(nullptr) {
  entries.reserve(509);
}

RasterGlyphCache::~RasterGlyphCache() { Clear(); }

uint32_t RasterGlyphCache::fontSlotLocked(const RasterGlyphCacheKey *key) {
  std::string fontPart((const char *)key->bytes, sizeof(key->bytes));
  // With code and fractions cleared, all glyphs of one font at one matrix yield the same string
  // and so the same slot.
  memset(&fontPart[keyCodeOffset], 0, keyGlyphBytes);
  // An existing string keeps its number; a new one gets the current count. Slots are not erased,
  // so a number remembered by a font stays valid.
  return slots.emplace(std::move(fontPart), (uint32_t)slots.size()).first->second;
}

uint32_t RasterGlyphCache::fontSlot(const RasterGlyphCacheKey *key) {
  std::lock_guard<std::mutex> lock(mutex);
  return fontSlotLocked(key);
}

// Takes the mutex through fontSlot and releases it again, so it must not be called with the mutex
// held.
RasterGlyphSlotKey RasterGlyphCache::slotKey(const RasterGlyphCacheKey *key) {
  int c;
  unsigned short xf, yf;
  memcpy(&c, key->bytes + keyCodeOffset, 4);
  memcpy(&xf, key->bytes + keyXFracOffset, 2);
  memcpy(&yf, key->bytes + keyYFracOffset, 2);
  return slotKey(fontSlot(key), c, xf, yf);
}

// A missing neighbour means the entry was at that end of the list, so newest or oldest moves
// instead.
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
  // The first entry of an empty list is both newest and oldest.
  if (!oldest) oldest = e;
}

bool RasterGlyphCache::Lookup(const RasterGlyphCacheKey *key, RasterGlyphBitmap *bitmap, bool moveToFront) {
  return Lookup(slotKey(key), bitmap, moveToFront);
}

void RasterGlyphCache::Add(const RasterGlyphCacheKey *key, const RasterGlyphBitmap *bitmap) {
  Add(slotKey(key), bitmap);
}

bool RasterGlyphCache::Lookup(const RasterGlyphSlotKey &key, RasterGlyphBitmap *bitmap, bool moveToFront) {
  // Copied from the pinned pixels, outside the lock.
  RasterGlyphPin pin;
  if (!LookupPinned(key, bitmap, &pin, moveToFront)) return false;
  // The pin keeps the pixels alive even if another thread evicts the entry before this copy.
  bitmap->data = copyData(pin.get(), glyphDataSize(bitmap));
  bitmap->freeData = 1;
  return true;
}

bool RasterGlyphCache::LookupPinned(const RasterGlyphSlotKey &key, RasterGlyphBitmap *bitmap, RasterGlyphPin *pin,
                                    bool moveToFront) {
  RasterCountedLock lock(mutex);
  auto it = entries.find(key);
  if (it == entries.end()) return false;
  Entry *e = it->second;
  if (moveToFront && e != newest) {
    unlink(e);
    pushNewest(e);
  }
  *bitmap = e->bitmap;
  bitmap->freeData = 0;
  *pin = e->pixels;
  return true;
}

void RasterGlyphCache::Add(const RasterGlyphSlotKey &key, const RasterGlyphBitmap *bitmap) {
  RasterCountedLock lock(mutex);
  // Two threads can miss the same glyph and both render it; the first one added stays.
  if (entries.count(key)) return;
  Entry *e = new Entry();
  e->bitmap = *bitmap;
  e->dataSize = glyphDataSize(bitmap);
  e->pixels = sharedCopy(bitmap->data, e->dataSize);
  e->bitmap.data = e->pixels.get();
  e->bitmap.freeData = 0;
  e->key = key;
  entries.emplace(key, e);
  // The overhead is charged even for an empty glyph, and eviction must subtract the same sum.
  inUse += e->dataSize + entryOverhead;
  pushNewest(e);
  ReplaceOldest();
}

int RasterGlyphCache::ReplaceOldest() {
  int removed = 0;
  // The newest entry stays even if it alone exceeds the limit. A limit of 0 means no eviction.
  while (oldest && oldest != newest && limit > 0 && inUse > limit) {
    Entry *e = oldest;
    unlink(e);
    // The key is read from the entry, so the entry is deleted only after the erase.
    entries.erase(e->key);
    inUse -= e->dataSize + entryOverhead;
    delete e;
    ++removed;
  }
  return removed;
}

void RasterGlyphCache::Clear() {
  std::lock_guard<std::mutex> lock(mutex);
  for (Entry *e = newest; e;) {
    Entry *next = e->older;
    delete e;
    e = next;
  }
  newest = oldest = nullptr;
  // The slots survive, since fonts hold on to their numbers.
  entries.clear();
  inUse = 0;
}

int RasterGlyphCache::GetCount() {
  std::lock_guard<std::mutex> lock(mutex);
  return (int)entries.size();
}

long long RasterGlyphCache::GetBytesInUse() {
  std::lock_guard<std::mutex> lock(mutex);
  return inUse;
}

RasterGlyphCache *CreateRasterGlyphCache(int sizeKB) {
  return new RasterGlyphCache(sizeKB > 0 ? sizeKB : RasterGlyphCache::defaultSizeKB);
}

void FreeRasterGlyphCache(RasterGlyphCache *cache) { delete cache; }
