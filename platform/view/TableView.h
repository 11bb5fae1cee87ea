// Rows of text cells in columns, filled from a data source. The model keeps
// only the row count and the row heights: a cell's text is asked of the data
// source when the cell is shown (drawn, or shown by the widget), so a long
// table costs per frame what shows of it. Without columns the table has one
// unnamed column ("") of its whole width.
//
// The user changes the selection by clicking (Shift extends and Command or
// Control toggles when multiple selection is allowed) or through the widget;
// each such change is a proposal that the delegate turns into the selection
// (by default a single row is asked of tableShouldSelectRow and a refusal
// keeps the selection), then the delegate hears of it. selectRow and
// selectRowIndexes select without asking or telling. A cell the user edited
// in an editable column is asked of the delegate and handed to the data
// source once. Rows past the data source's count are not asked for; a count
// below 0 counts as 0 and one above maxRows is cut.
//
// The platform's widget (a tree view) shows it where there is one; headless
// it is drawn and edits arrive through the widget's calls. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/TextLayout.h"
#include "platform/view/NativeView.h"

namespace plat {

class TableView;

struct TableColumn {
  std::string identifier;
  std::string title;
  double width = 100;
  bool editable = false;
};

class TableDataSource {
public:
  virtual ~TableDataSource() = default;
  virtual int numberOfRows(TableView &table) = 0;
  // column is the column's identifier.
  virtual std::string textForCell(TableView &table, const std::string &column, int row) = 0;
  // The user edited the cell (the delegate agreed).
  virtual void setTextForCell(TableView &, const std::string &, const std::string &, int) {}
  // The cell's own alignment; nothing: the table's. Asked right after the
  // cell's text, for the same cell.
  virtual std::optional<TextLayout::Alignment> alignmentForCell(TableView &, const std::string &, int) {
    return std::nullopt;
  }
  // The cell's text with runs of their own (a colour, a font); nothing: the
  // plain text. Its string is the cell's text.
  virtual std::optional<AttributedString> attributedTextForCell(TableView &, const std::string &, int) {
    return std::nullopt;
  }
};

class TableDelegate {
public:
  virtual ~TableDelegate() = default;
  virtual bool tableShouldSelectRow(TableView &, int) { return true; }
  // The rows the user's change would select (sorted); the answer becomes
  // the selection. The default asks tableShouldSelectRow for a single row.
  virtual std::vector<int> tableSelectionForProposal(TableView &table, std::vector<int> proposed);
  // A single row the user selected, then any change the user made.
  virtual void tableDidSelectRow(TableView &, int) {}
  virtual void tableSelectionDidChange(TableView &) {}
  virtual bool tableShouldEditCell(TableView &, const std::string &, int) { return true; }
  // Not above 0 (or not finite): the table's row height.
  virtual double tableHeightOfRow(TableView &, int) { return 0; }
};

class TableView : public NativeView {
public:
  static constexpr int maxRows = 1000000;
  static constexpr double maxRowHeight = 1e5;

  static std::shared_ptr<TableView> create(const Rect &frame = {}) { return std::make_shared<TableView>(frame); }
  explicit TableView(const Rect &frame = {});

  void setDataSource(std::weak_ptr<TableDataSource> d) { source = std::move(d); }
  void setDelegate(std::weak_ptr<TableDelegate> d) { weakDelegate = std::move(d); }
  // Asks the data source for the count and the delegate for the heights again.
  void reloadData();
  int numberOfRows() const { return rowCount; }

  // An empty identifier or one in use is refused.
  bool addTableColumn(TableColumn column);
  const std::vector<TableColumn> &tableColumns() const { return columns; }
  // -1 when no column has it.
  int columnWithIdentifier(const std::string &identifier) const;
  // The columns as shown: the unnamed one when there are none.
  int numberOfShownColumns() const { return columns.empty() ? 1 : int(columns.size()); }
  const std::string &identifierOfShownColumn(int column) const;
  // Above the rows, in view coordinates; 0 means no header.
  double headerHeight() const { return header; }
  void setHeaderHeight(double h);
  // Empty without a header or for a column out of range.
  Rect headerRectOfColumn(int column) const;

  // Asks the data source; empty out of range.
  std::string textOfCell(int row, int column) const;
  std::string textOfRow(int row) const { return textOfCell(row, 0); }
  // The data source's attributed text, else the plain text in one run.
  AttributedString attributedTextOfCell(int row, int column) const;
  // The data source's, else the table's alignment.
  TextLayout::Alignment alignmentOfCell(int row, int column) const;

  double rowHeight() const { return height; }
  void setRowHeight(double h);
  double heightOfRow(int row) const;
  const Font &font() const { return rowFont; }
  void setFont(const Font &f);
  TextLayout::Alignment alignment() const { return align; }
  void setAlignment(TextLayout::Alignment a);

  bool allowsMultipleSelection() const { return multiple; }
  void setAllowsMultipleSelection(bool m);
  // -1: none; else the last row of the selection.
  int selectedRow() const { return selection.empty() ? -1 : selection.back(); }
  const std::vector<int> &selectedRowIndexes() const { return selection; }
  void selectRow(int row);
  // Rows out of range are dropped; without multiple selection only the last stays.
  void selectRowIndexes(std::vector<int> rows, bool extend = false);

  // The row shown at the top (the widget scrolls to show it).
  int firstShownRow() const { return topRow; }
  // Scrolls so that the row is in view: at the top, or in the middle.
  void scrollRowToVisible(int row, bool middle = false);
  // Scrolls asked so far: a widget scrolls to firstShownRow once per ask.
  unsigned scrollCount() const { return scrolls; }
  int rowAt(Point p) const;
  // The rows that show at least partly: [first, end).
  std::pair<int, int> shownRows() const;
  Rect rectOfRow(int row) const;

  // For the widget: the user clicked a row, proposed a selection, edited a cell.
  bool peerSelected(int row);
  bool peerProposedSelection(std::vector<int> rows);
  bool peerEdited(int row, int column, const std::string &text);

  void mouseDown(const Event &event) override;
  void drawRect(GraphicsContext &ctx, const Rect &dirtyRect) override;

private:
  void changed();
  double offsetOf(int row) const; // from the first row's top
  bool propose(std::vector<int> rows, int clicked);

  std::weak_ptr<TableDataSource> source;
  std::weak_ptr<TableDelegate> weakDelegate;
  std::vector<TableColumn> columns;
  int rowCount = 0;
  std::vector<double> offsets; // per-row tops when the delegate sets heights; else empty
  double height = 24;
  double header = 0;
  Font rowFont = Font::systemFont(13);
  TextLayout::Alignment align = TextLayout::Alignment::Left;
  bool multiple = false;
  std::vector<int> selection; // sorted
  int anchor = -1;            // where Shift extends from
  int topRow = 0;
  unsigned scrolls = 0;
};

} // namespace plat
