/*
 * Turns the byte codes of composite fonts into CIDs by walking a tree of 256-entry vectors, one
 * level per code byte. A CMap is built from a resource file, an embedded stream or a built-in
 * identity rule; parse2 reads the tokens, useCMap copies in the tree of another CMap, and addCIDs
 * adds the map's own entries. Once built, getCID only reads the tree. CMaps are reference counted,
 * and CMapCache keeps a few recent ones by collection and name. Nesting depth and tree size are
 * both limited, since the input may be damaged.
 */
#include "pdf/font/CMap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pdf/config/GlobalParams.h"
#include "pdf/core/Object.h"
#include "pdf/font/PSTokenizer.h"
#include "pdf/stream/Stream.h"
#include "util/Error.h"
#include "util/GString.h"
#include "util/gmem.h"

// isVector tells which union member is live: a pointer to the next byte's vector, or the CID of a
// code that ends here. A CID of 0 also stands for an unmapped code.
struct CMapVectorEntry {
  bool isVector;
  union {
    CMapVectorEntry *vector;
    unsigned int cid;
  };
};

namespace {

constexpr int maxTokenLength = 256;
// Nested vectors of one CMap (each 256 entries); the predefined CMaps need
// about a thousand at most, so more means a hostile file.
constexpr int maxVectors = 4096;
// CMaps that use other CMaps, nested.
constexpr int maxUseCMapDepth = 8;

// Nested CMaps are reached through the cache or the global parameters, whose calls carry no depth
// argument, so the depth is kept per thread. Without it a CMap that uses itself would recurse
// without end.
thread_local int parseDepth = 0;

// Lowers the depth again on each way out of useCMap, early returns included.
struct DepthGuard {
  DepthGuard() { ++parseDepth; }
  ~DepthGuard() { --parseDepth; }
  DepthGuard(const DepthGuard &) = delete;
  DepthGuard &operator=(const DepthGuard &) = delete;
};

int getCharFromFile(void *data) { return fgetc(static_cast<FILE *>(data)); }

int getCharFromStream(void *data) { return static_cast<Stream *>(data)->getChar(); }

// "<hex>" with an even number of 2 to 8 digits: the code and its bytes.
bool parseCode(const char *tok, int len, unsigned int *code, unsigned int *nBytes) {
  // The length includes both brackets: "<8140>" has length 6 and gives code 0x8140 with 2 bytes.
  // Eight digits are the most that fit in 32 bits.
  if (len < 4 || len > 10 || (len & 1) || tok[0] != '<' || tok[len - 1] != '>') {
    return false;
  }
  unsigned int x = 0;
  for (int i = 1; i < len - 1; ++i) {
    char c = tok[i];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) {
      return false;
    }
    x = (x << 4) | static_cast<unsigned int>(d);
  }
  *code = x;
  *nBytes = static_cast<unsigned int>((len - 2) / 2);
  return true;
}

bool isNumber(const char *tok) {
  if (!*tok) return false;
  for (const char *p = tok; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

// A CID: a decimal number or, in blocks written with the ToUnicode
// keywords, a hexadecimal string.
bool parseCID(const char *tok, int len, unsigned int *cid) {
  if (isNumber(tok)) {
    *cid = static_cast<unsigned int>(strtoul(tok, nullptr, 10));
    return true;
  }
  // The byte count matters for codes only, so it is dropped here: "<0041>" is simply CID 65.
  unsigned int nBytes;
  return parseCode(tok, len, cid, &nBytes);
}

} // namespace

//------------------------------------------------------------------------

CMap *CMap::parse(CMapCache *cache, GString *collectionA, Object *obj) {
  // A name can resolve to a shared CMap from a cache, while a stream is parsed afresh on each
  // call. Either way the caller gets one reference to release with decRefCnt.
  if (obj->isName()) {
    GString name(obj->getName());
    CMap *cMap = nullptr;
    if (cache) {
      cMap = cache->getCMap(collectionA, &name);
    } else if (globalParams) {
      cMap = globalParams->getCMap(collectionA, &name);
    } else {
      // Without settings there are no CMap files, but the identity maps
      // are built in.
      cMap = parse(nullptr, collectionA, &name);
    }
    if (!cMap) {
      error(errSyntaxError, -1, "Unknown CMap '{0:t}' for character collection '{1:t}'", &name, collectionA);
    }
    return cMap;
  }
  if (obj->isStream()) {
    return parse(cache, collectionA, obj->getStream());
  }
  error(errSyntaxError, -1, "Invalid Encoding in Type 0 font");
  return nullptr;
}

CMap *CMap::parse(CMapCache *cache, GString *collectionA, GString *cMapNameA) {
  // A file is looked for first, even for the identity names; the built-in identity maps are used
  // only when none is found.
  FILE *f = globalParams ? globalParams->findCMapFile(collectionA, cMapNameA) : nullptr;
  if (!f) {
    // Both names give writing mode 0 and "Identity-V" gives 1. The copies passed on belong to the
    // new CMap.
    if (!cMapNameA->cmp("Identity") || !cMapNameA->cmp("Identity-H")) {
      return new CMap(collectionA->copy(), cMapNameA->copy(), 0);
    }
    if (!cMapNameA->cmp("Identity-V")) {
      return new CMap(collectionA->copy(), cMapNameA->copy(), 1);
    }
    error(errSyntaxError, -1, "Couldn't find '{0:t}' CMap file for '{1:t}' collection", cMapNameA, collectionA);
    return nullptr;
  }
  CMap *cMap = new CMap(collectionA->copy(), cMapNameA->copy());
  cMap->parse2(cache, &getCharFromFile, f);
  fclose(f);

  // The Korean Unicode CMaps lack the middle dot: CID 104.
  static const char *const twoByte[] = {"UniKS-UCS2-H", "UniKS-UCS2-V", "UniKS-UTF16-H", "UniKS-UTF16-V"};
  static const char *const utf8[] = {"UniKS-UTF8-H", "UniKS-UTF8-V"};
  unsigned int c;
  int nUsed;
  for (const char *n : twoByte) {
    // The length is passed explicitly because the first byte of this code is NUL. The entry is
    // added only where the file left the code at CID 0, so a file that does map it is respected.
    if (!cMapNameA->cmp(n) && cMap->getCID("\x00\xb7", 2, &c, &nUsed) == 0) {
      cMap->addCIDs(0x00b7, 0x00b7, 2, 104);
    }
  }
  for (const char *n : utf8) {
    if (!cMapNameA->cmp(n) && cMap->getCID("\xc2\xb7", 2, &c, &nUsed) == 0) {
      cMap->addCIDs(0xc2b7, 0xc2b7, 2, 104);
    }
  }
  return cMap;
}

CMap *CMap::parse(CMapCache *cache, GString *collectionA, Stream *str) {
  Object obj1;
  GString *name = nullptr;
  if (str->getDict()) {
    Object nameObj;
    str->getDict()->lookup("CMapName", &nameObj);
    if (nameObj.isName()) {
      name = new GString(nameObj.getName());
    }
  }
  // The name stays NULL when the stream has no CMapName; match then fails for this CMap.
  CMap *cMap = new CMap(collectionA->copy(), name);
  // The base map is copied in before the stream is read, so that the stream's own entries replace
  // inherited ones.
  if (str->getDict()) {
    str->getDict()->lookup("UseCMap", &obj1);
    if (!obj1.isNull() && !obj1.isNone()) {
      cMap->useCMap(cache, &obj1);
    }
  }
  str->reset();
  cMap->parse2(cache, &getCharFromStream, str);
  str->close();
  return cMap;
}

CMap::CMap(GString *collectionA, GString *cMapNameA)
    : collection(collectionA), cMapName(cMapNameA), isIdent(false), wMode(0), supplement(0), vector(nullptr),
      nVectors(0), vectorLimitReported(false), refCnt(1) {
  vector = static_cast<CMapVectorEntry *>(gmallocn(256, sizeof(CMapVectorEntry)));
  // gmallocn memory is not assumed to be cleared: freeCMapVector would follow garbage pointers if
  // isVector were left unset.
  for (int i = 0; i < 256; ++i) {
    vector[i].isVector = false;
    vector[i].cid = 0;
  }
}

CMap::CMap(GString *collectionA, GString *cMapNameA, int wModeA)
    : collection(collectionA), cMapName(cMapNameA), isIdent(true), wMode(wModeA), supplement(0), vector(nullptr),
      nVectors(0), vectorLimitReported(false), refCnt(1) {}

CMap::~CMap() {
  delete collection;
  delete cMapName;
  if (vector) {
    freeCMapVector(vector);
  }
}

// Frees depth first, since the child pointers are lost with the parent. Codes have at most four
// bytes, which keeps the recursion shallow.
void CMap::freeCMapVector(CMapVectorEntry *vec) {
  for (int i = 0; i < 256; ++i) {
    if (vec[i].isVector) {
      freeCMapVector(vec[i].vector);
    }
  }
  gfree(vec);
}

void CMap::incRefCnt() { refCnt.inc(); }

void CMap::decRefCnt() {
  if (refCnt.dec() == 0) delete this;
}

bool CMap::match(GString *collectionA, GString *cMapNameA) {
  return !collection->cmp(collectionA) && cMapName && !cMapName->cmp(cMapNameA);
}

// Slides a two-token window over the input, because an operator follows its operand ("/Name
// usecmap") while a key precedes its value ("/WMode 1"). Each handled construct ends by loading a
// new tok1, so that none of its tokens is paired again.
void CMap::parse2(CMapCache *cache, int (*getCharFunc)(void *), void *data) {
  PSTokenizer pst(getCharFunc, data);
  char tok1[maxTokenLength], tok2[maxTokenLength], tok3[maxTokenLength];
  int n1, n2, n3;
  pst.getToken(tok1, sizeof(tok1), &n1);
  while (pst.getToken(tok2, sizeof(tok2), &n2)) {
    if (!strcmp(tok2, "usecmap")) {
      if (tok1[0] == '/') {
        useCMap(cache, tok1 + 1);
      }
      pst.getToken(tok1, sizeof(tok1), &n1);
    } else if (!strcmp(tok1, "/WMode")) {
      wMode = atoi(tok2);
      pst.getToken(tok1, sizeof(tok1), &n1);
    } else if (!strcmp(tok1, "/Supplement")) {
      supplement = atoi(tok2);
      pst.getToken(tok1, sizeof(tok1), &n1);
    } else if (!strcmp(tok2, "begincidchar") || !strcmp(tok2, "beginbfchar")) {
      // Some encodings are written with the ToUnicode keywords, their CIDs
      // as hexadecimal strings.
      const char *endTok = tok2[5] == 'c' ? "endcidchar" : "endbfchar";
      while (pst.getToken(tok1, sizeof(tok1), &n1)) {
        if (!strcmp(tok1, endTok)) {
          break;
        }
        // An entry cut short by the end keyword ends the block, so the keyword is not taken for
        // data.
        if (!pst.getToken(tok2, sizeof(tok2), &n2) || !strcmp(tok2, endTok)) {
          error(errSyntaxError, -1, "Illegal entry in cidchar block in CMap");
          break;
        }
        unsigned int code, nBytes, cid;
        if (!parseCode(tok1, n1, &code, &nBytes) || !parseCID(tok2, n2, &cid)) {
          error(errSyntaxError, -1, "Illegal entry in cidchar block in CMap");
          continue;
        }
        addCIDs(code, code, nBytes, cid);
      }
      pst.getToken(tok1, sizeof(tok1), &n1);
    } else if (!strcmp(tok2, "begincidrange") || !strcmp(tok2, "beginbfrange")) {
      const char *endTok = tok2[5] == 'c' ? "endcidrange" : "endbfrange";
      while (pst.getToken(tok1, sizeof(tok1), &n1)) {
        if (!strcmp(tok1, endTok)) {
          break;
        }
        if (!pst.getToken(tok2, sizeof(tok2), &n2) || !strcmp(tok2, endTok) || !pst.getToken(tok3, sizeof(tok3), &n3) ||
            !strcmp(tok3, endTok)) {
          error(errSyntaxError, -1, "Illegal entry in cidrange block in CMap");
          break;
        }
        unsigned int start, end, nBytes, nBytes2, cid;
        // Equal token lengths mean that both ends of the range have the same number of bytes;
        // ranges of mixed length are not added.
        if (n1 == n2 && parseCode(tok1, n1, &start, &nBytes) && parseCode(tok2, n2, &end, &nBytes2) &&
            parseCID(tok3, n3, &cid)) {
          addCIDs(start, end, nBytes, cid);
        } else if (!strcmp(tok3, "[")) {
          // A list of destinations has no CIDs: passed over whole.
          while (pst.getToken(tok3, sizeof(tok3), &n3) && strcmp(tok3, "]") && strcmp(tok3, endTok)) {
          }
        }
      }
      pst.getToken(tok1, sizeof(tok1), &n1);
    } else {
      // Nothing recognised: the window moves on by one token. Both buffers have the same size, so
      // the copy fits.
      strcpy(tok1, tok2);
      n1 = n2;
    }
  }
}

// The name is looked up within this CMap's own collection. adoptRef takes over the reference that
// getCMap returned, so the used CMap is released when this returns; its entries have been copied
// by then.
void CMap::useCMap(CMapCache *cache, const char *useName) {
  if (parseDepth >= maxUseCMapDepth) {
    error(errSyntaxError, -1, "CMap usecmap nesting too deep at '{0:s}'", useName);
    return;
  }
  DepthGuard guard;
  GString useNameStr(useName);
  RefPtr<CMap> subCMap;
  if (cache) {
    subCMap = adoptRef(cache->getCMap(collection, &useNameStr));
  } else if (globalParams) {
    subCMap = adoptRef(globalParams->getCMap(collection, &useNameStr));
  }
  if (!subCMap) {
    return;
  }
  isIdent = subCMap->isIdent;
  if (subCMap->vector) {
    copyVector(vector, subCMap->vector);
  }
}

// Serves the UseCMap entry of a stream's dictionary, which may be a name or another stream. The
// depth is shared with the overload for names, so chains that mix both kinds are limited too.
void CMap::useCMap(CMapCache *cache, Object *obj) {
  if (parseDepth >= maxUseCMapDepth) {
    error(errSyntaxError, -1, "CMap usecmap nesting too deep");
    return;
  }
  DepthGuard guard;
  RefPtr<CMap> subCMap = adoptRef(parse(cache, collection, obj));
  if (!subCMap) {
    return;
  }
  isIdent = subCMap->isIdent;
  if (subCMap->vector) {
    copyVector(vector, subCMap->vector);
  }
}

CMapVectorEntry *CMap::newVector() {
  // The limit counts the vectors of this CMap only, without the root. It is reported once, as a
  // damaged file could otherwise repeat the message for each further range.
  if (nVectors >= maxVectors) {
    if (!vectorLimitReported) {
      error(errSyntaxError, -1, "Too many code ranges in CMap");
      vectorLimitReported = true;
    }
    return nullptr;
  }
  ++nVectors;
  auto *vec = static_cast<CMapVectorEntry *>(gmallocn(256, sizeof(CMapVectorEntry)));
  for (int i = 0; i < 256; ++i) {
    vec[i].isVector = false;
    vec[i].cid = 0;
  }
  return vec;
}

// Makes a deep copy, so the two CMaps share no vectors and can be freed independently. A leaf of
// src replaces a leaf of dest even when its CID is 0, which is why the order of usecmap and own
// entries matters.
void CMap::copyVector(CMapVectorEntry *dest, CMapVectorEntry *src) {
  for (int i = 0; i < 256; ++i) {
    if (src[i].isVector) {
      if (!dest[i].isVector) {
        CMapVectorEntry *vec = newVector();
        if (!vec) {
          return;
        }
        dest[i].isVector = true;
        dest[i].vector = vec;
      }
      copyVector(dest[i].vector, src[i].vector);
    } else if (dest[i].isVector) {
      // A code that ends here in src is a prefix of longer codes in dest. The longer codes are
      // kept, as overwriting the entry would lose their vector.
      error(errSyntaxError, -1, "Collision in usecmap");
    } else {
      dest[i].cid = src[i].cid;
    }
  }
}

void CMap::addCIDs(unsigned int start, unsigned int end, unsigned int nBytes, unsigned int firstCID) {
  if (!vector || nBytes < 1 || nBytes > 4) {
    return;
  }
  CMapVectorEntry *vec = vector;
  for (int i = static_cast<int>(nBytes) - 1; i >= 1; --i) {
    unsigned int byte = (start >> (8 * i)) & 0xff;
    if (!vec[byte].isVector) {
      CMapVectorEntry *sub = newVector();
      if (!sub) {
        return;
      }
      // Turning a leaf into a vector discards the CID of a shorter code that ended at this byte.
      vec[byte].isVector = true;
      vec[byte].vector = sub;
    }
    vec = vec[byte].vector;
  }
  unsigned int cid = firstCID;
  for (unsigned int byte = start & 0xff; byte <= (end & 0xff); ++byte) {
    if (vec[byte].isVector) {
      error(errSyntaxError, -1, "Invalid CID ({0:x} - {1:x} [{2:d} bytes]) in CMap", start, end,
            static_cast<int>(nBytes));
    } else {
      vec[byte].cid = cid;
    }
    // Counted even for a skipped entry, so that the rest of the range keeps its proper CIDs.
    ++cid;
  }
}

// The tree itself decides the code length: the walk stops at the first leaf, mapped or not. For
// the bytes 81 41 and the range in the addCIDs example it returns 634 with *c = 0x8141 and *nUsed
// = 2. With input left, *nUsed is at least 1, so a caller stepping by it always advances.
unsigned int CMap::getCID(const char *s, int len, unsigned int *c, int *nUsed) const {
  if (len < 1) {
    *c = 0;
    *nUsed = 0;
    return 0;
  }
  const CMapVectorEntry *vec = vector;
  unsigned int cc = 0;
  int n = 0;
  while (vec && n < len) {
    // The mask undoes sign extension, which would give a negative index for bytes from 0x80.
    int i = s[n++] & 0xff;
    cc = (cc << 8) | static_cast<unsigned int>(i);
    if (!vec[i].isVector) {
      *c = cc;
      *nUsed = n;
      return vec[i].cid;
    }
    vec = vec[i].vector;
  }
  // Reached without a tree, or when the input ended inside a longer code. The identity rule takes
  // two bytes, high byte first: 12 34 is both code and CID 0x1234.
  if (isIdent && len >= 2) {
    cc = ((s[0] & 0xffu) << 8) | (s[1] & 0xffu);
    *c = cc;
    *nUsed = 2;
    return cc;
  }
  *nUsed = 1;
  *c = s[0] & 0xff;
  return 0;
}

//------------------------------------------------------------------------

CMapCache::CMapCache() {}

CMapCache::~CMapCache() {}

CMap *CMapCache::lookupCMap(GString *collection, GString *cMapName) {
  for (int i = 0; i < cacheSize; ++i) {
    if (cache[i] && cache[i]->match(collection, cMapName)) {
      // Moves the hit to the front and shifts the earlier slots back by one: with a hit at index
      // 2, A B C D becomes C A B D.
      std::rotate(cache, cache + i, cache + i + 1);
      return newRef(cache[0].get());
    }
  }
  return nullptr;
}

// The rotation brings the oldest slot to the front, where the assignment releases its CMap. The
// slot takes a reference of its own, so the caller's remains valid.
void CMapCache::addCMap(CMap *cMap) {
  std::rotate(cache, cache + cacheSize - 1, cache + cacheSize);
  cache[0] = shareRef(cMap);
}

CMap *CMapCache::getCMap(GString *collection, GString *cMapName) {
  if (CMap *cMap = lookupCMap(collection, cMapName)) {
    return cMap;
  }
  // Parsing may come back here for a used CMap and reorder the slots, so the new CMap is added
  // only afterwards and no slot index is held across the call.
  CMap *cMap = CMap::parse(this, collection, cMapName);
  if (cMap) {
    addCMap(cMap);
  }
  return cMap;
}

// The name is checked first because it is the cache key; a stream without one is refused rather
// than parsed.
CMap *CMapCache::getCMap(GString *collection, Object *obj) {
  if (!obj->isStream() || !obj->getStream()->getDict()) {
    return nullptr;
  }
  Object nameObj;
  obj->getStream()->getDict()->lookup("CMapName", &nameObj);
  if (!nameObj.isName()) {
    return nullptr;
  }
  GString name(nameObj.getName());
  if (CMap *cMap = lookupCMap(collection, &name)) {
    return cMap;
  }
  CMap *cMap = CMap::parse(this, collection, obj->getStream());
  addCMap(cMap);
  return cMap;
}
