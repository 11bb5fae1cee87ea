/*
 * Assembles a one-page PDF in memory around a content stream, opens it with PDFDoc and draws the
 * page on an output device. The content reaches the extra objects through the resources text,
 * which names them by number. trace is a display on a recording device of its own, so the lines of
 * separate calls do not mix.
 */
#include "ContentDoc.h"

#include "MemStreams.h"
#include "PdfBuilder.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"

namespace zztest {

ContentDoc::ContentDoc(const std::string &contents, const std::string &resources, const std::vector<Obj> &objects,
                       const std::string &pageEntries) {
  PdfBuilder b;
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
  std::string box = pageEntries.find("/MediaBox") == std::string::npos ? " /MediaBox [0 0 200 200]" : "";
  b.addObject(
      "<< /Type /Page /Parent 2 0 R" + box + " /Resources " + resources + " /Contents 4 0 R " + pageEntries + " >>", 3);
  b.addStream("", contents, 4);
  // Streams and other objects share one counter in the order given: an object, a stream and an
  // object become 10, 11 and 12.
  int num = 10;
  for (const Obj &o : objects) {
    if (o.stream) {
      b.addStream(" " + o.body, o.data, num++);
    } else {
      b.addObject(o.body, num++);
    }
  }
  file = b.finishClassic("/Root 1 0 R");
  pdf = std::make_unique<PDFDoc>(memStream(file));
}

ContentDoc::~ContentDoc() {}

XRef *ContentDoc::xref() { return pdf->getXRef(); }

Page *ContentDoc::page() { return pdf->isOk() ? pdf->getCatalog()->getPage(1) : nullptr; }

void ContentDoc::display(OutputDev *out, int opListMode, int (*abortCheck)(void *), void *abortData) {
  // If the document did not open there is no page, and nothing is drawn.
  if (Page *p = page()) p->display(out, 72, 72, 0, 0, 1, 0, 1, -1, opListMode, abortCheck, abortData);
}

} // namespace zztest

namespace zztest {

std::vector<std::string> ContentDoc::trace(int opListMode, const RecordingOutputDev::Options &options) {
  RecordingOutputDev dev(options);
  display(&dev, opListMode);
  return dev.contentLines();
}

} // namespace zztest
