// Cached Type 3 glyphs: per Type 3 font and matrix, 8 sets of 8 glyph masks
// (a code goes to set code & 7); and the glyph boxes read from glyph
// procedures. One cache is shared by the renderer clones of a document.
//
// Locking: the cache's mutex is held by a raster output device for a whole
// outermost Type 3 glyph (nested glyph procedures included), so Type 3
// rendering of one document is serialised across its clones. Every method
// below is called with it held, except the reference counting of the
// shared cache itself.
#pragma once

#include <mutex>

#include "pdf/core/Object.h"
#include "util/RefCount.h"
#include "util/RefPtr.h"

class GHash;
struct PDFRectangle;

// The identity of a Type 3 font: its dictionary's reference and serial, so
// that a rewritten font never shows the glyphs of its earlier program.
struct T3FontID {
  Ref ref;
  int serial;
};

struct T3FontCacheTag {
  unsigned short code;
  unsigned short mru; // bit 15: valid; bits 0 to 14: age within the set, 0 newest
  int x, y;           // the box's corner relative to the glyph origin, device pixels
  int w, h;
  int len;             // bytes of the mask
  unsigned char *data; // the mask, owned
};

// The glyph masks of one Type 3 font at one matrix.
class T3FontCache {
public:
  T3FontCache(const T3FontID &fontIDA, const double *ctm);
  ~T3FontCache();
  T3FontCache(const T3FontCache &) = delete;
  T3FontCache &operator=(const T3FontCache &) = delete;

  bool matches(const T3FontID &id, const double *ctm) const;
  // The set of a code: tags set * cacheAssoc .. + cacheAssoc - 1.
  T3FontCacheTag *set(unsigned int code) { return cacheTags + (code & (cacheSets - 1)) * cacheAssoc; }

  void incRefCnt() { ++refCnt; }
  // Deletes the cache at zero (the shared cache's mutex is held).
  void decRefCnt();

  static constexpr int cacheSets = 8;
  static constexpr int cacheAssoc = 8;
  static constexpr unsigned short validFlag = 0x8000;
  static constexpr unsigned short ageMask = 0x7fff;

  T3FontID fontID;
  double m11, m12, m21, m22;
  T3FontCacheTag cacheTags[cacheSets * cacheAssoc];

private:
  int refCnt;
};

class RasterT3FontCache {
public:
  RasterT3FontCache();
  ~RasterT3FontCache();
  RasterT3FontCache(const RasterT3FontCache &) = delete;
  RasterT3FontCache &operator=(const RasterT3FontCache &) = delete;

  std::mutex &getMutex() { return mutex; }

  // The cache of that font and matrix (ctm[0..3] compared exactly), moved
  // to the front, with a reference for the caller; or null.
  T3FontCache *Lookup(const T3FontID &fontID, const double *ctm);
  // A new cache at the front with a reference for the caller; the oldest of
  // 8 goes.
  T3FontCache *Add(const T3FontID &fontID, const double *ctm);

  // Glyph boxes by font and code; AddCharBBox keeps a box already stored.
  const PDFRectangle *LookupCharBBox(const T3FontID &fontID, unsigned int code);
  const PDFRectangle *AddCharBBox(const T3FontID &fontID, unsigned int code, const PDFRectangle &box);

  int getCount() const { return count; }

  void incRefCnt() { refCnt.inc(); }
  void decRefCnt();

  static constexpr int maxFontCaches = 8;

private:
  RefPtr<T3FontCache> fontCaches[maxFontCaches]; // the first count used, most recent first
  int count;
  GHash *charBBoxes; // made on first use
  RefCount refCnt;
  std::mutex mutex;
};
