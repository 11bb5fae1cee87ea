// A list of text rows shown as a tree: each item of the data source may have
// children, shown below it, one level further in, while it is expanded.
// Items are the data source's objects (null is the root). Clicking the
// disclosure area of an expandable row opens or closes it; clicking
// elsewhere selects the row (the delegate may refuse, and hears of each
// selection). The tree is walked again on reloadData and on each expansion;
// at most maxRows rows and maxDepth levels are shown. Drawn headless; the
// platform's widget shows it where there is one. Main thread only.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/graphics/TextLayout.h"
#include "platform/view/NativeView.h"

namespace plat {

class OutlineView;
using OutlineItem = std::shared_ptr<void>;

class OutlineDataSource {
public:
  virtual ~OutlineDataSource() = default;
  virtual int numberOfChildren(OutlineView &outline, const OutlineItem &item) = 0;
  virtual OutlineItem child(OutlineView &outline, int index, const OutlineItem &item) = 0;
  virtual bool isExpandable(OutlineView &outline, const OutlineItem &item) = 0;
  virtual std::string text(OutlineView &outline, const OutlineItem &item) = 0;
};

class OutlineDelegate {
public:
  virtual ~OutlineDelegate() = default;
  virtual bool outlineShouldSelectItem(OutlineView &, const OutlineItem &) { return true; }
  virtual void outlineDidSelectItem(OutlineView &, const OutlineItem &) {}
};

class OutlineView : public NativeView {
public:
  static constexpr int maxRows = 1000000;
  static constexpr int maxLevels = 64;
  static constexpr double indentPerLevel = 16;

  static std::shared_ptr<OutlineView> create(const Rect &frame = {}) { return std::make_shared<OutlineView>(frame); }
  explicit OutlineView(const Rect &frame = {});

  void setDataSource(std::weak_ptr<OutlineDataSource> d) { source = std::move(d); }
  void setDelegate(std::weak_ptr<OutlineDelegate> d) { weakDelegate = std::move(d); }
  void reloadData();

  int numberOfRows() const { return int(shown.size()); }
  OutlineItem itemAtRow(int row) const;
  int rowForItem(const OutlineItem &item) const;
  int levelForRow(int row) const;
  const std::string &textOfRow(int row) const;
  bool isExpandableRow(int row) const;

  bool isItemExpanded(const OutlineItem &item) const { return expanded.count(item.get()) != 0; }
  void expandItem(const OutlineItem &item);
  void collapseItem(const OutlineItem &item);

  int selectedRow() const { return selected; }
  void selectRow(int row);
  double rowHeight() const { return height; }
  int rowAt(Point p) const;

  // For the widget: the user clicked a row, or opened or closed one.
  bool peerSelected(int row);
  void peerExpanded(int row, bool expand);

  void mouseDown(const Event &event) override;
  void drawRect(GraphicsContext &ctx, const Rect &dirtyRect) override;

private:
  struct Row {
    OutlineItem item;
    int level;
    bool expandable;
    std::string text;
  };
  void walk();

  std::weak_ptr<OutlineDataSource> source;
  std::weak_ptr<OutlineDelegate> weakDelegate;
  std::vector<Row> shown;
  std::set<const void *> expanded;
  double height = 22;
  Font rowFont = Font::systemFont(13);
  int selected = -1;
};

} // namespace plat
