/*
 * Stores properties that page kinds share and hands them out as copies taken under a lock. The
 * annotation list has a recursive lock of its own; the other accessors here use the properties
 * lock. Each call locks for itself, so two properties set one after the other, such as the search
 * words and their hits, do not change in one atomic step. View, view host and document are held
 * weakly, and reading one gives a strong reference or null.
 */
#include "Lib/Model/Page/LMPage.h"

#include "Lib/Model/Document/LMDocument.h"

LMPage::LMPage(const std::shared_ptr<LMDocument> &document, int pageNo) : pageNo_(pageNo), doc_(document) {}

std::shared_ptr<LMPageView> LMPage::view() const {
  plat::MutexLock hold(properties);
  // Made under the lock so that setView cannot change the weak pointer midway; the result keeps
  // the view alive for the caller.
  return view_.lock();
}

void LMPage::setView(const std::shared_ptr<LMPageView> &v) {
  plat::MutexLock hold(properties);
  view_ = v;
}

std::shared_ptr<LMAnnotationViewHost> LMPage::annotationViewHost() const {
  plat::MutexLock hold(properties);
  return annotationViewHost_.lock();
}

void LMPage::setAnnotationViewHost(const std::shared_ptr<LMAnnotationViewHost> &v) {
  plat::MutexLock hold(properties);
  annotationViewHost_ = v;
}

std::vector<std::shared_ptr<LMAnnotation>> LMPage::getAnnotations() {
  plat::RecursiveMutexLock hold(annotationLock_);
  // A list never set reads as empty here; hasAnnotationList tells the two apart. The vector is a
  // copy, but its annotations are shared with the page.
  return annotations_.value_or(std::vector<std::shared_ptr<LMAnnotation>>{});
}

void LMPage::setAnnotations(std::vector<std::shared_ptr<LMAnnotation>> v) {
  plat::RecursiveMutexLock hold(annotationLock_);
  // Even an empty vector counts as a list, so hasAnnotationList then answers true.
  annotations_ = std::move(v);
}

bool LMPage::hasAnnotationList() const {
  plat::RecursiveMutexLock hold(annotationLock_);
  return annotations_.has_value();
}

std::vector<std::shared_ptr<LMAnnotation>> LMPage::root() const {
  plat::MutexLock hold(properties);
  return root_;
}

void LMPage::setRoot(std::vector<std::shared_ptr<LMAnnotation>> v) {
  plat::MutexLock hold(properties);
  root_ = std::move(v);
}

std::shared_ptr<LMDocument> LMPage::doc() const {
  plat::MutexLock hold(properties);
  return doc_.lock();
}

void LMPage::setDoc(const std::shared_ptr<LMDocument> &v) {
  plat::MutexLock hold(properties);
  doc_ = v;
}

std::shared_ptr<LMBookmark> LMPage::storedBookmark() const {
  plat::MutexLock hold(properties);
  return bookmark_;
}

void LMPage::storeBookmark(std::shared_ptr<LMBookmark> v) {
  plat::MutexLock hold(properties);
  bookmark_ = std::move(v);
}

std::vector<std::shared_ptr<LMTextSelection>> LMPage::getSearchedTextSelections() {
  plat::MutexLock hold(properties);
  return searched_;
}

void LMPage::setSearchedTextSelections(std::vector<std::shared_ptr<LMTextSelection>> v) {
  plat::MutexLock hold(properties);
  searched_ = std::move(v);
}

std::string LMPage::searchWords() const {
  plat::MutexLock hold(properties);
  return searchWords_;
}

void LMPage::setSearchWords(std::string v) {
  plat::MutexLock hold(properties);
  searchWords_ = std::move(v);
}

std::optional<std::vector<std::shared_ptr<LMTextSelection>>> LMPage::getTextParagraph() {
  plat::MutexLock hold(properties);
  return textParagraph_;
}

void LMPage::setTextParagraph(std::optional<std::vector<std::shared_ptr<LMTextSelection>>> v) {
  plat::MutexLock hold(properties);
  textParagraph_ = std::move(v);
}

// Takes no lock itself, as storedPageLabel does; an unset label and a stored empty one both read
// as empty text.
std::string LMPage::pageLabel() { return storedPageLabel().value_or(""); }

void LMPage::setPageLabel(std::string v) {
  plat::MutexLock hold(properties);
  pageLabel_ = std::move(v);
}

std::optional<std::string> LMPage::storedPageLabel() const {
  plat::MutexLock hold(properties);
  return pageLabel_;
}
