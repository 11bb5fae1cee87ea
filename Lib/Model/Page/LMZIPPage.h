// One picture of an image archive (or one frame of a frame animation) as a
// page. Bounds come from the picture's header, computed once: the picture's
// size in points divided by the screen's scale once more; only a picture
// whose header does not read is decoded for them. The decoded picture lives
// in the shared picture cache under the page's key (never in the page), at
// the size it is shown when that is much smaller: a tile or thumbnail asks
// for the reduction its context shows, the background decode started when
// the page is made for the main screen. clearMemory gives the picture back;
// the next need decodes it again.
//
// Threads: tiles and bounds are asked for on the tile threads while the
// background decode runs; the cache is locked and two decodes of one page
// may race (the finer one is kept). The page holds its document and entry
// weakly and the background decode holds the page weakly: none of them
// keeps a closed document alive, and a page of a closed document draws
// nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Lib/Model/Page/LMPage.h"
#include "platform/base/ThreadSafety.h"

class LMArchiveEntrySource;
class LMCompressDataEntry;

class LMZIPPage : public LMPage {
public:
  // initWithDocument:pageNo: null without an entry, for a name that is no
  // picture, or while the document is closing; else the page, its
  // background decode started.
  static std::shared_ptr<LMZIPPage> initWithDocumentPageNo(const std::shared_ptr<LMDocument> &doc, int pageNo);
  LMZIPPage(const std::shared_ptr<LMDocument> &doc, int pageNo);
  ~LMZIPPage() override;

  // Binds the document's entry for pageNo.
  bool resetPage() override;
  plat::Rect getBounds() override;
  bool drawInContextBoundsTransformBounds(plat::GraphicsContext &context, plat::Rect bounds,
                                          plat::Rect transformBounds) override;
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
  // Decodes the entry at the screen's scale, each side divided by reduce;
  // null when it does not decode.
  plat::ImageRef decodeEntry(int reduce = 1) const;
  // The held picture, decoded whole and held first when none is.
  plat::ImageRef loadImage();
  // The held picture when it has at least 1 / reduce of the pixels, else
  // one decoded at that reduction and held.
  plat::ImageRef loadImageReduced(int reduce);
  bool hasImage() const;
  // The picture's own size in pixels, known with the bounds (0 before).
  plat::Size pixelSize() const { return {double(pixelWidth_.load()), double(pixelHeight_.load())}; }

protected:
  // The document when it still serves pages (open, not closing).
  LMArchiveEntrySource *servingSource(std::shared_ptr<LMDocument> &hold) const;
  void startBackgroundDecode();

private:
  // Tests read decodes_ through it.
  friend struct LMZIPPageTestAccess;

  const std::uint64_t pictureKey;
  mutable plat::Mutex slot;
  std::weak_ptr<LMCompressDataEntry> page_ PLAT_GUARDED_BY(slot);
  std::atomic<int> pixelWidth_{0}, pixelHeight_{0};
  std::mutex boundsLock;
  int pageAngle_ = 0;
  double pageWidth_ = 0, pageHeight_ = 0;
  double pageOffsetX = 0, pageOffsetY = 0;
  double sourceZoom_ = 0;
  mutable std::atomic<long> decodes_{0};
};
