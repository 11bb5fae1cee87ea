// Pictures and form XObjects of the engine object: image objects made from
// encoder handles, XObjects placed on pages inside named marked-content
// pieces, pieces listed and removed, forms built from pages, text and other
// XObjects, and the private data kept in an XObject's piece information.
// Placement goes through a page editor made for the one call; the exporter
// queries run under the document lock.
#include <mutex>
#include <string>

#include "diDAZWriter/PDFExporter.h"
#include "facade/DiDAZZezevo_lib.h"
#include "maker/DiDAZMaker.h"
#include "pdf/doc/PDFDoc.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

// What the pieces record under when the caller names no data.
const char *const defaultDataName = "diDAZZezevo_Update";

// One call of a page editor made for it over the engine's exporter.
template <class Call> auto withMaker(PDFExporter *exporter, Call call) {
  // The editor lives for this one call and is destroyed as soon as the result is returned, so no
  // editing state carries over to the next call. The helper takes no document lock itself.
  DiDAZMaker m(exporter, 0);
  return call(m);
}

} // namespace

// ClearRenderedPage locks the document mutex, which is not recursive, so callers must have let go
// of it before they come here. It also discards the page's analysed text, which placing or
// removing content may have made stale.
int DiDAZZezevo_lib::dropPageRenderings(int page) {
  if (!renderer) return 0;
  return ClearRenderedPage(page, 0, 0, 0, 0, 0);
}

//------------------------------------------------------------------------
// Images
//------------------------------------------------------------------------

int DiDAZZezevo_lib::CreateImageObj(int handle, const char *pieceName) {
  // The handle is one of the exporter's encoder handles; the editor turns it into an image object
  // that is not yet placed on a page. AppendImage is the call that does both.
  if (!exporter) return 0;
  return withMaker(exporter.get(), [&](DiDAZMaker &m) { return m.CreateImageObj(handle, pieceName); });
}

// The second parameter is ignored: this makes an ordinary image object without a piece name.
int DiDAZZezevo_lib::AppendAlphaImage(int handle, int) { return CreateImageObj(handle, nullptr); }

// Works like CreateImageObj, but on the existing object num instead of a new one.
int DiDAZZezevo_lib::TouchImageObj(int num, int handle, const char *pieceName) {
  if (!exporter) return 0;
  return withMaker(exporter.get(), [&](DiDAZMaker &m) { return m.TouchImageObj(num, handle, pieceName); });
}

int DiDAZZezevo_lib::AppendImage(int handle, int page, double x1, double y1, double x2, double y2,
                                 const char *pieceName, int merge) {
  if (!exporter) return 0;
  const int placed = withMaker(
      exporter.get(), [&](DiDAZMaker &m) { return m.AppendImage(handle, page, x1, y1, x2, y2, pieceName, merge); });
  // Renderings are dropped after the editor has finished, since a page drawn in between would
  // otherwise stay cached without the picture. This happens even when placing returned 0.
  dropPageRenderings(page);
  return placed;
}

// The queries below share one pattern: exporter and document are tested first, then the lock is
// taken for the exporter call alone. On refusal the output pointers are left untouched.
int DiDAZZezevo_lib::Image_GetSize(int num, int *width, int *height, int *bpp) {
  if (!exporter || !docOk()) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  return exporter->Image_GetSize(num, width, height, bpp);
}

int DiDAZZezevo_lib::Image_GetPalette(int num, unsigned char *rgb, int maxEntries) {
  if (!exporter || !docOk()) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  return exporter->Image_GetPalette(num, rgb, maxEntries);
}

// Takes an object number directly; GetImageBlockFilters gets to the same exporter query from a
// block on a page.
GString *DiDAZZezevo_lib::Image_GetFilters(int num) {
  if (!exporter || !docOk()) return nullptr;
  std::lock_guard<std::mutex> lock(docMutex);
  return exporter->Image_GetFilters(num);
}

// The result is the exporter's int, with 0 for a closed document, while decoded is passed on for
// the exporter to interpret.
int DiDAZZezevo_lib::Image_GetStream(int num, int decoded) {
  if (!exporter || !docOk()) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  return exporter->Image_GetStream(num, decoded);
}

int DiDAZZezevo_lib::RemoveXObj(int num) {
  if (!exporter) return 0;
  return withMaker(exporter.get(), [&](DiDAZMaker &m) { return m.RemoveXObj(num); });
}

//------------------------------------------------------------------------
// Marked-content pieces
//------------------------------------------------------------------------

GList *DiDAZZezevo_lib::GetMarkedContentsFromPage(int page, const char *pieceName, const char *dataName) {
  if (!exporter) return nullptr;
  return withMaker(exporter.get(), [&](DiDAZMaker &m) {
    // Listing and deleting replace a null data name with the same default, so pieces listed
    // without a name can be deleted without one.
    return m.GetMarkedContentsFromPage(page, pieceName, dataName ? dataName : defaultDataName);
  });
}

int DiDAZZezevo_lib::DeleteMarkedContentFromPage(int page, const char *pieceName, const char *dataName,
                                                 const char *resName) {
  if (!exporter) return 0;
  const int removed = withMaker(exporter.get(), [&](DiDAZMaker &m) {
    return m.DeleteMarkedContentFromPage(page, pieceName, dataName ? dataName : defaultDataName, resName);
  });
  // Renderings go first and the annotations are refreshed afterwards, both once the editor is
  // gone. Neither step depends on removed, so a call that removed nothing still costs a redraw.
  dropPageRenderings(page);
  Annot_RefreshAll();
  return removed;
}

//------------------------------------------------------------------------
// Form XObjects
//------------------------------------------------------------------------

int DiDAZZezevo_lib::GetXFormRef(int page, const char *resName) {
  // Goes from a resource name on a page to an object number; GetXFormResTag goes the other way.
  if (!exporter || !docOk()) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  return exporter->GetXFormRef(page, resName);
}

GString *DiDAZZezevo_lib::GetXFormResTag(int page, int num) {
  if (!exporter || !docOk()) return nullptr;
  std::lock_guard<std::mutex> lock(docMutex);
  return exporter->GetXFormResTag(page, num);
}

// The two null arguments are optional values of the exporter's call that this layer does not
// offer.
int DiDAZZezevo_lib::GetPageAsXForm(int page, const char *pieceName) {
  if (!exporter || !docOk()) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  return exporter->GetPageAsXForm(page, nullptr, nullptr, pieceName);
}

int DiDAZZezevo_lib::ImportPDFPageAsXForm(const char *path, int page, int keepOpen, const char *pieceName) {
  if (!exporter || !docOk() || !path) return 0;
  // The exporter takes a writable character pointer, so it gets a private copy and the caller's
  // constant string is not exposed. The null test above must come first, as a std::string cannot
  // be built from null.
  std::string p = path;
  std::lock_guard<std::mutex> lock(docMutex);
  return exporter->ImportPDFPageAsXForm(p.data(), page, keepOpen, nullptr, nullptr, pieceName);
}

int DiDAZZezevo_lib::XForm_GetSize(int num, double *width, double *height) {
  if (!exporter || !docOk()) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  return exporter->XForm_GetSize(num, width, height);
}

// Takes the number of an existing XObject, where AppendImage takes an encoder handle; the
// rectangle, piece name and merge flag are passed on in the same way.
int DiDAZZezevo_lib::AppendXForm(int num, int page, double x1, double y1, double x2, double y2, const char *pieceName,
                                 int merge) {
  if (!exporter) return 0;
  const int placed = withMaker(
      exporter.get(), [&](DiDAZMaker &m) { return m.AppendXForm(num, page, x1, y1, x2, y2, pieceName, merge); });
  dropPageRenderings(page);
  return placed;
}

int DiDAZZezevo_lib::AppendXFormRotated(int num, int page, double x1, double y1, double x2, double y2, int angle,
                                        int prepend, const char *pieceName, int merge) {
  if (!exporter) return 0;
  // Angle and prepend are handed on unchecked, so their accepted values are decided by the editor.
  const int placed = withMaker(exporter.get(), [&](DiDAZMaker &m) {
    return m.AppendXFormRotated(num, page, x1, y1, x2, y2, angle, prepend, pieceName, merge);
  });
  dropPageRenderings(page);
  return placed;
}

int DiDAZZezevo_lib::CreateTextBoxXForm(const wchar_t *text, double red, double green, double blue, double width,
                                        double height, const char *fontName, double fontSize, int alignment, int mode) {
  if (!exporter || !docOk() || !text) return 0;
  // Alignments other than 0, 1 and 2 fall back to 0 instead of failing the call: both -1 and 3
  // become 0.
  if (alignment < 0 || alignment > 2) alignment = 0;
  std::lock_guard<std::mutex> lock(docMutex);
  return exporter->CreateTextBoxXForm(text, red, green, blue, width, height, fontName, fontSize, alignment, mode);
}

int DiDAZZezevo_lib::CreateWrapperXForm(int num, double opacity, const char *blendMode, const char *dataName,
                                        const char *pieceName, int ocg) {
  if (!exporter || !docOk()) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  // A null data name gets the same default as the marked-content calls, so wrappers and pieces
  // made without a name are recorded alike.
  return exporter->CreateWrapperXForm(num, opacity, blendMode, dataName ? dataName : defaultDataName, pieceName, ocg);
}

// Unlike CreateWrapperXForm, this passes a null data name on as it is. Someone who relied on the
// default there has to name it here.
int DiDAZZezevo_lib::SetXFormPieceInfo(int num, const char *dataName, const char *pieceName, const char *key,
                                       GString *value) {
  if (!exporter || !docOk()) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  return exporter->SetXFormPieceInfo(num, dataName, pieceName, key, value);
}

// Looks a value up by the same four parts SetXFormPieceInfo stores it under; null also stands for
// a closed document.
GString *DiDAZZezevo_lib::GetXFormPieceInfo(int num, const char *dataName, const char *pieceName, const char *key) {
  if (!exporter || !docOk()) return nullptr;
  std::lock_guard<std::mutex> lock(docMutex);
  return exporter->GetXFormPieceInfo(num, dataName, pieceName, key);
}
