// CMaps of composite fonts: byte codes of one to four bytes to CIDs,
// looked up byte by byte in nested 256-entry vectors; and the cache of
// named CMaps that the global parameters keep.
#pragma once
#include "util/RefCount.h"
#include "util/RefPtr.h"

class GString;
class Object;
class Stream;
class CMapCache;
struct CMapVectorEntry;

class CMap {
public:
  // From a font's Encoding: a CMap stream, or a name found through the
  // cache (when given) or the global parameters. NULL with a message.
  static CMap *parse(CMapCache *cache, GString *collectionA, Object *obj);
  // A predefined CMap read from its file, or an identity CMap; NULL when
  // neither.
  static CMap *parse(CMapCache *cache, GString *collectionA, GString *cMapNameA);
  // An embedded CMap; never NULL.
  static CMap *parse(CMapCache *cache, GString *collectionA, Stream *str);

  ~CMap();
  CMap(const CMap &) = delete;
  CMap &operator=(const CMap &) = delete;

  void incRefCnt();
  void decRefCnt();

  GString *getCollection() { return collection; }
  GString *getCMapName() { return cMapName; }
  bool match(GString *collectionA, GString *cMapNameA);
  bool isIdentity() const { return isIdent; }
  int getWMode() const { return wMode; }
  int getSupplement() const { return supplement; }

  // The CID of the code at the start of s (len bytes): the code in *c and
  // the bytes it took in *nUsed (Identity CMaps take two).
  unsigned int getCID(const char *s, int len, unsigned int *c, int *nUsed) const;

  // Maps first..last (low bytes counting up, nBytes bytes each, 1 to 4) to
  // consecutive CIDs from firstCID.
  void addCIDs(unsigned int start, unsigned int end, unsigned int nBytes, unsigned int firstCID);

private:
  CMap(GString *collectionA, GString *cMapNameA);
  CMap(GString *collectionA, GString *cMapNameA, int wModeA);
  void parse2(CMapCache *cache, int (*getCharFunc)(void *), void *data);
  void useCMap(CMapCache *cache, const char *useName);
  void useCMap(CMapCache *cache, Object *obj);
  void copyVector(CMapVectorEntry *dest, CMapVectorEntry *src);
  CMapVectorEntry *newVector();
  void freeCMapVector(CMapVectorEntry *vec);

  GString *collection;
  GString *cMapName;
  bool isIdent;
  int wMode;
  int supplement;
  CMapVectorEntry *vector; // NULL for identity CMaps
  int nVectors;            // nested vectors made so far
  bool vectorLimitReported;
  RefCount refCnt;
};

// Four named CMaps, most recently used first; one reference per slot. Not
// locked: the parameters use it under their CMap mutex.
class CMapCache {
public:
  CMapCache();
  ~CMapCache();
  CMapCache(const CMapCache &) = delete;
  CMapCache &operator=(const CMapCache &) = delete;

  // The CMap with a reference for the caller, parsed and cached on a miss;
  // NULL when it cannot be found.
  CMap *getCMap(GString *collection, GString *cMapName);
  // A CMap stream keyed by its CMapName (NULL without one).
  CMap *getCMap(GString *collection, Object *obj);

private:
  CMap *lookupCMap(GString *collection, GString *cMapName);
  void addCMap(CMap *cMap);

  static constexpr int cacheSize = 4;
  RefPtr<CMap> cache[cacheSize]; // most recently used first
};
