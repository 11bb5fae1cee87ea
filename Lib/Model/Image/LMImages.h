// The per-document cache of annotation images: one image per image
// reference (key), each with the page numbers that show it. Pages leaving
// the rendering window, and page edits, drop their entries; an image goes
// with its last page. Keys of 0 are never stored.
//
// Threads: one lock around the cache's lookups and changes.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

class LMDocument;
class LMImage;

class LMImages {
public:
  std::shared_ptr<LMDocument> doc() const { return doc_.lock(); }
  void setDoc(const std::shared_ptr<LMDocument> &v) { doc_ = v; }

  // imageWithKey:pageNo: the key's image when the page is one of its pages.
  std::shared_ptr<LMImage> imageWithKeyPageNo(int key, int pageNo);
  // setImage:key:pageNo: a key keeps its first image; the page is listed.
  void setImageKeyPageNo(const std::shared_ptr<LMImage> &image, int key, int pageNo);
  // removeInvaliedRanderingPage: pages outside the rendering window (with
  // one page of tolerance each side) go; the argument is not used.
  void removeInvaliedRanderingPage(int);
  // removeRanderingBeforePage: the page and every later one go.
  void removeRanderingBeforePage(int pageNo);
  bool isValiedRanderingPage(int pageNo);
  // isValiedRanderingPage:maxPageNo:pageNo: NO while the document is closing
  // (or gone); with a bound set, min - 1 <= page <= max + 1.
  bool isValiedRanderingPageMaxPageNoPageNo(int minPageNo, int maxPageNo, int pageNo);
  // addPage:pageNo:key: lists the page under the key (a null list is made and
  // stored); YES when it was listed already.
  bool addPagePageNoKey(std::vector<int> *pages, int pageNo, int key);
  // hasPage:pageNo:key:
  bool hasPagePageNoKey(const std::vector<int> *pages, int pageNo, int key) const;

  // Copies, for tests and the document.
  std::map<int, std::shared_ptr<LMImage>> imageMap() const;
  std::map<int, std::vector<int>> pageMap() const;

private:
  void removeWhere(bool (*gone)(LMImages &, int page, int arg), int arg);

  std::weak_ptr<LMDocument> doc_;
  mutable std::recursive_mutex lock;
  std::map<int, std::shared_ptr<LMImage>> imageMap_;
  std::map<int, std::vector<int>> pageMap_;
};
