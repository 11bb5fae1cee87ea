// A hostile document's annotations: each of its first pages' annotation
// list and links built from the input, without a writer and with one
// attached (direct annotations then become objects of their own), every
// accessor and hit test run, each annotation drawn alone and what lies
// under it, and the update the writer would append written out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzRender.h"
#include "FuzzSupport.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "pdf/action/Link.h"
#include "pdf/annot/Annots.h"
#include "pdf/annot/FieldLookup.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"

namespace {

constexpr int maxPages = 3;
constexpr int maxAnnotsDrawn = 16;
constexpr double dpi = 18;

constexpr long maxPolls = 20000;

void runAccessors(Annot *a, PDFExporter *exporter) {
  Object obj;
  a->getObject(&obj);
  a->isVisible();
  a->needsAppearance(0);
  a->needsAppearance(1);
  a->evalOCObject();
  delete a->getBtnState(0);
  delete a->getBtnState(1);
  a->getBtnShape();
  a->getBtnTextPosition();
  a->getAction(nullptr);
  for (int i = 0; a->actions && i < a->actions->getLength(); ++i) a->getAction(a->actions->getKey(i).c_str());
  if (!obj.isDict()) return;
  double r, g, b;
  a->getColor(obj.getDict(), &r, &g, &b);
  Object v;
  FieldLookup(obj.getDict(), nullptr, "FT", &v);
  FieldLookupNF(obj.getDict(), nullptr, "DA", &v);
  Annot::hasImageObj(obj.getDict());
  Annot::getImageStreamObj(obj.getDict(), &v);
  a->removeAppearance(obj.getDict(), "N");
  // Editing changes only the dictionary handed in and the record.
  a->borderStyle->parse(obj.getDict(), 1);
  GString *state = a->getBtnState(0);
  a->setBtnState(obj.getDict(), state ? state->getCString() : "Off");
  delete state;
  // Appearances drawn from the hostile dictionary, then encoded.
  a->generateAppearance(obj.getDict(), nullptr, 0, nullptr, 0, nullptr);
  if (exporter) {
    a->generateAppearance(obj.getDict(), nullptr, 0, exporter, 0, nullptr);
    // Fitted text, a turned page and a redaction's overlay look.
    a->generateAppearance(obj.getDict(), nullptr, 1, exporter, 90, "R");
  }
}

void hitTests(Page *page, Annots *list) {
  std::unique_ptr<Links> links(page->getLinks());
  for (int i = 0; i < list->getNumAnnots(); ++i) {
    Annot *a = list->getAnnot(i);
    double xs[3] = {a->xMin, (a->xMin + a->xMax) / 2, a->xMax}, ys[3] = {a->yMin, (a->yMin + a->yMax) / 2, a->yMax};
    for (double x : xs) {
      for (double y : ys) {
        links->find(x, y);
        links->onLink(x, y);
      }
    }
  }
}

void drawEach(Page *page, Annots *list, RasterOutputDev *dev) {
  int n = std::min(list->getNumAnnots(), maxAnnotsDrawn);
  for (int i = 0; i < n; ++i) {
    int num = list->getAnnot(i)->ref.num;
    zzfuzz::PollBudget budget(maxPolls);
    page->displayAnnot(dev, dpi, dpi, num, i & 1, zzfuzz::PollBudget::check, &budget, i & 2 ? "D" : nullptr, i & 4);
    budget.polls = 0;
    page->displayAnnotBackground(dev, dpi, dpi, num, 0, zzfuzz::PollBudget::check, &budget);
  }
}

void visitPages(PDFDoc *doc, RasterOutputDev *dev, PDFExporter *exporter) {
  int pages = std::min(doc->getNumPages(), maxPages);
  for (int p = 1; p <= pages; ++p) {
    Page *page = doc->getCatalog()->getPage(p);
    if (!page || !page->isOk()) continue;
    Annots *list = page->getAnnotList(nullptr, 0, 1);
    if (!list) continue;
    for (int i = 0; i < list->getNumAnnots(); ++i) runAccessors(list->getAnnot(i), exporter);
    hitTests(page, list);
    if (dev) drawEach(page, list, dev);
    int order[3] = {list->getNumAnnots() > 0 ? list->getAnnot(list->getNumAnnots() - 1)->ref.num : 0, 1, 2};
    list->setTabOrder(order, 3);
    page->removeAnnotList();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::quietErrors();
  if (!globalParams) globalParams = new GlobalParams("/dev/null");
  {
    PDFDoc doc(zzfuzz::memStream(data, size));
    if (!doc.isOk()) return 0;
    zzfuzz::PollBudget budget(maxPolls);
    visitPages(&doc, zzfuzz::rasterDevice(doc.getXRef(), &budget).get(), nullptr);
  }
  // With the writer attached: lists that turn direct annotations into
  // objects, and the update that saves them.
  XDiDAZIncrementalWriter writer(static_cast<unsigned long>(size));
  if (writer.AttachPDFDoc(new PDFDoc(zzfuzz::memStream(data, size))) != 0) return 0;
  {
    PDFExporter exporter(nullptr, &writer, 0, 1);
    visitPages(writer.GetDoc(), nullptr, &exporter);
  }
  writer.SetBuffer(new XBuffer(0u, 65536u));
  writer.Write();
  return 0;
}
