// The page editor's scrap: a region of a page, with the annotations that
// lie in it, copied into a one-page document of its own, clipped to the
// region, redacted under its Redact annotations and written to a file.
#include <algorithm>
#include <memory>
#include <string>

#include "Geometry/PathLib/TPath.h"
#include "Geometry/TFRect.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "diDAZWriter/XPDObj.h"
#include "maker/DiDAZMaker.h"
#include "maker/DiDAZMakerInternal.h"
#include "manager/DiDAZAnnotExclusion.h"
#include "manager/DiDAZAnnotManager.h"
#include "pdf/core/Object.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/OptionalContent.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "util/Error.h"
#include "util/GHash.h"
#include "util/GList.h"
#include "util/GString.h"

using maker_detail::DocLock;

namespace {

// The application key and entries of a scrap's piece information.
const char *const scrapAppKey = "diDAZZezevo_Scrap";
const char *const scrapMarkName = "DIDAZ_SCRAP";
const char *const scrapIdKey = "DIDAZ_SCRAP_ID";

void grow(CPDFRect *out, const CPDFRect &b) {
  out->x1 = std::min(out->x1, b.x1);
  out->y1 = std::min(out->y1, b.y1);
  out->x2 = std::max(out->x2, b.x2);
  out->y2 = std::max(out->y2, b.y2);
}

// The boxes the annotation query tests against: the region's own boxes,
// or one box per path. Owns the per-path boxes.
class QueryBoxes {
public:
  QueryBoxes(GList *region, int regionIsPaths, CPDFRect *bbox) {
    if (!regionIsPaths) {
      DiDAZMaker::GetBBoxOfBoxes(region, bbox);
      list = region;
      return;
    }
    own = std::make_unique<GList>();
    for (int i = 0; i < region->getLength(); ++i) {
      const TFRect b = static_cast<TPath *>(region->get(i))->UpdateBBox();
      auto *r = new CPDFRect{b.x1, b.y1, b.x2, b.y2};
      own->append(r);
      if (i == 0) {
        *bbox = *r;
      } else {
        grow(bbox, *r);
      }
    }
    list = own.get();
  }
  ~QueryBoxes() {
    if (!own) return;
    for (int i = 0; i < own->getLength(); ++i) delete static_cast<CPDFRect *>(own->get(i));
  }
  QueryBoxes(const QueryBoxes &) = delete;
  QueryBoxes &operator=(const QueryBoxes &) = delete;
  GList *get() const { return list; }

private:
  std::unique_ptr<GList> own;
  GList *list = nullptr;
};

// The source's optional-content properties, with all they refer to, made
// the new document's; its groups all on.
void copyOptionalContent(PDFDoc *src, PDFExporter *into) {
  OptionalContent *oc = src->getOptionalContent();
  Object *props = src->getCatalog()->getOCProperties();
  if (!oc || oc->getNumOCGs() == 0 || !props->isDict()) return;
  PDFDoc *dst = into->GetDocument();
  XRef *xref = dst->getXRef();
  Object copy;
  into->CopyObjectRecursive(src->getXRef(), *props, &copy, nullptr, nullptr);
  if (!copy.isDict()) return;
  Object rootRef;
  xref->getRefObj(xref->getRootNum(), xref->getRootGen(), &rootRef);
  XPDObj *root = into->GetWriter()->TouchObjectX(&rootRef);
  if (!root || !root->GetObj() || !root->GetObj()->isDict()) return;
  Object entry;
  root->GetObj()->dictSet("OCProperties", copy.copy(&entry));
  Object *held = dst->getCatalog()->getOCProperties();
  held->free();
  copy.copy(held);
  OptionalContent *now = dst->resetOptionalContent();
  for (int i = 0; now && i < now->getNumOCGs(); ++i) now->getOCG(i)->setState(1);
}

// Copies the annotations of the source page that meet the region; the
// running result (unchanged when there is nothing to copy).
int copyAnnots(PDFDoc *src, int page, PDFExporter *into, CPDFRect *bbox, GList *boxes, int withFormFields,
               const char *annotationTypes, const char *excludedTypes, int result) {
  std::string include = "Redact ";
  int widgets = 0;
  if (withFormFields && annotationTypes) include += annotationTypes;
  GList *refs =
      GetCopiableAnnotRefsInPage(src, page, bbox, boxes, include.c_str(), withFormFields ? excludedTypes : nullptr,
                                 nullptr, withFormFields ? &widgets : nullptr);
  if (refs && refs->getLength() > 0) {
    result = into->ImportPDFPageAnnots(1, src, page, refs);
    if (result && widgets > 0) into->ImportFormTree(src);
  }
  DeleteAnnotRefList(refs);
  return result;
}

bool hasRedactAnnots(PDFDoc *doc) {
  Page *p = doc->getCatalog()->getPage(1);
  if (!p) return false;
  GHash types(true);
  types.add(new GString("Redact"), 1);
  return p->hasAnnotsWithType(&types) != 0;
}

} // namespace

void DiDAZMaker::GetBBoxOfBoxes(GList *boxes, CPDFRect *out) {
  if (!boxes || !out) return;
  for (int i = 0; i < boxes->getLength(); ++i) {
    auto *b = static_cast<CPDFRect *>(boxes->get(i));
    if (b->x1 > b->x2) std::swap(b->x1, b->x2);
    if (b->y1 > b->y2) std::swap(b->y1, b->y2);
    if (i == 0) {
      *out = *b;
    } else {
      grow(out, *b);
    }
  }
}

int DiDAZMaker::Scrap(int page, GList *region, const char *outPath, int removeOutside, int compact, int regionIsPaths,
                      double margin, int withFormFields, const char *annotationTypes, const char *excludedTypes,
                      int red, int green, int blue, const char *scrapId) {
  if (!ready() || !region || !outPath || !exporter || region->getLength() == 0) return 0;
  // The scrap is a new file: the document's own would be cut while read.
  if (exporter->IsSameFileName(outPath)) {
    error(errIO, -1, "Cannot write over '{0:s}', which is being read", outPath);
    return 0;
  }
  if (page < 1 || page > doc->getCatalog()->getNumPages()) {
    error(errSyntaxError, -1, "Page {0:d} cannot be scrapped: the document has {1:d} pages", page,
          doc->getCatalog()->getNumPages());
    return 0;
  }
  GString dir(exporter->GetTempDir());
  DiDAZMaker inner(new PDFExporter(&dir, nullptr, 0, 1), 1);
  if (!inner.OpenEmpty(1, nullptr)) return 0;
  PDFExporter *into = inner.GetExporter();

  int result;
  {
    DocLock lock(doc);
    CPDFRect bbox;
    QueryBoxes boxes(region, regionIsPaths, &bbox);
    writer->ClearVisitFlag();
    copyOptionalContent(doc, into);
    result = into->ImportPDFPageContents(1, doc, page, nullptr, nullptr);
    if (result) {
      result = copyAnnots(doc, page, into, &bbox, boxes.get(), withFormFields, annotationTypes, excludedTypes, result);
    }
    writer->ClearVisitFlag();
  }
  if (!result) return 0;

  // Redaction in a scrap is final: the scrap is then always written whole
  // without what nothing refers to, so that neither the covered content
  // nor the page as imported before the punch stays in the file.
  const bool redacted = hasRedactAnnots(inner.GetDoc());
  if (redacted) result = inner.redactScrapPage(red, green, blue);
  if (result) {
    result =
        regionIsPaths ? inner.ClipPageWithPaths(1, region, margin, 0) : inner.ClipPageWithBoxes(1, region, margin, 0);
  }
  if (result && scrapId) {
    Object mark, id;
    mark.initName(scrapMarkName);
    id.initString(new GString(scrapId));
    result = into->SetPagePieceInfo(1, scrapAppKey, "MC", &mark);
    if (result) result = into->SetPagePieceInfo(1, scrapAppKey, scrapIdKey, &id);
  }
  if (!result) return 0;
  if (!removeOutside && !compact) return redacted ? inner.Compact(outPath) : inner.Save(outPath);
  if (!inner.CompactPages(region, regionIsPaths, removeOutside, 0, 1, 1)) return 0;
  return inner.Compact(outPath);
}

int DiDAZMaker::redactScrapPage(int red, int green, int blue) {
  if (!PunchPageWithExclusionAnnots(1, nullptr, red, green, blue, 1, 0)) return 0;
  DiDAZAnnotManager manager;
  manager.Init(doc, exporter);
  int result = manager.RemoveAnnotsWithExclusionAnnots(1, nullptr);
  if (result && (red < 0 || green < 0 || blue < 0)) {
    // Cut out: the Redact annotations' overlays are what shows there.
    result = manager.FlattenExclusionAnnotsInPage(1, nullptr, nullptr, 0);
  } else if (result) {
    // Painted over: the Redact annotations have done their work.
    if (GList *annots = GetExclusionAnnotsInPage(doc, 1, nullptr)) {
      result = manager.RemoveAnnotsInPage(1, annots);
      delete annots;
    }
  }
  manager.Close();
  return result;
}
