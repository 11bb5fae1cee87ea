// Object surgery on a document from the input: its pages imported into a
// blank document as forms and as page content, with their annotations and
// form fields; the blank document's tree edited (insert, duplicate, move,
// remove, rebuild) and given piece data; the update written and the result
// reopened and walked.
// Layout: one byte of edit choices, then the document.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "pdf/core/Object.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

constexpr int maxPagesImported = 6;
constexpr int maxAnnotsImported = 40;

// A blank document of one page.
const std::string &blank() {
  static const std::string file =
      zzfuzz::buildFile({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</ProcSet[/PDF]>>>>"});
  return file;
}

std::unique_ptr<PDFDoc> openMemory(const std::string &bytes) {
  return std::make_unique<PDFDoc>(zzfuzz::memStream((const uint8_t *)bytes.data(), bytes.size()));
}

// A new empty page linked after position after; its page number, or 0.
int newPage(PDFExporter &ex, XDiDAZWriter *w, PDFDoc *doc, int after) {
  XPDObj *rec = w->NewObject();
  Object d, v;
  d.initDict(doc->getXRef());
  d.dictSet("Type", v.initName("Page"));
  rec->SetObj(&d);
  if (!ex.InsertPageObjIntoCatalog(after, rec->GetNum(), -1)) return 0;
  return std::min(after, doc->getNumPages() - 1) + 1;
}

void importPage(PDFExporter &ex, XDiDAZWriter *w, PDFDoc *doc, PDFDoc *src, int i) {
  double box[4];
  int rotate;
  ex.ImportPDFPageAsXForm(src, i, box, &rotate, (i & 1) ? "piece" : nullptr);
  const int n = newPage(ex, w, doc, doc->getNumPages());
  if (!n) return;
  ex.ImportPDFPageContents(n, src, i, box, &rotate);
  // Every annotation of the page: objects by number, direct ones by index.
  Page *page = src->getCatalog()->getPage(i);
  Object annots;
  if (!page || !page->getAnnots()->fetch(src->getXRef(), &annots)->isArray()) return;
  std::vector<Ref> refs;
  for (int k = 0; k < std::min(annots.arrayGetLength(), maxAnnotsImported); ++k) {
    Object a;
    annots.arrayGetNF(k, &a);
    refs.push_back(a.isRef() ? a.getRef() : Ref{-k - 1, 0});
  }
  GList list;
  for (Ref &r : refs) list.append(&r);
  ex.ImportPDFPageAnnots(n, src, i, &list);
  ex.ImportFormTree(src);
}

void editTree(PDFExporter &ex, XDiDAZWriter *w, PDFDoc *doc, uint8_t choices) {
  Catalog *cat = doc->getCatalog();
  const int n = cat->getNumPages();
  if (n >= 2 && (choices & 1)) {
    // Duplicate the last page after the first.
    const Ref ref = *cat->getPageRef(n);
    Object page, copy;
    doc->getXRef()->fetch(ref.num, ref.gen, &page);
    XPDObj *dup = w->NewObject();
    dup->SetObj(ex.CopyObjectRecursiveNF(doc->getXRef(), page, &copy, nullptr));
    if (page.isDict()) {
      ex.MergeInheritablePageProperties(cat->getPage(n), {dup->GetNum(), -1}, *cat->getPageRef(1));
      if (ex.CopyPageContents(page, dup)) {
        ex.CopyPageAnnots(page, dup);
        ex.InsertPageObjIntoCatalog(1, dup->GetNum(), -1);
      }
    }
  }
  if (cat->getNumPages() >= 3 && (choices & 2)) {
    // Move the first page after the last.
    const int last = cat->getNumPages();
    const Ref ref = *cat->getPageRef(1);
    ex.MergeInheritablePageProperties(cat->getPage(1), ref, *cat->getPageRef(last));
    if (ex.RemovePageObjFromCatalog(1)) ex.InsertPageObjIntoCatalog(last - 1, ref.num, ref.gen);
  }
  if (choices & 4) ex.RemovePageObjFromCatalog(cat->getNumPages());
  Object v;
  ex.SetPagePieceInfo(cat->getNumPages(), "diDAZZezevo_Update", "tag", v.initBool(true));
  GString title("imported");
  ex.SetDocInfo("Title", &title);
  ex.ReconstructPageTree(nullptr, 0, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::quietErrors();
  zzfuzz::Input in(data, size);
  const uint8_t choices = in.byte();
  std::unique_ptr<PDFDoc> src(new PDFDoc(zzfuzz::memStream(in.rest(), in.restSize())));
  if (!src->isOk()) return 0;

  std::string update;
  {
    std::unique_ptr<PDFDoc> doc = openMemory(blank());
    if (!doc->isOk()) return 0;
    XDiDAZIncrementalWriter writer(blank().size());
    writer.AttachPDFDoc(doc.get());
    PDFExporter ex(nullptr, &writer, 0, 1);
    const int pages = std::min(src->getNumPages(), maxPagesImported);
    for (int i = 1; i <= pages; ++i) importPage(ex, &writer, doc.get(), src.get(), i);
    // Page numbers outside the source are clamped or refused.
    ex.ImportPDFPageAsXForm(src.get(), -3, nullptr, nullptr, nullptr);
    ex.ImportPDFPageAnnots(1, src.get(), src->getNumPages() + 1, nullptr);
    editTree(ex, &writer, doc.get(), choices);
    writer.SetBuffer(new XBuffer(0u, 65536u));
    if (writer.Write() == 0) {
      XBuffer *b = writer.GetBuffer();
      if (b->GetData()) update.assign(static_cast<const char *>(b->GetData()), b->GetLength());
    }
    ex.Close();
    writer.DetachPDFDoc();
  }
  if (update.empty()) return 0;
  std::unique_ptr<PDFDoc> result = openMemory(blank() + update);
  if (!result->isOk()) return 0;
  Catalog *cat = result->getCatalog();
  for (int i = 1; i <= std::min(cat->getNumPages(), 2 * maxPagesImported + 2); ++i) {
    Page *page = cat->getPage(i);
    Object contents;
    if (page && page->getContents()->fetch(result->getXRef(), &contents)->isStream()) {
      zzfuzz::drain(contents.getStream());
    }
  }
  return 0;
}
