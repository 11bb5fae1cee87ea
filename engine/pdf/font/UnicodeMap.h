// Encoders from Unicode code points to the bytes of an output encoding:
// built-in range tables, encoder functions, and maps read from a file.
#pragma once
#include "util/RefCount.h"
#include "util/RefPtr.h"

class GString;

enum UnicodeMapKind {
  unicodeMapUser = 0,     // read from a map file, ranges owned
  unicodeMapResident = 1, // built-in range table, not owned
  unicodeMapFunc = 2      // encoder function
};

// Code points start..end encode as code + (u - start) in nBytes bytes,
// most significant first.
struct UnicodeMapRange {
  unsigned int start;
  unsigned int end;
  unsigned int code;
  unsigned int nBytes;
};

// Output longer than 4 bytes (map files only).
struct UnicodeMapExt {
  unsigned int u;
  char code[16];
  unsigned int nBytes;
};

// Writes the encoding of u into buf (at most bufSize bytes) and returns the
// number of bytes, 0 when u cannot be encoded.
typedef int (*UnicodeMapFunc)(unsigned int u, char *buf, int bufSize);

class UnicodeMap {
public:
  // The map file that the parameters configure for the encoding; NULL (with
  // a message) when there is none or it does not open.
  static UnicodeMap *parse(GString *encodingNameA);

  UnicodeMap(const char *encodingNameA, int unicodeOutA, const UnicodeMapRange *rangesA, int lenA);
  UnicodeMap(const char *encodingNameA, int unicodeOutA, UnicodeMapFunc funcA);
  ~UnicodeMap();
  UnicodeMap(const UnicodeMap &) = delete;
  UnicodeMap &operator=(const UnicodeMap &) = delete;

  void incRefCnt();
  void decRefCnt();

  GString *getEncodingName() { return encodingName; }
  int isUnicode() const { return unicodeOut; }
  int match(GString *encodingNameA) const;
  UnicodeMapKind getKind() const { return kind; }
  int getNumRanges() const { return len; }
  const UnicodeMapRange *getRanges() const { return ranges; }

  int mapUnicode(unsigned int u, char *buf, int bufSize) const;

private:
  explicit UnicodeMap(GString *encodingNameA);

  GString *encodingName;
  UnicodeMapKind kind;
  int unicodeOut;
  const UnicodeMapRange *ranges; // kinds user and resident
  UnicodeMapRange *ownRanges;    // kind user
  UnicodeMapFunc func;           // kind func
  int len;
  UnicodeMapExt *eMaps;
  int eMapsLen;
  RefCount refCnt;
};

// The four most recently used file maps, newest first. No lock of its own:
// the parameters use it under their Unicode-map-cache mutex.
class UnicodeMapCache {
public:
  UnicodeMapCache();
  ~UnicodeMapCache();
  UnicodeMapCache(const UnicodeMapCache &) = delete;
  UnicodeMapCache &operator=(const UnicodeMapCache &) = delete;

  // The map with one reference for the caller, parsed on a miss; or NULL.
  UnicodeMap *getUnicodeMap(GString *encodingName);

private:
  static constexpr int cacheSize = 4;
  RefPtr<UnicodeMap> cache[cacheSize]; // most recently used first
};

// The encoders of the built-in function maps.
int mapUTF8(unsigned int u, char *buf, int bufSize);
int mapUCS2(unsigned int u, char *buf, int bufSize);
int mapUCS2LE(unsigned int u, char *buf, int bufSize);
