#include "Porter/Shimkit/UITableView.h"

#include <algorithm>
#include <climits>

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
    auto d = table.dataSource();
    auto cell = d ? d->tableViewCellForRowAtIndexPath(table, NSIndexPath::indexPathForRow(row, 0)) : nullptr;
    auto label = cell ? cell->textLabel() : nullptr;
    return label ? label->text() : std::string();
  }
  void tableDidSelectRow(plat::TableView &, int row) override {
    if (auto d = table.delegate()) d->tableViewDidSelectRowAtIndexPath(table, NSIndexPath::indexPathForRow(row, 0));
  }

private:
  UITableView &table;
};

UITableView::UITableView(const plat::Rect &frame)
    : UILayerGeometry<plat::TableView>(frame), bridge(std::make_shared<Bridge>(*this)) {
  plat::TableView::setDataSource(bridge);
  plat::TableView::setDelegate(bridge);
}
