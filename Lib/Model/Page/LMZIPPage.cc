/*
 * Turns one picture entry of an archive document into a page that measures, draws, prints and
 * hands out that picture. Drawing and printing call getBounds first, which also fills in the pixel
 * size that the choice of reduction needs, then go through loadImageReduced, where the shared
 * picture cache falls back on decodeEntry. Drawing, printing and decoding each check through
 * servingSource that the document still serves pages. The page itself keeps only its cache key, a
 * weak entry and its measurements.
 */
#include "Lib/Model/Page/LMZIPPage.h"

#include <cmath>

#include "Lib/Model/Document/LMPageObjectSource.h"
#include "Lib/Model/Document/Provider/CompressData/LMCompressDataProvider.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Image/LMPictureCache.h"
#include "Lib/Model/Page/LMImagePageDraw.h"
#include "Porter/Shimkit/UIImage.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/graphics/ImageSource.h"
#include "platform/graphics/Screen.h"

namespace {

// False for a NaN side too, since a comparison with NaN never holds.
bool atLeastOne(const plat::Rect &b) { return b.size.width >= 1 && b.size.height >= 1; }

} // namespace

LMZIPPage::LMZIPPage(const std::shared_ptr<LMDocument> &doc, int pageNo)
    : LMPage(doc, pageNo), pictureKey(LMPictureCache::newKey()) {}

LMZIPPage::~LMZIPPage() { LMPictureCache::shared().remove(pictureKey); }

std::shared_ptr<LMZIPPage> LMZIPPage::initWithDocumentPageNo(const std::shared_ptr<LMDocument> &doc, int pageNo) {
  auto *source = dynamic_cast<LMArchiveEntrySource *>(doc.get());
  if (!source || doc->closing()) return nullptr;
  std::shared_ptr<LMCompressDataEntry> entry = source->pageEntry(pageNo);
  if (!entry || !LMImage::IsImageFile(entry->name())) return nullptr;
  auto page = std::make_shared<LMZIPPage>(doc, pageNo);
  page->setEntry(entry);
  // Must follow make_shared and setEntry: weak_from_this is empty until a shared_ptr owns the
  // page, and the decode reads the entry.
  page->startBackgroundDecode();
  return page;
}

// The returned pointer is raw and lives only as long as hold, so callers keep hold in scope while
// they use it.
LMArchiveEntrySource *LMZIPPage::servingSource(std::shared_ptr<LMDocument> &hold) const {
  hold = doc();
  auto *source = dynamic_cast<LMArchiveEntrySource *>(hold.get());
  return source && source->servesPages() ? source : nullptr;
}

bool LMZIPPage::resetPage() {
  std::shared_ptr<LMDocument> d;
  LMArchiveEntrySource *source = servingSource(d);
  setEntry(source ? source->pageEntry(pageNo()) : nullptr);
  return true;
}

std::shared_ptr<LMCompressDataEntry> LMZIPPage::entry() const {
  // The lock covers the weak pointer itself, which resetPage may replace while a tile thread reads
  // it; the caller gets a strong reference, or null once the entry is gone.
  plat::MutexLock hold(slot);
  return page_.lock();
}

void LMZIPPage::setEntry(const std::shared_ptr<LMCompressDataEntry> &entry) {
  plat::MutexLock hold(slot);
  page_ = entry;
}

bool LMZIPPage::hasImage() const { return LMPictureCache::shared().find(pictureKey) != nullptr; }

plat::ImageRef LMZIPPage::decodeEntry(int reduce) const {
  std::shared_ptr<LMDocument> d;
  if (!servingSource(d)) return nullptr;
  std::shared_ptr<LMCompressDataEntry> e = entry();
  if (!e) return nullptr;
  std::optional<std::string> bytes = e->data();
  ++decodes_;
  // Missing or empty bytes end quietly; only bytes that fail to decode are logged.
  if (!bytes || bytes->empty()) return nullptr;
  std::string error;
  plat::ImageRef decoded = plat::Image::decodeReduced(*bytes, reduce, 0, &error);
  if (!decoded) {
    plat::log::warning("imageWithData: no image: " + error);
    plat::log::warning("archive entry " + e->name() + " holds no picture that decodes");
    return nullptr;
  }
  // As a picture made at the screen's scale.
  return decoded->withScale(decoded->scale() * plat::Screen::main().backingScale());
}

plat::ImageRef LMZIPPage::loadImage() {
  // A held picture is taken at whatever reduction it was kept, so the result can be smaller than
  // the original.
  if (plat::ImageRef held = LMPictureCache::shared().find(pictureKey)) return held;
  return loadImageReduced(1);
}

plat::ImageRef LMZIPPage::loadImageReduced(int reduce) {
  return LMPictureCache::shared().picture(pictureKey, pixelWidth_, reduce, [this](int r) { return decodeEntry(r); });
}

void LMZIPPage::startBackgroundDecode() {
  std::weak_ptr<LMPage> weak = weak_from_this();
  plat::Dispatch::global(plat::Qos::Background)->async([weak] {
    std::shared_ptr<LMZIPPage> page = std::static_pointer_cast<LMZIPPage>(weak.lock());
    if (!page || page->hasImage()) return;
    std::shared_ptr<LMDocument> d;
    // getBounds has to run before pixelSize is read: until then the pixel size is 0 by 0 and the
    // ratios below would divide by zero.
    if (!page->servingSource(d) || !atLeastOne(page->getBounds())) return;
    // Ready for the page fitted to the main screen; a closer look decodes finer.
    const plat::Screen screen = plat::Screen::main();
    const plat::Size full = page->pixelSize();
    const plat::Size fit{screen.frame().size.width * screen.backingScale(),
                         screen.frame().size.height * screen.backingScale()};
    // A 6000 x 4000 picture on a 1440 x 900 screen at scale 2 has fit 2880 x 1800, ratios 0.48 and
    // 0.45, so r is 0.45 and the target 2700 x 1800. The cap of 1.0 keeps small pictures from
    // being enlarged.
    const double r = std::min({1.0, fit.width / full.width, fit.height / full.height});
    page->loadImageReduced(lmimagepage::reductionFor(full, {full.width * r, full.height * r}));
  });
}

plat::Rect LMZIPPage::getBounds() {
  // This mutex is not recursive, so nothing called below may come back into this getBounds; the
  // stored rectangle is read through LMPage::getBounds instead.
  std::lock_guard<std::mutex> hold(boundsLock);
  const plat::Rect stored = LMPage::getBounds();
  if (stored.size.width > 0 && stored.size.height > 0) return stored;
  const double s = plat::Screen::main().backingScale();
  // The header tells the size; only a header that does not read costs a decode.
  std::optional<plat::ImageSource::Header> header;
  {
    // The inner block lets go of the raw bytes before the fallback, which reads them again to
    // decode.
    std::shared_ptr<LMDocument> d;
    std::shared_ptr<LMCompressDataEntry> e = servingSource(d) ? entry() : nullptr;
    std::optional<std::string> bytes = e ? e->data() : std::nullopt;
    if (bytes) header = plat::ImageSource::probe(*bytes);
  }
  double pixelsPerPoint = 0;
  if (header) {
    pixelWidth_ = header->pixelWidth, pixelHeight_ = header->pixelHeight;
    pixelsPerPoint = header->scale * s;
  } else {
    plat::ImageRef picture = loadImage();
    // Nothing is stored on failure, so the next call tries again.
    if (!picture) return stored;
    pixelWidth_ = picture->pixelWidth(), pixelHeight_ = picture->pixelHeight();
    pixelsPerPoint = picture->scale();
  }
  // Every platform image reads as upright.
  pageAngle_ = 0;
  sourceZoom_ = s;
  // Both branches give the same scale, because decodeEntry has already multiplied s into the
  // picture's. With s = 2 and a header scale of 1, 1200 pixels are 600 points, and the second
  // division makes the page 300 wide.
  pageWidth_ = pixelWidth_ / pixelsPerPoint / s;
  pageHeight_ = pixelHeight_ / pixelsPerPoint / s;
  pageOffsetX = pageOffsetY = 0;
  setBounds({0, 0, pageWidth_, pageHeight_});
  return LMPage::getBounds();
}

bool LMZIPPage::drawInContextBoundsTransformBounds(plat::GraphicsContext &context, plat::Rect bounds, plat::Rect) {
  std::shared_ptr<LMDocument> d;
  if (!servingSource(d) || !atLeastOne(getBounds())) return true;
  const int reduce = lmimagepage::reductionFor(pixelSize(), lmimagepage::shownPixels(context, bounds));
  lmimagepage::drawTile(context, loadImageReduced(reduce), bounds);
  return true;
}

std::shared_ptr<LMImage> LMZIPPage::getThumbnailImage(const std::shared_ptr<LMImage> &request) {
  std::shared_ptr<LMDocument> d;
  const plat::Rect b = getBounds();
  plat::Size size;
  // fitInto stands last because it fills size, which is used only when the whole test passes.
  if (!request || !servingSource(d) || !atLeastOne(b) || !lmimagepage::fitInto(b.size, request->maxSize(), size))
    return nullptr;
  return lmimagepage::renderInImageContext(size, [&](plat::GraphicsContext &context) {
    drawInContextBounds(context, {0, 0, size.width, size.height});
  });
}

bool LMZIPPage::printInContextPaperSize(plat::GraphicsContext &context, plat::Size) {
  std::shared_ptr<LMDocument> d;
  if (!servingSource(d) || !atLeastOne(getBounds())) return true;
  const plat::Rect clip = context.clipBoundingBox();
  context.setFillColor(plat::Color::white());
  context.fillRect(clip);
  plat::ImageRef picture =
      loadImageReduced(lmimagepage::reductionFor(pixelSize(), lmimagepage::shownPixels(context, clip)));
  if (!picture) return true;
  const plat::Size size = picture->size();
  const double w = size.width * shimkit::scale(*picture), h = size.height * shimkit::scale(*picture);
  // The smaller ratio fits the whole picture: a 300 x 200 picture in a 600 x 800 clip gives min(2,
  // 4) = 2.
  const double r = std::min(clip.size.width / w, clip.size.height / h);
  // An empty clip or a picture without area ends here, before the graphics state is saved, with
  // the white fill already done.
  if (!(r > 0) || !std::isfinite(r)) return true;
  const double dx = std::fabs(clip.size.width / r - w), dy = std::fabs(clip.size.height / r - h);
  context.saveGState();
  if (clip.origin.x != 0) context.translate(clip.origin.x, 0);
  if (clip.origin.y != 0) context.translate(0, clip.origin.y);
  // The gap is measured in picture units and multiplied back by r because scale comes after. In
  // the example above dy is 400 - 200 = 200, so the picture moves down the axis by 200 and leaves
  // 200 on both sides.
  context.translate(dx / 2 * r, dy / 2 * r);
  context.scale(r, r);
  context.drawImage(*picture, {0, 0, w, h});
  context.restoreGState();
  return true;
}

std::shared_ptr<LMImage> LMZIPPage::getPageImageWithBounds(plat::Rect) {
  std::shared_ptr<LMDocument> d;
  if (!servingSource(d) || !atLeastOne(getBounds())) return nullptr;
  plat::ImageRef picture = loadImage();
  return picture ? std::make_shared<LMImage>(shimkit::CGImage(*picture)) : nullptr;
}

plat::ImageRef LMZIPPage::getPageImage() {
  if (plat::ImageRef held = LMPictureCache::shared().find(pictureKey)) return held;
  // The first bounds come with the picture, as when they were read from it;
  // once known, nothing is decoded here.
  const plat::Rect known = LMPage::getBounds();
  if (known.size.width > 0 && known.size.height > 0) return nullptr;
  return atLeastOne(getBounds()) ? loadImage() : nullptr;
}

bool LMZIPPage::clearMemory() {
  // Bounds and pixel size stay, so the next draw can pick its reduction without reading the header
  // again.
  LMPictureCache::shared().remove(pictureKey);
  return true;
}
