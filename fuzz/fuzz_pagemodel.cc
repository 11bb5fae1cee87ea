// A hostile document through the PDF page model as the page display uses
// it: opened from its bytes, and for its first pages the bounds, the label,
// points and rectangles taken to page space and back, tiles at two zooms
// (the page's pixel rectangles, whatever the boxes say), a thumbnail and a
// print; the model closed. Renders stop after a work budget, as a page that
// scrolled away would. Every result must be finite and no renderer clone
// may be left.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "HeadlessPlatform.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/Platform.h"
#include "platform/graphics/BitmapContext.h"

namespace {

// Pages examined and the largest context drawn into.
constexpr int maxPages = 2;
constexpr double maxSide = 256;
// Polls of the render abort test before a render stops.
constexpr int pollBudget = 4000;

std::string root() { return zzfuzz::headlessRoot("fuzz_pagemodel"); }

// A page that leaves the rendering window once its work budget is spent.
class BudgetPage : public LMZPDFPage {
public:
  using LMZPDFPage::LMZPDFPage;
  std::optional<bool> isValiedRanderingPage() override {
    return ++polls <= pollBudget && LMZPDFPage::isValiedRanderingPage().value_or(false);
  }
  int polls = 0;
};

bool finite(const plat::Rect &r) {
  return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
         std::isfinite(r.size.height);
}

void check(bool ok) {
  if (!ok) std::abort();
}

void exercise(BudgetPage &page) {
  const plat::Rect b = page.getBounds();
  check(finite(b) && b.size.width >= 0 && b.size.height >= 0);
  page.pageLabel();
  for (plat::Point p : {plat::Point{0, 0}, plat::Point{b.size.width / 3, b.size.height / 2}, plat::Point{-5, 1e9}}) {
    const plat::Point d = page.documentPoint(p).value_or(plat::Point{});
    const plat::Point back = page.boundsPoint(d).value_or(plat::Point{});
    check(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(back.x) && std::isfinite(back.y));
  }
  check(finite(page.documentRect({1, 2, 30, 40}).value_or(plat::Rect{})));
  check(finite(page.boundsRect({10, 20, 30, -40}).value_or(plat::Rect{})));
  check(finite(page.boundsAccuracyRectZoom(b, 100)));
  if (!(b.size.width > 0 && b.size.height > 0)) return;
  for (double zoom : {0.05, 0.2}) {
    const double w = std::min(b.size.width * zoom, maxSide), h = std::min(b.size.height * zoom, maxSide);
    auto context = plat::BitmapContext::create({w, h}, true, 1);
    if (!context) continue;
    for (double y = 0; y < h; y += 64) {
      for (double x = 0; x < w; x += 64) {
        context->saveGState();
        context->scale(zoom, zoom);
        context->clipToRect({x / zoom, y / zoom, 64 / zoom, 64 / zoom});
        page.drawInContextBoundsTransformBounds(*context, b, {0, 0, b.size.width * zoom, b.size.height * zoom});
        context->restoreGState();
        page.setNeedDisplayTile(false);
      }
    }
  }
  // Thumbnails and prints run to the end: a page that spent its budget on
  // tiles gets neither.
  if (page.polls > pollBudget) return;
  auto request = std::make_shared<LMImage>(0, 0, 8, 24);
  request->setMaxSize({32, 32});
  if (std::shared_ptr<LMImage> thumbnail = page.getThumbnailImage(request))
    check(thumbnail->width() <= 64 && thumbnail->height() <= 64);
  auto paper = plat::BitmapContext::create({40, 50}, true, 1);
  if (paper) page.printInContextPaperSize(*paper, {40, 50});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  zzfuzz::startHeadless(root());
  auto doc = std::make_shared<LMZPDFDocument>();
  doc->setPageConfig(std::make_shared<LMPageConfig>());
  doc->setData(std::make_shared<const std::string>(reinterpret_cast<const char *>(data), size));
  doc->open();
  if (doc->isOpened()) {
    const int pages = std::min(doc->getPageCount(), maxPages);
    for (int n = 1; n <= pages; ++n) {
      BudgetPage page(doc, n);
      exercise(page);
    }
    for (DiDAZZezevo_lib *e : {doc->mainEngine(), doc->pageEngine(), doc->thumbEngine()})
      check(!e || e->NumRendererClones() == 0);
  }
  doc->close();
  return 0;
}
