// A view that lays its subviews out in a grid: in subview order, row by row,
// columns cells to a row, each cell of the cell size with the spacing
// between cells and around the grid. It lays out again whenever a subview
// comes or goes or a setting changes; fittingSize is the size that holds
// every row. Main thread only.
#pragma once

#include <memory>

#include "platform/view/View.h"

namespace plat {

class GridView : public View {
public:
  static std::shared_ptr<GridView> create(const Rect &frame = {}) { return std::make_shared<GridView>(frame); }
  explicit GridView(const Rect &frame = {});

  int columns() const { return columnCount; }
  // At least 1.
  void setColumns(int n);
  Size cellSize() const { return cell; }
  void setCellSize(Size s);
  Size spacing() const { return gap; }
  void setSpacing(Size s);

  Rect cellRect(int index) const;
  // The index of the cell at a point of the bounds; -1 between cells or past the last.
  Size fittingSize() const;
  void layoutCells();

  void didAddSubview(View &view) override;
  void willRemoveSubview(View &view) override;

private:
  int columnCount = 1;
  Size cell{100, 100};
  Size gap{0, 0};
  bool laying = false;
};

} // namespace plat
