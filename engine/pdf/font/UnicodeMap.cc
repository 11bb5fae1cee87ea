/*
 * Turns Unicode code points into the bytes of an output encoding. A map works from a range table,
 * from an encoder function, or from a file that parse reads into ranges plus a list of longer
 * codes; mapUnicode hides the difference from its callers. Maps are reference counted and start
 * with one reference, which belongs to their creator. UnicodeMapCache keeps recently parsed file
 * maps and hands out a further reference with each hit. The functions at the end are encoders of
 * the kind that a function map calls.
 */
#include "pdf/font/UnicodeMap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pdf/config/GlobalParams.h"
#include "util/CharClass.h"
#include "util/Error.h"
#include "util/GString.h"
#include "util/gfile.h"
#include "util/gmem.h"

namespace {

constexpr int maxLineLength = 256;
// An exception entry holds at most 16 bytes: 32 hexadecimal digits.
constexpr int maxExtDigits = 32;

// A hexadecimal field as a 32-bit value (longer fields keep their low bits);
// false for a character that is no hexadecimal digit.
bool parseHex(const char *s, unsigned int *val) {
  unsigned int x = 0;
  if (!*s) return false;
  for (; *s; ++s) {
    int d = hexValue(*s);
    if (d < 0) return false;
    x = (x << 4) | static_cast<unsigned int>(d);
  }
  *val = x;
  return true;
}

} // namespace

UnicodeMap *UnicodeMap::parse(GString *encodingNameA) {
  // Without global parameters the file counts as not found, and the caller gets the same message
  // and null.
  FILE *f = globalParams ? globalParams->getUnicodeMapFile(encodingNameA) : nullptr;
  if (!f) {
    error(errSyntaxError, -1, "Couldn't find unicodeMap file for the '{0:t}' encoding", encodingNameA);
    return nullptr;
  }
  auto *map = new UnicodeMap(encodingNameA->copy());
  int size = 8;
  map->ownRanges = static_cast<UnicodeMapRange *>(gmallocn(size, sizeof(UnicodeMapRange)));
  int eMapsSize = 0;
  char buf[maxLineLength];
  int line = 1;
  while (getLine(buf, sizeof(buf), f)) {
    char *ctx = nullptr;
    // Splits buf in place. Each further field is asked for only if the one before it exists;
    // fields after the third are ignored.
    char *tok1 = strtok_s(buf, " \t\r\n", &ctx);
    char *tok2 = tok1 ? strtok_s(nullptr, " \t\r\n", &ctx) : nullptr;
    char *tok3 = tok2 ? strtok_s(nullptr, " \t\r\n", &ctx) : nullptr;
    // Two fields: code point and code; three: start, end and code.
    char *codeTok = tok3 ? tok3 : tok2;
    int nDigits = codeTok ? static_cast<int>(strlen(codeTok)) : 0;
    unsigned int start = 0, end = 0, code = 0;
    bool good = tok1 && tok2 && parseHex(tok1, &start) && (!tok3 || parseHex(tok2, &end));
    // The number of digits, not the value, sets the output width: the line "0020 007e 20" gives
    // one byte per character, while a code written 00a4 gives the two bytes 00 a4.
    if (good && nDigits <= 9) {
      good = parseHex(codeTok, &code);
      if (good) {
        // len counts the ranges in use and size the room: the ninth range doubles 8 to 16.
        if (map->len == size) {
          size *= 2;
          map->ownRanges = static_cast<UnicodeMapRange *>(greallocn(map->ownRanges, size, sizeof(UnicodeMapRange)));
        }
        UnicodeMapRange *range = &map->ownRanges[map->len++];
        range->start = start;
        range->end = tok3 ? end : start;
        range->code = code;
        range->nBytes = static_cast<unsigned int>(nDigits / 2);
      }
    } else if (good && !tok3 && nDigits <= maxExtDigits) {
      UnicodeMapExt ext;
      ext.u = start;
      ext.nBytes = static_cast<unsigned int>(nDigits / 2);
      // A bad digit ends the loop, and the whole entry is then left out.
      for (int i = 0; i < nDigits / 2 && good; ++i) {
        int hi = hexValue(codeTok[2 * i]);
        int lo = hexValue(codeTok[2 * i + 1]);
        good = hi >= 0 && lo >= 0;
        ext.code[i] = static_cast<char>((hi << 4) | lo);
      }
      if (good) {
        if (map->eMapsLen == eMapsSize) {
          eMapsSize += 16;
          map->eMaps = static_cast<UnicodeMapExt *>(greallocn(map->eMaps, eMapsSize, sizeof(UnicodeMapExt)));
        }
        map->eMaps[map->eMapsLen++] = ext;
      }
    } else {
      good = false;
    }
    // A bad line, which includes a blank one, is reported and skipped; the lines around it still
    // count.
    if (!good) {
      error(errSyntaxError, -1, "Bad line ({0:d}) in unicodeMap file for the '{1:t}' encoding", line, encodingNameA);
    }
    ++line;
  }
  fclose(f);
  // Set only now, because growing the array may have moved it.
  map->ranges = map->ownRanges;
  return map;
}

// Takes the name over; parse passes a copy, so its caller keeps the original.
UnicodeMap::UnicodeMap(GString *encodingNameA)
    : encodingName(encodingNameA), kind(unicodeMapUser), unicodeOut(0), ranges(nullptr), ownRanges(nullptr),
      func(nullptr), len(0), eMaps(nullptr), eMapsLen(0), refCnt(1) {}

// The table is borrowed: ownRanges stays null, so the destructor does not free it.
UnicodeMap::UnicodeMap(const char *encodingNameA, int unicodeOutA, const UnicodeMapRange *rangesA, int lenA)
    : encodingName(new GString(encodingNameA)), kind(unicodeMapResident), unicodeOut(unicodeOutA), ranges(rangesA),
      ownRanges(nullptr), func(nullptr), len(lenA), eMaps(nullptr), eMapsLen(0), refCnt(1) {}

UnicodeMap::UnicodeMap(const char *encodingNameA, int unicodeOutA, UnicodeMapFunc funcA)
    : encodingName(new GString(encodingNameA)), kind(unicodeMapFunc), unicodeOut(unicodeOutA), ranges(nullptr),
      ownRanges(nullptr), func(funcA), len(0), eMaps(nullptr), eMapsLen(0), refCnt(1) {}

UnicodeMap::~UnicodeMap() {
  delete encodingName;
  gfree(ownRanges);
  gfree(eMaps);
}

void UnicodeMap::incRefCnt() { refCnt.inc(); }

void UnicodeMap::decRefCnt() {
  // The last release deletes the object, so maps handled this way must come from new and must not
  // be touched after the call.
  if (refCnt.dec() == 0) delete this;
}

// cmp gives 0 for equal strings, hence the negation.
int UnicodeMap::match(GString *encodingNameA) const { return !encodingName->cmp(encodingNameA); }

int UnicodeMap::mapUnicode(unsigned int u, char *buf, int bufSize) const {
  if (kind == unicodeMapFunc) {
    return func(u, buf, bufSize);
  }
  // The binary search needs ranges in ascending order of start. This test makes ranges[a].start <=
  // u true from the beginning, and the loop keeps it so; a ends at the last range that starts at
  // or before u, and only its end remains to be checked.
  if (len > 0 && u >= ranges[0].start) {
    int a = 0, b = len;
    while (b - a > 1) {
      int m = (a + b) / 2;
      if (u < ranges[m].start) {
        b = m;
      } else {
        a = m;
      }
    }
    if (u <= ranges[a].end) {
      int n = static_cast<int>(ranges[a].nBytes);
      // A code that does not fit writes nothing, rather than a part of it.
      if (n > bufSize) {
        return 0;
      }
      // With start 4e00, code 8140 and nBytes 2, the code point 4e02 gives 8142. The loop fills
      // buf from the last byte backwards, so 81 comes before 42.
      unsigned int code = ranges[a].code + (u - ranges[a].start);
      for (int i = n - 1; i >= 0; --i) {
        buf[i] = static_cast<char>(code & 0xff);
        code >>= 8;
      }
      return n;
    }
  }
  // Reached only when no range holds u, so a range wins over an entry here for the same code
  // point.
  for (int i = 0; i < eMapsLen; ++i) {
    if (eMaps[i].u == u) {
      int n = static_cast<int>(eMaps[i].nBytes);
      if (n > bufSize) {
        return 0;
      }
      memcpy(buf, eMaps[i].code, static_cast<size_t>(n));
      return n;
    }
  }
  return 0;
}

//------------------------------------------------------------------------

UnicodeMapCache::UnicodeMapCache() {}

UnicodeMapCache::~UnicodeMapCache() {}

UnicodeMap *UnicodeMapCache::getUnicodeMap(GString *encodingName) {
  for (int i = 0; i < cacheSize; ++i) {
    if (cache[i] && cache[i]->match(encodingName)) {
      // Moves the hit to the front and shifts the newer ones back by one: with a hit at index 2, A
      // B C D becomes C A B D.
      std::rotate(cache, cache + i, cache + i + 1);
      return newRef(cache[0].get());
    }
  }
  RefPtr<UnicodeMap> map = adoptRef(UnicodeMap::parse(encodingName));
  if (!map) {
    return nullptr;
  }
  // Brings the oldest map to the front, where the new one replaces it. The cache keeps a reference
  // of its own, and release passes the local one to the caller. A failed parse returns earlier and
  // so pushes nothing out.
  std::rotate(cache, cache + cacheSize - 1, cache + cacheSize);
  cache[0] = map;
  return map.release();
}

//------------------------------------------------------------------------

// Surrogate code points are no characters: UTF-8 never carries them.
int mapUTF8(unsigned int u, char *buf, int bufSize) {
  if (u >= 0xd800 && u <= 0xdfff) {
    return 0;
  }
  if (u <= 0x7f) {
    if (bufSize < 1) return 0;
    buf[0] = static_cast<char>(u);
    return 1;
  }
  if (u <= 0x7ff) {
    if (bufSize < 2) return 0;
    buf[0] = static_cast<char>(0xc0 | (u >> 6));
    buf[1] = static_cast<char>(0x80 | (u & 0x3f));
    return 2;
  }
  // For example, 20ac gives e2 82 ac: the top 4 bits, then two groups of 6.
  if (u <= 0xffff) {
    if (bufSize < 3) return 0;
    buf[0] = static_cast<char>(0xe0 | (u >> 12));
    buf[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3f));
    buf[2] = static_cast<char>(0x80 | (u & 0x3f));
    return 3;
  }
  if (u <= 0x10ffff) {
    if (bufSize < 4) return 0;
    buf[0] = static_cast<char>(0xf0 | (u >> 18));
    buf[1] = static_cast<char>(0x80 | ((u >> 12) & 0x3f));
    buf[2] = static_cast<char>(0x80 | ((u >> 6) & 0x3f));
    buf[3] = static_cast<char>(0x80 | (u & 0x3f));
    return 4;
  }
  return 0;
}

int mapUCS2(unsigned int u, char *buf, int bufSize) {
  // Code points above ffff would need two units and are refused, not cut short.
  if (u > 0xffff || bufSize < 2) {
    return 0;
  }
  buf[0] = static_cast<char>((u >> 8) & 0xff);
  buf[1] = static_cast<char>(u & 0xff);
  return 2;
}

// Same limits as mapUCS2 with the low byte first: 20ac gives ac 20.
int mapUCS2LE(unsigned int u, char *buf, int bufSize) {
  if (u > 0xffff || bufSize < 2) {
    return 0;
  }
  buf[0] = static_cast<char>(u & 0xff);
  buf[1] = static_cast<char>((u >> 8) & 0xff);
  return 2;
}
