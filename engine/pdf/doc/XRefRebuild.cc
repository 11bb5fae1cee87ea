// Rebuilding a damaged cross-reference table by scanning the file, and
// reading the file again after it changed on disk.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "pdf/core/Lexer.h"
#include "pdf/core/Parser.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/CStreamCache.h"
#include "util/CharClass.h"
#include "util/Error.h"
#include "util/GString.h"

namespace {

// Lines after an object header in which its dictionary's /Type is looked for.
constexpr int candidateLookahead = 16;

inline bool isLineSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }
bool mentionsStreamType(const char *line) { return strstr(line, "/ObjStm") || strstr(line, "/XRef"); }

// The generation of a header line "num gen obj" that scanObjectLine took.
int headerGen(const char *p) {
  while (isDigit(*p)) ++p;
  while (isLineSpace(*p)) ++p;
  long long gen = 0;
  for (; isDigit(*p) && gen <= INT_MAX; ++p) gen = gen * 10 + (*p - '0');
  return gen > INT_MAX ? INT_MAX : (int)gen;
}

bool endsObjectData(const char *line) { return strstr(line, "stream") || strstr(line, "endobj"); }

} // namespace

int XRef::scanObjectLine(const char *p, unsigned int lineStart) {
  long long num = 0;
  while (isDigit(*p)) {
    num = num * 10 + (*p++ - '0');
    if (num > INT_MAX) return 0;
  }
  if (num <= 0 || !isLineSpace(*p)) return 0;
  while (isLineSpace(*p)) ++p;
  if (!isDigit(*p)) return 0;
  long long gen = 0;
  while (isDigit(*p)) {
    gen = gen * 10 + (*p++ - '0');
    if (gen > INT_MAX) return 0;
  }
  if (!isLineSpace(*p)) return 0;
  while (isLineSpace(*p)) ++p;
  if (strncmp(p, "obj", 3)) return 0;
  if (lineStart < start) return 0; // inside the junk before the header
  XRefEntry *ep = entryToFill(static_cast<int>(num));
  if (!ep) {
    // A number beyond any file, or more objects than the file can hold.
    error(errSyntaxError, -1, "Bad object number");
    return 0;
  }
  XRefEntry &e = *ep;
  if (!(e.type == xrefEntryUncompressed && e.gen > gen)) {
    e.offset = lineStart - start;
    e.gen = static_cast<int>(gen);
    e.type = xrefEntryUncompressed;
    e.flags = 0;
    e.numNew = 0;
    e.genNew = 0;
  }
  if (num > lastXRefNum) lastXRefNum = static_cast<int>(num);
  return static_cast<int>(num);
}

int XRef::constructXRef() {
  clearObjectStreams();
  freeTable();
  streamEnds.clear();
  candidates.clear();
  candidatesPending = 0;
  trailerDict.free();
  rootNum = rootGen = -1;
  trailerPos = 0;
  xrefStream = 0;

  str->reset();
  str->setPos(start);
  char buf[256];
  int candNum = 0;
  unsigned int candPos = 0;
  int candLines = 0;
  // Objects that may be the catalog, for a file without any trailer.
  std::vector<Candidate> catalogs;
  // The object whose lines are being read, and per number the last
  // definition that ended ("endobj" or "endstream" before the next object
  // began): a definition cut short (an update a crash broke off, a damaged
  // run) gives way to it.
  struct Definition {
    int num = 0, gen = 0;
    unsigned int pos = 0;
    bool ended = false;
  } open;
  std::unordered_map<int, Definition> lastEnded;
  // The last bytes of the line read before ("endstream" less one).
  char carry[9] = "";
  auto closeDefinition = [&]() {
    if (open.num > 0 && open.ended) lastEnded[open.num] = open;
    open = Definition();
  };
  Candidate cat = {0, 0};
  int catLines = 0;
  for (;;) {
    unsigned int pos = static_cast<unsigned int>(str->getPos());
    if (!str->getLine(buf, sizeof(buf))) break;
    char *p = buf;
    while (isLineSpace(*p)) ++p;

    if (candNum) {
      if (mentionsStreamType(buf)) {
        candidates.push_back({candNum, candPos});
        candNum = 0;
      } else if (endsObjectData(buf) || ++candLines > candidateLookahead) {
        candNum = 0;
      }
    }
    if (cat.num) {
      if (strstr(buf, "/Catalog")) {
        catalogs.push_back(cat);
        cat.num = 0;
      } else if (endsObjectData(buf) || ++catLines > candidateLookahead) {
        cat.num = 0;
      }
    }

    const int openBefore = open.num;
    if (!strncmp(p, "trailer", 7)) {
      closeDefinition();
      candNum = 0;
      cat.num = 0;
      Object nullDict;
      BaseStream *sub = str->makeSubStream(pos + static_cast<unsigned>(p - buf) + 7, 0, 0, &nullDict);
      if (sub) {
        Parser parser(nullptr, new Lexer(nullptr, sub), 1);
        Object dict;
        parser.getObj(&dict);
        Object root;
        if (dict.isDict()) dict.dictLookupNF("Root", &root);
        if (root.isRef()) {
          rootNum = root.getRefNum();
          rootGen = root.getRefGen();
          Object copy;
          copy.initDict(this);
          for (int i = 0; i < dict.dictGetLength(); ++i) {
            Object val;
            dict.dictGetValNF(i, &val);
            copy.dictSet(dict.dictGetKey(i), &val);
          }
          trailerDict = std::move(copy);
          trailerPos = pos;
          xrefStream = 0;
        }
      }
    } else if (isDigit(*p)) {
      int num = scanObjectLine(p, pos);
      if (num > 0) {
        const char *rest = strstr(p, "obj") + 3;
        closeDefinition();
        open.num = num;
        open.gen = headerGen(p);
        open.pos = pos - start;
        open.ended = strstr(rest, "endobj") || strstr(rest, "endstream");
        if (mentionsStreamType(rest)) {
          candidates.push_back({num, pos - start});
          candNum = 0;
        } else if (!endsObjectData(rest)) {
          candNum = num;
          candPos = pos - start;
          candLines = 0;
        } else {
          candNum = 0;
        }
        cat.num = 0;
        if (strstr(rest, "/Catalog")) {
          catalogs.push_back({num, pos - start});
        } else if (!endsObjectData(rest)) {
          cat = {num, pos - start};
          catLines = 0;
        }
      }
    } else if (!strncmp(p, "endstream", 9)) {
      streamEnds.push_back(pos);
    }
    // A line of the object read so far (not the header of the next); the
    // end of the piece before is searched too, as a long line comes in
    // pieces that may cut the keyword.
    const size_t n = strlen(buf);
    if (open.num && open.num == openBefore && !open.ended) {
      open.ended = strstr(buf, "endobj") || strstr(buf, "endstream");
      if (!open.ended && carry[0]) {
        // Only a keyword cut between the two pieces is left to find.
        char joined[2 * (sizeof carry - 1) + 1];
        const size_t c = strlen(carry), head = std::min(n, sizeof carry - 1);
        memcpy(joined, carry, c);
        memcpy(joined + c, buf, head);
        joined[c + head] = '\0';
        open.ended = strstr(joined, "endobj") || strstr(joined, "endstream");
      }
    }
    const size_t tail = std::min(n, sizeof carry - 1);
    memcpy(carry, buf + n - tail, tail);
    carry[tail] = '\0';
  }

  closeDefinition();
  // Each number's last definition that ended stands for one cut short; a
  // number found only cut short keeps that.
  for (const auto &[num, def] : lastEnded) {
    XRefEntry *e = findEntry(num);
    if (e && e->type == xrefEntryUncompressed && e->offset != def.pos && e->gen == def.gen && e->offset > def.pos) {
      e->offset = def.pos;
    }
  }
  // Cross-reference streams found by the scan may hold the only trailer.
  readRepairedXRefStreams();
  if (!trailerDict.isDict() || rootNum < 0) {
    // A file cut short before its cross-reference section: every object may
    // be there but no trailer. Without one nothing is encrypted, so the
    // object streams can be read now.
    std::vector<Candidate> objStreams = candidates;
    readRepairedObjectStreams();
    if (!takeLastCatalog(catalogs, objStreams)) {
      error(errSyntaxError, -1, "Couldn't find trailer dictionary");
      return 0;
    }
    error(errSyntaxWarning, -1, "No trailer dictionary: object {0:d} is taken as the catalog", rootNum);
  }
  return 1;
}

struct XRef::RebuiltTable {
  unsigned int start = 0;
  long long end = 0;
  std::vector<XRefEntry> dense;
  std::map<int, XRefEntry> sparse;
  size_t entriesMade = 0;
  int size = 0, lastXRefNum = -1, rootNum = -1, rootGen = -1, xrefStream = 0, candidatesPending = 0;
  unsigned int trailerPos = 0;
  // The trailer's entries, in a dictionary of no table.
  Object trailer;
  std::vector<unsigned int> streamEnds;
  std::vector<Candidate> candidates;
};

namespace {

// A copy of dict's entries in a dictionary of xref.
void copyEntries(const Object &dict, XRef *xref, Object *out) {
  out->initDict(xref);
  for (int i = 0; i < dict.dictGetLength(); ++i) {
    Object val;
    dict.dictGetValNF(i, &val);
    out->dictSet(dict.dictGetKey(i), &val);
  }
}

} // namespace

std::shared_ptr<const XRef::RebuiltTable> XRef::getRebuiltTable() {
  if (!repaired || !ok || !trailerDict.isDict()) return nullptr;
  auto t = std::make_shared<RebuiltTable>();
  t->start = start;
  t->end = streamLength;
  t->dense = dense;
  t->sparse = sparse;
  // Only what the scan found: the writer's marks stay with this table.
  for (XRefEntry &e : t->dense) e.flags = e.numNew = e.genNew = 0;
  for (auto &[num, e] : t->sparse) e.flags = e.numNew = e.genNew = 0;
  t->entriesMade = entriesMade;
  t->size = size;
  t->lastXRefNum = lastXRefNum;
  t->rootNum = rootNum;
  t->rootGen = rootGen;
  t->xrefStream = xrefStream;
  t->candidatesPending = candidatesPending;
  t->trailerPos = trailerPos;
  copyEntries(trailerDict, nullptr, &t->trailer);
  t->streamEnds = streamEnds;
  t->candidates = candidates;
  return t;
}

int XRef::takeRebuiltTable(const RebuiltTable &t) {
  if (t.start != start || t.end != streamLength || !t.trailer.isDict()) return 0;
  clearObjectStreams();
  freeTable();
  dense = t.dense;
  sparse = t.sparse;
  entriesMade = t.entriesMade;
  size = t.size;
  lastXRefNum = t.lastXRefNum;
  rootNum = t.rootNum;
  rootGen = t.rootGen;
  xrefStream = t.xrefStream;
  candidatesPending = t.candidatesPending;
  trailerPos = t.trailerPos;
  copyEntries(t.trailer, this, &trailerDict);
  streamEnds = t.streamEnds;
  candidates = t.candidates;
  return 1;
}

// Parses the indirect object whose header is at pos (relative to the start),
// without an XRef and without decryption (only dictionaries are read).
int XRef::parseIndirectAt(unsigned int pos, Object *obj) {
  Object nullDict;
  BaseStream *sub = str->makeSubStream(start + pos, 0, 0, &nullDict);
  if (!sub) return 0;
  Parser parser(nullptr, new Lexer(nullptr, sub), 1);
  Object o1, o2, o3;
  parser.getObj(&o1);
  parser.getObj(&o2);
  parser.getObj(&o3);
  if (!o1.isInt() || !o2.isInt() || !o3.isCmd("obj")) return 0;
  parser.getObj(obj);
  return 1;
}

void XRef::readRepairedXRefStreams() {
  std::vector<Candidate> objStreams;
  for (const Candidate &c : candidates) {
    Object obj;
    if (!parseIndirectAt(c.pos, &obj) || !obj.isStream()) continue;
    Dict *dict = obj.streamGetDict();
    if (!dict) continue;
    if (dict->is("ObjStm")) {
      objStreams.push_back(c);
    } else if (dict->is("XRef")) {
      Object root;
      dict->lookupNF("Root", &root);
      // The trailer found last in the file wins, whichever form it has.
      if (root.isRef() && (rootNum < 0 || start + c.pos >= trailerPos)) {
        rootNum = root.getRefNum();
        rootGen = root.getRefGen();
        Object copy;
        copy.initDict(this);
        for (int i = 0; i < dict->getLength(); ++i) {
          Object val;
          dict->getValNF(i, &val);
          copy.dictSet(dict->getKey(i), &val);
        }
        trailerDict = std::move(copy);
        trailerPos = start + c.pos;
        xrefStream = 1;
      }
    }
  }
  candidates.swap(objStreams);
  candidatesPending = candidates.empty() ? 0 : 1;
}

int XRef::getStreamEnd(unsigned int streamStart, unsigned int *streamEnd) {
  auto it = std::lower_bound(streamEnds.begin(), streamEnds.end(), streamStart);
  if (it == streamEnds.end()) return 0;
  *streamEnd = *it;
  return 1;
}

int XRef::reload() {
  // Nothing parsed from the old table may be served for the new one.
  {
    std::lock_guard<std::mutex> lock(idleParserMutex);
    idleParser.reset();
  }
  deleteCaches();
  createCaches();
  clearObjectStreams();
  {
    // Made again once the new trailer is known.
    std::lock_guard<std::recursive_mutex> guard(objStrMutex);
    streamCache.reset();
  }
  freeTable();
  trailerDict.free();
  streamEnds.clear();
  candidates.clear();
  candidatesPending = 0;
  ok = 1;
  errCode = xrefErrNone;
  rootNum = rootGen = -1;
  xrefStream = 0;
  // Bytes added since opening (a save) leave the length key behind.
  readSortedLayoutMark();
  init();

  bool rebuild = repaired != 0;
  if (!rebuild) {
    unsigned int pos = getStartXref();
    if (pos == 0 || !readChain(pos)) {
      rebuild = true;
    } else {
      Object root;
      if (trailerDict.isDict()) trailerDict.dictLookupNF("Root", &root);
      if (root.isRef()) {
        rootNum = root.getRefNum();
        rootGen = root.getRefGen();
      } else {
        error(errSyntaxError, -1, "No 'Root' reference in the trailer");
        rebuild = true;
      }
    }
  }
  if (rebuild) {
    ok = 1;
    errCode = xrefErrNone;
    repaired = 1;
    if (!constructXRef()) {
      // An empty, unusable table: every fetch gives null.
      freeTable();
      trailerDict.free();
      ok = 0;
      errCode = xrefErrDamaged;
      return 0;
    }
  }
  finishOpen();
  return 1;
}
