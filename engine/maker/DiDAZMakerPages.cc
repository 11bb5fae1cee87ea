// The page editor's page operations: boxes and rotation, removal,
// insertion, moving, duplication, page ranges exported and imported, files
// merged.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZFormMerger.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "maker/DiDAZMaker.h"
#include "maker/DiDAZMakerInternal.h"
#include "manager/DiDAZAnnotExclusion.h"
#include "pdf/core/PDFRectangle.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "util/Error.h"
#include "util/GList.h"
#include "util/GString.h"
#include "util/gfile.h"

using maker_detail::DocLock;

namespace {

// One page range after clamping against a document of n pages.
struct PageRange {
  int first;
  int last;
  int count() const { return last >= first ? last - first + 1 : 0; }
};

// The pairs of the list clamped to 1..n: a first page below 2 is 1, one
// past the end the last; a last page of 0 or less, or past the end, is the
// last. An odd last item is ignored.
std::vector<PageRange> clampRanges(GList *list, int n) {
  std::vector<PageRange> out;
  for (int k = 0; list && 2 * k + 1 < list->getLength(); ++k) {
    int first = (int)(intptr_t)list->get(2 * k);
    int last = (int)(intptr_t)list->get(2 * k + 1);
    first = first < 2 ? 1 : std::min(first, n);
    if (last <= 0 || last > n) last = n;
    out.push_back({first, last});
  }
  return out;
}

// A reversed range adds no page. Ranges that together name more pages than
// a document can number give -1.
int totalPages(const std::vector<PageRange> &ranges) {
  long long total = 0;
  for (const PageRange &r : ranges) {
    total += r.count();
    if (total > INT_MAX) return -1;
  }
  return (int)total;
}

// Copies the annotations of the ranges' pages of src onto the pages from
// target on. False at the first copy that fails; *widgets counts the
// widgets taken.
bool copyAnnots(PDFExporter *into, PDFDoc *src, const std::vector<PageRange> &ranges, int target, int allAnnotations,
                int *widgets) {
  int t = target;
  for (const PageRange &r : ranges) {
    for (int p = r.first; p <= r.last; ++p, ++t) {
      GList *refs = allAnnotations
                        ? GetCopiableAnnotRefsInPage(src, p, nullptr, nullptr, "ALL", nullptr, nullptr, widgets)
                        : GetCopiableAnnotRefsInPage(src, p, nullptr, nullptr, nullptr, "Widget", nullptr, widgets);
      const bool ok = !refs || refs->getLength() == 0 || into->ImportPDFPageAnnots(t, src, p, refs) > 0;
      DeleteAnnotRefList(refs);
      if (!ok) return false;
    }
  }
  return true;
}

// Copies the ranges' pages of src over the pages from target on; false at
// the first failure.
bool copyPages(PDFExporter *into, PDFDoc *src, const std::vector<PageRange> &ranges, int target) {
  int t = target;
  for (const PageRange &r : ranges) {
    for (int p = r.first; p <= r.last; ++p, ++t) {
      if (!into->ImportPDFPageContents(t, src, p, nullptr, nullptr)) return false;
    }
  }
  return true;
}

// Quarter turns: any angle rounded down to 0, 90, 180 or 270.
int quarterTurns(int rotation) {
  long long r = rotation % 360;
  if (r < 0) r += 360;
  return (int)(r / 90 * 90);
}

} // namespace

//------------------------------------------------------------------------
// Boxes and rotation
//------------------------------------------------------------------------

namespace {

// The record of page n (clamped to the pages) of the editor's document,
// its dictionary editable, and the page in *page.
XPDObj *touchPage(XDiDAZWriter *writer, PDFDoc *doc, int n, Page **page) {
  Catalog *cat = doc->getCatalog();
  if (cat->getNumPages() < 1) return nullptr;
  n = std::clamp(n, 1, cat->getNumPages());
  Ref *r = cat->getPageRef(n);
  *page = cat->getPage(n);
  if (!r || !*page) return nullptr;
  Object ref;
  doc->getXRef()->getRefObj(r->num, r->gen, &ref);
  XPDObj *rec = writer->TouchObjectX(&ref);
  return rec && rec->GetObj() && rec->GetObj()->isDict() ? rec : nullptr;
}

} // namespace

int DiDAZMaker::SetPageMediaBox(int page, double x1, double y1, double x2, double y2) {
  if (!ready()) return 0;
  DocLock lock(doc);
  Page *p;
  XPDObj *rec = touchPage(writer, doc, page, &p);
  if (!rec) return 0;
  PDFRectangle box{x1, y1, x2, y2};
  p->getAttrs()->setMediaBox(box);
  XRef *xref = doc->getXRef();
  PDFExporter::SetPageBox("MediaBox", xref, rec->GetObj(), &box);
  if (p->isCropped()) {
    p->getAttrs()->setCropBox(box);
    PDFExporter::SetPageBox("CropBox", xref, rec->GetObj(), &box);
  }
  return 1;
}

int DiDAZMaker::SetPageCropBox(int page, double x1, double y1, double x2, double y2) {
  if (!ready()) return 0;
  DocLock lock(doc);
  Page *p;
  XPDObj *rec = touchPage(writer, doc, page, &p);
  if (!rec) return 0;
  const PDFRectangle *m = p->getMediaBox();
  PDFRectangle box{std::max(m->x1, x1), std::max(m->y1, y1), std::min(m->x2, x2), std::min(m->y2, y2)};
  p->getAttrs()->setCropBox(box);
  PDFExporter::SetPageBox("CropBox", doc->getXRef(), rec->GetObj(), &box);
  return 1;
}

int DiDAZMaker::SetPageRotate(int page, int rotation) {
  if (!ready()) return 0;
  DocLock lock(doc);
  Catalog *cat = doc->getCatalog();
  if (cat->getNumPages() < 1) return 0;
  page = std::clamp(page, 1, cat->getNumPages());
  Page *p = cat->getPage(page);
  if (!p) return 0;
  const int r = quarterTurns(rotation);
  if (r == p->getRotate()) return 1;
  XPDObj *rec = touchPage(writer, doc, page, &p);
  if (!rec) return 0;
  p->getAttrs()->setRotate(r);
  Object v;
  rec->GetObj()->dictSet("Rotate", v.initInt(r));
  return 1;
}

//------------------------------------------------------------------------
// The page tree
//------------------------------------------------------------------------

void DiDAZMaker::removeObject(int num, int gen) {
  // A record of the writer's own stays in its list, deleted: whatever
  // still points at it is written without it.
  if (gen < 0) {
    if (XPDObj *rec = writer->FindPDObj(num, gen, nullptr, 0)) {
      rec->SetObj(nullptr);
      rec->MarkAsDeleted();
    }
    return;
  }
  writer->RemoveObject(num, gen);
}

int DiDAZMaker::RemovePage(int page) {
  if (!ready() || !exporter) return 0;
  DocLock lock(doc);
  Catalog *cat = doc->getCatalog();
  if (cat->getNumPages() <= 1) return 0;
  page = std::clamp(page, 1, cat->getNumPages());
  Ref *r = cat->getPageRef(page);
  if (!r) return 0;
  const Ref ref = *r;
  const int result = exporter->RemovePageObjFromCatalog(page);
  if (result > 0) removeObject(ref.num, ref.gen);
  return result;
}

int DiDAZMaker::InsertEmptyPage(int position) {
  if (!ready() || !exporter) return 0;
  DocLock lock(doc);
  return insertEmptyPage(position);
}

int DiDAZMaker::insertEmptyPage(int position) {
  Catalog *cat = doc->getCatalog();
  const int n = cat->getNumPages();
  if (n < 1) return 0;
  position = std::clamp(position, 0, n);
  Page *model = cat->getPage(std::max(position, 1));
  if (!model) return 0;
  XRef *xref = doc->getXRef();
  Object d, v, res, procset;
  d.initDict(xref);
  d.dictSet("Type", v.initName("Page"));
  PDFExporter::SetPageBox("MediaBox", xref, &d, model->getMediaBox());
  PDFExporter::SetPageBox("CropBox", xref, &d, model->getFileCropBox());
  d.dictSet("Rotate", v.initInt(model->getRotate()));
  res.initDict(xref);
  procset.initArray(xref);
  procset.arrayAdd(v.initName("PDF"));
  res.dictSet("ProcSet", &procset);
  d.dictSet("Resources", &res);
  XPDObj *rec = writer->NewObject();
  rec->SetObj(&d);
  const int result = exporter->InsertPageObjIntoCatalog(position, rec->GetNum(), rec->GetGen());
  if (result < 1) removeObject(rec->GetNum(), rec->GetGen());
  return result;
}

bool DiDAZMaker::pageAndPlace(int *page, int *position, Ref *ref, Ref *anchor) {
  Catalog *cat = doc->getCatalog();
  const int n = cat->getNumPages();
  if (n < 1) return false;
  *page = std::clamp(*page, 1, n);
  *position = std::clamp(*position, 0, n);
  Ref *r = cat->getPageRef(*page);
  Ref *a = cat->getPageRef(std::max(*position, 1));
  if (!r || !a) return false;
  *ref = *r;
  *anchor = *a;
  return true;
}

int DiDAZMaker::MovePage(int page, int position) {
  if (!ready() || !exporter) return 0;
  DocLock lock(doc);
  Ref ref, anchor;
  if (!pageAndPlace(&page, &position, &ref, &anchor)) return 0;
  if (page == position || page == position + 1) return 0;
  exporter->MergeInheritablePageProperties(doc->getCatalog()->getPage(page), ref, anchor);
  int result = exporter->RemovePageObjFromCatalog(page);
  if (result <= 0) return result;
  result = exporter->InsertPageObjIntoCatalog(page < position ? position - 1 : position, ref.num, ref.gen);
  // A page that cannot go to its new place goes back to its old one rather
  // than out of the document.
  if (result <= 0) exporter->InsertPageObjIntoCatalog(page - 1, ref.num, ref.gen);
  return result;
}

int DiDAZMaker::DuplicatePage(int page, int position) {
  if (!ready() || !exporter) return 0;
  DocLock lock(doc);
  Ref ref, anchor;
  if (!pageAndPlace(&page, &position, &ref, &anchor)) return 0;
  XRef *xref = doc->getXRef();
  Object pageObj, copy;
  if (!xref->fetch(ref.num, ref.gen, &pageObj)->isDict()) return 0;
  XPDObj *dup = writer->NewObject();
  dup->SetObj(exporter->CopyObjectRecursiveNF(xref, pageObj, &copy, nullptr));
  exporter->MergeInheritablePageProperties(doc->getCatalog()->getPage(page), {dup->GetNum(), dup->GetGen()}, anchor);
  const int contents = exporter->CopyPageContents(pageObj, dup);
  if (contents <= 0) return contents;
  exporter->CopyPageAnnots(pageObj, dup);
  return exporter->InsertPageObjIntoCatalog(position, dup->GetNum(), dup->GetGen());
}

//------------------------------------------------------------------------
// Export, import, merge
//------------------------------------------------------------------------

int DiDAZMaker::ExportPages(GList *ranges, const char *path, int withAnnotations, int allAnnotations) {
  if (!ready() || !exporter || !ranges || ranges->getLength() < 2) return 0;
  const int n = doc->getCatalog()->getNumPages();
  if (n < 1) return 0;
  const std::vector<PageRange> list = clampRanges(ranges, n);
  const int total = totalPages(list);
  // An export without pages would be the blank template alone.
  if (total < 1) {
    error(errSyntaxError, -1,
          total < 0 ? "The page ranges name too many pages" : "The page ranges name no page to export");
    return 0;
  }
  GString dir(exporter->GetTempDir());
  DiDAZMaker inner(new PDFExporter(&dir, nullptr, 0, 1), 1);
  if (!inner.OpenEmpty(0, nullptr)) return 0;
  for (int k = 1; k < total; ++k) {
    if (inner.InsertEmptyPage(k) < 1) return 0;
  }
  PDFExporter *into = inner.GetExporter();
  bool ok;
  int widgets = 0;
  {
    DocLock lock(doc);
    writer->ClearVisitFlag();
    ok = copyPages(into, doc, list, 1);
    if (ok && withAnnotations) {
      ok = copyAnnots(into, doc, list, 1, allAnnotations, &widgets);
      if (ok && allAnnotations && widgets > 0) into->ImportFormTree(doc);
    }
    writer->ClearVisitFlag();
  }
  if (!ok || into->ReconstructPageTree(nullptr, 0, 0) < 1) return 0;
  // Through this exporter: the target is never the file being read, and
  // without a path the stream and its handle are this exporter's.
  return exporter->SaveWriter(inner.GetWriter(), path);
}

int DiDAZMaker::ImportPages(int position, const char *path, GList *ranges, int withAnnotations, int allAnnotations) {
  if (!ready() || !exporter || !path || doc->getCatalog()->getNumPages() < 1) return 0;
  GString dir(exporter->GetTempDir());
  auto src = std::make_unique<PDFDoc>(new GString(path), nullptr, nullptr, &dir);
  if (!src->isOk()) {
    error(errIO, -1, "Pages cannot be imported from '{0:s}', which does not open", path);
    return 0;
  }
  // What is copied is written without encryption.
  if (src->getXRef()->isEncrypted()) {
    error(errNotAllowed, -1, "Pages are not imported from '{0:s}', which is encrypted", path);
    return 0;
  }
  const int m = src->getCatalog()->getNumPages();
  if (m < 1) return 0;
  std::vector<PageRange> list =
      ranges && ranges->getLength() >= 2 ? clampRanges(ranges, m) : std::vector<PageRange>{{1, m}};
  const int total = totalPages(list);
  if (total < 1) {
    error(errSyntaxError, -1,
          total < 0 ? "The page ranges name too many pages" : "The page ranges name no page to import");
    return 0;
  }

  DocLock lock(doc);
  position = std::clamp(position, 0, doc->getCatalog()->getNumPages());
  const int firstNew = writer->GetNumPDObj();
  int inserted = 0;
  while (inserted < total && insertEmptyPage(position + inserted) > 0) ++inserted;
  bool ok = inserted == total && copyPages(exporter, src.get(), list, position + 1);
  int widgets = 0;
  if (ok && withAnnotations) ok = copyAnnots(exporter, src.get(), list, position + 1, allAnnotations, &widgets);
  // The tree is rebuilt before the form merge, so that a failure leaves
  // nothing outside the pages to undo.
  const int result = ok ? exporter->ReconstructPageTree(nullptr, 0, 0) : 0;
  if (result < 1) {
    // The pages inserted go again, with what was made for them.
    for (int k = inserted; k >= 1; --k) {
      Ref *r = doc->getCatalog()->getPageRef(position + k);
      const Ref ref = r ? *r : Ref{0, 0};
      if (exporter->RemovePageObjFromCatalog(position + k) > 0 && ref.num) removeObject(ref.num, ref.gen);
    }
    if (!ok) {
      for (int i = firstNew; i < writer->GetNumPDObj(); ++i) {
        XPDObj *rec = writer->GetPDObj(i);
        if (rec->GetState() == xpdStateNew) {
          rec->SetObj(nullptr);
          rec->MarkAsDeleted();
        }
      }
    }
    return 0;
  }
  if (withAnnotations && allAnnotations && widgets > 0) exporter->ImportFormTree(src.get());
  return result;
}

int DiDAZMaker::MergeDocuments(GList *paths, const char *rootName, const char *outPath) {
  if (!paths || paths->getLength() == 0 || !outPath) return makerErrBadArgs;
  for (int i = 0; i < paths->getLength(); ++i) {
    const GString *p = static_cast<const GString *>(paths->get(i));
    if (!p) return makerErrBadArgs;
    // The files are read while the output is written.
    if (sameFile(p->getCString(), outPath)) {
      error(errIO, -1, "Cannot write over '{0:s}', which is being merged", outPath);
      return makerErrBadArgs;
    }
  }
  XDiDAZFormMerger merger(rootName ? rootName : "root");
  const GString *first = static_cast<const GString *>(paths->get(0));
  if (int r = merger.LoadDoc(first->getCString(), nullptr, nullptr)) {
    error(errIO, -1, "'{0:s}' cannot be merged (code {1:d})", first->getCString(), r);
    return r;
  }
  for (int i = 1; i < paths->getLength(); ++i) {
    const char *p = static_cast<const GString *>(paths->get(i))->getCString();
    if (int r = merger.Merge(p)) error(errIO, -1, "'{0:s}' is left out of the merge (code {1:d})", p, r);
  }
  const int r = merger.WriteToFile(outPath);
  merger.Unload();
  return r;
}
