// The full-rewrite writer: holds the objects of one open document as
// records, lets the engine touch, create and delete objects through it
// (the document's XRef asks it first for every object it replaced or made),
// and writes a complete new PDF file: header, body (optionally packed into
// object streams), cross-reference table or stream and trailer, encrypted
// as the source was or with new passwords.
//
// Result codes: 0 success; 1 a file cannot be opened; 3 the attached
// document did not open; 4 the source is encrypted (LoadDoc) or its key
// cannot be taken over; 10 an output write fell short; 11 an object could
// not be written as declared; 18 no document; 20 bad arguments; 300 the
// progress procedure asked to stop; others are the document's open error.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "diDAZWriter/XPDObj.h"

class CachedBlockStream;
class CEncoder;
class Stream;
class XBuffer;
class XPDEncrypt;

enum {
  xwriterOk = 0,
  xwriterErrOpen = 1,
  xwriterErrDocNotOk = 3,
  xwriterErrEncrypted = 4,
  xwriterErrShortWrite = 10,
  xwriterErrBadObject = 11,
  xwriterErrNoDoc = 18,
  xwriterErrBadArgs = 20,
  xwriterStopped = 300
};

class XDiDAZWriter : public WriterObjSource {
public:
  XDiDAZWriter();
  // Binds docA for lookups without owning it or reading its objects.
  explicit XDiDAZWriter(PDFDoc *docA);
  ~XDiDAZWriter() override;
  XDiDAZWriter(const XDiDAZWriter &) = delete;
  XDiDAZWriter &operator=(const XDiDAZWriter &) = delete;

  virtual int SetupNewNums();
  virtual int SortObjects();
  virtual int Write();
  // Takes the document over; see the result codes.
  virtual int AttachPDFDoc(PDFDoc *docA);
  // The document goes back to the caller.
  virtual PDFDoc *DetachPDFDoc();
  virtual int Setup();
  virtual int WriteHeader();
  virtual int WriteBody(unsigned long *bodyEnd);
  virtual int WriteXRef();
  virtual int WriteTrailer(unsigned long bodyEnd);
  XPDObj *TouchObjectX(Object *o) override;
  // The record through which object (num, gen) is edited: its source
  // object loaded and its entry marked touched. NULL for a free, deleted or
  // unknown object.
  XPDObj *TouchObject(int num, int gen) override;
  XPDObj *NewObject() override;
  int RemoveObjectX(Object *o) override;
  int IsDeletedObj(int num, int gen) override;
  virtual int RemoveObject(int num, int gen);

  void Unload();
  int LoadDoc(const char *path, const char *ownerPassword, const char *userPassword);
  // data stays the caller's for the writer's lifetime.
  int LoadDoc(const unsigned char *data, int len, const char *ownerPassword, const char *userPassword);

  void SetTempDir(const char *dir);
  const char *GetTempDir();
  void SetBuffer(XBuffer *buf);
  XBuffer *GetBuffer() const { return output; }
  XBuffer *DetachBuffer();
  // Writes the whole file to path, under a temporary name beside it that
  // takes its place once complete; the file is closed before returning.
  // Refuses (1) the file of the attached document.
  int WriteToFile(const char *path);
  // Byte length of what LoadDoc read; position of the last cross-reference
  // section written.
  unsigned long GetSourceLength() const { return sourceLength; }
  unsigned long GetXRefPos() const { return xrefPos; }

  // Options; all start off.
  void SetCleanOption(int on) { cleanOpt = on; }
  void SetXRefStreamOption(int on) { xrefStreamOpt = on; }
  void SetObjStreamOption(int on) { objStreamOpt = on; }
  void SetRecompressOption(int on) { recompressOpt = on; }
  void SetCompactOption(int on) { compactOpt = on; }

  // Records. AddObj takes a record over (state new) and returns it; its old
  // number and document are indexed as they are when it is added.
  XPDObj *AddObj(XPDObj *rec);
  XPDObj *AddObj(XBuffer *rawData);
  void RemoveObj(XPDObj *rec, int del);
  int DelObj(int num, int gen);
  // The newest record of (num, gen, doc), deleted ones only when asked.
  XPDObj *FindPDObj(int num, int gen, PDFDoc *d, int includeDeleted) const;
  // The same for a reference of the writer's document; frees ref.
  XPDObj *FindPDObj(Object *ref, int includeDeleted);
  XPDObj *GetPDObj(int i) const;
  int GetNumPDObj() const { return (int)objs.size(); }
  unsigned long GetCurrentNumObj() const { return numberCount; }
  int GetNextObjNum() { return nextPrivateNum++; }
  int GetNumOfPages() const;
  // The PDF version written (taken from the document at Setup).
  double GetPDFVersion() const { return version; }
  void SetPDFVersion(double v) { version = v; }
  PDFDoc *GetDoc() const { return doc; }
  void ClearVisitFlag();

  // Trailer additions; values are taken over.
  void AddTrailerDictObj(const char *key, Object *val);
  void AddTrailerDict(const char *key, XPDObj *rec);
  XPDObj *LookupTrailerDict(const char *key);
  Object *LookupTrailerDictObj(const char *key);
  void RemoveTrailerDict(const char *key);

  // The /ID strings written, as upper-case hex.
  const std::string &GetFirstID() const { return firstID; }
  const std::string &GetSecondID() const { return secondID; }
  // Replaces the /ID texts the writer holds (hexadecimal digits, which the
  // caller has checked); an empty text leaves that one as it is.
  void SetDocIDs(const std::string &first, const std::string &second);

  // New passwords for the output (revision 2 to 6; both passwords NULL
  // removes the encryption). 0 when done; 4 when the source is encrypted
  // and its owner password was not given; 20 for a revision beyond 6.
  int SetPasswd(unsigned int keyBits, unsigned int permissions, const char *ownerPassword, const char *userPassword,
                int revision, bool newIdentifier, const char *subFilter);
  XPDEncrypt *GetEncrypter() const { return encrypter.get(); }
  XPDObj *GetEncryptDictRecord() const { return encDictRecord; }

  // Encryption glue installed on the output while writing.
  long EncryptData(XBuffer *data, int num, int gen);
  Stream *EncryptStream(Stream *str, int num, int gen);
  static long ProcEncryptData(void *writer, XBuffer *data, int num, int gen);
  static Stream *ProcEncryptStream(void *writer, Stream *str, int num, int gen);
  // Whether the output's encryption covers a stream with this dictionary.
  bool StreamNeedsEncryption(Dict *dict) const;

  // Temporary block streams of the writer (removed with their files when
  // deleted), enciphered when the document or the output is encrypted.
  virtual CachedBlockStream *NewTempStream(const char *prefix, Object *dict, bool encrypt);
  bool TempFilesEncrypted() const;

  // What the document's XRef asks of its writer.
  Object *FetchAdded(int num, int gen, Object *o) override;
  Object *GetRefObject(int num, int gen, Object *o) override;

protected:
  friend class XPDObj;

  struct IndexKey {
    PDFDoc *doc;
    unsigned long num;
    bool operator==(const IndexKey &o) const { return doc == o.doc && num == o.num; }
  };
  struct IndexHash {
    size_t operator()(const IndexKey &k) const {
      return std::hash<unsigned long>()(k.num) ^ (std::hash<const void *>()(k.doc) << 1);
    }
  };

  void index(XPDObj *rec);
  void unindex(XPDObj *rec);
  // Moves rec to its new old number and document in the index.
  void reindex(XPDObj *rec, unsigned long num, PDFDoc *d);
  void renumberPositions(size_t from);
  void sortBy(bool (*less)(const XPDObj *, const XPDObj *));

  void readDocIDs();
  int takeOverEncryption();
  void keepSourceEncryptDict();
  void dropEncryptDict();
  void installEncrypters();

  void compactObjects();
  int writeRecord(XPDObj *rec, size_t index, unsigned long *pos);
  XPDObj *createObjectStream(std::vector<XPDObj *> &group);
  int flushGroup(std::vector<XPDObj *> &group, unsigned long *pos);
  XPDObj *compressedCopy(XPDObj *rec);
  // The source trailer's entries (less the keys the writer writes itself
  // and the additions), the additions and /ID. incremental: references to
  // objects without a record, /Encrypt among them, are kept.
  void writeTrailerEntries(bool incremental = false);
  int writeXRefStreamTail();

  PDFDoc *doc = nullptr;
  bool ownsDoc = false;
  // The table that asks this writer for its objects (set by Setup).
  XRef *registeredXRef = nullptr;
  double version = 0;
  XBuffer *output = nullptr;
  unsigned long sourceLength = 0;
  std::vector<std::unique_ptr<XPDObj>> objs;
  std::unordered_map<IndexKey, std::vector<XPDObj *>, IndexHash> recIndex;
  unsigned long numberCount = 0;
  int cleanOpt = 0;
  int xrefStreamOpt = 0;
  int objStreamOpt = 0;
  int recompressOpt = 0;
  int compactOpt = 0;
  unsigned long xrefPos = 0;
  std::vector<std::pair<std::string, Object>> trailerAdditions;
  std::string firstID;
  std::string secondID;
  std::string tempDir;
  std::unique_ptr<XPDEncrypt> encrypter;
  XPDObj *encDictRecord = nullptr;
  // The record holds a copy of the source's own encryption dictionary.
  bool encDictFromSource = false;
  // The encrypter carries the source's key; sourceEncDict is the source's
  // encryption dictionary (which says what its streams encrypt).
  bool encrypterFromSource = false;
  Object sourceEncDict;
  int nextPrivateNum = 0;
};

Object *FetchAddedObj(XDiDAZWriter *writer, int num, int gen, Object *o);
Object *GetRefObject(XDiDAZWriter *writer, int num, int gen, Object *o);
bool IsDeletedObj(XRef *xref, int num, int gen);
// True when the document is not encrypted or was opened with its owner
// password.
bool openedAsOwner(PDFDoc *doc);
// Writes a file through write, given a buffer on it, under a temporary name
// beside path that takes its place once write returns 0; a failure leaves
// an existing file at path as it was. 1 when the file cannot be made, 10
// when it cannot be completed, else what write returns.
int writeReplacing(const char *path, const std::function<int(XBuffer *)> &write);

// Stream sinks for the writer's chains: a block-stream sink (with a Flate
// stage in front and /Filter /FlateDecode set when flate is on), opened; and
// its closing, which sets /Length and returns the stream readable through
// its filters (NULL, the stream deleted, when it reports an error).
CEncoder *XDiDAZWriter_OpenStreamEncoder(CachedBlockStream *str, int flate);
Stream *XDiDAZWriter_CloseStreamEncoder(PDFDoc *doc, CEncoder *chain);
