/*
 * Places subviews in cells counted row by row. Changing a setting or adding a subview runs
 * layoutCells, while removal runs its own pass that skips the leaving view. Both passes share the
 * laying flag, so a change made while frames are being set starts no nested pass.
 */
#include "platform/view/GridView.h"

#include <algorithm>
#include <cmath>

namespace plat {

GridView::GridView(const Rect &frame) : View(frame) {}

void GridView::setColumns(int n) {
  columnCount = std::max(1, n);
  layoutCells();
}

void GridView::setCellSize(Size s) {
  // If either side is not finite the old size stays; negative sides become 0.
  if (!std::isfinite(s.width) || !std::isfinite(s.height)) return;
  cell = {std::max(0.0, s.width), std::max(0.0, s.height)};
  layoutCells();
}

void GridView::setSpacing(Size s) {
  if (!std::isfinite(s.width) || !std::isfinite(s.height)) return;
  gap = {std::max(0.0, s.width), std::max(0.0, s.height)};
  layoutCells();
}

Rect GridView::cellRect(int index) const {
  int row = index / columnCount, column = index % columnCount;
  return {gap.width + column * (cell.width + gap.width), gap.height + row * (cell.height + gap.height), cell.width,
          cell.height};
}

Size GridView::fittingSize() const {
  int n = int(subviews().size());
  // Rounds up: seven views in three columns give (7 + 2) / 3 = 3 rows. Without subviews only the
  // spacing is left.
  int rows = (n + columnCount - 1) / columnCount;
  int cols = std::min(n, columnCount);
  return {gap.width + cols * (cell.width + gap.width), gap.height + rows * (cell.height + gap.height)};
}

void GridView::layoutCells() {
  if (laying) return;
  laying = true;
  int i = 0;
  for (const auto &view : subviews()) view->setFrame(cellRect(i++));
  laying = false;
}

void GridView::didAddSubview(View &) { layoutCells(); }

void GridView::willRemoveSubview(View &view) {
  // Lay out without the leaving view: it is still a subview here.
  if (laying) return;
  laying = true;
  int i = 0;
  for (const auto &v : subviews())
    if (v.get() != &view) v->setFrame(cellRect(i++));
  laying = false;
}

} // namespace plat
