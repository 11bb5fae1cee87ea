/*
 * Opens the file with the engine and reduces each page's media box to its extents, x2 - x1 and y2
 * - y1.
 */
#include "PdfPageSizes.h"

#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "util/GString.h"

namespace zztest {

std::vector<std::pair<double, double>> pdfPageSizes(const std::string &path) {
  PDFDoc doc(new GString(path.c_str()));
  std::vector<std::pair<double, double>> sizes;
  if (!doc.isOk()) return sizes;
  for (int i = 1; i <= doc.getNumPages(); ++i) {
    Page *page = doc.getCatalog()->getPage(i);
    // One missing page empties the whole result.
    if (!page) return {};
    PDFRectangle *box = page->getMediaBox();
    sizes.emplace_back(box->x2 - box->x1, box->y2 - box->y1);
  }
  return sizes;
}

} // namespace zztest
