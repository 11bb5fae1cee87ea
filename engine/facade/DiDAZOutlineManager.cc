/*
 * Navigates and edits a document's outline, keeping the OutlineItem tree and the dictionaries held
 * by the writer in step. Items are reached through a cursor, where null means the top level, or
 * through integer handles kept in a map. Edits relink neighbours in insertUnder() and detach(),
 * after which ItemUpdateCount() carries /Count upwards and refreshCatalogOutline() follows changes
 * at the top level. Before items go away, forgetSubtree() takes them out of the cursor, the handle
 * map and the action handles. Edits need a writer and the document lock, taken by the editing call
 * or its caller.
 */
#include "facade/DiDAZOutlineManager.h"

#include <algorithm>
#include <vector>

#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "facade/DiDAZActionHandles.h"
#include "pdf/action/LinkAction.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/Outline.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "text/WideString.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

OutlineItem *itemAt(GList *list, int i) { return static_cast<OutlineItem *>(list->get(i)); }

// -1 for a null list too, so callers can pass on what kidsOf() gives without a check.
int indexIn(GList *list, OutlineItem *item) {
  for (int i = 0; list && i < list->getLength(); ++i) {
    if (itemAt(list, i) == item) return i;
  }
  return -1;
}

// A null record gives null as well, so the result of a touch call can go straight in and one test
// covers both failures.
Dict *dictOf(XPDObj *rec) {
  Object *o = rec ? rec->GetObj() : nullptr;
  return o && o->isDict() ? o->getDict() : nullptr;
}

// The object that names r: a reference, or the writer's object when it
// holds one (new objects are only known that way).
Object *refTo(XRef *xref, Ref r, Object *o) { return xref->getRefObj(r.num, -1, o); }

} // namespace

//------------------------------------------------------------------------
// binding
//------------------------------------------------------------------------

int DiDAZOutlineManager::Init(PDFDoc *docA, PDFExporter *exporterA) {
  // The previous document's tree is gone already (Close went before).
  handles.clear();
  cursor = nullptr;
  doc = docA;
  exporter = exporterA;
  return 1;
}

void DiDAZOutlineManager::Close() {
  // The items are still needed here, as they are the owners whose action handles get released.
  // Close therefore has to run while the document exists, and before doc is cleared.
  if (doc && doc->getOutline()) forgetTree(false);
  handles.clear();
  cursor = nullptr;
  doc = nullptr;
  exporter = nullptr;
}

// An outline without entries is still an Outline object, so a document with no bookmarks is ready
// and can take its first item.
bool DiDAZOutlineManager::ready() const { return doc && doc->isOk() && doc->getOutline(); }

bool DiDAZOutlineManager::writable() const { return ready() && writer(); }

XDiDAZWriter *DiDAZOutlineManager::writer() const { return exporter ? exporter->GetWriter() : nullptr; }

XPDObj *DiDAZOutlineManager::touchCatalog() {
  XRef *xref = doc->getXRef();
  return writer()->TouchObject(xref->getRootNum(), xref->getRootGen());
}

// A null item stands for the outline dictionary itself, the parent of top-level items. Null when
// the node has no object number; callers must have checked writable(), as the writer is used
// unchecked.
XPDObj *DiDAZOutlineManager::touchNode(OutlineItem *item) {
  Ref r = item ? item->getRef() : doc->getOutline()->getRef();
  if (r.num <= 0) return nullptr;
  Object o;
  return writer()->TouchObjectX(refTo(doc->getXRef(), r, &o));
}

GList *DiDAZOutlineManager::kidsOf(OutlineItem *item) { return item ? item->getKids() : doc->getOutline()->getItems(); }

// Kids are read on first use: hasKids() can be true while getKids() is still null. Reading them
// does not mark the item as open; ItemOpen() does that.
void DiDAZOutlineManager::openItem(OutlineItem *item) {
  if (item && item->hasKids() && !item->getKids()) item->open();
}

//------------------------------------------------------------------------
// cursor
//------------------------------------------------------------------------

int DiDAZOutlineManager::Root() {
  cursor = nullptr;
  return ready() ? 1 : 0;
}

int DiDAZOutlineManager::Count() {
  if (!ready()) return 0;
  GList *list = kidsOf(cursor);
  return list ? list->getLength() : 0;
}

int DiDAZOutlineManager::Ascend() {
  // A top-level item has a null parent, so going up from it reaches the top level, and going up
  // from there stays put.
  if (cursor) cursor = cursor->getParent();
  return ready() ? 1 : 0;
}

OutlineItem *DiDAZOutlineManager::GetChild(int i) {
  if (!ready()) return nullptr;
  GList *list = kidsOf(cursor);
  if (!list || list->getLength() == 0) return nullptr;
  // An index out of range is pulled to the nearest end: among three items, -1 gives the first and
  // 9 the last. The cursor calls taking an index share this rule, unlike ItemGetChildHandle(),
  // which refuses such an index.
  return itemAt(list, std::clamp(i, 0, list->getLength() - 1));
}

// A failed step sends the cursor back to the top level and does not leave it where it was. On
// success the child's kids are read at once, so that Count() and GetChild() find them; the lock is
// taken just when there is something to read.
int DiDAZOutlineManager::Descend(int i) {
  OutlineItem *child = GetChild(i);
  if (!child) {
    cursor = nullptr;
    return 0;
  }
  cursor = child;
  if (child->hasKids() && !child->getKids()) {
    PDFDocLock lock(doc);
    openItem(child);
  }
  return 1;
}

int DiDAZOutlineManager::HasKids(int i) {
  OutlineItem *c = GetChild(i);
  return c && c->hasKids() ? 1 : 0;
}

GString *DiDAZOutlineManager::Title(int i) {
  OutlineItem *c = GetChild(i);
  return c ? c->getTitle() : nullptr;
}

int DiDAZOutlineManager::GetType(int i) {
  LinkAction *a = GetAction(i);
  // Shifted by one so that 0 is left to mean an item without an action.
  return a ? (int)a->getKind() + 1 : 0;
}

LinkAction *DiDAZOutlineManager::GetAction(int i) {
  OutlineItem *c = GetChild(i);
  return c ? c->getAction() : nullptr;
}

int DiDAZOutlineManager::IsOpen(int i) {
  OutlineItem *c = GetChild(i);
  return c && c->isOpen() ? 1 : 0;
}

int DiDAZOutlineManager::GetHandle(int i) { return GetOutlineItemHandle(GetChild(i)); }

//------------------------------------------------------------------------
// handles
//------------------------------------------------------------------------

int DiDAZOutlineManager::GetOutlineItemHandle(OutlineItem *item) {
  // The handle is the item's object number above rootHandle, so asking again gives the same number
  // and emplace leaves the existing entry alone. An item without an object number cannot have one.
  if (!item || item->getRef().num <= 0) return 0;
  int h = item->getRef().num + rootHandle;
  handles.emplace(h, item);
  return h;
}

OutlineItem *DiDAZOutlineManager::MapHandle(int handle) const {
  // Null means the root as well as an unknown handle. Callers that accept the root must test for
  // it themselves, or an unknown handle would pass for the top level.
  if (handle <= rootHandle) return nullptr;
  auto it = handles.find(handle);
  return it == handles.end() ? nullptr : it->second;
}

int DiDAZOutlineManager::ItemHasChildren(int handle) {
  if (!ready()) return 0;
  // The root counts as having children exactly when it counts as open: when there is a top-level
  // item.
  if (handle <= rootHandle) return ItemStartsOpen(handle);
  OutlineItem *item = MapHandle(handle);
  return item && item->hasKids() ? 1 : 0;
}

int DiDAZOutlineManager::ItemStartsOpen(int handle) {
  if (!ready()) return 0;
  if (handle <= rootHandle) {
    GList *top = doc->getOutline()->getItems();
    return top && top->getLength() > 0 ? 1 : 0;
  }
  OutlineItem *item = MapHandle(handle);
  return item && item->isOpen() ? 1 : 0;
}

GString *DiDAZOutlineManager::ItemGetTitle(int handle) {
  OutlineItem *item = ready() ? MapHandle(handle) : nullptr;
  return item ? item->getTitle() : nullptr;
}

LinkAction *DiDAZOutlineManager::ItemGetAction(int handle) {
  OutlineItem *item = ready() ? MapHandle(handle) : nullptr;
  return item ? item->getAction() : nullptr;
}

int DiDAZOutlineManager::ItemGetNumChildren(int handle) {
  if (!ready()) return 0;
  OutlineItem *item = nullptr;
  // A handle at or below rootHandle leaves item null, which kidsOf() reads as the top level; an
  // unknown one has to stop here.
  if (handle > rootHandle && !(item = MapHandle(handle))) return 0;
  if (item && item->hasKids() && !item->getKids()) {
    PDFDocLock lock(doc);
    openItem(item);
  }
  GList *list = kidsOf(item);
  return list ? list->getLength() : 0;
}

int DiDAZOutlineManager::ItemGetChildHandle(int handle, int index) {
  // Counting first also reads the kids, so the list exists below. An unknown handle counts 0 and
  // is turned away before its null item could be taken for the root.
  int n = ItemGetNumChildren(handle);
  if (index < 0 || index >= n) return 0;
  OutlineItem *item = handle > rootHandle ? MapHandle(handle) : nullptr;
  return GetOutlineItemHandle(itemAt(kidsOf(item), index));
}

int DiDAZOutlineManager::ItemOpen(int handle) {
  OutlineItem *item = ready() ? MapHandle(handle) : nullptr;
  if (!item || !item->hasKids()) return 0;
  // Counted before the lock is taken, since counting may take the lock itself. Without a writer
  // the count is still the answer, but the open state stays unchanged.
  int n = ItemGetNumChildren(handle);
  if (!writer()) return n;
  PDFDocLock lock(doc);
  openItem(item);
  item->setOpen(1);
  ItemUpdateCount(item);
  return n;
}

int DiDAZOutlineManager::ItemClose(OutlineItem *item) {
  if (!writable() || !item) return 0;
  PDFDocLock lock(doc);
  item->setOpen(0);
  ItemUpdateCount(item);
  return 0;
}

// Walks from item (null: the outline dictionary) towards the root, writing each node's newly
// calculated /Count, and returns how many were rewritten. The item lists and open states must be
// in their final form before the call. It takes no lock itself.
int DiDAZOutlineManager::ItemUpdateCount(OutlineItem *item) {
  if (!writable()) return 0;
  XRef *xref = doc->getXRef();
  Outline *outline = doc->getOutline();
  int rewritten = 0;
  for (OutlineItem *it = item;; it = it->getParent()) {
    const int count = it ? it->calcCount() : outline->calcCount();
    const Ref r = it ? it->getRef() : outline->getRef();
    Object o, dict;
    refTo(xref, r, &o);
    if (r.num <= 0 || !o.fetch(xref, &dict)->isDict()) break;
    // A node whose count is already right passes no change on to its ancestors, so the walk can
    // end here and they need not be written.
    if (dict.lookupInt("Count") == count) break;
    Dict *d = dictOf(writer()->TouchObjectX(&o));
    if (!d) break;
    Object c;
    d->set("Count", c.initInt(count));
    ++rewritten;
    // The outline is the top: the loop step would otherwise ask a null item for its parent.
    if (!it) break;
  }
  return rewritten;
}

//------------------------------------------------------------------------
// adding
//------------------------------------------------------------------------

bool DiDAZOutlineManager::insertUnder(OutlineItem *parent, int index, OutlineItem *item) {
  XRef *xref = doc->getXRef();
  Outline *outline = doc->getOutline();
  // Both dictionaries are taken for writing before the list changes, so a failure up to here
  // leaves the links and the list as they were.
  XPDObj *itemRec = touchNode(item);
  if (!dictOf(itemRec)) return false;
  // The existing kids must be in the list first, as index and the neighbours refer to them.
  if (parent) openItem(parent);
  XPDObj *parentRec = touchNode(parent);
  if (!dictOf(parentRec)) return false;
  // The links go by the position insertKid() answers, not by index. Putting X at 1 between A and B
  // gives pos 1 of n 3: First and Last stay, A's Next and B's Prev become X, and X gets A as Prev
  // and B as Next.
  int pos = parent ? parent->insertKid(index, item) : outline->insertKid(index, item, xref);
  GList *list = kidsOf(parent);
  const int n = list->getLength();
  Dict *pd = dictOf(parentRec), *d = dictOf(itemRec);
  Object o;
  if (pos == 0) pd->set("First", refTo(xref, item->getRef(), &o));
  if (pos == n - 1) pd->set("Last", refTo(xref, item->getRef(), &o));
  d->set("Parent", refTo(xref, parent ? parent->getRef() : outline->getRef(), &o));
  if (pos > 0) {
    OutlineItem *prev = itemAt(list, pos - 1);
    if (Dict *pv = dictOf(touchNode(prev))) pv->set("Next", refTo(xref, item->getRef(), &o));
    d->set("Prev", refTo(xref, prev->getRef(), &o));
  } else {
    // A moved item still has the links of its old place, because detach() leaves its dictionary
    // alone; at the end of a list the old link has to be deleted.
    d->del("Prev");
  }
  if (pos < n - 1) {
    OutlineItem *next = itemAt(list, pos + 1);
    if (Dict *nx = dictOf(touchNode(next))) nx->set("Prev", refTo(xref, item->getRef(), &o));
    d->set("Next", refTo(xref, next->getRef(), &o));
  } else {
    d->del("Next");
  }
  return true;
}

// Puts an item that already has its own object into the tree; a null parent means the top level.
// Null on failure, and then the item still belongs to the caller, as ItemAddGoTo() shows. Pass
// lock as false when the document lock is already held.
OutlineItem *DiDAZOutlineManager::ItemAdd(OutlineItem *parent, int index, OutlineItem *item, bool lock) {
  if (!writable() || !item) return nullptr;
  if (lock) doc->Lock();
  OutlineItem *result = nullptr;
  XRef *xref = doc->getXRef();
  GList *top = doc->getOutline()->getItems();
  // Also true for an outline dictionary that exists but has no items; the item then goes into a
  // new one.
  bool fresh = !parent && (!top || top->getLength() == 0);
  XPDObj *rootRec = nullptr;
  if (fresh) {
    // The first item: a new outline dictionary hooked into the catalog.
    XPDObj *catRec = touchCatalog();
    rootRec = dictOf(catRec) ? writer()->NewObject() : nullptr;
    if (rootRec) {
      Object dict, o;
      dict.initDict(xref);
      dict.dictSet("Type", o.initName("Outlines"));
      rootRec->SetObj(&dict);
      // The catalog entry and the fetch below go through the writer's record, which is how a new
      // object is known before it is saved.
      dictOf(catRec)->set("Outlines", o.initPtr(rootRec));
      Object outlines;
      o.initPtr(rootRec)->fetch(xref, &outlines);
      doc->setOutline(new Outline(&outlines, doc));
    }
  }
  // At the top level the outline dictionary is the parent, so it needs an object number for the
  // item's /Parent to name.
  if ((!fresh || rootRec) && (parent || doc->getOutline()->getRef().num > 0) && insertUnder(parent, index, item)) {
    ItemUpdateCount(parent);
    if (!parent) refreshCatalogOutline();
    result = item;
  }
  if (lock) doc->Unlock();
  return result;
}

// Builds a GoTo action and an item as two new objects, then lets ItemAdd() link the item in.
// Returns the new item's handle; 0 when nothing was added. A page outside the document becomes
// page 1, but an unknown parent handle is refused.
int DiDAZOutlineManager::ItemAddGoTo(int parentHandle, int index, const wchar_t *title, int page) {
  if (!writable()) return 0;
  OutlineItem *parent = nullptr;
  if (parentHandle > rootHandle && !(parent = MapHandle(parentHandle))) return 0;
  PDFDocLock lock(doc);
  XRef *xref = doc->getXRef();
  Catalog *catalog = doc->getCatalog();
  if (page < 1 || page > catalog->getNumPages()) page = 1;
  Ref *pageRef = catalog->getPageRef(page);
  if (!pageRef || pageRef->num <= 0) return 0;
  XPDObj *actionRec = writer()->NewObject();
  XPDObj *itemRec = actionRec ? writer()->NewObject() : nullptr;
  if (!itemRec) return 0;
  Object action, dest, o;
  action.initDict(xref);
  action.dictSet("Type", o.initName("Action"));
  action.dictSet("S", o.initName("GoTo"));
  dest.initArray(xref);
  dest.arrayAdd(xref->getRefObj(pageRef->num, pageRef->gen, &o));
  dest.arrayAdd(o.initName("Fit"));
  action.dictSet("D", &dest);
  actionRec->SetObj(&action);
  Object dict;
  dict.initDict(xref);
  dict.dictSet("A", o.initPtr(actionRec));
  dict.dictSet("Title", o.initString(WStrToPDFStr(title)));
  itemRec->SetObj(&dict);
  // The item needs its object number before ItemAdd(), since touchNode(), the neighbours' links
  // and the handle are made from it.
  Ref ref{itemRec->GetNum(), itemRec->GetGen()};
  auto *item = new OutlineItem(dictOf(itemRec), doc, &ref);
  if (!ItemAdd(parent, index, item, false)) {
    // The item did not enter the tree, so it and both new objects are given up here.
    delete item;
    writer()->RemoveObjectX(o.initPtr(itemRec));
    writer()->RemoveObjectX(o.initPtr(actionRec));
    return 0;
  }
  return GetOutlineItemHandle(item);
}

//------------------------------------------------------------------------
// removing and moving
//------------------------------------------------------------------------

bool DiDAZOutlineManager::detach(OutlineItem *item) {
  XRef *xref = doc->getXRef();
  OutlineItem *parent = item->getParent();
  GList *list = kidsOf(parent);
  const int at = indexIn(list, item);
  if (at < 0) return false;
  // The neighbours are picked before the removal, which shifts the positions behind the item.
  OutlineItem *prev = at > 0 ? itemAt(list, at - 1) : nullptr;
  OutlineItem *next = at + 1 < list->getLength() ? itemAt(list, at + 1) : nullptr;
  if (parent) {
    parent->removeKid(item);
  } else {
    doc->getOutline()->removeKid(item);
  }
  Dict *pd = dictOf(touchNode(parent));
  if (!pd) return true;
  Object o;
  // A parent without kids must not keep links to the item just taken out, nor a count.
  if (list->getLength() == 0) {
    pd->del("Count");
    pd->del("First");
    pd->del("Last");
    return true;
  }
  // Both ends are set from the shortened list whichever item went. Taking A from A, B makes B both
  // First and Last, and B loses its Prev below.
  pd->set("First", refTo(xref, itemAt(list, 0)->getRef(), &o));
  pd->set("Last", refTo(xref, itemAt(list, list->getLength() - 1)->getRef(), &o));
  if (Dict *pv = prev ? dictOf(touchNode(prev)) : nullptr) {
    if (next) {
      pv->set("Next", refTo(xref, next->getRef(), &o));
    } else {
      pv->del("Next");
    }
  }
  if (Dict *nx = next ? dictOf(touchNode(next)) : nullptr) {
    if (prev) {
      nx->set("Prev", refTo(xref, prev->getRef(), &o));
    } else {
      nx->del("Prev");
    }
  }
  return true;
}

// The catalog keeps an object for the outline dictionary, separate from the Outline. It has to be
// fetched again after a change at the top level, or code reading it would meet the former state;
// an outline without an object number makes it null.
void DiDAZOutlineManager::refreshCatalogOutline() {
  Object *kept = doc->getCatalog()->getOutline();
  Ref r = doc->getOutline()->getRef();
  Object o;
  if (r.num <= 0) {
    kept->initNull();
    return;
  }
  refTo(doc->getXRef(), r, &o)->fetch(doc->getXRef(), kept);
}

void DiDAZOutlineManager::forgetSubtree(OutlineItem *item, bool deleteObjects) {
  // Depth first with an explicit stack: a damaged file may nest deeply.
  std::vector<std::pair<OutlineItem *, bool>> stack{{item, false}};
  while (!stack.empty()) {
    // The pair is copied out, so the pushes below may move the stack's storage. The flag tells the
    // first visit, which pushes the kids, from the second, when they are done.
    auto [it, kidsDone] = stack.back();
    if (!kidsDone && it->getKids()) {
      // Marked before the kids go on top. They are pushed last to first, so an item with kids X
      // and Y is handled in the order X, Y, item.
      stack.back().second = true;
      GList *kids = it->getKids();
      for (int i = kids->getLength() - 1; i >= 0; --i) stack.push_back({itemAt(kids, i), false});
      continue;
    }
    stack.pop_back();
    if (it == cursor) cursor = nullptr;
    // The same sum as in GetOutlineItemHandle(). The item itself is not freed here, so an entry
    // left behind would outlive it once the caller does so.
    if (it->getRef().num > 0) handles.erase(it->getRef().num + rootHandle);
    if (actionHandles) actionHandles->ReleaseOwner(it);
    if (deleteObjects && writer() && it->getRef().num > 0) {
      Object o;
      writer()->RemoveObjectX(refTo(doc->getXRef(), it->getRef(), &o));
    }
  }
}

void DiDAZOutlineManager::forgetTree(bool deleteObjects) {
  // The top-level list of the outline now in the document is walked, so callers must come here
  // before they set another one.
  GList *top = doc->getOutline()->getItems();
  for (int i = 0; top && i < top->getLength(); ++i) forgetSubtree(itemAt(top, i), deleteObjects);
}

// Takes the item and its kids out of the document. The order matters: unlink, bring the parent or
// catalog up to date, forget the subtree, then delete the item, which forgetSubtree() still reads.
int DiDAZOutlineManager::ItemRemove(int handle) {
  OutlineItem *item = writable() ? MapHandle(handle) : nullptr;
  if (!item) return 0;
  PDFDocLock lock(doc);
  OutlineItem *parent = item->getParent();
  if (!detach(item)) return 0;
  GList *top = doc->getOutline()->getItems();
  if (!parent && (!top || top->getLength() == 0)) {
    // The last item went: so does the outline.
    Object o;
    if (Dict *cat = dictOf(touchCatalog())) cat->del("Outlines");
    doc->getCatalog()->getOutline()->initNull();
    Ref r = doc->getOutline()->getRef();
    if (r.num > 0) writer()->RemoveObjectX(refTo(doc->getXRef(), r, &o));
    Object none;
    none.initNull();
    // An Outline made from a null object stands for no outline; with it ready() stays true and a
    // later ItemAdd() can begin afresh.
    doc->setOutline(new Outline(&none, doc));
  } else {
    ItemUpdateCount(parent);
    if (!parent) refreshCatalogOutline();
  }
  forgetSubtree(item, true);
  // detach() took the item out of its parent's list, so it is freed here on its own.
  delete item;
  cursor = nullptr;
  return 1;
}

int DiDAZOutlineManager::ItemMove(int handle, int newParentHandle, int index) {
  OutlineItem *item = writable() ? MapHandle(handle) : nullptr;
  if (!item) return 0;
  OutlineItem *newParent = nullptr;
  if (newParentHandle > rootHandle && !(newParent = MapHandle(newParentHandle))) return 0;
  // An item cannot go under itself or one of its descendants: that would cut the branch off from
  // the root and close a loop of parents.
  for (OutlineItem *p = newParent; p; p = p->getParent()) {
    if (p == item) return 0;
  }
  PDFDocLock lock(doc);
  OutlineItem *oldParent = item->getParent();
  GList *oldList = kidsOf(oldParent);
  const int at = indexIn(oldList, item);
  // index counts in the list as it stands before the move. In A, B, C, D, moving A to 3 becomes
  // position 2 once A is out, giving B, C, A, D: A lands before the item that was at 3. Asking for
  // the place it already has returns 0.
  if (at < 0 || (newParent == oldParent && index == at)) return 0;
  if (newParent == oldParent) {
    // Same list: the positions behind the old one move up by one.
    int to = std::clamp(at < index ? index - 1 : index, 0, oldList->getLength() - 1);
    detach(item);
    insertUnder(newParent, to, item);
    // Moving an only child empties its list for a moment.
    ItemUpdateCount(newParent);
  } else {
    detach(item);
    insertUnder(newParent, index, item);
    // Both parents are brought up to date after the item is in its new place, so that the counts
    // are calculated from the final tree.
    ItemUpdateCount(newParent);
    ItemUpdateCount(oldParent);
  }
  // A null parent on either side means that the top-level list changed.
  if (!newParent || !oldParent) refreshCatalogOutline();
  cursor = nullptr;
  return 1;
}

int DiDAZOutlineManager::ItemSetTitle(int handle, const wchar_t *title) {
  OutlineItem *item = writable() ? MapHandle(handle) : nullptr;
  if (!item) return 0;
  PDFDocLock lock(doc);
  // The dictionary is taken first, so that a failure leaves the item's title as it was, in step
  // with the file.
  Dict *d = dictOf(touchNode(item));
  if (!d) return 0;
  item->setTitle(WStrToPDFStr(title));
  Object o;
  // The dictionary gets a copy because the item keeps its own string.
  d->set("Title", o.initString(item->getTitle()->copy()));
  return 1;
}

//------------------------------------------------------------------------
// the whole outline
//------------------------------------------------------------------------

int DiDAZOutlineManager::RemoveOutline(bool deleteObjects) {
  if (!writable()) return 0;
  PDFDocLock lock(doc);
  // Read before the outline is replaced below, as the number is still needed to remove the old
  // dictionary.
  Ref r = doc->getOutline()->getRef();
  Object o;
  if (r.num > 0) {
    if (Dict *cat = dictOf(touchCatalog())) cat->del("Outlines");
    doc->getCatalog()->getOutline()->initNull();
  }
  // With deleteObjects false the items' objects stay in the file and just the catalog entry goes;
  // cursor, handles and action handles are dropped either way.
  forgetTree(deleteObjects);
  if (deleteObjects && r.num > 0) writer()->RemoveObjectX(refTo(doc->getXRef(), r, &o));
  Object none;
  none.initNull();
  doc->setOutline(new Outline(&none, doc));
  cursor = nullptr;
  return 1;
}

int DiDAZOutlineManager::SetOutline(Outline *outline, bool deleteObjects) {
  // The current outline is refused, since its own items would be forgotten on the way to setting
  // it again. When 0 is returned nothing has changed.
  if (!writable() || !outline || outline == doc->getOutline()) return 0;
  PDFDocLock lock(doc);
  Ref old = doc->getOutline()->getRef();
  Dict *cat = dictOf(touchCatalog());
  if (!cat) return 0;
  cat->del("Outlines");
  forgetTree(deleteObjects);
  Object o;
  if (deleteObjects && old.num > 0) writer()->RemoveObjectX(refTo(doc->getXRef(), old, &o));
  // An outline without an object number leaves the catalog without the entry, and
  // refreshCatalogOutline() then makes the catalog's object null to match.
  if (outline->getRef().num > 0) cat->set("Outlines", refTo(doc->getXRef(), outline->getRef(), &o));
  doc->setOutline(outline);
  // Works from the document's outline, so it has to follow setOutline().
  refreshCatalogOutline();
  cursor = nullptr;
  return 1;
}
