// The bookmarks panel: the document's bookmarks, one row a bookmarked page
// in page order (page, memo in the bookmark's colour). A single selected
// row goes to its page; the add sheet adds a bookmark or edits the one on
// its page; the memo is edited in place; the selected bookmarks are removed
// after a confirmation, or recoloured from the colour well once, 0.3 s
// after the last of a run of changes. The well's last colour and the mark
// switch are kept in "bookmarksConfig.plist" in the document's cache
// folder. Every change of a bookmark saves the document. Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/window/ConfigDictionary.h"
#include "app/window/SidePanel.h"
#include "platform/graphics/Image.h"
#include "platform/view/TableView.h"

class DIDAZBookmarksAddItemBox;
class DIDAZColorWell;
class LMBookmark;
class lumPDFPlayer;
namespace plat {
class Button;
}

class ZOBookmarksView : public plat::TableView,
                        public plat::TableDataSource,
                        public plat::TableDelegate,
                        public SidePanel {
public:
  static constexpr double pageColumnWidth = 40;
  static constexpr double controlBand = 30;
  static constexpr double colorDelay = 0.3;
  // A memo is held to this many bytes (cut at a character), without NULs.
  static constexpr std::size_t maxMemoBytes = 4096;
  static constexpr const char *configFileName = "bookmarksConfig.plist";
  // The removal alert's texts (keys of the translations; the count's "%lu"
  // is the number of rows selected).
  static constexpr const char *removeQuestionText = "책갈피를 정말로 삭제하시겠습니까?";
  static constexpr const char *removeCountText = "책갈피 삭제 선택 갯수: %lu";

  // Its own data source and delegate, the "Page" and "Contents" columns
  // under a one-line header, below a band of its controls (add, remove,
  // colour well, mark switch); frame is the whole panel's.
  static std::shared_ptr<ZOBookmarksView> create(const plat::Rect &frame = {});
  explicit ZOBookmarksView(const plat::Rect &frame = {});

  // The document's player: reads the settings and the bookmarks.
  void setPdfDoc(const std::shared_ptr<lumPDFPlayer> &player);
  std::shared_ptr<lumPDFPlayer> pdfDoc() const { return pdfDoc_.lock(); }
  void loadConfig();
  void loadItems();
  std::vector<std::shared_ptr<LMBookmark>> getItems() const { return items; }

  // The document view: its bookmark mark switched, brought up to date, and
  // a redraw; the alerts' icon.
  std::function<void(bool)> setBookmarkShow;
  std::function<void()> updateBookmark;
  std::function<void()> redrawDocumentView;
  std::function<plat::ImageRef()> alertIcon;

  // The add sheet on the current page (Ctrl+D).
  void addItem();
  // The sheet's end: code 1 adds or edits on the page the sheet names.
  void addItemEnded(int code);
  // Asks, then removes the selected bookmarks.
  void removeItem();
  void showToggleItem();
  // The selected rows' bookmarks take the colour, which is stored.
  void changedColor(const plat::Color &color);
  // A colour change of the well: with rows selected, changedColor 0.3 s
  // after the last of a run.
  void observeValueForKeyPath(const std::string &keyPath, const DIDAZColorWell &object);

  const std::shared_ptr<DIDAZColorWell> &colorPick() const { return colorPick_; }
  const std::shared_ptr<plat::Button> &showToggle() const { return showToggle_; }
  const std::shared_ptr<plat::Button> &addButton() const { return addButton_; }
  const std::shared_ptr<plat::Button> &removeButton() const { return removeButton_; }
  const std::shared_ptr<DIDAZBookmarksAddItemBox> &bookmarksAddBox() const { return addBox; }
  const std::string &cacheDir() const { return cacheDir_; }
  const std::string &bookmarksConfigPath() const { return configPath; }
  const std::optional<ConfigDictionary> &bookmarksConfig() const { return config; }

  // The rows, one a line: "bookmarks PAGE \"MEMO\" color R,G,B" (0–255).
  std::string dump() const;
  // A memo as the panel keeps it: NULs dropped, cut to maxMemoBytes at a
  // character, invalid UTF-8 replaced by nothing; a message when changed.
  static std::string boundedMemo(const std::string &memo);

  // SidePanel.
  void clear() override;
  void reload() override { reloadData(); }
  void deselectAll() override { selectRowIndexes({}); }
  std::shared_ptr<plat::View> panelView() override;

  using plat::TableView::numberOfRows;
  // TableDataSource.
  int numberOfRows(plat::TableView &) override { return int(items.size()); }
  std::string textForCell(plat::TableView &, const std::string &column, int row) override;
  std::optional<plat::AttributedString> attributedTextForCell(plat::TableView &, const std::string &column,
                                                              int row) override;
  void setTextForCell(plat::TableView &, const std::string &text, const std::string &column, int row) override;
  // TableDelegate.
  bool tableShouldSelectRow(plat::TableView &, int row) override;
  std::vector<int> tableSelectionForProposal(plat::TableView &table, std::vector<int> proposed) override;
  bool tableShouldEditCell(plat::TableView &, const std::string &column, int row) override;
  double tableHeightOfRow(plat::TableView &, int row) override;

  // Measures of memos so far (each row's memo is measured once a load);
  // recolourings of the selection so far.
  int measureCount() const { return measured; }
  int recolours() const { return recoloured; }

private:
  void saveDocument();
  void writeConfig();
  void measureRows();

  std::vector<std::shared_ptr<LMBookmark>> items;
  std::vector<std::string> shown; // each row's memo as bounded
  std::vector<double> widths;     // and measured, once
  std::weak_ptr<lumPDFPlayer> pdfDoc_;
  std::shared_ptr<DIDAZColorWell> colorPick_;
  std::shared_ptr<plat::Button> showToggle_, addButton_, removeButton_;
  std::shared_ptr<DIDAZBookmarksAddItemBox> addBox;
  std::string cacheDir_;
  std::string configPath;
  std::optional<ConfigDictionary> config;
  // The tab's view (the controls above the table), made when first asked.
  std::weak_ptr<plat::View> box;
  int measured = 0;
  int recoloured = 0;
};
