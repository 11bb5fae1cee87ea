// The annotation manager's removals and reply threads: an annotation taken
// off its page with its pop-up, its replies and their normal appearances,
// a batch of annotations in one pass over /Annots (and, for redaction and
// flattening, with nothing left naming what went), an existing annotation
// linked back in at a position, and the reply queries.
#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZAnnotManagerInternal.h"
#include "pdf/annot/Annot.h"
#include "pdf/annot/Annots.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/form/Fields.h"
#include "util/GHash.h"
#include "util/GList.h"
#include "util/GString.h"

using namespace annotmgr;

namespace {

// The annotations the replies of each object number come from, read from
// the array in one pass.
std::unordered_map<int, std::vector<int>> replyMap(XRef *xref, Array *arr) {
  // Keyed by the number of the annotation replied to; each value lists the reply numbers in array
  // order.
  std::unordered_map<int, std::vector<int>> replies;
  for (int k = 0; k < arr->getLength(); ++k) {
    Object nf, d, irt, rt;
    // Entries written directly into the array have no object number to file them under and are
    // passed over.
    if (!indirect(*arr->getNF(k, &nf)) || !nf.fetch(xref, &d)->isDict()) continue;
    // RT /Group marks an annotation grouped with another, not a reply to it, so it does not go
    // along with that one. A missing RT counts as a reply.
    if (!indirect(*d.dictLookupNF("IRT", &irt)) || d.dictLookup("RT", &rt)->isName("Group")) continue;
    replies[numberOf(irt)].push_back(numberOf(nf));
  }
  return replies;
}

// Searched anew at each use, because every deletion moves the entries behind it.
int entryIndex(Array *arr, int num) {
  for (int k = 0; k < arr->getLength(); ++k) {
    Object e;
    if (numberOf(*arr->getNF(k, &e)) == num) return k;
  }
  return -1;
}

} // namespace

// Works depth first: the pop-up, the normal appearance, the replies, then the annotation's own
// array entry, list entry and object. The count adds up these pieces, not annotations: one found
// in both array and list already gives 2 before its object is counted.
int DiDAZAnnotManager::removeTree(Annots *list, Array *arr, int num, int gen,
                                  std::unordered_map<int, std::vector<int>> &replies,
                                  std::unordered_set<int> &visited) {
  // Pop-up, reply and parent chains may loop: each object goes once.
  if (!visited.insert(num).second) return 0;
  XRef *xref = doc->getXRef();
  int count = 0;
  Object d;
  xref->fetch(num, gen, &d);
  if (d.isDict()) {
    Object popup, ap, n;
    // An indirect value may be a reference or a pointer to a writer record, such as InsertAt
    // stores, so the generation is read by kind.
    if (indirect(*d.dictLookupNF("Popup", &popup))) {
      count += removeTree(list, arr, numberOf(popup), popup.isRef() ? popup.getRefGen() : popup.getPtrGen(), replies,
                          visited);
    }
    // Read from the dictionary while the object still exists. Only N is followed here, and only if
    // it is an object of its own.
    if (d.dictLookup("AP", &ap)->isDict() && indirect(*ap.dictLookupNF("N", &n))) count += writer->RemoveObjectX(&n);
  }
  auto it = replies.find(num);
  if (it != replies.end()) {
    const std::vector<int> children = it->second;
    for (int child : children) {
      const int k = entryIndex(arr, child);
      Object e;
      // A reply that is no longer in the array was removed earlier in this walk, or its entry
      // can't be found; either way it is skipped.
      if (k < 0) continue;
      arr->getNF(k, &e);
      count += removeTree(list, arr, child, e.isRef() ? e.getRefGen() : e.getPtrGen(), replies, visited);
    }
  }
  // Looked up only now, since removing the pop-up and replies may have moved the entry: one at
  // index 4 is at 3 once a reply at 2 has gone.
  const int k = entryIndex(arr, num);
  if (k >= 0) {
    arr->del(k);
    ++count;
  }
  for (int j = 0; list && j < list->getNumAnnots(); ++j) {
    if (list->getAnnot(j)->getRef().num != num) continue;
    dropFromList(list, j, nullptr);
    ++count;
    break;
  }
  // The object goes last. The steps above read its dictionary, and whoever hears of it through
  // annotLeaving may do so too.
  count += writer->RemoveObject(num, gen);
  return count;
}

// The callback comes before delAnnot, while index j still means the annotation that leaves.
void DiDAZAnnotManager::dropFromList(Annots *list, int j, Annot *successor) {
  // A pop-up or reply may be a widget a field still holds.
  if (annotLeaving) annotLeaving(list->getAnnot(j), successor);
  list->delAnnot(j);
}

int DiDAZAnnotManager::RemoveAnnotRecursive(Annots *list, XPDObj *annotsRec, int num, int gen) {
  Object *arrObj = annotsRec ? annotsRec->GetObj() : nullptr;
  if (!doc || !writer || !arrObj || !arrObj->isArray()) return 0;
  // The reply map is built before the first removal, as it is read from dictionaries that are
  // about to go.
  auto replies = replyMap(doc->getXRef(), arrObj->getArray());
  std::unordered_set<int> visited;
  return removeTree(list, arrObj->getArray(), num, gen, replies, visited);
}

void DiDAZAnnotManager::dropEmptyAnnots(int page, XPDObj *annotsRec) {
  // Acts only on an array with nothing left in it. Then the array object, the page's Annots entry
  // and the page's list in memory are dropped together, so that none of them outlives the others.
  if (!annotsRec || !annotsRec->GetObj() || annotsRec->GetObj()->arrayGetLength() > 0) return;
  Catalog *catalog = doc->getCatalog();
  Ref *pr = catalog->getPageRef(page);
  Dict *pageDict = pr ? dictOf(writer->TouchObject(pr->num, pr->gen)) : nullptr;
  if (!pageDict) return;
  Object ptr, null;
  writer->RemoveObjectX(ptr.initPtr(annotsRec));
  pageDict->del("Annots");
  if (Page *p = catalog->getPage(page)) p->setAnnots(null.initNull());
}

int DiDAZAnnotManager::RemoveAnnot(Annot *annot) {
  if (!annot || !doc || !writer) return 0;
  // Copied out first: annot itself may be gone once its list entry has been deleted, while these
  // values are needed up to the end.
  const int num = annot->getRef().num, gen = annot->getRef().gen, page = annot->getPageNum();
  Page *p = doc->getCatalog()->getPage(page);
  Annots *list = p ? p->getAnnotList(nullptr, 0, 1) : nullptr;
  int images = 0;
  Object d, img;
  if (annot->getObject(&d)->isDict()) {
    // An image that another annotation names too must stay. num is passed so that this
    // annotation's own use doesn't count.
    if (indirect(*Annot::getImageObj(d.getDict(), &img)) && !imageNamedElsewhere(numberOf(img), num)) {
      images = writer->RemoveObjectX(&img);
    }
    // A pop-up's parent no longer names it.
    Object parentNF, parent, link;
    // The parent is touched only if its Popup really is this one; a parent that names another
    // pop-up keeps it.
    if (annot->isType("Popup") && indirect(*d.dictLookupNF("Parent", &parentNF)) &&
        parentNF.fetch(doc->getXRef(), &parent)->isDict() && numberOf(*parent.dictLookupNF("Popup", &link)) == num) {
      if (Dict *pd = dictOf(writer->TouchObjectX(&parentNF))) pd->del("Popup");
    }
  }
  // Must come before the removal, as it needs the annotation.
  Refresh(annot, 0);
  XPDObj *arr = TouchAnnotsOnPage(page);
  const int count = RemoveAnnotRecursive(list, arr, num, gen);
  dropEmptyAnnots(page, arr);
  return count + images;
}

int DiDAZAnnotManager::Remove(int i, int lockDoc, int) {
  Annot *a = annotAt(i);
  if (!a) return 0;
  // With lockDoc 0 no document is handed to DocLock, so the caller has to see to the locking.
  DocLock lock(lockDoc ? doc : nullptr);
  return RemoveAnnot(a);
}

// Works in three steps: note links and positions of the array, mark all that goes, delete from the
// back. The result is the length of the request, even if the page has no list, and not the number
// removed.
int DiDAZAnnotManager::RemoveAnnotsInPage(int page, GList *annots) {
  if (!doc || !doc->isOk() || !writer || !annots) return 0;
  Page *p = doc->getCatalog()->getPage(page);
  Annots *list = p ? p->getAnnotList(nullptr, 0, 1) : nullptr;
  XPDObj *arrRec = list ? TouchAnnotsOnPage(page) : nullptr;
  if (!arrRec) return annots->getLength();
  Array *arr = arrRec->GetObj()->getArray();
  XRef *xref = doc->getXRef();
  const int len = arr->getLength();
  std::unordered_map<int, std::vector<int>> children;
  std::unordered_map<int, int> position;
  std::unordered_map<int, Object> normal;
  for (int k = 0; k < len; ++k) {
    Object nf, d, popup, irt, rt, ap, n;
    if (!indirect(*arr->getNF(k, &nf))) continue;
    const int m = numberOf(nf);
    // Positions count from 1, so entry 0 has position 1. If a number occurs twice, emplace keeps
    // the first place.
    position.emplace(m, k + 1);
    if (!nf.fetch(xref, &d)->isDict()) continue;
    // Pop-ups and replies share one map, since both go with their annotation.
    if (indirect(*d.dictLookupNF("Popup", &popup))) children[m].push_back(numberOf(popup));
    if (indirect(*d.dictLookupNF("IRT", &irt)) && !d.dictLookup("RT", &rt)->isName("Group")) {
      children[numberOf(irt)].push_back(m);
    }
    // Kept here so that no dictionary has to be read again while objects are being removed.
    if (d.dictLookup("AP", &ap)->isDict() && indirect(*ap.dictLookupNF("N", &n))) normal[m] = std::move(n);
  }
  // Holds the object number for each position that goes and 0 for those that stay.
  std::vector<int> marked((size_t)len + 1, 0);
  for (int i = 0; i < annots->getLength(); ++i) {
    const Annot *a = static_cast<const Annot *>(annots->get(i));
    // A stack takes the place of recursion. For annotation 12 with pop-up 13 and reply 14, taking
    // 12 pushes 13 and 14, which are marked in turn.
    std::vector<int> stack{a ? a->getRef().num : 0};
    while (!stack.empty()) {
      const int m = stack.back();
      stack.pop_back();
      auto pos = position.find(m);
      // Skips numbers that are not in this page's array. The test for an existing mark also ends
      // loops and absorbs annotations requested twice.
      if (pos == position.end() || marked[(size_t)pos->second]) continue;
      marked[(size_t)pos->second] = m;
      auto c = children.find(m);
      if (c != children.end()) stack.insert(stack.end(), c->second.begin(), c->second.end());
    }
  }
  // From the back, so that deletions don't move the positions still to come: with marks at 1 and
  // 3, index 2 goes first and index 0 is still right.
  for (int pos = len; pos >= 1; --pos) {
    const int m = marked[(size_t)pos];
    if (!m) continue;
    // The in-memory one first: whoever hears of it may still read its
    // dictionary.
    for (int j = list->getNumAnnots() - 1; j >= 0; --j) {
      if (list->getAnnot(j)->getRef().num != m) continue;
      dropFromList(list, j, nullptr);
      break;
    }
    auto n = normal.find(m);
    if (n != normal.end()) writer->RemoveObjectX(&n->second);
    Object e;
    arr->getNF(pos - 1, &e);
    writer->RemoveObjectX(&e);
    arr->del(pos - 1);
  }
  dropEmptyAnnots(page, arrRec);
  return annots->getLength();
}

// RemoveAnnotsInPage also takes pop-ups and replies that were not asked for, so what went is found
// by comparing the page's list before and after. widgetsGone is only ever set to true here, which
// lets a caller collect it over several pages.
int DiDAZAnnotManager::removeUnlinked(int page, GList *annots, bool *widgetsGone) {
  Page *p = doc && annots ? doc->getCatalog()->getPage(page) : nullptr;
  Annots *list = p ? p->getAnnotList(nullptr, 0, 1) : nullptr;
  // Number of every annotation of the page, and whether it is a widget.
  std::unordered_map<int, bool> before;
  for (int i = 0; list && i < list->getNumAnnots(); ++i) {
    Annot *a = list->getAnnot(i);
    if (a->getRef().num > 0) before.emplace(a->getRef().num, a->isType("Widget"));
  }
  const int result = RemoveAnnotsInPage(page, annots);
  // Fetched again, because dropEmptyAnnots may have reset the page's annotations and the old
  // pointer must not be used then.
  list = p ? p->getAnnotList(nullptr, 0, 1) : nullptr;
  for (int i = 0; list && i < list->getNumAnnots(); ++i) before.erase(list->getAnnot(i)->getRef().num);
  // What is left in before went.
  for (auto &[num, widget] : before) *widgetsGone = *widgetsGone || widget;
  if (!before.empty()) {
    // Only the annotations that remain are searched for links, and the callback gives their
    // dictionaries through Touch.
    dropLinksToRemovedAnnots(
        list, [&](int num) { return before.count(num) > 0; }, [&](Annot *a) { return dictOf(Touch(a, 0)); });
  }
  return result;
}

void DiDAZAnnotManager::pruneFieldTree() {
  if (doc) Fields(nullptr).checkRemovedFields(doc);
}

// Links an object that already exists into the locked page and returns its number, or 0 on
// failure.
int DiDAZAnnotManager::InsertAt(int pos, int num, int lockDoc) {
  if (!lockedList || !writer || num <= 0) return 0;
  DocLock lock(lockDoc ? doc : nullptr);
  XRef *xref = doc->getXRef();
  Object ref, o;
  xref->getRefObj(num, -1, &ref);
  XPDObj *rec = indirect(ref) ? writer->TouchObjectX(&ref) : nullptr;
  Dict *d = dictOf(rec);
  Ref *pr = doc->getCatalog()->getPageRef(lockedPage);
  XPDObj *arrRec = d && pr ? TouchAnnotsOnPage(lockedPage) : nullptr;
  if (!arrRec) return 0;
  d->set("P", xref->getRefObj(pr->num, pr->gen, &o));
  // The caller gives only a number, so the generation comes from the record.
  Ref r{num, rec->GetGen()};
  auto annot = std::make_unique<Annot>(doc, d, &r, lockedPage, 0);
  // Checked before the insertion, so an annotation that can't be built enters neither the array
  // nor the list.
  if (!annot->isOk()) return 0;
  Array *arr = arrRec->GetObj()->getArray();
  // Clamped separately for array and list, whose lengths may differ. Position 10 in an array of 4
  // becomes 4, which appends.
  arr->insert(std::clamp(pos, 0, arr->getLength()), o.initPtr(rec));
  Annot *a = lockedList->insertAnnot(std::clamp(pos, 0, lockedList->getNumAnnots()), annot.release());
  Refresh(a, 0);
  return num;
}

// Returns the number of all replies, not of those written: with five replies and max 3, three
// numbers are stored and the result is 5. A null out just counts.
int DiDAZAnnotManager::GetReplies(int i, int *out, int max) {
  Annot *a = annotAt(i);
  if (!a) return 0;
  DocLock lock(doc);
  const int num = a->getRef().num;
  int count = 0;
  for (int k = 0; k < lockedList->getNumAnnots(); ++k) {
    Annot *r = lockedList->getAnnot(k);
    Object d;
    if (!(r->flags & annotFlagReply) || !r->getObject(&d)->isDict()) continue;
    Object irt;
    if (!indirect(*d.dictLookupNF("IRT", &irt)) || numberOf(irt) != num) continue;
    if (out && count < max) out[count] = r->getRef().num;
    ++count;
  }
  return count;
}

// Gives the object number of the first reply with that name, or 0.
int DiDAZAnnotManager::FindReplyByName(int i, const char *name) {
  Annot *a = annotAt(i);
  if (!a || !name) return 0;
  DocLock lock(doc);
  const int num = a->getRef().num;
  const size_t len = std::strlen(name);
  for (int k = 0; k < lockedList->getNumAnnots(); ++k) {
    Annot *r = lockedList->getAnnot(k);
    Object d, irt, nm;
    if (!(r->flags & annotFlagReply) || !r->getObject(&d)->isDict()) continue;
    if (!indirect(*d.dictLookupNF("IRT", &irt)) || numberOf(irt) != num) continue;
    if (!d.dictLookup("NM", &nm)->isString()) continue;
    const GString *s = nm.getString();
    // Length and bytes are compared, so a stored name that merely begins with the wanted one does
    // not match.
    if ((size_t)s->getLength() == len && !std::memcmp(s->getCString(), name, len)) return r->getRef().num;
  }
  return 0;
}

int DiDAZAnnotManager::IsReply(int i) {
  Annot *a = annotAt(i);
  return a && (a->flags & annotFlagReply) ? 1 : 0;
}

// Reads the dictionary, while IsReply goes by the flag in memory.
int DiDAZAnnotManager::GetIRT(int i) {
  Annot *a = annotAt(i);
  if (!a) return 0;
  DocLock lock(doc);
  Object d, irt;
  return a->getObject(&d)->isDict() ? numberOf(*d.dictLookupNF("IRT", &irt)) : 0;
}

// Gives a new list that the caller has to delete, or null if the page has nothing that fits.
static GList *annotsByType(PDFDoc *doc, int page, GHash *types, bool except) {
  if (!doc || !types || page < 1 || page > doc->getNumPages()) return nullptr;
  Page *p = doc->getCatalog()->getPage(page);
  // The page is asked first, so its annotation list is fetched only if there is something to pick.
  if (!p || !(except ? p->hasAnnotsWithTypeExcept(types) : p->hasAnnotsWithType(types))) return nullptr;
  Annots *list = p->getAnnotList(nullptr, 0, 1);
  if (!list) return nullptr;
  auto *out = new GList();
  for (int k = 0; k < list->getNumAnnots(); ++k) {
    Annot *a = list->getAnnot(k);
    // The second != turns the test round for except: a type found in the table is kept without it
    // and dropped with it.
    if ((types->lookupInt(a->getType()) != 0) != except) out->append(a);
  }
  return out;
}

GList *GetAnnotsWithType(PDFDoc *doc, int page, GHash *types) { return annotsByType(doc, page, types, false); }

GList *GetAnnotsWithTypeExcept(PDFDoc *doc, int page, GHash *types) { return annotsByType(doc, page, types, true); }
