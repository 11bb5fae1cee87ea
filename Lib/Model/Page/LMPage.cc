#include "Lib/Model/Page/LMPage.h"

#include "Lib/Model/Document/LMDocument.h"

LMPage::LMPage(const std::shared_ptr<LMDocument> &document, int pageNo) : pageNo_(pageNo), doc_(document) {}

std::shared_ptr<LMPageView> LMPage::view() const {
  std::lock_guard<std::mutex> hold(properties);
  return view_.lock();
}

void LMPage::setView(const std::shared_ptr<LMPageView> &v) {
  std::lock_guard<std::mutex> hold(properties);
  view_ = v;
}

std::shared_ptr<LMAnnotationViewHost> LMPage::annotationViewHost() const {
  std::lock_guard<std::mutex> hold(properties);
  return annotationViewHost_.lock();
}

void LMPage::setAnnotationViewHost(const std::shared_ptr<LMAnnotationViewHost> &v) {
  std::lock_guard<std::mutex> hold(properties);
  annotationViewHost_ = v;
}

std::vector<std::shared_ptr<LMAnnotation>> LMPage::getAnnotations() {
  std::lock_guard<std::recursive_mutex> hold(annotationLock_);
  return annotations_.value_or(std::vector<std::shared_ptr<LMAnnotation>>{});
}

void LMPage::setAnnotations(std::vector<std::shared_ptr<LMAnnotation>> v) {
  std::lock_guard<std::recursive_mutex> hold(annotationLock_);
  annotations_ = std::move(v);
}

bool LMPage::hasAnnotationList() const {
  std::lock_guard<std::recursive_mutex> hold(annotationLock_);
  return annotations_.has_value();
}

std::vector<std::shared_ptr<LMAnnotation>> LMPage::root() const {
  std::lock_guard<std::mutex> hold(properties);
  return root_;
}

void LMPage::setRoot(std::vector<std::shared_ptr<LMAnnotation>> v) {
  std::lock_guard<std::mutex> hold(properties);
  root_ = std::move(v);
}

std::shared_ptr<LMDocument> LMPage::doc() const {
  std::lock_guard<std::mutex> hold(properties);
  return doc_.lock();
}

void LMPage::setDoc(const std::shared_ptr<LMDocument> &v) {
  std::lock_guard<std::mutex> hold(properties);
  doc_ = v;
}

std::shared_ptr<LMBookmark> LMPage::storedBookmark() const {
  std::lock_guard<std::mutex> hold(properties);
  return bookmark_;
}

void LMPage::storeBookmark(std::shared_ptr<LMBookmark> v) {
  std::lock_guard<std::mutex> hold(properties);
  bookmark_ = std::move(v);
}

std::vector<std::shared_ptr<LMTextSelection>> LMPage::getSearchedTextSelections() {
  std::lock_guard<std::mutex> hold(properties);
  return searched_;
}

void LMPage::setSearchedTextSelections(std::vector<std::shared_ptr<LMTextSelection>> v) {
  std::lock_guard<std::mutex> hold(properties);
  searched_ = std::move(v);
}

std::string LMPage::searchWords() const {
  std::lock_guard<std::mutex> hold(properties);
  return searchWords_;
}

void LMPage::setSearchWords(std::string v) {
  std::lock_guard<std::mutex> hold(properties);
  searchWords_ = std::move(v);
}

std::optional<std::vector<std::shared_ptr<LMTextSelection>>> LMPage::getTextParagraph() {
  std::lock_guard<std::mutex> hold(properties);
  return textParagraph_;
}

void LMPage::setTextParagraph(std::optional<std::vector<std::shared_ptr<LMTextSelection>>> v) {
  std::lock_guard<std::mutex> hold(properties);
  textParagraph_ = std::move(v);
}

std::string LMPage::pageLabel() { return storedPageLabel().value_or(""); }

void LMPage::setPageLabel(std::string v) {
  std::lock_guard<std::mutex> hold(properties);
  pageLabel_ = std::move(v);
}

std::optional<std::string> LMPage::storedPageLabel() const {
  std::lock_guard<std::mutex> hold(properties);
  return pageLabel_;
}
