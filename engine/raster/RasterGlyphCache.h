// The glyph bitmaps of every font of one font engine, bounded by bytes and
// evicted least recently used first.
//
// Locking: every operation takes the cache's own mutex, so the cache is
// safe without the font engine's lock. Lookups hand out private copies of
// the pixels, so a glyph can be drawn while another thread evicts it.
#pragma once

#include <mutex>

#include "raster/RasterFont.h"

class GHash;
struct RasterGlyphBitmap;

class RasterGlyphCache {
public:
  // sizeKB <= 0 means no limit.
  explicit RasterGlyphCache(int sizeKB);
  ~RasterGlyphCache();
  RasterGlyphCache(const RasterGlyphCache &) = delete;
  RasterGlyphCache &operator=(const RasterGlyphCache &) = delete;

  // True with a copy of the cached bitmap (the receiver frees its data);
  // moveToFront makes the entry the newest.
  bool Lookup(const RasterGlyphCacheKey *key, RasterGlyphBitmap *bitmap, bool moveToFront);
  // Stores a copy of the bitmap under the key unless the key is present;
  // then evicts the oldest entries while the cache is over its limit.
  void Add(const RasterGlyphCacheKey *key, const RasterGlyphBitmap *bitmap);
  void Clear();
  int GetCount();
  long long GetBytesInUse();

  // What an entry costs besides its pixels.
  static constexpr int entryOverhead = 40;
  static constexpr int defaultSizeKB = 4096;

private:
  struct Entry;
  // With the mutex held: removes the oldest entries while more than one is
  // held and the limit is exceeded; returns how many went.
  int ReplaceOldest();
  void unlink(Entry *e);
  void pushNewest(Entry *e);

  long long limit;
  long long inUse;
  Entry *newest;
  Entry *oldest;
  GHash *entries;
  std::mutex mutex;
};

// sizeKB <= 0 gives the default of 4096 KB.
RasterGlyphCache *CreateRasterGlyphCache(int sizeKB);
void FreeRasterGlyphCache(RasterGlyphCache *cache);
