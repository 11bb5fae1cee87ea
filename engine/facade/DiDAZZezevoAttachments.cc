// The engine object's attachments: files embedded through the catalog's
// /EmbeddedFiles name tree, found by key or file name, read, exported,
// added and removed through the document's writer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "diDAZWriter/Encoder/CEncoder.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "diDAZWriter/XPDObj.h"
#include "facade/DiDAZNameTree.h"
#include "facade/DiDAZStoredData.h"
#include "facade/DiDAZZezevo_lib.h"
#include "manager/DiDAZAttachmentsManager.h"
#include "pdf/core/Array.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/CachedBlockStream.h"
#include "pdf/stream/Stream.h"
#include "text/WideString.h"
#include "util/GString.h"

namespace {

using zzstored::copyStream;
using zzstored::fetchCatalog;
using zzstored::given;
using zzstored::tempStreamBlockSize;
using zzstored::tempStreamMemoryMB;

// Keys made for attachments added without one.
constexpr int maxUntitled = 999;
// Real name trees are a few levels deep.
constexpr int maxTreeDepth = 100;

long long refKey(Ref r) { return (static_cast<long long>(r.num) << 32) ^ static_cast<unsigned int>(r.gen); }

// The /EmbeddedFiles root as stored (reference, writer object or direct
// dictionary); null when there is none.
Object *treeRootNF(PDFDoc *doc, Object *out) {
  Object catalog, names;
  out->initNull();
  if (!fetchCatalog(doc, &catalog)->isDict() || !catalog.dictLookup("Names", &names)->isDict()) return out;
  return names.dictLookupNF("EmbeddedFiles", out);
}

// One pair of the tree, in tree order: the key and the value as stored.
struct Pair {
  Object key;
  Object valueNF;
};

// Every string-keyed pair, depth first; kids seen before or too deep end
// their branch.
struct Collect {
  XRef *xref;
  std::vector<Pair> pairs;
  std::unordered_set<long long> seen;

  void node(const Object &nodeNF, int depth) {
    if (depth > maxTreeDepth) return;
    if (isRefLike(nodeNF) && !seen.insert(refKey(refOf(nodeNF))).second) return;
    Object dict, names, kids;
    if (!nodeNF.fetch(xref, &dict)->isDict()) return;
    if (dict.dictLookup("Names", &names)->isArray()) {
      for (int i = 0; i < names.arrayGetLength(); i += 2) {
        Pair p;
        if (!names.arrayGet(i, &p.key)->isString()) continue;
        names.arrayGetNF(i + 1, &p.valueNF);
        pairs.push_back(std::move(p));
      }
      return;
    }
    if (!dict.dictLookup("Kids", &kids)->isArray()) return;
    for (int i = 0; i < kids.arrayGetLength(); ++i) {
      Object kid;
      node(*kids.arrayGetNF(i, &kid), depth + 1);
    }
  }
};

// Whether a /Filespec's /UF, or failing that /F, names the file.
bool fileNameMatches(XRef *xref, const Object &valueNF, const char *fileName, const wchar_t *wideFileName) {
  Object spec, name;
  if (!valueNF.fetch(xref, &spec)->isDict()) return false;
  if (!spec.dictLookup("UF", &name)->isString() && !spec.dictLookup("F", &name)->isString()) return false;
  const GString *s = name.getString();
  if (given(fileName) && s->cmp(fileName) == 0) return true;
  return given(wideFileName) && ComparePDFStr(wideFileName, s) == 0;
}

// Index of the first pair that matches the key (when given) and the file
// names (when either is given); -1 when none does.
int findPair(XRef *xref, const std::vector<Pair> &pairs, const wchar_t *key, const char *fileName,
             const wchar_t *wideFileName) {
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (given(key) && ComparePDFStr(key, pairs[i].key.getString()) != 0) continue;
    if ((given(fileName) || given(wideFileName)) && !fileNameMatches(xref, pairs[i].valueNF, fileName, wideFileName)) {
      continue;
    }
    return (int)i;
  }
  return -1;
}

std::vector<Pair> collectPairs(PDFDoc *doc) {
  Object root;
  Collect c{doc->getXRef(), {}, {}};
  c.node(*treeRootNF(doc, &root), 0);
  return std::move(c.pairs);
}

// The value at index of the tree (fetched), null when there is none.
Object *valueAt(PDFDoc *doc, int index, Object *out) {
  out->initNull();
  Object root, names;
  NameTreeHit hit;
  if (index < 0 || treeRootNF(doc, &root)->isNull()) return out;
  if (EnumNameTree(doc->getXRef(), root, index, &hit) != index || hit.pos < 0) return out;
  if (hit.leaf.dictLookup("Names", &names)->isArray()) names.arrayGet(hit.pos + 1, out);
  return out;
}

// The embedded-file stream of a /Filespec; null when /EF /F is
// no stream.
Object *embeddedStream(Object &spec, Object *out, Object *refOut = nullptr) {
  Object ef;
  out->initNull();
  if (!spec.isDict() || !spec.dictLookup("EF", &ef)->isDict()) return out;
  if (refOut) ef.dictLookupNF("F", refOut);
  if (!ef.dictLookup("F", out)->isStream()) out->initNull();
  return out;
}

// Whether the root must be flattened before a change: it has kids, a value
// that is no indirect object, or pairs that are not in a direct array of
// its own (a change would otherwise replace that array by an empty one).
bool needsFlattening(const Object &root) {
  Object names, namesNF, kids;
  if (!root.isDict()) return false;
  if (root.dictLookup("Names", &names)->isArray()) {
    if (!root.dictLookupNF("Names", &namesNF)->isArray()) return true;
    for (int i = 0; i + 1 < names.arrayGetLength(); i += 2) {
      const Object *key = names.getArray()->peekNF(i);
      if (key->isString() && !isRefLike(*names.getArray()->peekNF(i + 1))) return true;
    }
    // A trailing key without a value counts as one without an object.
    const int n = names.arrayGetLength();
    return n % 2 == 1 && names.getArray()->peekNF(n - 1)->isString();
  }
  return root.dictLookup("Kids", &kids)->isArray() && kids.arrayGetLength() > 0;
}

// A root made writable for a change: the catalog's /Names and its
// /EmbeddedFiles as writer objects, the tree flattened into one /Names
// array whose values are all indirect. Null when the catalog is no
// dictionary or the writer makes no object. A root whose array memo
// remembers is flat already and is not looked through again.
XPDObj *prepareTree(PDFDoc *doc, XDiDAZWriter *writer, const OrderedNamesMemo &memo) {
  XRef *xref = doc->getXRef();
  XPDObj *catalogRec = writer->TouchObject(xref->getRootNum(), xref->getRootGen());
  if (!catalogRec || !catalogRec->GetObj() || !catalogRec->GetObj()->isDict()) return nullptr;
  Object *catalog = catalogRec->GetObj();
  Object namesNF, names, o;
  catalog->dictLookupNF("Names", &namesNF);
  XPDObj *namesRec = nullptr;
  if (isRefLike(namesNF) && namesNF.fetch(xref, &names)->isDict()) {
    namesRec = writer->TouchObjectX(&namesNF);
  } else {
    namesRec = writer->NewObject();
    if (!namesRec) return nullptr;
    if (namesNF.isDict()) {
      namesNF.copy(&names);
    } else {
      names.initDict(xref);
    }
    namesRec->SetObj(&names);
    catalog->dictSet("Names", o.initPtr(namesRec));
  }
  if (!namesRec || !namesRec->GetObj() || !namesRec->GetObj()->isDict()) return nullptr;
  Object efNF, ef;
  namesRec->GetObj()->dictLookupNF("EmbeddedFiles", &efNF);
  XPDObj *efRec = nullptr;
  if (isRefLike(efNF) && efNF.fetch(xref, &ef)->isDict()) {
    efRec = writer->TouchObjectX(&efNF);
  } else {
    efRec = writer->NewObject();
    if (!efRec) return nullptr;
    if (efNF.isDict()) {
      efNF.copy(&ef);
    } else {
      ef.initDict(xref);
    }
    efRec->SetObj(&ef);
    namesRec->GetObj()->dictSet("EmbeddedFiles", o.initPtr(efRec));
  }
  if (!efRec || !efRec->GetObj() || !efRec->GetObj()->isDict()) return nullptr;
  Object pairsNF;
  if (memo.covers(*efRec->GetObj()->dictLookupNF("Names", &pairsNF))) return efRec;
  if (!needsFlattening(*efRec->GetObj())) return efRec;
  std::vector<Pair> pairs = collectPairs(doc);
  Object array, root;
  array.initArray(xref);
  for (Pair &p : pairs) {
    array.arrayAdd(&p.key);
    if (isRefLike(p.valueNF)) {
      array.arrayAdd(&p.valueNF);
      continue;
    }
    XPDObj *valueRec = writer->NewObject();
    if (!valueRec) return nullptr;
    valueRec->SetObj(&p.valueNF);
    array.arrayAdd(o.initPtr(valueRec));
  }
  root.initDict(xref);
  root.dictSet("Names", &array);
  efRec->SetObj(&root);
  return efRec;
}

// The root's /Names array (shared with the root, made when missing).
Array *rootNames(XPDObj *root, XRef *xref, Object *holder) {
  Object *dict = root->GetObj();
  if (!dict->dictLookupNF("Names", holder)->isArray()) {
    Object fresh;
    fresh.initArray(xref);
    dict->dictSet("Names", &fresh);
    dict->dictLookupNF("Names", holder);
  }
  return holder->getArray();
}

// Whether the prepared root's array is in key order: known from memo, or
// checked once and then remembered.
bool orderedNames(const Object &holder, OrderedNamesMemo &memo) {
  if (memo.covers(holder)) return true;
  if (!NameArrayIsOrdered(holder.getArray())) return false;
  memo.remember(holder);
  return true;
}

// Removes pair index of the prepared root, counting string keys only as
// the tree's numbering does; false when it is not there.
bool removePair(PDFDoc *doc, XPDObj *root, int index, OrderedNamesMemo &memo) {
  Object holder;
  Array *names = rootNames(root, doc->getXRef(), &holder);
  if (index < 0) return false;
  const bool ordered = memo.covers(holder);
  // Every key of an ordered array is a string.
  int pos = ordered ? 2 * index : -1;
  for (int i = 0, seen = 0; !ordered && i < names->getLength(); i += 2) {
    if (!names->peekNF(i)->isString()) continue;
    if (seen++ == index) {
      pos = i;
      break;
    }
  }
  if (pos < 0 || pos + 1 >= names->getLength()) return false;
  names->del(pos + 1);
  names->del(pos);
  // Taking a pair out keeps the others in order.
  if (ordered) memo.remember(holder);
  return true;
}

// Adds key and its /Filespec to the prepared root, before the first
// greater key; a pair under an equal key is replaced. An ordered array is
// searched by halving, any other from its start.
void insertPair(PDFDoc *doc, XPDObj *root, GString *key, XPDObj *spec, OrderedNamesMemo &memo) {
  Object holder, k, v;
  Array *names = rootNames(root, doc->getXRef(), &holder);
  std::unique_ptr<wchar_t[]> wide(PDFStrToWStr(static_cast<const GString *>(key)));
  int pos = names->getLength() - names->getLength() % 2;
  bool equal = false;
  const bool ordered = orderedNames(holder, memo);
  if (ordered) {
    const int count = names->getLength() / 2;
    const int i = NameArrayLowerBound(names, wide.get(), 0, count);
    pos = 2 * i;
    equal = i < count && ComparePDFStr(wide.get(), names->peekNF(pos)->getString()) == 0;
  } else {
    for (int i = 0; i + 1 < names->getLength(); i += 2) {
      const Object *existing = names->peekNF(i);
      if (!existing->isString()) continue;
      const int c = ComparePDFStr(wide.get(), existing->getString());
      if (c <= 0) {
        pos = i;
        equal = c == 0;
        break;
      }
    }
  }
  if (equal) {
    names->del(pos + 1);
    names->del(pos);
  }
  names->insert(pos, v.initPtr(spec));
  names->insert(pos, k.initString(key));
  if (ordered) memo.remember(holder);
}

// A key as the system writes it: UTF-16BE with the FE FF mark; characters
// above U+FFFF are left out.
GString *utf16Key(const wchar_t *text) {
  auto *s = new GString("\xfe\xff");
  for (; *text; ++text) {
    const unsigned long c = (unsigned long)*text;
    if (c > 0xffff) continue;
    s->append((char)(c >> 8));
    s->append((char)(c & 0xff));
  }
  return s;
}

// A key for an attachment added without one: the first free "Untitled n"
// among the keys of the prepared root. Only keys beginning "Untitled "
// can be taken: in an ordered array they lie together and are found by
// halving; in any other they are picked out in one pass and sorted.
GString *untitledKey(PDFDoc *doc, XPDObj *root, OrderedNamesMemo &memo) {
  Object holder;
  const Array *names = rootNames(root, doc->getXRef(), &holder);
  static const wchar_t prefix[] = L"Untitled ", pastPrefix[] = L"Untitled!";
  const bool ordered = orderedNames(holder, memo);
  std::vector<const GString *> sorted;
  int first = 0, end = 0;
  if (ordered) {
    first = NameArrayLowerBound(names, prefix, 0, names->getLength() / 2);
    end = NameArrayLowerBound(names, pastPrefix, first, names->getLength() / 2);
  } else {
    for (int i = 0; i < names->getLength(); i += 2) {
      const Object *key = names->peekNF(i);
      if (key->isString() && ComparePDFStr(prefix, key->getString()) <= 0 &&
          ComparePDFStr(pastPrefix, key->getString()) > 0) {
        sorted.push_back(key->getString());
      }
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const GString *a, const GString *b) { return ComparePDFStrs(a, b) < 0; });
    end = (int)sorted.size();
  }
  auto keyAt = [&](int i) { return ordered ? names->peekNF(2 * i)->getString() : sorted[i]; };
  for (int n = 1; n <= maxUntitled; ++n) {
    wchar_t text[32];
    swprintf(text, 32, L"Untitled %d", n);
    int lo = first, hi = end;
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (ComparePDFStr(text, keyAt(mid)) > 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo == end || ComparePDFStr(text, keyAt(lo)) != 0) return utf16Key(text);
  }
  return nullptr;
}

} // namespace

//------------------------------------------------------------------------
// Finding and reading
//------------------------------------------------------------------------

int DiDAZZezevo_lib::Attachment_Find(const wchar_t *key, const char *fileName, const wchar_t *wideFileName) {
  if (!docOk()) return -1;
  std::lock_guard<std::mutex> lock(docMutex);
  return findPair(doc->getXRef(), collectPairs(doc.get()), key, fileName, wideFileName);
}

int DiDAZZezevo_lib::Attachment_GetCount() {
  if (!docOk()) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  Object root;
  if (treeRootNF(doc.get(), &root)->isNull()) return 0;
  return EnumNameTree(doc->getXRef(), root, -1, nullptr);
}

// Found by key alone or with file names: a key alone is enough.
int DiDAZZezevo_lib::attachmentIndex(const wchar_t *key, const char *fileName, const wchar_t *wideFileName) {
  if (!given(key) && !given(fileName) && !given(wideFileName)) return -1;
  return findPair(doc->getXRef(), collectPairs(doc.get()), key, fileName, wideFileName);
}

int DiDAZZezevo_lib::Attachment_Get(const wchar_t *key, const char *fileName, const wchar_t *wideFileName) {
  if (!docOk() || !exporter) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  return attachmentData(attachmentIndex(key, fileName, wideFileName));
}

int DiDAZZezevo_lib::Attachment_GetData(int index) {
  if (!docOk() || !exporter) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  return attachmentData(index);
}

int DiDAZZezevo_lib::attachmentData(int index) {
  Object spec, data;
  if (!embeddedStream(*valueAt(doc.get(), index, &spec), &data)->isStream()) return 0;
  CachedBlockStream *copy = exporter->NewTempStream(nullptr, tempStreamMemoryMB, tempStreamBlockSize);
  if (!copy) return 0;
  const long long n = copyStream(data.getStream(), [&](const char *b, int len) { return copy->write(b, len) == len; });
  int handle = 0;
  if (n > 0 && !copy->getLastError()) {
    copy->reset();
    copy->setPos(0);
    handle = exporter->MapHandle(copy, 0);
  }
  if (!handle) delete copy;
  return handle;
}

int DiDAZZezevo_lib::Attachment_Export(const wchar_t *key, const char *fileName, const wchar_t *wideFileName,
                                       const char *path) {
  if (!docOk() || !given(path)) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  return attachmentExport(attachmentIndex(key, fileName, wideFileName), path);
}

int DiDAZZezevo_lib::Attachment_ExportData(int index, const char *path) {
  if (!docOk() || !given(path)) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  return attachmentExport(index, path);
}

int DiDAZZezevo_lib::attachmentExport(int index, const char *path) {
  Object spec, data;
  if (!embeddedStream(*valueAt(doc.get(), index, &spec), &data)->isStream()) return 0;
  FILE *f = fopen(path, "wb");
  if (!f) return 0;
  long long n =
      copyStream(data.getStream(), [&](const char *b, int len) { return fwrite(b, 1, len, f) == (size_t)len; });
  if (fclose(f) != 0) n = -1;
  return n > 0 ? (int)n : 0;
}

namespace {

// A new copy of a string entry of dict, null when it is no string.
GString *stringEntry(Object &dict, const char *key) {
  Object v;
  if (!dict.isDict() || !dict.dictLookup(key, &v)->isString()) return nullptr;
  return v.getString()->copy();
}

} // namespace

GString *DiDAZZezevo_lib::Attachment_GetName(int index) {
  if (!docOk()) return nullptr;
  std::lock_guard<std::mutex> lock(docMutex);
  Object root;
  NameTreeHit hit;
  if (index < 0 || treeRootNF(doc.get(), &root)->isNull()) return nullptr;
  if (EnumNameTree(doc->getXRef(), root, index, &hit) != index || hit.pos < 0) return nullptr;
  Object names, key;
  if (!hit.leaf.dictLookup("Names", &names)->isArray() || !names.arrayGet(hit.pos, &key)->isString()) return nullptr;
  return key.getString()->copy();
}

GString *DiDAZZezevo_lib::Attachment_GetFileName(int index) {
  if (!docOk()) return nullptr;
  std::lock_guard<std::mutex> lock(docMutex);
  Object spec;
  valueAt(doc.get(), index, &spec);
  GString *name = stringEntry(spec, "UF");
  return name ? name : stringEntry(spec, "F");
}

GString *DiDAZZezevo_lib::Attachment_GetDesc(int index) {
  if (!docOk()) return nullptr;
  std::lock_guard<std::mutex> lock(docMutex);
  Object spec;
  return stringEntry(*valueAt(doc.get(), index, &spec), "Desc");
}

GString *DiDAZZezevo_lib::Attachment_GetType(int index) {
  if (!docOk()) return nullptr;
  std::lock_guard<std::mutex> lock(docMutex);
  Object spec, data, type;
  if (!embeddedStream(*valueAt(doc.get(), index, &spec), &data)->isStream()) return nullptr;
  if (!data.streamGetDict()->lookup("Subtype", &type)->isName()) return nullptr;
  return new GString(type.getName());
}

GString *DiDAZZezevo_lib::attachmentParam(int index, const char *key) {
  Object spec, data, params;
  if (!embeddedStream(*valueAt(doc.get(), index, &spec), &data)->isStream()) return nullptr;
  if (!data.streamGetDict()->lookup("Params", &params)->isDict()) return nullptr;
  return stringEntry(params, key);
}

GString *DiDAZZezevo_lib::Attachment_GetCreationDate(int index) {
  if (!docOk()) return nullptr;
  std::lock_guard<std::mutex> lock(docMutex);
  return attachmentParam(index, "CreationDate");
}

GString *DiDAZZezevo_lib::Attachment_GetModDate(int index) {
  if (!docOk()) return nullptr;
  std::lock_guard<std::mutex> lock(docMutex);
  return attachmentParam(index, "ModDate");
}

int DiDAZZezevo_lib::Attachment_GetSize(int index) {
  if (!docOk()) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  Object spec, data, params, size;
  if (!embeddedStream(*valueAt(doc.get(), index, &spec), &data)->isStream()) return 0;
  if (data.streamGetDict()->lookup("Params", &params)->isDict() && params.dictLookup("Size", &size)->isInt() &&
      size.getInt() > 0) {
    return size.getInt();
  }
  const long long n = copyStream(data.getStream(), [](const char *, int) { return true; });
  return n > 0 && n <= INT32_MAX ? (int)n : 0;
}

int DiDAZZezevo_lib::Attachment_GetDataRefNum(int index) {
  if (!docOk()) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  Object spec, data, ref;
  embeddedStream(*valueAt(doc.get(), index, &spec), &data, &ref);
  return isRefLike(ref) ? refOf(ref).num : 0;
}

//------------------------------------------------------------------------
// Changing
//------------------------------------------------------------------------

int DiDAZZezevo_lib::Attachment_CreateStreamEncoder(int size, const char *mimeType, const char *creationDate,
                                                    const char *modDate, int compress) {
  if (!docOk() || !exporter) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  XRef *xref = doc->getXRef();
  Object dict, params, o;
  dict.initDict(xref);
  dict.dictSet("Type", o.initName("EmbeddedFile"));
  if (given(mimeType)) dict.dictSet("Subtype", o.initName(mimeType));
  params.initDict(xref);
  params.dictSet("Size", o.initInt(size));
  if (given(creationDate)) params.dictSet("CreationDate", o.initString(new GString(creationDate)));
  if (given(modDate)) params.dictSet("ModDate", o.initString(new GString(modDate)));
  dict.dictSet("Params", &params);
  CEncoder *chain = exporter->OpenStreamEncoder(&dict, compress);
  if (!chain) return 0;
  const int handle = exporter->MapHandle(chain, 0);
  if (!handle) exporter->DeleteStreamEncoder(chain);
  return handle;
}

int DiDAZZezevo_lib::Attachment_Put(const wchar_t *key, const char *fileName, const wchar_t *wideFileName,
                                    const wchar_t *description, int handle) {
  if (!docOk() || !exporter || !writer) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  CEncoder *chain = exporter->UnmapEncoder(handle, 1);
  if (!chain) return 0;
  if (!given(fileName) && !given(wideFileName)) {
    exporter->DeleteStreamEncoder(chain);
    return 0;
  }
  Stream *str = exporter->CloseStreamEncoder(chain);
  if (!str) return 0;
  Object data;
  data.initStream(str);
  return attachmentPut(key, fileName, wideFileName, description, &data);
}

int DiDAZZezevo_lib::Attachment_PutRefNum(const wchar_t *key, const char *fileName, const wchar_t *wideFileName,
                                          const wchar_t *description, int objNum) {
  if (!docOk() || !writer || objNum < 1 || (!given(fileName) && !given(wideFileName))) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  Object ref;
  if (!isRefLike(*doc->getXRef()->getRefObj(objNum, -1, &ref))) return 0;
  return attachmentPut(key, fileName, wideFileName, description, &ref);
}

// Adds the pair; data is a stream (stored in a new object) or a reference
// to an existing one.
int DiDAZZezevo_lib::attachmentPut(const wchar_t *key, const char *fileName, const wchar_t *wideFileName,
                                   const wchar_t *description, Object *data) {
  XRef *xref = doc->getXRef();
  XPDObj *root = prepareTree(doc.get(), writer.get(), attachmentOrder);
  if (!root) return 0;
  std::unique_ptr<GString> keyStr(given(key) ? utf16Key(key) : untitledKey(doc.get(), root, attachmentOrder));
  if (!keyStr) return 0;
  Object dataRef;
  if (data->isStream()) {
    XPDObj *dataRec = writer->NewObject();
    if (!dataRec) return 0;
    dataRec->SetObj(data);
    dataRef.initPtr(dataRec);
  } else {
    data->copy(&dataRef);
  }
  XPDObj *spec = MakeEmbeddedFilespec(writer.get(), xref, fileName, wideFileName, description, &dataRef);
  if (!spec) return 0;
  insertPair(doc.get(), root, keyStr.release(), spec, attachmentOrder);
  return 1;
}

int DiDAZZezevo_lib::Attachment_Delete(const wchar_t *key, const char *fileName, const wchar_t *wideFileName) {
  if (!docOk() || !writer) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  return attachmentDelete(attachmentIndex(key, fileName, wideFileName));
}

int DiDAZZezevo_lib::Attachment_DeleteData(int index) {
  if (!docOk() || !writer) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  return attachmentDelete(index);
}

// The stream and the /Filespec stay: PutRefNum may use them again.
int DiDAZZezevo_lib::attachmentDelete(int index) {
  if (index < 0 || index >= attachmentCountLocked()) return 0;
  XPDObj *root = prepareTree(doc.get(), writer.get(), attachmentOrder);
  return root && removePair(doc.get(), root, index, attachmentOrder) ? 1 : 0;
}

int DiDAZZezevo_lib::attachmentCountLocked() {
  Object root;
  if (treeRootNF(doc.get(), &root)->isNull()) return 0;
  return EnumNameTree(doc->getXRef(), root, -1, nullptr);
}
