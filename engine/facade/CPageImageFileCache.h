// Finished page pictures and annotation-free page layers kept between
// renders: the image file cache with its keys listed by prefix and entries
// reloaded as raster bitmaps. One cache per engine object, shared by its
// renderer clones through the reference count.
//
// Keys (DiDAZRenderer builds them): a page "A<depth>-<page>-<zoom>-<crop
// x1>-<y1>-<x2>-<y2>-<context>-<annots>", a slice "AT<depth>-<page>-<zoom>-
// <x>-<y>-<w>-<h>-<x1>-<y1>-<x2>-<y2>-<context>-<annots>"; an
// annotation-free layer is the same key without its leading "A".
#pragma once

#include <string>
#include <vector>

#include "render/CImageFileCache.h"

class RasterBitmap;

class CPageImageFileCache : public CImageFileCache {
public:
  // fileMB: the cache file's limit in MB (-1 none; 0 makes room in memory
  // for each new entry).
  CPageImageFileCache(const char *tempDir, int maxEntries, int memBlocks, int encrypt, const char *filePrefix,
                      int fileMB);

  // Counts the keys beginning with prefix and appends copies of them to
  // keys when given.
  int GetKeys(const char *prefix, std::vector<std::string> *keys);
  // The entry as a new bitmap (1-bit and grey rows unpadded, RGB rows
  // padded to 4 bytes, top row first); NULL when missing. An entry that
  // cannot be read back is removed.
  RasterBitmap *LookupBitmap(const char *key, int moveToFront);
  // Whether the key is there, without touching the recency order.
  bool Contains(const char *key);
};
