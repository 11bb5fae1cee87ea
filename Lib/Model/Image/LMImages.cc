/*
 * Keeps two maps under the same keys, one to the image and one to the pages that show it, and
 * changes them under one lock. Storing fills both, and a lookup answers only when the page is
 * listed for the key. Both removals hand a page test to one shared sweep, which drops an image
 * with its last page. The rendering window is asked of the document, which is held weakly.
 */
#include "Lib/Model/Image/LMImages.h"

#include <algorithm>

#include "Lib/Model/Document/LMDocument.h"

std::shared_ptr<LMImage> LMImages::imageWithKeyPageNo(int key, int pageNo) {
  if (key == 0) return nullptr;
  std::lock_guard<std::recursive_mutex> hold(lock);
  auto pages = pageMap_.find(key);
  auto image = imageMap_.find(key);
  if (pages == pageMap_.end() || image == imageMap_.end()) return nullptr;
  return hasPagePageNoKey(&pages->second, pageNo, key) ? image->second : nullptr;
}

void LMImages::setImageKeyPageNo(const std::shared_ptr<LMImage> &image, int key, int pageNo) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  // emplace leaves a key that is already present alone, so a second image for key 12 is ignored
  // while its page is still listed.
  imageMap_.emplace(key, image);
  auto pages = pageMap_.find(key);
  addPagePageNoKey(pages == pageMap_.end() ? nullptr : &pages->second, pageNo, key);
}

bool LMImages::addPagePageNoKey(std::vector<int> *pages, int pageNo, int key) {
  // setImageKeyPageNo already holds this lock when it calls here, so the mutex has to be
  // recursive.
  std::lock_guard<std::recursive_mutex> hold(lock);
  if (!pages) pages = &pageMap_[key];
  if (std::find(pages->begin(), pages->end(), pageNo) != pages->end()) return true;
  pages->push_back(pageNo);
  return false;
}

bool LMImages::hasPagePageNoKey(const std::vector<int> *pages, int pageNo, int) const {
  return pages && std::find(pages->begin(), pages->end(), pageNo) != pages->end();
}

bool LMImages::isValiedRanderingPageMaxPageNoPageNo(int minPageNo, int maxPageNo, int pageNo) {
  std::shared_ptr<LMDocument> d = doc();
  if (!d || d->closing()) return false;
  // With bounds 5 and 7, pages 4 to 8 pass and page 9 does not.
  if (minPageNo != 0 || maxPageNo != 0) return minPageNo - 1 <= pageNo && pageNo <= maxPageNo + 1;
  return true;
}

bool LMImages::isValiedRanderingPage(int pageNo) {
  std::shared_ptr<LMDocument> d = doc();
  if (!d) return false;
  return isValiedRanderingPageMaxPageNoPageNo(d->renderingRangeMinPageNo(), d->renderingRangeMaxPageNo(), pageNo);
}

void LMImages::removeWhere(bool (*gone)(LMImages &, int page, int arg), int arg) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  std::vector<int> emptied;
  for (auto &[key, pages] : pageMap_) {
    pages.erase(std::remove_if(pages.begin(), pages.end(), [&](int page) { return gone(*this, page, arg); }),
                pages.end());
    // Erasing from the map here would invalidate the iterator the loop stands on, so the keys wait
    // until it ends.
    if (pages.empty()) emptied.push_back(key);
  }
  for (int key : emptied) {
    pageMap_.erase(key);
    imageMap_.erase(key);
  }
}

void LMImages::removeInvaliedRanderingPage(int) {
  // Once the document is gone or closing no page passes the test, and this empties the cache.
  removeWhere([](LMImages &self, int page, int) { return !self.isValiedRanderingPage(page); }, 0);
}

void LMImages::removeRanderingBeforePage(int pageNo) {
  removeWhere([](LMImages &, int page, int from) { return page >= from; }, pageNo);
}

std::map<int, std::shared_ptr<LMImage>> LMImages::imageMap() const {
  std::lock_guard<std::recursive_mutex> hold(lock);
  return imageMap_;
}

std::map<int, std::vector<int>> LMImages::pageMap() const {
  std::lock_guard<std::recursive_mutex> hold(lock);
  return pageMap_;
}
