// The engine object's page thumbnails and its list of the file's verified
// versions, read back through the update records its incremental saves
// leave in the file.
#include <mutex>

#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "diDAZWriter/XPDObj.h"
#include "diDAZWriter/XPDObjPrivateUpdateInfo.h"
#include "facade/DiDAZZezevo_lib.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/GString.h"

//------------------------------------------------------------------------
// Thumbnails
//------------------------------------------------------------------------

namespace {

// Page n's object as stored; null when the page cannot be had.
Object *pageObject(PDFDoc *doc, int n, Object *out) {
  out->initNull();
  Catalog *catalog = doc->getCatalog();
  // The range test runs before getPage, and a page that getPage cannot give also yields no
  // reference. In each of these cases, and for a reference numbered 0 or less, out stays the null
  // object set above, so callers can chain on the result unchecked.
  Ref *ref = n >= 1 && n <= catalog->getNumPages() && catalog->getPage(n) ? catalog->getPageRef(n) : nullptr;
  if (ref && ref->num > 0) doc->getXRef()->getRefObj(ref->num, ref->gen, out);
  return out;
}

} // namespace

// Answers with the object number of the page's Thumb entry. The entry is looked up without
// resolving it, because the reference itself is wanted. 0 means no document, no such page, or a
// Thumb that is missing or not a reference.
int DiDAZZezevo_lib::PageThumb_GetRef(int page) {
  if (!docOk()) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  Object pageNF, pageDict, thumb;
  pageObject(doc.get(), page, &pageNF)->fetch(doc->getXRef(), &pageDict);
  if (!pageDict.isDict() || !isRefLike(*pageDict.dictLookupNF("Thumb", &thumb))) return 0;
  return refOf(thumb).num;
}

int DiDAZZezevo_lib::PageThumb_SetRef(int page, int objNum) {
  if (!docOk() || !writer || objNum < 1) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  Object pageNF;
  if (!isRefLike(*pageObject(doc.get(), page, &pageNF))) return 0;
  // The change goes into the writer's record of the page object, not into the dictionary the
  // document has read. Returning before dictSet leaves Thumb as it was.
  XPDObj *rec = writer->TouchObjectX(&pageNF);
  if (!rec || !rec->GetObj() || !rec->GetObj()->isDict()) return 0;
  Object thumb;
  rec->GetObj()->dictSet("Thumb", doc->getXRef()->getRefObj(objNum, -1, &thumb));
  return objNum;
}

//------------------------------------------------------------------------
// Revisions
//------------------------------------------------------------------------

namespace {

// Entry i of a record array as an integer; 0 for anything else.
int recordInt(Object &record, int i) {
  Object v;
  return record.arrayGet(i, &v)->isInt() ? v.getInt() : 0;
}

// A copy of string entry i, null for anything else.
GString *recordString(Object &record, int i) {
  Object v;
  return record.arrayGet(i, &v)->isString() ? v.getString()->copy() : nullptr;
}

} // namespace

int DiDAZZezevo_lib::GetRevisionList() {
  // A list that exists is counted without the lock; only building takes it.
  if (revisions) return (int)revisions->size();
  if (!docOk() || !writer) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  return buildRevisionList();
}

// The caller holds docMutex, which is not recursive; reloadLocked calls this directly for that
// reason. The walk goes from newest to oldest, so index 0 is the present state. Each accepted
// record adds the state it closed and then supplies the one before it: two accepted ten-entry
// records followed by a zero link give three entries.
int DiDAZZezevo_lib::buildRevisionList() {
  if (revisions) return (int)revisions->size();
  if (!docOk() || !writer) return 0;
  revisions = std::make_unique<std::vector<std::unique_ptr<DiDAZRevisionInfo>>>();
  XRef *xref = doc->getXRef();
  Object *trailer = xref->getTrailerDict();
  // The present state: what a record of the newest update must describe.
  unsigned long length = writer->GetUpdateBase(), xrefPos = writer->GetPrevXRefPos();
  // Missing or negative values become 0 before the cast, since a negative int would turn into a
  // huge unsigned number.
  const int prev = trailer->lookupInt("Prev", 0), size = trailer->lookupInt("Size", 0);
  unsigned long expectPrev = prev > 0 ? (unsigned long)prev : 0;
  unsigned long expectSize = size > 0 ? (unsigned long)size : 0;
  unsigned long recordPos = XPDObjPrivateUpdateInfo::GetInfoPos(writer.get());
  // Each record lies before the one that names it, so the walk ends.
  for (bool first = true; recordPos != 0; first = false) {
    // The record must fit the state reached so far. Prev is passed for the newest record only, 0
    // for older ones. A refused record ends the walk, and the state reached becomes the last
    // entry; if the first is refused, the list has just that one.
    if (!XPDObjPrivateUpdateInfo::CheckInfo(writer.get(), recordPos, length, xrefPos, first ? expectPrev : 0,
                                            expectSize)) {
      break;
    }
    Object record;
    xref->fetchAt((unsigned int)recordPos, &record);
    // A six-entry record has no index 6 to 9, hence no link, number or strings. Its revision is
    // numbered 1 and the walk stops after stepping back once.
    if (record.arrayGetLength() == 6) {
      revisions->push_back(std::make_unique<DiDAZRevisionInfo>((int)xrefPos, (int)length, 1, nullptr, nullptr));
      xrefPos = (unsigned long)recordInt(record, 0);
      length = (unsigned long)recordInt(record, 2);
      break;
    }
    // A positive entry 7 is the revision number. Otherwise the newest record counts as 1 and an
    // older one as 0: a stored 4 stays 4.
    const int stored = recordInt(record, 7);
    revisions->push_back(std::make_unique<DiDAZRevisionInfo>((int)xrefPos, (int)length,
                                                             stored > 0 ? stored
                                                             : first    ? 1
                                                                        : 0,
                                                             recordString(record, 8), recordString(record, 9)));
    // Steps back to the state before this update. With 900 in entry 0 and 1000 in entry 2, the
    // next list entry starts its xref at 900 and is 1000 long, and the next record is checked
    // against the same two values.
    xrefPos = (unsigned long)recordInt(record, 0);
    length = (unsigned long)recordInt(record, 2);
    expectSize = (unsigned long)recordInt(record, 1);
    recordPos = (unsigned long)recordInt(record, 6);
  }
  // The state before the oldest accepted record has no record of its own, so it gets number 0 and
  // no strings. The list is therefore never empty once built.
  revisions->push_back(std::make_unique<DiDAZRevisionInfo>((int)xrefPos, (int)length, 0, nullptr, nullptr));
  return (int)revisions->size();
}

int DiDAZZezevo_lib::FreeRevisionList() {
  revisions.reset();
  return 1;
}

// Counts without building: 0 until GetRevisionList or a reload has made the list, and again after
// FreeRevisionList.
int DiDAZZezevo_lib::Revision_GetNumRevisions() { return revisions ? (int)revisions->size() : 0; }

namespace {

DiDAZRevisionInfo *revisionAt(std::vector<std::unique_ptr<DiDAZRevisionInfo>> *list, int i) {
  return list && i >= 0 && i < (int)list->size() ? (*list)[(size_t)i].get() : nullptr;
}

} // namespace

// 0 stands for a bad index but is also the number of the last entry, so check the index against
// the count.
int DiDAZZezevo_lib::Revision_GetRevisionNumber(int index) {
  DiDAZRevisionInfo *r = revisionAt(revisions.get(), index);
  return r ? r->GetRevisionNumber() : 0;
}

GString *DiDAZZezevo_lib::Revision_GetModDate(int index) {
  DiDAZRevisionInfo *r = revisionAt(revisions.get(), index);
  return r ? r->GetModDate() : nullptr;
}

GString *DiDAZZezevo_lib::Revision_GetDesc(int index) {
  DiDAZRevisionInfo *r = revisionAt(revisions.get(), index);
  return r ? r->GetDesc() : nullptr;
}

int DiDAZZezevo_lib::Revision_GetStartXRef(int index) {
  DiDAZRevisionInfo *r = revisionAt(revisions.get(), index);
  return r ? r->GetStartXRef() : 0;
}

int DiDAZZezevo_lib::Revision_GetDocLength(int index) {
  DiDAZRevisionInfo *r = revisionAt(revisions.get(), index);
  return r ? r->GetDocLength() : 0;
}
