// The PDF page drawn into a context: tiles at the current zoom, the
// background annotations under them, and printing (with the annotations
// the file prints).
#include <cmath>
#include <cstring>
#include <vector>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "facade/DiDAZZezevo_lib.h"

namespace {

// A clip box that can be drawn into.
bool drawable(const plat::Rect &k) {
  return std::isfinite(k.origin.x) && std::isfinite(k.origin.y) && std::isfinite(k.size.width) &&
         std::isfinite(k.size.height) && k.size.width != 0 && k.size.height != 0;
}

const plat::Color opaqueWhite = plat::Color::gray(1, 1);

} // namespace

// The context runs y down over the page view, so the view's rectangle is not
// needed to turn the tile upright.
bool LMZPDFPage::drawInContextBoundsTransformBounds(plat::GraphicsContext &context, plat::Rect /*bounds*/,
                                                    plat::Rect transformBounds) {
  if (isClosing()) return true;
  const plat::Rect k = context.clipBoundingBox();
  if (!drawable(k)) return true;
  DiDAZZezevo_lib *engine = renderEngine();
  std::shared_ptr<LMDocument> d = doc();
  // The zoom is exact, also for zoomed tiles: a whole-pixel width would
  // draw a page that is not a whole number of points wide a little small and
  // stretch it back over the tile, blurred, with its tile edges off the
  // pixel grid.
  const double width = transformBounds.size.width;
  const double zoomPercent = pageWidth() > 0 ? width / pageWidth() * 100 : 0;
  plat::Rect pixels =
      zoomPercent > 0 && std::isfinite(zoomPercent) ? boundsAccuracyRectZoom(k, zoomPercent) : plat::Rect{};
  if (pixels.size.height < 1) pixels.size.height = 1;

  context.setFillColor(opaqueWhite);
  context.fillRect(k);

  std::shared_ptr<LMImage> image;
  if (needDisplayTile()) {
    // Skipped: the view draws the page again.
  } else if (!isValiedRanderingPage().value_or(false)) {
    setNeedDisplayTile(true);
  } else if (engine && zoomPercent > 0 && std::isfinite(zoomPercent)) {
    // The tile's pixels, kept inside the zoomed page (as the main object
    // knows it): a tile over the page's edge draws what lies on the page.
    DiDAZZezevo_lib *geometry = parse ? parse : engine;
    const double pageW = geometry->GetZoomedPageWidth(pageNo(), zoomPercent);
    const double pageH = geometry->GetZoomedPageHeight(pageNo(), zoomPercent);
    const double x = std::max(0.0, pixels.origin.x), y = std::max(0.0, pixels.origin.y);
    const double w = std::min(pixels.origin.x + pixels.size.width, pageW) - x;
    const double h = std::min(pixels.origin.y + pixels.size.height, pageH) - y;
    const auto width = static_cast<std::uint64_t>(static_cast<float>(w > 0 ? w : 0));
    const auto height = static_cast<std::uint64_t>(static_cast<float>(h > 0 ? h : 0));
    const int clone = width && height ? makeClone(engine) : 0;
    if (!width || !height) {
      // Nothing of the page under the tile.
    } else if (!isValiedRanderingPage().value_or(false)) {
      engine->RemoveRendererClone(clone);
      setNeedDisplayTile(true);
    } else {
      image = std::make_shared<LMImage>(width, height, 8, 24);
      int result = 0;
      if (image->buffer()) {
        result = engine->RenderPageSlice(pageNo(), zoomPercent, static_cast<int>(x), static_cast<int>(y),
                                         static_cast<int>(width), static_cast<int>(height), image->buffer(),
                                         static_cast<int>(image->bytesPerRow()), 1, 0, PagePiceAbortCheckCbk, this, 0,
                                         clone);
        ++engineRenders_;
      }
      isRendered_ = true;
      engine->RemoveRendererClone(clone);
      // A slice the engine rejected or cut short would show its zeroes as
      // black: the tile stays white and is drawn again.
      if (result != 1) {
        image.reset();
        setNeedDisplayTile(true);
      } else if (!isValiedRanderingPage().value_or(false)) {
        setNeedDisplayTile(true);
      }
      if (image) {
        // Where the slice lies in the tile, in bounds space.
        const double scale = (pixels.size.width > 0 ? k.size.width / pixels.size.width : 1);
        const plat::Rect target{k.origin.x + (x - pixels.origin.x) * scale, k.origin.y + (y - pixels.origin.y) * scale,
                                static_cast<double>(width) * scale, static_cast<double>(height) * scale};
        image->setConfig(d ? d->getPageConfig() : nullptr);
        image->createImage();
        if (plat::ImageRef copy = image->copyImage()) context.drawImage(*copy, target);
      }
    }
  }
  // Without an image the white fill stands.
  drawAnnotationsInContextBounds(context, context.clipBoundingBox());
  return true;
}

void LMZPDFPage::drawAnnotationsInContextBounds(plat::GraphicsContext &context, plat::Rect rect) {
  if (isClosing()) return;
  const std::vector<std::shared_ptr<LMAnnotation>> snapshot = getAnnotations();
  for (const std::shared_ptr<LMAnnotation> &a : snapshot) {
    if (a && a->isBackgroundLayer()) a->drawInContextBounds(context, rect);
  }
}

bool LMZPDFPage::printInContextPaperSize(plat::GraphicsContext &context, plat::Size) {
  if (isClosing()) return true;
  const plat::Rect k = context.clipBoundingBox();
  if (!drawable(k)) return true;
  const plat::Rect b = getBounds();
  // The main object holds the session's edits (annotations added, moved or
  // filled in); the page object reads the file as it was opened.
  DiDAZZezevo_lib *engine = parse ? parse : renderEngine();
  context.setFillColor(opaqueWhite);
  context.fillRect(k);
  if (!engine || !(b.size.width > 0 && b.size.height > 0)) return true;
  const double zoomPercent = std::min(k.size.width / b.size.width, k.size.height / b.size.height) * 200;
  plat::Rect pixels = boundsAccuracyRectZoom(b, zoomPercent);
  if (pixels.size.height < 1) pixels.size.height = 1;
  if (!(pixels.size.width >= 1)) return true;
  auto image = std::make_shared<LMImage>(static_cast<std::uint64_t>(pixels.size.width),
                                         static_cast<std::uint64_t>(pixels.size.height), 8, 24);
  if (!image->buffer()) return true;
  const int clone = makeClone(engine);
  // The paper shows what the file marks for printing: annotations with the
  // Print flag (form fields with their values among them), never hidden
  // ones; the screen's annotation views take no part.
  const int result = engine->RenderPage(pageNo(), zoomPercent, image->buffer(), static_cast<int>(image->bytesPerRow()),
                                        static_cast<int>(image->width()), static_cast<int>(image->height()), 0, 0,
                                        nullptr, nullptr, renderAnnotsPrinted, clone);
  ++engineRenders_;
  engine->RemoveRendererClone(clone);
  if (result != 1) std::memset(image->buffer(), 0xff, static_cast<std::size_t>(image->size()));
  std::shared_ptr<LMDocument> d = doc();
  image->setConfig(d ? d->getPageConfig() : nullptr);
  image->createImage();
  plat::ImageRef bitmap = image->image();
  if (!bitmap) return true;

  // Fitted into the clip and centred, the bitmap itself (no black and white).
  const double w = static_cast<double>(image->width()), h = static_cast<double>(image->height());
  const double fit = std::min(k.size.width / w, k.size.height / h);
  const double dx = std::fabs(k.size.width / fit - w), dy = std::fabs(k.size.height / fit - h);
  context.saveGState();
  if (k.origin.x != 0) context.translate(k.origin.x, 0);
  if (k.origin.y != 0) context.translate(0, k.origin.y);
  context.translate((dx * 0.5 - pixels.origin.x) * fit, (dy * 0.5 - pixels.origin.y) * fit);
  context.scale(fit, fit);
  context.drawImage(*bitmap, {pixels.origin.x, pixels.origin.y, w, h});
  context.restoreGState();
  return true;
}
