// Merging the form fields of imported widgets into the exporter's
// /AcroForm, and splitting a field merged with its widget.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/PDFExporterInternal.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "text/WideString.h"
#include "util/Error.h"
#include "util/GHash.h"
#include "util/GString.h"

using namespace exporter_detail;

namespace {

// Field trees deeper than this are cut off: a damaged file may loop them.
constexpr int maxFieldDepth = 64;

// A field node related to the imported widgets: a copy made, or a node
// above an imported widget. An annotation that was not imported is not.
bool related(int numNew, int genNew) { return numNew > 0 && (numNew != copyMarkExcluded || genNew == fieldMarkGen); }

bool sameTitle(const GString *a, const GString *b) {
  std::unique_ptr<wchar_t[]> w(PDFStrToWStr(a));
  return ComparePDFStr(w.get(), b) == 0;
}

void setParent(XPDObj *rec, XPDObj *parent) {
  if (!parent || !rec->GetObj() || !rec->GetObj()->isDict()) return;
  Object p;
  rec->GetObj()->dictSet("Parent", p.initPtr(parent));
}

} // namespace

// Expects the wanted widgets to have been imported from src first: the marks this left in its
// cross-reference table decide which field nodes come along. Returns 0 on failure and 1 otherwise,
// also when there was nothing to merge.
int PDFExporter::ImportFormTree(PDFDoc *src) {
  if (!writer || !document || !document->isOk() || !src || !src->isOk()) return 0;
  XRef *xref = document->getXRef();
  XRef *sx = src->getXRef();
  Object cat, form, fields;
  sx->fetch(sx->getRootNum(), sx->getRootGen(), &cat);
  if (!cat.isDict() || !cat.dictLookup("AcroForm", &form)->isDict()) return 1;
  if (!form.dictLookup("Fields", &fields)->isArray() || fields.arrayGetLength() == 0) return 1;
  int relatedCount = 0;
  for (int i = 0; i < fields.arrayGetLength(); ++i) {
    Object e;
    int mark = 0, markGen = 0;
    if (readMark(sx, *fields.arrayGetNF(i, &e), &mark, &markGen) && related(mark, markGen)) ++relatedCount;
  }
  // Checked before PrepareAcroForm, so that a source without related fields does not touch the
  // destination's form.
  if (relatedCount == 0) return 1;

  XPDObj *f = PrepareAcroForm();
  if (!f) return 0;
  // These three keys make up the tree, which mergeFieldNodes rebuilds link by link. Left to the
  // deep copy they would pull in fields that were not imported.
  std::unique_ptr<GHash> excluded = keySet({"Fields", "Parent", "Kids"});
  MergeDict(sx, &form, f->GetObj(), excluded.get());
  Object d;
  if (!f->GetObj()->dictLookup("Fields", &d)->isArray()) d.initArray(xref);

  // Without a clash of titles the source nodes go straight into the Fields array. With one they
  // are gathered in t first, since mergeFieldNodes would otherwise take an existing field of the
  // same title for the same field and merge into it.
  if (IsArcroFormMergeable(sx, form, *f->GetObj())) {
    if (MergeFieldNode(sx, fields, d, nullptr, excluded.get()) > 0) f->GetObj()->dictSet("Fields", &d);
  } else {
    Object t;
    t.initArray(xref);
    // Nodes already at the top of the form stay where they are.
    FieldMerge m;
    for (int i = 0; i < d.arrayGetLength(); ++i) {
      Object e;
      if (d.arrayGetNF(i, &e)->isPtr()) m.topLevel.push_back(static_cast<XPDObj *>(e.getPtr()));
    }
    mergeFieldNodes(sx, fields, t, nullptr, excluded.get(), &m);
    // The destination's top-level names, for renaming what collides.
    GHash names(true);
    for (int i = 0; i < d.arrayGetLength(); ++i) {
      Object e, node;
      d.arrayGetNF(i, &e);
      std::unique_ptr<GString> title(titleOf(*e.fetch(xref, &node)));
      if (!title) {
        error(errSyntaxWarning, -1, "Field has no title");
        continue;
      }
      if (!isRefLike(e)) continue;
      GString *canon = canonicalName(title.get());
      if (names.lookupInt(canon)) {
        delete canon;
      } else {
        names.add(canon, 1);
      }
    }
    int appended = 0;
    for (int i = 0; i < t.arrayGetLength(); ++i) {
      Object e;
      t.arrayGetNF(i, &e);
      if (!e.isPtr()) {
        error(errSyntaxWarning, -1, "Wrong fields array");
        continue;
      }
      XPDObj *rec = writer->TouchObjectX(&e);
      std::unique_ptr<GString> title(rec && rec->GetObj() ? titleOf(*rec->GetObj()) : nullptr);
      if (!title) {
        error(errSyntaxWarning, -1, "Field has no title");
      } else {
        std::unique_ptr<GString> canon(canonicalName(title.get()));
        if (names.lookupInt(canon.get())) {
          std::unique_ptr<GString> unique;
          // Counts up until the name is free among the destination's titles: if those for 1 and 2
          // are taken, the field gets the one for 3.
          for (int k = 1;; ++k) {
            unique.reset(canonicalName(title.get(), k));
            if (!names.lookupInt(unique.get())) break;
          }
          Object v;
          rec->GetObj()->dictSet("T", v.initString(unique.release()));
        }
      }
      d.arrayAdd(&e);
      ++appended;
    }
    if (appended > 0) f->GetObj()->dictSet("Fields", &d);
  }
  // The catalog's AcroForm object is set to the merged form, so that code reading it there sees
  // the new fields.
  f->GetObj()->copy(document->getCatalog()->getAcroForm());
  return 1;
}

// Answers 0 only when a related top-level field of the source has the title of a top-level field
// in the destination. If both have a Date but the source's is unrelated, the answer stays 1,
// because that field will not be copied. An absent or empty Fields array on either side cannot
// clash.
int PDFExporter::IsArcroFormMergeable(XRef *srcXRef, Object &srcForm, Object &dstForm) {
  if (!document || !srcXRef || !srcForm.isDict() || !dstForm.isDict()) return 1;
  Object src, dst;
  if (!srcForm.dictLookup("Fields", &src)->isArray() || src.arrayGetLength() == 0) return 1;
  if (!dstForm.dictLookup("Fields", &dst)->isArray() || dst.arrayGetLength() == 0) return 1;
  std::vector<std::unique_ptr<GString>> dstTitles;
  for (int i = 0; i < dst.arrayGetLength(); ++i) {
    Object node;
    if (GString *t = titleOf(*dst.arrayGet(i, &node))) dstTitles.emplace_back(t);
  }
  for (int i = 0; i < src.arrayGetLength(); ++i) {
    Object e, node;
    int mark = 0, markGen = 0;
    if (!readMark(srcXRef, *src.arrayGetNF(i, &e), &mark, &markGen) || !related(mark, markGen)) continue;
    std::unique_ptr<GString> title(titleOf(*e.fetch(srcXRef, &node)));
    if (!title) continue;
    for (const auto &t : dstTitles) {
      if (sameTitle(title.get(), t.get())) return 0;
    }
  }
  return 1;
}

// With a parent, dst is its Kids array, and the parent opens the chain so that it cannot be linked
// below itself. Without one, dst is a top-level array, and the records already in it count as
// placed.
int PDFExporter::MergeFieldNode(XRef *srcXRef, Object &src, Object &dst, XPDObj *parent, GHash *excluded) {
  if (!writer || !document || !srcXRef || !dst.isArray()) return 0;
  FieldMerge m;
  if (parent) m.chain.push_back(parent);
  for (int i = 0; !parent && i < dst.arrayGetLength(); ++i) {
    Object e;
    if (dst.arrayGetNF(i, &e)->isPtr()) m.topLevel.push_back(static_cast<XPDObj *>(e.getPtr()));
  }
  return mergeFieldNodes(srcXRef, src, dst, parent, excluded, &m);
}

// A node has one place in the tree. Annotations are imported without their field's Parent, so a
// Parent reference on the copy shows that it was linked already, and top-level nodes, which have
// none, are found through m->topLevel. Returns false when nothing was linked.
bool PDFExporter::placeOnce(XPDObj *copy, Object &dst, XPDObj *parent, FieldMerge *m) {
  Object p, ptr;
  if (!copy->GetObj() || !copy->GetObj()->isDict() || isRefLike(*copy->GetObj()->dictLookupNF("Parent", &p)) ||
      std::find(m->topLevel.begin(), m->topLevel.end(), copy) != m->topLevel.end()) {
    return false;
  }
  setParent(copy, parent);
  if (!parent) m->topLevel.push_back(copy);
  dst.arrayAdd(ptr.initPtr(copy));
  return true;
}

// Walks src and dst side by side, one level per call. A related node either has a copy, which is
// linked under parent, or is a field above an imported widget, which is merged into a sibling of
// the same title or copied. Its Kids then go the same way below the result. Other nodes are
// skipped together with what is beneath them.
int PDFExporter::mergeFieldNodes(XRef *srcXRef, Object &src, Object &dst, XPDObj *parent, GHash *excluded,
                                 FieldMerge *m) {
  std::vector<XPDObj *> *chain = &m->chain;
  // chain holds the destination nodes from the top down to parent, so its length is the depth; a
  // call with more than 64 of them on it adds nothing.
  if (!src.isArray() || src.arrayGetLength() == 0 || (int)chain->size() > maxFieldDepth) return 0;
  XRef *xref = document->getXRef();
  int count = 0;
  for (int i = 0; i < src.arrayGetLength(); ++i) {
    Object e;
    src.arrayGetNF(i, &e);
    int mark = 0, markGen = 0;
    if (!isRefLike(e) || !readMark(srcXRef, e, &mark, &markGen) || !related(mark, markGen)) continue;
    Object node;
    XPDObj *result = nullptr;
    if (mark != copyMarkExcluded) {
      // Copied already (an imported widget, a node merged before): linked
      // once, never below itself.
      result = writer->FindPDObj(mark, -1, nullptr, 0);
      if (!result || std::find(chain->begin(), chain->end(), result) != chain->end()) continue;
      if (placeOnce(result, dst, parent, m)) ++count;
      e.fetch(srcXRef, &node);
    } else {
      // The exclusion mark has to go first: with it still set, CopyObjectRecursive below would
      // give null. That call then marks the source node with the number of its copy, so a second
      // visit takes the branch above.
      writeMark(srcXRef, e, 0, 0);
      e.fetch(srcXRef, &node);
      std::unique_ptr<GString> title(titleOf(node));
      for (int k = 0; title && !result && k < dst.arrayGetLength(); ++k) {
        Object de, dn;
        dst.arrayGetNF(k, &de);
        if (!isRefLike(de)) continue;
        std::unique_ptr<GString> other(titleOf(*de.fetch(xref, &dn)));
        if (other && sameTitle(title.get(), other.get())) {
          result = writer->TouchObjectX(&de);
          if (result && result->GetObj()) MergeDict(srcXRef, &node, result->GetObj(), excluded);
        }
      }
      if (!result) {
        Object copy;
        CopyObjectRecursive(srcXRef, e, &copy, excluded, nullptr);
        result = writer->TouchObjectX(&copy);
        if (!result) continue;
        setParent(result, parent);
        if (!parent) m->topLevel.push_back(result);
        dst.arrayAdd(&copy);
      }
      ++count;
    }
    Object kids;
    if (node.isDict() && node.dictLookup("Kids", &kids)->isArray() && kids.arrayGetLength() > 0 && result->GetObj() &&
        result->GetObj()->isDict()) {
      Object k;
      // Starts from the kids the result already has, so merging adds to them. The array is stored
      // back only when something was merged, so a field does not gain an empty Kids.
      if (!result->GetObj()->dictLookup("Kids", &k)->isArray()) k.initArray(xref);
      // On the chain for as long as its kids are handled, so a kid leading back to it is skipped
      // instead of looping.
      chain->push_back(result);
      if (mergeFieldNodes(srcXRef, kids, k, result, excluded, m) > 0) result->GetObj()->dictSet("Kids", &k);
      chain->pop_back();
    }
    ++count;
  }
  return count;
}

// Fills gaps in dst and overwrites nothing but a dictionary it has just extended. If dst has DR
// with Font, and src has DR with Font and XObject, Font is kept when it is a reference and XObject
// is copied in. Returns the number of keys changed.
int PDFExporter::MergeDict(XRef *srcXRef, Object *src, Object *dst, GHash *excluded) {
  if (!src || !dst || !document || src->getType() != dst->getType() || !src->isDict()) return 0;
  int count = 0;
  for (int i = 0; i < src->dictGetLength(); ++i) {
    const char *key = src->dictGetKey(i);
    if (!key || (excluded && excluded->lookupInt(key))) continue;
    Object mine, theirs;
    dst->dictLookupNF(key, &mine);
    src->dictGetValNF(i, &theirs);
    if (mine.isNull()) {
      Object copy;
      dst->dictSet(key, CopyObjectRecursive(srcXRef, theirs, &copy, excluded, nullptr));
      ++count;
    } else if (mine.isDict() && MergeDict(srcXRef, &theirs, &mine, excluded) > 0) {
      // mine was looked up without following, so only direct dictionaries on both sides are merged
      // inside; behind a reference dst stays as it is.
      dst->dictSet(key, &mine);
      ++count;
    }
  }
  return count;
}

//------------------------------------------------------------------------
// Clearing the marks of a field tree
//------------------------------------------------------------------------

namespace {

void clearFieldMarks(XRef *xref, Object &kids, int depth, std::unordered_set<int> *seen) {
  if (!kids.isArray() || depth > maxFieldDepth) return;
  for (int i = 0; i < kids.arrayGetLength(); ++i) {
    Object e;
    kids.arrayGetNF(i, &e);
    if (!isRefLike(e)) continue;
    int mark = 0, markGen = 0;
    if (readMark(xref, e, &mark, &markGen) && mark != 0) {
      // A record without entry is cleared whatever its mark; an entry only
      // when it holds a copy's number.
      const bool ownRecord = e.isPtr() && static_cast<XPDObj *>(e.getPtr())->GetState() == xpdStateNew;
      if (ownRecord || mark > 0) writeMark(xref, e, 0, 0);
    }
    // Follows a node once, though its mark is cleared at whatever place it turns up; seen and
    // depth both stop a tree that loops.
    if (!seen->insert(refOf(e).num).second) continue;
    Object node, sub;
    if (e.fetch(xref, &node)->isDict() && node.dictLookup("Kids", &sub)->isArray()) {
      clearFieldMarks(xref, sub, depth + 1, seen);
    }
  }
}

} // namespace

// Clears the marks of the fields and their descendants, so that a later merge does not take them
// for copied or related. The form is read from the root object of xref.
int PDFExporter::ClearFormTreeVisitFlags(XRef *xref, Catalog *catalog) {
  (void)catalog;
  if (!xref) return 0;
  Object cat, form, fields;
  xref->fetch(xref->getRootNum(), xref->getRootGen(), &cat);
  if (!cat.isDict() || !cat.dictLookup("AcroForm", &form)->isDict()) return 0;
  form.dictLookup("Fields", &fields);
  std::unordered_set<int> seen;
  clearFieldMarks(xref, fields, 0, &seen);
  return 0;
}

void PDFExporter::ClearFieldVisitFlags(XRef *xref, Object &node) {
  Object n, kids;
  if (!xref || !node.fetch(xref, &n)->isDict() || !n.dictLookup("Kids", &kids)->isArray()) return;
  std::unordered_set<int> seen;
  clearFieldMarks(xref, kids, 0, &seen);
}

//------------------------------------------------------------------------
// Splitting a merged field and widget
//------------------------------------------------------------------------

XPDObj *PDFExporter::SeparateFieldAnnotObj(Ref widget) {
  if (!writer || !document || !document->isOk()) return nullptr;
  XRef *xref = document->getXRef();
  // The widget keeps its object number and the field gets a new one, so the page's Annots entry
  // needs no change.
  XPDObj *w = writer->TouchObject(widget.num, widget.gen);
  if (!w || !w->GetObj() || !w->GetObj()->isDict()) return nullptr;
  Object &wd = *w->GetObj();
  static const char *const widgetOnly[] = {"Rect",    "F",    "MK", "P",  "AS", "AP",
                                           "Subtype", "Type", "BS", "BE", "DA", "M"};
  static const char *const fieldOnly[] = {"FT",  "T",  "TU", "TM",     "Ff", "V",   "DV",
                                          "Opt", "TI", "I",  "MaxLen", "M",  "Kids"};
  Object g;
  g.initDict(xref);
  // Copied before Parent is set on the widget below, so the field takes over the old Parent. Other
  // keys in neither list stay in both dictionaries.
  for (int i = 0; i < wd.dictGetLength(); ++i) {
    const char *key = wd.dictGetKey(i);
    bool keep = true;
    for (const char *k : widgetOnly) keep = keep && strcmp(k, key) != 0;
    if (!keep) continue;
    Object v;
    g.dictSet(key, wd.dictGetValNF(i, &v));
  }
  for (const char *k : fieldOnly) wd.getDict()->del(k);
  XPDObj *field = writer->NewObject();
  Object v, kids;
  wd.dictSet("Parent", v.initPtr(field));
  kids.initArray(xref);
  kids.arrayAdd(v.initPtr(w));
  g.dictSet("Kids", &kids);
  Object parent;
  g.dictLookupNF("Parent", &parent);
  field->SetObj(&g);

  // The field takes the widget's place among its parent's kids.
  auto replaceIn = [&](Object &array) {
    for (int i = 0; i < array.arrayGetLength(); ++i) {
      Object e;
      array.arrayGetNF(i, &e);
      const bool isW = (e.isRef() && e.getRefNum() == widget.num) || (e.isPtr() && e.getPtrNum() == widget.num);
      if (!isW) continue;
      Object p;
      array.getArray()->del(i);
      // The index is kept: with Kids 5, 7, 9, widget 7 and new field 20 the result is 5, 20, 9.
      array.getArray()->insert(i, p.initPtr(field));
      return;
    }
  };
  if (isRefLike(parent)) {
    XPDObj *p = writer->TouchObjectX(&parent);
    Object pkids;
    if (p && p->GetObj() && p->GetObj()->isDict() && p->GetObj()->dictLookup("Kids", &pkids)->isArray()) {
      Object copy;
      // Edited on a copy, which is then set on the parent, so an array shared with another holder
      // stays unchanged.
      shallowCopyArray(pkids, xref, &copy);
      replaceIn(copy);
      p->GetObj()->dictSet("Kids", &copy);
    }
  } else if (XPDObj *form = PrepareAcroForm()) {
    // A widget without Parent stood at the top of the form, so its place is in Fields.
    Object fields, copy;
    form->GetObj()->dictLookup("Fields", &fields);
    shallowCopyArray(fields, xref, &copy);
    replaceIn(copy);
    form->GetObj()->dictSet("Fields", &copy);
    form->GetObj()->copy(document->getCatalog()->getAcroForm());
  }
  return field;
}
