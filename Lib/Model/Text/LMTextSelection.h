// One record for a text pick, a search request, a search hit and a shown
// selection: the caller sets the points or words and options, the page
// model fills in the text, the caret range (word index in x, character
// index in y), the outline of the word boxes in bounds space, the same
// boxes as page-space corners, and with a text pick the caret handles.
// It holds data only; every operation on text is the page model's.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Path.h"

class LMPage;
namespace plat {
class View;
}

class LMTextSelection {
public:
  // Four corners of one word box in page space.
  using Quad = std::vector<plat::Point>;

  LMTextSelection() = default;
  // The fields a copy keeps: page number, words, text, frame, colour,
  // search options, page and context counts; no carets, points or paths.
  std::shared_ptr<LMTextSelection> copy() const;

  std::shared_ptr<LMPage> page() const { return page_.lock(); }
  void setPage(const std::shared_ptr<LMPage> &v) { page_ = v; }
  int pageNo() const { return pageNo_; }
  void setPageNo(int v) { pageNo_ = v; }
  // The view that draws the record (weak); a copy has none.
  std::shared_ptr<plat::View> view() const { return view_.lock(); }
  void setView(const std::shared_ptr<plat::View> &v) { view_ = v; }

  //----- request
  const std::string &search() const { return search_; }
  void setSearch(std::string v) { search_ = std::move(v); }
  bool caseSensitive() const { return caseSensitive_; }
  void setCaseSensitive(bool v) { caseSensitive_ = v; }
  bool wholeWordOnly() const { return wholeWordOnly_; }
  void setWholeWordOnly(bool v) { wholeWordOnly_ = v; }
  int searchOption() const { return searchOption_; }
  void setSearchOption(int v) { searchOption_ = v; }
  int searchWordPrevCharCount() const { return searchWordPrevCharCount_; }
  void setSearchWordPrevCharCount(int v) { searchWordPrevCharCount_ = v; }
  int searchWordNextCharCount() const { return searchWordNextCharCount_; }
  void setSearchWordNextCharCount(int v) { searchWordNextCharCount_ = v; }
  plat::Point pt1() const { return pt1_; }
  void setPt1(plat::Point v) { pt1_ = v; }
  plat::Point pt2() const { return pt2_; }
  void setPt2(plat::Point v) { pt2_ = v; }
  bool textPick() const { return textPick_; }
  void setTextPick(bool v) { textPick_ = v; }
  bool characterPick() const { return characterPick_; }
  void setCharacterPick(bool v) { characterPick_ = v; }
  bool findOnly() const { return findOnly_; }
  void setFindOnly(bool v) { findOnly_ = v; }
  plat::Color color() const { return color_; }
  void setColor(plat::Color v) { color_ = v; }
  std::optional<plat::Color> caretColor() const { return caretColor_; }
  void setCaretColor(std::optional<plat::Color> v) { caretColor_ = v; }

  //----- result
  plat::Point startCaret() const { return startCaret_; }
  void setStartCaret(plat::Point v) { startCaret_ = v; }
  plat::Point endCaret() const { return endCaret_; }
  void setEndCaret(plat::Point v) { endCaret_ = v; }
  const std::optional<std::string> &contents() const { return contents_; }
  void setContents(std::optional<std::string> v) { contents_ = std::move(v); }
  // Where a search hit's own words start in its contents (a byte offset):
  // the context may hold the same words more than once.
  std::optional<std::size_t> contentsHitOffset() const { return contentsHitOffset_; }
  void setContentsHitOffset(std::optional<std::size_t> v) { contentsHitOffset_ = v; }
  const std::optional<plat::Path> &path() const { return path_; }
  std::optional<plat::Path> &path() { return path_; }
  void setPath(std::optional<plat::Path> v) { path_ = std::move(v); }
  const std::vector<Quad> &pathsOrigin() const { return pathsOrigin_; }
  std::vector<Quad> &pathsOrigin() { return pathsOrigin_; }
  void setPathsOrigin(std::vector<Quad> v) { pathsOrigin_ = std::move(v); }
  plat::Rect frame() const { return frame_; }
  void setFrame(plat::Rect v) { frame_ = v; }
  bool needSwapPt() const { return needSwapPt_; }
  void setNeedSwapPt(bool v) { needSwapPt_ = v; }
  const std::optional<plat::Path> &pathCaret() const { return pathCaret_; }
  void setPathCaret(std::optional<plat::Path> v) { pathCaret_ = std::move(v); }
  const std::optional<plat::Path> &pathStartCaret() const { return pathStartCaret_; }
  void setPathStartCaret(std::optional<plat::Path> v) { pathStartCaret_ = std::move(v); }
  const std::optional<plat::Path> &pathEndCaret() const { return pathEndCaret_; }
  void setPathEndCaret(std::optional<plat::Path> v) { pathEndCaret_ = std::move(v); }
  int process() const { return process_; }
  void setProcess(int v) { process_ = v; }

private:
  std::weak_ptr<LMPage> page_;
  std::weak_ptr<plat::View> view_;
  int pageNo_ = 0;
  std::string search_;
  bool caseSensitive_ = false;
  bool wholeWordOnly_ = false;
  int searchOption_ = 0;
  int searchWordPrevCharCount_ = 64;
  int searchWordNextCharCount_ = 64;
  plat::Point pt1_, pt2_;
  bool textPick_ = false;
  bool characterPick_ = false;
  bool findOnly_ = false;
  plat::Color color_ = plat::Color::rgb(1, 1, 0, 0.5);
  std::optional<plat::Color> caretColor_;
  plat::Point startCaret_, endCaret_;
  std::optional<std::string> contents_;
  std::optional<std::size_t> contentsHitOffset_;
  std::optional<plat::Path> path_;
  std::vector<Quad> pathsOrigin_;
  plat::Rect frame_;
  bool needSwapPt_ = false;
  std::optional<plat::Path> pathCaret_, pathStartCaret_, pathEndCaret_;
  int process_ = 0;
};
