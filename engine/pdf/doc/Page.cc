#include "pdf/doc/Page.h"

#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/gfx/GfxSeams.h"
#include "util/Error.h"
#include "util/GHash.h"

namespace {

bool isRefLike(const Object &o) { return o.isRef() || o.isPtr(); }

// Null, an array or a reference of either kind.
bool isArrayOrRef(const Object &o) { return o.isNull() || o.isArray() || isRefLike(o); }

} // namespace

Page::Page(PDFDoc *docA, int numA, Dict *pageDict, PageAttrs *attrsA)
    : doc(docA), xref(docA ? docA->getXRef() : pageDict->getXRef()), num(numA), attrs(attrsA), ok(1) {
  attrs->clipBoxes();

  pageDict->lookupNF("B", &beads);
  if (!isArrayOrRef(beads)) {
    error(errSyntaxError, -1, "Page beads object (page {0:d}) is wrong type ({1:s})", num, beads.getTypeName());
    beads.initNull();
  }

  pageDict->lookupNF("Annots", &annots);
  if (!isArrayOrRef(annots)) {
    error(errSyntaxError, -1, "Page annotations object (page {0:d}) is wrong type ({1:s})", num, annots.getTypeName());
    annots.initNull();
    contents.initNull();
    ok = 0;
    return;
  }

  pageDict->lookupNF("Contents", &contents);
  if (!isArrayOrRef(contents)) {
    error(errSyntaxError, -1, "Page contents object (page {0:d}) is wrong type ({1:s})", num, contents.getTypeName());
    contents.initNull();
    ok = 0;
  }
}

Page::Page(PDFDoc *docA, int numA)
    : doc(docA), xref(docA ? docA->getXRef() : nullptr), num(numA), attrs(new PageAttrs()), ok(1) {
  annots.initNull();
  beads.initNull();
  contents.initNull();
}

Page::~Page() { delete attrs; }

Object *Page::findAnnot(Ref ref, Object *obj, bool fetched) {
  Object arr;
  annots.fetch(xref, &arr);
  if (!arr.isArray()) {
    return obj;
  }
  for (int i = 0; i < arr.arrayGetLength(); ++i) {
    Object elem;
    arr.arrayGetNF(i, &elem);
    int n = elem.isRef() ? elem.getRefNum() : elem.isPtr() ? elem.getPtrNum() : -1;
    if (n == ref.num && n >= 0) {
      if (fetched) {
        elem.fetch(xref, obj);
      } else {
        *obj = std::move(elem);
      }
      return obj;
    }
  }
  return obj;
}

Object *Page::getAnnot(Ref ref, Object *obj) { return findAnnot(ref, obj, true); }

Object *Page::getAnnotNF(Ref ref, Object *obj) { return findAnnot(ref, obj, false); }

int Page::hasAnnotsWithType(GHash *types) {
  Object arr;
  annots.fetch(xref, &arr);
  if (!arr.isArray()) {
    return 0;
  }
  for (int i = 0; i < arr.arrayGetLength(); ++i) {
    Object annot, subtype;
    arr.arrayGet(i, &annot);
    if (!annot.isDict() || !annot.dictLookup("Subtype", &subtype)->isName()) {
      continue;
    }
    if (int v = types->lookupInt(subtype.getName())) {
      return v;
    }
  }
  return 0;
}

int Page::hasAnnotsWithTypeExcept(GHash *types) {
  Object arr;
  annots.fetch(xref, &arr);
  if (!arr.isArray()) {
    return 0;
  }
  for (int i = 0; i < arr.arrayGetLength(); ++i) {
    Object annot, subtype;
    arr.arrayGet(i, &annot);
    if (!annot.isDict() || !annot.dictLookup("Subtype", &subtype)->isName()) {
      continue;
    }
    if (!types->lookupInt(subtype.getName())) {
      return 1;
    }
  }
  return 0;
}

void Page::setNum(int numA) { num = numA; }

void Page::setContents(Object *contentsA) {
  contentsA->copy(&contents);
  // A display list recorded from the old contents must not be replayed.
  Catalog *catalog = doc ? doc->getCatalog() : nullptr;
  if (Ref *ref = catalog ? catalog->getPageRef(num) : nullptr) {
    gfxCacheRemove(xref, gfxCacheOpList, *ref);
  }
}
