// One picture of an image archive (or one frame of a frame animation) as a
// page. The picture is read from its archive entry and decoded at the main
// screen's scale: first in the background as soon as the page is made,
// else at first need; clearMemory drops it and the next need decodes it
// again. Bounds are computed once, from the first decode: the picture's
// size in points divided by the screen's scale once more.
//
// Threads: tiles and bounds are asked for on the tile threads while the
// background decode runs, so the picture slot is locked; two decodes of
// one page may race (the last stored wins). The page holds its document
// and entry weakly and the background decode holds the page weakly: none
// of them keeps a closed document alive, and a page of a closed document
// draws nothing.
#pragma once

#include <memory>
#include <mutex>

#include "Lib/Model/Page/LMPage.h"

class LMArchiveEntrySource;
class LMCompressDataEntry;

class LMZIPPage : public LMPage {
public:
  // initWithDocument:pageNo: null without an entry, for a name that is no
  // picture, or while the document is closing; else the page, its
  // background decode started.
  static std::shared_ptr<LMZIPPage> initWithDocumentPageNo(const std::shared_ptr<LMDocument> &doc, int pageNo);
  LMZIPPage(const std::shared_ptr<LMDocument> &doc, int pageNo);

  // Binds the document's entry for pageNo.
  bool resetPage() override;
  plat::Rect getBounds() override;
  bool drawInContextBoundsTransformBounds(plat::GraphicsContext &context, plat::Rect bounds,
                                          plat::Rect transformBounds) override;
  bool drawInContextBounds(plat::GraphicsContext &context, plat::Rect bounds) override {
    return drawInContextBoundsTransformBounds(context, bounds, bounds);
  }
  std::shared_ptr<LMImage> getThumbnailImage(const std::shared_ptr<LMImage> &request) override;
  // Fitted into the clip, centred, on white.
  bool printInContextPaperSize(plat::GraphicsContext &context, plat::Size paperSize) override;
  // The picture itself (rect takes no part).
  std::shared_ptr<LMImage> getPageImageWithBounds(plat::Rect rect) override;
  // The held picture; without one only the first bounds decode it.
  plat::ImageRef getPageImage() override;
  bool clearMemory() override;
  std::optional<bool> isLoadAnnotations() override { return true; }
  bool reserveCache() override { return true; }
  std::optional<bool> textCaret(const std::shared_ptr<LMTextSelection> &) override { return false; }

  int pageAngle() const { return pageAngle_; }
  double pageWidth() const { return pageWidth_; }
  double pageHeight() const { return pageHeight_; }
  double sourceZoom() const { return sourceZoom_; }
  std::shared_ptr<LMCompressDataEntry> entry() const;
  void setEntry(const std::shared_ptr<LMCompressDataEntry> &entry);
  // Decodes the entry at the screen's scale; null when it does not decode.
  plat::ImageRef decodeEntry() const;
  // The held picture, decoded and held first when none is.
  plat::ImageRef loadImage();
  bool hasImage() const;
  // Decodes so far, background ones included (a test's view of the work).
  long decodes() const { return decodes_; }

protected:
  // The document when it still serves pages (open, not closing).
  LMArchiveEntrySource *servingSource(std::shared_ptr<LMDocument> &hold) const;
  void startBackgroundDecode();

private:
  mutable std::mutex slot; // image and page
  plat::ImageRef image_;
  std::weak_ptr<LMCompressDataEntry> page_;
  std::mutex boundsLock;
  int pageAngle_ = 0;
  double pageWidth_ = 0, pageHeight_ = 0;
  double pageOffsetX = 0, pageOffsetY = 0;
  double sourceZoom_ = 0;
  mutable std::atomic<long> decodes_{0};
};
