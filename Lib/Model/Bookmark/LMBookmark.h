// A page bookmark: a short note (the memo), a creation date and a colour,
// at most one per page, stored in the PDF by the page model. The bookmark
// is the lock for its own fields while the page reads or writes them.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/Value.h"
#include "platform/graphics/Color.h"

class LMPage;

class LMBookmark : public std::enable_shared_from_this<LMBookmark> {
public:
  // Dated now, with one of the eight colours drawn at random.
  LMBookmark();
  // The eight colours a new bookmark draws from, in their order: red,
  // green, orange, gray, yellow, blue, purple, white.
  static const plat::Color &paletteColor(int i);
  static constexpr int paletteSize = 8;

  // Hands the bookmark to its page again (setBookmark with itself), or
  // takes it off (setBookmark with nothing).
  void update();
  void remove();

  double redColor() const;
  double greenColor() const;
  double blueColor() const;

  std::shared_ptr<LMPage> page() const { return page_.lock(); }
  void setPage(const std::shared_ptr<LMPage> &v) { page_ = v; }
  int pageNo() const { return pageNo_; }
  void setPageNo(int v) { pageNo_ = v; }
  const std::optional<std::string> &memo() const { return memo_; }
  void setMemo(std::optional<std::string> v) { memo_ = std::move(v); }
  const std::optional<plat::Date> &date() const { return date_; }
  void setDate(std::optional<plat::Date> v) { date_ = v; }
  plat::Color color() const { return color_; }
  void setColor(plat::Color v) { color_ = v; }
  bool isSync() const { return isSync_; }
  void setIsSync(bool v) { isSync_ = v; }

  std::recursive_mutex &lock() { return lock_; }

private:
  std::weak_ptr<LMPage> page_;
  int pageNo_ = 0;
  std::optional<std::string> memo_;
  std::optional<plat::Date> date_;
  plat::Color color_;
  bool isSync_ = false;
  std::recursive_mutex lock_;
};
