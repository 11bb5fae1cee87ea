// Object surgery on a document from the input: its pages imported into a
// blank document as forms and as page content, with their annotations and
// form fields; the blank document's tree edited (insert, duplicate, move,
// remove, rebuild) and given piece data; the update written and the result
// reopened and walked. Then the page editor on the document itself: boxes,
// rotation, page tree operations, an export into a stream, its pages
// imported into the blank document, and a merge of both files, each
// result reopened.
// Layout: one byte of edit choices, then the document.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <cstdio>

#include "FuzzSupport.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "maker/DiDAZMaker.h"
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

using zzfuzz::TempFile;

void reopen(const std::string &bytes) {
  std::unique_ptr<PDFDoc> doc = openMemory(bytes);
  if (doc->isOk()) zzfuzz::fetchAll(doc->getXRef(), 200);
}

// The page editor over the fuzzed document, as the engine's façade wires
// it; an export into a stream, then the export's pages imported into the
// blank document.
void editPages(const std::string &bytes, uint8_t choices) {
  std::unique_ptr<PDFDoc> doc = openMemory(bytes);
  if (!doc->isOk()) return;
  XDiDAZIncrementalWriter writer(bytes.size());
  if (writer.AttachPDFDoc(doc.get()) != 0) {
    writer.DetachPDFDoc();
    return;
  }
  PDFExporter ex(nullptr, &writer, 0, 1);
  {
    DiDAZMaker m(&ex, 0);
    m.SetPageRotate(1 + (choices & 3), -90 * (choices >> 6));
    m.SetPageCropBox(2, 10, 10, 100, 100);
    m.SetPageMediaBox(1, 0, 0, 300, 400);
    m.InsertEmptyPage(choices & 7);
    m.MovePage(1, 1000);
    m.DuplicatePage(2, 0);
    if (choices & 8) m.RemovePage(3);
    std::unique_ptr<GList> ranges(new GList());
    for (int v : {2, 0, 1, 1, 9, 3}) ranges->append((void *)(intptr_t)v);
    const int handle = m.ExportPages(ranges.get(), nullptr, (choices & 16) != 0, (choices & 32) != 0);
    if (handle) {
      std::string exported(ex.Stream_GetLength(handle), '\0');
      ex.Stream_GetData(handle, (unsigned char *)exported.data(), (int)exported.size());
      ex.Stream_Delete(handle);
      reopen(exported);
    }
    writer.SetBuffer(new XBuffer(0u, 65536u));
    if (writer.Write() == 0) {
      XBuffer *b = writer.GetBuffer();
      if (b->GetData()) reopen(bytes + std::string(static_cast<const char *>(b->GetData()), b->GetLength()));
    }
  }
  ex.Close();
  writer.DetachPDFDoc();
}

// The fuzzed file's pages imported into the blank document, and both
// files merged.
void importAndMerge(const TempFile &src, uint8_t choices) {
  TempFile blankFile(blank());
  if (!src.ok || !blankFile.ok) return;
  {
    DiDAZMaker m(new PDFExporter(nullptr, nullptr, 0, 1), 1);
    if (m.Open(blankFile.path.c_str(), nullptr, 1)) {
      std::unique_ptr<GList> ranges(new GList());
      for (int v : {1, 3, 5, 0}) ranges->append((void *)(intptr_t)v);
      m.ImportPages(1, src.path.c_str(), (choices & 64) ? ranges.get() : nullptr, 1, (choices & 128) != 0);
      m.Close();
    }
  }
  TempFile out("");
  GString a(blankFile.path.c_str()), b(src.path.c_str());
  GList paths;
  paths.append((choices & 1) ? &b : &a);
  paths.append((choices & 1) ? &a : &b);
  paths.append(&b);
  if (DiDAZMaker::MergeDocuments(&paths, (choices & 2) ? "r(o)ot" : nullptr, out.path.c_str()) == 0) {
    FILE *f = std::fopen(out.path.c_str(), "rb");
    if (!f) return;
    std::string merged;
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) merged.append(block, n);
    std::fclose(f);
    reopen(merged);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::quietErrors();
  zzfuzz::Input in(data, size);
  const uint8_t choices = in.byte();
  std::unique_ptr<PDFDoc> src(new PDFDoc(zzfuzz::memStream(in.rest(), in.restSize())));
  if (!src->isOk()) return 0;
  const std::string srcBytes((const char *)in.rest(), in.restSize());
  editPages(srcBytes, choices);
  importAndMerge(TempFile(srcBytes), choices);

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
