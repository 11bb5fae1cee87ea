/*
 * Builds a page's annotation list from its /Annots array and edits that list. The constructor
 * settles a reference for each element first, since Annot is made with it, and skips elements that
 * give no usable annotation. With a writer, direct dictionaries become objects of their own in a
 * copy of the array, which storeConverted then hands to the page. The list owns its annotations;
 * inserting, deleting, moving and reordering work on the list and do not write /Annots themselves.
 */
#include "pdf/annot/Annots.h"

#include <algorithm>
#include <cstring>

#include "pdf/core/Dict.h"
#include "pdf/core/WriterHooks.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"

namespace {

// A dictionary of its own with the same entries (their values shared).
Object *copyDict(Dict *dict, Object *out) {
  out->initDict(dict->getXRef());
  for (int i = 0; i < dict->getLength(); ++i) {
    Object v;
    out->dictSet(dict->getKey(i), dict->getValNF(i, &v));
  }
  return out;
}

// An array of its own with the same elements.
Object *copyArray(const Object &arr, Object *out) {
  out->initArray(arr.getArray()->getXRef());
  for (int i = 0; i < arr.arrayGetLength(); ++i) {
    Object e;
    arr.arrayGetNF(i, &e);
    out->arrayAdd(&e);
  }
  return out;
}

} // namespace

Annots::Annots(PDFDoc *docA, Object *annotsArray, int pageNum, int displayOnly) : doc(docA), widgets(0) {
  if (!annotsArray || !annotsArray->isArray() || annotsArray->arrayGetLength() < 1) return;
  XRef *xref = doc ? doc->getXRef() : annotsArray->getArray()->getXRef();
  WriterObjSource *writer = !displayOnly && xref ? xref->getWriter() : nullptr;
  // The array with direct dictionaries replaced by writer objects, made
  // when the first one is met.
  Object converted;
  int n = annotsArray->arrayGetLength();
  annots.reserve((size_t)n);
  for (int i = 0; i < n; ++i) {
    Object elemNF, elem;
    annotsArray->arrayGetNF(i, &elemNF);
    // Negative numbers keep these apart from real objects: the third element on page 2 gets (-3,
    // -2).
    Ref r{-1 - i, -pageNum};
    if (elemNF.isRef()) {
      r = elemNF.getRef();
      elemNF.fetch(xref, &elem);
    } else if (elemNF.isPtr()) {
      r = Ref{elemNF.getPtrNum(), -1};
      elemNF.fetch(xref, &elem);
    } else if (elemNF.isDict() && writer) {
      if (WriterHeldObj *held = writer->NewObject()) {
        Object copy;
        held->SetObj(copyDict(elemNF.getDict(), &copy));
        // annotsArray is left alone until the loop ends, and replacing one slot keeps the length,
        // so index i names the same element in both arrays.
        if (converted.isNone()) copyArray(*annotsArray, &converted);
        Object ptr;
        converted.getArray()->del(i);
        converted.getArray()->insert(i, ptr.initPtr(held));
        r = Ref{held->GetNum(), held->GetGen()};
      }
      elem = std::move(elemNF);
    } else {
      elem = std::move(elemNF);
    }
    // Skipped elements leave no gap, so a position in the list can be lower than the one in
    // /Annots.
    if (!elem.isDict()) continue;
    auto annot = std::make_unique<Annot>(doc, elem.getDict(), &r, pageNum, displayOnly);
    if (!annot->isOk()) continue;
    if (annot->isType("Widget")) widgets = 1;
    annots.push_back(std::move(annot));
  }
  if (!converted.isNone()) {
    storeConverted(&converted, pageNum);
    *annotsArray = std::move(converted);
  }
}

Annots::~Annots() = default;

void Annots::storeConverted(Object *converted, int pageNum) {
  XRef *xref = doc ? doc->getXRef() : nullptr;
  WriterObjSource *writer = xref ? xref->getWriter() : nullptr;
  Catalog *catalog = doc->getCatalog();
  Ref *pageRef = catalog ? catalog->getPageRef(pageNum) : nullptr;
  Object pageObj;
  if (!writer || !pageRef || !xref->fetch(pageRef->num, pageRef->gen, &pageObj)->isDict()) return;
  Object annotsNF, copy;
  pageObj.dictLookupNF("Annots", &annotsNF);
  // The caller still moves converted into its own array afterwards, so the writer's object gets a
  // separate one.
  copyArray(*converted, &copy);
  // An /Annots that is an object of its own is replaced there and the page dictionary stays
  // untouched; a direct one needs a new object and a changed page entry.
  if (annotsNF.isRef() || annotsNF.isPtr()) {
    if (WriterHeldObj *held = writer->TouchObjectX(&annotsNF)) held->SetObj(&copy);
    return;
  }
  WriterHeldObj *held = writer->NewObject();
  WriterHeldObj *page = writer->TouchObject(pageRef->num, pageRef->gen);
  Object *pageDict = page ? page->GetObj() : nullptr;
  if (!held || !pageDict || !pageDict->isDict()) return;
  held->SetObj(&copy);
  Object ptr;
  pageDict->dictSet("Annots", ptr.initPtr(held));
  // The Page object is told as well, so that it names the same array as the changed dictionary.
  if (Page *p = catalog->getPage(pageNum)) p->setAnnots(ptr.initPtr(held));
}

Annot *Annots::getAnnot(int i) const { return i >= 0 && i < getNumAnnots() ? annots[(size_t)i].get() : nullptr; }

Annot *Annots::findAnnot(Ref *r) const {
  for (const auto &a : annots) {
    if (a->ref.num == r->num && (r->gen < 0 || a->ref.gen == r->gen)) return a.get();
  }
  return nullptr;
}

Annot *Annots::insertAnnot(int pos, Annot *a) {
  if (a->isType("Widget")) widgets = 1;
  pos = std::clamp(pos, 0, getNumAnnots());
  annots.insert(annots.begin() + pos, std::unique_ptr<Annot>(a));
  return a;
}

void Annots::delAnnot(int i) {
  if (i < 0 || i >= getNumAnnots()) return;
  annots.erase(annots.begin() + i);
}

void Annots::delAnnot(Annot *a) {
  auto it = std::find_if(annots.begin(), annots.end(), [a](const auto &p) { return p.get() == a; });
  if (it != annots.end()) annots.erase(it);
}

Annot *Annots::moveAnnot(int i, Annots *other) {
  if (i < 0 || i >= getNumAnnots()) return nullptr;
  // Released before the erase, which would otherwise delete the annotation. The end of other is
  // taken after the erase, so other may be this same list.
  Annot *a = annots[(size_t)i].release();
  annots.erase(annots.begin() + i);
  return other->insertAnnot(other->getNumAnnots(), a);
}

int Annots::setTabOrder(int *objNums, int n) {
  int moves = 0;
  for (int i = 0; i < n && i < getNumAnnots(); ++i) {
    // Starts behind position i, so an annotation already in place is not counted: with numbers 5,
    // 7, 9 and objNums 9, 5 the list becomes 9, 5, 7 in one move.
    for (int j = i + 1; j < getNumAnnots(); ++j) {
      if (annots[(size_t)j]->ref.num != objNums[i]) continue;
      std::unique_ptr<Annot> a = std::move(annots[(size_t)j]);
      annots.erase(annots.begin() + j);
      annots.insert(annots.begin() + i, std::move(a));
      ++moves;
    }
  }
  return moves;
}

void dropLinksToRemovedAnnots(Annots *list, const std::function<bool(int num)> &gone,
                              const std::function<Dict *(Annot *)> &writable) {
  for (int i = 0; list && i < list->getNumAnnots(); ++i) {
    Annot *a = list->getAnnot(i);
    Object d;
    if (!a || !a->getObject(&d)->isDict()) continue;
    Dict *own = nullptr;
    for (const char *key : {"IRT", "Popup", "Parent"}) {
      Object v;
      d.dictLookupNF(key, &v);
      const int num = v.isRef() ? v.getRefNum() : v.isPtr() ? v.getPtrNum() : 0;
      if (num <= 0 || !gone(num)) continue;
      // The writable dictionary is asked for only when a link has to go, and is then kept for the
      // annotation's other links; without one, those stay too.
      if (!own && !(own = writable(a))) break;
      own->del(key);
      // A reply or group member of nothing is an annotation of its own.
      if (!strcmp(key, "IRT")) own->del("RT");
    }
  }
}
