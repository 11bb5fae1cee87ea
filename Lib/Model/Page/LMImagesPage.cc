/*
 * Shows one picture of a document's image list, decoded on demand from a path, bytes, a ready
 * image or a frame loader. getBounds finds the pixel size and page rectangle, from which drawing
 * picks a reduction; the picture then comes from image_ for a ready image, or from the shared
 * LMPictureCache under this page's key. Thumbnails and page images run the same drawing in an
 * image context and are dropped if the page leaves the rendering range meanwhile. slot guards
 * image_, boundsLock the measuring, and pageImageLock the making of page images.
 */
#include "Lib/Model/Page/LMImagesPage.h"

#include <cmath>

#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Image/LMPictureCache.h"
#include "Lib/Model/Page/LMImagePageDraw.h"
#include "Porter/Shimkit/UIImage.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/graphics/ImageSource.h"
#include "platform/graphics/Screen.h"

namespace {

// The whole part with its lowest bit cleared: 1001.7 -> 1000, 999 -> 998.
double evenWhole(double x) {
  // Negative sizes and NaN end here, before the cast to an integer.
  if (!(x > 0)) return 0;
  return static_cast<double>(static_cast<long long>(std::floor(x)) & ~1LL);
}

} // namespace

// Null when the document supplies no image objects or has none for this page, so the caller has to
// test the result.
std::shared_ptr<LMImagesPage> LMImagesPage::initWithDocumentPageNo(const std::shared_ptr<LMDocument> &doc, int pageNo) {
  auto *source = dynamic_cast<LMImageObjectSource *>(doc.get());
  if (!source) return nullptr;
  const LMImageObject object = source->imageObject(pageNo);
  if (std::holds_alternative<std::monostate>(object)) return nullptr;
  return std::make_shared<LMImagesPage>(doc, pageNo, object);
}

// Bytes and ready images are held weakly, so the page does not keep the document's data alive; a
// path or a frame is copied.
LMImagesPage::LMImagesPage(const std::shared_ptr<LMDocument> &doc, int pageNo, const LMImageObject &o)
    : LMPage(doc, pageNo), pictureKey(LMPictureCache::newKey()) {
  if (const auto *p = std::get_if<std::string>(&o)) {
    object = *p;
  } else if (const auto *b = std::get_if<LMBytes>(&o)) {
    object = std::weak_ptr<const std::string>(*b);
  } else if (const auto *i = std::get_if<plat::ImageRef>(&o)) {
    object = std::weak_ptr<const plat::Image>(*i);
  } else if (const auto *f = std::get_if<LMImageFrame>(&o)) {
    object = *f;
  }
}

// False as well once the document is gone. The local shared pointer keeps it alive during the
// call.
bool LMImagesPage::serving() const {
  std::shared_ptr<LMDocument> d = doc();
  auto *source = dynamic_cast<LMImageObjectSource *>(d.get());
  return source && source->servesPages();
}

LMImagesPage::~LMImagesPage() { LMPictureCache::shared().remove(pictureKey); }

// Gives the encoded bytes and the factor for the picture's own scale: 1 for a file, the main
// screen's scale for bytes, so 600 pixels at scale 1 measure 300 on a screen of scale 2. Ready
// images, frames, an empty path and released bytes give nothing.
std::optional<std::string> LMImagesPage::encoded(double *scaleFactor) const {
  if (const auto *p = std::get_if<std::string>(&object)) {
    *scaleFactor = 1;
    if (p->empty()) return std::nullopt;
    bool truncated = false;
    std::optional<std::string> bytes =
        plat::FileManager::read(*p, plat::ImageSource::Limits().maxBytes, nullptr, &truncated);
    // A file cut off at the limit would be an incomplete picture, so it is refused whole.
    if (truncated) {
      plat::log::warning("imageWithContentsOfFile: " + *p + " is too large for an image");
      return std::nullopt;
    }
    return bytes;
  }
  if (const auto *b = std::get_if<std::weak_ptr<const std::string>>(&object)) {
    *scaleFactor = plat::Screen::main().backingScale();
    if (LMBytes bytes = b->lock()) return *bytes;
  }
  return std::nullopt;
}

plat::ImageRef LMImagesPage::decodeObject(int reduce) const {
  // Ready images and frames ignore reduce and come as they are.
  if (const auto *i = std::get_if<std::weak_ptr<const plat::Image>>(&object)) return i->lock();
  if (const auto *f = std::get_if<LMImageFrame>(&object)) return f->load ? f->load() : nullptr;
  double factor = 1;
  std::optional<std::string> bytes = encoded(&factor);
  if (!bytes || bytes->empty()) return nullptr;
  std::string error;
  plat::ImageRef decoded = plat::Image::decodeReduced(*bytes, reduce, 0, &error);
  if (!decoded) {
    plat::log::warning("imageWithData: no image: " + error);
    return nullptr;
  }
  return decoded->withScale(decoded->scale() * factor);
}

// Looks in image_, then in the cache, and loads unreduced as a last resort. slot is released after
// the first look because loadImageReduced takes it again.
plat::ImageRef LMImagesPage::loadImage() {
  {
    plat::MutexLock hold(slot);
    if (image_) return image_;
  }
  if (plat::ImageRef held = LMPictureCache::shared().find(pictureKey)) return held;
  return loadImageReduced(1);
}

plat::ImageRef LMImagesPage::loadImageReduced(int reduce) {
  {
    plat::MutexLock hold(slot);
    // Tested before serving(), so an image already held is still returned after the document stops
    // serving.
    if (image_) return image_;
  }
  if (!serving()) return nullptr;
  if (std::holds_alternative<std::weak_ptr<const plat::Image>>(object)) {
    // The document's own image: held as it is, never in the cache.
    plat::ImageRef loaded = decodeObject(1);
    if (!loaded) return nullptr;
    // Decoding ran without the lock, so two threads may both arrive here; they store the same
    // shared image.
    plat::MutexLock hold(slot);
    image_ = loaded;
    return loaded;
  }
  // pixelWidth_ is still 0 when getBounds loads the picture to learn its size.
  return LMPictureCache::shared().picture(pictureKey, pixelWidth_, reduce, [this](int r) { return decodeObject(r); });
}

plat::Rect LMImagesPage::getBounds() {
  // This mutex is not recursive: nothing called below may come back to this getBounds, which is
  // why the base class's version is named explicitly.
  std::lock_guard<std::mutex> hold(boundsLock);
  const plat::Rect stored = LMPage::getBounds();
  // A side under 2 is rounded to 0 by evenWhole, so such a picture is measured again on each call.
  if (stored.size.width > 0 && stored.size.height > 0) return stored;
  // A file's or bytes' size comes from the header; a decoded image, or a
  // header that does not read, from the picture.
  double factor = 1;
  std::optional<std::string> bytes = serving() ? encoded(&factor) : std::nullopt;
  std::optional<plat::ImageSource::Header> header = bytes ? plat::ImageSource::probe(*bytes) : std::nullopt;
  plat::Size size;
  const auto *frame = std::get_if<LMImageFrame>(&object);
  if (frame && frame->pixelWidth > 0 && frame->pixelHeight > 0) {
    // A frame's size is its animation's canvas: known without decoding.
    pixelWidth_ = frame->pixelWidth, pixelHeight_ = frame->pixelHeight;
    const double scale = frame->scale > 0 ? frame->scale : 1;
    size = {frame->pixelWidth / scale, frame->pixelHeight / scale};
  } else if (header) {
    pixelWidth_ = header->pixelWidth, pixelHeight_ = header->pixelHeight;
    size = {header->pixelWidth / (header->scale * factor), header->pixelHeight / (header->scale * factor)};
  } else {
    plat::ImageRef picture = loadImage();
    // Nothing is stored on failure, so a later call tries again.
    if (!picture) return stored;
    pixelWidth_ = picture->pixelWidth(), pixelHeight_ = picture->pixelHeight();
    size = picture->size();
  }
  // Every platform image reads as upright.
  pageAngle_ = 0;
  pageWidth_ = size.width;
  pageHeight_ = size.height;
  pageOffsetX = pageOffsetY = 0;
  // The bounds are rounded to even sizes; pageWidth_ and pageHeight_ keep the exact ones.
  setBounds({0, 0, evenWhole(pageWidth_), evenWhole(pageHeight_)});
  return LMPage::getBounds();
}

bool LMImagesPage::drawInContextBoundsTransformBounds(plat::GraphicsContext &context, plat::Rect bounds, plat::Rect) {
  if (!serving()) return true;
  // Called for its side effect of filling in the pixel size. With sizes of 0, reductionFor would
  // answer 1 and the picture would be decoded in full.
  getBounds();
  const int reduce = lmimagepage::reductionFor({double(pixelWidth_.load()), double(pixelHeight_.load())},
                                               lmimagepage::shownPixels(context, bounds));
  lmimagepage::drawTile(context, loadImageReduced(reduce), bounds);
  return true;
}

bool LMImagesPage::isValiedRanderingPageMaxPageNo(int minPageNo, int maxPageNo) {
  std::shared_ptr<LMDocument> d = doc();
  if (!d || d->closing()) return false;
  // Two zeros mean no range is set. Otherwise both ends count: 3 to 5 accepts page 5 and refuses
  // page 6.
  if (minPageNo != 0 || maxPageNo != 0) return pageNo() >= minPageNo && pageNo() <= maxPageNo;
  return true;
}

std::optional<bool> LMImagesPage::isValiedRanderingPage() {
  std::shared_ptr<LMDocument> d = doc();
  if (!d) return false;
  return isValiedRanderingPageMaxPageNo(d->renderingRangeMinPageNo(), d->renderingRangeMaxPageNo());
}

std::shared_ptr<LMImage> LMImagesPage::getThumbnailImage(const std::shared_ptr<LMImage> &request) {
  const plat::Rect b = getBounds();
  plat::Size size;
  if (!request || !lmimagepage::fitInto(b.size, request->maxSize(), size)) return nullptr;
  // Asked before drawing to save the work and again afterwards, as the range or the document may
  // have changed meanwhile. A request without valiedTest passes both times.
  auto inRange = [&] {
    if (!request->valiedTest() || isValiedRanderingPageMaxPageNo(request->getMinPageNo(), request->getMaxPageNo()))
      return true;
    plat::log::printf(plat::LogLevel::Info, "getThumbnailImage isInValiedRanderingPage = %d", pageNo());
    return false;
  };
  if (!inRange()) return nullptr;
  std::shared_ptr<LMImage> made = lmimagepage::renderInImageContext(size, [&](plat::GraphicsContext &context) {
    drawInContextBounds(context, {0, 0, size.width, size.height});
  });
  return made && inRange() ? made : nullptr;
}

std::shared_ptr<LMImage> LMImagesPage::getPageImageWithBounds(plat::Rect rect) {
  std::lock_guard<std::mutex> hold(pageImageLock);
  // Tested after the wait for the lock, so a request whose page went out of range while queued
  // costs no drawing.
  if (!isValiedRanderingPage().value_or(false)) return nullptr;
  bool valid = true;
  std::shared_ptr<LMImage> made = lmimagepage::renderInImageContext(rect.size, [&](plat::GraphicsContext &context) {
    drawInContextBounds(context, rect);
    // This notes the state right after drawing; the test below asks once more after the image is
    // made, and either failure drops it.
    valid = isValiedRanderingPage().value_or(false);
  });
  if (!valid || !made || !isValiedRanderingPage().value_or(false)) return nullptr;
  return made;
}

// Returns a picture that is already held. Null can simply mean that nothing is loaded now, not
// that the page has no picture.
plat::ImageRef LMImagesPage::getPageImage() {
  {
    plat::MutexLock hold(slot);
    if (image_) return image_;
  }
  if (plat::ImageRef held = LMPictureCache::shared().find(pictureKey)) return held;
  // The first bounds come with the picture, as when they were read from it;
  // once known, nothing is loaded here.
  const plat::Rect known = LMPage::getBounds();
  if (known.size.width > 0 && known.size.height > 0) return nullptr;
  getBounds();
  return loadImage();
}

// Drops the picture from both places it can be held. Bounds and pixel size stay, so the next
// drawing loads the picture again without measuring it.
bool LMImagesPage::clearMemory() {
  LMPictureCache::shared().remove(pictureKey);
  plat::MutexLock hold(slot);
  image_.reset();
  return true;
}
