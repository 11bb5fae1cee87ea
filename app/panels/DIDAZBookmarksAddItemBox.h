// The sheet that adds a bookmark or edits one: a page field and a memo
// field under a short message, run as a sheet on the panel's window (an
// alert sheet carrying the two fields). OK ends it with okCode, Cancel
// with noCode. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

class LMBookmark;
namespace plat {
class TextField;
class View;
class Window;
} // namespace plat

class DIDAZBookmarksAddItemBox : public std::enable_shared_from_this<DIDAZBookmarksAddItemBox> {
public:
  static constexpr int okCode = 1;
  static constexpr int noCode = 0;

  // Made shared: the sheet's answer finds the box only while it lives.
  DIDAZBookmarksAddItemBox();

  // Shows the bookmark's memo (when it has one) and page (when not 0).
  void windowDidLoad();
  // On the window as a sheet, else modally; done gets okCode or noCode on a
  // later turn.
  void beginSheet(plat::Window *parent, std::function<void(int)> done);
  void ok();
  void no();

  const std::shared_ptr<plat::TextField> &memo() const { return memo_; }
  const std::shared_ptr<plat::TextField> &pageNo() const { return pageNo_; }
  const std::shared_ptr<LMBookmark> &bookmark() const { return bookmark_; }
  void setBookmark(std::shared_ptr<LMBookmark> b) { bookmark_ = std::move(b); }
  // The fields' box (the sheet's accessory).
  const std::shared_ptr<plat::View> &contentView() const { return box; }

private:
  void end(int code);

  std::shared_ptr<plat::View> box;
  std::shared_ptr<plat::TextField> memo_;
  std::shared_ptr<plat::TextField> pageNo_;
  std::shared_ptr<LMBookmark> bookmark_;
  std::function<void(int)> ended;
  bool running = false;
};
