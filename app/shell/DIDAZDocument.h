// The application's model of one open document: it owns the document's
// player façade, knows where the document comes from (a file path or a web
// address), carries the configuration and password of the next open,
// remembers the last page read across launches (user defaults) and offers
// bookmarks, permissions, title and saving. Made on a background queue by
// the window controller, then used on the main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

class Document;
class LMBookmark;
class LMPageConfig;
class lumPDFPlayer;

class DIDAZDocument {
public:
  // urlRemoveParam is the URL without its query; the origin is not used.
  static std::shared_ptr<DIDAZDocument> initWithURL(const std::string &url, const std::string &originURL = {});
  // A local path, or the whole address of an http or https document.
  static std::shared_ptr<DIDAZDocument> initWithPath(const std::string &path);

  const std::shared_ptr<lumPDFPlayer> &player() const { return player_; }
  void setPlayer(std::shared_ptr<lumPDFPlayer> p) { player_ = std::move(p); }
  const std::shared_ptr<LMPageConfig> &config() const { return config_; }
  void setConfig(std::shared_ptr<LMPageConfig> c) { config_ = std::move(c); }
  const std::string &path() const { return path_; }
  const std::string &urlRemoveParam() const { return urlRemoveParam_; }
  const std::string &password() const { return password_; }
  void setPassword(std::string p) { password_ = std::move(p); }
  std::shared_ptr<Document> doc() const { return doc_.lock(); }
  void setDoc(const std::shared_ptr<Document> &d) { doc_ = d; }

  // The opened path, else path: a URL for web and "didaz" addresses, else a file URL.
  std::string documentURL() const;
  std::string docID() const;
  // The player's title, else "Loading..." for a web address, else the file name.
  std::string title() const;
  bool isOpened() const { return true; }
  bool isFastOpened() const { return false; }
  int pageCount() const;

  bool retryOpen(const std::string &password);
  // In place. False when the player did not write.
  bool save();
  // Why the last save or write failed ("" when it did not).
  std::string saveFailureReason() const;
  // A copy at a file URL; false for any other URL or when nothing was written.
  bool writeToURL(const std::string &url);

  bool allowsCopying() const;
  bool allowsPrinting() const;
  bool allowsSaving() const;

  // Adding on a marked page takes the mark off.
  void bookMarkAdd(const std::shared_ptr<LMBookmark> &bookmark);
  void bookMarkUpdate(const std::shared_ptr<LMBookmark> &bookmark);
  void bookMarkDel(int pageNo);
  bool haveBookMark(int pageNo) const;
  std::shared_ptr<LMBookmark> getBookMark(int pageNo) const;
  int bookMarkCount() const;
  // Nothing while no document is open.
  std::optional<std::vector<std::shared_ptr<LMBookmark>>> bookMarks() const;
  void bookMarkClear();
  bool bookMarkSave();

  // The last page read (1 when none was stored); cached.
  int initPageNo();
  // Stored when within the page count and new; cached in every case.
  void setInitPageNo(int pageNo);
  // The user-defaults key of a document path.
  static std::string initPageNoKey(const std::string &path);

private:
  DIDAZDocument() = default;

  std::shared_ptr<lumPDFPlayer> player_;
  std::shared_ptr<LMPageConfig> config_;
  std::string path_;
  std::string urlRemoveParam_;
  std::string password_;
  std::weak_ptr<Document> doc_;
  int initPageNo_ = 0;
};
