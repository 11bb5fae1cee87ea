// The cross-reference table of one open document: finds every indirect
// object by number and generation, reads the trailer, serves objects out of
// object streams, keeps the decryption parameters and rebuilds itself by
// scanning the file when the table is damaged.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pdf/core/GCache.h"
#include "pdf/core/Object.h"
#include "pdf/stream/Stream.h"

class BaseStream;
class CharCodeToUnicodeCache;
class CStreamCache;
class Function;
class GfxColorSpace;
class GfxExtGState;
class GfxFont;
class GfxOpList;
class GfxPattern;
class GfxShading;
class GfxXObject;
class GString;
class ObjectStream;
class OptionalContent;
class Parser;
class Rendition;
class WriterObjSource;
class XRefPosSet;

enum XRefEntryType { xrefEntryFree = 0, xrefEntryUncompressed = 1, xrefEntryCompressed = 2 };

// Writer flags of an entry.
enum { xrefFlagUsed = 1, xrefFlagDeleted = 2, xrefFlagTouched = 4 };

struct XRefEntry {
  unsigned int offset; // uncompressed: file offset; compressed: object stream number
  int gen;             // uncompressed: generation; compressed: index in the stream
  int type;            // XRefEntryType
  int flags;           // writer flags
  int numNew;          // number and generation in the file the writer writes
  int genNew;
};

// Error codes of the table.
enum { xrefErrNone = 0, xrefErrDamaged = 3 };

class XRef {
public:
  struct RebuiltTable;
  // tempDir NULL: the global temporary directory. startXrefA > 0 gives the
  // offset of the newest section and skips the "startxref" search. A
  // rebuild takes rebuilt (made by another table over the same bytes)
  // instead of scanning the file again, when its start and length match.
  XRef(BaseStream *strA, int reconstruct, char *tempDirA, int startXrefA,
       std::shared_ptr<const RebuiltTable> rebuilt = nullptr);
  ~XRef();
  XRef(const XRef &) = delete;
  XRef &operator=(const XRef &) = delete;

  int isOk() const { return ok; }
  int getErrorCode() const { return errCode; }
  void setErrorCode(int code);

  Object *getTrailerDict() { return &trailerDict; }
  int getRootNum() const { return rootNum; }
  int getRootGen() const { return rootGen; }
  // Object numbers covered: the highest one held plus 1.
  int getNumObjects() const { return size; }
  // Entries the table holds (what its memory follows); at most
  // getNumObjects(), far fewer when a file numbers its objects sparsely.
  int getNumStoredEntries() const { return static_cast<int>(dense.size() + sparse.size()); }
  // NULL for a number outside the table or one the table holds no entry for.
  XRefEntry *getEntry(int i) { return i >= 0 && i < size ? findEntry(i) : nullptr; }
  // The first number after num that the table holds an entry for, -1 after
  // the last: walks what is stored, not the whole range of numbers, which a
  // file numbering its objects sparsely makes millions long.
  int nextStoredNum(int num) const;
  int getLastXRefNum() const { return lastXRefNum; }
  unsigned int getLastXRefPos() const { return lastXRefPos; }
  int isRepaired() const { return repaired; }
  int isXRefStream() const { return xrefStream; }
  int isEncrypted() const { return encrypted; }
  // Set when the file was read from a stream whose bytes arrive on demand
  // and its first bytes carry the sorted-layout header with a length key
  // equal to the stream's length; the catalog clears it when the file's
  // page table cannot be read. Never set again after opening.
  int isSortedLayout() const { return sortedLayout.load(std::memory_order_relaxed); }
  void clearSortedLayout() { sortedLayout.store(0, std::memory_order_relaxed); }

  Object *fetch(int num, int gen, Object *obj, int recursion = 0);
  Object *fetchNoEnc(int num, int gen, Object *obj);
  Object *fetchAt(unsigned int offset, Object *obj);
  // Whether the object at an in-use entry's offset reads the same once bytes
  // are appended to the file and its streams' ends are no longer taken from
  // a rebuild (Parser::isSelfDelimited); false for any other entry and for
  // an offset without the object's header.
  bool isSelfDelimited(int num);
  Object *getRefObj(int num, int gen, Object *obj);
  Object *getDocInfo(Object *obj);
  Object *getDocInfoNF(Object *obj);

  // encAlgorithmA decrypts streams, strAlgorithmA strings (cryptNone: the
  // kind is stored as it stands).
  void setEncryption(int permFlagsA, int ownerPasswordOkA, unsigned char *fileKeyA, int keyLengthA, int encVersionA,
                     CryptAlgorithm encAlgorithmA, CryptAlgorithm strAlgorithmA);
  CryptAlgorithm getStringAlgorithm() const { return strAlgorithm; }
  // Copies the key into buf and returns its length; 0 when buf is too small.
  int getEncryption(unsigned char *buf, int bufSize, CryptAlgorithm *alg, int *perms, int *ownerOk, int *version);
  int getPermFlags() const { return permFlags; }
  int okToPrint(int ignoreOwnerPW = 0) const { return okTo(ignoreOwnerPW, 0x0004); }
  int okToChange(int ignoreOwnerPW = 0) const { return okTo(ignoreOwnerPW, 0x0008); }
  int okToCopy(int ignoreOwnerPW = 0) const { return okTo(ignoreOwnerPW, 0x0010); }
  int okToAddNotes(int ignoreOwnerPW = 0) const { return okTo(ignoreOwnerPW, 0x0020); }

  // The document lock; both do nothing while no mutex is installed, and
  // for the thread that holds the lock (setLockHolder) while it runs work
  // that fetches from inside the lock. Other threads still wait.
  void lock();
  void unlock();
  void setLockHolder(std::thread::id id) { lockHolder.store(id); }
  void clearLockHolder() { lockHolder.store(std::thread::id()); }
  void setDocMutex(std::mutex *m) { docMutex = m; }
  std::mutex *getDocMutex() const { return docMutex; }

  void setOptionalContent(OptionalContent *oc) { optContent = oc; }
  OptionalContent *getOptionalContent() const { return optContent; }
  void setWriter(WriterObjSource *w) { writer = w; }
  WriterObjSource *getWriter() const { return writer; }

  const char *getTempDir();

  BaseStream *getBaseStream() const { return str; }
  // Makes the table read from another base stream (same bytes) with a new
  // start offset.
  void setBaseStream(BaseStream *strA, unsigned int startA);

  // Reconstruction and reload.
  int constructXRef();
  // What the rebuild of this table found, for another table over a copy of
  // the stream; NULL when the table was not rebuilt. The caller holds the
  // document lock.
  std::shared_ptr<const RebuiltTable> getRebuiltTable();
  // End of the stream whose data starts at streamStart, from the
  // "endstream" lines a rebuild recorded.
  int getStreamEnd(unsigned int streamStart, unsigned int *streamEnd);
  int reload();
  // After a rebuild: adds the objects held in the object streams the scan
  // found. Encrypted files call it once the key is set (the constructor does
  // it for the others); does nothing when nothing is pending.
  void readRepairedObjectStreams();

  // The object-stream cache settings and the block cache that decoded
  // object streams spool into; made once the trailer is known (so that an
  // encrypted document's spool is enciphered), NULL before.
  CStreamCache *getStreamCache();

  // Largest number of entries a table over this file may hold.
  int getMaxEntries() const { return maxEntries; }

  // Per-document caches of parsed resources, keyed by their Ref.
  GCache<GfxShading> *getShadingCache() { return shadingCache; }
  GCache<GfxPattern> *getPatternCache() { return patternCache; }
  GCache<GfxColorSpace> *getColorSpaceCache() { return colorSpaceCache; }
  GCache<GfxExtGState> *getExtGStateCache() { return extGStateCache; }
  GCache<GfxXObject> *getXObjectCache() { return xObjectCache; }
  GCache<Function> *getFunctionCache() { return functionCache; }
  GCache<GfxFont> *getFontCache() { return fontCache; }
  // Display lists of pages, forms and annotation appearances.
  GCache<GfxOpList> *getOpListCache() { return opListCache; }
  // ToUnicode maps read from the document's streams, shared by the fonts
  // that name the same stream.
  CharCodeToUnicodeCache *getToUnicodeCache() { return toUnicodeCache; }
  // Renditions read by rendition actions, shared by the actions that name
  // the same rendition; never evicted.
  GCache<Rendition> *getRenditionCache() { return renditionCache; }
  // Drops the XObject cached under ref (after an edit replaced the object).
  void removeXObjectFromCache(Ref *ref);

private:
  void createCaches();
  void deleteCaches();
  void init();
  void readSortedLayoutMark();
  void freeTable();
  int readChain(unsigned int pos);
  int finishOpen();
  unsigned int getStartXref();
  int readXRef(unsigned int *pos, XRefPosSet *posSet, int hybrid);
  int readXRefTable(unsigned int *pos, unsigned int offset, XRefPosSet *posSet);
  // An in-use entry of a table whose entries are 19 bytes long.
  struct ShortRecordEntry {
    int num, gen;
    unsigned int offset;
  };
  // Whether such entries (a spread of them in a large table) lead to their
  // objects' headers.
  bool shortRecordsLeadToObjects(const std::vector<ShortRecordEntry> &entries);
  // Whether "num gen obj" starts at offset, after white space.
  bool objectHeaderAt(unsigned int offset, int num, int gen);
  int readXRefStream(Stream *xrefStr, unsigned int *pos);
  int readXRefStreamSection(Stream *xrefStr, const int *w, int first, int n);
  // Reports a failed read of a table or stream section and clears ok.
  int xrefTableError(const char *msg);
  // Reports why entryToFill gave no entry for num.
  void reportNoEntry(int num, const char *where);
  // The stored entry of num, NULL when there is none.
  XRefEntry *findEntry(int num);
  // The entry of num, made (unfilled) when there is none yet; NULL when num
  // is out of range or the table holds as many entries as the file may.
  XRefEntry *entryToFill(int num);
  int okTo(int ignoreOwnerPW, int bit) const;
  // A parser over the base stream from pos on. One parser is kept and
  // moved to each object read from the file in turn (a save reads them
  // all); a fetch inside a fetch, or on another thread while it is out, gets
  // a parser of its own. Given back when the pointer goes.
  struct ParserReturn {
    XRef *xref;
    void operator()(Parser *p) const;
  };
  using FileParser = std::unique_ptr<Parser, ParserReturn>;
  FileParser parserAt(unsigned int pos);
  FileParser parseHeaderAt(int num, int gen, unsigned int offset);

  // Reconstruction helpers.
  // An object a rebuild found: its number and offset.
  struct Candidate {
    int num;
    unsigned int pos;
  };
  // One object header line of the scan; the object number, or 0 when the
  // line holds none.
  int scanObjectLine(const char *p, unsigned int lineStart);
  void readRepairedXRefStreams();
  // Makes the last object of the file whose /Type is /Catalog the root, with
  // a trailer of its own; false when there is none. plain: objects whose
  // first lines mention /Catalog; objStreams: the object streams found.
  // Takes what another table's rebuild found; 0 when it is not of these bytes.
  int takeRebuiltTable(const RebuiltTable &t);
  int takeLastCatalog(const std::vector<Candidate> &plain, const std::vector<Candidate> &objStreams);
  int parseIndirectAt(unsigned int pos, Object *obj);

  // Object streams.
  ObjectStream *getObjectStream(int objStrNum, int recursion);
  void clearObjectStreams();
  // objStrMutex held: makes the stream cache when there is none and takes
  // its budgets.
  void makeStreamCache();

  BaseStream *str;
  unsigned int start;
  long long streamLength = 0; // where the stream's data ended when opened
  // Entries: the object numbers below dense.size() in a vector, the others
  // (files that number objects sparsely) in a map, so that memory follows
  // the entries present rather than the object numbers.
  std::vector<XRefEntry> dense;
  std::map<int, XRefEntry> sparse;
  size_t entriesMade; // entries for object numbers the file named
  int size;           // object numbers covered
  int lastXRefNum;
  int maxEntries;
  int rootNum, rootGen;
  int ok;
  int errCode;
  int repaired;
  // Written while the table is read, before any other thread sees it;
  // atomic so that a clear after opening races with no reader.
  std::atomic<int> sortedLayout{0};
  Object trailerDict;
  int xrefStream;
  unsigned int lastXRefPos;
  std::vector<unsigned int> streamEnds;

  // Objects a rebuild found that may be object streams or cross-reference
  // streams; read once the table (and the decryption key) is complete.
  std::vector<Candidate> candidates;
  int candidatesPending;
  unsigned int trailerPos; // file position of the trailer a rebuild chose

  // Object streams: a small most-recently-used list, guarded by objStrMutex.
  // The mutex is recursive because building an object stream can fetch
  // (its /Length) through this table again; objStrBuilding catches streams
  // that need themselves. The streams keep their bytes in streamCache's
  // block cache, so they go before it.
  std::recursive_mutex objStrMutex;
  std::unique_ptr<CStreamCache> streamCache;
  std::vector<std::unique_ptr<ObjectStream>> objStrCache; // most recently used first
  std::vector<int> objStrBuilding;
  int objStrMaxCount;
  long objStrMaxCost;

  int encrypted;
  int permFlags;
  int ownerPasswordOk;
  unsigned char fileKey[32];
  int keyLength;
  int encVersion;
  CryptAlgorithm encAlgorithm;
  CryptAlgorithm strAlgorithm;

  GString *tempDir;
  OptionalContent *optContent;
  WriterObjSource *writer;
  std::mutex *docMutex;
  std::atomic<std::thread::id> lockHolder{std::thread::id()};
  std::unique_ptr<Parser> idleParser; // the kept parser while no fetch uses it
  std::mutex idleParserMutex;

  // The rendition cache joins these once its class exists.
  GCache<GfxShading> *shadingCache;
  GCache<GfxPattern> *patternCache;
  GCache<GfxColorSpace> *colorSpaceCache;
  GCache<GfxExtGState> *extGStateCache;
  GCache<GfxXObject> *xObjectCache;
  GCache<Function> *functionCache;
  GCache<GfxFont> *fontCache = nullptr;
  GCache<GfxOpList> *opListCache = nullptr;
  CharCodeToUnicodeCache *toUnicodeCache = nullptr;
  GCache<Rendition> *renditionCache = nullptr;
};
