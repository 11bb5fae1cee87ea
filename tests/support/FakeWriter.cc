/*
 * Plays the writer's part for an XRef, answering its hooks from a map of held objects keyed by
 * number. It attaches itself on construction and detaches on destruction, so the XRef must outlive
 * it. New and touched objects enter the map and are served by FetchAdded; removal only sets marks
 * and notes the number, and no record is erased.
 */
#include "FakeWriter.h"

#include <algorithm>

#include "pdf/doc/XRef.h"

namespace zztest {

FakeWriter::FakeWriter(XRef *xrefA) : xref(xrefA) { xref->setWriter(this); }

FakeWriter::~FakeWriter() { xref->setWriter(nullptr); }

FakeHeldObj *FakeWriter::held(int num) {
  auto it = objs.find(num);
  return it == objs.end() ? nullptr : it->second.get();
}

Object *FakeWriter::FetchAdded(int num, int, Object *o) {
  FakeHeldObj *h = held(num);
  // A new object that has not been given a value yet reads as null, like a removed one.
  if (!h || h->removed || h->obj.isNone()) return o->initNull();
  return h->obj.copy(o);
}

Object *FakeWriter::GetRefObject(int num, int, Object *o) {
  FakeHeldObj *h = held(num);
  return h ? o->initPtr(h) : o->initNull();
}

WriterHeldObj *FakeWriter::NewObject() {
  // Numbers start 1000 above the XRef's count, away from the document's own: with 20 objects the
  // first is 1020. Generation -1 marks the object as new.
  int num = xref->getNumObjects() + 1000 + newCount++;
  auto h = std::make_unique<FakeHeldObj>(num, -1);
  FakeHeldObj *p = h.get();
  objs[num] = std::move(h);
  return p;
}

WriterHeldObj *FakeWriter::TouchObject(int num, int gen) {
  // A second touch returns the same record, so edits already made to the copy are kept.
  if (FakeHeldObj *h = held(num)) return h;
  Object value;
  // The value is fetched before the entry is flagged as touched, while the XRef still serves the
  // document's object. A null object is not held.
  if (xref->fetch(num, gen, &value)->isNull()) return nullptr;
  auto h = std::make_unique<FakeHeldObj>(num, gen);
  h->obj = std::move(value);
  h->touched = true;
  FakeHeldObj *p = h.get();
  objs[num] = std::move(h);
  // From now on the XRef serves the copy.
  if (XRefEntry *e = xref->getEntry(num)) e->flags |= xrefFlagTouched;
  return p;
}

WriterHeldObj *FakeWriter::TouchObjectX(Object *o) {
  if (o->isRef()) return TouchObject(o->getRefNum(), o->getRefGen());
  return o->isPtr() ? o->getPtr() : nullptr;
}

int FakeWriter::RemoveObjectX(Object *o) {
  if (!o->isRef() && !o->isPtr()) return 0;
  int num = o->isRef() ? o->getRefNum() : o->getPtrNum();
  // Noted even when no record is held, so that IsDeletedObj also knows of removed objects that
  // were never touched.
  removed.push_back(num);
  if (FakeHeldObj *h = held(num)) h->removed = true;
  return 1;
}

int FakeWriter::IsDeletedObj(int num, int gen) {
  FakeHeldObj *h = held(num);
  if (h && (h->removed || h->deleted)) return 1;
  if (std::find(removed.begin(), removed.end(), num) != removed.end()) return 1;
  // A negative generation means a new object, which exists only in the map; without a record it
  // counts as deleted.
  if (gen < 0) return h ? 0 : 1;
  if (h) return 0;
  // For the rest the XRef decides: a number out of range, a free entry or one flagged deleted
  // gives 1.
  XRefEntry *e = num >= 0 && num < xref->getNumObjects() ? xref->getEntry(num) : nullptr;
  return !e || e->type == xrefEntryFree || (e->flags & xrefFlagDeleted) ? 1 : 0;
}

} // namespace zztest
