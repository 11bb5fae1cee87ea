#include "Lib/Model/Page/LMZIPPage.h"

#include <cmath>

#include "Lib/Model/Document/LMPageObjectSource.h"
#include "Lib/Model/Document/Provider/CompressData/LMCompressDataProvider.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMImagePageDraw.h"
#include "Porter/Shimkit/UIImage.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/graphics/Screen.h"

namespace {

bool atLeastOne(const plat::Rect &b) { return b.size.width >= 1 && b.size.height >= 1; }

} // namespace

LMZIPPage::LMZIPPage(const std::shared_ptr<LMDocument> &doc, int pageNo) : LMPage(doc, pageNo) {}

std::shared_ptr<LMZIPPage> LMZIPPage::initWithDocumentPageNo(const std::shared_ptr<LMDocument> &doc, int pageNo) {
  auto *source = dynamic_cast<LMArchiveEntrySource *>(doc.get());
  if (!source || doc->closing()) return nullptr;
  std::shared_ptr<LMCompressDataEntry> entry = source->pageEntry(pageNo);
  if (!entry || !LMImage::IsImageFile(entry->name())) return nullptr;
  auto page = std::make_shared<LMZIPPage>(doc, pageNo);
  page->setEntry(entry);
  page->startBackgroundDecode();
  return page;
}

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
  std::lock_guard<std::mutex> hold(slot);
  return page_.lock();
}

void LMZIPPage::setEntry(const std::shared_ptr<LMCompressDataEntry> &entry) {
  std::lock_guard<std::mutex> hold(slot);
  page_ = entry;
}

bool LMZIPPage::hasImage() const {
  std::lock_guard<std::mutex> hold(slot);
  return image_ != nullptr;
}

plat::ImageRef LMZIPPage::decodeEntry() const {
  std::shared_ptr<LMDocument> d;
  if (!servingSource(d)) return nullptr;
  std::shared_ptr<LMCompressDataEntry> e = entry();
  if (!e) return nullptr;
  std::optional<std::string> bytes = e->data();
  ++decodes_;
  plat::ImageRef decoded = bytes ? shimkit::imageWithData(*bytes, plat::Screen::main().backingScale()) : nullptr;
  if (bytes && !decoded) plat::log::warning("archive entry " + e->name() + " holds no picture that decodes");
  return decoded;
}

plat::ImageRef LMZIPPage::loadImage() {
  {
    std::lock_guard<std::mutex> hold(slot);
    if (image_) return image_;
  }
  plat::ImageRef decoded = decodeEntry();
  if (!decoded) return nullptr;
  std::lock_guard<std::mutex> hold(slot);
  image_ = decoded;
  return decoded;
}

void LMZIPPage::startBackgroundDecode() {
  std::weak_ptr<LMPage> weak = weak_from_this();
  plat::Dispatch::global(plat::Qos::Background)->async([weak] {
    std::shared_ptr<LMZIPPage> page = std::static_pointer_cast<LMZIPPage>(weak.lock());
    if (!page || page->hasImage()) return;
    std::shared_ptr<LMDocument> d;
    if (!page->servingSource(d)) return;
    page->loadImage();
  });
}

plat::Rect LMZIPPage::getBounds() {
  std::lock_guard<std::mutex> hold(boundsLock);
  const plat::Rect stored = LMPage::getBounds();
  if (stored.size.width > 0 && stored.size.height > 0) return stored;
  plat::ImageRef picture = loadImage();
  if (!picture) return stored;
  // Every platform image reads as upright.
  const plat::Size size = picture->size();
  pageAngle_ = 0;
  const double s = plat::Screen::main().backingScale();
  sourceZoom_ = s;
  pageWidth_ = size.width / s;
  pageHeight_ = size.height / s;
  pageOffsetX = pageOffsetY = 0;
  setBounds({0, 0, pageWidth_, pageHeight_});
  return LMPage::getBounds();
}

bool LMZIPPage::drawInContextBoundsTransformBounds(plat::GraphicsContext &context, plat::Rect bounds, plat::Rect) {
  std::shared_ptr<LMDocument> d;
  if (!servingSource(d) || !atLeastOne(getBounds())) return true;
  lmimagepage::drawTile(context, loadImage(), bounds);
  return true;
}

std::shared_ptr<LMImage> LMZIPPage::getThumbnailImage(const std::shared_ptr<LMImage> &request) {
  std::shared_ptr<LMDocument> d;
  const plat::Rect b = getBounds();
  plat::Size size;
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
  plat::ImageRef picture = loadImage();
  if (!picture) return true;
  const plat::Size size = picture->size();
  const double w = size.width * shimkit::scale(*picture), h = size.height * shimkit::scale(*picture);
  const double r = std::min(clip.size.width / w, clip.size.height / h);
  if (!(r > 0) || !std::isfinite(r)) return true;
  const double dx = std::fabs(clip.size.width / r - w), dy = std::fabs(clip.size.height / r - h);
  context.saveGState();
  if (clip.origin.x != 0) context.translate(clip.origin.x, 0);
  if (clip.origin.y != 0) context.translate(0, clip.origin.y);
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
  {
    std::lock_guard<std::mutex> hold(slot);
    if (image_) return image_;
  }
  getBounds();
  std::lock_guard<std::mutex> hold(slot);
  return image_;
}

bool LMZIPPage::clearMemory() {
  std::lock_guard<std::mutex> hold(slot);
  image_.reset();
  return true;
}
