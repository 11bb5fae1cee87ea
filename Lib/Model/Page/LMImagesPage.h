// One picture of an image list, or one frame of a GIF or APNG, as a page.
// Bounds are the picture's size in points, each side cut to an even whole
// number, read from the header of a file or bytes (a decoded image gives
// its own). A file's or bytes' picture is decoded at first need, at the
// size it is shown when that is much smaller, into the shared picture cache
// under the page's key, and given back by clearMemory; an image the
// document holds is taken as it is. Thumbnails and page images honour the
// rendering range.
//
// Threads: the cache and the image slot are locked (tiles are drawn on the
// tile threads); page images are made one at a time per page. The page
// holds its document and its picture weakly.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "Lib/Model/Document/LMPageObjectSource.h"
#include "Lib/Model/Page/LMPage.h"
#include "platform/base/ThreadSafety.h"

class LMImagesPage : public LMPage {
public:
  // initWithDocument:pageNo: null when the document has no picture for the
  // number; nothing is loaded yet.
  static std::shared_ptr<LMImagesPage> initWithDocumentPageNo(const std::shared_ptr<LMDocument> &doc, int pageNo);
  LMImagesPage(const std::shared_ptr<LMDocument> &doc, int pageNo, const LMImageObject &object);
  ~LMImagesPage() override;

  plat::Rect getBounds() override;
  bool drawInContextBoundsTransformBounds(plat::GraphicsContext &context, plat::Rect bounds,
                                          plat::Rect transformBounds) override;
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
  // The held picture when it has at least 1 / reduce of the pixels, else
  // one loaded at that reduction and held.
  plat::ImageRef loadImageReduced(int reduce);

private:
  bool serving() const;
  // The encoded picture of a path or bytes, and the factor its density is
  // multiplied by (the screen's scale for bytes); none for a decoded image.
  std::optional<std::string> encoded(double *scaleFactor) const;
  plat::ImageRef decodeObject(int reduce) const;

  // What the page shows, held weakly where it is shared.
  std::variant<std::monostate, std::string, std::weak_ptr<const std::string>, std::weak_ptr<const plat::Image>,
               LMImageFrame>
      object;
  const std::uint64_t pictureKey;
  mutable plat::Mutex slot;
  plat::ImageRef image_ PLAT_GUARDED_BY(slot); // a decoded image the document gave
  std::atomic<int> pixelWidth_{0}, pixelHeight_{0};
  std::mutex boundsLock;
  std::mutex pageImageLock;
  int pageAngle_ = 0;
  double pageWidth_ = 0, pageHeight_ = 0;
  double pageOffsetX = 0, pageOffsetY = 0;
};
