#include "platform/view/TableView.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Log.h"
#include "platform/view/Event.h"
#include "platform/view/RowsInternal.h"

namespace plat {

TableView::TableView(const Rect &frame) : NativeView(frame) { setDrawsContent(true); }

void TableView::reloadData() {
  texts.clear();
  if (auto d = source.lock()) {
    int n = d->numberOfRows(*this);
    if (n > maxRows) log::warning("table view: more rows than can be shown; the rest are left out");
    n = std::clamp(n, 0, maxRows);
    texts.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) texts.push_back(d->textForRow(*this, i));
  }
  if (selected >= numberOfRows()) selected = -1;
  topRow = std::clamp(topRow, 0, std::max(0, numberOfRows() - 1));
  modelChanged();
  setNeedsDisplay();
}

const std::string &TableView::textOfRow(int row) const {
  static const std::string none;
  return row >= 0 && row < numberOfRows() ? texts[std::size_t(row)] : none;
}

void TableView::setRowHeight(double h) {
  if (!(h > 0) || !std::isfinite(h)) return;
  height = h;
  modelChanged();
  setNeedsDisplay();
}

void TableView::setFont(const Font &f) {
  rowFont = f;
  modelChanged();
  setNeedsDisplay();
}

void TableView::setAlignment(TextLayout::Alignment a) {
  align = a;
  modelChanged();
  setNeedsDisplay();
}

void TableView::selectRow(int row) {
  selected = row >= 0 && row < numberOfRows() ? row : -1;
  modelChanged();
  setNeedsDisplay();
}

void TableView::scrollRowToVisible(int row, bool middle) {
  if (row < 0 || row >= numberOfRows()) return;
  int shown = std::max(1, int(bounds().size.height / height));
  topRow = std::max(0, middle ? row - shown / 2 : row);
  modelChanged();
  setNeedsDisplay();
}

int TableView::rowAt(Point p) const {
  double y = p.y - bounds().origin.y;
  if (y < 0) return -1;
  double row = std::floor(y / height) + topRow;
  return row < numberOfRows() ? int(row) : -1;
}

bool TableView::peerSelected(int row) {
  if (row < 0 || row >= numberOfRows()) return false;
  auto d = weakDelegate.lock();
  if (d && !d->tableShouldSelectRow(*this, row)) return false;
  selected = row;
  setNeedsDisplay();
  if (d) d->tableDidSelectRow(*this, row);
  return true;
}

void TableView::mouseDown(const Event &event) {
  int row = rowAt(event.locationInView(this));
  if (row >= 0) peerSelected(row);
}

void TableView::drawRect(GraphicsContext &ctx, const Rect &) {
  if (shownByPeer()) return;
  Rect b = bounds();
  ctx.setFillColor(Color::white());
  ctx.fillRect(b);
  for (int row = topRow; row < numberOfRows(); ++row) {
    Rect r{b.origin.x, b.origin.y + (row - topRow) * height, b.size.width, height};
    if (r.origin.y >= b.maxY()) break;
    rows::drawRow(ctx, r, row, row == selected, texts[std::size_t(row)], rowFont, align);
  }
}

} // namespace plat
