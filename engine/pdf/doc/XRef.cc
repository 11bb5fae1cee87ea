#include "pdf/doc/XRef.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "pdf/core/Lexer.h"
#include "pdf/core/Parser.h"
#include "pdf/core/WriterHooks.h"
#include "pdf/doc/ObjectStream.h"
#include "pdf/doc/SortedLayoutHeader.h"
#include "pdf/stream/CStreamCache.h"
#include "pdf/stream/Stream.h"
#include "util/CharClass.h"
#include "util/Error.h"
#include "util/GString.h"
#include "util/SecureWipe.h"
#include "util/gfile.h"
#include "util/gmem.h"

namespace {

constexpr unsigned int unfilledOffset = 0xFFFFFFFFu;
constexpr XRefEntry unfilledEntry = {unfilledOffset, 0, xrefEntryFree, 0, 0, 0};
constexpr int xrefRecordSize = 20;
// Some writers end each entry with a single CR or LF.
constexpr int shortXRefRecordSize = 19;
constexpr int xrefRecordsPerBlock = 1024;
// Entries of a table of short records whose objects are looked at: all of
// them in a small table, else this many spread over it. A line-end
// conversion that made the entries short moved the objects after the first
// lines, so a spread catches it; a file read on demand must not fetch
// every object to open.
constexpr size_t maxShortRecordChecks = 64;
// An object header ("num gen obj") fits in this many bytes after the
// white space before it.
constexpr int objectHeaderBytes = 48;
// Object numbers above this are beyond any real file (it is the largest
// object number PDF writers are allowed to use).
constexpr int maxObjectNumberLimit = 8388607;
// A small file may still hold this many entries.
constexpr int minEntryRoom = 65536;
constexpr long long entriesPerFileByte = 16;
// The dense range of entries may always reach this far; beyond it, it grows
// only to twice the number of entries made, so that a file naming object
// 8,000,000, or spreading its objects thinly, costs few entries.
constexpr size_t minDenseRange = 1024;
constexpr int defaultObjStreamCacheCount = 40;
// Decoded bytes the cached object streams may stand for together when the
// settings give no limit (memory, or the spill file); the newest one always
// stays.
constexpr long objStreamCacheBytes = 64L << 20;
constexpr int maxFetchRecursion = 500;
// Object streams whose dictionaries need objects of other object streams,
// which need others in turn: real files never go deeper than one or two.
constexpr int maxObjStreamNesting = 8;
// The sorted-layout header lies within a file's first bytes.
constexpr int sortedHeaderBytes = 1024;

// A parser over the base stream from an absolute position on; without an
// XRef references stay unresolved. The parser owns its lexer, which owns the
// sub-stream.
std::unique_ptr<Parser> makeParserAt(XRef *xref, BaseStream *str, unsigned int pos, int allowStreams) {
  Object nullDict;
  BaseStream *sub = str->makeSubStream(pos, 0, 0, &nullDict);
  if (!sub) return nullptr;
  return std::make_unique<Parser>(xref, new Lexer(xref, sub), allowStreams);
}

// A copy of dict's entries in a new dictionary bound to xref, without the key
// skip (NULL: keep everything).
void copyDictTo(Object *dictObj, XRef *xref, const char *skip, Object *out) {
  Object result;
  result.initDict(xref);
  Dict *src = dictObj->getDict();
  for (int i = 0; i < src->getLength(); ++i) {
    const char *key = src->getKey(i);
    if (skip && !strcmp(key, skip)) continue;
    Object val;
    src->getValNF(i, &val);
    result.dictSet(key, &val);
  }
  *out = std::move(result);
}

// The length of the entries of the subsection that starts at the stream's
// position: 19 where the first entry ends with a single CR or LF followed
// by what comes after it (the next entry, a subsection header or
// "trailer"), else 20. The position is kept.
int subsectionRecordSize(BaseStream *str) {
  const unsigned int at = static_cast<unsigned int>(str->getPos());
  char rec[xrefRecordSize];
  int got = 0;
  while (got < xrefRecordSize) {
    int g = str->getBlock(rec + got, xrefRecordSize - got);
    if (g <= 0) break;
    got += g;
  }
  str->setPos(at);
  if (got == xrefRecordSize && (rec[18] == '\r' || rec[18] == '\n') &&
      !isPdfWhite(static_cast<unsigned char>(rec[19]))) {
    return shortXRefRecordSize;
  }
  return xrefRecordSize;
}

// Reads "digits" at p (below end) as a number; false when there are none
// or there are too many.
bool readDecimal(const char *&p, const char *end, long long *v) {
  const char *first = p;
  *v = 0;
  while (p < end && isDigit(*p) && p - first < 11) *v = *v * 10 + (*p++ - '0');
  return p > first && (p == end || !isDigit(*p));
}

} // namespace

//------------------------------------------------------------------------
// XRefPosSet: the positions of the sections already read.
//------------------------------------------------------------------------

class XRefPosSet {
public:
  // True when pos was not there before.
  bool add(unsigned int pos) {
    auto it = std::lower_bound(tab.begin(), tab.end(), pos);
    if (it != tab.end() && *it == pos) return false;
    if (tab.size() >= 0x3FFFFFFF) {
      error(errInternal, -1, "Integer overflow in XRefPosSet::add()");
      return false;
    }
    tab.insert(it, pos);
    return true;
  }
  bool check(unsigned int pos) const { return std::binary_search(tab.begin(), tab.end(), pos); }

private:
  std::vector<unsigned int> tab;
};

//------------------------------------------------------------------------
// XRef
//------------------------------------------------------------------------

XRef::XRef(BaseStream *strA, int reconstruct, char *tempDirA, int startXrefA,
           std::shared_ptr<const RebuiltTable> rebuilt)
    : str(strA), start(0), entriesMade(0), size(0), lastXRefNum(-1), maxEntries(minEntryRoom), rootNum(-1), rootGen(-1),
      ok(1), errCode(xrefErrNone), repaired(0), xrefStream(0), lastXRefPos(0), candidatesPending(0), trailerPos(0),
      objStrMaxCount(defaultObjStreamCacheCount), objStrMaxCost(objStreamCacheBytes), encrypted(0), permFlags(0xFFFC),
      ownerPasswordOk(0), keyLength(0), encVersion(0), encAlgorithm(cryptRC4), strAlgorithm(cryptRC4),
      tempDir(tempDirA ? new GString(tempDirA) : nullptr), optContent(nullptr), writer(nullptr), docMutex(nullptr),
      shadingCache(nullptr), patternCache(nullptr), colorSpaceCache(nullptr), extGStateCache(nullptr),
      xObjectCache(nullptr), functionCache(nullptr) {
  memset(fileKey, 0, sizeof(fileKey));
  createCaches();
  readSortedLayoutMark();
  init();

  if (reconstruct) {
    repaired = 1;
    if (!(rebuilt && takeRebuiltTable(*rebuilt)) && !constructXRef()) {
      ok = 0;
      errCode = xrefErrDamaged;
      return;
    }
    finishOpen();
    return;
  }

  unsigned int pos = startXrefA > 0 ? static_cast<unsigned int>(startXrefA) : getStartXref();
  if (pos == 0) {
    ok = 0;
    errCode = xrefErrDamaged;
    return;
  }
  if (!readChain(pos)) {
    errCode = xrefErrDamaged;
    return;
  }

  Object rootObj;
  if (trailerDict.isDict()) trailerDict.dictLookupNF("Root", &rootObj);
  if (!rootObj.isRef()) {
    error(errSyntaxError, -1, "No 'Root' reference in the trailer");
    repaired = 1;
    if (!constructXRef()) {
      ok = 0;
      errCode = xrefErrDamaged;
      return;
    }
  } else {
    rootNum = rootObj.getRefNum();
    rootGen = rootObj.getRefGen();
  }
  finishOpen();
}

XRef::~XRef() {
  secureWipe(fileKey, sizeof(fileKey));
  deleteCaches();
  clearObjectStreams();
  streamCache.reset();
  delete tempDir;
}

void XRef::init() {
  start = str->getStart();
  // Room for entries in proportion to the file: a row of a compressed xref
  // stream takes well under a byte of it (free rows compress to nearly
  // nothing), so allow 16 entries a byte.
  str->setPos(0, -1);
  long long fileEnd = str->getPos();
  streamLength = fileEnd;
  long long room = fileEnd > 0 ? fileEnd * entriesPerFileByte : 0;
  if (room < minEntryRoom) room = minEntryRoom;
  if (room > maxObjectNumberLimit + 1LL) room = maxObjectNumberLimit + 1LL;
  maxEntries = static_cast<int>(room);
  str->reset();
}

// Only a stream whose bytes arrive on demand gains from the layout, and its
// first block is always present. A length key that is not the stream's
// length means bytes were added or cut after the file was written.
void XRef::readSortedLayoutMark() {
  sortedLayout = 0;
  if (str->getKind() != strRangeDownload) return;
  char buf[sortedHeaderBytes];
  str->setPos(str->getStart());
  int n = 0;
  while (n < sortedHeaderBytes) {
    const int got = str->getBlock(buf + n, sortedHeaderBytes - n);
    if (got <= 0) break;
    n += got;
  }
  if (GetStartXRefFromSortedPDF(buf, n) <= 0) return;
  const int declared = GetIntValFromSortInfo(buf, n, "/LN ");
  if (declared > 0 && static_cast<unsigned>(declared) == str->getLength()) sortedLayout = 1;
}

void XRef::freeTable() {
  std::vector<XRefEntry>().swap(dense);
  sparse.clear();
  entriesMade = 0;
  size = 0;
  lastXRefNum = -1;
}

int XRef::finishOpen() {
  {
    std::lock_guard<std::recursive_mutex> guard(objStrMutex);
    makeStreamCache();
  }
  // Objects that a rebuild found in object streams: unencrypted files can
  // be read now; encrypted ones once the key is known.
  if (candidatesPending) {
    Object enc;
    if (trailerDict.isDict()) trailerDict.dictLookupNF("Encrypt", &enc);
    if (enc.isNull() || enc.isNone() || encrypted) readRepairedObjectStreams();
  }
  return ok;
}

int XRef::readChain(unsigned int pos) {
  XRefPosSet posSet;
  lastXRefPos = pos;
  while (readXRef(&pos, &posSet, 0)) {
  }
  if (!ok) errCode = xrefErrDamaged;
  return ok;
}

void XRef::setErrorCode(int code) {
  errCode = code;
  if (code) ok = 0;
}

XRefEntry *XRef::findEntry(int num) {
  if (num < 0) return nullptr;
  if (static_cast<size_t>(num) < dense.size()) return &dense[static_cast<size_t>(num)];
  auto it = sparse.find(num);
  return it == sparse.end() ? nullptr : &it->second;
}

int XRef::nextStoredNum(int num) const {
  const int n = num < 0 ? 0 : num + 1;
  if (n >= size) return -1;
  if (static_cast<size_t>(n) < dense.size()) return n;
  auto it = sparse.lower_bound(n);
  return it == sparse.end() || it->first >= size ? -1 : it->first;
}

XRefEntry *XRef::entryToFill(int num) {
  if (num < 0 || num > maxObjectNumberLimit) return nullptr;
  if (XRefEntry *e = findEntry(num)) return e;
  size_t held = dense.size() + sparse.size();
  size_t want = static_cast<size_t>(num) + 1;
  if (want <= std::max(minDenseRange, 2 * (entriesMade + 1)) &&
      sparse.size() + want <= static_cast<size_t>(maxEntries)) {
    dense.resize(want, unfilledEntry);
    // Entries kept in the map until now move into the grown range.
    while (!sparse.empty() && sparse.begin()->first < num) {
      dense[static_cast<size_t>(sparse.begin()->first)] = sparse.begin()->second;
      sparse.erase(sparse.begin());
    }
    ++entriesMade;
    if (num >= size) size = num + 1;
    return &dense[static_cast<size_t>(num)];
  }
  if (held >= static_cast<size_t>(maxEntries)) return nullptr;
  ++entriesMade;
  if (num >= size) size = num + 1;
  return &sparse.emplace(num, unfilledEntry).first->second;
}

unsigned int XRef::getStartXref() {
  char buf[1025];
  str->setPos(1024, -1);
  int n = 0;
  while (n < 1024) {
    int got = str->getBlock(buf + n, 1024 - n);
    if (got <= 0) break;
    n += got;
  }
  const char *kw = "startxref";
  int i = n - 9;
  while (i >= 0 && memcmp(buf + i, kw, 9)) --i;
  if (i < 0) {
    error(errSyntaxError, -1, "Couldn't find 'startxref'");
    return 0;
  }
  int p = i + 9;
  while (p < n && isPdfWhite(static_cast<unsigned char>(buf[p]))) ++p;
  unsigned int v = 0;
  while (p < n && isDigit(buf[p])) {
    unsigned int d = static_cast<unsigned int>(buf[p] - '0');
    if (v > (0xFFFFFFFFu - d) / 10) break;
    v = v * 10 + d;
    ++p;
  }
  // Offset 0 is the header, never a section.
  if (v == 0) error(errSyntaxError, -1, "Invalid 'startxref'");
  return v;
}

void XRef::reportNoEntry(int num, const char *where) {
  if (num < 0 || num > maxObjectNumberLimit) {
    error(errSyntaxError, -1, "Object number {0:d} in {1:s} out of range", num, where);
  } else {
    error(errSyntaxError, -1, "Too many entries in {0:s} for the size of the file", where);
  }
}

// One section at *pos; true when the chain goes on (with *pos replaced by
// the section's Prev). hybrid: only a cross-reference stream is accepted
// (the XRefStm of a table).
int XRef::readXRef(unsigned int *pos, XRefPosSet *posSet, int hybrid) {
  unsigned int offset = *pos;
  if (posSet->check(offset)) {
    // A /Prev (or /XRefStm) that comes back to a section already read, in
    // tables and streams alike.
    error(errSyntaxWarning, -1, "Infinite loop in xref table");
    return 0;
  }
  posSet->add(offset);

  char buf[101];
  str->setPos(start + offset);
  int n = 0;
  while (n < 100) {
    int got = str->getBlock(buf + n, 100 - n);
    if (got <= 0) break;
    n += got;
  }
  buf[n] = '\0';
  int i = 0;
  while (i < n && isPdfWhite(static_cast<unsigned char>(buf[i]))) ++i;

  if (!hybrid && i + 5 <= n && !memcmp(buf + i, "xref", 4) && isPdfWhite(static_cast<unsigned char>(buf[i + 4]))) {
    return readXRefTable(pos, offset + static_cast<unsigned>(i) + 5, posSet);
  }

  if (i < n && isDigit(buf[i])) {
    std::unique_ptr<Parser> parser = makeParserAt(nullptr, str, start + offset + static_cast<unsigned>(i), 1);
    if (parser) {
      Object o1, o2, o3, o4;
      parser->getObj(&o1);
      parser->getObj(&o2);
      parser->getObj(&o3);
      if (o1.isInt() && o2.isInt() && o3.isCmd("obj") && parser->getObj(&o4)->isStream()) {
        int more = readXRefStream(o4.getStream(), pos);
        return ok ? more : 0;
      }
    }
    error(errSyntaxError, -1, "Bad xref stream object at offset {0:ud}", offset);
  } else if (hybrid) {
    error(errSyntaxError, -1, "No xref stream at 'XRefStm' offset {0:ud}", offset);
  } else {
    error(errSyntaxError, -1, "No xref section at offset {0:ud}", offset);
  }
  ok = 0;
  return 0;
}

// Fails the read of a table with a message.
int XRef::xrefTableError(const char *msg) {
  error(errSyntaxError, -1, msg);
  ok = 0;
  return 0;
}

int XRef::readXRefTable(unsigned int *pos, unsigned int offset, XRefPosSet *posSet) {
  static const char eofInTable[] = "unexpected EOF in xref table";
  static const char badHeader[] = "Invalid xref subsection header";
  str->setPos(start + offset);
  // Every subsection of a section has entries of one length; those of a
  // table of short entries are checked against their objects at the end.
  int recordSize = 0;
  std::vector<ShortRecordEntry> shortEntries;
  int c;
  for (;;) {
    do {
      c = str->getChar();
    } while (c != EOF && isPdfWhite(c));
    if (c == 't') break;
    if (c == EOF) return xrefTableError(eofInTable);
    if (!isDigit(c)) return xrefTableError(badHeader);
    // Subsection header: first and count, decimal, each followed by white
    // space.
    long long first = 0, count = 0;
    while (isDigit(c)) {
      first = first * 10 + (c - '0');
      if (first > INT_MAX) return xrefTableError("Xref subsection out of range");
      c = str->getChar();
    }
    if (c == EOF) return xrefTableError(eofInTable);
    if (!isPdfWhite(c)) return xrefTableError(badHeader);
    do {
      c = str->getChar();
    } while (c != EOF && isPdfWhite(c));
    if (c == EOF) return xrefTableError(eofInTable);
    if (!isDigit(c)) return xrefTableError(badHeader);
    while (isDigit(c)) {
      count = count * 10 + (c - '0');
      if (count > INT_MAX) return xrefTableError("Xref subsection out of range");
      c = str->getChar();
    }
    if (c == EOF) return xrefTableError(eofInTable);
    if (!isPdfWhite(c)) return xrefTableError(badHeader);
    if (first + count > INT_MAX) return xrefTableError("Xref subsection out of range");
    if (count == 0) continue;
    while (isPdfWhite(str->lookChar())) str->getChar();
    const int size = subsectionRecordSize(str);
    if (recordSize && size != recordSize) return xrefTableError("Xref table mixes entries of 19 and 20 bytes");
    recordSize = size;

    int num = static_cast<int>(first);
    char block[xrefRecordSize * xrefRecordsPerBlock];
    for (long long done = 0; done < count;) {
      int k = static_cast<int>(std::min<long long>(count - done, xrefRecordsPerBlock));
      int want = k * recordSize;
      int got = 0;
      while (got < want) {
        int g = str->getBlock(block + got, want - got);
        if (g <= 0) break;
        got += g;
      }
      if (got < want) return xrefTableError(eofInTable);
      for (int r = 0; r < k; ++r) {
        const char *rec = block + r * recordSize;
        // A short entry's line end is its last byte; a space there would
        // leave the entry without one.
        bool good = rec[10] == ' ' && rec[16] == ' ' && (rec[17] == 'n' || rec[17] == 'f') &&
                    ((rec[18] == ' ' && recordSize == xrefRecordSize) || rec[18] == '\r' || rec[18] == '\n');
        unsigned long long off = 0;
        int gen = 0;
        for (int b = 0; b < 10 && good; ++b) {
          if ((good = isDigit(rec[b]))) off = off * 10 + static_cast<unsigned>(rec[b] - '0');
        }
        for (int b = 11; b < 16 && good; ++b) {
          if ((good = isDigit(rec[b]))) gen = gen * 10 + (rec[b] - '0');
        }
        if (!good) {
          error(errSyntaxError, -1, "Invalid xref entry for object {0:d}", num);
          ok = 0;
          return 0;
        }
        int type = rec[17] == 'n' ? xrefEntryUncompressed : xrefEntryFree;
        // Writers that number the free head as object 1: move the whole
        // subsection down by one.
        if (done == 0 && r == 0 && num == 1 && off == 0 && gen == 65535 && type == xrefEntryFree) {
          num = 0;
        }
        XRefEntry *ep = entryToFill(num);
        if (!ep) {
          reportNoEntry(num, "xref table");
          ok = 0;
          return 0;
        }
        XRefEntry &e = *ep;
        if (recordSize == shortXRefRecordSize && type == xrefEntryUncompressed) {
          shortEntries.push_back({num, gen, static_cast<unsigned int>(off)});
        }
        if (e.offset == unfilledOffset) {
          e.offset = static_cast<unsigned int>(off);
          e.gen = gen;
          e.type = type;
          e.flags = 0;
          e.numNew = 0;
          e.genNew = 0;
          if (num > lastXRefNum) lastXRefNum = num;
        }
        ++num;
      }
      done += k;
    }
  }

  if (!shortEntries.empty()) {
    const unsigned int resume = static_cast<unsigned int>(str->getPos());
    if (!shortRecordsLeadToObjects(shortEntries)) {
      return xrefTableError("Xref table of 19-byte entries whose offsets miss their objects");
    }
    str->setPos(resume);
  }

  // "trailer"
  char kw[6];
  for (int i = 0; i < 6; ++i) {
    int ch = str->getChar();
    if (ch == EOF) return xrefTableError(eofInTable);
    kw[i] = static_cast<char>(ch);
  }
  if (memcmp(kw, "railer", 6)) return xrefTableError("Missing 'trailer' after xref table");
  Object dict;
  {
    std::unique_ptr<Parser> parser = makeParserAt(nullptr, str, static_cast<unsigned>(str->getPos()), 1);
    if (parser) parser->getObj(&dict);
  }
  if (!dict.isDict()) return xrefTableError("Invalid trailer dictionary");

  int more = 0;
  Object prev;
  dict.dictLookupNF("Prev", &prev);
  if (prev.isInt() && prev.getInt() >= 0) {
    *pos = static_cast<unsigned int>(prev.getInt());
    more = 1;
  } else if (prev.isRef() && prev.getRefNum() >= 0) {
    *pos = static_cast<unsigned int>(prev.getRefNum());
    more = 1;
  } else if (!prev.isNull()) {
    error(errSyntaxWarning, -1, "Invalid 'Prev' in trailer ({0:s})", prev.getTypeName());
  }

  if (!trailerDict.isDict()) {
    copyDictTo(&dict, this, "Type", &trailerDict);
    xrefStream = 0;
  }

  // Hybrid file: the table's entries came first, so they win.
  Object xrefStm;
  dict.dictLookupNF("XRefStm", &xrefStm);
  if (xrefStm.isInt() && xrefStm.getInt() >= 0) {
    unsigned int stmPos = static_cast<unsigned int>(xrefStm.getInt());
    readXRef(&stmPos, posSet, 1);
    if (!ok) return 0;
  } else if (!xrefStm.isNull()) {
    error(errSyntaxWarning, -1, "Invalid 'XRefStm' in trailer ({0:s})", xrefStm.getTypeName());
  }
  return more;
}

bool XRef::shortRecordsLeadToObjects(const std::vector<ShortRecordEntry> &entries) {
  const size_t n = entries.size();
  const size_t checks = std::min(n, maxShortRecordChecks);
  for (size_t i = 0; i < checks; ++i) {
    // Spread from the first entry to the last.
    const ShortRecordEntry &e = entries[checks == 1 ? 0 : i * (n - 1) / (checks - 1)];
    if (!objectHeaderAt(e.offset, e.num, e.gen)) return false;
  }
  return true;
}

bool XRef::objectHeaderAt(unsigned int offset, int num, int gen) {
  if (offset > 0xFFFFFFFFu - start) return false;
  str->setPos(start + offset);
  char buf[objectHeaderBytes];
  int n = 0;
  // White space before the header, as a line end the offset points at.
  int ch = str->getChar();
  while (ch != EOF && isPdfWhite(ch) && n++ < objectHeaderBytes) ch = str->getChar();
  if (ch == EOF) return false;
  buf[0] = static_cast<char>(ch);
  n = 1;
  while (n < objectHeaderBytes) {
    int g = str->getBlock(buf + n, objectHeaderBytes - n);
    if (g <= 0) break;
    n += g;
  }
  const char *p = buf, *end = buf + n;
  long long v;
  if (!readDecimal(p, end, &v) || v != num) return false;
  if (p == end || !isPdfWhite(static_cast<unsigned char>(*p))) return false;
  while (p < end && isPdfWhite(static_cast<unsigned char>(*p))) ++p;
  if (!readDecimal(p, end, &v) || v != gen) return false;
  if (p == end || !isPdfWhite(static_cast<unsigned char>(*p))) return false;
  while (p < end && isPdfWhite(static_cast<unsigned char>(*p))) ++p;
  return end - p >= 3 && !memcmp(p, "obj", 3);
}

int XRef::readXRefStream(Stream *xrefStr, unsigned int *pos) {
  Dict *dict = xrefStr->getDict();
  if (!dict) return xrefTableError("Invalid xref stream dictionary");
  Object sizeObj;
  dict->lookupNF("Size", &sizeObj);
  if (!sizeObj.isInt() || sizeObj.getInt() < 0) return xrefTableError("Invalid 'Size' in xref stream");
  // The table is not sized from /Size: it grows with the entries actually
  // read, which the stream's data bounds.

  Object wObj;
  dict->lookupNF("W", &wObj);
  int w[3] = {-1, -1, -1};
  for (int i = 0; i < 3 && wObj.isArray() && i < wObj.arrayGetLength(); ++i) {
    Object wi;
    if (wObj.arrayGet(i, &wi)->isInt()) w[i] = wi.getInt();
  }
  if (w[0] < 0 || w[0] > 4 || w[1] < 0 || w[1] > 8 || w[2] < 0 || w[2] > 4 || w[0] + w[1] + w[2] == 0) {
    return xrefTableError("Invalid 'W' in xref stream");
  }

  xrefStr->reset();
  Object index;
  dict->lookupNF("Index", &index);
  if (index.isArray()) {
    for (int i = 0; i + 1 < index.arrayGetLength(); i += 2) {
      Object f, c;
      index.arrayGet(i, &f);
      index.arrayGet(i + 1, &c);
      if (!f.isInt() || !c.isInt() || f.getInt() < 0 || c.getInt() < 0 || f.getInt() > INT_MAX - c.getInt()) {
        xrefTableError("Invalid 'Index' in xref stream");
        break;
      }
      if (!readXRefStreamSection(xrefStr, w, f.getInt(), c.getInt())) break;
    }
  } else {
    readXRefStreamSection(xrefStr, w, 0, sizeObj.getInt());
  }
  xrefStr->close();
  if (!ok) return 0;

  int more = 0;
  Object prev;
  dict->lookupNF("Prev", &prev);
  if (prev.isInt() && prev.getInt() >= 0) {
    *pos = static_cast<unsigned int>(prev.getInt());
    more = 1;
  } else if (!prev.isNull()) {
    error(errSyntaxWarning, -1, "Invalid 'Prev' in xref stream ({0:s})", prev.getTypeName());
  }

  if (!trailerDict.isDict()) {
    Object d;
    d.initDict(dict);
    copyDictTo(&d, this, nullptr, &trailerDict);
    xrefStream = 1;
  }
  return more;
}

// Entries first .. first + n - 1; clears ok (with a message) on failure.
int XRef::readXRefStreamSection(Stream *xrefStr, const int *w, int first, int n) {
  for (int i = first; i < first + n; ++i) {
    unsigned long long f[3];
    for (int k = 0; k < 3; ++k) {
      f[k] = 0;
      for (int b = 0; b < w[k]; ++b) {
        int c = xrefStr->getChar();
        if (c == EOF) return xrefTableError("unexpected EOF in xref stream");
        f[k] = (f[k] << 8) | static_cast<unsigned>(c);
      }
    }
    unsigned long long type = w[0] == 0 ? 1 : f[0];
    if (type > 2) {
      error(errSyntaxError, -1, "Invalid entry type {0:ud} in xref stream", static_cast<unsigned int>(type));
      ok = 0;
      return 0;
    }
    XRefEntry *ep = entryToFill(i);
    if (!ep) {
      reportNoEntry(i, "xref stream");
      ok = 0;
      return 0;
    }
    XRefEntry &e = *ep;
    if (e.offset != unfilledOffset) continue;
    e.offset = static_cast<unsigned int>(f[1]);
    e.gen = static_cast<int>(static_cast<unsigned int>(f[2]));
    e.type = static_cast<int>(type);
    e.flags = 0;
    e.numNew = 0;
    e.genNew = 0;
    // A type 1 entry whose offset reads 0xFFFFFFFF would look unfilled.
    if (e.offset == unfilledOffset && type != xrefEntryFree) e.type = xrefEntryFree;
    if (i > lastXRefNum) lastXRefNum = i;
  }
  return 1;
}

//------------------------------------------------------------------------
// Fetching
//------------------------------------------------------------------------

namespace {

// Fetches in progress on this thread. A stream's dictionary is read while
// the stream is parsed (its /Length, filters and image size), so one fetch
// can start others: an object that reaches itself is a loop, and a chain of
// distinct objects, each looked up several times, could multiply without
// end. Both stop here.
struct FetchInProgress {
  const XRef *xref;
  int num;
};
thread_local std::vector<FetchInProgress> fetchStack;
thread_local long nestedFetches = 0;
// Far above what any real file needs within one outermost fetch.
constexpr long maxNestedFetches = 20000;

class FetchScope {
public:
  FetchScope(const XRef *xref, int num) {
    if (fetchStack.empty()) nestedFetches = 0;
    fetchStack.push_back({xref, num});
  }
  ~FetchScope() { fetchStack.pop_back(); }
  FetchScope(const FetchScope &) = delete;
  FetchScope &operator=(const FetchScope &) = delete;
};

bool fetchInProgress(const XRef *xref, int num) {
  for (const FetchInProgress &f : fetchStack) {
    if (f.xref == xref && f.num == num) return true;
  }
  return false;
}

// Where an entry's object lies: all that reading needs. A save rewrites the
// entry's other fields (the numbers it writes under) while other threads
// load pages, so reading copies only these.
struct EntryPlace {
  unsigned int offset;
  int gen;
  int type;
};

EntryPlace placeOf(const XRefEntry &e) { return {e.offset, e.gen, e.type}; }

} // namespace

Object *XRef::fetch(int num, int gen, Object *obj, int recursion) {
  if (fetchInProgress(this, num)) {
    error(errSyntaxError, -1, "Loop in object references at object {0:d}", num);
    return obj->initNull();
  }
  if (!fetchStack.empty() && ++nestedFetches > maxNestedFetches) {
    if (nestedFetches == maxNestedFetches + 1) {
      error(errSyntaxError, -1, "Too many nested object references at object {0:d}", num);
    }
    return obj->initNull();
  }
  FetchScope scope(this, num);
  if (writer) {
    const XRefEntry *w = getEntry(num);
    bool fromWriter = (num >= size && gen < 0) || (w && (w->flags & xrefFlagTouched));
    if (fromWriter) return writer->FetchAdded(num, gen, obj);
  }
  if (!ok || str->getLastError()) return obj->initNull();
  if (recursion > maxFetchRecursion) {
    error(errSyntaxError, -1, "References nested too deeply at object {0:d}", num);
    return obj->initNull();
  }
  const XRefEntry *ep = getEntry(num);
  if (!ep) return obj->initNull();
  const EntryPlace e = placeOf(*ep);
  if (e.type == xrefEntryCompressed) {
    const XRefEntry *se =
        e.offset <= static_cast<unsigned int>(INT_MAX) ? getEntry(static_cast<int>(e.offset)) : nullptr;
    if (!se || se->type != xrefEntryUncompressed) {
      error(errSyntaxError, -1, "Invalid object stream");
      return obj->initNull();
    }
    std::lock_guard<std::recursive_mutex> guard(objStrMutex);
    ObjectStream *os = getObjectStream(static_cast<int>(e.offset), recursion + 1);
    if (!os) return obj->initNull();
    int index = e.gen;
    if (index < 0 || index >= os->getNumObjects() || os->getObjNum(index) != num) {
      // Some writers give an index that disagrees with the stream's own
      // header, which names the object plainly.
      index = os->findObjNum(num);
      if (index < 0) {
        error(errSyntaxError, -1, "Object {0:d} is not at index {1:d} of object stream {2:d}", num, e.gen,
              static_cast<int>(e.offset));
        return obj->initNull();
      }
    }
    return os->getObject(index, num, obj);
  }
  if (e.type != xrefEntryUncompressed || e.gen != gen) return obj->initNull();

  FileParser parser = parseHeaderAt(num, gen, e.offset);
  if (!parser) return obj->initNull();
  Object result;
  parser->setStringAlgorithm(strAlgorithm);
  parser->getObj(&result, 0, encrypted ? fileKey : nullptr, encAlgorithm, keyLength, num, gen, recursion);
  *obj = std::move(result);
  return obj;
}

void XRef::setBaseStream(BaseStream *strA, unsigned int startA) {
  {
    // The kept parser reads the old stream.
    std::lock_guard<std::mutex> lock(idleParserMutex);
    idleParser.reset();
  }
  str = strA;
  start = startA;
}

void XRef::ParserReturn::operator()(Parser *p) const {
  std::unique_ptr<Parser> owned(p);
  if (xref->str->getKind() != strFile) return;
  std::lock_guard<std::mutex> lock(xref->idleParserMutex);
  if (!xref->idleParser) xref->idleParser = std::move(owned);
}

XRef::FileParser XRef::parserAt(unsigned int pos) {
  // Only a file is read through a kept parser: its sub-streams share the
  // file and see it replaced, where a memory stream's copy keeps the old
  // buffer.
  if (str->getKind() != strFile) return FileParser(makeParserAt(this, str, pos, 1).release(), ParserReturn{this});
  std::unique_ptr<Parser> p;
  {
    std::lock_guard<std::mutex> lock(idleParserMutex);
    p = std::move(idleParser);
  }
  if (p && p->restartAt(pos)) return FileParser(p.release(), ParserReturn{this});
  // A new parser's stream starts where the base stream starts, so that it
  // can later be moved anywhere in it.
  p = makeParserAt(this, str, str->getStart(), 1);
  if (!p || !p->restartAt(pos)) p = makeParserAt(this, str, pos, 1);
  return FileParser(p.release(), ParserReturn{this});
}

// A parser positioned after the header "num gen obj" at offset; NULL (with a
// message) when the header is not there.
XRef::FileParser XRef::parseHeaderAt(int num, int gen, unsigned int offset) {
  FileParser parser = parserAt(start + offset);
  Object o1, o2, o3;
  if (parser) {
    parser->getObj(&o1);
    parser->getObj(&o2);
    parser->getObj(&o3);
  }
  if (!o1.isInt() || o1.getInt() != num || !o2.isInt() || o2.getInt() != gen || !o3.isCmd("obj")) {
    error(errSyntaxError, -1, "Object {0:d} {1:d} is not at its xref offset {2:ud}", num, gen, offset);
    return FileParser(nullptr, ParserReturn{this});
  }
  return parser;
}

Object *XRef::fetchNoEnc(int num, int gen, Object *obj) {
  const XRefEntry *ep = ok ? getEntry(num) : nullptr;
  if (!ep || ep->type != xrefEntryUncompressed || ep->gen != gen) return obj->initNull();
  const EntryPlace e = placeOf(*ep);
  FileParser parser = parseHeaderAt(num, gen, e.offset);
  if (!parser) return obj->initNull();
  Object result;
  parser->getObj(&result, 0, nullptr, cryptRC4, 0, num, gen, 0);
  *obj = std::move(result);
  return obj;
}

bool XRef::isSelfDelimited(int num) {
  const XRefEntry *ep = ok && !str->getLastError() ? getEntry(num) : nullptr;
  if (!ep || ep->type != xrefEntryUncompressed || fetchInProgress(this, num)) return false;
  FetchScope scope(this, num);
  const EntryPlace e = placeOf(*ep);
  FileParser parser = parseHeaderAt(num, e.gen, e.offset);
  if (!parser) return false;
  // Strings need no decryption to be delimited.
  Object obj;
  parser->getObj(&obj, 0, nullptr, cryptRC4, 0, num, e.gen, 0);
  return parser->isSelfDelimited();
}

Object *XRef::fetchAt(unsigned int offset, Object *obj) {
  FileParser parser = parserAt(start + offset);
  if (!parser) return obj->initNull();
  Object o1, o2, o3, result;
  parser->getObj(&o1);
  parser->getObj(&o2);
  parser->getObj(&o3);
  if (o1.isInt() && o2.isInt() && o3.isCmd("obj")) {
    parser->setStringAlgorithm(strAlgorithm);
    parser->getObj(&result, 0, encrypted ? fileKey : nullptr, encAlgorithm, keyLength, o1.getInt(), o2.getInt(), 0);
  } else {
    error(errSyntaxError, -1, "No object at offset {0:ud}", offset);
    result.initNull();
  }
  *obj = std::move(result);
  return obj;
}

Object *XRef::getRefObj(int num, int gen, Object *obj) {
  const XRefEntry *e = getEntry(num);
  if (writer) {
    if ((num >= size && gen < 0) || (e && (e->flags & xrefFlagTouched))) {
      int g = gen;
      if (g < 0 && e) g = e->type == xrefEntryCompressed ? 0 : e->gen;
      return writer->GetRefObject(num, g, obj);
    }
  }
  if (gen < 0) gen = e && e->type == xrefEntryUncompressed ? e->gen : 0;
  return obj->initRef(num, gen);
}

Object *XRef::getDocInfo(Object *obj) {
  if (!trailerDict.isDict()) return obj->initNull();
  return trailerDict.dictLookup("Info", obj);
}

Object *XRef::getDocInfoNF(Object *obj) {
  if (!trailerDict.isDict()) return obj->initNull();
  return trailerDict.dictLookupNF("Info", obj);
}

//------------------------------------------------------------------------
// Object streams
//------------------------------------------------------------------------

CStreamCache *XRef::getStreamCache() {
  std::lock_guard<std::recursive_mutex> guard(objStrMutex);
  return streamCache.get();
}

void XRef::makeStreamCache() {
  if (streamCache) return;
  streamCache.reset(CStreamCache::CreateStreamCache(this));
  objStrMaxCount = streamCache->GetMaxStreams() > 0 ? streamCache->GetMaxStreams() : defaultObjStreamCacheCount;
  objStrMaxCost = streamCache->GetBlockCache() && streamCache->GetByteLimit() > 0 ? streamCache->GetByteLimit()
                                                                                  : objStreamCacheBytes;
}

// objStrMutex held.
ObjectStream *XRef::getObjectStream(int objStrNum, int recursion) {
  auto hit = std::find_if(objStrCache.begin(), objStrCache.end(), [objStrNum](const std::unique_ptr<ObjectStream> &c) {
    return c->getObjStrNum() == objStrNum;
  });
  if (hit != objStrCache.end()) {
    // Most recently used first.
    std::rotate(objStrCache.begin(), hit, hit + 1);
    return objStrCache.front().get();
  }
  // An object stream whose own dictionary needs an object stored inside it
  // (directly or through other object streams) can never be read.
  if (std::find(objStrBuilding.begin(), objStrBuilding.end(), objStrNum) != objStrBuilding.end()) {
    error(errSyntaxError, -1, "Object stream {0:d} depends on itself", objStrNum);
    return nullptr;
  }
  if (static_cast<int>(objStrBuilding.size()) >= maxObjStreamNesting) {
    error(errSyntaxError, -1, "Object streams nested too deeply at object {0:d}", objStrNum);
    return nullptr;
  }
  objStrBuilding.push_back(objStrNum);
  // Only a file without any trailer needs an object stream before the
  // table is complete.
  makeStreamCache();
  auto os = std::make_unique<ObjectStream>(this, objStrNum, recursion, streamCache.get());
  objStrBuilding.pop_back();
  if (!os->isOk()) return nullptr;
  objStrCache.insert(objStrCache.begin(), std::move(os));
  long total = 0;
  for (const auto &c : objStrCache) total += static_cast<long>(c->getCost());
  while (objStrCache.size() > 1 && (static_cast<int>(objStrCache.size()) > objStrMaxCount || total > objStrMaxCost)) {
    total -= static_cast<long>(objStrCache.back()->getCost());
    objStrCache.pop_back();
  }
  return objStrCache.front().get();
}

void XRef::readRepairedObjectStreams() {
  if (!candidatesPending) return;
  candidatesPending = 0;
  std::vector<Candidate> list;
  list.swap(candidates);
  std::lock_guard<std::recursive_mutex> guard(objStrMutex);
  for (const Candidate &c : list) {
    // Only the copy of the object stream that the table kept.
    const XRefEntry *se = getEntry(c.num);
    if (!se || se->type != xrefEntryUncompressed || se->offset != c.pos) continue;
    ObjectStream *os = getObjectStream(c.num, 0);
    if (!os) continue;
    int n = os->getNumObjects();
    for (int i = 0; i < n; ++i) {
      int k = os->getObjNum(i);
      XRefEntry *ep = k > 0 && k != c.num ? entryToFill(k) : nullptr;
      if (!ep) continue;
      XRefEntry &e = *ep;
      // An object stored uncompressed earlier in the file is an older copy.
      bool take = e.offset == unfilledOffset || e.type != xrefEntryUncompressed || e.offset < c.pos;
      if (!take) continue;
      e.offset = static_cast<unsigned int>(c.num);
      e.gen = i;
      e.type = xrefEntryCompressed;
      e.flags = 0;
      e.numNew = 0;
      e.genNew = 0;
      if (k > lastXRefNum) lastXRefNum = k;
    }
  }
}

int XRef::takeLastCatalog(const std::vector<Candidate> &plain, const std::vector<Candidate> &objStreams) {
  bool found = false;
  unsigned int bestPos = 0;
  int bestNum = 0, bestGen = 0;
  for (auto it = plain.rbegin(); it != plain.rend() && !found; ++it) {
    // Only the copy of the object that the table kept.
    const XRefEntry *e = findEntry(it->num);
    Object obj;
    if (e && e->type == xrefEntryUncompressed && e->offset == it->pos && parseIndirectAt(it->pos, &obj) &&
        obj.isDict("Catalog")) {
      found = true;
      bestPos = it->pos;
      bestNum = it->num;
      bestGen = e->gen;
    }
  }
  // A catalog stored in an object stream counts from the stream's place.
  std::lock_guard<std::recursive_mutex> guard(objStrMutex);
  for (const Candidate &c : objStreams) {
    const XRefEntry *se = findEntry(c.num);
    if ((found && c.pos < bestPos) || !se || se->type != xrefEntryUncompressed || se->offset != c.pos) continue;
    ObjectStream *os = getObjectStream(c.num, 0);
    // Only the members that mention /Catalog are parsed, the last first.
    std::vector<int> mentions;
    if (os) mentions = os->findMembersContaining("/Catalog");
    for (auto m = mentions.rbegin(); m != mentions.rend(); ++m) {
      int i = *m;
      int k = os->getObjNum(i);
      const XRefEntry *e = findEntry(k);
      Object obj;
      if (e && e->type == xrefEntryCompressed && e->offset == static_cast<unsigned int>(c.num) && e->gen == i &&
          os->getObject(i, k, &obj)->isDict("Catalog")) {
        found = true;
        bestPos = c.pos;
        bestNum = k;
        bestGen = 0;
        break;
      }
    }
  }
  if (!found) return 0;
  rootNum = bestNum;
  rootGen = bestGen;
  Object trailer, root, sizeObj;
  trailer.initDict(this);
  trailer.dictSet("Root", root.initRef(rootNum, rootGen));
  trailer.dictSet("Size", sizeObj.initInt(size));
  trailerDict = std::move(trailer);
  xrefStream = 0;
  return 1;
}

void XRef::clearObjectStreams() {
  std::lock_guard<std::recursive_mutex> guard(objStrMutex);
  objStrCache.clear();
}

//------------------------------------------------------------------------
// Encryption, permissions, locking
//------------------------------------------------------------------------

void XRef::setEncryption(int permFlagsA, int ownerPasswordOkA, unsigned char *fileKeyA, int keyLengthA, int encVersionA,
                         CryptAlgorithm encAlgorithmA, CryptAlgorithm strAlgorithmA) {
  encrypted = 1;
  permFlags = permFlagsA;
  ownerPasswordOk = ownerPasswordOkA;
  if (keyLengthA > 32) keyLengthA = 32;
  // A shorter new key leaves nothing of the old one behind.
  secureWipe(fileKey, sizeof(fileKey));
  if (keyLengthA > 0 && fileKeyA) {
    memcpy(fileKey, fileKeyA, static_cast<size_t>(keyLengthA));
    keyLength = keyLengthA;
  } else {
    keyLength = 0;
  }
  encVersion = encVersionA;
  encAlgorithm = encAlgorithmA;
  strAlgorithm = strAlgorithmA;
}

int XRef::getEncryption(unsigned char *buf, int bufSize, CryptAlgorithm *alg, int *perms, int *ownerOk, int *version) {
  if (bufSize < keyLength) return 0;
  if (keyLength > 0) memcpy(buf, fileKey, static_cast<size_t>(keyLength));
  if (alg) *alg = encAlgorithm;
  if (perms) *perms = permFlags;
  if (ownerOk) *ownerOk = ownerPasswordOk;
  if (version) *version = encVersion;
  return keyLength;
}

int XRef::okTo(int ignoreOwnerPW, int bit) const {
  if (!encrypted) return 1;
  if (ownerPasswordOk && !ignoreOwnerPW) return 1;
  return (permFlags & bit) ? 1 : 0;
}

void XRef::lock() {
  if (docMutex && lockHolder.load() != std::this_thread::get_id()) docMutex->lock();
}

void XRef::unlock() {
  if (docMutex && lockHolder.load() != std::this_thread::get_id()) docMutex->unlock();
}

const char *XRef::getTempDir() { return tempDir ? tempDir->getCString() : ::getTempDir(); }
