/*
 * Loads, shows and caches one page's image in two hops: imageDisplay sends loadImage to a
 * background queue to fill imageSrc, then show runs on the main queue and hands a copy to the
 * image view. redraw takes the same hops to replace an image already made. The mutex guards the
 * fields both sides read, and loadImage and setShownScale hold back while imaging is set. Queued
 * work holds the view weakly and the document strongly, so each startLoading gets its endLoading
 * even when the view goes first.
 */
#include "Lib/View/LMPageThumbView.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Util/LMThreadCount.h"
#include "Lib/View/LMPageView.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Paths.h"
#include "platform/graphics/Image.h"

std::shared_ptr<LMPageThumbView> LMPageThumbView::create(const std::shared_ptr<LMPage> &page) {
  return std::make_shared<LMPageThumbView>(page);
}

LMPageThumbView::LMPageThumbView(const std::shared_ptr<LMPage> &page)
    : page_(page), doc_(page ? page->doc() : nullptr) {
  setAutoresizingMask(255);
  setBackgroundColor(std::nullopt);
}

LMPageThumbView::~LMPageThumbView() {
  // Fills the cache from what was shown.
  std::shared_ptr<LMPage> p = page();
  std::shared_ptr<LMImage> src = imageSrc();
  // A view emptied by clearMemory or close has no source image left, so it writes nothing.
  if (!p || !src || !image() || !cacheOn()) return;
  std::optional<std::string> path = p->pathThumbnail();
  if (!path) return;
  if (plat::FileManager::exists(*path) && !replaceCacheFile) return;
  // A folder at the path also sets replaceCacheFile in loadImage, so it passes the test above and
  // has to be stopped here.
  if (plat::FileManager::isDirectory(*path)) return;
  std::optional<std::string> jpeg = src->jpgData();
  std::string error;
  if (jpeg && !plat::FileManager::writeAtomically(*path, *jpeg, &error)) {
    plat::log::printf(plat::LogLevel::Warning, "PageThumbView: thumbnail not written to %s: %s", path->c_str(),
                      error.c_str());
  }
}

std::shared_ptr<LMPage> LMPageThumbView::page() const {
  std::lock_guard<std::mutex> hold(lock);
  return page_.lock();
}

std::shared_ptr<LMDocument> LMPageThumbView::document() const {
  std::lock_guard<std::mutex> hold(lock);
  return doc_.lock();
}

std::shared_ptr<LMImage> LMPageThumbView::imageSrc() const {
  std::lock_guard<std::mutex> hold(lock);
  return imageSrc_;
}

void LMPageThumbView::setImageSrc(std::shared_ptr<LMImage> image) {
  std::lock_guard<std::mutex> hold(lock);
  imageSrc_ = std::move(image);
}

plat::Rect LMPageThumbView::lastBounds() const {
  std::lock_guard<std::mutex> hold(lock);
  return lastBounds_;
}

// The bounds are copied under the lock so that drawImage can read them on its background queue
// without asking the view.
void LMPageThumbView::setFrame(const plat::Rect &frame) {
  UIImageView::setFrame(frame);
  std::lock_guard<std::mutex> hold(lock);
  lastBounds_ = bounds();
}

double LMPageThumbView::shownScale() const {
  std::lock_guard<std::mutex> hold(lock);
  return shownScale_;
}

void LMPageThumbView::setShownScale(double zoom, double screenScale) {
  // The negated comparisons also catch NaN. A bad screen scale falls back to 1, while a bad zoom
  // leaves the old scale in place.
  if (!(screenScale > 0) || !std::isfinite(screenScale)) screenScale = 1;
  if (!(zoom > 0) || !std::isfinite(zoom)) return;
  // With a screen scale of 2, a zoom of 0.5 gives 1, and a zoom of 3 is cut to 1 and gives 2.
  const double scale = std::min(zoom, maxShownScale) * screenScale;
  bool loaded = false;
  {
    std::lock_guard<std::mutex> hold(lock);
    // The main thread's zoom and a stored copy may differ in their last bits.
    if (std::fabs(scale - shownScale_) <= 1e-6 * std::fmax(scale, shownScale_)) return;
    shownScale_ = scale;
    loaded = imageSrc_ && !fromFile;
  }
  // Called after the lock is released, because redraw reads shownScale, which takes the same
  // non-recursive mutex.
  if (loaded && !imaging()) redraw();
}

// A page that is gone counts as closing, so once clearMemory has dropped the page no load or
// redraw starts.
bool LMPageThumbView::isClosing() const {
  std::shared_ptr<LMPage> p = page();
  std::shared_ptr<LMDocument> d = p ? p->doc() : nullptr;
  return !d || d->closing();
}

bool LMPageThumbView::cacheOn() const {
  std::shared_ptr<LMDocument> d = document();
  std::shared_ptr<LMPageConfig> config = d ? d->getPageConfig() : nullptr;
  return config && config->cachePageThumbnails();
}

void LMPageThumbView::loadImage() {
  if (isClosing() || imageSrc() || imaging()) return;
  setImaging(true);
  std::shared_ptr<LMPage> p = page();
  if (!p) {
    setImaging(false);
    return;
  }
  std::optional<std::string> path = cacheOn() ? p->pathThumbnail() : std::nullopt;
  if (path && plat::FileManager::exists(*path)) {
    std::string error;
    std::optional<std::string> bytes;
    if (!plat::FileManager::isDirectory(*path)) bytes = plat::FileManager::read(*path, maxCacheFileBytes, &error);
    plat::ImageRef image = bytes && !bytes->empty() ? plat::Image::decode(*bytes, 0, &error) : nullptr;
    if (image) {
      // setImageSrc takes the lock itself, so it has to come before the guard below.
      setImageSrc(std::make_shared<LMImage>(image));
      std::lock_guard<std::mutex> hold(lock);
      fromFile = true;
      return; // imaging stays YES: a view filled from its file does not load again
    }
    plat::log::printf(plat::LogLevel::Warning, "PageThumbView: thumbnail %s unreadable (%s); page %d drawn instead",
                      path->c_str(), error.empty() ? "no image" : error.c_str(), p->pageNo());
    replaceCacheFile = true;
  }
  // If no image comes back, imageSrc stays empty and imaging goes off, so a later call can try
  // again.
  setImageSrc(drawImage(p));
  setImaging(false);
}

std::shared_ptr<LMImage> LMPageThumbView::drawImage(const std::shared_ptr<LMPage> &p) const {
  // A heavy page comes quickly at a fraction of its size, and the render of
  // its tiles does not wait behind a second full one.
  const bool heavy = p->isHeavy();
  // The page model draws narrower bounds at a smaller zoom too: the image's
  // side goes with the square of the bounds' side.
  const double s = std::sqrt(shownScale() * (heavy ? heavyImageScale : 1));
  // For a heavy page at shown scale 1, s is the root of 0.25, which is 0.5: bounds of 800 by 600
  // are passed as 400 by 300, and the page model's own reduction brings the image to 200 by 150.
  const plat::Rect v = lastBounds();
  const plat::Rect b{v.origin.x * s, v.origin.y * s, v.size.width * s, v.size.height * s};
  return heavy ? p->getQuickPageImageWithBounds(b) : p->getPageImageWithBounds(b);
}

// The image shown stays until the new one comes.
void LMPageThumbView::redraw() {
  std::shared_ptr<LMDocument> d = document();
  if (isClosing() || !d || !plat::Dispatch::global(plat::Qos::High)) return;
  setImaging(true);
  d->startLoading();
  // Noted before the work is queued, to be compared when it ends. If the scale goes from 1 to 0.5
  // meanwhile, setShownScale starts nothing because imaging is set, and the comparison at the end
  // starts the next redraw.
  const double wanted = shownScale();
  std::weak_ptr<LMPageThumbView> weak = std::static_pointer_cast<LMPageThumbView>(shared_from_this());
  plat::Dispatch::global(plat::Qos::High)->async([weak, d, wanted] {
    std::shared_ptr<LMImage> made;
    if (auto self = weak.lock()) {
      if (std::shared_ptr<LMPage> p = self->page(); p && !self->isClosing()) made = self->drawImage(p);
    }
    plat::Dispatch::main()->async([weak, d, made, wanted] {
      auto self = weak.lock();
      if (self) self->setImaging(false);
      // An empty imageSrc here means the view was cleared or closed during the drawing, so the new
      // image is dropped rather than brought back.
      if (self && made && !self->isClosing() && self->imageSrc()) {
        self->setImageSrc(made);
        self->show();
        // The zoom settled again while this one was drawn.
        if (self->shownScale() != wanted) self->redraw();
      }
      // Comes after any follow-up redraw has called startLoading, so the two loads overlap without
      // a gap.
      d->endLoading();
    });
  });
}

void LMPageThumbView::show() {
  std::shared_ptr<LMImage> src = imageSrc();
  setImage(src ? src->copyImage() : nullptr);
}

void LMPageThumbView::display() {
  if (!plat::mainThreadCall() || isClosing() || image()) return;
  show();
}

void LMPageThumbView::imageDisplay() {
  if (image()) return;
  std::shared_ptr<LMDocument> d = document();
  std::weak_ptr<LMPageThumbView> weak = std::static_pointer_cast<LMPageThumbView>(shared_from_this());
  // Also the way for a view filled from its cache file, whose imaging flag stays set: the image is
  // only shown again, not loaded.
  if (imaging()) {
    if (d) d->startLoading();
    plat::Dispatch::main()->async([weak, d] {
      if (auto self = weak.lock()) self->show();
      if (d) d->endLoading();
    });
    return;
  }
  if (isClosing() || !d) return;
  d->startLoading();
  plat::Dispatch::global(plat::Qos::High)->async([weak, d] {
    inThreadsCount();
    int pageNo = 0;
    if (auto self = weak.lock()) {
      // Returns at once when imageSrc is already there, so the main queue step below then shows
      // the existing image.
      self->loadImage();
      std::shared_ptr<LMPage> p = self->page();
      pageNo = p ? p->pageNo() : 0;
    }
    plat::Dispatch::main()->async([weak, d] {
      auto self = weak.lock();
      if (self && !self->isClosing()) self->show();
      d->endLoading();
    });
    // outThreadsCount, the partner of inThreadsCount above, is called only among these arguments,
    // so removing the log line would unbalance the pair.
    plat::log::printf(plat::LogLevel::Info, "PageThumbView thread out pageNo = %d getThreadsCount=%d", pageNo,
                      static_cast<int>(outThreadsCount()));
  });
}

void LMPageThumbView::needDisplay() {
  // imageDisplay returns early while an image is shown, so it is cleared first. An existing
  // imageSrc is used again, not drawn anew.
  setImage(nullptr);
  imageDisplay();
}

void LMPageThumbView::needDisplayHighlightLayer() {
  if (isClosing()) return;
  if (auto *pv = dynamic_cast<LMPageView *>(superview())) pv->needDisplayHighlightLayer();
}

void LMPageThumbView::clearMemory() {
  {
    std::lock_guard<std::mutex> hold(lock);
    page_.reset();
    imageSrc_.reset();
  }
  setImage(nullptr);
}

void LMPageThumbView::close() {
  if (!superview()) return;
  setImage(nullptr);
  setImageSrc(nullptr);
  // Comes last because the removal may release the last reference to this view. With the images
  // already cleared, the destructor then writes no file.
  removeFromSuperview();
}

void LMPageThumbView::showTiles() {
  if (isClosing()) return;
  // Walks a copy of the list and unhides only direct subviews that are thumbnail views themselves.
  for (const auto &v : std::vector<std::shared_ptr<plat::View>>(subviews())) {
    if (std::dynamic_pointer_cast<LMPageThumbView>(v)) v->setHidden(false);
  }
}
