// The touch toolkit's table on the platform's table view, with the touch
// toolkit's data source and delegate: the rows are those of section 0 (none
// when the data source has no sections), a row's text and alignment are
// those of the text label of the cell the data source makes for it, and a
// row the user selects goes to tableViewDidSelectRowAtIndexPath.
//
// Cells are asked for when a row is shown, not kept per row: a cell class
// registered for an identifier makes the cells dequeued for it, and a cell
// goes back to its identifier's queue once its row has been read, so a long
// table makes a handful of cells. Dequeuing an identifier nobody registered
// gives nothing. Selecting by index path selects the row without telling
// the delegate and scrolls it into view (0 not at all, 2 to the middle,
// others to the top). Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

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
  explicit UITableViewCell(const plat::Rect &frame = {});

  bool isSelected() const { return selected; }
  void setSelected(bool s) { selected = s; }
  // A one-line label filling the cell; made with the cell.
  const std::shared_ptr<UILabel> &textLabel() const { return label; }
  // The identifier it was dequeued for; empty for a cell made by hand.
  const std::string &reuseIdentifier() const { return identifier; }

private:
  friend class UITableView;
  std::shared_ptr<UILabel> label;
  std::string identifier;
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

  using CellMaker = std::function<std::shared_ptr<UITableViewCell>()>;
  // The cells of an identifier come from the maker; the class form takes the
  // platform cell class (UITableViewCell) and makes plain cells.
  void registerClassForCellReuseIdentifier(CellMaker maker, const std::string &identifier);
  void registerClassForCellReuseIdentifier(const std::type_info &cellClass, const std::string &identifier);
  // A queued cell of the identifier, else a new one; nothing for an
  // identifier that was never registered.
  std::shared_ptr<UITableViewCell> dequeueReusableCellWithIdentifierForIndexPath(const std::string &identifier,
                                                                                 const NSIndexPath &indexPath);
  void selectRowAtIndexPathAnimatedScrollPosition(const NSIndexPath &indexPath, bool animated, long position);
  // Cells made for an identifier so far.
  int cellsMade() const { return made; }

private:
  class Bridge;

  std::shared_ptr<Bridge> bridge;
  std::map<std::string, CellMaker> makers;
  std::map<std::string, std::vector<std::shared_ptr<UITableViewCell>>> queues;
  int made = 0;
  std::weak_ptr<UITableViewDataSource> touchSource;
  std::weak_ptr<UITableViewDelegate> touchDelegate;
};
