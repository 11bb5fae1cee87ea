// The page editor's clipping: a page cut down to boxes or paths, its boxes
// shrunk to the region and its content clipped, optionally with what lies
// outside removed from the content.
#include <algorithm>
#include <memory>
#include <vector>

#include "Geometry/PathLib/PathBoolean.h"
#include "Geometry/PathLib/TPath.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/ScanOutputDevBase.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "diDAZWriter/XPDObj.h"
#include "maker/DiDAZMaker.h"
#include "maker/DiDAZMakerInternal.h"
#include "pdf/core/Dict.h"
#include "pdf/core/PDFRectangle.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "util/GList.h"
#include "util/GString.h"

using maker_detail::RewriteLock;

namespace {

// What a clip changes on a page, put back when a later step fails.
struct PageSnapshot {
  PDFRectangle media, crop, bleed, trim, art;
  int cropped;
  Object dict;

  // Boxes are copied by value and the dictionary entry by entry, references staying references. A
  // second dictionary is needed because ResetPageBoxes sets and deletes entries in the live one;
  // the objects the references lead to are not saved.
  PageSnapshot(Page *p, XPDObj *rec) {
    PageAttrs *a = p->getAttrs();
    media = *a->getMediaBox();
    crop = *a->getFileCropBox();
    cropped = a->isCropped();
    bleed = *a->getBleedBox();
    trim = *a->getTrimBox();
    art = *a->getArtBox();
    Object *d = rec->GetObj();
    dict.initDict((XRef *)nullptr);
    for (int i = 0; i < d->dictGetLength(); ++i) {
      Object v;
      dict.dictSet(d->dictGetKey(i), d->dictGetValNF(i, &v));
    }
  }

  void restore(Page *p, XPDObj *rec, XRef *xref) {
    PageAttrs *a = p->getAttrs();
    a->setMediaBox(media);
    a->setCropBox(crop, cropped);
    *a->getBleedBox() = bleed;
    *a->getTrimBox() = trim;
    *a->getArtBox() = art;
    Object copy;
    copy.initDict(xref);
    for (int i = 0; i < dict.dictGetLength(); ++i) {
      Object v;
      copy.dictSet(dict.dictGetKey(i), dict.dictGetValNF(i, &v));
    }
    Object contents, res;
    copy.dictLookupNF("Contents", &contents);
    if (contents.isNone()) contents.initNull();
    p->setContents(&contents);
    copy.dictLookup("Resources", &res);
    // When the page has no Resources entry of its own, the attributes keep what they hold, since
    // resources may be inherited.
    if (res.isDict()) a->setResources(&res, xref);
    rec->SetObj(&copy);
  }
};

} // namespace

// Each side is cut to the crop box in the caller's own box, then the result goes into both the
// page's attributes and its dictionary, so the two agree. With a crop box of 0 0 595 842, a box of
// -10 100 300 900 becomes 0 100 300 842.
void DiDAZMaker::ResetPageBoxes(XRef *xref, XPDObj *pageObj, Page *page, CPDFRect *box) {
  PageAttrs *a = page->getAttrs();
  const PDFRectangle *c = a->getFileCropBox();
  box->x1 = std::max(c->x1, box->x1);
  box->y1 = std::max(c->y1, box->y1);
  box->x2 = std::min(c->x2, box->x2);
  box->y2 = std::min(c->y2, box->y2);
  PDFRectangle r{box->x1, box->y1, box->x2, box->y2};
  a->setCropBox(r);
  PDFExporter::SetPageBox("CropBox", xref, pageObj->GetObj(), &r);
  a->setMediaBox(r);
  PDFExporter::SetPageBox("MediaBox", xref, pageObj->GetObj(), &r);
  *a->getBleedBox() = r;
  *a->getTrimBox() = r;
  *a->getArtBox() = r;
  Dict *d = pageObj->GetObj()->getDict();
  // Without these entries the three boxes default to the crop box, which is the value just given
  // to the attributes.
  d->del("BleedBox");
  d->del("TrimBox");
  d->del("ArtBox");
}

int DiDAZMaker::ClipPageWithBoxes(int page, GList *boxes, double margin, int removeOutside) {
  return clipPage(page, boxes, nullptr, margin, removeOutside);
}

int DiDAZMaker::ClipPageWithPaths(int page, GList *paths, double margin, int removeOutside) {
  return clipPage(page, nullptr, paths, margin, removeOutside);
}

// The order lets a failure be undone: snapshot, boxes, content wrapped in a clip, then the
// optional rewrite. The callers fill only one of boxes and paths, which selects the kind of
// region. The page number is clamped, so 0 means page 1.
int DiDAZMaker::clipPage(int page, GList *boxes, GList *paths, double margin, int removeOutside) {
  GList *region = boxes ? boxes : paths;
  if (!ready() || !exporter || !region || region->getLength() == 0) return 0;
  RewriteLock lock(doc);
  Catalog *cat = doc->getCatalog();
  if (cat->getNumPages() < 1) return 0;
  page = std::clamp(page, 1, cat->getNumPages());
  Page *p = cat->getPage(page);
  Ref *r = cat->getPageRef(page);
  if (!p || !r) return 0;
  XRef *xref = doc->getXRef();
  Object ref;
  xref->getRefObj(r->num, r->gen, &ref);
  XPDObj *rec = writer->TouchObjectX(&ref);
  if (!rec || !rec->GetObj() || !rec->GetObj()->isDict()) return 0;
  // Must stay ahead of ResetPageBoxes, which alters both the page and its record.
  PageSnapshot snapshot(p, rec);

  // The region's bounding box and its outline.
  std::unique_ptr<TPath> outline;
  TFRect bbox;
  if (boxes) {
    const std::vector<CPDFRect> norm = maker_detail::DupBoxes(boxes);
    outline = std::make_unique<TPath>();
    for (size_t i = 0; i < norm.size(); ++i) {
      const CPDFRect &b = norm[i];
      if (i == 0) {
        bbox = TFRect{b.x1, b.y1, b.x2, b.y2};
      } else {
        bbox =
            TFRect{std::min(bbox.x1, b.x1), std::min(bbox.y1, b.y1), std::max(bbox.x2, b.x2), std::max(bbox.y2, b.y2)};
      }
      outline->AddRectangle(TFRect{b.x1, b.y1, b.x2, b.y2});
    }
  } else {
    for (int i = 0; i < paths->getLength(); ++i) {
      auto *given = static_cast<TPath *>(paths->get(i));
      const TFRect b = given->UpdateBBox();
      bbox = i == 0 ? b
                    : TFRect{std::min(bbox.x1, b.x1), std::min(bbox.y1, b.y1), std::max(bbox.x2, b.x2),
                             std::max(bbox.y2, b.y2)};
      // A duplicate is united, so the caller's list keeps its own paths.
      UniteOutline(outline, std::unique_ptr<TPath>(given->Dup()));
    }
  }
  // The margin widens the page boxes but not the outline: a region from 100 to 200 with margin 5
  // gives a page from 95 to 205, if the old crop box reaches that far, while the content is still
  // clipped at 100 and 200.
  CPDFRect box{bbox.x1 - margin, bbox.y1 - margin, bbox.x2 + margin, bbox.y2 + margin};
  ResetPageBoxes(xref, rec, p, &box);

  // q saves the graphics state, W n makes the outline the clip without painting it, and the Q
  // appended after the content restores the state. Both halves are needed to keep the state stack
  // balanced, so if either fails the whole clip is undone.
  auto *prefix = new GString("q %%DIDAZ_SAVE_STATE\n");
  maker_detail::PathToPDFPathString(prefix, outline.get(), 0);
  prefix->append("W n\n");
  Dict *d = rec->GetObj()->getDict();
  const bool pre = exporter->PrependPageContent(page, d, prefix, nullptr, 0, 1) != nullptr;
  const bool post = exporter->AppendPageContent(page, d, new GString("Q %%DIDAZ_RESTORE_STATE\n"), nullptr, 0, 1);
  bool ok = pre && post;
  if (ok && removeOutside) {
    maker_detail::RewriteOptions opts{removeOutside, boxes ? removeOutside : 1, boxes ? removeOutside : 0, 0, 0, 0};
    // Declared outside the callback, which captures it by reference, so that it lives until the
    // rewrite has returned.
    std::vector<CPDFRect> copyBoxes;
    if (boxes) copyBoxes = maker_detail::DupBoxes(boxes);
    ok = maker_detail::RewritePage(doc, writer, exporter, page, opts, [&](ScanOutputDevBase *dev) {
           if (boxes) {
             dev->setClipBoxes(copyBoxes);
           } else {
             dev->setClipPaths(paths);
           }
         }) != 0;
  }
  if (!ok) {
    // The record may have been replaced by the steps; take it again.
    if (XPDObj *now = writer->TouchObjectX(&ref)) snapshot.restore(p, now, xref);
    return 0;
  }
  return 1;
}
