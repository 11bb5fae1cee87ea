/*
 * Sizes the page that stands for a footer view: the constructor takes the view from the page
 * configuration, and getBounds asks it for a height at the previous page's width.
 */
#include "Lib/Model/Page/LMFooterPage.h"

#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMFooter.h"

LMFooterPage::LMFooterPage(const std::shared_ptr<LMDocument> &document, int pageNo,
                           const std::shared_ptr<LMPage> &prevPage)
    : LMPage(document, pageNo), prevPage_(prevPage) {
  std::shared_ptr<LMPageConfig> config = document ? document->getPageConfig() : nullptr;
  if (config) page_ = config->footer();
  setIsFooter(true);
}

plat::Rect LMFooterPage::getBounds() {
  const plat::Rect stored = LMPage::getBounds();
  // One non-zero side counts as computed. A zero by zero result, as when both the previous page
  // and the view are gone, is worked out again on the next call.
  if (stored.size.width != 0 || stored.size.height != 0) return stored;
  std::shared_ptr<LMPage> previous = prevPage();
  const double w = previous ? previous->getBounds().size.width : 0;
  std::shared_ptr<LMFooter> view = footer();
  const double h = view ? view->heightWithWidth(w) : 0;
  pageAngle = 0;
  pageWidth_ = w;
  pageHeight_ = h;
  pageOffsetX = pageOffsetY = 0;
  sourceZoom = 1.0;
  setBounds({0, 0, w, h});
  return LMPage::getBounds();
}
