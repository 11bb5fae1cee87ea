/*
 * Assembles a one-page PDF in memory from pieces of text, opens it with PDFDoc and reads
 * annotations back out of it. Objects 1 to 4 are taken by the document's own structure, so the
 * objects a test adds use other numbers. AnnotFixture builds on this with one annotation, object
 * 10, as the page's whole /Annots list.
 */
#include "AnnotDoc.h"

#include "MemStreams.h"
#include "PdfBuilder.h"
#include "pdf/annot/Annot.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"

namespace zztest {

AnnotDoc::AnnotDoc(const std::string &annots, const std::map<int, std::string> &objects)
    : AnnotDoc(annots, objects, Options()) {}

AnnotDoc::AnnotDoc(const std::string &annots, const std::map<int, std::string> &objects, const Options &options) {
  PdfBuilder b;
  b.addObject("<< /Type /Catalog /Pages 2 0 R " + options.catalogEntries + " >>", 1);
  b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
  // The default box is left out as soon as the entries mention /MediaBox, so the page does not get
  // the key twice.
  std::string box = options.pageEntries.find("/MediaBox") == std::string::npos ? " /MediaBox [0 0 200 200]" : "";
  std::string annotsEntry = annots.empty() ? "" : " /Annots " + annots;
  b.addObject("<< /Type /Page /Parent 2 0 R" + box + " /Resources << >> /Contents 4 0 R" + annotsEntry + " " +
                  options.pageEntries + " >>",
              3);
  b.addStream("", options.contents, 4);
  for (const auto &[num, body] : objects) b.addObject(body, num);
  file = b.finishClassic("/Root 1 0 R");
  pdf = std::make_unique<PDFDoc>(memStream(file));
}

// Defined here because destroying the unique_ptr needs the full PDFDoc type, which the header only
// declares.
AnnotDoc::~AnnotDoc() {}

XRef *AnnotDoc::xref() { return pdf->getXRef(); }

Page *AnnotDoc::page() { return pdf->isOk() ? pdf->getCatalog()->getPage(1) : nullptr; }

std::unique_ptr<Annot> AnnotDoc::annot(int num, int displayOnly) {
  Object obj;
  // An object that is missing or not a dictionary gives nullptr instead of a record.
  if (!pdf->getXRef()->fetch(num, 0, &obj)->isDict()) return nullptr;
  Ref ref{num, 0};
  return std::make_unique<Annot>(pdf.get(), obj.getDict(), &ref, 1, displayOnly);
}

AnnotFixture::AnnotFixture(const std::string &dict, const std::map<int, std::string> &objects)
    : d("[10 0 R]", [&] {
        auto all = objects;
        // Set after the copy, so dict replaces any object 10 among those given.
        all[10] = dict;
        return all;
      }()) {
  a = d.annot(10);
}

} // namespace zztest
