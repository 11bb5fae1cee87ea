// The annotations of a page: the list kept between drawings, the page's
// links, and drawing one annotation alone or what lies under it.
#include <memory>
#include <mutex>

#include "pdf/action/Link.h"
#include "pdf/annot/Annots.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/gfx/OutputDev.h"
#include "pdf/interp/Gfx.h"
#include "pdf/interp/GfxOpList.h"

Page::AnnotListSlot::~AnnotListSlot() { reset(); }

// The exchange takes the old list out in one step, so two resets at once cannot delete the same
// one. Pointers handed out earlier by get dangle afterwards.
void Page::AnnotListSlot::reset(Annots *a) { delete list.exchange(a, std::memory_order_acq_rel); }

// Takes a over in either case, so the caller must go on with the answer and not with a. When the
// exchange fails, expected has received the list already in place. The strong form matters: a
// spurious failure would delete a and answer nullptr.
Annots *Page::AnnotListSlot::install(Annots *a) {
  Annots *expected = nullptr;
  if (list.compare_exchange_strong(expected, a, std::memory_order_acq_rel)) return a;
  delete a;
  return expected;
}

Annots *Page::getAnnotList(Catalog *, int reload, int create) {
  // With reload set and create 0 the list is dropped and not rebuilt.
  if (reload) annotList.reset();
  if (!create || annotList) return annotList.get();
  Object arr;
  annots.fetch(xref, &arr);
  auto made = std::make_unique<Annots>(doc, &arr, num, 0);
  // A read that failed on the way leaves a list that may lack annotations.
  BaseStream *str = doc ? doc->getBaseStream() : nullptr;
  // Asked only after the list is built, because building it reads too. The early return deletes
  // the partial list and leaves the slot empty, so a later call with create tries again.
  if (str && str->getLastError()) return nullptr;
  return annotList.install(made.release());
}

int Page::removeAnnotList() {
  // A 0 does not tell the two cases apart: a list with widgets stays in place.
  if (!annotList || annotList->hasWidgets()) return 0;
  annotList.reset();
  return 1;
}

Links *Page::getLinks() {
  // Built anew from the stored annotations object on each call; neither the kept annotation list
  // nor an earlier answer is used.
  Object arr;
  annots.fetch(xref, &arr);
  Catalog *catalog = doc ? doc->getCatalog() : nullptr;
  return new Links(doc, &arr, catalog ? catalog->getBaseURI() : nullptr, num);
}

void Page::processLinks(OutputDev *out) {
  // The links die when this returns, so a device must not hold on to a link it was handed.
  std::unique_ptr<Links> links(getLinks());
  for (int i = 0; i < links->getNumLinks(); ++i) out->processLink(links->getLink(i));
}

//------------------------------------------------------------------------
// One annotation
//------------------------------------------------------------------------

Annot *Page::startAnnot(OutputDev *out, double hDPI, double vDPI, int annotNum, int ignoreNoZoom, int sliceX,
                        int sliceY, int sliceW, int sliceH, int (*abortCheckCbk)(void *), void *abortCheckCbkData,
                        std::unique_ptr<Gfx> *gfx) {
  // Covers making the list, the search and getResources, which needs the document lock. It is
  // released on return, so the callers draw without this hold on it.
  std::unique_lock<XRef> lock;
  if (xref) lock = std::unique_lock<XRef>(*xref);
  if (!annotList) {
    Object arr;
    annots.fetch(xref, &arr);
    annotList.install(new Annots(doc, &arr, num, 0));
  }
  Annot *annot = nullptr;
  for (int i = 0; i < annotList->getNumAnnots() && !annot; ++i) {
    // Only the object number is compared, not the generation; the first match ends the loop.
    if (annotList->getAnnot(i)->ref.num == annotNum) annot = annotList->getAnnot(i);
  }
  if (!annot) return nullptr;

  // Must come before the /UserUnit scaling: a NoZoom annotation asked for at 300 dpi on a page
  // with a unit of 2 is drawn at 72 * 2 = 144.
  if ((annot->flags & annotFlagNoZoom) && !ignoreNoZoom) hDPI = vDPI = 72;
  // Drawn at the scale of the page it lies on.
  hDPI *= getUserUnit();
  vDPI *= getUserUnit();
  int rotate = (annot->flags & annotFlagNoRotate) ? 0 : normaliseRotation(getRotate());
  PDFRectangle rect(annot->xMin, annot->yMin, annot->xMax, annot->yMax);
  PDFRectangle box = rect;
  // Either size being negative selects the whole rectangle, and sliceX and sliceY are then
  // ignored. The slice is converted with the resolution already adjusted above.
  if (sliceW >= 0 && sliceH >= 0) {
    box = sliceBox(rect, hDPI, vDPI, rotate, out->upsideDown(), sliceX, sliceY, sliceW, sliceH);
  }
  *gfx = std::make_unique<Gfx>(doc, out, num, attrs->getResources(xref), hDPI, vDPI, &box, &rect, rotate, 1,
                               abortCheckCbk, abortCheckCbkData);
  // Still owned by the kept list, so it is valid only until that list is dropped. *gfx is filled
  // only on this path.
  return annot;
}

void Page::displayAnnot(OutputDev *out, double hDPI, double vDPI, int annotNum, int ignoreNoZoom,
                        int (*abortCheckCbk)(void *), void *abortCheckCbkData, const char *apEntry, int includeHidden) {
  displayAnnotSlice(out, hDPI, vDPI, annotNum, -1, -1, -1, -1, ignoreNoZoom, abortCheckCbk, abortCheckCbkData, apEntry,
                    includeHidden);
}

void Page::displayAnnotSlice(OutputDev *out, double hDPI, double vDPI, int annotNum, int sliceX, int sliceY, int sliceW,
                             int sliceH, int ignoreNoZoom, int (*abortCheckCbk)(void *), void *abortCheckCbkData,
                             const char *apEntry, int includeHidden) {
  std::unique_ptr<Gfx> gfx;
  Annot *annot = startAnnot(out, hDPI, vDPI, annotNum, ignoreNoZoom, sliceX, sliceY, sliceW, sliceH, abortCheckCbk,
                            abortCheckCbkData, &gfx);
  if (!annot) return;
  annot->draw(gfx.get(), 0, ignoreNoZoom, 1, apEntry, includeHidden);
  out->dump();
}

void Page::displayAnnotBackground(OutputDev *out, double hDPI, double vDPI, int annotNum, int ignoreNoZoom,
                                  int (*abortCheckCbk)(void *), void *abortCheckCbkData) {
  displayAnnotBackgroundSlice(out, hDPI, vDPI, annotNum, -1, -1, -1, -1, ignoreNoZoom, abortCheckCbk,
                              abortCheckCbkData);
}

void Page::displayAnnotBackgroundSlice(OutputDev *out, double hDPI, double vDPI, int annotNum, int sliceX, int sliceY,
                                       int sliceW, int sliceH, int ignoreNoZoom, int (*abortCheckCbk)(void *),
                                       void *abortCheckCbkData) {
  std::unique_ptr<Gfx> gfx;
  // The annotation itself is not needed here, only the interpreter set up for its rectangle, scale
  // and rotation.
  if (!startAnnot(out, hDPI, vDPI, annotNum, ignoreNoZoom, sliceX, sliceY, sliceW, sliceH, abortCheckCbk,
                  abortCheckCbkData, &gfx)) {
    return;
  }
  if (!contents.isNull()) runContents(gfx.get());
  // Polled once between content and annotations; a nonzero answer leaves without the dump calls
  // below.
  if (abortCheckCbk && abortCheckCbk(abortCheckCbkData)) return;
  if (annotList->getNumAnnots() > 0) {
    for (int i = 0; i < annotList->getNumAnnots(); ++i) {
      Annot *a = annotList->getAnnot(i);
      // Leaves out the annotation whose background is wanted, by the same object number startAnnot
      // searched for.
      if (a->ref.num != annotNum) a->draw(gfx.get(), 0, 0, 0, nullptr, 0);
    }
    out->dump();
  }
  out->dump();
}
