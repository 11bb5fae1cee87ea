// What the page editor's source files share.
#pragma once

#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "Geometry/TFRect.h"
#include "diDAZWriter/XObjScanInfo.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"

class GString;
class PDFExporter;
class ScanOutputDevBase;
class TPath;
class XDiDAZWriter;
class XRef;

namespace maker_detail {

// Holds the document lock for a scope (nothing while the document has no
// mutex); the editor sees the pages' own boxes, never a view crop.
class DocLock {
public:
  explicit DocLock(PDFDoc *d) : doc(d) { doc->Lock(); }
  ~DocLock() { doc->Unlock(); }
  DocLock(const DocLock &) = delete;
  DocLock &operator=(const DocLock &) = delete;

private:
  PDFDoc *doc;
  PageAttrs::FileBoxScope fileBoxes;
};

// The document lock held for a content rewrite: the scanners' own fetches
// on this thread pass the cross-reference table's lock, other threads
// wait for it. The scans clip to the pages' own crop boxes.
class RewriteLock {
public:
  explicit RewriteLock(PDFDoc *d);
  ~RewriteLock();
  RewriteLock(const RewriteLock &) = delete;
  RewriteLock &operator=(const RewriteLock &) = delete;

private:
  PDFDoc *doc;
  PageAttrs::FileBoxScope fileBoxes;
};

// Makes the resources of a page (pageNum > 0, also what it inherits) or of
// a form, pattern, glyph procedure or group (0), and of everything they
// draw, editable entry by entry: direct entries become writer objects.
void PrepareResources(XDiDAZWriter *writer, XRef *xref, Object *ref, int pageNum);
// Direct entries of a dictionary or elements of an array become writer
// objects; 1 when any did.
int PrepareResourcesAsIndirect(XDiDAZWriter *writer, Object &obj);
// Records the fonts, images and forms (forms with what they draw) of a page
// dictionary or form stream.
void ScanXObjResources(XRef *xref, XObjScanInfoTable *xobjInfos, XObjScanInfoTable *fontInfos, Object &obj);
// The boxes normalised in place, and copies of them.
std::vector<CPDFRect> DupBoxes(GList *boxes);
// The path's operators appended to out ("%.2f"), sub-path after sub-path.
void PathToPDFPathString(GString *out, TPath *path, int reverse);

// The options both scanners of a rewrite take, in their order.
struct RewriteOptions {
  int checkClip;
  int removeHiddenAnnots;
  int dropActualText;
  int dropOCMarks;
  int textOnly;
  int imageFilter;
};

// Rewrites page n through the marked-content and the XObject scanner, each
// given its region by setRegion; counted hears the XObject scanner's
// accounts of images and forms before they go. The caller holds a
// RewriteLock. 1 on success; 0 when a new content stream could not be made
// (that content is kept as it was).
int RewritePage(PDFDoc *doc, XDiDAZWriter *writer, PDFExporter *exporter, int page, const RewriteOptions &opts,
                const std::function<void(ScanOutputDevBase *)> &setRegion,
                const std::function<void(XObjScanInfoTable &)> &counted = nullptr);

} // namespace maker_detail
