/*
 * Maps character codes, CIDs or Unicode values to Unicode text, and back by search. One-character
 * results sit in a flat table indexed by code, where 0 means unmapped; longer results, and codes
 * beyond the table's limit, go to a list of sequences with an index by code. Lookups try the table
 * first, so storing a sequence must also clear the table entry. The parsers feed both stores
 * through growTable, addMapping and addSequence, while an object without a table is the identity.
 * Objects are reference counted, and a small cache finds them again by tag.
 */
#include "pdf/font/CharCodeToUnicode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pdf/config/GlobalParams.h"
#include "pdf/config/ResourceFile.h"
#include "pdf/font/PSTokenizer.h"
#include "text/WideString.h"
#include "util/CharClass.h"
#include "util/Error.h"
#include "util/GString.h"
#include "util/gfile.h"
#include "util/gmem.h"

namespace {

constexpr int maxTokenLength = 256;
// Codes above this are ignored.
constexpr unsigned int maxCode = 0xffffff;
// Table lengths: codes of a document's CMaps (and CIDs) stay below 64 K;
// Unicode-to-Unicode files may name any code point.
constexpr unsigned int maxDocTableLen = 0x10000;
// One more than U+10FFFF, the last Unicode code point.
constexpr unsigned int maxUnicodeTableLen = 0x110000;
// Nested usecmap files of ToUnicode CMaps.
constexpr int maxUseCMapDepth = 8;
// Codes the bfrange entries of one CMap (with its usecmap files) may fill:
// four full 16-bit tables. A real map fills each of its 64 K codes about
// once; a damaged one of many full ranges would otherwise spend minutes and
// hundreds of megabytes.
constexpr long long maxRangeCodes = 4LL << 16;

// A read position over a borrowed string, which must outlive the parse.
struct StringSource {
  GString *s;
  int pos;
};

int getCharFromString(void *data) {
  auto *src = static_cast<StringSource *>(data);
  if (src->pos >= src->s->getLength()) {
    return -1;
  }
  // The cast keeps a byte 0xff apart from the -1 that signals the end.
  return static_cast<unsigned char>(src->s->getChar(src->pos++));
}

int getCharFromFile(void *data) { return fgetc(static_cast<FILE *>(data)); }

// n hexadecimal digits as a value; false for a bad digit.
bool parseHex(const char *s, int n, unsigned int *val) {
  // Callers pass at most 8 digits; more would push the leading ones out of the 32-bit value.
  unsigned int x = 0;
  for (int i = 0; i < n; ++i) {
    int d = hexValue(s[i]);
    if (d < 0) {
      return false;
    }
    x = (x << 4) | static_cast<unsigned int>(d);
  }
  *val = x;
  return true;
}

// "<digits>": the digits and their count, when the token has that form.
bool hexToken(const char *tok, int len, const char **digits, int *n) {
  // The digits are neither copied nor checked: *digits points into the token buffer and holds only
  // until the next token is read there. "<>" passes with a count of 0, so callers deal with empty
  // strings themselves.
  if (len < 2 || tok[0] != '<' || tok[len - 1] != '>') {
    return false;
  }
  *digits = tok + 1;
  *n = len - 2;
  return true;
}

// A code from a hexadecimal token (1 to 8 valid digits).
bool hexCode(const char *tok, int len, unsigned int *code) {
  const char *digits;
  int n;
  return hexToken(tok, len, &digits, &n) && n > 0 && n <= 8 && parseHex(digits, n, code);
}

} // namespace

//------------------------------------------------------------------------

CharCodeToUnicode *CharCodeToUnicode::makeIdentityMapping() { return new CharCodeToUnicode(); }

// toUnicode must have 256 entries; they are copied, and the caller keeps its array.
CharCodeToUnicode *CharCodeToUnicode::make8BitToUnicode(const unsigned int *toUnicode) {
  auto *ctu = new CharCodeToUnicode(nullptr, 256, maxDocTableLen);
  memcpy(ctu->map, toUnicode, 256 * sizeof(unsigned int));
  return ctu;
}

// All len entries start unmapped. setMapping can fill only these, as it never enlarges the table.
CharCodeToUnicode *CharCodeToUnicode::makeTable(unsigned int len) {
  return new CharCodeToUnicode(nullptr, len, std::max(len, maxDocTableLen));
}

// Starts with an empty table that grows as codes appear. The result is never NULL: a damaged CMap
// just yields fewer mappings.
CharCodeToUnicode *CharCodeToUnicode::parseCMap(GString *buf, int nBits) {
  auto *ctu = new CharCodeToUnicode(nullptr, 0, maxDocTableLen);
  StringSource src{buf, 0};
  long long budget = maxRangeCodes;
  ctu->parseCMap1(&getCharFromString, &src, nBits, 0, &budget);
  return ctu;
}

CharCodeToUnicode *CharCodeToUnicode::parseCMap(FILE *f, int nBits) {
  auto *ctu = new CharCodeToUnicode(nullptr, 0, maxDocTableLen);
  long long budget = maxRangeCodes;
  ctu->parseCMap1(&getCharFromFile, f, nBits, 0, &budget);
  return ctu;
}

CharCodeToUnicode *CharCodeToUnicode::parseCIDToUnicode(GString *fileName, GString *collection) {
  FILE *f = openResourceFile(fileName->getCString(), "r");
  if (!f) {
    error(errIO, -1, "Couldn't open cidToUnicode file '{0:t}'", fileName);
    return nullptr;
  }
  auto *ctu = new CharCodeToUnicode(collection->copy(), 0, maxDocTableLen);
  char buf[64];
  unsigned int cid = 0;
  while (getLine(buf, sizeof(buf), f)) {
    if (cid >= maxDocTableLen) {
      error(errSyntaxWarning, -1, "Too many entries in cidToUnicode file '{0:t}'", fileName);
      break;
    }
    unsigned int u = 0;
    char *p = buf;
    while (*p == ' ' || *p == '\t') ++p;
    int n = 0;
    while (hexValue(p[n]) >= 0 && n < 8) ++n;
    if (n > 0) {
      parseHex(p, n, &u);
    }
    // A blank or unreadable line leaves u at 0: the CID stays unmapped but is still counted, which
    // keeps the following lines aligned.
    if (u) {
      ctu->growTable(cid);
      ctu->map[cid] = u;
    }
    ++cid;
  }
  fclose(f);
  return ctu;
}

// Each line holds a code and its replacement characters, all in hexadecimal: "fb01 66 69" maps
// U+FB01 to the two characters f and i. The file name serves as the tag.
CharCodeToUnicode *CharCodeToUnicode::parseUnicodeToUnicode(GString *fileName) {
  FILE *f = openResourceFile(fileName->getCString(), "r");
  if (!f) {
    error(errIO, -1, "Couldn't open unicodeToUnicode file '{0:t}'", fileName);
    return nullptr;
  }
  auto *ctu = new CharCodeToUnicode(fileName->copy(), 0, maxUnicodeTableLen);
  char buf[256];
  int line = 0;
  while (getLine(buf, sizeof(buf), f)) {
    ++line;
    char *ctx = nullptr;
    char *tok = strtok_s(buf, " \t\r\n", &ctx);
    if (!tok) {
      continue;
    }
    unsigned int code;
    unsigned int u[maxUnicodeString];
    int n = 0;
    // Tokens are limited to 8 digits before parsing, so that values fit in 32 bits.
    bool ok = strlen(tok) <= 8 && parseHex(tok, static_cast<int>(strlen(tok)), &code);
    while (ok && (tok = strtok_s(nullptr, " \t\r\n", &ctx)) && n < maxUnicodeString) {
      ok = strlen(tok) <= 8 && parseHex(tok, static_cast<int>(strlen(tok)), &u[n++]);
    }
    if (!ok || n == 0 || code > maxCode) {
      error(errSyntaxWarning, -1, "Bad line ({0:d}) in unicodeToUnicode file '{1:t}'", line, fileName);
      continue;
    }
    if (n == 1 && code < ctu->maxMapLen) {
      ctu->growTable(code);
      ctu->map[code] = u[0];
    } else {
      // A value left from an earlier line would hide the sequence from mapToUnicode.
      if (code < ctu->mapLen) {
        ctu->map[code] = 0;
      }
      ctu->addSequence(code, u, n);
    }
  }
  fclose(f);
  return ctu;
}

CharCodeToUnicode::CharCodeToUnicode()
    : tag(nullptr), map(nullptr), mapLen(0), maxMapLen(0), wordBreak(-1), refCnt(1) {}

CharCodeToUnicode::CharCodeToUnicode(GString *tagA, unsigned int mapLenA, unsigned int maxMapLenA)
    : tag(tagA), map(nullptr), mapLen(mapLenA), maxMapLen(maxMapLenA), wordBreak(-1), refCnt(1) {
  // A table is always present (possibly empty) except for the identity.
  map = static_cast<unsigned int *>(gmallocn(mapLen > 0 ? static_cast<int>(mapLen) : 1, sizeof(unsigned int)));
  // Even a table of length 0 gets one allocated entry, because a NULL map means identity
  // throughout this class.
  memset(map, 0, (mapLen > 0 ? mapLen : 1) * sizeof(unsigned int));
}

CharCodeToUnicode::~CharCodeToUnicode() {
  delete tag;
  gfree(map);
}

// The copy has no tag, a reference count of 1 and an undecided word break answer. The sequence
// index can be copied as it is, since it holds positions rather than pointers.
CharCodeToUnicode *CharCodeToUnicode::copy() const {
  if (!map) {
    return makeIdentityMapping();
  }
  auto *ctu = new CharCodeToUnicode(nullptr, mapLen, maxMapLen);
  if (mapLen) {
    memcpy(ctu->map, map, mapLen * sizeof(unsigned int));
  }
  ctu->sMap = sMap;
  ctu->sMapIndex = sMapIndex;
  return ctu;
}

// Leaves this object alone and returns a changed copy. Values for which remap gives no result are
// kept, and an identity map is returned as identity.
CharCodeToUnicode *CharCodeToUnicode::remapped(CharCodeToUnicode *remap) const {
  CharCodeToUnicode *ctu = copy();
  if (!ctu->map) {
    return ctu;
  }
  unsigned int u[maxUnicodeString];
  for (unsigned int c = 0; c < ctu->mapLen; ++c) {
    if (!ctu->map[c]) {
      continue;
    }
    int n = remap->mapToUnicode(ctu->map[c], u, maxUnicodeString);
    if (n == 1) {
      ctu->map[c] = u[0];
    } else if (n > 1) {
      // One character became several, so the entry moves from the table to the sequences.
      ctu->map[c] = 0;
      ctu->addSequence(c, u, n);
    }
  }
  for (CharCodeToUnicodeString &s : ctu->sMap) {
    // Built in a separate buffer, because a replacement can be longer than the character it
    // replaces and would overwrite characters not yet read. The result is cut at maxUnicodeString.
    unsigned int out[maxUnicodeString];
    int len = 0;
    for (int j = 0; j < s.len && len < maxUnicodeString; ++j) {
      int n = remap->mapToUnicode(s.u[j], u, maxUnicodeString);
      if (n == 0) {
        out[len++] = s.u[j];
      }
      for (int k = 0; k < n && len < maxUnicodeString; ++k) {
        out[len++] = u[k];
      }
    }
    memcpy(s.u, out, static_cast<size_t>(len) * sizeof(unsigned int));
    s.len = len;
  }
  return ctu;
}

void CharCodeToUnicode::incRefCnt() { refCnt.inc(); }

void CharCodeToUnicode::decRefCnt() {
  if (refCnt.dec() == 0) delete this;
}

bool CharCodeToUnicode::isShared() { return refCnt.get() > 1; }

// An untagged map matches nothing, so a cache cannot return it.
bool CharCodeToUnicode::match(GString *tagA) const { return tag && !tag->cmp(tagA); }

// Takes ownership of tagA; the old tag is deleted.
void CharCodeToUnicode::setTag(GString *tagA) {
  delete tag;
  tag = tagA;
}

// Reads the CMap on top of the present table, so its one-character entries replace those already
// there. The range budget starts afresh for this call.
void CharCodeToUnicode::mergeCMap(GString *buf, int nBits) {
  StringSource src{buf, 0};
  long long budget = maxRangeCodes;
  parseCMap1(&getCharFromString, &src, nBits, 0, &budget);
}

// Keeps the last two tokens in tok1 and tok2, as operators follow their operands. Files named by
// usecmap are read recursively into the same object, with depth one higher and the same budget, so
// splitting ranges over several files does not raise the limit.
void CharCodeToUnicode::parseCMap1(int (*getCharFunc)(void *), void *data, int nBits, int depth,
                                   long long *rangeBudget) {
  if (!map) {
    return;
  }
  unsigned int maxCodeA = nBits == 8 ? 0xff : 0xffff;
  PSTokenizer pst(getCharFunc, data);
  char tok1[maxTokenLength], tok2[maxTokenLength], tok3[maxTokenLength];
  int n1, n2, n3;
  pst.getToken(tok1, sizeof(tok1), &n1);
  while (pst.getToken(tok2, sizeof(tok2), &n2)) {
    if (!strcmp(tok2, "usecmap")) {
      if (tok1[0] == '/') {
        GString name(tok1 + 1);
        bool done = false;
        // "Adobe-Japan1-UCS2" loses its last five characters and leaves the collection
        // "Adobe-Japan1", whose CID table is then appended. If there is no such table, the name is
        // tried as a file.
        if (name.getLength() > 5 && strstr(name.getCString(), "-UCS2")) {
          GString collection(name.getCString(), name.getLength() - 5);
          if (RefPtr<CharCodeToUnicode> ctu =
                  adoptRef(globalParams ? globalParams->getCIDToUnicode(&collection) : nullptr)) {
            append(ctu.get());
            done = true;
          }
        }
        if (!done) {
          FILE *f = globalParams ? globalParams->findToUnicodeFile(&name) : nullptr;
          if (!f) {
            error(errSyntaxError, -1, "Couldn't find ToUnicode CMap file for '{0:t}'", &name);
          } else if (depth >= maxUseCMapDepth) {
            // The file was already opened by the lookup, so it has to be closed on this path too.
            error(errSyntaxError, -1, "Too many nested usecmap files in ToUnicode CMap ('{0:t}')", &name);
            fclose(f);
          } else {
            parseCMap1(&getCharFromFile, f, nBits, depth + 1, rangeBudget);
            fclose(f);
          }
        }
      }
      pst.getToken(tok1, sizeof(tok1), &n1);
    } else if (!strcmp(tok2, "beginbfchar")) {
      while (pst.getToken(tok1, sizeof(tok1), &n1)) {
        if (!strcmp(tok1, "endbfchar")) {
          break;
        }
        if (!pst.getToken(tok2, sizeof(tok2), &n2) || !strcmp(tok2, "endbfchar")) {
          error(errSyntaxWarning, -1, "Illegal entry in bfchar block in ToUnicode CMap");
          break;
        }
        unsigned int code;
        const char *digits;
        int nDigits;
        if (!hexCode(tok1, n1, &code) || !hexToken(tok2, n2, &digits, &nDigits)) {
          error(errSyntaxWarning, -1, "Illegal entry in bfchar block in ToUnicode CMap");
          continue;
        }
        // Reported only: the entry still goes to addMapping, which has its own limit, maxCode.
        if (code > maxCodeA) {
          error(errSyntaxWarning, -1, "Invalid entry in bfchar block in ToUnicode CMap");
        }
        addMapping(code, digits, nDigits, 0);
      }
      pst.getToken(tok1, sizeof(tok1), &n1);
    } else if (!strcmp(tok2, "beginbfrange")) {
      while (pst.getToken(tok1, sizeof(tok1), &n1)) {
        if (!strcmp(tok1, "endbfrange")) {
          break;
        }
        if (!pst.getToken(tok2, sizeof(tok2), &n2) || !strcmp(tok2, "endbfrange") ||
            !pst.getToken(tok3, sizeof(tok3), &n3) || !strcmp(tok3, "endbfrange")) {
          error(errSyntaxWarning, -1, "Illegal entry in bfrange block in ToUnicode CMap");
          break;
        }
        unsigned int low, high;
        if (!hexCode(tok1, n1, &low) || !hexCode(tok2, n2, &high)) {
          error(errSyntaxWarning, -1, "Illegal entry in bfrange block in ToUnicode CMap");
          continue;
        }
        // Cuts the range to the codes the font can have: with 8 bits, <20> <1ff> becomes
        // 0x20..0xff. This also bounds the loop below, whose counter could not pass the largest
        // 32-bit value.
        if (low > maxCodeA || high > maxCodeA) {
          error(errSyntaxWarning, -1, "Invalid entry in bfrange block in ToUnicode CMap");
          if (low > maxCodeA) low = maxCodeA;
          if (high > maxCodeA) high = maxCodeA;
        }
        const char *digits;
        int nDigits;
        if (!strcmp(tok3, "[")) {
          unsigned int code = low;
          // One string per code, in order. Reading goes on to "]" even after the range is full, so
          // that leftover strings are not taken for the next entry. Such lists are not charged to
          // the budget, since each code costs a token of input.
          while (pst.getToken(tok3, sizeof(tok3), &n3) && strcmp(tok3, "]")) {
            if (code > high) {
              continue; // read past the range: dropped
            }
            if (hexToken(tok3, n3, &digits, &nDigits)) {
              addMapping(code, digits, nDigits, 0);
            } else {
              error(errSyntaxWarning, -1, "Illegal entry in bfrange block in ToUnicode CMap");
            }
            // Advances after a bad element too, so the later strings keep their codes.
            ++code;
          }
        } else if (hexToken(tok3, n3, &digits, &nDigits)) {
          const long long count = high >= low ? static_cast<long long>(high - low) + 1 : 0;
          // A full range <0000> <ffff> costs 65536 codes, so four of them use up the budget and a
          // fifth is refused whole. The value -1 then marks the overrun as reported, and later
          // ranges are skipped without a message.
          if (count > *rangeBudget) {
            if (*rangeBudget >= 0) {
              error(errSyntaxWarning, -1, "Too many codes in bfrange blocks of ToUnicode CMap; the rest are ignored");
            }
            *rangeBudget = -1;
            continue;
          }
          *rangeBudget -= count;
          for (unsigned int code = low; code <= high; ++code) {
            // The offset makes destinations count up: <20> <22> <0041> gives 0x41, 0x42 and 0x43.
            addMapping(code, digits, nDigits, static_cast<int>(code - low));
          }
        } else {
          error(errSyntaxWarning, -1, "Illegal entry in bfrange block in ToUnicode CMap");
        }
      }
      pst.getToken(tok1, sizeof(tok1), &n1);
    } else {
      strcpy(tok1, tok2);
      n1 = n2;
    }
  }
}

// Makes map[code] valid; code must be below maxMapLen, as the new length is cut to that. The
// length doubles or, for a distant code, goes to the next multiple of 256 above it: from 256
// entries, code 300 gives 512 and code 0x1234 gives 0x1300. It may move the table, so no pointer
// into it can be kept across the call.
void CharCodeToUnicode::growTable(unsigned int code) {
  if (code < mapLen) {
    return;
  }
  unsigned int newLen = mapLen ? 2 * mapLen : 256;
  if (code >= newLen) {
    newLen = (code + 256) & ~0xffu;
  }
  if (newLen > maxMapLen) {
    newLen = maxMapLen;
  }
  map = static_cast<unsigned int *>(greallocn(map, static_cast<int>(newLen), sizeof(unsigned int)));
  // The memory added by greallocn is cleared, because 0 means unmapped.
  memset(map + mapLen, 0, (newLen - mapLen) * sizeof(unsigned int));
  mapLen = newLen;
}

// The first sequence for a code wins and later ones are ignored; setMapping and append replace an
// existing one explicitly. Entries are only added at the end of sMap, which keeps the positions in
// the index valid.
void CharCodeToUnicode::addSequence(unsigned int c, const unsigned int *u, int len) {
  if (!sMapIndex.emplace(c, sMap.size()).second) {
    return;
  }
  CharCodeToUnicodeString s{};
  s.c = c;
  s.len = len > maxUnicodeString ? maxUnicodeString : len;
  memcpy(s.u, u, static_cast<size_t>(s.len) * sizeof(unsigned int));
  sMap.push_back(s);
}

// The pointer goes into sMap and may dangle once another sequence is added.
const CharCodeToUnicodeString *CharCodeToUnicode::findSequence(unsigned int c) const {
  const auto it = sMapIndex.find(c);
  return it == sMapIndex.end() ? nullptr : &sMap[it->second];
}

// uStr is n hexadecimal digits without brackets, and offset is the distance from the start of a
// range. Up to four digits are one value; longer strings are UTF-16 and may give several
// characters.
void CharCodeToUnicode::addMapping(unsigned int code, const char *uStr, int n, int offset) {
  if (!map || code > maxCode || n <= 0) {
    return;
  }
  if (n <= 4) {
    unsigned int u;
    if (!parseHex(uStr, n, &u)) {
      error(errSyntaxWarning, -1, "Illegal entry in ToUnicode CMap");
      return;
    }
    u += static_cast<unsigned int>(offset);
    if (code < maxMapLen) {
      growTable(code);
      map[code] = u;
    } else {
      // Codes outside the table's reach are kept as sequences of length 1, which mapFromUnicode
      // also searches.
      addSequence(code, &u, 1);
    }
    return;
  }
  // The groups of four digits are UTF-16 units: a surrogate pair is one
  // character beyond U+FFFF.
  const int nUnits = std::min(n / 4, 2 * maxUnicodeString);
  // Twice maxUnicodeString, because each character may take two units.
  unsigned int units[2 * maxUnicodeString];
  for (int j = 0; j < nUnits; ++j) {
    if (!parseHex(uStr + 4 * j, 4, &units[j])) {
      error(errSyntaxWarning, -1, "Illegal entry in ToUnicode CMap");
      return;
    }
  }
  unsigned int u[maxUnicodeString];
  int len = 0;
  for (int j = 0; j < nUnits && len < maxUnicodeString; ++j) {
    const unsigned int hi = units[j];
    // D83D followed by DE00 becomes the single character U+1F600. A surrogate without its partner
    // is stored unchanged.
    if (isHighSurrogate(hi) && j + 1 < nUnits && isLowSurrogate(units[j + 1])) {
      u[len++] = combineSurrogates(hi, units[++j]);
    } else {
      u[len++] = hi;
    }
  }
  // Only the last character counts up: <00660069> with offset 1 gives 0x66, 0x6a. More than four
  // digits make at least one unit, so len is not 0 here.
  u[len - 1] += static_cast<unsigned int>(offset);
  if (len == 1 && code < maxMapLen) {
    growTable(code);
    map[code] = u[0];
    return;
  }
  if (code < maxMapLen) {
    growTable(code);
    // Cleared so that lookups fall through to the sequence.
    map[code] = 0;
  }
  addSequence(code, u, len);
}

// Codes outside the present table are ignored rather than growing it. Unlike addSequence, this
// replaces a sequence the code already has.
void CharCodeToUnicode::setMapping(unsigned int c, unsigned int *u, int len) {
  if (!map || c >= mapLen || len < 1) {
    return;
  }
  if (len == 1) {
    map[c] = u[0];
    return;
  }
  map[c] = 0;
  const auto it = sMapIndex.find(c);
  if (it == sMapIndex.end()) {
    addSequence(c, u, len);
    return;
  }
  CharCodeToUnicodeString &s = sMap[it->second];
  s.len = len > maxUnicodeString ? maxUnicodeString : len;
  memcpy(s.u, u, static_cast<size_t>(s.len) * sizeof(unsigned int));
}

// Lays ctu over this map: its whole table is copied, unmapped entries included, and its sequences
// replace those of the same codes. Entries beyond the length of ctu's table are kept.
void CharCodeToUnicode::append(CharCodeToUnicode *ctu) {
  if (!map || !ctu->map) {
    return;
  }
  // Raised before growing, as growTable would otherwise stop at the old limit and the copy below
  // would run past the table.
  if (ctu->maxMapLen > maxMapLen) {
    maxMapLen = ctu->maxMapLen;
  }
  if (ctu->mapLen > mapLen) {
    growTable(ctu->mapLen - 1);
  }
  memcpy(map, ctu->map, ctu->mapLen * sizeof(unsigned int));
  for (const CharCodeToUnicodeString &s : ctu->sMap) {
    const auto it = sMapIndex.find(s.c);
    if (it == sMapIndex.end()) {
      addSequence(s.c, s.u, s.len);
    } else {
      sMap[it->second] = s;
    }
  }
}

// Fills gaps in the table from ctu, in contrast to append: nonzero entries are kept, and ctu's
// sequences are not taken over.
void CharCodeToUnicode::mergeCIDToUnicode(CharCodeToUnicode *ctu) {
  if (!map || !ctu->map) {
    return;
  }
  if (ctu->mapLen > mapLen) {
    growTable(ctu->mapLen - 1);
  }
  // growTable stops at maxMapLen, so this table can still be the shorter one.
  unsigned int n = mapLen < ctu->mapLen ? mapLen : ctu->mapLen;
  for (unsigned int c = 0; c < n; ++c) {
    if (!map[c]) {
      map[c] = ctu->map[c];
    }
  }
}

// Returns the number of characters written to u, at most size; a longer sequence is cut. 0 means
// that the code is unmapped or that size leaves no room.
int CharCodeToUnicode::mapToUnicode(unsigned int c, unsigned int *u, int size) const {
  if (size < 1) {
    return 0;
  }
  if (!map) {
    u[0] = c;
    return 1;
  }
  if (c < mapLen && map[c]) {
    u[0] = map[c];
    return 1;
  }
  if (const CharCodeToUnicodeString *s = findSequence(c)) {
    const int n = s->len < size ? s->len : size;
    memcpy(u, s->u, static_cast<size_t>(n) * sizeof(unsigned int));
    return n;
  }
  return 0;
}

// A linear search that returns the lowest matching code in the table, then the first matching
// sequence, or 0xffffffff when there is none. An identity map can answer for single characters
// only.
unsigned int CharCodeToUnicode::mapFromUnicode(const unsigned int *u, int len) const {
  if (!map) {
    return len == 1 ? u[0] : 0xffffffff;
  }
  if (len == 1) {
    for (unsigned int c = 0; c < mapLen; ++c) {
      if (map[c] == u[0]) {
        return c;
      }
    }
  }
  for (const CharCodeToUnicodeString &s : sMap) {
    if (s.len == len && !memcmp(s.u, u, static_cast<size_t>(len) * sizeof(unsigned int))) {
      return s.c;
    }
  }
  return 0xffffffff;
}

// Worked out once under the lock and then kept in wordBreak, where -1 means not yet known, so the
// table should be complete before the first call. Maps with kana or Bopomofo but no Hangul answer
// false; the others, including identity and empty maps, answer true. Only the table is examined,
// not the sequences.
bool CharCodeToUnicode::needsWordBreak() {
  std::lock_guard<std::mutex> lock(mutex);
  if (wordBreak >= 0) {
    return wordBreak != 0;
  }
  int answer = 1;
  if (map && mapLen > 0) {
    bool kana = false;
    for (unsigned int c = 0; c < mapLen; ++c) {
      unsigned int v = map[c];
      // Unmapped entries, control characters and the space say nothing about the script.
      if (v <= 0x20) {
        continue;
      }
      unsigned int u = v & 0xffff;
      // Hangul settles the matter even if kana was seen before, as Korean fonts often contain kana
      // too; hence the reset and the early end.
      if ((u >= 0xac00 && u <= 0xd7af) || ((u >> 8) & 0xff) == 0x11 || (u >= 0x3130 && u <= 0x318f)) {
        kana = false;
        break;
      }
      if ((u >= 0x3040 && u <= 0x30ff) || (u >= 0x31f0 && u <= 0x31ff) || (u >= 0x3100 && u <= 0x312f) ||
          (u >= 0x31a0 && u <= 0x31bf) || (u >= 0xff66 && u <= 0xffef)) {
        kana = true;
      }
    }
    answer = kana ? 0 : 1;
  }
  wordBreak = answer;
  return answer != 0;
}

//------------------------------------------------------------------------

CharCodeToUnicodeCache::CharCodeToUnicodeCache(int sizeA)
    : size(sizeA > 0 ? sizeA : 1), cache(new RefPtr<CharCodeToUnicode>[size]) {}

CharCodeToUnicodeCache::~CharCodeToUnicodeCache() {}

// A hit moves to the front and the earlier slots shift back by one, so the last slot holds the map
// unused for longest. The caller receives a reference of its own.
CharCodeToUnicode *CharCodeToUnicodeCache::getCharCodeToUnicode(GString *tag) {
  for (int i = 0; i < size; ++i) {
    if (cache[i] && cache[i]->match(tag)) {
      std::rotate(&cache[0], &cache[i], &cache[i + 1]);
      return newRef(cache[0].get());
    }
  }
  return nullptr;
}

void CharCodeToUnicodeCache::add(CharCodeToUnicode *ctu) {
  // Brings the last slot to the front, where the assignment drops its old map. The size is at
  // least 1, so that slot exists; with size 1 the rotation does nothing and the only entry is
  // replaced.
  std::rotate(&cache[0], &cache[size - 1], &cache[size]);
  cache[0] = shareRef(ctu);
}
