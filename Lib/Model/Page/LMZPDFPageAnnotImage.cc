// The PDF page's annotation images: from the host, from the page rendered
// with its annotations, or from the annotation's appearance rendered alone;
// blank appearances remembered; images kept in the document's cache. Also
// an annotation's rectangle in bounds space and an image XObject as JPEG.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMAnnotImageSize.h"
#include "Lib/Model/Page/LMAnnotPageLock.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Page/LMZoomUnits.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/Log.h"
#include "platform/graphics/Image.h"

namespace {

// Bytes of an image stream read for export at a time, and at most: an
// image larger than an image may hold is not read.
constexpr int exportBlock = 40960;
constexpr std::uint64_t maxExportBytes = plat::Image::maxPixels * 8;

// The annotation's opacity raised to 1 for a render and put back after,
// unless the annotation is a static image. Writing the opacity hands the
// annotation to the writer and makes its appearance anew, so an opaque
// one is left alone: showing it must not replace its own appearance.
class FullOpacity {
public:
  FullOpacity(DiDAZZezevo_lib *engine, int index, bool keep) : engine(keep ? nullptr : engine), index(index) {
    if (!this->engine) return;
    before = this->engine->Annot_GetTransparency(index);
    if (!(before < 1)) {
      this->engine = nullptr;
      return;
    }
    this->engine->Annot_SetTransparency(index, 1);
  }
  ~FullOpacity() {
    if (engine) engine->Annot_SetTransparency(index, before);
  }
  FullOpacity(const FullOpacity &) = delete;
  FullOpacity &operator=(const FullOpacity &) = delete;

private:
  DiDAZZezevo_lib *engine;
  int index;
  double before = 1;
};

} // namespace

std::optional<plat::Rect> LMZPDFPage::getBoundsAnnoation(const std::shared_ptr<LMAnnotation> &annotation) {
  if (isClosing() || !parse || !annotation) return plat::Rect{};
  LMAnnotPageLock lock = LMAnnotPageLock::nested(parse, pageNo());
  if (!lock.ok()) return plat::Rect{};
  return annotationRectInBounds(annotation->index());
}

plat::Rect LMZPDFPage::annotationRectInBounds(int index) {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (!parse->Annot_GetRect(index, &x1, &y1, &x2, &y2, 0)) return {};
  const double z = document()->sourceZoom() > 0 ? document()->sourceZoom() : 1;
  const double milliPercent = lmzoom::boundsMilliPercent(z);
  const GPoint a = parse->PG2DP(pageNo(), milliPercent, TFPoint{x1, y1});
  const GPoint b = parse->PG2DP(pageNo(), milliPercent, TFPoint{x2, y2});
  const double ax = a.x / 1000.0, ay = a.y / 1000.0, bx = b.x / 1000.0, by = b.y / 1000.0;
  return {std::min(ax, bx), std::min(ay, by), std::fabs(bx - ax), std::fabs(by - ay)};
}

std::shared_ptr<LMImage> LMZPDFPage::getAnnotationAppearImageBoundsScale(const std::shared_ptr<LMAnnotation> &a,
                                                                         plat::Rect bounds, double scale) {
  if (!a || isClosing() || !parse) return nullptr;
  std::shared_ptr<LMZPDFDocument> d = document();
  const bool parseOnly = d->parseOnlyOpen();
  const bool completionN1 = a->isComplationAppearance() && a->appearanceName() == "N1";
  if (!parseOnly) {
    if (a->blinkImage()) return nullptr;
    if (!completionN1) {
      if (std::shared_ptr<LMImage> cached = d->imagePageNo(a->imageRef(), pageNo())) return cached;
    }
  }
  DiDAZZezevo_lib *engine = parse;
  // A widget's appearance follows the values typed in this session, which
  // only the main object knows.
  if (a->isStaticImage() && !a->isWidget()) {
    if (corePage() && page) {
      engine = page;
    } else if (thumb) {
      engine = thumb;
    }
  }
  const int clone = makeClone(engine);
  if (!isValiedRanderingPage().value_or(false)) {
    engine->RemoveRendererClone(clone);
    return nullptr;
  }
  const double z = d->sourceZoom() > 0 ? d->sourceZoom() : 1;
  const double imageScale = d->annotationImageScale() > 0 ? d->annotationImageScale() : 1;
  std::shared_ptr<LMImage> image;
  bool rendered = false, cacheable = true;
  {
    LMAnnotPageLock lock = LMAnnotPageLock::nested(engine, pageNo());
    if (lock.ok()) {
      // The host's own image for an annotation comes through the
      // annotation delegate, which the annotation views bring.
      if (!rendered && (a->isTextSelectionPath() || a->pageImageRendering())) {
        const double zoomPercent = lmzoom::zoomPercentOfScale(z * scale);
        const plat::Rect p = boundsAccuracyRectZoom(bounds, zoomPercent);
        if (p.size.width >= 1 && p.size.height >= 1) {
          image = std::make_shared<LMImage>(static_cast<std::uint64_t>(p.size.width),
                                            static_cast<std::uint64_t>(p.size.height), 8, 24);
          if (image->buffer()) {
            FullOpacity full(engine, a->index(), a->isStaticImage());
            engine->RenderPageSlice(pageNo(), zoomPercent, static_cast<int>(p.origin.x), static_cast<int>(p.origin.y),
                                    static_cast<int>(image->width()), static_cast<int>(image->height()),
                                    image->buffer(), static_cast<int>(image->bytesPerRow()), 1, 0, AnnotAbortCheckCbk,
                                    this, 1, clone);
            ++engineRenders_;
            rendered = true;
          }
        }
        cacheable = false;
      } else if (!rendered) {
        // The rectangle of this engine's list, so a thumbnail or page
        // engine is asked about its own.
        DiDAZZezevo_lib *saved = parse;
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        plat::Rect r;
        if (engine->Annot_GetRect(a->index(), &x1, &y1, &x2, &y2, 0)) {
          const double milliPercent = lmzoom::boundsMilliPercent(z);
          const GPoint p1 = saved->PG2DP(pageNo(), milliPercent, TFPoint{x1, y1});
          const GPoint p2 = saved->PG2DP(pageNo(), milliPercent, TFPoint{x2, y2});
          r = {std::min(p1.x, p2.x) / 1000.0, std::min(p1.y, p2.y) / 1000.0, std::abs(p2.x - p1.x) / 1000.0,
               std::abs(p2.y - p1.y) / 1000.0};
        }
        const bool hasImage = a->imageRef() != 0;
        std::optional<LMAnnotImagePlan> plan =
            LMAnnotImagePlanFor(r, hasImage ? a->imageWidth() : 0, hasImage ? a->imageHeight() : 0,
                                a->getBounds().size.width, z, imageScale);
        if (plan) {
          image = std::make_shared<LMImage>(plan->width, plan->height, 8, 32);
          image->setNeedImageTrim(plan->trim);
          if (image->buffer()) {
            FullOpacity full(engine, a->index(), a->isStaticImage());
            const std::string state = a->appearanceName();
            engine->RenderAnnot(pageNo(), a->refNo(), plan->zoom, image->buffer(),
                                static_cast<int>(image->bytesPerRow()), plan->width, plan->height, 32, 1,
                                AnnotAbortCheckCbk, this, state.empty() ? nullptr : state.c_str(), 0, clone);
            ++engineRenders_;
            rendered = true;
          }
        }
      }
    }
  }
  engine->RemoveRendererClone(clone);
  if (!rendered || !image || !isValiedRanderingPage().value_or(false)) return nullptr;
  if (!parseOnly && !a->isComplationAppearance() && image->isBlank()) {
    // A widget drawn blank gets an appearance once a value is typed in.
    if (!a->isWidget()) a->setBlinkImage(true);
    return nullptr;
  }
  image->setConfig(d->getPageConfig());
  image->createImage();
  image->copyImage();
  if (!parseOnly && !a->blinkImage() && cacheable && !completionN1)
    d->setImageRefNoPageNo(image, a->imageRef(), pageNo());
  return image;
}

std::optional<std::string> LMZPDFPage::getImageAppearanceFilter(int objectNumber,
                                                                const std::optional<std::string> &filter) {
  if (isClosing() || !parse) return std::nullopt;
  const bool decoded = filter && *filter != "dctdecode";
  const int stream = parse->Image_GetStream(objectNumber, decoded ? 1 : 0);
  if (!stream) return std::nullopt;
  std::string data;
  std::vector<unsigned char> block(exportBlock);
  bool tooLarge = false;
  for (int n; (n = parse->Stream_GetData(stream, block.data(), exportBlock)) > 0;) {
    if (data.size() + static_cast<std::size_t>(n) > maxExportBytes) {
      tooLarge = true;
      break;
    }
    data.append(reinterpret_cast<const char *>(block.data()), static_cast<std::size_t>(n));
  }
  parse->Stream_Delete(stream);
  if (tooLarge) {
    plat::log::warning("image stream too large to export");
    return std::nullopt;
  }
  plat::ImageRef image = plat::Image::decode(data);
  int width = 0, height = 0, bpp = 0;
  if (!image && !data.empty() && parse->Image_GetSize(objectNumber, &width, &height, &bpp) && width && height && bpp) {
    if (std::optional<LMRawImageLayout> layout = LMRawImageLayoutFor(width, height, bpp, data.size())) {
      if (layout->bytesPerPixel == 3) {
        image = plat::Image::fromPixels(width, height, plat::PixelLayout::Rgb,
                                        reinterpret_cast<const std::uint8_t *>(data.data()), layout->bytesPerRow);
      } else {
        // RGB with a padding byte: the padding is dropped.
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
        for (int y = 0; y < height; ++y) {
          const auto *row = reinterpret_cast<const std::uint8_t *>(data.data()) + y * layout->bytesPerRow;
          for (int x = 0; x < width; ++x) {
            std::memcpy(&rgb[(static_cast<std::size_t>(y) * width + x) * 3], row + x * 4, 3);
          }
        }
        image = plat::Image::fromPixels(width, height, plat::PixelLayout::Rgb, rgb.data(),
                                        static_cast<std::size_t>(width) * 3);
      }
    } else {
      plat::log::printf(plat::LogLevel::Warning, "image %d: %d x %d at %d bits a pixel does not fit %zu bytes",
                        objectNumber, width, height, bpp, data.size());
    }
  }
  return image ? image->jpegData(1.0) : std::nullopt;
}
