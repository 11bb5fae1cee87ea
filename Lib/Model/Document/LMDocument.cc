/*
 * Gives document kinds their shared loading counter, notification names, page-range check and
 * first-page poster.
 */
#include "Lib/Model/Document/LMDocument.h"

#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "platform/base/Log.h"

void LMDocument::startLoading() {
  int count;
  {
    std::lock_guard<std::mutex> hold(objectLock_);
    // Copied under the lock, so the logged number is the one this call produced even when calls
    // overlap.
    count = ++loading_;
  }
  plat::log::printf(plat::LogLevel::Debug, "startLoading loading count = %d", count);
}

void LMDocument::endLoading() {
  int count;
  {
    std::lock_guard<std::mutex> hold(objectLock_);
    count = --loading_;
  }
  plat::log::printf(plat::LogLevel::Debug, "endLoading loading count = %d", count);
}

std::string LMDocument::postName(const std::string &base) const {
  const std::string id = docID();
  // Without an identifier the base is dropped, so such documents share one fallback name.
  if (id.empty()) {
    plat::log::warning(lmnote::kPostNameError);
    return lmnote::kPostNameError;
  }
  return base + id;
}

// With 5 pages, 0 and 6 are invalid; an empty document has no valid page.
bool LMDocument::isInvaliedPage(int pageNo) { return pageNo <= 0 || pageNo > getPageCount(); }

plat::ImageRef LMDocument::firstPagePoster(plat::Size maxSize) {
  std::shared_ptr<LMPage> first = page(1);
  if (!first) return nullptr;
  auto request = std::make_shared<LMImage>(0, 0, 8, 24);
  request->setMaxSize(maxSize);
  std::shared_ptr<LMImage> thumbnail = first->getThumbnailImage(request);
  return thumbnail ? thumbnail->copyImage() : nullptr;
}
