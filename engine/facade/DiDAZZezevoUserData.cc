// The engine object's user data: named blobs kept in the document catalog
// under one key per category, either as one stream (no title) or as a list
// of /Title, /Data, /Size entries. Data may be encrypted with AES-128 in ECB
// mode under a key derived from the /DID stored beside them. Whoever holds
// the file holds the /DID too, so this keeps nobody from the data; the
// format is what stored files carry.
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "crypto/Codec.h"
#include "crypto/CryptKey.h"
#include "diDAZWriter/Encoder/CAESDecrypter.h"
#include "diDAZWriter/Encoder/CAESEncrypter.h"
#include "diDAZWriter/Encoder/CEncoder.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "diDAZWriter/XPDObj.h"
#include "facade/DiDAZStoredData.h"
#include "facade/DiDAZZezevo_lib.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/CachedBlockStream.h"
#include "pdf/stream/Stream.h"
#include "util/GString.h"
#include "util/SecureWipe.h"
#include "util/XMem.h"

namespace {

using zzstored::fetchCatalog;
using zzstored::given;
using zzstored::tempStreamBlockSize;
using zzstored::tempStreamMemoryMB;

// Writing and reading both use this mode and the key length below; changing either one would make
// data in existing files unreadable.
constexpr int ecbMode = 0;
constexpr int keyLength = 16;

// The last stage of a copy: hands the bytes to a function.
class FunctionSink : public CEncoder {
public:
  // The function is moved in and may hold references or pointers to its target, which must
  // therefore outlive the sink.
  explicit FunctionSink(std::function<bool(const char *, long)> putA) : put(std::move(putA)) {}
  // Returns len for success and 0 for failure, so callers compare the result with the length they
  // passed. count grows after put has accepted the bytes, which makes GetCount the number
  // delivered rather than the number offered. An empty block succeeds without calling put.
  long Encode(unsigned char *data, long len) override {
    if (!open || len < 0) return 0;
    if (len > 0 && !put((const char *)data, len)) {
      err = 1;
      return 0;
    }
    count += len;
    return len;
  }

private:
  std::function<bool(const char *, long)> put;
};

// The encrypting stage put in front of a chain that is open already.
class FrontEncrypter : public CAESEncrypter {
public:
  using CAESEncrypter::CAESEncrypter;
  // The link to the next stage is taken away while the base class opens, so its Open cannot reach
  // the chain behind and open it a second time. The link is restored whether or not opening
  // worked, because the stage still has to own and later release that chain.
  int Open() override {
    CEncoder *behind = next;
    next = nullptr;
    const int ok = CAESEncrypter::Open();
    next = behind;
    return ok;
  }
};

// Index of the first list entry titled title; -1 when none.
int findEntry(Object &list, const char *title) {
  // A value that is not a list, such as a category stored as one stream, has no titled entries and
  // gives -1, as a null title does.
  if (!list.isArray() || !title) return -1;
  for (int i = 0; i < list.arrayGetLength(); ++i) {
    Object entry, t;
    // Entries that are not dictionaries are skipped but still count, so the index fits the stored
    // array. In a list of a number followed by two entries titled A, a search for A returns 1, the
    // first of the duplicates.
    if (!list.arrayGet(i, &entry)->isDict()) continue;
    if (entry.dictLookup("Title", &t)->isString() && t.getString()->cmp(title) == 0) return i;
  }
  return -1;
}

// The stored value: the category's value for no title and a negative
// index, else the /Data of the entry found by title or taken by index. Null
// unless it is a stream or a dictionary.
Object *storedValue(PDFDoc *doc, const char *category, const char *title, int index, Object *out) {
  // Null is set first so that every early return below already carries the failure value.
  out->initNull();
  Object catalog, value;
  if (!category || !fetchCatalog(doc, &catalog)->isDict()) return out;
  catalog.dictLookup(category, &value);
  // This is the untitled form, where the category holds the data itself. A list found here is
  // refused, since an array is neither a stream nor a dictionary.
  if (index < 0 && !given(title)) {
    if (value.isStream() || value.isDict()) *out = std::move(value);
    return out;
  }
  // An index of 0 or more wins over a title; the title is searched for just when the index is
  // negative. A title not found leaves -1, which the next test turns away.
  if (index < 0) index = findEntry(value, title);
  Object entry;
  if (!value.isArray() || index < 0 || index >= value.arrayGetLength() || !value.arrayGet(index, &entry)->isDict()) {
    return out;
  }
  // The lookup writes straight into out, so a /Data of some other type has to be replaced with
  // null again.
  if (!entry.dictLookup("Data", out)->isStream() && !out->isDict()) out->initNull();
  return out;
}

// Copies a stored value to put: a stream decoded by its filters, a
// dictionary's Base64 /DATA; encrypted data decrypted on the way. The
// stored bytes processed, -1 on failure; *written the bytes put.
long long copyValue(Object &value, std::function<bool(const char *, long)> put, long long *written) {
  Object did, filter;
  bool encrypted = false;
  if (value.isStream()) {
    // For a stream a string /DID is enough to mark it as encrypted; a dictionary must also name
    // NORV_DATA as its filter.
    encrypted = value.streamGetDict()->lookup("DID", &did)->isString();
  } else if (value.isDict()) {
    encrypted = value.dictLookup("DID", &did)->isString() && value.dictLookup("Filter", &filter)->isName("NORV_DATA");
  } else {
    return -1;
  }
  // The raw pointer is kept beside the owning one because the sink is closed and its count read at
  // the end, when head may be the decrypter instead.
  auto *sink = new FunctionSink(std::move(put));
  sink->Open();
  // A stage owns the stages after it.
  std::unique_ptr<CEncoder> head(sink);
  if (encrypted) {
    unsigned char key[keyLength];
    // The key is rebuilt from the whole /DID string, so its length matters as much as its
    // characters.
    MakeKey16(did.getString()->getCString(), did.getString()->getLength(), key);
    // Ownership of the sink passes from head to the decrypter. Without the release, assigning the
    // new stage to head would delete the sink while the decrypter still pointed to it.
    head.release();
    head = std::make_unique<CAESDecrypter>(sink, ecbMode, key, keyLength, nullptr);
    secureWipe(key, sizeof key);
    head->Open();
  }
  long long total = 0;
  bool ok = true;
  if (value.isStream()) {
    // Each block goes into the front stage, and an Encode that returns less than the block length
    // reports failure back to copyStream. A negative total means that the copy failed.
    total = zzstored::copyStream(
        value.getStream(), [&](const char *bytes, int n) { return head->Encode((unsigned char *)bytes, n) == n; });
    ok = total >= 0;
  } else {
    Object data;
    // Returning early here and below leaks no stage: head owns the chain and deletes it.
    if (!value.dictLookup("DATA", &data)->isString()) return -1;
    int len = 0, err = 0;
    unsigned char *bytes = Base64Decode(data.getString()->getCString(), &len, &err);
    if (!bytes) return -1;
    // Empty data is a success with nothing encoded. The total counts the bytes after Base64
    // decoding, so four characters without padding make 3, not 4.
    ok = len <= 0 || head->Encode(bytes, len) == len;
    total = len;
    xfree(bytes);
  }
  // The decrypter must close before the sink, because bytes it still holds have to reach an open
  // sink. Close stands on the left of && so that it runs even after an earlier failure. Without
  // encryption head is the sink itself, which the next line closes, so it is skipped here.
  if (encrypted) ok = head->Close() && ok;
  ok = sink->Close() && ok;
  *written = sink->GetCount();
  return ok ? total : -1;
}

} // namespace

//------------------------------------------------------------------------
// Encoders and storing
//------------------------------------------------------------------------

int DiDAZZezevo_lib::UserData_CreateStreamEncoder(int compress, int encrypt) {
  if (!docOk() || !exporter) return 0;
  // The lock is held until the handle is mapped, so the dictionary, the chain and the handle are
  // made in one go.
  std::lock_guard<std::mutex> lock(docMutex);
  Object dict;
  dict.initDict(doc->getXRef());
  // OpenStreamEncoder gets the dictionary, and GetDictFromStreamEncoder below gives back the one
  // belonging to the chain; the encryption entries are set on that one.
  CEncoder *chain = exporter->OpenStreamEncoder(&dict, compress);
  if (!chain) return 0;
  if (encrypt) {
    Dict *d = exporter->GetDictFromStreamEncoder(chain);
    // 32 characters and a terminator. The key comes from the 32 characters alone and the same 32
    // are stored as /DID, so copyValue derives the identical key from the string's length.
    char did[33];
    RandString32(did);
    unsigned char key[keyLength];
    MakeKey16(did, 32, key);
    // The encrypter goes in front, so data is encrypted first and then passes through the chain
    // behind. It owns that chain from here on, and deleting head releases both.
    auto *head = new FrontEncrypter(chain, ecbMode, key, keyLength, nullptr);
    secureWipe(key, sizeof key);
    Object o;
    if (d) {
      d->set("DID", o.initString(new GString(did, 32)));
      // Names in PDF are case-sensitive, so /FILTER stands beside the stream's own /Filter and
      // does not replace it.
      d->set("FILTER", o.initName("NORV_DATA"));
    }
    // Without a dictionary the /DID could not be stored and the data could not be decrypted later,
    // so the chain is given up instead.
    if (!d || !head->Open()) {
      exporter->DeleteStreamEncoder(head);
      return 0;
    }
    chain = head;
  }
  // The handle is the caller's sole way to reach the encoder. If none can be given, the chain is
  // deleted here, as nobody else could do it.
  const int handle = exporter->MapHandle(chain, 0);
  if (!handle) exporter->DeleteStreamEncoder(chain);
  return handle;
}

// Finishes an encoder made by UserData_CreateStreamEncoder and stores its stream under the
// category. The handle is used up once it has been unmapped, even if storing then fails; the
// caller must not use it again.
int DiDAZZezevo_lib::UserData_Put(const char *category, const char *title, int handle) {
  if (!exporter) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  CEncoder *chain = exporter->UnmapEncoder(handle, 1);
  if (!chain) return 0;
  Object catalog;
  if (!docOk() || !writer || !category || !fetchCatalog(doc.get(), &catalog)->isDict()) {
    // The chain has left the handle table, so a refusal has to delete it here.
    exporter->DeleteStreamEncoder(chain);
    return 0;
  }
  // The count is read before closing, because the chain is given up to CloseStreamEncoder on the
  // next line.
  const long long rawSize = chain->GetCount();
  Stream *str = exporter->CloseStreamEncoder(chain);
  if (!str) return 0;
  Object data;
  data.initStream(str);
  XRef *xref = doc->getXRef();
  // The catalog is changed through the writer's record of it, so that the change becomes part of
  // what the incremental writer holds.
  XPDObj *catalogRec = writer->TouchObject(xref->getRootNum(), xref->getRootGen());
  if (!catalogRec || !catalogRec->GetObj() || !catalogRec->GetObj()->isDict()) return 0;
  Object valueNF, o;
  // The lookup that does not follow references is needed here: it shows whether the category
  // points to an object that can be touched or holds a direct value.
  catalogRec->GetObj()->dictLookupNF(category, &valueNF);
  // The category's value as a writer object; a direct value moves into one.
  XPDObj *valueRec = isRefLike(valueNF) ? writer->TouchObjectX(&valueNF) : nullptr;
  if (!valueRec) {
    valueRec = writer->NewObject();
    if (!valueRec) return 0;
    valueRec->SetObj(&valueNF);
    catalogRec->GetObj()->dictSet(category, o.initPtr(valueRec));
  }
  // Without a title the stream becomes the category's whole value and replaces a list that was
  // there before.
  if (!given(title)) {
    valueRec->SetObj(&data);
    return 1;
  }
  // The reverse case: a title given for a category that holds no list starts an empty array, and a
  // single stream stored there before is replaced.
  if (!valueRec->GetObj() || !valueRec->GetObj()->isArray()) valueRec->SetObj(o.initArray(xref));
  Object list;
  // The edits below go through list and are not written back to valueRec, so they depend on copy
  // sharing the array rather than duplicating it.
  valueRec->GetObj()->copy(&list);
  const int found = findEntry(list, title);
  Object entry, dataNF;
  // An existing entry is reused, so keys in it other than the three set below are kept.
  if (found < 0 || !list.arrayGet(found, &entry)->isDict()) entry.initDict(xref);
  // When the entry already refers to a data object, that object gets the new stream and the
  // reference stays as it is; otherwise a new object is made and linked in.
  XPDObj *dataRec = isRefLike(*entry.dictLookupNF("Data", &dataNF)) ? writer->TouchObjectX(&dataNF) : nullptr;
  if (!dataRec) {
    dataRec = writer->NewObject();
    if (!dataRec) return 0;
    entry.dictSet("Data", o.initPtr(dataRec));
  }
  dataRec->SetObj(&data);
  entry.dictSet("Title", o.initString(new GString(title)));
  // /Size is a 32-bit integer here, so larger counts are capped: 3000000000 is stored as
  // 2147483647.
  entry.dictSet("Size", o.initInt(rawSize > 0x7fffffff ? 0x7fffffff : (int)rawSize));
  Array *a = list.getArray();
  // The entry goes back to its old position, so indexes callers hold stay valid. Replacing entry 1
  // of A, B, C deletes to A, C and inserts at 1 to give A, new B, C. A new title goes to the end.
  if (found >= 0) {
    a->del(found);
    a->insert(found, &entry);
  } else {
    a->add(&entry);
  }
  return 1;
}

//------------------------------------------------------------------------
// Reading
//------------------------------------------------------------------------

int DiDAZZezevo_lib::userDataStream(const char *category, const char *title, int index) {
  Object value;
  // The two userData helpers take no lock and do not test the document; the public calls below do
  // both before coming here.
  if (storedValue(doc.get(), category, title, index, &value)->isNull()) return 0;
  // The decoded bytes go to a temporary stream, so the caller can read them later without holding
  // the document lock.
  CachedBlockStream *copy = exporter->NewTempStream(nullptr, tempStreamMemoryMB, tempStreamBlockSize);
  if (!copy) return 0;
  long long written = 0;
  const long long n = copyValue(
      value, [copy](const char *b, long len) { return copy->write(b, len) == len; }, &written);
  int handle = 0;
  // A value that decodes to nothing gives no handle, the same as a failure. The stream is set back
  // to position 0 because writing has left it at the end.
  if (n >= 0 && written > 0 && !copy->getLastError()) {
    copy->reset();
    copy->setPos(0);
    handle = exporter->MapHandle(copy, 0);
  }
  // Once mapped, the copy belongs to the handle; in every other case it is still owned here.
  if (!handle) delete copy;
  return handle;
}

// The result is the number of stored bytes processed, not the size of the file written; the two
// can differ when data is decrypted. Anything that does not fit an int is reported as 0.
int DiDAZZezevo_lib::userDataExport(const char *category, const char *title, int index, const char *path) {
  Object value;
  if (!given(path) || storedValue(doc.get(), category, title, index, &value)->isNull()) return 0;
  FILE *f = fopen(path, "wb");
  if (!f) return 0;
  long long written = 0;
  long long n = copyValue(
      value, [f](const char *b, long len) { return fwrite(b, 1, (size_t)len, f) == (size_t)len; }, &written);
  // fwrite can succeed into a buffer that is not yet on disk. A failing fclose is where a full
  // disk may first show, so it turns the result into a failure.
  if (fclose(f) != 0) n = -1;
  return n > 0 && n <= 0x7fffffff ? (int)n : 0;
}

// Failure is -1 and not 0, because 0 is the index of the first entry.
int DiDAZZezevo_lib::UserData_Find(const char *category, const char *title) {
  if (!docOk() || !category) return -1;
  std::lock_guard<std::mutex> lock(docMutex);
  Object catalog, list;
  if (!fetchCatalog(doc.get(), &catalog)->isDict()) return -1;
  catalog.dictLookup(category, &list);
  return findEntry(list, title);
}

// Index -1 selects the search by title; with no title either, the category's own value is taken.
int DiDAZZezevo_lib::UserData_Get(const char *category, const char *title) {
  if (!docOk() || !exporter) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  return userDataStream(category, title, -1);
}

// A negative index has to be refused here: with the null title passed on, storedValue would take
// it as a request for the category's own value.
int DiDAZZezevo_lib::UserData_GetData(const char *category, int index) {
  if (!docOk() || !exporter || index < 0) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  return userDataStream(category, nullptr, index);
}

int DiDAZZezevo_lib::UserData_Export(const char *category, const char *title, const char *path) {
  if (!docOk()) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  return userDataExport(category, title, -1, path);
}

// Negative indexes are refused for the same reason as in UserData_GetData.
int DiDAZZezevo_lib::UserData_ExportData(const char *category, int index, const char *path) {
  if (!docOk() || index < 0) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  return userDataExport(category, nullptr, index, path);
}

int DiDAZZezevo_lib::UserData_GetCount(const char *category) {
  if (!docOk() || !category) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  Object catalog, list;
  // A category stored as a single stream has no list and counts as 0, though UserData_Get without
  // a title can still read it.
  if (!fetchCatalog(doc.get(), &catalog)->isDict() || !catalog.dictLookup(category, &list)->isArray()) return 0;
  return list.arrayGetLength();
}

namespace {

// Entry index of the category's list, null when there is none.
Object *listEntry(PDFDoc *doc, const char *category, int index, Object *out) {
  Object catalog, list;
  out->initNull();
  if (!category || !fetchCatalog(doc, &catalog)->isDict() || !catalog.dictLookup(category, &list)->isArray()) {
    return out;
  }
  // Entries that are not dictionaries are reported as null, so the callers need a single isDict
  // test to cover a missing category, a missing list and a bad entry.
  if (!list.arrayGet(index, out)->isDict()) out->initNull();
  return out;
}

} // namespace

GString *DiDAZZezevo_lib::UserData_GetName(const char *category, int index) {
  if (!docOk()) return nullptr;
  std::lock_guard<std::mutex> lock(docMutex);
  Object entry, title;
  if (!listEntry(doc.get(), category, index, &entry)->isDict() || !entry.dictLookup("Title", &title)->isString()) {
    return nullptr;
  }
  // The string inside title goes away with the local objects, so the caller gets a copy of its own
  // to free.
  return title.getString()->copy();
}

// Returns the /Size recorded when the entry was stored, without opening the data. A missing or
// non-integer /Size gives 0.
int DiDAZZezevo_lib::UserData_GetSize(const char *category, int index) {
  if (!docOk()) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  Object entry, size;
  if (!listEntry(doc.get(), category, index, &entry)->isDict() || !entry.dictLookup("Size", &size)->isInt()) return 0;
  return size.getInt();
}
