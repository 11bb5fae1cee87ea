// The touch toolkit's table on the platform's table view, with the touch
// toolkit's data source and delegate: the rows are those of section 0 (none
// when the data source has no sections), a row's text is the text label of
// the cell the data source makes for it, and a row the user selects goes to
// tableViewDidSelectRowAtIndexPath. Registering a cell class and selecting
// by index path do nothing, and no cell is ever dequeued; a cell's text
// label is never made, so its rows show no text. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <typeinfo>

#include "Porter/Shimkit/NSIndexPath.h"
#include "Porter/Shimkit/UILabel.h"
#include "Porter/Shimkit/UILayerGeometry.h"
#include "platform/view/TableView.h"

class UITableView;

class UITableViewCell : public UILayerGeometry<plat::View> {
public:
  static std::shared_ptr<UITableViewCell> create(const plat::Rect &frame = {}) {
    return std::make_shared<UITableViewCell>(frame);
  }
  explicit UITableViewCell(const plat::Rect &frame = {}) : UILayerGeometry<plat::View>(frame) {}

  bool isSelected() const { return selected; }
  void setSelected(bool s) { selected = s; }
  // Never made: always null.
  std::shared_ptr<UILabel> textLabel() const { return nullptr; }

private:
  bool selected = false;
};

class UITableViewDataSource {
public:
  virtual ~UITableViewDataSource() = default;
  virtual long numberOfSectionsInTableView(UITableView &) { return 1; }
  virtual long tableViewNumberOfRowsInSection(UITableView &table, long section) = 0;
  virtual std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView &table,
                                                                          const NSIndexPath &indexPath) = 0;
};

class UITableViewDelegate {
public:
  virtual ~UITableViewDelegate() = default;
  virtual void tableViewDidSelectRowAtIndexPath(UITableView &, const NSIndexPath &) {}
};

class UITableView : public UILayerGeometry<plat::TableView> {
public:
  // new.
  static std::shared_ptr<UITableView> create(const plat::Rect &frame = {}) {
    return std::make_shared<UITableView>(frame);
  }
  explicit UITableView(const plat::Rect &frame = {});

  void setDataSource(std::weak_ptr<UITableViewDataSource> d) { touchSource = std::move(d); }
  void setDelegate(std::weak_ptr<UITableViewDelegate> d) { touchDelegate = std::move(d); }
  std::shared_ptr<UITableViewDataSource> dataSource() const { return touchSource.lock(); }
  std::shared_ptr<UITableViewDelegate> delegate() const { return touchDelegate.lock(); }

  void registerClassForCellReuseIdentifier(const std::type_info &, const std::string &) {}
  void selectRowAtIndexPathAnimatedScrollPosition(const NSIndexPath &, bool, long) {}
  std::shared_ptr<UITableViewCell> dequeueReusableCellWithIdentifierForIndexPath(const std::string &,
                                                                                 const NSIndexPath &) {
    return nullptr;
  }

private:
  class Bridge;

  std::shared_ptr<Bridge> bridge;
  std::weak_ptr<UITableViewDataSource> touchSource;
  std::weak_ptr<UITableViewDelegate> touchDelegate;
};
