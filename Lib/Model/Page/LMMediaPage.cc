/*
 * Serves one picture as a page: its size becomes the page's bounds, and a scaled drawing of it
 * becomes the thumbnail. The base class asks its subclass for the picture and for the size to give
 * it, so video and audio differ only in those two answers. No picture is kept here; only the
 * bounds are, under their own lock.
 */
#include "Lib/Model/Page/LMMediaPage.h"

#include "Lib/Model/Document/LMMediaDocument.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMImagePageDraw.h"
#include "platform/media/MediaAsset.h"

LMMediaPage::LMMediaPage(const std::shared_ptr<LMDocument> &doc, int pageNo,
                         const std::shared_ptr<plat::MediaAsset> &asset)
    : LMPage(doc, pageNo), page(asset) {}

plat::Rect LMMediaPage::getBounds() {
  {
    plat::MutexLock hold(boundsLock);
    if (bounds.size.width != 0 || bounds.size.height != 0) return bounds;
  }
  // Fetched with the lock released, so a slow picture does not hold up setBounds; two first
  // callers may each fetch it.
  plat::ImageRef image = picture();
  if (!image) return {};
  plat::MutexLock hold(boundsLock);
  const plat::Size s = pictureSize(image);
  bounds = plat::Rect(0, 0, s.width, s.height);
  return bounds;
}

void LMMediaPage::setBounds(plat::Rect rect) {
  plat::MutexLock hold(boundsLock);
  bounds = rect;
}

plat::ImageRef LMMediaPage::getPageImage() { return picture(); }

std::shared_ptr<LMImage> LMMediaPage::getThumbnailImage(const std::shared_ptr<LMImage> &request) {
  if (!request) return nullptr;
  plat::ImageRef image = picture();
  plat::Size size;
  // The null test comes first because pictureSize reads through the image.
  if (!image || !lmimagepage::fitInto(pictureSize(image), request->maxSize(), size)) return nullptr;
  std::shared_ptr<LMImage> thumb = lmimagepage::renderInImageContext(size, [&](plat::GraphicsContext &context) {
    lmimagepage::drawTile(context, image, plat::Rect(0, 0, size.width, size.height));
  });
  if (thumb) thumb->setPageNo(pageNo());
  return thumb;
}

std::vector<std::shared_ptr<LMAnnotation>> LMMediaPage::getAnnotations() {
  // A list set on this page itself is not returned.
  if (std::shared_ptr<LMPage> master = masterPage()) return master->getAnnotations();
  return {};
}

plat::ImageRef LMVideoPage::picture() { return LMVideoDocument::frameAtOneSecond(asset()); }

plat::Size LMVideoPage::pictureSize(const plat::ImageRef &image) const {
  return {(double)image->pixelWidth(), (double)image->pixelHeight()};
}

plat::ImageRef LMAudioPage::picture() { return LMAudioDocument::artwork(asset()); }

plat::Size LMAudioPage::pictureSize(const plat::ImageRef &image) const { return image->size(); }
