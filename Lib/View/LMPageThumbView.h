// The low-resolution image of a whole page under its tiled view: shown at
// once, while the tiles sharpen above it. The image is made off the main
// thread by the page model at the size the view is shown at (its bounds
// times shownScale; for a heavy page at heavyImageScale of that, quick to
// draw, and made again when the zoom settles at another scale) or, with the
// configuration's
// cachePageThumbnails on and a page model that names a thumbnail file,
// read from that JPEG; the view writes the file when it goes.
//
// Cache files are written whole or not at all (a temporary file renamed);
// one that cannot be read as an image (empty, truncated, a folder) is
// logged, the page is rendered instead and the file replaced when the view
// goes. Page edits that renumber pages drop the files themselves (the
// document's page edit).
//
// Threads: loadImage runs on a background queue; imageSrc and imaging are
// safe against it; everything else is main thread only.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "Lib/View/LMView.h"
#include "Porter/Shimkit/UIImageView.h"

class LMDocument;
class LMImage;
class LMPage;

class LMPageThumbView : public UIImageView,
                        public LMView,
                        public LMViewProperties,
                        public LMViewMemory,
                        public LMViewClosing {
public:
  // Cache files larger than this are not read.
  static constexpr std::size_t maxCacheFileBytes = std::size_t(64) << 20;
  // The size of a heavy page's image against the view's.
  static constexpr double heavyImageScale = 0.25;
  // The image is never drawn larger than the page's own size on the screen
  // (its bounds times the screen's scale): zoomed further in, the tiles show.
  static constexpr double maxShownScale = 1;

  // initWithPage:
  static std::shared_ptr<LMPageThumbView> create(const std::shared_ptr<LMPage> &page);
  explicit LMPageThumbView(const std::shared_ptr<LMPage> &page);
  ~LMPageThumbView() override;

  std::shared_ptr<LMPage> page() const;
  std::shared_ptr<LMImage> imageSrc() const;
  void setImageSrc(std::shared_ptr<LMImage> image);
  plat::Rect lastBounds() const;
  // Device pixels per bounds unit of the view on the screen (the zoom times
  // the screen's scale), limited to maxShownScale times the screen's scale;
  // 1 until set. A view whose image is shown makes it again at a new scale
  // and shows the old one until then; one read from the cache file keeps it.
  double shownScale() const;
  void setShownScale(double zoom, double screenScale);
  void setFrame(const plat::Rect &frame) override;

  // Background: makes imageSrc (from the cache file or the page model).
  void loadImage();
  // Shows a copy of imageSrc when nothing is shown.
  void display();
  void imageDisplay();
  void needDisplay();
  void needDisplayHighlightLayer();
  bool isClosing() const;
  void clearMemory() override;
  void close() override;
  void showTiles();
  int isInPoint(plat::Point) const { return 0; }
  bool isInteraction() override { return false; }
  bool isPopup() const { return false; }
  void createSubtitleViews() {}

private:
  std::shared_ptr<LMDocument> document() const;
  // The page's image at the shown scale (background).
  std::shared_ptr<LMImage> drawImage(const std::shared_ptr<LMPage> &p) const;
  void redraw();
  bool cacheOn() const;
  void show();

  mutable std::mutex lock;
  std::weak_ptr<LMPage> page_;
  std::weak_ptr<LMDocument> doc_;
  std::shared_ptr<LMImage> imageSrc_;
  plat::Rect lastBounds_;
  double shownScale_ = 1;
  // The image shown was read from the cache file.
  bool fromFile = false;
  // The cache file is there but could not be read: written anew at free.
  std::atomic<bool> replaceCacheFile{false};
};
