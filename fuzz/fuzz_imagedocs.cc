// Hostile bytes through the picture documents as the player opens them: as
// an image archive (a comic book), a one-picture image list, a GIF or APNG
// document and a frame animation (archive bytes with their frame list). For
// the first pages of each: bounds, a thumbnail, a tile and a print; the
// background decodes run; the document closed, after which its pages draw
// nothing. Bounds must be finite and not negative, page counts must agree
// with the pages made.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "HeadlessPlatform.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMFrameAnimationDocument.h"
#include "Lib/Model/Document/LMGIFDocument.h"
#include "Lib/Model/Document/LMImagesDocument.h"
#include "Lib/Model/Document/LMZIPDocument.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMPage.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"
#include "platform/graphics/BitmapContext.h"

namespace {

// Pages examined per document and the largest drawing.
constexpr int maxPages = 3;
constexpr double maxSide = 64;

void check(bool ok) {
  if (!ok) std::abort();
}

bool sane(const plat::Rect &r) {
  return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
         std::isfinite(r.size.height) && r.size.width >= 0 && r.size.height >= 0;
}

void exercise(LMDocument &doc) {
  const int count = doc.getPageCount();
  check(count >= 0);
  check(std::isfinite(doc.duration()) && doc.duration() >= 0);
  for (int n = 1; n <= count && n <= maxPages; ++n) {
    std::shared_ptr<LMPage> page = doc.page(n);
    if (!page) continue;
    const plat::Rect b = page->getBounds();
    check(sane(b));
    auto request = std::make_shared<LMImage>(0, 0, 8, 24);
    request->setMaxSize({maxSide, maxSide});
    if (std::shared_ptr<LMImage> thumb = page->getThumbnailImage(request))
      check(thumb->width() <= maxSide && thumb->height() <= maxSide);
    const double w = std::min(b.size.width, maxSide), h = std::min(b.size.height, maxSide);
    if (auto context = plat::BitmapContext::create({w > 0 ? w : 8, h > 0 ? h : 8}, true, 1)) {
      page->drawInContextBounds(*context, {0, 0, w, h});
      page->printInContextPaperSize(*context, {w, h});
    }
    page->clearMemory();
  }
  plat::Platform::stepExecutor()->runAll();
  std::shared_ptr<LMPage> first = doc.page(1);
  doc.close();
  check(!doc.isOpened() && !doc.page(1));
  if (first) {
    auto context = plat::BitmapContext::create({8, 8}, true, 1);
    first->drawInContextBounds(*context, {0, 0, 8, 8});
    auto request = std::make_shared<LMImage>(0, 0, 8, 24);
    request->setMaxSize({8, 8});
    check(first->getThumbnailImage(request) == nullptr || !dynamic_cast<LMZIPDocument *>(&doc));
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  zzfuzz::startHeadless(zzfuzz::headlessRoot("fuzz_imagedocs"));
  auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char *>(data), size);
  auto config = std::make_shared<LMPageConfig>();

  auto archive = std::make_shared<LMZIPDocument>();
  archive->setPageConfig(config);
  archive->setData(bytes);
  archive->setPathExtension("cbz");
  archive->open();
  check(archive->isOpened() || archive->openErrorCode() == LMZIPDocument::openCodeNoPictures);
  exercise(*archive);

  auto list = std::make_shared<LMImagesDocument>();
  list->setData(bytes);
  list->open();
  check(list->getPageCount() == 1);
  exercise(*list);

  auto animation = std::make_shared<LMGIFDocument>();
  animation->setData(bytes);
  animation->open();
  if (animation->isOpened()) {
    check(animation->getPageCount() >= 1 && animation->frames().size() <= LMGIFDocument::maxFrames);
    check(animation->framePageStarts().size() == animation->frames().size());
  }
  LMGIFDocument::isAnimationData("input.png", bytes);
  exercise(*animation);

  auto frames = std::make_shared<LMFrameAnimationDocument>();
  frames->setData(bytes);
  frames->setPathExtension("zip");
  frames->open();
  exercise(*frames);
  return 0;
}
