/*
 * Keeps Type 3 glyph masks in a short most-recent-first list of reference-counted caches, one per
 * font and matrix, and glyph boxes in a hash that lasts as long as the whole cache. Callers try
 * Lookup first and call Add only when it returns null, since Add does not check for an existing
 * entry. Both hand out an extra reference, so a cache pushed off the list survives until its last
 * user releases it.
 */
#include "render/RasterT3FontCache.h"

#include <algorithm>
#include <cstring>

#include "pdf/core/PDFRectangle.h"
#include "util/GHash.h"
#include "util/GString.h"
#include "util/gmem.h"

namespace {

// The 16 raw bytes of a glyph box's key: font number, generation, serial, code.
GString *bboxKey(const T3FontID &id, unsigned int code) {
  // The matrix is not part of the key, so one box serves a font at every size. The length is
  // passed explicitly because the bytes may include zeros.
  unsigned char k[16];
  memcpy(k, &id.ref.num, 4);
  memcpy(k + 4, &id.ref.gen, 4);
  memcpy(k + 8, &id.serial, 4);
  memcpy(k + 12, &code, 4);
  return new GString((const char *)k, 16);
}

} // namespace

T3FontCache::T3FontCache(const T3FontID &fontIDA, const double *ctm)
    : fontID(fontIDA), m11(ctm[0]), m12(ctm[1]), m21(ctm[2]), m22(ctm[3]), refCnt(1) {
  memset(cacheTags, 0, sizeof(cacheTags));
  // Each set starts with the distinct ages 0 to 7 and the valid bit clear: tag 13, in set 1, gets
  // age 5.
  for (int i = 0; i < cacheSets * cacheAssoc; ++i) cacheTags[i].mru = (unsigned short)(i & (cacheAssoc - 1));
}

T3FontCache::~T3FontCache() {
  for (T3FontCacheTag &t : cacheTags) gfree(t.data);
}

bool T3FontCache::matches(const T3FontID &id, const double *ctm) const {
  return fontID.ref == id.ref && fontID.serial == id.serial && m11 == ctm[0] && m12 == ctm[1] && m21 == ctm[2] &&
         m22 == ctm[3];
}

void T3FontCache::decRefCnt() {
  if (--refCnt == 0) delete this;
}

RasterT3FontCache::RasterT3FontCache() : count(0), charBBoxes(nullptr) {}

RasterT3FontCache::~RasterT3FontCache() {
  std::lock_guard<std::mutex> lock(mutex);
  for (int i = 0; i < count; ++i) fontCaches[i].reset();
  count = 0;
  if (charBBoxes) {
    GHashIter *iter;
    GString *key;
    void *val;
    charBBoxes->startIter(&iter);
    while (charBBoxes->getNext(&iter, &key, &val)) delete (PDFRectangle *)val;
    delete charBBoxes;
  }
}

void RasterT3FontCache::decRefCnt() {
  if (refCnt.dec() == 0) delete this;
}

T3FontCache *RasterT3FontCache::Lookup(const T3FontID &fontID, const double *ctm) {
  for (int i = 0; i < count; ++i) {
    if (!fontCaches[i]->matches(fontID, ctm)) continue;
    // Moves entry i to the front and keeps the others in order: for i = 2, A B C becomes C A B.
    std::rotate(fontCaches, fontCaches + i, fontCaches + i + 1);
    return newRef(fontCaches[0].get());
  }
  return nullptr;
}

T3FontCache *RasterT3FontCache::Add(const T3FontID &fontID, const double *ctm) {
  if (count == maxFontCaches) {
    fontCaches[maxFontCaches - 1].reset();
    --count;
  }
  // Slot count is empty here, so the rotation brings a null pointer to the front and overwrites no
  // live entry.
  std::rotate(fontCaches, fontCaches + count, fontCaches + count + 1);
  fontCaches[0] = adoptRef(new T3FontCache(fontID, ctm));
  ++count;
  return newRef(fontCaches[0].get()); // the list's and the caller's
}

const PDFRectangle *RasterT3FontCache::LookupCharBBox(const T3FontID &fontID, unsigned int code) {
  if (!charBBoxes) return nullptr;
  GString *key = bboxKey(fontID, code);
  const PDFRectangle *box = (const PDFRectangle *)charBBoxes->lookup(key);
  delete key;
  return box;
}

const PDFRectangle *RasterT3FontCache::AddCharBBox(const T3FontID &fontID, unsigned int code, const PDFRectangle &box) {
  if (!charBBoxes) charBBoxes = new GHash(true);
  GString *key = bboxKey(fontID, code);
  if (const PDFRectangle *stored = (const PDFRectangle *)charBBoxes->lookup(key)) {
    // The key was not added, so it is still ours to free. Keeping the stored box leaves pointers
    // returned earlier valid.
    delete key;
    return stored;
  }
  PDFRectangle *copy = new PDFRectangle(box);
  charBBoxes->add(key, copy);
  return copy;
}
