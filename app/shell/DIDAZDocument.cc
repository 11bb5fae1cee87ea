/*
 * Wraps the player of one document and forwards questions and commands to it, with many answers
 * falling back to empty, zero or false when there is no player. Both factories create the player
 * but start no open; they only record the path that a later open reads. Title and address come
 * from the player once it has them, and from that path before. The last page read is kept outside
 * the document, in the user defaults, under a key made from the path, so it can be looked up
 * before anything is open.
 */
#include "app/shell/DIDAZDocument.h"

#include "Lib/Model/Bookmark/LMBookmark.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "Lib/lumPDFPlayer.h"
#include "app/shell/AppURL.h"
#include "platform/base/Paths.h"
#include "platform/base/UserDefaults.h"

std::shared_ptr<DIDAZDocument> DIDAZDocument::initWithURL(const std::string &url, const std::string &) {
  std::shared_ptr<DIDAZDocument> d(new DIDAZDocument);
  d->player_ = lumPDFPlayer::create();
  // A file URL is reduced to its plain path; an address of another scheme, or a file URL that
  // yields no path, stays whole in path_.
  std::optional<std::string> file = appurl::scheme(url) == "file" ? appurl::filePath(url) : std::nullopt;
  d->path_ = file ? *file : url;
  d->urlRemoveParam_ = appurl::removeQuery(url);
  return d;
}

std::shared_ptr<DIDAZDocument> DIDAZDocument::initWithPath(const std::string &path) {
  std::shared_ptr<DIDAZDocument> d(new DIDAZDocument);
  d->player_ = lumPDFPlayer::create();
  d->path_ = path;
  // Only an absolute path such as "/a/b.pdf" is turned into a file URL; anything else, a web
  // address for one, is taken as it stands.
  std::string url = !path.empty() && path[0] == '/' ? appurl::fileURL(path) : path;
  d->urlRemoveParam_ = appurl::removeQuery(url);
  return d;
}

std::string DIDAZDocument::documentURL() const {
  std::string opened = player_ ? player_->getOpenedPath() : std::string();
  const std::string &p = opened.empty() ? path_ : opened;
  if (p.starts_with("http") || p.starts_with("didaz")) return p;
  return appurl::fileURL(p);
}

std::string DIDAZDocument::docID() const { return player_ ? player_->getDocID() : std::string(); }

std::string DIDAZDocument::title() const {
  // A file name need not be UTF-8; a title must be.
  std::string t = player_ ? player_->getTitle() : std::string();
  if (!t.empty()) return lm::validUtf8(t);
  std::string opened = player_ ? player_->getOpenedPath() : std::string();
  const std::string &p = opened.empty() ? path_ : opened;
  if (p.starts_with("http")) return "Loading...";
  return lm::validUtf8(plat::Paths::lastComponent(p));
}

int DIDAZDocument::pageCount() const { return player_ ? player_->pageCount() : 0; }

bool DIDAZDocument::retryOpen(const std::string &password) {
  if (player_) player_->setPassword(password);
  return true;
}

bool DIDAZDocument::save() { return player_ && player_->save(player_->getPath()); }

std::string DIDAZDocument::saveFailureReason() const {
  return player_ ? player_->saveFailureReason() : std::string("the document is not open");
}

bool DIDAZDocument::writeToURL(const std::string &url) {
  std::optional<std::string> file = appurl::filePath(url);
  if (!file || !player_) return false;
  return player_->save(*file);
}

bool DIDAZDocument::allowsCopying() const { return player_ && player_->isCopyAble(); }
bool DIDAZDocument::allowsPrinting() const { return player_ && player_->isPrintAble(); }
bool DIDAZDocument::allowsSaving() const { return player_ && player_->isSaveAble(); }

void DIDAZDocument::bookMarkAdd(const std::shared_ptr<LMBookmark> &bookmark) {
  if (!player_ || !bookmark) return;
  int page = bookmark->pageNo();
  // The mark already on the page decides: if there is one, null is set and clears it, whatever the
  // given bookmark holds. bookMarkUpdate replaces the mark instead.
  player_->setBookmark(player_->getBookmark(page) ? nullptr : bookmark, page);
}

void DIDAZDocument::bookMarkUpdate(const std::shared_ptr<LMBookmark> &bookmark) {
  if (player_ && bookmark) player_->setBookmark(bookmark, bookmark->pageNo());
}

void DIDAZDocument::bookMarkDel(int pageNo) {
  if (player_) player_->setBookmark(nullptr, pageNo);
}

bool DIDAZDocument::haveBookMark(int pageNo) const { return player_ && player_->getBookmark(pageNo); }

std::shared_ptr<LMBookmark> DIDAZDocument::getBookMark(int pageNo) const {
  return player_ ? player_->getBookmark(pageNo) : nullptr;
}

int DIDAZDocument::bookMarkCount() const { return player_ ? player_->bookmarkCount() : 0; }

std::optional<std::vector<std::shared_ptr<LMBookmark>>> DIDAZDocument::bookMarks() const {
  if (!player_ || !player_->isOpened()) return std::nullopt;
  std::vector<std::shared_ptr<LMBookmark>> marks;
  // Pages count from 1, so the marks come out in page order; an open document without marks gives
  // an empty list, not nullopt.
  for (int page = 1; page <= player_->pageCount(); ++page)
    if (std::shared_ptr<LMBookmark> b = player_->getBookmark(page)) marks.push_back(std::move(b));
  return marks;
}

void DIDAZDocument::bookMarkClear() {
  for (int page = 1; player_ && page <= player_->pageCount(); ++page) player_->setBookmark(nullptr, page);
}

bool DIDAZDocument::bookMarkSave() { return player_ && player_->save({}); }

std::string DIDAZDocument::initPageNoKey(const std::string &path) { return lm::docID(path) + "_initPageNo"; }

int DIDAZDocument::initPageNo() {
  // 0 means the defaults have not been read yet, which works because page numbers start at 1.
  if (initPageNo_ != 0) return initPageNo_;
  std::int64_t stored = plat::UserDefaults::standard().integer(initPageNoKey(path_));
  // The range test comes before the cast, so a stored 0 or 3000000000 gives page 1 instead of a
  // bad int. The page count is not consulted, since the view asks for this page before the
  // document is open.
  initPageNo_ = stored > 0 && stored <= INT32_MAX ? static_cast<int>(stored) : 1;
  return initPageNo_;
}

void DIDAZDocument::setInitPageNo(int pageNo) {
  // With 10 pages and 3 cached, 7 is written to the defaults while 3 and 11 are not. Without a
  // player the count is 0, so nothing is written.
  if (pageNo > 0 && pageNo <= pageCount() && pageNo != initPageNo_) {
    plat::UserDefaults &defaults = plat::UserDefaults::standard();
    defaults.set(initPageNoKey(path_), plat::Value::int32(pageNo));
    defaults.synchronize();
  }
  initPageNo_ = pageNo;
}
