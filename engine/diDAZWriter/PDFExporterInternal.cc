/*
 * Works on PDF objects that may appear either as plain references or as pointers to the writer's
 * records. Object identity and copy marks are handled the same way for both forms: writeMark
 * leaves a new number and generation, and readMark later finds them by either route. Dictionaries
 * and arrays are edited on shallow copies, which the resource merge fills with what is lacking and
 * only then puts back.
 */
#include "diDAZWriter/PDFExporterInternal.h"

#include <memory>
#include <string>

#include "diDAZWriter/XPDObj.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/core/PDFRectangle.h"
#include "pdf/doc/XRef.h"
#include "text/WideString.h"
#include "util/GString.h"

namespace exporter_detail {

std::unique_ptr<GHash> keySet(std::initializer_list<const char *> keys) {
  auto set = std::make_unique<GHash>(true);
  for (const char *k : keys) set->add(new GString(k), 1);
  return set;
}

bool designates(const Object &elem, int num, int gen) {
  if (elem.isRef()) return elem.getRefNum() == num && elem.getRefGen() == gen;
  if (elem.isPtr()) return elem.getPtrNum() == num && elem.getPtrGen() == gen;
  return false;
}

int findDesignating(Object &array, int num, int gen) {
  if (!array.isArray()) return -1;
  for (int i = 0; i < array.arrayGetLength(); ++i) {
    Object e;
    // The element must stay unresolved here: once fetched it would no longer carry the number and
    // generation to compare.
    if (designates(*array.arrayGetNF(i, &e), num, gen)) return i;
  }
  return -1;
}

Object *fetchObj(XRef *xref, int num, int gen, Object *out) {
  Object v;
  xref->getRefObj(num, gen, &v);
  // getRefObj may yield a reference or a writer pointer rather than the value itself, hence the
  // second step.
  return v.fetch(xref, out);
}

namespace {

XRefEntry *liveEntry(XRef *xref, int num) {
  // The range test must come before getEntry; with 10 objects, numbers 0 to 9 pass.
  XRefEntry *e = xref && num >= 0 && num < xref->getNumObjects() ? xref->getEntry(num) : nullptr;
  return e && e->type != xrefEntryFree ? e : nullptr;
}

} // namespace

bool readMark(XRef *xref, const Object &elem, int *numNew, int *genNew) {
  XRefEntry *e = nullptr;
  if (elem.isRef()) {
    e = liveEntry(xref, elem.getRefNum());
  } else if (elem.isPtr() && elem.getPtr()) {
    auto *rec = static_cast<XPDObj *>(elem.getPtr());
    if (rec->GetState() == xpdStateDeleted) return false;
    // A new record is answered from its own fields and never reaches the table lookup by GetNum
    // below.
    if (rec->GetState() == xpdStateNew) {
      *numNew = rec->GetNumNew();
      *genNew = rec->GetGenNew();
      return true;
    }
    e = liveEntry(xref, rec->GetNum());
  }
  if (!e) return false;
  *numNew = e->numNew;
  *genNew = e->genNew;
  return true;
}

void writeMark(XRef *xref, const Object &elem, int numNew, int genNew) {
  XRefEntry *e = nullptr;
  if (elem.isRef()) {
    e = liveEntry(xref, elem.getRefNum());
  } else if (elem.isPtr() && elem.getPtr()) {
    auto *rec = static_cast<XPDObj *>(elem.getPtr());
    if (rec->GetState() == xpdStateDeleted) return;
    rec->SetVisitMark(numNew, genNew);
    // An edited object is marked in its table entry too, because readMark looks there whether it
    // arrives by reference or by record.
    if (rec->GetState() != xpdStateNew) e = liveEntry(xref, rec->GetNum());
  }
  if (!e) return;
  e->numNew = numNew;
  e->genNew = genNew;
}

void shallowCopyDict(Object &src, XRef *xref, Object *dst) {
  // Set up before the type check, so the caller gets a usable empty dictionary even from a null
  // source.
  dst->initDict(xref);
  if (!src.isDict()) return;
  for (int i = 0; i < src.dictGetLength(); ++i) {
    Object v;
    src.dictGetValNF(i, &v);
    dst->dictSet(src.dictGetKey(i), &v);
  }
}

void shallowCopyArray(Object &src, XRef *xref, Object *dst) {
  dst->initArray(xref);
  if (!src.isArray()) return;
  for (int i = 0; i < src.arrayGetLength(); ++i) {
    Object v;
    dst->arrayAdd(src.arrayGetNF(i, &v));
  }
}

bool mergeResourceCategories(Object &res, Object &anc, const CopyFn &copy) {
  if (!res.isDict() || !anc.isDict()) return false;
  XRef *xref = res.getDict()->getXRef();
  bool any = false;
  for (int i = 0; i < anc.dictGetLength(); ++i) {
    const char *key = anc.dictGetKey(i);
    Object category, current, merged;
    anc.dictGetVal(i, &category);
    res.dictLookup(key, &current);
    bool added = false;
    if (category.isDict()) {
      // If res lacks the category, or holds it as another type, merged starts empty.
      shallowCopyDict(current, xref, &merged);
      for (int k = 0; k < category.dictGetLength(); ++k) {
        Object have;
        // Existing entries win: with F1 in res and F1, F2 in anc, only F2 is copied. A caller
        // going from the nearest ancestor upwards thus lets nearer values prevail.
        if (!merged.dictLookupNF(category.dictGetKey(k), &have)->isNull()) continue;
        Object v, c;
        category.dictGetValNF(k, &v);
        copy(v, &c);
        merged.dictSet(category.dictGetKey(k), &c);
        added = true;
      }
    } else if (category.isArray()) {
      shallowCopyArray(current, xref, &merged);
      for (int k = 0; k < category.arrayGetLength(); ++k) {
        Object v;
        category.arrayGetNF(k, &v);
        bool held = false;
        // Searches the growing result, so a name repeated within anc is added once: PDF, Text
        // merged with PDF, ImageC gives PDF, Text, ImageC. Elements that are not names skip the
        // search and are always added.
        for (int j = 0; v.isName() && !held && j < merged.arrayGetLength(); ++j) {
          Object e;
          held = merged.arrayGetNF(j, &e)->isName(v.getName());
        }
        if (held) continue;
        Object c;
        copy(v, &c);
        merged.arrayAdd(&c);
        added = true;
      }
    }
    // A category that gained nothing is not written back, so it stays the same, possibly shared,
    // object.
    if (added) {
      res.dictSet(key, &merged);
      any = true;
    }
  }
  return any;
}

GString *titleOf(Object &node) {
  Object t;
  if (!node.isDict() || !node.dictLookup("T", &t)->isString()) return nullptr;
  // The caller owns the returned string.
  return t.getString()->copy();
}

GString *canonicalName(const GString *t, int k) {
  std::unique_ptr<wchar_t[]> w(PDFStrToWStr(t));
  std::wstring text(w.get());
  // The suffix is joined to the decoded text, since single bytes appended to a UTF-16BE string
  // would corrupt it. "Name" with k = 2 becomes "Name_2".
  if (k > 0) text += L"_" + std::to_wstring(k);
  return WStrToPDFStr(text.c_str());
}

void boxArray(XRef *xref, const PDFRectangle &box, Object *out) {
  out->initArray(xref);
  const double v[4] = {box.x1, box.y1, box.x2, box.y2};
  for (double d : v) {
    Object r;
    out->arrayAdd(r.initReal(d));
  }
}

} // namespace exporter_detail
