/*
 * Keeps an optional list of pictures and serves them as pages numbered from 1. The path, bytes and
 * path-list opens all end in one openWithArrayPassword, which closes the old state before it
 * stores the new list. listLock guards the list; an empty list still counts as opened, with 0
 * pages.
 */
#include "Lib/Model/Document/LMImagesDocument.h"

#include "Lib/Model/Page/LMImagesPage.h"

// Closing here, not in a base destructor, lets a virtual call still reach this class's
// releaseSource while the list exists.
LMImagesDocument::~LMImagesDocument() { close(); }

void LMImagesDocument::open() {
  if (isOpened()) return;
  if (!path().empty()) {
    open(path(), password());
  } else if (LMBytes bytes = data()) {
    openWithDataPassword(bytes, password());
  }
  // Four pictures give 12 seconds; with nothing opened the duration is 0.
  setRepeatCount(1);
  setDuration(getPageCount() * 3.0);
}

void LMImagesDocument::open(const std::string &pathA, const std::string &passwordA) {
  openWithArrayPassword(std::vector<LMImageObject>{LMImageObject(pathA)}, passwordA);
}

void LMImagesDocument::openWithDataPassword(const LMBytes &bytes, const std::string &passwordA) {
  std::vector<LMImageObject> one;
  if (bytes) one.emplace_back(bytes);
  openWithArrayPassword(std::move(one), passwordA);
}

bool LMImagesDocument::openWithArrayPassword(const std::vector<std::string> &paths, const std::string &passwordA) {
  openWithArrayPassword(std::vector<LMImageObject>(paths.begin(), paths.end()), passwordA);
  return true;
}

void LMImagesDocument::openWithArrayPassword(std::vector<LMImageObject> objects, const std::string &) {
  close();
  {
    std::lock_guard<std::mutex> hold(listLock);
    list = std::move(objects);
  }
  updateDocID();
}

bool LMImagesDocument::isOpened() const {
  std::lock_guard<std::mutex> hold(listLock);
  return list.has_value();
}

int LMImagesDocument::getPageCount() {
  std::lock_guard<std::mutex> hold(listLock);
  return list ? static_cast<int>(list->size()) : 0;
}

LMImageObject LMImagesDocument::imageObject(int pageNo) {
  std::lock_guard<std::mutex> hold(listLock);
  // Page 0 has to be refused before the subtraction below, which would wrap round to a huge index.
  if (!list || pageNo < 1 || static_cast<std::size_t>(pageNo) > list->size()) return {};
  return (*list)[static_cast<std::size_t>(pageNo) - 1];
}

std::shared_ptr<LMPage> LMImagesDocument::makePage(int pageNo) {
  return LMImagesPage::initWithDocumentPageNo(shared_from_this(), pageNo);
}

void LMImagesDocument::releaseSource() {
  // Declared before the lock and so destroyed after it: the old pictures are freed once listLock
  // is released.
  std::optional<std::vector<LMImageObject>> dropped;
  std::lock_guard<std::mutex> hold(listLock);
  dropped.swap(list);
}
