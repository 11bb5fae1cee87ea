// The page after the last one when the configuration holds a footer view:
// no content of its own (the page view shows the footer view), the width of
// the page before it and the height the footer gives for that width.
// Everything else answers empty.
#pragma once

#include <memory>

#include "Lib/Model/Page/LMPage.h"

class LMFooter;

class LMFooterPage : public LMPage {
public:
  // initWithDocument:pageNo:prevPage: (the previous page may be null).
  LMFooterPage(const std::shared_ptr<LMDocument> &document, int pageNo, const std::shared_ptr<LMPage> &prevPage);

  // Computed while it is the zero rectangle: (0, 0, the previous page's
  // width, the footer's height for it).
  plat::Rect getBounds() override;

  std::shared_ptr<LMImage> getThumbnailImage(const std::shared_ptr<LMImage> &) override { return nullptr; }
  std::shared_ptr<LMImage> getPageImageWithBounds(plat::Rect) override { return nullptr; }
  bool drawInContextBoundsTransformBounds(plat::GraphicsContext &, plat::Rect, plat::Rect) override { return true; }
  std::optional<bool> isLoadAnnotations() override { return true; }
  bool clearMemory() override { return true; }
  bool resetPage() override { return true; }
  bool reserveCache() override { return true; }

  std::shared_ptr<LMFooter> footer() const { return page_.lock(); }
  std::shared_ptr<LMPage> prevPage() const { return prevPage_.lock(); }
  double pageWidth() const { return pageWidth_; }
  double pageHeight() const { return pageHeight_; }

private:
  std::weak_ptr<LMFooter> page_;
  std::weak_ptr<LMPage> prevPage_;
  int pageAngle = 0;
  double pageWidth_ = 0, pageHeight_ = 0;
  double pageOffsetX = 0, pageOffsetY = 0;
  double sourceZoom = 1.0;
};
