// A whole document opened from memory (cross-reference table, reconstruction,
// object streams, page tree), every object fetched and every stream decoded.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "pdf/core/Object.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"

namespace {
// Enough for every object of a fuzzer-sized file; sparse numbers above it
// cost nothing to skip.
constexpr int maxObjectsVisited = 100000;
constexpr int maxPagesVisited = 1000;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::quietErrors();
  PDFDoc doc(zzfuzz::memStream(data, size));
  if (!doc.isOk()) return 0;
  XRef *xref = doc.getXRef();
  int n = std::min(xref->getNumObjects(), maxObjectsVisited);
  for (int num = 0; num < n; ++num) {
    XRefEntry *e = xref->getEntry(num);
    if (!e || e->type == xrefEntryFree) continue;
    Object obj;
    xref->fetch(num, e->type == xrefEntryCompressed ? 0 : e->gen, &obj);
    if (obj.isStream()) zzfuzz::drain(obj.getStream());
  }
  int pages = std::min(doc.getNumPages(), maxPagesVisited);
  for (int i = 1; i <= pages; ++i) {
    Page *page = doc.getCatalog()->getPage(i);
    if (!page) continue;
    Object contents;
    page->getContents()->fetch(xref, &contents);
    if (contents.isStream()) zzfuzz::drain(contents.getStream());
    Object annots;
    page->getAnnots()->fetch(xref, &annots);
  }
  return 0;
}
