/*
 * Checks a page's dictionary entries, draws the page or a rectangle of it to an output device, and
 * answers questions about its annotations. Drawing runs through displaySlice, which settles scale,
 * rotation and box, builds a Gfx, and passes it to runContents and then drawAnnots. Contents and
 * annotations are stored unresolved and fetched when needed. Where annotList is set, it stands in
 * for the raw /Annots array in drawing and in the type tests. The cross-reference table can be
 * null, so its lock is taken conditionally.
 */
#include "pdf/doc/Page.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "pdf/action/Link.h"
#include "pdf/annot/Annots.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/gfx/GfxState.h"
#include "pdf/gfx/OutputDev.h"
#include "pdf/interp/Gfx.h"
#include "pdf/interp/GfxOpList.h"
#include "util/Error.h"
#include "util/GHash.h"

namespace {

bool isRefLike(const Object &o) { return o.isRef() || o.isPtr(); }

// Null, an array or a reference of either kind.
bool isArrayOrRef(const Object &o) { return o.isNull() || o.isArray() || isRefLike(o); }

} // namespace

// Takes attrsA over; the destructor deletes it. The entries are looked up without following
// references. A wrong /B is reported and dropped, while a wrong /Annots or /Contents also clears
// ok.
Page::Page(PDFDoc *docA, int numA, Dict *pageDict, PageAttrs *attrsA)
    : doc(docA), xref(docA ? docA->getXRef() : pageDict->getXRef()), num(numA), attrs(attrsA), ok(1) {
  attrs->clipBoxes();

  pageDict->lookupNF("B", &beads);
  if (!isArrayOrRef(beads)) {
    error(errSyntaxError, -1, "Page beads object (page {0:d}) is wrong type ({1:s})", num, beads.getTypeName());
    beads.initNull();
  }

  pageDict->lookupNF("Annots", &annots);
  if (!isArrayOrRef(annots)) {
    error(errSyntaxError, -1, "Page annotations object (page {0:d}) is wrong type ({1:s})", num, annots.getTypeName());
    annots.initNull();
    // /Contents has not been read yet at this early return, so it is set to null here.
    contents.initNull();
    ok = 0;
    return;
  }

  pageDict->lookupNF("Contents", &contents);
  if (!isArrayOrRef(contents)) {
    error(errSyntaxError, -1, "Page contents object (page {0:d}) is wrong type ({1:s})", num, contents.getTypeName());
    contents.initNull();
    ok = 0;
  }
}

// Makes the constructor's three type checks without building a page or reporting errors. It is
// stricter on /B: a bad one gives false here but leaves ok set there.
bool Page::entriesReadable(Dict *pageDict) {
  Object obj;
  return isArrayOrRef(*pageDict->lookupNF("B", &obj)) && isArrayOrRef(*pageDict->lookupNF("Annots", &obj)) &&
         isArrayOrRef(*pageDict->lookupNF("Contents", &obj));
}

// An empty page with default attributes and no dictionary behind it. Without a document xref stays
// null, which is why later code tests it.
Page::Page(PDFDoc *docA, int numA)
    : doc(docA), xref(docA ? docA->getXRef() : nullptr), num(numA), attrs(new PageAttrs()), ok(1) {
  annots.initNull();
  beads.initNull();
  contents.initNull();
}

Page::~Page() { delete attrs; }

// Finds the first /Annots element whose object number equals ref.num; the generation is not
// compared. When nothing matches, obj comes back as it was passed in, so the caller must
// initialise it beforehand.
Object *Page::findAnnot(Ref ref, Object *obj, bool fetched) {
  Object arr;
  annots.fetch(xref, &arr);
  if (!arr.isArray()) {
    return obj;
  }
  for (int i = 0; i < arr.arrayGetLength(); ++i) {
    Object elem;
    arr.arrayGetNF(i, &elem);
    // An annotation written directly in the array has no number and gets -1. The n >= 0 test below
    // keeps it from matching a ref whose num is also -1.
    int n = elem.isRef() ? elem.getRefNum() : elem.isPtr() ? elem.getPtrNum() : -1;
    if (n == ref.num && n >= 0) {
      if (fetched) {
        elem.fetch(xref, obj);
      } else {
        *obj = std::move(elem);
      }
      return obj;
    }
  }
  return obj;
}

Object *Page::getAnnot(Ref ref, Object *obj) { return findAnnot(ref, obj, true); }

Object *Page::getAnnotNF(Ref ref, Object *obj) { return findAnnot(ref, obj, false); }

namespace {

// Calls f with the subtype of each annotation of /Annots that is a
// dictionary with a /Subtype name, in order, until f answers true.
template <class F> void forEachSubtype(const Object &annots, XRef *xref, F f) {
  Object arr;
  annots.fetch(xref, &arr);
  if (!arr.isArray()) return;
  for (int i = 0; i < arr.arrayGetLength(); ++i) {
    Object annot, subtype;
    arr.arrayGet(i, &annot);
    if (annot.isDict() && annot.dictLookup("Subtype", &subtype)->isName() && f(subtype.getName())) return;
  }
}

} // namespace

// Returns the value stored for the first matching subtype, not just 1. A subtype stored with the
// value 0 counts as absent.
int Page::hasAnnotsWithType(GHash *types) {
  int found = 0;
  auto test = [&](const char *subtype) { return (found = types->lookupInt(subtype)) != 0; };
  if (annotList) {
    for (int i = 0; i < annotList->getNumAnnots() && !found; ++i) test(annotList->getAnnot(i)->getType());
  } else {
    forEachSubtype(annots, xref, test);
  }
  return found;
}

// Gives 1 at the first annotation whose subtype looks up as 0. With Link in types, a page holding
// Link, Link, Widget stops at the third; a page without annotations gives 0.
int Page::hasAnnotsWithTypeExcept(GHash *types) {
  int found = 0;
  auto test = [&](const char *subtype) { return (found = types->lookupInt(subtype) == 0) != 0; };
  if (annotList) {
    for (int i = 0; i < annotList->getNumAnnots() && !found; ++i) test(annotList->getAnnot(i)->getType());
  } else {
    forEachSubtype(annots, xref, test);
  }
  return found;
}

void Page::setNum(int numA) {
  if (numA == num) return;
  num = numA;
  if (!annotList) return;
  // Annotations carry their own copy of the page number. When there is no list yet, drawAnnots
  // passes the current num to the one it builds.
  for (int i = 0; i < annotList->getNumAnnots(); ++i) annotList->getAnnot(i)->pageNum = num;
}

void Page::setContents(Object *contentsA) {
  contentsA->copy(&contents);
  noteChanged();
  // A display list recorded from the old contents must not be replayed.
  Catalog *catalog = doc ? doc->getCatalog() : nullptr;
  // The cache key is the page's reference, which stays the same when the contents change, so the
  // entry has to be removed explicitly. The lookup goes by num, which must be current.
  Ref *ref = catalog ? catalog->getPageRef(num) : nullptr;
  if (ref && xref) {
    gcacheRemove(xref->getOpListCache(), *ref);
  }
}

void Page::setAnnots(Object *annotsA) {
  annotsA->copy(&annots);
  noteChanged();
}

// Returns 0 and leaves needsAlpha alone when no verdict is stored or it was stored under another
// stamp.
int Page::getAlphaVerdict(unsigned stamp, int *needsAlpha) const {
  const std::uint64_t v = alphaVerdict.load(std::memory_order_acquire);
  if (!(v & 2) || (v >> 2) != stamp) return 0;
  *needsAlpha = (int)(v & 1);
  return 1;
}

void Page::setAlphaVerdict(unsigned stamp, int needsAlpha) {
  // Bit 0 holds the verdict, bit 1 marks the word as set, and the stamp starts at bit 2. Stamp 5
  // with a true verdict gives 20 + 2 + 1 = 23, read back as 23 >> 2 = 5 and 23 & 1 = 1. Using one
  // atomic word keeps a reader from pairing one store's stamp with another's verdict. Widening
  // before the shift preserves the stamp's top bits.
  alphaVerdict.store(((std::uint64_t)stamp << 2) | 2 | (needsAlpha ? 1 : 0), std::memory_order_release);
}

//------------------------------------------------------------------------
// Drawing
//------------------------------------------------------------------------

int Page::normaliseRotation(int r) {
  if (r >= 360) {
    r -= 360;
  } else if (r < 0) {
    r += 360;
  }
  return r;
}

void Page::display(OutputDev *out, double hDPI, double vDPI, int rotate, int useMediaBox, int crop, int printing,
                   int drawContents, int annotMode, int opListMode, int (*abortCheckCbk)(void *),
                   void *abortCheckCbkData) {
  // Negative slice sizes stand for the whole page; the two offsets are then unused by makeBox.
  displaySlice(out, hDPI, vDPI, rotate, useMediaBox, crop, -1, -1, -1, -1, printing, drawContents, annotMode,
               opListMode, abortCheckCbk, abortCheckCbkData);
}

void Page::displaySlice(OutputDev *out, double hDPI, double vDPI, int rotate, int useMediaBox, int crop, int sliceX,
                        int sliceY, int sliceW, int sliceH, int printing, int drawContents, int annotMode,
                        int opListMode, int (*abortCheckCbk)(void *), void *abortCheckCbkData) {
  // The user unit enlarges the page through the resolution: 72 dpi with a unit of 2 draws at 144.
  hDPI *= getUserUnit();
  vDPI *= getUserUnit();
  // The device sees the caller's rotation, before the page's own is added. A zero answer ends the
  // drawing here, annotations included.
  if (!out->checkPageSlice(this, hDPI, vDPI, rotate, useMediaBox, crop, sliceX, sliceY, sliceW, sliceH, printing, 0,
                           abortCheckCbk, abortCheckCbkData)) {
    return;
  }
  rotate = normaliseRotation(rotate + getRotate());
  PDFRectangle box;
  // Needs the normalised rotation, since sliceBox compares it with exact quarter turns. It may
  // also clear crop, which the Gfx below depends on.
  makeBox(hDPI, vDPI, rotate, useMediaBox, out->upsideDown(), sliceX, sliceY, sliceW, sliceH, &box, &crop);
  PDFRectangle *cropBox = getCropBox();

  if (globalParams && globalParams->getPrintCommands()) {
    PDFRectangle *mediaBox = getMediaBox();
    printf("***** MediaBox = ll:%g,%g ur:%g,%g\n", mediaBox->x1, mediaBox->y1, mediaBox->x2, mediaBox->y2);
    printf("***** CropBox = ll:%g,%g ur:%g,%g\n", cropBox->x1, cropBox->y1, cropBox->x2, cropBox->y2);
    printf("***** Rotate = %d\n", getRotate());
  }

  // A slice's own box gives a matrix whose offset is off by rounding: an
  // edge on a pixel boundary of the page could fall in the next row of the
  // slice. The page's matrix moved by the slice's whole pixels draws every
  // slice as its part of the page.
  double sliceCTM[6];
  const bool slice = sliceW >= 0 && sliceH >= 0;
  if (slice) {
    GfxState whole(hDPI, vDPI, useMediaBox ? getMediaBox() : cropBox, rotate, out->upsideDown(), nullptr);
    whole.getCTM(sliceCTM);
    // With sliceY = 256, a point on row 300 of the page lands on row 44 of the slice. Subtracting
    // whole pixels leaves the fractional part as it is on the full page.
    sliceCTM[4] -= sliceX;
    sliceCTM[5] -= sliceY;
  }
  // Held while the resources are looked up and the Gfx is set up, then released before the content
  // runs. drawAnnots takes it again for itself.
  if (xref) xref->lock();
  GfxResources *res = attrs->getResources(xref);
  auto gfx = std::make_unique<Gfx>(doc, out, num, res, hDPI, vDPI, &box, crop ? cropBox : nullptr, rotate, opListMode,
                                   abortCheckCbk, abortCheckCbkData, slice ? sliceCTM : nullptr);
  if (xref) xref->unlock();

  if (drawContents) {
    if (contents.isNull()) {
      out->dump();
    } else {
      runContents(gfx.get());
    }
  }
  // A negative annotMode skips annotations altogether. The abort callback is asked again because
  // the content may have taken long.
  if (annotMode >= 0 && !(abortCheckCbk && abortCheckCbk(abortCheckCbkData)) && out->needNonText() &&
      (!globalParams || globalParams->getDrawAnnotations())) {
    drawAnnots(gfx.get(), printing, drawContents, annotMode);
  }
}

void Page::runContents(Gfx *gfx) {
  Catalog *catalog = doc ? doc->getCatalog() : nullptr;
  Ref *ref = catalog ? catalog->getPageRef(num) : nullptr;
  // The reference is the same key setContents removes from the cache; -1, -1 stands in when the
  // page has none. The lambda captures the local gfx by reference, so it must not outlive this
  // call.
  gfx->drawContent(ref ? *ref : Ref{-1, -1}, &contents, nullptr, [&] {
    gfx->saveState();
    gfx->display(&contents);
    gfx->endOfPage();
  });
}

void Page::drawAnnots(Gfx *gfx, int printing, int drawContents, int annotMode) {
  // The link layer (links, screens, movies, rich media, link stamps) goes
  // with the content; every other annotation with a non-zero mode.
  auto drawLayer = [&](Annots *list) {
    for (int i = 0; i < list->getNumAnnots(); ++i) {
      Annot *a = list->getAnnot(i);
      // Link layer means the background flag is set and the editable flag is clear; an annotation
      // with both follows annotMode instead.
      bool linkLayer = (a->flags & (annotFlagBackground | annotFlagEditable)) == annotFlagBackground;
      if (linkLayer ? drawContents : annotMode != 0) a->draw(gfx, printing, 0, annotMode >= 2, nullptr, 0);
    }
  };
  if (annotList) {
    if (annotList->getNumAnnots() == 0) return;
    if (globalParams && globalParams->getPrintCommands()) printf("***** Annotations\n");
    drawLayer(annotList.get());
    gfx->getOut()->dump();
    return;
  }
  std::unique_ptr<Annots> list;
  {
    // The lock covers fetching the array and building the temporary list, and is released before
    // drawing. Without an xref it stays empty and locks nothing.
    std::unique_lock<XRef> lock;
    if (xref) lock = std::unique_lock<XRef>(*xref);
    Object arr;
    annots.fetch(xref, &arr);
    list = std::make_unique<Annots>(doc, &arr, num, 1);
  }
  drawLayer(list.get());
}

void Page::makeBox(double hDPI, double vDPI, int rotate, int useMediaBox, int upsideDown, double sliceX, double sliceY,
                   double sliceW, double sliceH, PDFRectangle *box, int *crop) {
  PDFRectangle *b = useMediaBox ? getMediaBox() : getCropBox();
  if (sliceW < 0 || sliceH < 0) {
    *box = *b;
    // The box already is the crop box, so clipping to it again is turned off. Slices and media box
    // drawing keep the caller's choice.
    if (!useMediaBox) *crop = 0;
    return;
  }
  *box = sliceBox(*b, hDPI, vDPI, rotate, upsideDown, sliceX, sliceY, sliceW, sliceH);
}

// Converts a slice in device pixels of the rotated page into a rectangle in page points. At 144
// dpi a pixel is 0.5 point. For a 612 by 792 box at the origin, unrotated with upsideDown set, the
// slice x 100, y 200, w 300, h 400 gives 50,492 to 200,692, because y is measured down from the
// top. Both resolutions must be non-zero.
PDFRectangle Page::sliceBox(const PDFRectangle &b, double hDPI, double vDPI, int rotate, int upsideDown, double x,
                            double y, double w, double h) {
  double kx = 72.0 / hDPI, ky = 72.0 / vDPI;
  switch (rotate) {
  // At 90 and 270 the slice's y runs along the page's x axis and its x along the page's y, so the
  // offsets trade places.
  case 90:
    if (upsideDown) return PDFRectangle(b.x1 + y * ky, b.y1 + x * kx, b.x1 + (y + h) * ky, b.y1 + (x + w) * kx);
    return PDFRectangle(b.x2 - (y + h) * ky, b.y1 + x * kx, b.x2 - y * ky, b.y1 + (x + w) * kx);
  case 180:
    if (upsideDown) return PDFRectangle(b.x2 - (x + w) * kx, b.y1 + y * ky, b.x2 - x * kx, b.y1 + (y + h) * ky);
    return PDFRectangle(b.x2 - (x + w) * kx, b.y2 - (y + h) * ky, b.x2 - x * kx, b.y2 - y * ky);
  case 270:
    if (upsideDown) return PDFRectangle(b.x2 - (y + h) * ky, b.y2 - (x + w) * kx, b.x2 - y * ky, b.y2 - x * kx);
    return PDFRectangle(b.x1 + y * ky, b.y2 - (x + w) * kx, b.x1 + (y + h) * ky, b.y2 - x * kx);
  default:
    if (upsideDown) return PDFRectangle(b.x1 + x * kx, b.y2 - (y + h) * ky, b.x1 + (x + w) * kx, b.y2 - y * ky);
    return PDFRectangle(b.x1 + x * kx, b.y1 + y * ky, b.x1 + (x + w) * kx, b.y1 + (y + h) * ky);
  }
}

// Applies the same user unit and rotation as displaySlice, so the six numbers written to ctm
// describe the whole page, without a slice offset.
void Page::getDefaultCTM(double *ctm, double hDPI, double vDPI, int rotate, int useMediaBox, int upsideDown) {
  rotate = normaliseRotation(rotate + getRotate());
  GfxState state(hDPI * getUserUnit(), vDPI * getUserUnit(), useMediaBox ? getMediaBox() : getCropBox(), rotate,
                 upsideDown, nullptr);
  state.getCTM(ctm);
}
