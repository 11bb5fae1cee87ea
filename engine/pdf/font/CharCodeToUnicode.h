// Maps the character codes of a font (or the CIDs of a character
// collection) to Unicode text, and caches such maps.
#pragma once
#include "util/RefCount.h"
#include "util/RefPtr.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class GString;

// One code that maps to several Unicode values.
struct CharCodeToUnicodeString {
  unsigned int c;
  unsigned int u[8];
  int len;
};

class CharCodeToUnicode {
public:
  static constexpr int maxUnicodeString = 8;

  // Every code maps to itself.
  static CharCodeToUnicode *makeIdentityMapping();
  // A 256-entry table copied from toUnicode (0 where unmapped).
  static CharCodeToUnicode *make8BitToUnicode(const unsigned int *toUnicode);
  // A table of len codes, all unmapped, for setMapping to fill.
  static CharCodeToUnicode *makeTable(unsigned int len);
  // A ToUnicode CMap in memory, or read from a file, with nBits 8 or 16.
  static CharCodeToUnicode *parseCMap(GString *buf, int nBits);
  static CharCodeToUnicode *parseCMap(FILE *f, int nBits);
  // One hexadecimal Unicode value per line, line n for CID n; tagged with
  // the collection. NULL when the file does not open.
  static CharCodeToUnicode *parseCIDToUnicode(GString *fileName, GString *collection);
  // Lines of a code and up to 8 values; tagged with the file name.
  static CharCodeToUnicode *parseUnicodeToUnicode(GString *fileName);

  ~CharCodeToUnicode();
  CharCodeToUnicode(const CharCodeToUnicode &) = delete;
  CharCodeToUnicode &operator=(const CharCodeToUnicode &) = delete;

  // A private copy (no tag, count 1): what a font edits when the map it
  // holds is shared.
  CharCodeToUnicode *copy() const;
  // A new map whose values are those of this one put through remap
  // (a Unicode-to-Unicode map); this one is not changed.
  CharCodeToUnicode *remapped(CharCodeToUnicode *remap) const;

  void incRefCnt();
  void decRefCnt();
  // Whether another holder (a cache, another font) has a reference too.
  bool isShared();

  GString *getTag() const { return tag; }
  bool match(GString *tagA) const;
  void setTag(GString *tagA);

  // Parses a CMap into this map; its entries replace earlier ones.
  void mergeCMap(GString *buf, int nBits);
  // Lays the other map's table and sequences over this one.
  void append(CharCodeToUnicode *ctu);
  // Fills only this map's empty table entries from the other map.
  void mergeCIDToUnicode(CharCodeToUnicode *ctu);

  // One code (below the table's length) to 1 to 8 values; not on identity maps.
  void setMapping(unsigned int c, unsigned int *u, int len);
  // The CMap parser's entry: digits (hexadecimal, n of them) for code c,
  // offset added to the (last) value.
  void addMapping(unsigned int code, const char *uStr, int n, int offset);

  // The number of values of the code written to u (at most size), 0 when
  // unmapped.
  int mapToUnicode(unsigned int c, unsigned int *u, int size) const;
  // Reverse lookup: the first code mapping to exactly u; 0xffffffff if none.
  unsigned int mapFromUnicode(const unsigned int *u, int len) const;
  // Whether text of this map's script separates words with spaces.
  bool needsWordBreak();

  bool isIdentity() const { return !map; }
  unsigned int getLength() const { return mapLen; }

private:
  CharCodeToUnicode();
  CharCodeToUnicode(GString *tagA, unsigned int mapLenA, unsigned int maxMapLenA);
  void parseCMap1(int (*getCharFunc)(void *), void *data, int nBits, int depth, long long *rangeBudget);
  void growTable(unsigned int code);
  // A code keeps its first sequence: lookups never see a later one.
  void addSequence(unsigned int c, const unsigned int *u, int len);
  const CharCodeToUnicodeString *findSequence(unsigned int c) const;

  GString *tag;
  unsigned int *map; // NULL for the identity
  unsigned int mapLen;
  // Codes at or above this are kept as one-value sequences, so that a code
  // taken from a document can never make the table huge.
  unsigned int maxMapLen;
  std::vector<CharCodeToUnicodeString> sMap;
  std::unordered_map<unsigned int, size_t> sMapIndex; // code to its sequence in sMap
  int wordBreak;                                      // -1 unknown
  RefCount refCnt;
  std::mutex mutex;
};

// A fixed number of maps, most recently used first; each slot holds a
// reference. Not locked: its owner serialises use.
class CharCodeToUnicodeCache {
public:
  explicit CharCodeToUnicodeCache(int sizeA);
  ~CharCodeToUnicodeCache();
  CharCodeToUnicodeCache(const CharCodeToUnicodeCache &) = delete;
  CharCodeToUnicodeCache &operator=(const CharCodeToUnicodeCache &) = delete;

  // The map with that tag, moved to the front, with a reference added; or NULL.
  CharCodeToUnicode *getCharCodeToUnicode(GString *tag);
  // Adds ctu as newest (with a reference of the cache's own).
  void add(CharCodeToUnicode *ctu);

private:
  int size;
  std::unique_ptr<RefPtr<CharCodeToUnicode>[]> cache;
};
