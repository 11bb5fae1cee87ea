// The annotation manager's FDF exchange: annotation dictionaries written
// into an FDF being built, and an FDF's annotations added to their pages
// or merged into the annotations of the same name. Replies travel with
// their parent's name, pop-ups with their parent object; appearances stay
// behind and are drawn anew on import.
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "diDAZWriter/XZoFDFWriter.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZAnnotManagerInternal.h"
#include "pdf/annot/Annot.h"
#include "pdf/annot/Annots.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/FDFDoc.h"
#include "pdf/doc/Page.h"
#include "util/GHash.h"
#include "util/GList.h"

using namespace annotmgr;

namespace {

// Moves annotations between the document and an FDF, working on one current page list at a time.
// Each public call opens a ListSwitch and then a DocLock; switchList points lockedList at the page
// in hand, and the indexes used with annotAt hold only for that list and until it changes. Import
// puts parents before their replies and hands each annotation to importFDFAnnot, which merges it
// into a match or adds it. Export works through a list that grows with replies. Both copy through
// CopyFDFObjectRecursive, which strips references, since object numbers of one file mean nothing
// in the other.
const char *const kDefaultExportTypes[] = {"Highlight", "Underline", "Squiggly", "StrikeOut", "Ink",
                                           "Circle",    "Square",    "Polygon",  "PolyLine",  "Line",
                                           "Text",      "Caret",     "FreeText", "Redact"};

bool defaultExportType(const char *type) {
  for (const char *t : kDefaultExportTypes) {
    if (!std::strcmp(t, type)) return true;
  }
  return false;
}

bool nonEmpty(GString *s) { return s && s->getLength() > 0; }

// Only a Text annotation with a reply-to name counts as a reply. Another subtype with such a name
// is imported as an ordinary annotation, and when added it loses its IRT.
bool isFDFReply(FDFAnnot *a) { return a->getSubtype() && !a->getSubtype()->cmp("Text") && nonEmpty(a->getReplyTo()); }

bool isFDFPopup(FDFAnnot *a) { return a->getSubtype() && !a->getSubtype()->cmp("Popup"); }

} // namespace

// Holds the page mutex for an FDF call unless this thread holds the page
// lock already, and puts the current list back at the end.
class DiDAZAnnotManager::ListSwitch {
public:
  explicit ListSwitch(DiDAZAnnotManager *m)
      : mgr(m), owns(!(m->pageLockHeld && m->pageLockOwner == std::this_thread::get_id())), before(m->lockedPage) {
    if (owns) mgr->pageMutex.lock();
  }
  ~ListSwitch() {
    // The list is put back while the mutex is still held. If no page was current before the call,
    // the last one used stays current.
    if (before > 0) mgr->switchList(before);
    if (owns) mgr->pageMutex.unlock();
  }
  ListSwitch(const ListSwitch &) = delete;
  ListSwitch &operator=(const ListSwitch &) = delete;

private:
  DiDAZAnnotManager *mgr;
  bool owns;
  int before;
};

// On failure the current list and page stay as they were, so a caller has to stop or skip the page
// instead of searching the list of another one.
bool DiDAZAnnotManager::switchList(int page) {
  Page *p = page >= 1 && page <= doc->getNumPages() ? doc->getCatalog()->getPage(page) : nullptr;
  Annots *list = p ? p->getAnnotList(nullptr, 0, 1) : nullptr;
  if (!list) return false;
  lockedList = list;
  lockedPage = page;
  return true;
}

// Makes a deep copy without references or streams. A dictionary entry that copies to null is
// dropped, while an array keeps the null so that later positions hold: [5 0 R 3] becomes [null 3].
Object *DiDAZAnnotManager::CopyFDFObjectRecursive(Object &source, XRef *xref, Object *out) {
  if (source.isArray()) {
    out->initArray(xref);
    for (int i = 0; i < source.arrayGetLength(); ++i) {
      Object e, c;
      out->arrayAdd(CopyFDFObjectRecursive(*source.arrayGetNF(i, &e), xref, &c));
    }
    return out;
  }
  if (source.isDict()) {
    out->initDict(xref);
    for (int i = 0; i < source.dictGetLength(); ++i) {
      const char *key = source.dictGetKey(i);
      Object v, c;
      source.dictGetValNF(i, &v);
      if (indirect(v) && (!std::strcmp(key, "BS") || !std::strcmp(key, "BE"))) {
        // Border styles and effects travel inline; one level only, so a
        // loop of references cannot recur.
        Object r;
        source.dictGetVal(i, &r);
        // When the reference leads to something other than a dictionary, c stays unset and the
        // entry is dropped below.
        if (r.isDict()) CopyFDFObjectRecursive(r, xref, &c);
      } else {
        CopyFDFObjectRecursive(v, xref, &c);
      }
      if (!c.isNull() && !c.isNone()) out->dictSet(key, &c);
    }
    return out;
  }
  if (source.isStream() || indirect(source) || source.isNone()) return out->initNull();
  return source.copy(out);
}

//------------------------------------------------------------------------
// Import
//------------------------------------------------------------------------

int DiDAZAnnotManager::importFDFAnnot(FDFAnnot *fa, int replace, int editable, int after) {
  Object src;
  const int page = fa->getPage();
  if (page < 1 || page > doc->getNumPages() || !fa->getObject(&src)->isDict() || !switchList(page)) return 0;
  XRef *xref = doc->getXRef();
  GString *name = fa->getName();
  // The search covers the current page only, so an annotation of the same name on another page is
  // no match.
  int target = nonEmpty(name) ? FindAnnotByName(name->getCString(), 0) : -1;
  int parent = -1;
  if (target < 0 && isFDFPopup(fa)) {
    Object p, nm, pp;
    if (src.dictLookup("Parent", &p)->isDict() && p.dictLookup("NM", &nm)->isString()) {
      parent = FindAnnotByName(nm.getString()->getCString(), 0);
      Object pd;
      // A pop-up without a name match is found through its parent, whose Popup reference gives the
      // object number to look for. If the parent has none, target stays -1 and the pop-up is added
      // as new.
      if (parent >= 0 && annotAt(parent)->getObject(&pd)->isDict() && indirect(*pd.dictLookupNF("Popup", &pp))) {
        target = FindAnnot(numberOf(pp));
      }
    }
  }
  if (target >= 0) {
    if (!replace) return 0;
    Annot *old = annotAt(target);
    Refresh(old, 0);
    Dict *dict = dictOf(Touch(old, 1));
    if (!dict) return 0;
    Object all;
    CopyFDFObjectRecursive(src, xref, &all);
    // The keys come from src because the copy has already lost the entries that were references or
    // streams; looping over the copy would leave their old values in place. Entries that only the
    // old annotation has survive the merge.
    for (int i = 0; i < src.dictGetLength(); ++i) {
      const char *key = src.dictGetKey(i);
      // These entries tie an annotation to a page or to other annotations. The FDF's values belong
      // to its own numbering and names, so the document's are kept.
      if (!std::strcmp(key, "Page") || !std::strcmp(key, "IRT") || !std::strcmp(key, "Popup") ||
          !std::strcmp(key, "Parent")) {
        continue;
      }
      // Entries that copy to nothing (references, streams) become null.
      Object c;
      all.dictLookupNF(key, &c);
      dict->set(key, c.isNone() ? c.initNull() : &c);
    }
    Ref ref = old->getRef();
    // The replacement is built and checked before the old object leaves the list, so a failure
    // here does not leave a gap. It takes over the reference, the index and the editable flag, and
    // the list owns it once it is released.
    auto fresh = std::make_unique<Annot>(doc, dict, &ref, page, 0);
    if (!fresh->isOk()) return 0;
    fresh->flags |= old->flags & annotFlagEditable;
    dropFromList(lockedList, target, fresh.get());
    Annot *a = lockedList->insertAnnot(target, fresh.release());
    RefreshAppearance(a, dict, 0, 1, nullptr);
    return ref.num;
  }

  Object copy, v;
  CopyFDFObjectRecursive(src, xref, &copy);
  for (const char *key : {"Page", "IRT", "Popup", "Parent"}) copy.getDict()->del(key);
  if (isFDFReply(fa)) {
    // The FDF gives the parent by name and the document needs a reference, so the parent must
    // already be in this page's list. Without it the reply is refused.
    const int to = FindAnnotByName(fa->getReplyTo()->getCString(), 0);
    if (to < 0) return 0;
    copy.dictSet("IRT", xref->getRefObj(annotAt(to)->getRef().num, -1, &v));
  } else if (isFDFPopup(fa)) {
    if (parent < 0) return 0;
    copy.dictSet("Parent", xref->getRefObj(annotAt(parent)->getRef().num, -1, &v));
  }
  const int parentNum = parent >= 0 ? annotAt(parent)->getRef().num : 0;
  XPDObj *rec = AddAnnotObj(&copy, editable, page, after);
  if (!rec) return 0;
  if (parentNum) {
    // The list changed: find the parent again.
    const int k = FindAnnot(parentNum);
    Dict *pd = k >= 0 ? dictOf(Touch(annotAt(k), 1)) : nullptr;
    // Closes the link in the other direction: the pop-up's Parent was set before it was added, but
    // the parent's Popup needs the new record.
    if (pd) pd->set("Popup", v.initPtr(rec));
  }
  return rec->GetNum();
}

int DiDAZAnnotManager::FDF_ImportAnnot(FDFAnnot *annot, int replace, int editable, int after, int lock) {
  if (!doc || !doc->isOk() || !writer || !annot) return 0;
  // The FDF calls here all take the page mutex first and the document lock second. Keep that order
  // in new ones, as two threads taking them in opposite orders could block each other.
  ListSwitch sw(this);
  DocLock held(lock ? doc : nullptr);
  return importFDFAnnot(annot, replace, editable, after);
}

int DiDAZAnnotManager::FDF_ImportAnnots(FDFAnnots *annots, int withReplies, int withPopups, int replace, int editable,
                                        int after, GHash *subtypes) {
  if (!doc || !doc->isOk() || !writer || !annots) return 0;
  ListSwitch sw(this);
  DocLock held(doc);
  const int n = annots->getNumAnnots();
  std::vector<FDFAnnot *> order;
  std::unordered_set<FDFAnnot *> taken;
  for (int i = 0; i < n; ++i) {
    FDFAnnot *a = annots->getAnnot(i);
    if (a->getPage() < 1 || a->getPage() > doc->getNumPages() || isFDFPopup(a) || isFDFReply(a)) continue;
    // The subtype table filters only these first annotations; pop-ups and replies are gathered
    // below without it.
    if (subtypes && (!a->getSubtype() || !subtypes->lookupInt(a->getSubtype()))) continue;
    order.push_back(a);
    taken.insert(a);
  }
  if (withPopups) {
    for (int i = 0; i < n; ++i) {
      if (isFDFPopup(annots->getAnnot(i)) && taken.insert(annots->getAnnot(i)).second) {
        order.push_back(annots->getAnnot(i));
      }
    }
  }
  if (withReplies) {
    // Pass by pass, the replies to what the pass before added; each reply
    // once, so loops of replies end.
    std::unordered_set<FDFAnnot *> previous(order.begin(), order.end());
    // With B replying to A and C replying to B, the first pass adds B, the second adds C and the
    // third adds nothing, which ends the loop. Parents so come before their replies, as
    // importFDFAnnot needs. A reply to an annotation that was not picked stays out.
    while (!previous.empty()) {
      std::unordered_set<FDFAnnot *> added;
      for (int i = 0; i < n; ++i) {
        FDFAnnot *a = annots->getAnnot(i);
        if (!isFDFReply(a) || taken.count(a)) continue;
        FDFAnnot *p = annots->findAnnot(a->getReplyTo()->getCString());
        if (!p || !previous.count(p)) continue;
        order.push_back(a);
        taken.insert(a);
        added.insert(a);
      }
      previous.swap(added);
    }
  }
  int count = 0;
  for (FDFAnnot *a : order) {
    const int num = importFDFAnnot(a, replace, editable, after);
    if (num <= 0) continue;
    ++count;
    // The next annotation is given the number of the one just imported, not the caller's, so a run
    // keeps its order. A failed import leaves after unchanged.
    if (after > 0) after = num;
  }
  return count;
}

//------------------------------------------------------------------------
// Export
//------------------------------------------------------------------------

int DiDAZAnnotManager::exportFDFAnnots(GList *annots, XZoFDFWriter *fdf, int withReplies, int withPopups) {
  XRef *fdfXRef = fdf->GetDoc() ? fdf->GetDoc()->getXRef() : nullptr;
  int count = 0;
  // written holds the numbers already in the FDF and queued those on the work list. They differ
  // for a reply the caller listed itself, which is queued from the start but written with its
  // parent.
  std::unordered_set<int> written, queued;
  for (int i = 0; i < annots->getLength(); ++i) queued.insert(static_cast<Annot *>(annots->get(i))->getRef().num);
  auto add = [&](Object &dict, int page, int num) -> XPDObj * {
    Object v;
    dict.getDict()->del("AP");
    dict.getDict()->del("P");
    // The FDF counts pages from 0, so page 3 is stored as 2.
    dict.dictSet("Page", v.initInt(page - 1));
    XPDObj *rec = fdf->AddAnnot(&dict);
    if (rec) {
      written.insert(num);
      ++count;
    }
    return rec;
  };
  // The list grows with the replies met.
  for (int i = 0; i < annots->getLength(); ++i) {
    auto *a = static_cast<Annot *>(annots->get(i));
    const int page = a->getPageNum();
    const int num = a->getRef().num;
    Object d;
    if (!switchList(page) || !a->getObject(&d)->isDict()) continue;
    XPDObj *rec = nullptr;
    // A reply is not written in its own turn but in its parent's, where its IRT becomes a name.
    // Its own turn still serves to find the replies to it.
    if (!(a->flags & annotFlagReply) && !written.count(num)) {
      Object copy;
      CopyFDFObjectRecursive(d, fdfXRef, &copy);
      copy.getDict()->del("IRT");
      copy.getDict()->del("Popup");
      rec = add(copy, page, num);
    }
    Object popup;
    if (rec && withPopups && indirect(*d.dictLookupNF("Popup", &popup))) {
      const int k = FindAnnot(numberOf(popup));
      Object pd, parent, copy, v;
      // The pop-up has to point back to this annotation, so one that belongs to another is not
      // taken along.
      if (k >= 0 && annotAt(k)->isType("Popup") && !written.count(numberOf(popup)) &&
          annotAt(k)->getObject(&pd)->isDict() && indirect(*pd.dictLookupNF("Parent", &parent)) &&
          numberOf(parent) == num) {
        CopyFDFObjectRecursive(pd, fdfXRef, &copy);
        copy.dictSet("Parent", v.initPtr(rec));
        // The annotation's record must exist before the pop-up can point to it, so the link from
        // the annotation to the pop-up is added last.
        if (XPDObj *popRec = add(copy, page, numberOf(popup))) dictOf(rec)->set("Popup", v.initPtr(popRec));
      }
    }
    Object nm;
    // Replies are tied to their parent by name, so an annotation without a name cannot bring any.
    if (!withReplies || !d.dictLookupNF("NM", &nm)->isString()) continue;
    for (int k = 0; k < lockedList->getNumAnnots(); ++k) {
      Annot *r = lockedList->getAnnot(k);
      Object rd, irt, copy, v;
      if (!(r->flags & annotFlagReply) || written.count(r->getRef().num) || !r->getObject(&rd)->isDict() ||
          !indirect(*rd.dictLookupNF("IRT", &irt)) || numberOf(irt) != num) {
        continue;
      }
      CopyFDFObjectRecursive(rd, fdfXRef, &copy);
      copy.dictSet("IRT", nm.copy(&v));
      if (!add(copy, page, r->getRef().num)) continue;
      // With 11 replying to 10 and 12 replying to 11, the turn of 10 writes 11 and appends it, and
      // the turn of 11 then writes 12. The list passed in can therefore be longer on return.
      if (queued.insert(r->getRef().num).second) annots->append(r);
    }
  }
  return count;
}

int DiDAZAnnotManager::FDF_ExportAnnots(GList *annots, XZoFDFWriter *fdf, int withReplies, int withPopups, int lock) {
  if (!doc || !doc->isOk() || !annots || !fdf) return 0;
  ListSwitch sw(this);
  DocLock held(lock ? doc : nullptr);
  return exportFDFAnnots(annots, fdf, withReplies, withPopups);
}

int DiDAZAnnotManager::FDF_ExportAnnotsInPage(int page, XZoFDFWriter *fdf, int withReplies, int withPopups,
                                              GHash *subtypes) {
  if (!doc || !doc->isOk() || !fdf) return 0;
  ListSwitch sw(this);
  DocLock held(doc);
  const int n = doc->getNumPages();
  // A page number outside the document, such as 0, selects all pages.
  const bool one = page > 0 && page <= n;
  GList list;
  for (int k = one ? page : 1; k <= (one ? page : n); ++k) {
    if (!switchList(k)) continue;
    for (int i = 0; i < lockedList->getNumAnnots(); ++i) {
      Annot *a = lockedList->getAnnot(i);
      if (a->isType("Popup") || (a->flags & annotFlagReply)) continue;
      // Pop-ups and replies were passed over above because exportFDFAnnots fetches them through
      // their parents. Without a table the default types decide, so a Link is exported only when a
      // table names it.
      if (subtypes ? !subtypes->lookupInt(a->getType()) : !defaultExportType(a->getType())) continue;
      list.append(a);
    }
  }
  return exportFDFAnnots(&list, fdf, withReplies, withPopups);
}

int DiDAZAnnotManager::FDF_ExportAnnotsInPage(int page, int *indexes, int count, XZoFDFWriter *fdf, int withReplies,
                                              int withPopups, GHash *subtypes) {
  // Without indexes the page is chosen by type as above. With them subtypes is not consulted, and
  // the page has to exist.
  if (!indexes || count < 1) return FDF_ExportAnnotsInPage(page, fdf, withReplies, withPopups, subtypes);
  if (!doc || !doc->isOk() || !fdf || page < 1 || page > doc->getNumPages()) return 0;
  ListSwitch sw(this);
  DocLock held(doc);
  if (!switchList(page)) return 0;
  GList list;
  for (int k = 0; k < count; ++k) {
    if (Annot *a = lockedList->getAnnot(indexes[k])) list.append(a);
  }
  return exportFDFAnnots(&list, fdf, withReplies, withPopups);
}
