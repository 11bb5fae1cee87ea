// Annotations of the locked page written out as a PDF of their own: one
// page the size of their union plus a margin, with their fields when
// widgets are among them.
#include <algorithm>
#include <memory>
#include <vector>

#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "facade/DiDAZZezevo_lib.h"
#include "maker/DiDAZMaker.h"
#include "manager/DiDAZAnnotManager.h"
#include "pdf/annot/Annots.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

// Closes what it opened and deletes the maker (with its exporter).
struct TempMaker {
  explicit TempMaker(const char *tempDir) {
    GString dir(tempDir ? tempDir : "");
    maker = std::make_unique<DiDAZMaker>(new PDFExporter(&dir, nullptr, 0, 1), 1);
  }
  ~TempMaker() {
    if (opened) maker->Close();
  }
  TempMaker(const TempMaker &) = delete;
  TempMaker &operator=(const TempMaker &) = delete;
  std::unique_ptr<DiDAZMaker> maker;
  bool opened = false;
};

} // namespace

int DiDAZZezevo_lib::Annot_ExportAnnotsAsPDF(const int *indexes, int count, const char *path, double margin) {
  DiDAZAnnotManager *m = annotManager.get();
  if (!docOk() || !path || !writer || !indexes || count < 1 || !m || m->lockedPage < 1) return 0;
  TempMaker temp(exporter->GetTempDir());
  if (!temp.maker->OpenEmpty(0, nullptr)) return 0;
  temp.opened = true;
  DiDAZMaker &maker = *temp.maker;
  const int page = m->lockedPage;
  docMutex.lock();
  Annots *list = m->GetLockedList();
  if (!list) {
    docMutex.unlock();
    return maker.Compact(path);
  }
  // An index outside the list names nothing: nothing is written.
  for (int k = 0; k < count; ++k) {
    if (indexes[k] < 0 || indexes[k] >= list->getNumAnnots()) {
      docMutex.unlock();
      return 0;
    }
  }
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::vector<Ref> refs((size_t)count);
  GList refList;
  int widgets = 0;
  for (int k = 0; k < count; ++k) {
    Annot *a = list->getAnnot(indexes[k]);
    x1 = k ? std::min(x1, a->getXMin()) : a->getXMin();
    y1 = k ? std::min(y1, a->getYMin()) : a->getYMin();
    x2 = k ? std::max(x2, a->getXMax()) : a->getXMax();
    y2 = k ? std::max(y2, a->getYMax()) : a->getYMax();
    refs[(size_t)k] = a->getRef();
    refList.append(&refs[(size_t)k]);
    if (a->isType("Widget")) ++widgets;
  }
  maker.SetPageMediaBox(1, x1 - margin, y1 - margin, x2 + margin, y2 + margin);
  maker.SetPageCropBox(1, x1 - margin, y1 - margin, x2 + margin, y2 + margin);
  Page *p = doc->getCatalog()->getPage(page);
  if (p && p->getRotate() != 0) maker.SetPageRotate(1, p->getRotate());
  writer->ClearVisitFlag();
  PDFExporter *out = maker.GetExporter();
  bool imported = out->ImportPDFPageAnnots(1, doc.get(), page, &refList) > 0;
  if (imported && widgets > 0) imported = out->ImportFormTree(doc.get()) > 0;
  writer->ClearVisitFlag();
  docMutex.unlock();
  return imported ? maker.Compact(path) : 0;
}
