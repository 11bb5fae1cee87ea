/*
 * Locks a page, then reads and edits the annotations in its list by index. LockAnnotsInPage sets
 * lockedList, from which annotAt serves the per-index methods, so they give their failure results
 * before a lock and after an unlock. A change that reaches the file takes the document lock, gets
 * a writable dictionary from Touch, updates the in-memory annotation and queues the old or new
 * area through Refresh. SetEditable and SetNoDisplay change memory flags only. The document-wide
 * queries go through the catalog and need no page lock. Init has to come first, since it supplies
 * the document, the writer and the list of redraw records.
 */
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZAnnotManagerInternal.h"

#include <algorithm>
#include <cstring>

#include "Geometry/TFRect.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "diDAZWriter/XPDObj.h"
#include "pdf/action/Rendition.h"
#include "pdf/annot/Annots.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "text/WideString.h"
#include "util/GString.h"

using namespace annotmgr;

DiDAZAnnotManager::DiDAZAnnotManager() = default;

DiDAZAnnotManager::~DiDAZAnnotManager() {
  // Close does not release the page mutex, and destroying a std::mutex that is still locked is
  // undefined, so a held lock is given back here. The unlock has to happen on the thread that took
  // the lock.
  Close();
  if (pageLockHeld) UnlockAnnotsInPage();
}

int DiDAZAnnotManager::Init(PDFDoc *docA, PDFExporter *exporterA) {
  doc = docA;
  exporter = exporterA;
  // The writer stays null when there is no exporter or its writer is of another class. Touch then
  // returns null, and setters such as SetFlags, SetRect and Move return 0 without changing
  // anything.
  writer = exporter ? dynamic_cast<XDiDAZIncrementalWriter *>(exporter->GetWriter()) : nullptr;
  if (!invalidations) invalidations = std::make_unique<std::vector<std::unique_ptr<InvalidateInfo>>>();
  formatVersion = 1;
  if (exporter) {
    // Version 1 is the fallback when page piece information holds no integer version.
    Object v;
    if (exporter->GetPagePieceInfo(0, "diDAZPlayer", "lumPDF.Version", &v)->isInt()) formatVersion = v.getInt();
  }
  return 1;
}

void DiDAZAnnotManager::Close() {
  // The page mutex is left alone here, so a caller inside a page lock must still call
  // UnlockAnnotsInPage. With the record list gone, AddInvalidateInfo drops what it is given until
  // Init or ClearInvalidateInfo makes a new list.
  lockedList = nullptr;
  lockedPage = 0;
  doc = nullptr;
  exporter = nullptr;
  writer = nullptr;
  invalidations.reset();
}

//------------------------------------------------------------------------
// The page lock
//------------------------------------------------------------------------

int DiDAZAnnotManager::LockAnnotsInPage(int page) {
  if (!doc || !doc->isOk() || page < 1 || page > doc->getNumPages()) return annotLockNoPage;
  // A std::mutex is not recursive: a thread must unlock its current page before it locks another
  // one, even the same page again.
  pageMutex.lock();
  pageLockHeld = true;
  pageLockOwner = std::this_thread::get_id();
  Catalog *catalog = doc->getCatalog();
  bool loaded;
  {
    // The catalog's mutex covers just this peek and is released before the document lock is
    // requested, so the two are not nested here. A page that is already loaded needs no document
    // lock at this point.
    std::lock_guard<std::recursive_mutex> peek(*catalog->getPageMutex());
    loaded = catalog->peekPage(page) != nullptr;
  }
  bool docLocked = false;
  if (!loaded) {
    doc->Lock();
    docLocked = true;
  }
  // docLocked is captured by reference, so release also gives back a lock that is taken further
  // down, after this lambda is made.
  auto release = [&] {
    if (docLocked) doc->Unlock();
  };
  Page *p = catalog->getPage(page);
  // pageLockHeld is already set, so the caller must unlock after this 0 as it would after a count.
  if (!p) {
    release();
    return 0;
  }
  Annots *list = p->getAnnotList(nullptr, 0, 0);
  if (!list) {
    // The second request, with 1 as last argument, runs under the document lock. As that lock is
    // not recursive, it is taken only if the page load above did not take it already.
    if (!docLocked) {
      doc->Lock();
      docLocked = true;
    }
    list = p->getAnnotList(nullptr, 0, 1);
    if (!list) {
      release();
      return 0;
    }
  }
  lockedList = list;
  lockedPage = page;
  const int n = list->getNumAnnots();
  release();
  return n;
}

int DiDAZAnnotManager::UnlockAnnotsInPage() {
  // The list and page are cleared while the mutex is still held. Clearing them after the unlock
  // could wipe the values of the thread that locks next.
  lockedList = nullptr;
  lockedPage = 0;
  // Without a held lock there is nothing to release, and the result only tells whether a usable
  // document is open.
  if (!pageLockHeld) return doc && doc->isOk() ? 1 : 0;
  pageLockHeld = false;
  pageLockOwner = std::thread::id();
  pageMutex.unlock();
  return 1;
}

Annot *DiDAZAnnotManager::annotAt(int i) { return lockedList ? lockedList->getAnnot(i) : nullptr; }

int DiDAZAnnotManager::GetNumAnnots() { return lockedList ? lockedList->getNumAnnots() : 0; }

const char *DiDAZAnnotManager::GetType(int i) {
  Annot *a = annotAt(i);
  return a ? a->getType() : nullptr;
}

int DiDAZAnnotManager::GetRefNum(int i) {
  Annot *a = annotAt(i);
  return a ? a->getRef().num : 0;
}

// Compares object numbers only, not generations, and returns the index in the locked list or -1.
int DiDAZAnnotManager::FindAnnot(int num) {
  for (int i = 0; i < GetNumAnnots(); ++i) {
    if (lockedList->getAnnot(i)->getRef().num == num) return i;
  }
  return -1;
}

int DiDAZAnnotManager::FindAnnotByName(const char *name, int lockDocument) {
  if (!name || !*name || !lockedList) return -1;
  // Callers that already hold the document lock must pass 0 for lockDocument, since a second lock
  // by the same thread would block.
  DocLock lock(lockDocument ? doc : nullptr);
  const size_t len = std::strlen(name);
  for (int i = 0; i < lockedList->getNumAnnots(); ++i) {
    Object d, nm;
    if (!lockedList->getAnnot(i)->getObject(&d)->isDict() || !d.dictLookup("NM", &nm)->isString()) continue;
    GString *s = nm.getString();
    // The lengths are compared first, so memcmp stays within both strings and a name that merely
    // starts with the wanted one does not match. The comparison is by bytes, without any text
    // conversion.
    if ((size_t)s->getLength() == len && !std::memcmp(s->getCString(), name, len)) return i;
  }
  return -1;
}

//------------------------------------------------------------------------
// Document-wide queries
//------------------------------------------------------------------------

int DiDAZAnnotManager::PageHasAnnotsWithType(int page, GHash *subtypes) {
  if (!doc || !doc->isOk() || !subtypes || page < 1 || page > doc->getNumPages()) return 0;
  DocLock lock(doc);
  Page *p = doc->getCatalog()->getPage(page);
  return p ? p->hasAnnotsWithType(subtypes) : 0;
}

// Searches forward from first, with values below 1 taken as 1, and returns the first matching
// page. A start past the last page skips the loop and gives 0. The document lock is held for the
// whole scan.
int DiDAZAnnotManager::FindPageByAnnotType(int first, GHash *subtypes) {
  if (!doc || !doc->isOk() || !subtypes) return 0;
  DocLock lock(doc);
  for (int n = std::max(first, 1); n <= doc->getNumPages(); ++n) {
    Page *p = doc->getCatalog()->getPage(n);
    if (p && p->hasAnnotsWithType(subtypes)) return n;
  }
  return 0;
}

// Without an area the page's shown crop box is asked about, as the
// annotation layer draws within it.
int DiDAZAnnotManager::HasAnnotsToDisplay(int page, CPDFRect *area) {
  if (!doc || !doc->isOk() || page < 1 || page > doc->getNumPages()) return 0;
  // The document lock keeps removals and reloads from deleting the list
  // while it is read; unlike DocLock it leaves view crops in force.
  PDFDocLock lock(doc);
  Page *p = doc->getCatalog()->getPage(page);
  Annots *list = p ? p->getAnnotList(nullptr, 0, 0) : nullptr;
  if (!list) return 0;
  CPDFRect box;
  if (area) {
    box = *area;
  } else {
    const PDFRectangle *crop = p->getCropBox();
    box.x1 = crop->x1;
    box.y1 = crop->y1;
    box.x2 = crop->x2;
    box.y2 = crop->y2;
  }
  for (int i = 0; i < list->getNumAnnots(); ++i) {
    Annot *a = list->getAnnot(i);
    // Refresh reports background annotations as page content and editable ones as overlay, so
    // neither counts for the annotation layer.
    if (!a->isVisible() || (a->flags & (annotFlagEditable | annotFlagBackground | annotFlagSubordinate))) continue;
    // The annotation's rectangle is widened by 2 units on each side, and touching edges count as a
    // hit. With box.x2 = 100, an xMin of 102 gives 100 > 100, false, and still counts; an xMin of
    // 103 gives 101 > 100 and is skipped.
    if (box.x1 > a->xMax + 2 || a->xMin - 2 > box.x2 || box.y1 > a->yMax + 2 || a->yMin - 2 > box.y2) continue;
    return 1;
  }
  return 0;
}

// Recomputes the page numbers kept with subtitle areas from their page references, which stay
// valid when page positions change. Pages that give no list are passed over. The result counts the
// subtitles visited, whether or not their number changed.
int DiDAZAnnotManager::RefreshPageNo() {
  if (!doc || !doc->isOk()) return 0;
  DocLock lock(doc);
  Catalog *catalog = doc->getCatalog();
  int visited = 0;
  for (int n = 1; n <= doc->getNumPages(); ++n) {
    Page *p = catalog->getPage(n);
    Annots *list = p ? p->getAnnotList(nullptr, 0, 0) : nullptr;
    for (int i = 0; list && i < list->getNumAnnots(); ++i) {
      Annot *a = list->getAnnot(i);
      LinkAction *act = a->isType("Screen") ? a->getAction("/") : nullptr;
      // The kind is tested before the cast, because static_cast itself checks nothing.
      Rendition *r =
          act && act->getKind() == actionRendition ? static_cast<LinkRendition *>(act)->getRendition() : nullptr;
      for (int k = 0; r && k < r->getNumSubtitles(); ++k) {
        MediaSubtitleInfo *s = r->getSubtitle(k);
        const Ref pr = s->getPageRef();
        // A subtitle without a page reference belongs to the page of its Screen annotation.
        s->setPage(pr.num >= 1 ? catalog->findPage(pr.num, pr.gen) : a->getPageNum());
        ++visited;
      }
    }
  }
  return visited;
}

int DiDAZAnnotManager::SetUserName(const wchar_t *name) {
  // Frees the previous string, so a pointer obtained earlier from GetUserName must not be used
  // afterwards. A null name clears it.
  userName.reset(name ? WStrToPDFStr(name) : nullptr);
  return 1;
}

//------------------------------------------------------------------------
// Invalidation records
//------------------------------------------------------------------------

void DiDAZAnnotManager::AddInvalidateInfo(int page, int kind, double x1, double y1, double x2, double y2) {
  if (!invalidations) return;
  invalidations->push_back(std::make_unique<InvalidateInfo>(InvalidateInfo{page, x1, y1, x2, y2, kind}));
}

int DiDAZAnnotManager::GetInvalidateInfoCount() { return invalidations ? (int)invalidations->size() : 0; }

// The record belongs to the list and lives until ClearInvalidateInfo or Close. Records are held by
// pointer, so adding more of them does not move one already handed out.
InvalidateInfo *DiDAZAnnotManager::GetInvalidateInfo(int i) {
  if (i < 0 || i >= GetInvalidateInfoCount()) return nullptr;
  return (*invalidations)[(size_t)i].get();
}

void DiDAZAnnotManager::ClearInvalidateInfo() {
  invalidations = std::make_unique<std::vector<std::unique_ptr<InvalidateInfo>>>();
}

// With force the overlay kind wins over the flags; otherwise background is tested before editable,
// so an annotation with both flags gives invalidatePage. Callers that change the rectangle call
// this before and after, so that both the area left and the area entered are recorded.
int DiDAZAnnotManager::Refresh(Annot *annot, int force) {
  if (!annot || (annot->flags & annotNotDisplayedMask)) return 0;
  int kind = invalidateAnnots;
  if (force) {
    kind = invalidateOverlay;
  } else if (annot->flags & annotFlagBackground) {
    kind = invalidatePage;
  } else if (annot->flags & annotFlagEditable) {
    kind = invalidateOverlay;
  }
  AddInvalidateInfo(annot->getPageNum(), kind, annot->xMin, annot->yMin, annot->xMax, annot->yMax);
  return 1;
}

//------------------------------------------------------------------------
// Writable access
//------------------------------------------------------------------------

XPDObj *DiDAZAnnotManager::Touch(Annot *annot, int modify) {
  if (!annot || !writer || annot->getRef().num <= 0) return nullptr;
  XPDObj *rec = writer->TouchObject(annot->getRef().num, annot->getRef().gen);
  Dict *d = dictOf(rec);
  if (modify && d && !annot->isType("Widget")) annot->setModifiedTime(d, GetCurrentTimeString());
  return rec;
}

// Handles the three forms /Annots can take: a reference, a pointer to a writer object, or a direct
// array or no array at all. The last form is turned into the second one, so the array becomes an
// object of its own.
XPDObj *DiDAZAnnotManager::TouchAnnotsOnPage(int page) {
  if (!doc || !writer) return nullptr;
  Catalog *catalog = doc->getCatalog();
  Ref *pageRef = catalog->getPageRef(page);
  Page *p = catalog->getPage(page);
  Object pageObj, annotsNF;
  if (!pageRef || !p || !doc->getXRef()->fetch(pageRef->num, pageRef->gen, &pageObj)->isDict()) return nullptr;
  // The lookup must not resolve references, or an array that is its own object could not be told
  // from one stored inside the page dictionary.
  pageObj.dictLookupNF("Annots", &annotsNF);
  XPDObj *result = nullptr;
  if (annotsNF.isRef()) {
    result = writer->TouchObject(annotsNF.getRefNum(), annotsNF.getRefGen());
  } else if (annotsNF.isPtr()) {
    result = static_cast<XPDObj *>(annotsNF.getPtr());
  } else {
    XPDObj *pageRec = writer->TouchObject(pageRef->num, pageRef->gen);
    Dict *pageDict = dictOf(pageRec);
    // The new object is made only once the page dictionary is known to be writable, so a failure
    // leaves no unlinked object behind.
    result = pageDict ? writer->NewObject() : nullptr;
    if (!result) return nullptr;
    Object arr, ptr;
    // An existing direct array is moved over with its entries; anything else starts as an empty
    // array.
    if (annotsNF.isArray()) {
      arr = std::move(annotsNF);
    } else {
      arr.initArray(doc->getXRef());
    }
    result->SetObj(&arr);
    pageDict->set("Annots", ptr.initPtr(result));
  }
  // A reference can lead to something other than an array, so the type is checked before the page
  // is pointed at the object.
  if (!result || !result->GetObj() || !result->GetObj()->isArray()) return nullptr;
  Object ptr;
  p->setAnnots(ptr.initPtr(result));
  return result;
}

//------------------------------------------------------------------------
// Flags and visibility
//------------------------------------------------------------------------

int DiDAZAnnotManager::GetFlags(int i) {
  Annot *a = annotAt(i);
  return a ? a->flags & annotFlagsPDF : 0;
}

int DiDAZAnnotManager::SetFlags(int i, int flags) {
  Annot *a = annotAt(i);
  if (!a) return 0;
  // Only the bits in annotFlagsPDF are compared and written to /F. The manager's own bits, such as
  // editable or background, share the same field and are kept.
  const int old = a->flags & annotFlagsPDF, now = flags & annotFlagsPDF;
  if (old == now) return 0;
  DocLock lock(doc);
  Dict *d = dictOf(Touch(a, 1));
  if (!d) return 0;
  a->flags = (a->flags & ~annotFlagsPDF) | now;
  Object f;
  d->set("F", f.initInt(now));
  const int shown = annotFlagHidden | annotFlagNoView;
  // If neither Hidden nor NoView changed, the annotation looks the same and only the overlay is
  // recorded. Otherwise Refresh chooses the kind from the flags.
  Refresh(a, (old & shown) == (now & shown) ? 1 : 0);
  return 1;
}

int DiDAZAnnotManager::SetEditable(int i, int on) {
  Annot *a = annotAt(i);
  if (!a) return 0;
  const int was = a->flags & annotFlagEditable;
  a->flags = on ? a->flags | annotFlagEditable : a->flags & ~annotFlagEditable;
  // The record names the layer that gains or loses the annotation. Refresh would report an
  // annotation just made editable as an overlay change, leaving the rendering that still shows it
  // in place.
  if (was != (a->flags & annotFlagEditable)) {
    AddInvalidateInfo(a->getPageNum(), (a->flags & annotFlagBackground) ? invalidatePage : invalidateAnnots, a->xMin,
                      a->yMin, a->xMax, a->yMax);
  }
  return 1;
}

int DiDAZAnnotManager::SetNoDisplay(int i, int on) {
  Annot *a = annotAt(i);
  // The negations reduce both sides to 0 or 1, so any non-zero on matches a set flag bit, and an
  // unchanged state returns 0.
  if (!a || !(a->flags & annotFlagNoDisplay) == !on) return 0;
  a->flags = on ? a->flags | annotFlagNoDisplay : a->flags & ~annotFlagNoDisplay;
  // The area is recorded directly, because Refresh records nothing for an annotation that is not
  // displayed, and hiding one must still clear its old area. Here editable is tested before
  // background.
  int kind = invalidateAnnots;
  if (a->flags & annotFlagEditable) {
    kind = invalidateOverlay;
  } else if (a->flags & annotFlagBackground) {
    kind = invalidatePage;
  }
  AddInvalidateInfo(a->getPageNum(), kind, a->xMin, a->yMin, a->xMax, a->yMax);
  return 1;
}

int DiDAZAnnotManager::SetTogglable(int i, int on) {
  Annot *a = annotAt(i);
  if (!a || !(a->flags & annotFlagTogglable) == !on) return 0;
  Refresh(a, 0);
  a->flags = on ? a->flags | annotFlagTogglable : a->flags & ~annotFlagTogglable;
  Refresh(a, 0);
  if (a->isType("Highlight")) {
    // The flags live in memory, so only this redraw needs the document lock. It works on the
    // dictionary as read, without asking Touch for a writable copy.
    DocLock lock(doc);
    Object d;
    if (a->getObject(&d)->isDict())
      a->generateAppearance(d.getDict(), acroForm(), 0, exporter, pageRotation(a), nullptr);
  }
  return 1;
}

int DiDAZAnnotManager::IsStatic(int i) {
  Annot *a = annotAt(i);
  return a && (a->flags & annotFlagBackground) ? 1 : 0;
}

int DiDAZAnnotManager::IsNoDisplay(int i) {
  Annot *a = annotAt(i);
  // A set flag is returned as its own bit value rather than 1, so callers should test for
  // non-zero.
  return a ? a->flags & annotFlagNoDisplay : 0;
}

int DiDAZAnnotManager::IsNoZoom(int i) {
  Annot *a = annotAt(i);
  return a && a->isNoZoom() ? 1 : 0;
}

int DiDAZAnnotManager::IsVisible(int i) {
  Annot *a = annotAt(i);
  return a && a->isVisible() && !(a->flags & annotFlagSubordinate) ? 1 : 0;
}

int DiDAZAnnotManager::evalOCObject(int i) {
  Annot *a = annotAt(i);
  if (!a) return 0;
  DocLock lock(doc);
  return a->evalOCObject() ? 1 : 0;
}

//------------------------------------------------------------------------
// Rectangle and position
//------------------------------------------------------------------------

int DiDAZAnnotManager::GetRect(int i, double *x1, double *y1, double *x2, double *y2, int pathBox) {
  Annot *a = annotAt(i);
  if (!a) return 0;
  *x1 = std::min(a->xMin, a->xMax);
  *x2 = std::max(a->xMin, a->xMax);
  *y1 = std::min(a->yMin, a->yMax);
  *y2 = std::max(a->yMin, a->yMax);
  // The plain rectangle comes from memory and needs no document lock. If the dictionary cannot be
  // read, the outputs already hold that rectangle although the result is 0.
  if (!pathBox) return 1;
  DocLock lock(doc);
  Object d;
  if (!a->getObject(&d)->isDict()) return 0;
  return a->getPathBBox(d.getDict(), x1, y1, x2, y2);
}

int DiDAZAnnotManager::SetRect(int i, double x1, double y1, double x2, double y2, int pathBox) {
  Annot *a = annotAt(i);
  if (!a) return 0;
  DocLock lock(doc);
  Dict *d = dictOf(Touch(a, 1));
  if (!d) return 0;
  const double nx0 = std::min(x1, x2), nx1 = std::max(x1, x2), ny0 = std::min(y1, y2), ny1 = std::max(y1, y2);
  double ox0 = a->xMin, oy0 = a->yMin, ox1 = a->xMax, oy1 = a->yMax;
  bool pathCase = false;
  if (pathBox) {
    // Starts from the annotation's rectangle; when there is a path box, the new rectangle is
    // applied to that box instead, and the redraw branch below is taken.
    double b[4] = {ox0, oy0, ox1, oy1};
    if (a->getPathBBox(d, &b[0], &b[1], &b[2], &b[3]) > 0) {
      pathCase = true;
      ox0 = b[0];
      oy0 = b[1];
      ox1 = b[2];
      oy1 = b[3];
    }
  }
  Refresh(a, 0);
  // A change of size or the presence of path points needs a new drawing; a pure shift keeps the
  // appearance, which PDF maps onto the rectangle anyway. From (10, 10, 60, 30) to (20, 10, 70,
  // 30) the size stays 50 by 20, so dx is 10 and only the rectangle moves. To (10, 10, 110, 30)
  // the width becomes 100 and the appearance is refreshed.
  if (ox1 - ox0 != nx1 - nx0 || oy1 - oy0 != ny1 - ny0 || pathCase || a->getPathNum(d) > 0) {
    if (pathCase) {
      a->setPathBBox(d, nx0, ny0, nx1, ny1);
    } else {
      a->setRect(d, nx0, ny0, nx1, ny1);
    }
    RefreshAppearance(a, d, 0, 1, nullptr);
  } else {
    const double dx = nx0 - ox0, dy = ny0 - oy0;
    a->setRect(d, a->xMin + dx, a->yMin + dy, a->xMax + dx, a->yMax + dy);
  }
  Refresh(a, 0);
  return 1;
}

int DiDAZAnnotManager::Move(int i, double dx, double dy) {
  Annot *a = annotAt(i);
  if (!a) return 0;
  DocLock lock(doc);
  Dict *d = dictOf(Touch(a, 1));
  if (!d) return 0;
  Refresh(a, 0);
  const int result = a->move(d, dx, dy);
  // Only annotations with path points are drawn again after a move; the others keep their
  // appearance.
  if (a->getPathNum(d) > 0) RefreshAppearance(a, d, 0, 1, nullptr);
  Refresh(a, 0);
  return result;
}

//------------------------------------------------------------------------
// Helpers
//------------------------------------------------------------------------

Dict *DiDAZAnnotManager::acroForm() {
  Object *af = doc ? doc->getCatalog()->getAcroForm() : nullptr;
  return af && af->isDict() ? af->getDict() : nullptr;
}

// Uses the annotation's own page rather than the locked one, and gives 0 when that page cannot be
// had.
int DiDAZAnnotManager::pageRotation(Annot *annot) {
  Page *p = doc ? doc->getCatalog()->getPage(annot->getPageNum()) : nullptr;
  return p ? p->getRotate() : 0;
}
