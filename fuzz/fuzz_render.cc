// A whole document opened from memory and its first pages rendered by the
// raster device at a small resolution, anti-aliased, through display lists
// and then a second time from the document's caches. Time is bounded by
// the abort callback, which the interpreter and the rasteriser ask.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzRender.h"
#include "FuzzSupport.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"

namespace {

constexpr int maxPagesRendered = 3;
constexpr double dpi = 18;

constexpr long maxPolls = 20000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::quietErrors();
  if (!globalParams) globalParams = new GlobalParams("/dev/null");
  PDFDoc doc(zzfuzz::memStream(data, size));
  if (!doc.isOk()) return 0;
  zzfuzz::PollBudget budget(maxPolls);
  std::unique_ptr<RasterOutputDev> dev = zzfuzz::rasterDevice(doc.getXRef(), &budget);
  int pages = std::min(doc.getNumPages(), maxPagesRendered);
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 1; i <= pages; ++i) {
      Page *page = doc.getCatalog()->getPage(i);
      if (!page) continue;
      budget.polls = 0;
      page->display(dev.get(), dpi, dpi, 0, 0, 1, 0, 1, 1, 1, zzfuzz::PollBudget::check, &budget);
    }
  }
  return 0;
}
