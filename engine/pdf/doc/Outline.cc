/*
 * Turns the sibling chains of outline dictionaries into lists of items, one level at a time, and
 * keeps counts and end references right as items are moved. Constructing an item reads only its
 * own dictionary; open() reads its kids through readItemList and close() deletes them again. Each
 * read is checked against the tree reachable from the document's outline, so what is already open
 * affects what can still be read. Deleting a list deletes its items and, through their
 * destructors, everything below them. Counts build on the stored counts one level down, so after a
 * deep edit they must be recalculated from the bottom up.
 */
#include "pdf/doc/Outline.h"

#include <algorithm>
#include <climits>
#include <unordered_set>
#include <vector>

#include "pdf/action/LinkAction.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/Error.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

// The number fills the high half and the generation the low half. The unsigned cast keeps a
// negative generation from spreading its sign into the number.
long long refKey(Ref r) { return (static_cast<long long>(r.num) << 32) ^ static_cast<unsigned int>(r.gen); }

OutlineItem *itemAt(GList *list, int i) { return static_cast<OutlineItem *>(list->get(i)); }

// The references of every item of the document's outline read so far.
void collectReadRefs(PDFDoc *doc, std::unordered_set<long long> *refs) {
  // Null while the document's first outline is being constructed, so its top-level chain is
  // checked only against itself.
  Outline *outline = doc ? doc->getOutline() : nullptr;
  if (!outline || !outline->getItems()) return;
  std::vector<GList *> stack{outline->getItems()};
  while (!stack.empty()) {
    GList *list = stack.back();
    stack.pop_back();
    for (int i = 0; i < list->getLength(); ++i) {
      OutlineItem *item = itemAt(list, i);
      refs->insert(refKey(item->getRef()));
      if (item->getKids()) stack.push_back(item->getKids());
    }
  }
}

// Recursive by way of ~OutlineItem, which closes the item. An item that is to survive must be
// taken out of its list first.
void deleteItems(GList *list) {
  if (!list) return;
  for (int i = 0; i < list->getLength(); ++i) delete itemAt(list, i);
  delete list;
}

} // namespace

//------------------------------------------------------------------------
// Outline
//------------------------------------------------------------------------

Outline::Outline(Object *outlines, PDFDoc *docA)
    : doc(docA), xref(docA ? docA->getXRef() : nullptr), items(nullptr), ref{0, 0} {
  if (!outlines->isDict() || !xref) return;
  Object catDict, outlinesNF;
  // The constructor gets the resolved dictionary, so its reference has to come from the catalog's
  // unresolved entry. It stays 0 0 when /Outlines is stored directly.
  if (xref->fetch(xref->getRootNum(), xref->getRootGen(), &catDict)->isDict() &&
      isRefLike(*catDict.dictLookupNF("Outlines", &outlinesNF))) {
    ref = refOf(outlinesNF);
  }
  Object first, last;
  outlines->dictLookupNF("First", &first);
  outlines->dictLookupNF("Last", &last);
  if (isRefLike(first) && isRefLike(last)) items = OutlineItem::readItemList(&first, &last, doc, ref);
}

Outline::~Outline() { deleteItems(items); }

int Outline::insertKid(int pos, OutlineItem *item, XRef * /*xrefA*/) {
  if (!items) {
    items = new GList();
    pos = 0;
  }
  // With 3 items, position 9 becomes 3 (append) and -1 becomes 0.
  pos = std::clamp(pos, 0, items->getLength());
  items->insert(pos, item);
  return pos;
}

int Outline::removeKid(OutlineItem *item) {
  if (!items) return 0;
  for (int i = 0; i < items->getLength(); ++i) {
    if (itemAt(items, i) == item) {
      items->del(i);
      return 1;
    }
  }
  return 0;
}

int Outline::calcCount() {
  if (!items) return 0;
  long long n = 0;
  for (int i = 0; i < items->getLength(); ++i) {
    OutlineItem *item = itemAt(items, i);
    n += 1;
    // An open item's count covers its visible descendants: three items, one of them open with
    // count 2, give 5.
    if (item->isOpen()) n += item->getCount();
  }
  return static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX));
}

//------------------------------------------------------------------------
// OutlineItem
//------------------------------------------------------------------------

OutlineItem::OutlineItem(Dict *dict, PDFDoc *docA, Ref *refA)
    : doc(docA), xref(docA ? docA->getXRef() : nullptr), title(nullptr), parent(nullptr), count(0), opened(0),
      kids(nullptr), ref(refA ? *refA : Ref{0, 0}) {
  Object t;
  if (dict->lookup("Title", &t)->isString()) title = t.getString()->copy();

  Object dest;
  // /Dest wins; /A is looked at only without it.
  if (dict->lookup("Dest", &dest)->isNull()) {
    Object a;
    if (!dict->lookup("A", &a)->isNull()) {
      Object aNF;
      dict->lookupNF("A", &aNF);
      action = adoptRef(LinkAction::parseAction(doc, &a, nullptr, &aNF, nullptr, 0));
    }
  } else {
    action = adoptRef(LinkAction::parseDest(&dest));
  }

  dict->lookupNF("First", &first);
  dict->lookupNF("Last", &last);
  Object c;
  if (dict->lookup("Count", &c)->isInt()) {
    count = c.getInt();
    // The sign of /Count carries the state: 3 means open, -3 closed. This flag is separate from
    // whether kids have been read, which only open() does.
    opened = count > 0;
  }
}

OutlineItem::~OutlineItem() {
  close();
  delete title;
}

void OutlineItem::setTitle(GString *t) {
  delete title;
  title = t;
}

GList *OutlineItem::readItemList(Object *first, Object *last, PDFDoc *doc, Ref /*parentRef*/) {
  GList *list = new GList();
  if (!isRefLike(*first) || !isRefLike(*last) || !doc) return list;
  XRef *xref = doc->getXRef();
  // Sets, so that a chain of many siblings is read in linear time.
  std::unordered_set<long long> inList, inOutline;
  // Two sets are needed because the list being built is not yet attached to the outline.
  collectReadRefs(doc, &inOutline);
  // A /First back to an item read already (the item itself, an ancestor)
  // would nest the same items without end.
  if (inOutline.count(refKey(refOf(*first)))) {
    error(errSyntaxError, -1, "Loop detected in outline item list");
    return list;
  }
  Object cur;
  first->copy(&cur);
  for (;;) {
    Object obj;
    if (!cur.fetch(xref, &obj)->isDict()) break;
    Ref r = refOf(cur);
    list->append(new OutlineItem(obj.getDict(), doc, &r));
    inList.insert(refKey(r));
    Object next;
    // The chain runs until /Next is no reference; last is never compared with the items.
    if (!isRefLike(*obj.dictLookupNF("Next", &next))) break;
    long long k = refKey(refOf(next));
    if (inList.count(k) || inOutline.count(k)) {
      error(errSyntaxError, -1, "Loop detected in outline item list");
      break;
    }
    cur = std::move(next);
  }
  return list;
}

OutlineItem *OutlineItem::findItem(Ref *ref, PDFDoc *doc, OutlineItem *item) {
  auto matches = [ref](OutlineItem *i) { return i->ref.num == ref->num && (ref->gen < 0 || ref->gen == i->ref.gen); };
  // Depth first, in list order, with an explicit stack.
  std::vector<std::pair<GList *, int>> stack;
  if (item) {
    if (matches(item)) return item;
    if (item->kids) stack.push_back({item->kids, 0});
  } else {
    Outline *outline = doc ? doc->getOutline() : nullptr;
    if (!outline || !outline->getItems()) return nullptr;
    stack.push_back({outline->getItems(), 0});
  }
  while (!stack.empty()) {
    auto &[list, i] = stack.back();
    if (i >= list->getLength()) {
      stack.pop_back();
      continue;
    }
    // The index advances before the push below, which may reallocate the stack and leave list and
    // i dangling.
    OutlineItem *cur = itemAt(list, i++);
    if (matches(cur)) return cur;
    if (cur->kids) stack.push_back({cur->kids, 0});
  }
  return nullptr;
}

void OutlineItem::open() {
  // Even an empty list counts as read; only close() makes a new read possible.
  if (kids) return;
  kids = readItemList(&first, &last, doc, ref);
  for (int i = 0; i < kids->getLength(); ++i) itemAt(kids, i)->parent = this;
}

void OutlineItem::close() {
  deleteItems(kids);
  kids = nullptr;
}

int OutlineItem::insertKid(int pos, OutlineItem *kid) {
  // Existing kids must be in memory first, or the new kid would replace them as the sole entry and
  // overwrite both ends.
  if (isRefLike(first) && !kids) open();
  if (kids) {
    int n = kids->getLength();
    if (pos <= 0) {
      pos = 0;
    } else if (pos > n) {
      pos = n;
    }
    kids->insert(pos, kid);
    if (pos == 0) xref->getRefObj(kid->ref.num, kid->ref.gen, &first);
    // n is the length before the insertion, so pos == n means appended; in an empty list the kid
    // becomes both first and last.
    if (pos == n) xref->getRefObj(kid->ref.num, kid->ref.gen, &last);
  } else {
    kids = new GList();
    kids->append(kid);
    xref->getRefObj(kid->ref.num, kid->ref.gen, &first);
    xref->getRefObj(kid->ref.num, kid->ref.gen, &last);
    count = 1;
    opened = 1;
    pos = 0;
  }
  kid->parent = this;
  // Only this item's count is updated, not its ancestors'.
  calcCount();
  return pos;
}

int OutlineItem::removeKid(OutlineItem *kid) {
  int found = 0;
  if (kids) {
    for (int i = 0; i < kids->getLength(); ++i) {
      if (itemAt(kids, i) == kid) {
        kids->del(i);
        found = 1;
        break;
      }
    }
    // The ends are taken afresh from the remaining list, whichever position the kid had.
    if (kids->getLength() > 0) {
      xref->getRefObj(itemAt(kids, 0)->ref.num, itemAt(kids, 0)->ref.gen, &first);
      OutlineItem *lastKid = itemAt(kids, kids->getLength() - 1);
      xref->getRefObj(lastKid->ref.num, lastKid->ref.gen, &last);
    } else if (found) {
      first.initNull();
      last.initNull();
    }
  }
  kid->parent = nullptr;
  calcCount();
  return found;
}

// Works out what would show if this item were open, then negates it when closed: three kids, one
// open with count 2, give 5 or -5. setOpen leaves the count alone, so this must run after it.
int OutlineItem::calcCount() {
  if (isRefLike(first) && !kids) open();
  long long n = 0;
  if (kids) {
    for (int i = 0; i < kids->getLength(); ++i) {
      OutlineItem *kid = itemAt(kids, i);
      n += 1;
      if (isRefLike(kid->first) && kid->opened) n += kid->count;
    }
  }
  // The symmetric range lets the negation below fit an int.
  n = std::clamp<long long>(n, -INT_MAX, INT_MAX);
  count = static_cast<int>(opened ? n : -n);
  return count;
}
