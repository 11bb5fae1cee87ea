/*
 * Keeps an editable list of records for a document's objects and registers itself with the
 * document's XRef, so that added objects can be found while it is open. Loading or attaching a
 * document clears the previous session and runs Setup, which makes records for source objects in
 * use. Edits change those records or add new ones. An index by document and number finds them, so
 * a change to either has to go through it. Passwords, identifiers and trailer entries are kept for
 * the later write. The last functions open and close encoder chains that fill temporary streams.
 */
#include "diDAZWriter/XDiDAZWriter.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "crypto/CryptKey.h"
#include "diDAZWriter/Encoder/CBlockCacheWriter.h"
#include "diDAZWriter/Encoder/CFlateEncoder.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XPDEncrypt.h"
#include "diDAZWriter/XPDObjStandardEncDict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/security/DecryptStream.h"
#include "pdf/stream/CachedBlockStream.h"
#include "util/Error.h"
#include "util/GString.h"
#include "util/ReplacingFile.h"
#include "util/SecureWipe.h"
#include "util/gfile.h"

namespace {

// Records made by NewObject take numbers past every number of the table.
constexpr int privateNumberGap = 1000;
// These two go together to each temporary stream: 102 blocks of 10240 bytes, 1,044,480 bytes in
// all.
constexpr int tempMemBlocks = 102;
constexpr int tempBlockSize = 10240;

// The high half of a byte comes first: 0x4F gives "4F". The cast to unsigned char keeps bytes from
// 0x80 up from becoming negative indexes.
std::string hexOf(const GString *s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < s->getLength(); ++i) {
    unsigned char c = (unsigned char)s->getChar(i);
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

} // namespace

XDiDAZWriter::XDiDAZWriter() {}

XDiDAZWriter::XDiDAZWriter(PDFDoc *docA) : doc(docA) {}

XDiDAZWriter::~XDiDAZWriter() { Unload(); }

//------------------------------------------------------------------------
// Life cycle
//------------------------------------------------------------------------

void XDiDAZWriter::Unload() {
  // The index goes before the records it points to, and the XRef loses its hook while the document
  // that holds it still exists. A hook set by another writer since then is left alone.
  recIndex.clear();
  objs.clear();
  delete output;
  output = nullptr;
  if (registeredXRef && registeredXRef->getWriter() == this) registeredXRef->setWriter(nullptr);
  registeredXRef = nullptr;
  if (ownsDoc) delete doc;
  doc = nullptr;
  ownsDoc = false;
  trailerAdditions.clear();
  encrypter.reset();
  encDictRecord = nullptr;
  encDictFromSource = false;
  encrypterFromSource = false;
  sourceEncDict.free();
  firstID.clear();
  secondID.clear();
  numberCount = 0;
}

// After a failure the document stays attached until the next Unload. An encrypted source is
// refused here even when the password opened it; AttachPDFDoc is the way in for one.
int XDiDAZWriter::LoadDoc(const char *path, const char *ownerPassword, const char *userPassword) {
  Unload();
  FILE *f = path ? openFile(path, "rb") : nullptr;
  if (!f) return xwriterErrOpen;
  gfseek(f, 0, SEEK_END);
  sourceLength = (unsigned long)gftell(f);
  fclose(f);
  GString owner(ownerPassword ? ownerPassword : ""), user(userPassword ? userPassword : "");
  GString dir(GetTempDir());
  doc = new PDFDoc(new GString(path), ownerPassword ? &owner : nullptr, userPassword ? &user : nullptr, &dir);
  ownsDoc = true;
  if (!doc->isOk()) return doc->getErrorCode() ? doc->getErrorCode() : xwriterErrDocNotOk;
  if (doc->getXRef()->isEncrypted()) return xwriterErrEncrypted;
  return Setup();
}

int XDiDAZWriter::LoadDoc(const unsigned char *data, int len, const char *ownerPassword, const char *userPassword) {
  Unload();
  if (!data || len < 0) return xwriterErrNoDoc;
  sourceLength = (unsigned long)len;
  Object nullDict;
  nullDict.initNull();
  MemStream *str = new MemStream((char *)data, 0, (unsigned)len, &nullDict, 0);
  GString owner(ownerPassword ? ownerPassword : ""), user(userPassword ? userPassword : "");
  GString dir(GetTempDir());
  doc = new PDFDoc(str, ownerPassword ? &owner : nullptr, userPassword ? &user : nullptr, &dir);
  ownsDoc = true;
  if (!doc->isOk()) return doc->getErrorCode() ? doc->getErrorCode() : xwriterErrDocNotOk;
  if (doc->getXRef()->isEncrypted()) return xwriterErrEncrypted;
  return Setup();
}

// The order matters: the key is taken first, and the Encrypt entry is added after Setup, which
// empties trailerAdditions. The writer owns docA once it is stored, even if a later step fails.
int XDiDAZWriter::AttachPDFDoc(PDFDoc *docA) {
  Unload();
  if (!docA) return xwriterErrNoDoc;
  doc = docA;
  ownsDoc = true;
  if (!doc->isOk()) return xwriterErrDocNotOk;
  if (doc->getXRef()->isEncrypted()) {
    int r = takeOverEncryption();
    if (r) return r;
  }
  int r = Setup();
  if (r == 0 && encrypter) keepSourceEncryptDict();
  return r;
}

// The caller owns the returned document. The hook is withdrawn so that its XRef no longer calls
// this writer.
PDFDoc *XDiDAZWriter::DetachPDFDoc() {
  PDFDoc *d = doc;
  if (registeredXRef && registeredXRef->getWriter() == this) registeredXRef->setWriter(nullptr);
  registeredXRef = nullptr;
  doc = nullptr;
  ownsDoc = false;
  return d;
}

int XDiDAZWriter::takeOverEncryption() {
  unsigned char key[32];
  CryptAlgorithm alg = cryptRC4;
  int keyLength = doc->getXRef()->getEncryption(key, sizeof key, &alg, nullptr, nullptr, nullptr);
  // New objects are written with one cipher for strings and streams alike:
  // a document whose crypt filters differ would read them wrongly.
  if (keyLength < 1 || keyLength > 32 || alg == cryptNone || doc->getXRef()->getStringAlgorithm() != alg) {
    secureWipe(key, sizeof key);
    return xwriterErrEncrypted;
  }
  static const char hex[] = "0123456789ABCDEF";
  char keyHex[65];
  for (int i = 0; i < keyLength; ++i) {
    keyHex[2 * i] = hex[key[i] >> 4];
    keyHex[2 * i + 1] = hex[key[i] & 15];
  }
  keyHex[2 * keyLength] = '\0';
  encrypter = std::make_unique<XPDEncrypt>();
  // No password is involved: SetPasswd gets the cipher and key length, and SetEncKey hands over
  // the source's own key. A key of 16 bytes gives 128 bits and 32 hex digits.
  encrypter->SetPasswd((unsigned)keyLength * 8, (unsigned)-3904, nullptr, nullptr, (XCryptAlgorithm)alg, true, true);
  encrypter->SetEncKey(keyHex, (XCryptAlgorithm)alg);
  secureWipe(key, sizeof key);
  secureWipe(keyHex, sizeof keyHex);
  encrypterFromSource = true;
  XRef *xref = doc->getXRef();
  Object encRef;
  xref->getTrailerDict()->dictLookupNF("Encrypt", &encRef);
  // The strings of an encryption dictionary are stored unencrypted, so it is fetched without
  // decrypting, which would spoil them.
  if (encRef.isRef()) {
    xref->fetchNoEnc(encRef.getRefNum(), encRef.getRefGen(), &sourceEncDict);
  } else {
    encRef.copy(&sourceEncDict);
  }
  return 0;
}

// A copy that keeps the source's key carries the source's encryption
// dictionary (its strings as they are) and /ID, so that its data still fit
// the old passwords.
void XDiDAZWriter::keepSourceEncryptDict() {
  if (!sourceEncDict.isDict()) return;
  Object encDict;
  sourceEncDict.copy(&encDict);
  XPDObj *rec = AddObj(new XPDObj());
  rec->SetObj(&encDict);
  rec->AddFlags(xpdFlagKeepOut);
  encDictRecord = rec;
  encDictFromSource = true;
  AddTrailerDict("Encrypt", rec);
}

int XDiDAZWriter::Setup() {
  if (!doc || !doc->getXRef()) return xwriterErrNoDoc;
  XRef *xref = doc->getXRef();
  version = doc->getPDFVersion();
  Object enc;
  xref->getTrailerDict()->dictLookupNF("Encrypt", &enc);
  const int encNum = enc.isRef() ? enc.getRefNum() : -1;
  const int size = xref->getNumObjects();
  const int last = std::min(xref->getLastXRefNum(), size - 1);
  objs.reserve((size_t)std::max(0, std::min(last, xref->getNumStoredEntries())));
  // Offsets count from the header, so an entry at 0 names the header and
  // no object; a file without one may start with an object.
  const bool headerAtZero = doc->getPDFVersion() > 0;
  for (int i = xref->nextStoredNum(0); i > 0 && i <= last; i = xref->nextStoredNum(i)) {
    if (i == encNum) continue;
    XRefEntry *e = xref->getEntry(i);
    if (!e || e->type == xrefEntryFree) continue;
    std::unique_ptr<XPDObj> rec(new XPDObj());
    rec->Setup(nullptr, (unsigned long)i, doc, nullptr, nullptr);
    rec->SetupNew(0, 0);
    rec->Read(false);
    if (rec->GetOffset() == 0 && headerAtZero) continue;
    rec->SetState(xpdStateSource);
    // Filed by hand, since AddObj would set the state to new. Ownership passes from rec to objs.
    XPDObj *r = rec.release();
    r->owner = this;
    r->listPos = (long)objs.size();
    objs.emplace_back(r);
    index(r);
  }
  // A count of records, not a highest number: entries 1, 2 and 5 give 3, where the incremental
  // writer would hold 5.
  numberCount = objs.size();
  trailerAdditions.clear();
  readDocIDs();
  nextPrivateNum = size + privateNumberGap;
  xref->setWriter(this);
  registeredXRef = xref;
  return 0;
}

// Leaves both identifiers filled. The first is the source's where it has one; the second is taken
// from the source just under the Standard security handler, where a single-element array serves
// for both. What is still empty gets a random string of 32 characters.
void XDiDAZWriter::readDocIDs() {
  firstID.clear();
  secondID.clear();
  Object ids;
  doc->getXRef()->getTrailerDict()->dictLookup("ID", &ids);
  if (ids.isArray()) {
    Object id0;
    if (ids.arrayGet(0, &id0)->isString()) firstID = hexOf(id0.getString());
    const char *filter = doc->getEncFilter();
    if (!firstID.empty() && filter && !strcmp(filter, "Standard")) {
      Object id1;
      if (ids.arrayGetLength() == 1) {
        secondID = firstID;
      } else if (ids.arrayGet(1, &id1)->isString()) {
        secondID = hexOf(id1.getString());
      }
    }
  }
  if (firstID.empty() || secondID.empty()) {
    char r[33];
    RandString32(r);
    if (firstID.empty()) firstID = r;
    if (secondID.empty()) secondID = r;
  }
}

void XDiDAZWriter::SetDocIDs(const std::string &first, const std::string &second) {
  if (!first.empty() && !firstID.empty()) firstID = first;
  if (!second.empty() && !secondID.empty()) secondID = second;
}

void XDiDAZWriter::SetTempDir(const char *dir) { tempDir = dir ? dir : ""; }

const char *XDiDAZWriter::GetTempDir() {
  if (!tempDir.empty()) return tempDir.c_str();
  if (doc && doc->getXRef()) return doc->getXRef()->getTempDir();
  return ::getTempDir();
}

// The writer owns buf from here and deletes it on the next SetBuffer or Unload, unless
// DetachBuffer hands it back. Setting the buffer already held does not delete it.
void XDiDAZWriter::SetBuffer(XBuffer *buf) {
  if (buf != output) delete output;
  output = buf;
}

XBuffer *XDiDAZWriter::DetachBuffer() {
  XBuffer *b = output;
  output = nullptr;
  return b;
}

// Calls write with a buffer on the replacement file and commits when it returns 0. After an error
// the commit is skipped and write's code is returned; a failed commit becomes
// xwriterErrShortWrite.
int writeReplacing(const char *path, const std::function<int(XBuffer *)> &write) {
  ReplacingFile file(path);
  if (!file.file()) {
    error(errIO, -1, "Couldn't open file '{0:s}'", path ? path : "");
    return xwriterErrOpen;
  }
  XBuffer buf(file.file());
  int r = write(&buf);
  if (r == 0 && !file.commit()) {
    error(errIO, -1, "Couldn't write file '{0:s}'", path);
    r = xwriterErrShortWrite;
  }
  return r;
}

int XDiDAZWriter::WriteToFile(const char *path) {
  SetBuffer(nullptr);
  // The source is read while the file is written: never its own file.
  if (path && doc && doc->getFileName() && sameFile(path, doc->getFileName()->getCString())) {
    error(errIO, -1, "Cannot write over '{0:s}', which is being read", path);
    return xwriterErrOpen;
  }
  return writeReplacing(path, [this](XBuffer *buf) {
    // buf lives in writeReplacing's frame, so output must let go of it before returning; otherwise
    // Unload or SetBuffer would delete it.
    output = buf;
    const int r = Write();
    output = nullptr;
    return r;
  });
}

int XDiDAZWriter::GetNumOfPages() const { return doc && doc->getCatalog() ? doc->getCatalog()->getNumPages() : 0; }

//------------------------------------------------------------------------
// The record list and its index
//------------------------------------------------------------------------

void XDiDAZWriter::index(XPDObj *rec) {
  // The key is stored in the record, so that unindex finds the right bucket even after num or doc
  // has changed.
  rec->keyDoc = rec->doc;
  rec->keyNum = rec->num;
  recIndex[IndexKey{rec->keyDoc, rec->keyNum}].push_back(rec);
}

void XDiDAZWriter::unindex(XPDObj *rec) {
  auto it = recIndex.find(IndexKey{rec->keyDoc, rec->keyNum});
  if (it == recIndex.end()) return;
  auto &v = it->second;
  v.erase(std::remove(v.begin(), v.end(), rec), v.end());
  if (v.empty()) recIndex.erase(it);
}

// Moves a record to a new key. A plain assignment to num or doc would leave FindPDObj looking in
// the wrong bucket.
void XDiDAZWriter::reindex(XPDObj *rec, unsigned long num, PDFDoc *d) {
  unindex(rec);
  rec->num = num;
  rec->doc = d;
  index(rec);
}

// listPos must equal the record's place in objs: RemoveObj indexes by it and FindPDObj compares by
// it.
void XDiDAZWriter::renumberPositions(size_t from) {
  for (size_t i = from; i < objs.size(); ++i) objs[i]->listPos = (long)i;
}

XPDObj *XDiDAZWriter::AddObj(XPDObj *rec) {
  if (!rec) return nullptr;
  rec->state = xpdStateNew;
  if (!rec->doc && !rec->refDoc) rec->refDoc = doc;
  rec->owner = this;
  rec->listPos = (long)objs.size();
  objs.emplace_back(rec);
  index(rec);
  return rec;
}

XPDObj *XDiDAZWriter::AddObj(XBuffer *rawData) {
  XPDObj *rec = new XPDObj();
  rec->Setup(nullptr, 0, nullptr, rawData, nullptr);
  return AddObj(rec);
}

// Ignores records of another writer. With del 0 the record is released to whoever holds the
// pointer, otherwise it is destroyed on return. Records behind it move up one place and are
// renumbered.
void XDiDAZWriter::RemoveObj(XPDObj *rec, int del) {
  if (!rec || rec->owner != this || rec->listPos < 0 || (size_t)rec->listPos >= objs.size()) return;
  size_t pos = (size_t)rec->listPos;
  unindex(rec);
  if (rec == encDictRecord) encDictRecord = nullptr;
  std::unique_ptr<XPDObj> taken = std::move(objs[pos]);
  objs.erase(objs.begin() + (long)pos);
  renumberPositions(pos);
  taken->owner = nullptr;
  taken->listPos = -1;
  if (!del) taken.release();
}

// Several records can share a document and number, so the bucket is searched by generation.
// Without includeDeleted a deleted record is passed over, and an older one can be found instead.
XPDObj *XDiDAZWriter::FindPDObj(int num, int gen, PDFDoc *d, int includeDeleted) const {
  auto it = recIndex.find(IndexKey{d, (unsigned long)num});
  if (it == recIndex.end()) return nullptr;
  // The newest in list order wins, as a search from the list's end would.
  XPDObj *best = nullptr;
  for (XPDObj *rec : it->second) {
    if (rec->gen != gen || (!includeDeleted && rec->state == xpdStateDeleted)) continue;
    if (!best || rec->listPos > best->listPos) best = rec;
  }
  return best;
}

// Frees ref whether or not a record is found, so the caller cannot use its value afterwards.
XPDObj *XDiDAZWriter::FindPDObj(Object *ref, int includeDeleted) {
  XPDObj *rec = ref && ref->isRef() ? FindPDObj(ref->getRefNum(), ref->getRefGen(), doc, includeDeleted) : nullptr;
  if (ref) ref->free();
  return rec;
}

XPDObj *XDiDAZWriter::GetPDObj(int i) const {
  return i >= 0 && (size_t)i < objs.size() ? objs[(size_t)i].get() : nullptr;
}

// The index holds pointers, so it survives the sort; the stored positions do not and are
// renumbered.
void XDiDAZWriter::sortBy(bool (*less)(const XPDObj *, const XPDObj *)) {
  std::stable_sort(
      objs.begin(), objs.end(),
      [less](const std::unique_ptr<XPDObj> &a, const std::unique_ptr<XPDObj> &b) { return less(a.get(), b.get()); });
  renumberPositions(0);
}

// Takes back the marks and new numbers of an earlier pass, in the table and in the records, so
// that none carries over.
void XDiDAZWriter::ClearVisitFlag() {
  XRef *xref = doc ? doc->getXRef() : nullptr;
  if (xref) {
    for (int i = xref->nextStoredNum(0); i > 0; i = xref->nextStoredNum(i)) {
      XRefEntry *e = xref->getEntry(i);
      if (!e || e->type == xrefEntryFree) continue;
      e->flags &= ~xrefFlagUsed;
      e->numNew = 0;
      e->genNew = 0;
    }
  }
  for (auto &rec : objs) {
    rec->flags &= ~xpdFlagVisited;
    rec->numNew = 0;
    rec->genNew = 0;
  }
}

//------------------------------------------------------------------------
// Editing
//------------------------------------------------------------------------

XPDObj *XDiDAZWriter::TouchObject(int num, int gen) {
  XPDObj *rec = FindPDObj(num, gen, gen < 0 ? nullptr : doc, 0);
  bool made = false;
  if (!rec) {
    XRef *xref = doc ? doc->getXRef() : nullptr;
    if (!xref || gen < 0) return nullptr;
    XRefEntry *e = num > 0 && num < xref->getNumObjects() ? xref->getEntry(num) : nullptr;
    if (!e || e->type == xrefEntryFree || (e->flags & xrefFlagDeleted)) return nullptr;
    rec = new XPDObj();
    rec->Setup(nullptr, (unsigned long)num, doc, nullptr, nullptr);
    AddObj(rec);
    made = true;
  }
  // The writer's own records are edited as they are.
  if (rec->state != xpdStateTouched && rec->doc) {
    // A source object stream (or an object that cannot be read) is never
    // edited: the table must keep reading it from the file.
    if (rec->Read(true) != 0) {
      // A record made by this call is removed again, while one that was already listed stays.
      if (made) RemoveObj(rec, 1);
      return nullptr;
    }
    rec->MarkAsTouched();
  }
  return rec;
}

XPDObj *XDiDAZWriter::TouchObjectX(Object *o) {
  if (!o) return nullptr;
  if (o->isRef()) return TouchObject(o->getRefNum(), o->getRefGen());
  if (o->isPtr()) return static_cast<XPDObj *>(o->getPtr());
  return nullptr;
}

// The missing document and generation -1 mark an object that is not in the source table. Lookups
// with a negative generation therefore search under a null document, as TouchObject and
// FetchAddedObj do.
XPDObj *XDiDAZWriter::NewObject() {
  XPDObj *rec = new XPDObj();
  rec->Setup(nullptr, (unsigned long)GetNextObjNum(), nullptr, nullptr, nullptr);
  rec->gen = -1;
  return AddObj(rec);
}

// A new record is destroyed, so pointers to it end here. A source record stays in the list, marked
// deleted and without its value.
int XDiDAZWriter::RemoveObject(int num, int gen) {
  XPDObj *rec = FindPDObj(num, gen, gen < 0 ? nullptr : doc, 0);
  if (!rec) return 0;
  if (rec->state == xpdStateNew) {
    RemoveObj(rec, 1);
  } else {
    rec->SetObj(nullptr);
    rec->MarkAsDeleted();
  }
  return 1;
}

int XDiDAZWriter::RemoveObjectX(Object *o) {
  if (!o) return 0;
  if (o->isRef()) return RemoveObject(o->getRefNum(), o->getRefGen());
  if (!o->isPtr() || !o->getPtr()) return 0;
  XPDObj *rec = static_cast<XPDObj *>(o->getPtr());
  if (rec->state == xpdStateDeleted) return 0;
  if (rec->state == xpdStateNew && rec->owner == this) {
    RemoveObj(rec, 1);
  } else {
    rec->SetObj(nullptr);
    rec->MarkAsDeleted();
  }
  return 1;
}

int XDiDAZWriter::IsDeletedObj(int num, int gen) {
  return ::IsDeletedObj(doc ? doc->getXRef() : nullptr, num, gen) ? 1 : 0;
}

// Marks the record but leaves its value in place, unlike RemoveObject, and finds just records of
// the source document.
int XDiDAZWriter::DelObj(int num, int gen) {
  XPDObj *rec = FindPDObj(num, gen, doc, 0);
  if (!rec) return 0;
  rec->MarkAsDeleted();
  return 1;
}

//------------------------------------------------------------------------
// Trailer additions
//------------------------------------------------------------------------

void XDiDAZWriter::AddTrailerDictObj(const char *key, Object *val) {
  // Moves the value out of val. A key already present keeps its place and gets the new value, so a
  // key occurs once.
  if (!key || !val) return;
  for (auto &a : trailerAdditions) {
    if (a.first == key) {
      a.second = std::move(*val);
      return;
    }
  }
  trailerAdditions.emplace_back(key, std::move(*val));
}

// Stores a pointer to the record, not a reference, because the record's final number is settled
// later, when objects are numbered. The record must live as long as the entry is used.
void XDiDAZWriter::AddTrailerDict(const char *key, XPDObj *rec) {
  Object p;
  p.initPtr(rec);
  AddTrailerDictObj(key, &p);
}

XPDObj *XDiDAZWriter::LookupTrailerDict(const char *key) {
  Object *o = LookupTrailerDictObj(key);
  return o && o->isPtr() ? static_cast<XPDObj *>(o->getPtr()) : nullptr;
}

Object *XDiDAZWriter::LookupTrailerDictObj(const char *key) {
  for (auto &a : trailerAdditions) {
    if (a.first == key) return &a.second;
  }
  return nullptr;
}

void XDiDAZWriter::RemoveTrailerDict(const char *key) {
  trailerAdditions.erase(std::remove_if(trailerAdditions.begin(), trailerAdditions.end(),
                                        [key](const std::pair<std::string, Object> &a) { return a.first == key; }),
                         trailerAdditions.end());
}

//------------------------------------------------------------------------
// Encryption settings and glue
//------------------------------------------------------------------------

void XDiDAZWriter::dropEncryptDict() {
  if (encDictRecord) RemoveObj(encDictRecord, 1);
  encDictRecord = nullptr;
  encDictFromSource = false;
  RemoveTrailerDict("Encrypt");
}

int XDiDAZWriter::SetPasswd(unsigned int keyBits, unsigned int permissions, const char *ownerPassword,
                            const char *userPassword, int revision, bool newIdentifier, const char *subFilter) {
  // These checks stand before anything is changed, so a refused call leaves the present encryption
  // as it is.
  if (doc && doc->getXRef() && !openedAsOwner(doc)) {
    error(errNotAllowed, -1, "Changing the encryption of a document needs its owner password");
    return xwriterErrEncrypted;
  }
  if (revision > 6) {
    error(errUnimplemented, -1, "Revision {0:d} of the Standard security handler cannot be written", revision);
    return xwriterErrBadArgs;
  }
  // Two null pointers remove the encryption; with one password given, the document is still
  // encrypted.
  if (!ownerPassword && !userPassword) {
    encrypter.reset();
    encrypterFromSource = false;
    dropEncryptDict();
    return 0;
  }
  dropEncryptDict();
  encrypter = std::make_unique<XPDEncrypt>();
  encrypterFromSource = false;
  bool newID = newIdentifier;
  if (!newID) {
    Object ids, id0, id1;
    if (doc) doc->getXRef()->getTrailerDict()->dictLookup("ID", &ids);
    // SetFileID gets a bare pointer without a length, so a first identifier shorter than 16 bytes
    // is not used and a new one is asked for.
    if (ids.isArray() && ids.arrayGet(0, &id0)->isString() && id0.getString()->getLength() >= 16) {
      firstID = encrypter->SetFileID((const unsigned char *)id0.getString()->getCString());
      if (ids.arrayGet(1, &id1)->isString()) secondID = hexOf(id1.getString());
    } else {
      newID = true;
    }
  }
  // Revisions below 4 give RC4, 4 gives AES-128, 5 and 6 give AES-256.
  XCryptAlgorithm alg = revision >= 5 ? xcryptAES256 : revision == 4 ? xcryptAES128 : xcryptRC4;
  // Comes after SetFileID because the Standard handler, up to revision 4, mixes the first
  // identifier into the key.
  encrypter->SetPasswd(keyBits, permissions, ownerPassword ? ownerPassword : "", userPassword ? userPassword : "", alg,
                       true, newID, revision >= 6 ? 6 : 0);
  XPDObjStandardEncDict *rec = new XPDObjStandardEncDict(encrypter.get(), subFilter);
  AddObj(rec);
  rec->AddFlags(xpdFlagKeepOut);
  encDictRecord = rec;
  encDictFromSource = false;
  if (newID) firstID = secondID = encrypter->GetIDText();
  AddTrailerDict("Encrypt", rec);
  return 0;
}

// With the source's key, the source's dictionary decides, so that a reader going by it treats the
// stream the same way. With other encrypters, metadata streams stay clear when GetEncryptMetadata
// is false. A stream without a dictionary is encrypted.
bool XDiDAZWriter::StreamNeedsEncryption(Dict *dict) const {
  if (!encrypter) return false;
  if (!dict) return true;
  if (encrypterFromSource && sourceEncDict.isDict()) {
    CryptAlgorithm alg = cryptRC4;
    return DecryptStream::isEncryptedStream(const_cast<Object *>(&sourceEncDict), dict, &alg) != 0;
  }
  return encrypter->GetEncryptMetadata() || !dict->is("Metadata");
}

long XDiDAZWriter::EncryptData(XBuffer *data, int num, int gen) {
  // Number 0 is no object: what is written outside objects stays clear.
  if (!encrypter || num == 0 || (encDictRecord && (unsigned long)num == encDictRecord->numNew)) {
    return (long)data->GetLength();
  }
  return encrypter->EncryptData(data, num, gen);
}

Stream *XDiDAZWriter::EncryptStream(Stream *str, int num, int gen) {
  if (!encrypter || num == 0 || (encDictRecord && (unsigned long)num == encDictRecord->numNew)) return nullptr;
  Object nullDict;
  nullDict.initNull();
  // The result goes to a temporary stream of its own, rewound below so that the caller, who then
  // owns it, reads from the start.
  CachedBlockStream *target = NewTempStream("_tmpencstm_", &nullDict, true);
  if (!target) return nullptr;
  long n = encrypter->EncryptStream(str, num, gen, target);
  if (n <= 0 || target->getLastError()) {
    delete target;
    return nullptr;
  }
  target->reset();
  return target;
}

long XDiDAZWriter::ProcEncryptData(void *writer, XBuffer *data, int num, int gen) {
  return static_cast<XDiDAZWriter *>(writer)->EncryptData(data, num, gen);
}

Stream *XDiDAZWriter::ProcEncryptStream(void *writer, Stream *str, int num, int gen) {
  return static_cast<XDiDAZWriter *>(writer)->EncryptStream(str, num, gen);
}

bool XDiDAZWriter::TempFilesEncrypted() const {
  return encrypter != nullptr || (doc && doc->getXRef() && doc->getXRef()->isEncrypted());
}

// The name joins the prefix, this writer's address and a serial number. An address can recur once
// a writer is gone; the serial keeps the names apart within the process. The caller owns the
// stream.
CachedBlockStream *XDiDAZWriter::NewTempStream(const char *prefix, Object *dict, bool encrypt) {
  GString *path = getTempFileName(GetTempDir(), prefix, (unsigned long)(uintptr_t)this);
  // Writers of different documents may work on different threads.
  static std::atomic<unsigned long> serial{0};
  path->appendf("_{0:uld}", (unsigned long)++serial);
  CachedBlockStream *str = new CachedBlockStream(nullptr, 0, path->getCString(), dict, encrypt ? 1 : 0, tempMemBlocks,
                                                 tempBlockSize, nullptr, nullptr);
  delete path;
  return str;
}

//------------------------------------------------------------------------
// Hooks of the document's XRef
//------------------------------------------------------------------------

Object *XDiDAZWriter::FetchAdded(int num, int gen, Object *o) { return FetchAddedObj(this, num, gen, o); }

Object *XDiDAZWriter::GetRefObject(int num, int gen, Object *o) { return ::GetRefObject(this, num, gen, o); }

Object *FetchAddedObj(XDiDAZWriter *writer, int num, int gen, Object *o) {
  XPDObj *x = writer ? writer->FindPDObj(num, gen, gen < 0 ? nullptr : writer->GetDoc(), 0) : nullptr;
  return XPDObjCopyObj(x, o);
}

Object *GetRefObject(XDiDAZWriter *writer, int num, int gen, Object *o) {
  XPDObj *x = writer ? writer->FindPDObj(num, gen, gen < 0 ? nullptr : writer->GetDoc(), 0) : nullptr;
  if (!x) return o->initNull();
  return o->initPtr(x);
}

// A document without encryption counts as opened by its owner. getEncryption fills the key buffer
// as well as the flag, so the buffer is wiped.
bool openedAsOwner(PDFDoc *doc) {
  XRef *xref = doc->getXRef();
  if (!xref->isEncrypted()) return true;
  unsigned char key[32];
  int ownerOk = 0;
  xref->getEncryption(key, sizeof key, nullptr, nullptr, &ownerOk, nullptr);
  secureWipe(key, sizeof key);
  return ownerOk != 0;
}

// A negative generation names an object made in the session, looked up among the writer's records;
// other numbers are judged by the table. What cannot be found counts as deleted.
bool IsDeletedObj(XRef *xref, int num, int gen) {
  if (!xref) return true;
  if (gen < 0) {
    XDiDAZWriter *w = static_cast<XDiDAZWriter *>(xref->getWriter());
    XPDObj *rec = w ? w->FindPDObj(num, gen, nullptr, 1) : nullptr;
    return !rec || rec->IsDeleted();
  }
  if (num < 0 || num >= xref->getNumObjects()) return true;
  XRefEntry *e = xref->getEntry(num);
  return !e || e->type == xrefEntryFree || (e->flags & xrefFlagDeleted);
}

//------------------------------------------------------------------------
// Stream sinks
//------------------------------------------------------------------------

CEncoder *XDiDAZWriter_OpenStreamEncoder(CachedBlockStream *str, int flate) {
  // Data pass through the compressor, if asked for, into the block sink. Filter is set in the
  // stream's dictionary because XDiDAZWriter_CloseStreamEncoder reads it there to decide whether
  // to add a decoder.
  if (!str) return nullptr;
  CEncoder *chain = new CBlockCacheWriter(str);
  if (flate) {
    if (Dict *d = str->getDict()) {
      Object name;
      d->set("Filter", name.initName("FlateDecode"));
    }
    chain = new CFlateEncoder(chain, -1);
  }
  if (!chain->Open()) {
    delete chain;
    return nullptr;
  }
  return chain;
}

Stream *XDiDAZWriter_CloseStreamEncoder(PDFDoc *, CEncoder *chain) {
  if (!chain) return nullptr;
  // Close comes first: it pushes out what the encoders still hold, and Length has to count that.
  int ok = chain->Close();
  // The sink is the last link of the chain. Its stream is fetched before the chain is deleted and
  // outlives it.
  CEncoder *last = chain;
  while (last->GetNext()) last = last->GetNext();
  CBlockCacheWriter *sink = dynamic_cast<CBlockCacheWriter *>(last);
  CachedBlockStream *str = sink ? sink->GetTarget() : nullptr;
  delete chain;
  if (!ok || !str || str->getLastError()) {
    delete str;
    return nullptr;
  }
  Dict *d = str->getDict();
  Object len, filter;
  if (d) {
    d->set("Length", len.initInt((int)str->getLength()));
    d->lookupNF("Filter", &filter);
  }
  str->reset();
  // Without a Filter the stored bytes are the data. Otherwise the stream is wrapped so that the
  // caller reads decoded bytes, while Length still counts the compressed ones.
  if (filter.isNull() || filter.isNone()) return str;
  Object dictObj;
  dictObj.initDict(d);
  return str->addFilters(&dictObj);
}
