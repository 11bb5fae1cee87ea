// Page boxes and rotation stored into the document through the page editor,
// and password-encrypted copies of a document; a page's weight.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "facade/DiDAZZezevo_lib.h"
#include "maker/DiDAZMaker.h"
#include "manager/DiDAZFormManager.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"

namespace {

// Any angle as a quarter turn: reduced into 0 to 359, then rounded down.
int quarterTurn(int angle) {
  // In C++ the remainder keeps the sign of the dividend: -90 gives -90, which the next line lifts
  // to 270, while 450 gives 90 directly.
  int r = angle % 360;
  if (r < 0) r += 360;
  // Integer division drops the rest before multiplying back: 135 becomes 90 and 359 becomes 270.
  return r / 90 * 90;
}

// Null and empty passwords both come out as null, so later code has one case to test for.
const char *orNone(const char *password) { return password && *password ? password : nullptr; }

} // namespace

// Runs after the editor whether or not it succeeded. The saved crop follows a successful change
// for which a box was given; the page's drawings are dropped in either case.
void DiDAZZezevo_lib::afterBoxChange(int page, int result, const PDFRectangle *box) {
  if (!docOk() || doc->getNumPages() < 1) return;
  // Declared outside the block because ClearRenderedPage uses it after docMutex has been released.
  int n;
  {
    std::lock_guard<std::mutex> lock(docMutex);
    n = clampPage(page);
    // While cropOverride is on, savedCrops keeps the boxes that belong to the document, with page
    // n at index n - 1. Without this update the list would still hold the box from before the
    // edit.
    if (result > 0 && box && cropOverride && n <= (int)savedCrops.size()) savedCrops[n - 1].saved = *box;
  }
  // The editor acted on the clamped page: its drawings are the stale ones.
  ClearRenderedPage(n, 0, 0, 0, 0, 0);
}

int DiDAZZezevo_lib::storeBox(bool media, int page, const PDFRectangle &box) {
  if (!docOk()) return 0;
  // The 0 tells the maker that the exporter is borrowed: it stays with the engine object and must
  // outlive the maker.
  DiDAZMaker maker(exporter.get(), 0);
  const int result = media ? maker.SetPageMediaBox(page, box.x1, box.y1, box.x2, box.y2)
                           : maker.SetPageCropBox(page, box.x1, box.y1, box.x2, box.y2);
  afterBoxChange(page, result, &box);
  return result;
}

int DiDAZZezevo_lib::SetPageMediaBox(int page, double x1, double y1, double x2, double y2) {
  return storeBox(true, page, PDFRectangle(x1, y1, x2, y2));
}

int DiDAZZezevo_lib::SetPageCropBox(int page, double x1, double y1, double x2, double y2) {
  return storeBox(false, page, PDFRectangle(x1, y1, x2, y2));
}

int DiDAZZezevo_lib::SetPageRotate(int page, int angle) {
  // Pages out of range are refused here, not clamped as in the box functions, so the number can be
  // used unchanged below.
  if (!docOk() || page < 1 || page > doc->getNumPages()) return 0;
  // No edit is made when the page already stands at that quarter turn: 450 on a page turned by 90
  // returns 1 at once. The comparison uses the reduced angle, but the maker is given the angle as
  // passed in.
  if (GetPageRotate(page) == quarterTurn(angle)) return 1;
  DiDAZMaker maker(exporter.get(), 0);
  const int result = maker.SetPageRotate(page, angle);
  if (result > 0) ClearRenderedPage(page, 0, 0, 0, 0, 0);
  return result;
}

bool DiDAZZezevo_lib::IsPageCropped(int page) {
  if (!docOk() || doc->getNumPages() < 1) return false;
  // An out-of-range number is answered for the clamped page, unlike the getters below, which
  // return 0 for it.
  Page *p = doc->getCatalog()->getPage(clampPage(page));
  return p && p->isCropped();
}

int DiDAZZezevo_lib::GetPageMediaBox(int page, double &x1, double &y1, double &x2, double &y2) {
  // On a return of 0 the four outputs keep whatever the caller had in them.
  if (!docOk() || page < 1 || page > doc->getNumPages()) return 0;
  Page *p = doc->getCatalog()->getPage(page);
  if (!p) return 0;
  const PDFRectangle *b = p->getMediaBox();
  x1 = b->x1, y1 = b->y1, x2 = b->x2, y2 = b->y2;
  return 1;
}

int DiDAZZezevo_lib::GetPageCropBox(int page, double &x1, double &y1, double &x2, double &y2) {
  if (!docOk() || page < 1 || page > doc->getNumPages()) return 0;
  // A page of a progressive document may still have to be fetched.
  if (doc->requestPage(page) < 0) return 0;
  Page *p = doc->getCatalog()->getPage(page);
  if (!p) return 0;
  // The stored box, as IsPageCropped tells of it: a view crop is no edit.
  const PDFRectangle *b = p->getFileCropBox();
  x1 = b->x1, y1 = b->y1, x2 = b->x2, y2 = b->y2;
  return 1;
}

int DiDAZZezevo_lib::GetPageRotate(int page) {
  if (!docOk() || page < 1 || page > doc->getNumPages()) return 0;
  Page *p = doc->getCatalog()->getPage(page);
  // 0 stands both for an unturned page and for a page that could not be read, so a caller who must
  // tell them apart has to check the page number first.
  return p ? p->getRotate() : 0;
}

int DiDAZZezevo_lib::ClipPageWithBoxes(int page, GList *boxes, double margin, int option) {
  if (!docOk()) return 0;
  DiDAZMaker maker(exporter.get(), 0);
  const int result = maker.ClipPageWithBoxes(page, boxes, margin, option);
  // Kept as a copy, since it is used after the lock is released and the page may be changed again
  // by then.
  PDFRectangle crop;
  bool haveCrop = false;
  if (result > 0 && doc->getNumPages() > 0) {
    std::lock_guard<std::mutex> lock(docMutex);
    if (option && formManager) {
      // The editor freed the annotations outside, widgets too: the field
      // list must not keep them.
      ReleaseActionHandlesOf(formManager->getFields());
      // The action handles were released just before, while getFields() could still give the old
      // list. Init then builds the list anew from the edited document.
      formManager->Close();
      formManager->Init(doc.get(), exporter.get());
    }
    if (Page *p = doc->getCatalog()->getPage(clampPage(page))) {
      // The box is read back from the page after the edit, because the maker works it out from the
      // boxes and the margin and returns just a status.
      crop = *p->getFileCropBox();
      haveCrop = true;
    }
  }
  // Called without docMutex, which afterBoxChange locks itself. A null box leaves savedCrops alone
  // but still drops the drawings.
  afterBoxChange(page, result, haveCrop ? &crop : nullptr);
  return result;
}

int DiDAZZezevo_lib::EncryptByPasswordEx(const char *srcPath, const char *srcPassword, const char *outPath,
                                         const char *userPassword, const char *ownerPassword, int allowPrint,
                                         int allowModify, int allowCopy, int allowAnnotations, int revision) {
  // No open document is needed, since the source is named by path; the exporter alone is required.
  if (!exporter) return 0;
  const char *owner = orNone(ownerPassword);
  const char *user = orNone(userPassword);
  // From revision 5 on an empty user password would open the copy to
  // anyone: the owner's guards it instead.
  if (!user && revision >= 5) user = owner;
  // With revision 6, an empty user password and owner password "abc", both are now "abc"; with
  // revision 4 the user password stays null. If both were empty, both stay null.
  DiDAZMaker maker(exporter.get(), 0);
  // The maker takes the owner password before the user password, the reverse of this function's
  // own parameters.
  return maker.EncryptByPasswordEx(srcPath, srcPassword, outPath, owner, user, allowPrint, allowModify, allowCopy,
                                   allowAnnotations, revision, 1, nullptr);
}

int DiDAZZezevo_lib::EncryptByPassword(const char *srcPath, const char *outPath, const char *userPassword,
                                       const char *ownerPassword, int allowPrint, int allowModify, int allowCopy,
                                       int allowAnnotations, int revision) {
  // No source password is passed on, so a source that needs one has to go through
  // EncryptByPasswordEx.
  return EncryptByPasswordEx(srcPath, nullptr, outPath, userPassword, ownerPassword, allowPrint, allowModify, allowCopy,
                             allowAnnotations, revision);
}

namespace {

// Bounds of the weight's walk: past them the weight is already heavy.
constexpr int maxWeightEntries = 4096;
// Low enough that a double holds every whole number up to it exactly, so the comparison in
// addWeight does not suffer from rounding.
constexpr long long maxWeight = 1LL << 50;

long long addWeight(long long a, double b) {
  // Written as !(b > 0) so that NaN is caught together with zero and negative values; infinity is
  // turned away too. Such values add nothing.
  if (!(b > 0) || !std::isfinite(b)) return a;
  // The room left is compared before the cast, so neither the cast nor the sum can overflow. With
  // a at maxWeight - 10, adding 25 gives maxWeight; with a at 100, adding 7.9 gives 107.
  return b >= double(maxWeight - a) ? maxWeight : a + static_cast<long long>(b);
}

// The stored length of a stream object (its /Length), 0 for anything else.
double streamLength(const Object &stream) {
  if (!stream.isStream()) return 0;
  Dict *dict = stream.streamGetDict();
  return dict ? dict->lookupNum("Length", 0) : 0;
}

} // namespace

int DiDAZZezevo_lib::GetPageWeight(int page, long long &contentBytes, long long &imagePixels) {
  // Cleared before the checks, so the outputs are defined even when 0 is returned.
  contentBytes = imagePixels = 0;
  if (!docOk() || page < 1 || page > doc->getNumPages()) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  Page *p = doc->getCatalog()->getPage(page);
  if (!p) return 0;
  XRef *xref = doc->getXRef();
  Object contents;
  p->getContents()->fetch(xref, &contents);
  // A page's content may be one stream or an array of streams. Anything else, such as a page with
  // no content, falls to the else branch, where streamLength gives 0.
  if (contents.isArray()) {
    const int n = std::min(contents.arrayGetLength(), maxWeightEntries);
    for (int i = 0; i < n; ++i) {
      Object part;
      // /Length counts the bytes as stored, usually compressed, so the weight is found without
      // decoding a stream.
      contentBytes = addWeight(contentBytes, streamLength(*contents.arrayGet(i, &part)));
    }
  } else {
    contentBytes = addWeight(contentBytes, streamLength(contents));
  }
  Dict *resources = p->getResourceDict();
  Object xobjects;
  if (resources && resources->lookup("XObject", &xobjects)->isDict()) {
    const int n = std::min(xobjects.dictGetLength(), maxWeightEntries);
    for (int i = 0; i < n; ++i) {
      Object x;
      // Entries that are not streams are skipped, though they still count toward the limit on
      // entries.
      if (!xobjects.dictGetVal(i, &x)->isStream()) continue;
      Dict *dict = x.streamGetDict();
      if (!dict) continue;
      if (dict->lookupName("Subtype") == "Image") {
        const double w = dict->lookupNum("Width", 0), h = dict->lookupNum("Height", 0);
        // The limits keep one image below 1e14 pixels, under maxWeight, and leave out nonsensical
        // sizes. An image of 2000 by 3000 adds 6,000,000.
        if (w > 0 && h > 0 && w < 1e7 && h < 1e7) imagePixels = addWeight(imagePixels, w * h);
      } else {
        // Other XObjects, such as forms, count as page content by their own stored length. Their
        // resources are not walked, so images used just inside a form are not counted.
        contentBytes = addWeight(contentBytes, streamLength(x));
      }
    }
  }
  return 1;
}
