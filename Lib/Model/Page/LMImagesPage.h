// One picture of an image list, or one frame of a GIF or APNG, as a page.
// The picture is loaded at first need (a path read, bytes decoded at the
// main screen's scale, an image taken as it is) and dropped by
// clearMemory. Bounds are the picture's size in points, each side cut to an
// even whole number. Thumbnails and page images honour the rendering range.
//
// Threads: the picture slot is locked (tiles are drawn on the tile
// threads); page images are made one at a time per page. The page holds
// its document and its picture weakly.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "Lib/Model/Document/LMPageObjectSource.h"
#include "Lib/Model/Page/LMPage.h"

class LMImagesPage : public LMPage {
public:
  // initWithDocument:pageNo: null when the document has no picture for the
  // number; nothing is loaded yet.
  static std::shared_ptr<LMImagesPage> initWithDocumentPageNo(const std::shared_ptr<LMDocument> &doc, int pageNo);
  LMImagesPage(const std::shared_ptr<LMDocument> &doc, int pageNo, const LMImageObject &object);

  plat::Rect getBounds() override;
  bool drawInContextBoundsTransformBounds(plat::GraphicsContext &context, plat::Rect bounds,
                                          plat::Rect transformBounds) override;
  bool drawInContextBounds(plat::GraphicsContext &context, plat::Rect bounds) override {
    return drawInContextBoundsTransformBounds(context, bounds, bounds);
  }
  // Nothing (and "getThumbnailImage isInValiedRanderingPage = %d" logged)
  // when a testing request finds the page outside the range.
  std::shared_ptr<LMImage> getThumbnailImage(const std::shared_ptr<LMImage> &request) override;
  std::shared_ptr<LMImage> getPageImageWithBounds(plat::Rect rect) override;
  plat::ImageRef getPageImage() override;
  // isValiedRanderingPage:maxPageNo: NO while the document closes; with a
  // range (either end not 0), NO outside it.
  bool isValiedRanderingPageMaxPageNo(int minPageNo, int maxPageNo);
  std::optional<bool> isValiedRanderingPage() override;
  bool clearMemory() override;
  std::optional<bool> isLoadAnnotations() override { return true; }
  std::optional<bool> textCaret(const std::shared_ptr<LMTextSelection> &) override { return false; }

  int pageAngle() const { return pageAngle_; }
  double pageWidth() const { return pageWidth_; }
  double pageHeight() const { return pageHeight_; }
  // The picture, loaded and held when none is.
  plat::ImageRef loadImage();

private:
  bool serving() const;

  // What the page shows, held weakly where it is shared.
  std::variant<std::monostate, std::string, std::weak_ptr<const std::string>, std::weak_ptr<const plat::Image>> object;
  mutable std::mutex slot;
  plat::ImageRef image_;
  std::mutex boundsLock;
  std::mutex pageImageLock;
  int pageAngle_ = 0;
  double pageWidth_ = 0, pageHeight_ = 0;
  double pageOffsetX = 0, pageOffsetY = 0;
};
