#include "Lib/Model/Document/LMNonPDFDocument.h"

#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "platform/base/Text.h"

void LMNonPDFDocument::open() {
  if (isOpened()) return;
  if (!path().empty()) {
    open(path(), password());
  } else {
    openWithDataPassword(data(), password());
    if (clearsDataAfterOpen()) setData(nullptr);
  }
}

void LMNonPDFDocument::close() {
  readyClosing();
  dropPages();
  releaseSource();
  setClosing(false);
}

void LMNonPDFDocument::dropPages() {
  std::map<int, std::shared_ptr<LMPage>> dropped;
  {
    std::lock_guard<std::recursive_mutex> hold(pageMapLock);
    dropped.swap(pageMap);
  }
  // The pages go outside the lock: their destructors may take locks of
  // their own.
}

std::shared_ptr<LMPage> LMNonPDFDocument::pageCachedOnly(int pageNo, bool cachedOnly) {
  if (!isOpened() || isInvaliedPage(pageNo)) return nullptr;
  std::lock_guard<std::recursive_mutex> hold(pageMapLock);
  auto found = pageMap.find(pageNo);
  if (found != pageMap.end()) return found->second;
  if (cachedOnly) return nullptr;
  std::shared_ptr<LMPage> made = makePage(pageNo);
  if (made) pageMap[pageNo] = made;
  return made;
}

plat::ImageRef LMNonPDFDocument::getPosterImage(plat::Size maxSize) { return firstPagePoster(maxSize); }

void LMNonPDFDocument::updateDocID() {
  // Bytes are named by their digest and a list by a fresh identifier: two
  // documents must not share notification names.
  if (!path().empty()) {
    setDocID(lm::docID(path()));
  } else if (LMBytes bytes = data()) {
    setDocID(plat::text::sha256Hex(*bytes));
  } else {
    setDocID(plat::text::uuid());
  }
}
