// zzpdf trace: every output-device call of a page.

#include <cstdio>

#include "Commands.h"
#include "RecordingOutputDev.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"

namespace zzpdf {

int cmdTrace(int argc, char **argv) {
  DocArgs a;
  int pageNum = 0;
  if (!parseDocArgs(argc, argv, &a) || a.nPositional != 1 || !parseInt(a.positional[0], &pageNum) || a.raw ||
      a.decoded) {
    std::fprintf(stderr, "usage: zzpdf trace FILE PAGE [-p PASSWORD] [--list]\n");
    return 2;
  }
  setErrorCallback(printMessage, nullptr);
  EngineSettings settings;
  int code;
  std::unique_ptr<PDFDoc> doc = openDoc(a, &code);
  if (!doc) return code;
  Page *page = pageNum >= 1 && pageNum <= doc->getNumPages() ? doc->getCatalog()->getPage(pageNum) : nullptr;
  if (!page) {
    std::fprintf(stderr, "zzpdf: %s has no page %d\n", a.file, pageNum);
    return 1;
  }
  zztest::RecordingOutputDev dev;
  dev.setSink(stdout);
  // At 72 dpi, unrotated, without annotations; --list records the page's
  // display list and draws by replaying it.
  page->display(&dev, 72, 72, 0, 0, 1, 0, 1, -1, a.list ? 1 : -1, nullptr, nullptr);
  std::fflush(stdout);
  return 0;
}

} // namespace zzpdf
