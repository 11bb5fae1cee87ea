// The glyph bitmaps of every font of one font engine, bounded by bytes and
// evicted least recently used first.
//
// Locking: every operation takes the cache's own mutex, so the cache is
// safe without the font engine's lock. Lookups hand out private copies of
// the pixels, or the cached pixels with a pin that keeps them (never
// written again) alive, so a glyph can be drawn while another thread
// evicts it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "raster/RasterFont.h"

struct RasterGlyphBitmap;

// A glyph of a font known to the cache: the font's slot (see fontSlot), the
// code and the sub-pixel fractions; compared and hashed as two words.
struct RasterGlyphSlotKey {
  uint64_t fontAndCode; // slot << 32 | code
  uint32_t fractions;   // xFrac | yFrac << 16
  bool operator==(const RasterGlyphSlotKey &o) const {
    return fontAndCode == o.fontAndCode && fractions == o.fractions;
  }
};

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
  // The same through a compact key, as fonts that know their slot look
  // glyphs up.
  bool Lookup(const RasterGlyphSlotKey &key, RasterGlyphBitmap *bitmap, bool moveToFront);
  void Add(const RasterGlyphSlotKey &key, const RasterGlyphBitmap *bitmap);
  // True with the cached pixels themselves (freeData 0), held by *pin.
  bool LookupPinned(const RasterGlyphSlotKey &key, RasterGlyphBitmap *bitmap, RasterGlyphPin *pin, bool moveToFront);
  // A small number standing for everything of a full key but its code and
  // fractions (font file, size, matrices, flags): equal for equal keys, and
  // never reused for another, Clear included.
  uint32_t fontSlot(const RasterGlyphCacheKey *key);
  // The compact key of a full key.
  RasterGlyphSlotKey slotKey(const RasterGlyphCacheKey *key);
  static RasterGlyphSlotKey slotKey(uint32_t slot, int c, int xFrac, int yFrac) {
    return {(uint64_t)slot << 32 | (uint32_t)c, (uint32_t)(uint16_t)xFrac | (uint32_t)(uint16_t)yFrac << 16};
  }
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
  uint32_t fontSlotLocked(const RasterGlyphCacheKey *key);

  struct SlotKeyHash {
    size_t operator()(const RasterGlyphSlotKey &k) const {
      uint64_t h = (k.fontAndCode ^ ((uint64_t)k.fractions << 17)) * 0x9e3779b97f4a7c15ULL;
      return (size_t)(h ^ (h >> 29));
    }
  };

  long long limit;
  long long inUse;
  Entry *newest;
  Entry *oldest;
  std::unordered_map<RasterGlyphSlotKey, Entry *, SlotKeyHash> entries;
  // Font parts of full keys (the key bytes with code and fractions zeroed).
  std::unordered_map<std::string, uint32_t> slots;
  std::mutex mutex;
};

// sizeKB <= 0 gives the default of 4096 KB.
RasterGlyphCache *CreateRasterGlyphCache(int sizeKB);
void FreeRasterGlyphCache(RasterGlyphCache *cache);
