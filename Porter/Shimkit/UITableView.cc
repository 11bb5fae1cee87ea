/*
 * Feeds the platform's table from a touch-style data source. Bridge answers the platform's
 * questions about a row by having the data source supply a cell, copying the text and alignment
 * from its label and putting the cell back in its identifier's queue. The next dequeue takes it
 * from there, so one cell can serve many rows in turn. A maker has to be registered before its
 * identifier is dequeued.
 */
#include "Porter/Shimkit/UITableView.h"

#include <algorithm>
#include <climits>

#include "platform/base/Log.h"

UITableViewCell::UITableViewCell(const plat::Rect &frame)
    : UILayerGeometry<plat::View>(frame), label(UILabel::create({0, 0, frame.size.width, frame.size.height})) {
  label->setNumberOfLines(1);
  // Dequeuing sets the cell's frame anew; the mask lets the label follow it.
  label->setAutoresizingMask(plat::View::flexibleWidth | plat::View::flexibleHeight);
  addSubview(label);
}

class UITableView::Bridge : public plat::TableDataSource, public plat::TableDelegate {
public:
  explicit Bridge(UITableView &table) : table(table) {}
  int numberOfRows(plat::TableView &) override {
    auto d = table.dataSource();
    if (!d || d->numberOfSectionsInTableView(table) <= 0) return 0;
    long n = d->tableViewNumberOfRowsInSection(table, 0);
    return int(std::clamp(n, long(INT_MIN), long(INT_MAX))); // the model cuts it to its range
  }
  std::string textForCell(plat::TableView &, const std::string &, int row) override {
    read(row);
    return lastText;
  }
  // The alignment of the cell whose text was just read.
  std::optional<plat::TextLayout::Alignment> alignmentForCell(plat::TableView &, const std::string &,
                                                              int row) override {
    // Once textForCell has read row 4, asking for row 4's alignment makes no second trip to the
    // data source. lastRow starts at -1, so row 0 is read even when its alignment is asked first.
    if (row != lastRow) read(row);
    return lastAlignment;
  }
  void tableDidSelectRow(plat::TableView &, int row) override {
    if (auto d = table.delegate()) d->tableViewDidSelectRowAtIndexPath(table, NSIndexPath::indexPathForRow(row, 0));
  }

private:
  // The data source's cell for the row, read and given back to its queue.
  void read(int row) {
    // Recorded and cleared first, so a row without a cell or label answers empty text and no
    // alignment, not the previous row's.
    lastRow = row;
    lastText.clear();
    lastAlignment.reset();
    auto d = table.dataSource();
    auto cell = d ? d->tableViewCellForRowAtIndexPath(table, NSIndexPath::indexPathForRow(row, 0)) : nullptr;
    if (!cell) return;
    if (const auto &label = cell->textLabel()) {
      lastText = label->text();
      lastAlignment = label->alignment();
    }
    // A cell with no identifier is let go. The others are queued with their old text still set, so
    // the data source has to fill each cell it dequeues.
    if (!cell->reuseIdentifier().empty()) table.queues[cell->reuseIdentifier()].push_back(std::move(cell));
  }

  UITableView &table;
  int lastRow = -1;
  std::string lastText;
  std::optional<plat::TextLayout::Alignment> lastAlignment;
};

UITableView::UITableView(const plat::Rect &frame)
    : UILayerGeometry<plat::TableView>(frame), bridge(std::make_shared<Bridge>(*this)) {
  plat::TableView::setDataSource(bridge);
  plat::TableView::setDelegate(bridge);
}

void UITableView::registerClassForCellReuseIdentifier(CellMaker maker, const std::string &identifier) {
  if (!maker || identifier.empty()) return;
  makers[identifier] = std::move(maker);
  // Cells from an earlier maker must not be handed out for the new one.
  queues.erase(identifier);
}

void UITableView::registerClassForCellReuseIdentifier(const std::type_info &cellClass, const std::string &identifier) {
  if (cellClass != typeid(UITableViewCell)) {
    plat::log::warning("UITableView: only the platform cell class can be registered by class; use a maker");
    return;
  }
  registerClassForCellReuseIdentifier([] { return UITableViewCell::create(); }, identifier);
}

std::shared_ptr<UITableViewCell>
UITableView::dequeueReusableCellWithIdentifierForIndexPath(const std::string &identifier, const NSIndexPath &) {
  auto maker = makers.find(identifier);
  if (maker == makers.end()) return nullptr;
  auto &queue = queues[identifier];
  std::shared_ptr<UITableViewCell> cell;
  if (!queue.empty()) {
    cell = std::move(queue.back());
    queue.pop_back();
  } else if ((cell = maker->second())) {
    // Counts new cells only; a reused one, or a maker that gives null, leaves the number alone.
    ++made;
  }
  if (!cell) return nullptr;
  cell->identifier = identifier;
  cell->setFrame({0, 0, bounds().size.width, rowHeight()});
  return cell;
}

void UITableView::selectRowAtIndexPathAnimatedScrollPosition(const NSIndexPath &indexPath, bool, long position) {
  long row = indexPath.row();
  // Checked as long, so the casts to int below cannot cut the row short.
  if (row < 0 || row >= numberOfRows()) return;
  selectRowIndexes({int(row)});
  if (position != 0) scrollRowToVisible(int(row), position == 2);
}
