// Scrap pieces of the engine object: a page of another file pasted onto a
// page as a form XObject inside a "DIDAZ_SCRAP" piece, its annotations
// brought along and marked with the scrap's identifier, so that the piece
// can be listed, moved (its annotations with it) and deleted (its widgets
// leaving the form).
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "diDAZWriter/PDFExporter.h"
#include "facade/DiDAZZezevo_lib.h"
#include "maker/DiDAZMaker.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZFormManager.h"
#include "pdf/annot/Annot.h"
#include "pdf/annot/Annots.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

const char *const scrapDataName = "diDAZZezevo_Scrap";
const char *const scrapPieceName = "DIDAZ_SCRAP";
const char *const scrapIdKey = "DIDAZ_SCRAP_ID";

// Added to Scrap_Delete's result for each widget that left the form.
constexpr int scrapWidgetWeight = 1000;

// The annotation of that number in the page's list; null when it is gone.
Annot *pageAnnot(PDFDoc *doc, int page, int num) {
  Page *p = doc->getCatalog()->getPage(page);
  Annots *list = p ? p->getAnnotList(nullptr, 0, 1) : nullptr;
  for (int i = 0; list && i < list->getNumAnnots(); ++i) {
    if (list->getAnnot(i)->getRef().num == num) return list->getAnnot(i);
  }
  return nullptr;
}

} // namespace

int DiDAZZezevo_lib::Scrap_ImportPDFPage(const char *path, int srcPage, int page, double x1, double y1, double x2,
                                         double y2, GString *scrapId) {
  if (!exporter || !docOk() || !path) return 0;
  int num;
  {
    std::string p = path;
    std::lock_guard<std::mutex> lock(docMutex);
    num = exporter->ImportPDFPageAsXForm(p.data(), srcPage, 0, nullptr, nullptr, nullptr);
    if (num && scrapId) exporter->SetXFormPieceInfo(num, scrapDataName, scrapPieceName, scrapIdKey, scrapId);
  }
  if (!num) return 0;
  int placed;
  {
    DiDAZMaker m(exporter.get(), 0);
    placed = m.AppendXForm(num, page, x1, y1, x2, y2, scrapPieceName, 0);
  }
  dropPageRenderings(page);
  if (placed != 1 || !annotManager) return num;
  std::string p = path;
  const int imported = annotManager->ImportAnnotsFromPDFPage(page, x1, y1, x2, y2, p.data(), srcPage, 0, nullptr,
                                                             nullptr, scrapId ? scrapIdKey : nullptr, scrapId);
  if (imported > annotImportWidgets && formManager) {
    // The imported fields joined /AcroForm: the form is read anew.
    std::lock_guard<std::mutex> lock(docMutex);
    formManager->Close();
    formManager->Init(doc.get(), exporter.get());
  }
  Annot_RefreshAll();
  return num;
}

GList *DiDAZZezevo_lib::Scrap_GetTagsFromPage(int page) {
  return GetMarkedContentsFromPage(page, scrapPieceName, scrapDataName);
}

int DiDAZZezevo_lib::Scrap_GetBBox(int page, const char *tag, double *x1, double *y1, double *x2, double *y2) {
  if (!exporter || !tag) return 0;
  double box[4];
  DiDAZMaker m(exporter.get(), 0);
  const int found = m.GetMarkedContentPieceBBox(page, scrapPieceName, tag, &box[0], &box[1], &box[2], &box[3], 0);
  if (!found) return 0;
  double *outs[4] = {x1, y1, x2, y2};
  for (int i = 0; i < 4; ++i) {
    if (outs[i]) *outs[i] = box[i];
  }
  return found;
}

int DiDAZZezevo_lib::Scrap_SetBBox(int page, const char *tag, double x1, double y1, double x2, double y2) {
  if (!exporter || !annotManager || !docOk() || !tag) return 0;
  std::unique_ptr<GString> id;
  if (const int num = GetXFormRef(page, tag))
    id.reset(GetXFormPieceInfo(num, scrapDataName, scrapPieceName, scrapIdKey));
  double from[4] = {0, 0, 0, 0};
  int moved;
  {
    DiDAZMaker m(exporter.get(), 0);
    // A piece whose rectangle cannot be read is not there to move.
    const int had = m.GetMarkedContentPieceBBox(page, scrapPieceName, tag, &from[0], &from[1], &from[2], &from[3], 0);
    moved = had ? m.SetMarkedContentPieceBBox(page, scrapPieceName, tag, x1, y1, x2, y2, 0) : 0;
  }
  if (moved && id) {
    double to[4] = {x1, y1, x2, y2};
    annotManager->MoveMarkedAnnots(page, scrapIdKey, id.get(), from, to);
  }
  dropPageRenderings(page);
  return moved;
}

int DiDAZZezevo_lib::Scrap_Delete(int page, const char *tag) {
  if (!exporter || !annotManager || !docOk() || !tag) return 0;
  int result = 0;
  {
    std::lock_guard<std::mutex> lock(docMutex);
    const int num = exporter->GetXFormRef(page, tag);
    std::unique_ptr<GString> id(num ? exporter->GetXFormPieceInfo(num, scrapDataName, scrapPieceName, scrapIdKey)
                                    : nullptr);
    if (id) {
      // Numbers first: a removal frees the annotation and its pop-ups.
      GList marked;
      const int found = annotManager->GetMarkedAnnots(page, scrapIdKey, id.get(), &marked);
      std::vector<std::pair<int, bool>> victims;
      for (int i = 0; i < marked.getLength(); ++i) {
        auto *a = static_cast<Annot *>(marked.get(i));
        victims.emplace_back(a->getRef().num, a->isType("Widget"));
      }
      result = found;
      for (const auto &[annotNum, widget] : victims) {
        if (widget && formManager && formManager->Field_RemoveAnnot(annotNum, 0)) {
          result += scrapWidgetWeight;
          continue;
        }
        // Also a widget that belongs to no field of the form.
        if (Annot *a = pageAnnot(doc.get(), page, annotNum)) result += annotManager->RemoveAnnot(a);
      }
    }
  }
  int pieces;
  {
    DiDAZMaker m(exporter.get(), 0);
    pieces = m.DeleteMarkedContentFromPage(page, scrapPieceName, scrapDataName, tag);
  }
  dropPageRenderings(page);
  Annot_RefreshAll();
  return result + pieces;
}
