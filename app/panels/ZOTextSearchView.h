// The search results panel: runs a text search over the document's player
// and lists every hit, one row per hit, ordered by page and within a page
// in the page's order, whatever order the two search directions deliver
// their pages in. A row shows its hit: a context wider than the column is
// cut before and after the hit. The search's first hit delivered is
// selected and shown. Selecting a row goes to its page; next and previous
// step through the rows, wrapping at either end. Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Lib/Control/Player/LMTextFinder.h"
#include "app/window/SidePanel.h"
#include "platform/view/Editor.h"
#include "platform/view/TableView.h"

class LMTextSelection;
class lumPDFPlayer;
namespace plat {
class TextField;
}

class ZOTextSearchView : public plat::TableView,
                         public plat::TableDataSource,
                         public plat::TableDelegate,
                         public plat::EditorDelegate,
                         public SidePanel {
public:
  static constexpr int notFound = -1;
  static constexpr double pageColumnWidth = 40;
  static constexpr double fieldBand = 30;
  // What a row's text leaves free of the Contents column: the wrap rule's
  // 2 points and the cell's padding in a GTK table.
  static constexpr double contentsMargin = 10;

  // Where the words lie in a hit's context, byte offset and length. With the
  // hit's own offset (near): the words there, ASCII letters in any case, or
  // else the place of them nearest to it; without: the typed case first,
  // then any case.
  static std::optional<std::pair<std::size_t, std::size_t>>
  hitRange(const std::string &contents, const std::string &words, std::optional<std::size_t> near = std::nullopt);
  // The context as wide as room at most by measure, cut by whole characters
  // before and after the hit (the line's start kept while it takes up to two
  // thirds of the context shown, else about a third before the hit), an
  // ellipsis where text was cut; unchanged when it fits. A hit wider than
  // room is kept whole. shownAt, when given, receives the hit's byte offset
  // in what is returned.
  static std::string cutAroundHit(const std::string &contents, std::pair<std::size_t, std::size_t> hit, double room,
                                  const std::function<double(const std::string &)> &measure,
                                  std::size_t *shownAt = nullptr);

  // Its own data source and delegate, with the "Page" and "Contents"
  // columns under a one-line header, below its own search field; frame is
  // the whole panel's.
  static std::shared_ptr<ZOTextSearchView> create(const plat::Rect &frame = {});
  explicit ZOTextSearchView(const plat::Rect &frame = {});

  // The document's player: what is searched and navigated.
  void setPdfDoc(std::shared_ptr<lumPDFPlayer> player) { pdfDoc_ = std::move(player); }
  const std::shared_ptr<lumPDFPlayer> &pdfDoc() const { return pdfDoc_; }
  const std::string &lastSearchWord() const { return lastSearchWord_; }
  void setLastSearchWord(std::string w) { lastSearchWord_ = std::move(w); }

  // Where the words are typed; the panel becomes its delegate, so ending
  // its edit (Return or leaving it) starts the search.
  void setSearchField(const std::shared_ptr<plat::TextField> &field);
  std::shared_ptr<plat::TextField> searchField() const { return searchField_.lock(); }
  // The document view's redraw, after a search starts and after a row's
  // navigation.
  std::function<void()> redrawDocumentView;

  // From the search field: searches its text; from anything else: focuses
  // the field.
  void find(const void *sender);
  // Searches these words (as the field's find does).
  void findWords(const std::string &words);
  void findNext();
  void findPrev();
  int selectedRowToNextRow() const;
  int selectedRowToPrevRow() const;

  // One page's hits, as the player's search delivers them.
  void pageDelivered(const LMTextFinder::Results &hits, int pageNo);

  std::vector<std::shared_ptr<LMTextSelection>> getSearchItems() const { return items; }
  std::shared_ptr<LMTextSelection> getFocusItem() const;
  void reloadTableData() { reloadData(); }
  // The byte range of the row's text coloured red: its own hit when that is
  // written as the last search's words were typed; none otherwise.
  std::optional<std::pair<std::size_t, std::size_t>> coloredRange(int row) const;
  // The row's text as shown: its context, cut around the hit when wider
  // than the column.
  std::string contentsOfRow(int row) const;

  // SidePanel.
  void clear() override;
  void reload() override { reloadTableData(); }
  void deselectAll() override { selectRowIndexes({}); }
  std::shared_ptr<plat::View> panelView() override;

  using plat::TableView::numberOfRows;
  // TableDataSource.
  int numberOfRows(plat::TableView &) override { return int(items.size()); }
  std::string textForCell(plat::TableView &, const std::string &column, int row) override;
  // "Contents" with coloredRange in red.
  std::optional<plat::AttributedString> attributedTextForCell(plat::TableView &table, const std::string &column,
                                                              int row) override;
  // TableDelegate.
  bool tableShouldSelectRow(plat::TableView &, int row) override;
  void tableSelectionDidChange(plat::TableView &) override { setNeedsDisplay(); }
  double tableHeightOfRow(plat::TableView &, int row) override;
  // EditorDelegate.
  bool editorShouldEndEditing(plat::Editor &editor) override;

  // Measures of the rows' texts so far (a row is measured once).
  int measureCount() const { return measured; }

private:
  void step(int row);

  std::vector<std::shared_ptr<LMTextSelection>> items;
  std::vector<std::string> shownTexts;                                       // each row's context as shown
  std::vector<double> widths;                                                // each row's shown text, measured once
  std::vector<std::optional<std::pair<std::size_t, std::size_t>>> redRanges; // each row's coloured hit
  // The current search's first hit has been selected.
  bool firstHitShown = false;
  std::shared_ptr<lumPDFPlayer> pdfDoc_;
  std::string lastSearchWord_;
  std::weak_ptr<plat::TextField> searchField_;
  std::shared_ptr<plat::TextField> ownField;
  // The tab's view (the field above the table), made when first asked; the
  // tab view keeps it.
  std::weak_ptr<plat::View> box;
  // Each search's deliveries carry its number; a page of an older search
  // still on its way after a newer began is dropped.
  unsigned generation = 0;
  int measured = 0;
};
