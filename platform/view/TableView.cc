/*
 * Turns a data source's answers into rows that can be scrolled, selected, edited and drawn.
 * reloadData fetches the row count and heights and must be called after a source or delegate is
 * set, since the setters only store the pointer. Row positions come from offsetOf, which reads the
 * per-row tops or multiplies the one common height. Clicks and the widget's selection calls meet
 * in propose, which consults the delegate; the select functions write the selection directly. Each
 * of these paths leaves the selection sorted, unique and in range, and the binary searches in
 * propose and drawRect depend on that.
 */
#include "platform/view/TableView.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/view/Event.h"
#include "platform/view/RowsInternal.h"

namespace plat {

// A refusal answers with the current selection, which propose then finds unchanged and drops
// without telling the delegate. Only a proposal of exactly one row is asked about: {3, 5} or an
// empty list passes as it is.
std::vector<int> TableDelegate::tableSelectionForProposal(TableView &table, std::vector<int> proposed) {
  if (proposed.size() == 1 && !tableShouldSelectRow(table, proposed[0])) return table.selectedRowIndexes();
  return proposed;
}

namespace {

// Sorted, unique, within [0, count).
std::vector<int> cleanRows(std::vector<int> rows, int count) {
  // With a count of 5, {4, 2, 4, 9} loses the 9 here, is sorted to {2, 4, 4} and ends as {2, 4}.
  // std::unique only drops equal neighbours, so the sort has to come first.
  std::erase_if(rows, [count](int r) { return r < 0 || r >= count; });
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

} // namespace

TableView::TableView(const Rect &frame) : NativeView(frame) { setDrawsContent(true); }

void TableView::changed() {
  modelChanged();
  setNeedsDisplay();
}

void TableView::reloadData() {
  // Cleared before the calls out, so a source or delegate that asks the table for positions
  // meanwhile does not get the old tops. Without a source the table stays empty.
  rowCount = 0;
  offsets.clear();
  if (auto d = source.lock()) {
    int n = d->numberOfRows(*this);
    if (n > maxRows) log::warning("table view: more rows than can be shown; the rest are left out");
    rowCount = std::clamp(n, 0, maxRows);
  }
  if (auto d = weakDelegate.lock()) {
    // Heights are kept only when some row differs from the table's.
    std::vector<double> tops(std::size_t(rowCount) + 1, 0);
    bool own = false;
    for (int i = 0; i < rowCount; ++i) {
      double h = d->tableHeightOfRow(*this, i);
      // Written as !(h > 0) so that NaN also falls back to the table's height.
      if (!(h > 0) || !std::isfinite(h)) h = height;
      h = std::min(h, maxRowHeight);
      own = own || h != height;
      // There is one entry more than rows: heights 24, 40, 24 give 0, 24, 64, 88. The last entry
      // is the total, which lets heightOfRow subtract neighbours for the last row too.
      tops[std::size_t(i) + 1] = tops[std::size_t(i)] + h;
    }
    if (own) offsets = std::move(tops);
  }
  // The selection, anchor and top row are fitted to the new count without telling the delegate.
  // The inner max keeps the clamp's upper limit at 0 for an empty table.
  selection = cleanRows(std::move(selection), rowCount);
  if (anchor >= rowCount) anchor = -1;
  topRow = std::clamp(topRow, 0, std::max(0, rowCount - 1));
  changed();
}

bool TableView::addTableColumn(TableColumn column) {
  // The empty identifier stands for the unnamed column, so a real column cannot have it.
  if (column.identifier.empty() || columnWithIdentifier(column.identifier) >= 0) return false;
  if (!(column.width >= 0) || !std::isfinite(column.width)) column.width = 0;
  columns.push_back(std::move(column));
  changed();
  return true;
}

int TableView::columnWithIdentifier(const std::string &identifier) const {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i].identifier == identifier) return int(i);
  return -1;
}

// Returns a reference, so an empty string that outlives the call stands in for a missing column. A
// reference to a real identifier lasts only until the columns change.
const std::string &TableView::identifierOfShownColumn(int column) const {
  static const std::string none;
  return column >= 0 && std::size_t(column) < columns.size() ? columns[std::size_t(column)].identifier : none;
}

void TableView::setHeaderHeight(double h) {
  header = h > 0 && std::isfinite(h) ? std::min(h, maxRowHeight) : 0;
  changed();
}

Rect TableView::headerRectOfColumn(int column) const {
  if (header <= 0 || column < 0 || column >= numberOfShownColumns()) return {};
  Rect b = bounds();
  if (columns.empty()) return {b.origin.x, b.origin.y, b.size.width, header};
  double x = b.origin.x;
  // The left edge is the sum of the widths before it: with widths 100, 50 and 80, column 2 starts
  // 150 from the bounds' left edge.
  for (int i = 0; i < column; ++i) x += columns[std::size_t(i)].width;
  return {x, b.origin.y, columns[std::size_t(column)].width, header};
}

std::string TableView::textOfCell(int row, int column) const {
  if (row < 0 || row >= rowCount || column < 0 || column >= numberOfShownColumns()) return {};
  auto d = source.lock();
  if (!d) return {};
  // The data source gets a table it may change; the model is not changed here.
  return d->textForCell(const_cast<TableView &>(*this), identifierOfShownColumn(column), row);
}

AttributedString TableView::attributedTextOfCell(int row, int column) const {
  if (row < 0 || row >= rowCount || column < 0 || column >= numberOfShownColumns()) return {};
  auto d = source.lock();
  if (!d) return {};
  const std::string &id = identifierOfShownColumn(column);
  auto &self = const_cast<TableView &>(*this);
  // The attributed text wins; the plain text is asked for only when there is none.
  if (std::optional<AttributedString> text = d->attributedTextForCell(self, id, row)) return std::move(*text);
  return AttributedString(d->textForCell(self, id, row));
}

TextLayout::Alignment TableView::alignmentOfCell(int row, int column) const {
  if (row < 0 || row >= rowCount || column < 0 || column >= numberOfShownColumns()) return align;
  auto d = source.lock();
  if (!d) return align;
  return d->alignmentForCell(const_cast<TableView &>(*this), identifierOfShownColumn(column), row).value_or(align);
}

void TableView::setRowHeight(double h) {
  // Refusing such heights keeps the common height above 0, and rowAt divides by it. Per-row tops
  // already kept are not recomputed here; reloadData does that.
  if (!(h > 0) || !std::isfinite(h)) return;
  height = std::min(h, maxRowHeight);
  changed();
}

double TableView::heightOfRow(int row) const {
  if (row < 0 || row >= rowCount) return 0;
  if (offsets.empty()) return height;
  return offsets[std::size_t(row) + 1] - offsets[std::size_t(row)];
}

// Accepts the row count itself as a row, which gives the height of all rows together.
double TableView::offsetOf(int row) const {
  row = std::clamp(row, 0, rowCount);
  return offsets.empty() ? double(row) * height : offsets[std::size_t(row)];
}

void TableView::setFont(const Font &f) {
  rowFont = f;
  changed();
}

void TableView::setAlignment(TextLayout::Alignment a) {
  align = a;
  changed();
}

void TableView::setAllowsMultipleSelection(bool m) {
  multiple = m;
  // Keeps the highest selected row, which need not be the one clicked last.
  if (!multiple && selection.size() > 1) selection = {selection.back()};
  changed();
}

void TableView::selectRow(int row) { selectRowIndexes({row}); }

void TableView::selectRowIndexes(std::vector<int> rows, bool extend) {
  // Merged before cleaning, so duplicates vanish: {2, 4} extending {4, 7} gives {2, 4, 7} and
  // moves the anchor to 7. An empty result leaves the anchor where it was.
  if (extend && multiple) rows.insert(rows.end(), selection.begin(), selection.end());
  rows = cleanRows(std::move(rows), rowCount);
  if (!multiple && rows.size() > 1) rows = {rows.back()};
  selection = std::move(rows);
  if (!selection.empty()) anchor = selection.back();
  changed();
}

void TableView::scrollRowToVisible(int row, bool middle) {
  if (row < 0 || row >= rowCount) return;
  int top = row;
  // With rows of 24, no header and bounds 240 high, half the area is 120. Row 50 therefore backs
  // up five rows and row 45 becomes the top one.
  if (middle) {
    // Back up by half the rows area's height.
    double room = (bounds().size.height - header) / 2;
    while (top > 0 && offsetOf(row) - offsetOf(top - 1) <= room) --top;
  }
  topRow = top;
  // Counted even when the top row stays the same, because the widget may have been scrolled
  // elsewhere since.
  ++scrolls;
  changed();
}

int TableView::rowAt(Point p) const {
  Rect b = bounds();
  double y = p.y - b.origin.y - header;
  if (y < 0 || p.x < b.origin.x || p.x >= b.maxX()) return -1;
  y += offsetOf(topRow);
  if (offsets.empty()) {
    // Compared as a double before the cast, since a quotient too large for an int cannot be
    // converted.
    double row = std::floor(y / height);
    return row < rowCount ? int(row) : -1;
  }
  // Finds the first top beyond y; the entry before it is the row. With tops 0, 24, 64, 88, both y
  // = 24 and y = 30 give row 1, while y = 88 gives 3, the row count, and so -1.
  auto it = std::upper_bound(offsets.begin(), offsets.end(), y);
  int row = int(it - offsets.begin()) - 1;
  return row < rowCount ? row : -1;
}

std::pair<int, int> TableView::shownRows() const {
  // A row counts when its top lies above the bottom edge. Rows of 24 in an area 76 high give [0,
  // 4), as row 3 starts at 72.
  double bottom = offsetOf(topRow) + std::max(0.0, bounds().size.height - header);
  int end = topRow;
  while (end < rowCount && offsetOf(end) < bottom) ++end;
  return {std::min(topRow, end), end};
}

Rect TableView::rectOfRow(int row) const {
  if (row < 0 || row >= rowCount) return {};
  Rect b = bounds();
  // Rows scrolled past get a rectangle above the header's lower edge, so a valid row's rectangle
  // need not be visible.
  return {b.origin.x, b.origin.y + header + offsetOf(row) - offsetOf(topRow), b.size.width, heightOfRow(row)};
}

// Common path of the user's selection changes. Returns true only if the selection really changed;
// clicked is the row that may become the anchor, or -1 to leave the anchor alone.
bool TableView::propose(std::vector<int> rows, int clicked) {
  rows = cleanRows(std::move(rows), rowCount);
  if (!multiple && rows.size() > 1) return false;
  auto d = weakDelegate.lock();
  // Cleaned a second time because the delegate may answer with anything, and cut to the last row
  // below when multiple selection is off.
  if (d) rows = cleanRows(d->tableSelectionForProposal(*this, rows), rowCount);
  if (!multiple && rows.size() > 1) rows = {rows.back()};
  if (rows == selection) return false;
  selection = std::move(rows);
  // A row that was toggled off or turned down by the delegate does not become the anchor. The
  // selection and anchor are stored before the delegate is told, so it reads the new state.
  if (clicked >= 0 && std::binary_search(selection.begin(), selection.end(), clicked)) anchor = clicked;
  changed();
  if (d) {
    if (selection.size() == 1) d->tableDidSelectRow(*this, selection[0]);
    d->tableSelectionDidChange(*this);
  }
  return true;
}

bool TableView::peerSelected(int row) {
  // Without this check the cleaning in propose would empty the list, and the click could clear the
  // selection.
  if (row < 0 || row >= rowCount) return false;
  return propose({row}, row);
}

// An empty list is a valid proposal and clears the selection if the delegate agrees.
bool TableView::peerProposedSelection(std::vector<int> rows) { return propose(std::move(rows), -1); }

bool TableView::peerEdited(int row, int column, const std::string &text) {
  // Checked against the real columns, so the unnamed column of a table without columns cannot be
  // edited.
  if (row < 0 || row >= rowCount || column < 0 || std::size_t(column) >= columns.size()) return false;
  const TableColumn &col = columns[std::size_t(column)];
  if (!col.editable) return false;
  if (!text::isValidUtf8(text)) {
    log::warning("table view: an edited cell that is not UTF-8 was dropped");
    return false;
  }
  std::string id = col.identifier; // the delegate may change the columns
  if (auto d = weakDelegate.lock(); d && !d->tableShouldEditCell(*this, id, row)) return false;
  // Locked after the delegate has answered, so a source it replaced or released during that call
  // is respected.
  auto s = source.lock();
  if (!s) return false;
  s->setTextForCell(*this, text, id, row);
  changed();
  return true;
}

void TableView::mouseDown(const Event &event) {
  int row = rowAt(event.locationInView(this));
  if (row < 0) return;
  unsigned m = event.modifierFlags();
  // Shift is tested first and wins over Command or Control. Without an anchor the click falls
  // through to the other cases.
  if (multiple && (m & ShiftKey) && anchor >= 0) {
    std::vector<int> rows;
    for (int r = std::min(anchor, row); r <= std::max(anchor, row); ++r) rows.push_back(r);
    // Passing -1 keeps the anchor as a pivot: from anchor 5, a Shift click on 8 selects 5 to 8,
    // and one on 3 then selects 3 to 5.
    propose(std::move(rows), -1);
  } else if (multiple && (m & (CommandKey | ControlKey))) {
    // Works on a copy, because propose compares the result with the selection still in place.
    std::vector<int> rows = selection;
    if (auto it = std::find(rows.begin(), rows.end(), row); it != rows.end()) rows.erase(it);
    else rows.push_back(row);
    propose(std::move(rows), row);
  } else {
    propose({row}, row);
  }
}

void TableView::drawRect(GraphicsContext &ctx, const Rect &) {
  if (shownByPeer()) return;
  Rect b = bounds();
  ctx.setFillColor(Color::white());
  ctx.fillRect(b);
  for (int col = 0; header > 0 && col < numberOfShownColumns(); ++col) {
    Rect h = headerRectOfColumn(col);
    const std::string &title = columns.empty() ? identifierOfShownColumn(col) : columns[std::size_t(col)].title;
    rows::drawRow(ctx, h, 1, false, title, rowFont, TextLayout::Alignment::Left);
  }
  auto [first, end] = shownRows();
  ctx.saveGState();
  // The last row may show only partly, and the clip keeps it from drawing past the bounds.
  ctx.clipToRect({b.origin.x, b.origin.y + header, b.size.width, std::max(0.0, b.size.height - header)});
  for (int row = first; row < end; ++row) {
    Rect r = rectOfRow(row);
    bool selected = std::binary_search(selection.begin(), selection.end(), row);
    double x = r.origin.x;
    for (int col = 0; col < numberOfShownColumns(); ++col) {
      double w = columns.empty() ? r.size.width : columns[std::size_t(col)].width;
      Rect cell{x, r.origin.y, w, r.size.height};
      // Each cell gets the row's background and its own text, clipped to its column.
      rows::drawRow(ctx, cell, row, selected, attributedTextOfCell(row, col), rowFont, alignmentOfCell(row, col));
      x += w;
    }
  }
  ctx.restoreGState();
}

} // namespace plat
