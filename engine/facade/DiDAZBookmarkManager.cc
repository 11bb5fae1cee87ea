/*
 * Keeps page bookmarks in two places that have to agree: a list in memory and an array of
 * dictionaries in the document's catalog. Init fills the list from the array, and titles, colours
 * and page references are then answered from the list. A change goes through the exporter's
 * writer, which supplies a record for the array or the bookmark, and the list entry is altered
 * along with it. Each list entry remembers its index in the array, so code that deletes array
 * elements has to correct those indexes. Without a document that opened and a writer, the editing
 * calls answer 0 or null.
 */
#include "facade/DiDAZBookmarkManager.h"

#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "text/WideString.h"
#include "util/GString.h"

namespace {

constexpr const char *arrayKey = "DIDAZBookmarks";

Object *fetchCatalog(XRef *xref, Object *out) { return xref->fetch(xref->getRootNum(), xref->getRootGen(), out); }

// A container of its own with the entries of o as stored.
Object *shallowCopy(const Object &o, XRef *xref, Object *out) {
  Object e;
  if (o.isArray()) {
    out->initArray(xref);
    // The NF calls copy references as references; resolving them would put the objects themselves
    // into the new container.
    for (int i = 0; i < o.arrayGetLength(); ++i) out->arrayAdd(o.arrayGetNF(i, &e));
  } else if (o.isDict()) {
    out->initDict(xref);
    for (int i = 0; i < o.dictGetLength(); ++i) out->dictSet(o.dictGetKey(i), o.dictGetValNF(i, &e));
  } else {
    out->initNull();
  }
  return out;
}

Object *colourArray(XRef *xref, double r, double g, double b, Object *out) {
  Object c;
  out->initArray(xref);
  out->arrayAdd(c.initReal(r));
  out->arrayAdd(c.initReal(g));
  out->arrayAdd(c.initReal(b));
  return out;
}

bool colourGiven(double r, double g, double b) { return r >= 0 && g >= 0 && b >= 0; }

std::unique_ptr<Bookmark> readBookmark(const Object &dict) {
  if (!dict.isDict("DIDAZBookmark")) return nullptr;
  Object p;
  dict.dictLookupNF("P", &p);
  if (!isRefLike(p) || refOf(p).num <= 0) return nullptr;
  auto b = std::make_unique<Bookmark>();
  b->pageRef = refOf(p);
  Object t, c;
  if (dict.dictLookup("T", &t)->isString()) b->title.reset(t.getString()->copy());
  if (dict.dictLookup("C", &c)->isArray() && c.arrayGetLength() == 3) {
    double rgb[3];
    bool numbers = true;
    for (int k = 0; k < 3; ++k) {
      Object v;
      numbers = numbers && c.arrayGet(k, &v)->isNum();
      if (numbers) rgb[k] = v.getNum();
    }
    // The colour is taken only when all three components are numbers, so [1 0 /X] leaves the
    // bookmark's initial colour.
    if (numbers) b->red = rgb[0], b->green = rgb[1], b->blue = rgb[2];
  }
  return b;
}

} // namespace

DiDAZBookmarkManager::~DiDAZBookmarkManager() = default;

int DiDAZBookmarkManager::Init(PDFDoc *docA, PDFExporter *exporterA) {
  Close();
  doc = docA;
  exporter = exporterA;
  // Every path returns 1; a missing document or array just leaves the list empty.
  if (!doc || !doc->isOk()) return 1;
  XRef *xref = doc->getXRef();
  Object cat, arr;
  if (!fetchCatalog(xref, &cat)->isDict() || !cat.dictLookup(arrayKey, &arr)->isArray()) return 1;
  for (int i = 0; i < arr.arrayGetLength(); ++i) {
    Object entry, dict;
    arr.arrayGetNF(i, &entry);
    std::unique_ptr<Bookmark> b = readBookmark(*entry.fetch(xref, &dict));
    if (!b) continue;
    if (isRefLike(entry)) b->ownRef = refOf(entry);
    // This is the index in the array, not in the list: when the middle one of three entries is
    // skipped, the list holds positions 0 and 2.
    b->position = i;
    list.push_back(std::move(b));
  }
  return 1;
}

void DiDAZBookmarkManager::Close() {
  list.clear();
  doc = nullptr;
  exporter = nullptr;
}

XDiDAZWriter *DiDAZBookmarkManager::writer() const { return exporter ? exporter->GetWriter() : nullptr; }

bool DiDAZBookmarkManager::writable() const { return doc && doc->isOk() && writer(); }

Bookmark *DiDAZBookmarkManager::GetBookmark(int i) const {
  return i >= 0 && i < (int)list.size() ? list[(size_t)i].get() : nullptr;
}

int DiDAZBookmarkManager::GetPageNo(int i) {
  Bookmark *b = GetBookmark(i);
  if (!b || !doc || !doc->isOk()) return 0;
  return doc->getCatalog()->findPage(b->pageRef.num, b->pageRef.gen);
}

int DiDAZBookmarkManager::GetColor(int i, double *red, double *green, double *blue) {
  Bookmark *b = GetBookmark(i);
  if (!b) return 0;
  if (red) *red = b->red;
  if (green) *green = b->green;
  if (blue) *blue = b->blue;
  return 1;
}

// The manager keeps the string; the pointer is dead once the title is set again or the bookmark
// goes.
GString *DiDAZBookmarkManager::GetTitle(int i) {
  Bookmark *b = GetBookmark(i);
  return b ? b->title.get() : nullptr;
}

int DiDAZBookmarkManager::FindByPageNo(int page) {
  if (list.empty() || !doc || !doc->isOk() || page < 1 || page > doc->getNumPages()) return -1;
  Ref *r = doc->getCatalog()->getPageRef(page);
  if (!r) return -1;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i]->pageRef.num == r->num) return (int)i;
  }
  return -1;
}

// Answers the writer's record of the bookmark array. An array that is already an object is only
// touched, and the catalog stays as it is.
XPDObj *DiDAZBookmarkManager::PrepareBookmarks() {
  if (!writable()) return nullptr;
  XRef *xref = doc->getXRef();
  Object cat, nf, arr;
  if (!fetchCatalog(xref, &cat)->isDict()) return nullptr;
  cat.dictLookupNF(arrayKey, &nf);
  if (isRefLike(nf) && nf.fetch(xref, &arr)->isArray()) return writer()->TouchObjectX(&nf);
  // A direct array (or none) becomes an object of its own.
  XPDObj *catRec = writer()->TouchObject(xref->getRootNum(), xref->getRootGen());
  Object *catObj = catRec ? catRec->GetObj() : nullptr;
  if (!catObj || !catObj->isDict()) return nullptr;
  XPDObj *rec = writer()->NewObject();
  if (!rec) return nullptr;
  Object copy, o;
  nf.fetch(xref, &arr);
  // The copy keeps the order of the entries, so the positions in the list stay valid.
  shallowCopy(arr, xref, &copy);
  if (!copy.isArray()) copy.initArray(xref);
  rec->SetObj(&copy);
  catObj->dictSet(arrayKey, o.initPtr(rec));
  return rec;
}

// A bookmark with an object number is touched directly. A dictionary lying in the array itself is
// first moved into a new object, whose number is then kept in ownRef.
XPDObj *DiDAZBookmarkManager::TouchBookmark(Bookmark *b) {
  if (!b || !writable()) return nullptr;
  XRef *xref = doc->getXRef();
  Object o;
  if (b->ownRef.num > 0) return writer()->TouchObjectX(xref->getRefObj(b->ownRef.num, -1, &o));
  XPDObj *arrRec = PrepareBookmarks();
  Object *arr = arrRec ? arrRec->GetObj() : nullptr;
  if (!arr || !arr->isArray() || b->position >= arr->arrayGetLength()) return nullptr;
  Object entry, copy;
  arr->arrayGet(b->position, &entry);
  if (!entry.isDict()) return nullptr;
  XPDObj *rec = writer()->NewObject();
  if (!rec) return nullptr;
  rec->SetObj(shallowCopy(entry, xref, &copy));
  // The new object goes in at the index the dictionary left, so no other bookmark's position
  // moves.
  arr->getArray()->del(b->position);
  arr->getArray()->insert(b->position, o.initPtr(rec));
  b->ownRef = Ref{rec->GetNum(), rec->GetGen()};
  return rec;
}

int DiDAZBookmarkManager::Add(int page, const wchar_t *title, double red, double green, double blue) {
  if (!writable()) return 0;
  // Page 0 and pages past the end mark page 1: checked as such, so that no
  // page gets two.
  if (page < 1 || page > doc->getNumPages()) page = 1;
  if (FindByPageNo(page) >= 0) return 0;
  PDFDocLock lock(doc);
  XRef *xref = doc->getXRef();
  Ref *pageRef = doc->getCatalog()->getPageRef(page);
  // readBookmark refuses a page reference without a positive number, and b is used below without a
  // null test, so such a page has to be turned away here.
  if (!pageRef || pageRef->num <= 0) return 0;
  XPDObj *arrRec = PrepareBookmarks();
  Object *arr = arrRec ? arrRec->GetObj() : nullptr;
  XPDObj *rec = arr && arr->isArray() ? writer()->NewObject() : nullptr;
  if (!rec) return 0;
  Object dict, o;
  dict.initDict(xref);
  dict.dictSet("Type", o.initName("DIDAZBookmark"));
  dict.dictSet("P", xref->getRefObj(pageRef->num, pageRef->gen, &o));
  if (title) dict.dictSet("T", o.initString(WStrToPDFStr(title)));
  if (colourGiven(red, green, blue)) dict.dictSet("C", colourArray(xref, red, green, blue, &o));
  // Reading the new dictionary back builds the list entry by the same rules as Init; it is done
  // before the dictionary is handed to the record.
  auto b = readBookmark(dict);
  rec->SetObj(&dict);
  arr->arrayAdd(o.initPtr(rec));
  b->position = arr->arrayGetLength() - 1;
  b->ownRef = Ref{rec->GetNum(), rec->GetGen()};
  list.push_back(std::move(b));
  return rec->GetNum();
}

// Callers have checked writable() and hold the document lock. The bookmark is freed here, so
// pointers to it are dead afterwards.
void DiDAZBookmarkManager::drop(int i) {
  Bookmark *b = list[(size_t)i].get();
  XPDObj *arrRec = PrepareBookmarks();
  Object *arr = arrRec ? arrRec->GetObj() : nullptr;
  if (arr && arr->isArray() && b->position < arr->arrayGetLength()) {
    arr->getArray()->del(b->position);
    for (auto &other : list) {
      // Entries behind the deleted one move up by one: with positions 0, 1 and 3, deleting 1
      // leaves 0 and 2.
      if (other->position > b->position) --other->position;
    }
  }
  if (b->ownRef.num > 0) {
    Object o;
    writer()->RemoveObjectX(doc->getXRef()->getRefObj(b->ownRef.num, -1, &o));
  }
  list.erase(list.begin() + i);
}

int DiDAZBookmarkManager::Remove(int i) {
  Bookmark *b = GetBookmark(i);
  if (!b || !writable()) return 0;
  PDFDocLock lock(doc);
  // Read before drop frees b. A bookmark that lay directly in the array has no object number, so
  // its removal answers 0.
  int own = b->ownRef.num;
  drop(i);
  return own > 0 ? own : 0;
}

// Runs change once TouchBookmark has put the dictionary into a writer's record. The function
// passed in must update both the list entry and the dictionary, or the getters and the written
// file would differ.
int DiDAZBookmarkManager::edit(int i, const std::function<void(Bookmark *, Object *)> &change) {
  Bookmark *b = GetBookmark(i);
  if (!b || !writable()) return 0;
  PDFDocLock lock(doc);
  XPDObj *rec = TouchBookmark(b);
  Object *d = rec ? rec->GetObj() : nullptr;
  if (!d || !d->isDict()) return 0;
  change(b, d);
  return 1;
}

int DiDAZBookmarkManager::SetTitle(int i, const wchar_t *title) {
  return edit(i, [&](Bookmark *b, Object *d) {
    b->title.reset(WStrToPDFStr(title));
    Object o;
    // The list entry owns the converted string, so the dictionary gets a copy of its own.
    d->dictSet("T", o.initString(b->title->copy()));
  });
}

int DiDAZBookmarkManager::SetColor(int i, double red, double green, double blue) {
  return edit(i, [&](Bookmark *b, Object *d) {
    // The old entry goes first, so a negative component removes the colour: after -1, -1, -1 there
    // is no /C, and GetColor answers those three values.
    d->getDict()->del("C");
    Object o;
    if (colourGiven(red, green, blue)) d->dictSet("C", colourArray(doc->getXRef(), red, green, blue, &o));
    b->red = red;
    b->green = green;
    b->blue = blue;
  });
}

int DiDAZBookmarkManager::ResetPageRef() {
  if (list.empty() || !writable()) return 0;
  PDFDocLock lock(doc);
  // Runs backwards because drop erases from the list; going forwards, the entry after a dropped
  // one would slide into its index and be skipped.
  for (int i = (int)list.size() - 1; i >= 0; --i) {
    const Ref r = list[(size_t)i]->pageRef;
    if (doc->getCatalog()->findPage(r.num, r.gen) == 0) drop(i);
  }
  return 1;
}
