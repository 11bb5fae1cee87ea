// A list of text rows in one column, filled from a data source, with one
// selected row at most. The user selects a row by clicking it (the
// delegate may refuse, and hears of each selection); selectRow selects
// without asking or telling. Rows past the data source's count are not
// asked for; a count below 0 counts as 0 and one above maxRows is cut. The
// platform's widget (a tree view) shows it where there is one; headless it
// is drawn. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/TextLayout.h"
#include "platform/view/NativeView.h"

namespace plat {

class TableView;

class TableDataSource {
public:
  virtual ~TableDataSource() = default;
  virtual int numberOfRows(TableView &table) = 0;
  virtual std::string textForRow(TableView &table, int row) = 0;
};

class TableDelegate {
public:
  virtual ~TableDelegate() = default;
  virtual bool tableShouldSelectRow(TableView &, int) { return true; }
  virtual void tableDidSelectRow(TableView &, int) {}
};

class TableView : public NativeView {
public:
  static constexpr int maxRows = 1000000;

  static std::shared_ptr<TableView> create(const Rect &frame = {}) { return std::make_shared<TableView>(frame); }
  explicit TableView(const Rect &frame = {});

  void setDataSource(std::weak_ptr<TableDataSource> d) { source = std::move(d); }
  void setDelegate(std::weak_ptr<TableDelegate> d) { weakDelegate = std::move(d); }
  // Asks the data source again.
  void reloadData();
  int numberOfRows() const { return int(texts.size()); }
  const std::string &textOfRow(int row) const;

  double rowHeight() const { return height; }
  void setRowHeight(double h);
  const Font &font() const { return rowFont; }
  void setFont(const Font &f);
  TextLayout::Alignment alignment() const { return align; }
  void setAlignment(TextLayout::Alignment a);

  // -1: none.
  int selectedRow() const { return selected; }
  void selectRow(int row);
  // The row shown at the top (the widget scrolls to show it).
  int firstShownRow() const { return topRow; }
  // Scrolls so that the row is in view: at the top, or in the middle.
  void scrollRowToVisible(int row, bool middle = false);
  int rowAt(Point p) const;

  // For the widget: the user clicked a row.
  bool peerSelected(int row);

  void mouseDown(const Event &event) override;
  void drawRect(GraphicsContext &ctx, const Rect &dirtyRect) override;

private:
  std::weak_ptr<TableDataSource> source;
  std::weak_ptr<TableDelegate> weakDelegate;
  std::vector<std::string> texts;
  double height = 24;
  Font rowFont = Font::systemFont(13);
  TextLayout::Alignment align = TextLayout::Alignment::Left;
  int selected = -1;
  int topRow = 0;
};

} // namespace plat
