// Annotations that lie wholly outside what the page shows (their rectangle,
// or where they are drawn from their dictionary) leave it, and
// nothing is left pointing at them: the annotations that stay stop naming
// them as pop-up, parent or what they answer, and the form's field tree
// lets go of the widgets among them (and of fields left without any).
#include <unordered_set>

#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "diDAZWriter/XObjScanOutputDev.h"
#include "diDAZWriter/XPDObj.h"
#include "pdf/annot/Annot.h"
#include "pdf/annot/Annots.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/form/Fields.h"

void XObjScanOutputDev::removeAnnots(Page *page, Object *pageRefObj) {
  Annots *annots = page->getAnnotList(nullptr, 0, 1);
  if (!annots) return;
  std::unordered_set<int> removed;
  bool widgets = false;
  for (int i = annots->getNumAnnots() - 1; i >= 0; --i) {
    Annot *a = annots->getAnnot(i);
    if (!a) continue;
    if (isBoxVisible(a->getXMin(), a->getYMin(), a->getXMax(), a->getYMax(), scanBoxArea, nullptr, nullptr, nullptr)) {
      continue;
    }
    // One drawn from its dictionary shows where its points are.
    double drawn[4];
    if (a->getDrawnFromDictionaryBox(drawn) &&
        isBoxVisible(drawn[0], drawn[1], drawn[2], drawn[3], scanBoxArea, nullptr, nullptr, nullptr)) {
      continue;
    }
    const Ref r = a->getRef();
    if (r.num > 0) {
      writer->RemoveObject(r.num, r.gen);
      removed.insert(r.num);
      widgets = widgets || a->isType("Widget");
    }
    annots->delAnnot(i);
  }
  if (removed.empty()) return;
  dropLinksToRemovedAnnots(
      annots, [&](int num) { return removed.count(num) > 0; },
      [&](Annot *a) -> Dict * {
        if (a->getRef().num <= 0) return nullptr;
        XPDObj *rec = writer->TouchObject(a->getRef().num, a->getRef().gen);
        return rec && rec->GetObj() && rec->GetObj()->isDict() ? rec->GetObj()->getDict() : nullptr;
      });
  if (widgets) Fields(nullptr).checkRemovedFields(exporter->GetDocument());
  // /Annots keeps only the annotations that stay.
  XPDObj *rec = writer->TouchObjectX(pageRefObj);
  if (!rec || !rec->GetObj() || !rec->GetObj()->isDict()) return;
  Dict *d = rec->GetObj()->getDict();
  Object arr, kept;
  d->lookup("Annots", &arr);
  kept.initArray(xref);
  for (int i = 0; arr.isArray() && i < arr.arrayGetLength(); ++i) {
    Object e;
    arr.arrayGetNF(i, &e);
    if (!removed.count(xobjScanRefNum(e))) kept.arrayAdd(&e);
  }
  if (kept.arrayGetLength() == 0) {
    d->del("Annots");
    Object none;
    page->setAnnots(none.initNull());
  } else {
    page->setAnnots(&kept);
    d->set("Annots", &kept);
  }
}
