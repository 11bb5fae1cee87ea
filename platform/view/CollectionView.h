// A scrolling grid of items filled from a data source, for long lists such
// as a document's page thumbnails: items are made only for the grid cells
// that show in the enclosing clip view, an item that scrolls out goes back
// to the queue of its identifier and is handed out again by makeItem, so a
// grid of a thousand cells makes about as many items as fit on screen.
//
// Layout: one section. Columns as many as fit the width (at least one);
// cells of itemSize with interitemSpacing between columns, lineSpacing
// between rows and sectionInset around; cells of a row spread over the width
// the columns leave. The view's height follows its rows (its width is the
// caller's: make it flexible in a scroll view). It tiles again whenever the
// clip view scrolls, its size changes or reloadData is called.
//
// Selection: a click selects the item under it (Shift or Command adds it,
// when multiple selection is allowed); the delegate hears which were
// deselected and selected. setSelectionIndexes selects without telling.
// Selected items are told with setSelected, also when they come into view.
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/base/NotificationCenter.h"
#include "platform/view/View.h"

namespace plat {

class CollectionView;

// One cell: its view and selection, and what it was made for.
class CollectionViewItem {
public:
  virtual ~CollectionViewItem() = default;
  const std::shared_ptr<View> &view() const { return itemView; }
  void setView(std::shared_ptr<View> view) { itemView = std::move(view); }
  bool isSelected() const { return selected; }
  virtual void setSelected(bool s) { selected = s; }
  // The index it shows now; -1 while queued.
  int index() const { return shownIndex; }
  const std::string &identifier() const { return reuseIdentifier; }
  // Before it is handed out again for another index.
  virtual void prepareForReuse() {}

private:
  friend class CollectionView;
  std::shared_ptr<View> itemView;
  bool selected = false;
  int shownIndex = -1;
  std::string reuseIdentifier;
};

class CollectionViewDataSource {
public:
  virtual ~CollectionViewDataSource() = default;
  // 0 sections: an empty grid; the items are those of section 0.
  virtual int numberOfSections(CollectionView &) { return 1; }
  virtual int numberOfItems(CollectionView &collection) = 0;
  // The item for a cell, usually from collection.makeItem.
  virtual std::shared_ptr<CollectionViewItem> itemForIndex(CollectionView &collection, int index) = 0;
};

class CollectionViewDelegate {
public:
  virtual ~CollectionViewDelegate() = default;
  virtual void collectionViewDidSelectItems(CollectionView &, const std::vector<int> &) {}
  virtual void collectionViewDidDeselectItems(CollectionView &, const std::vector<int> &) {}
  // An item came into view, or left it (before it is queued).
  virtual void collectionViewWillDisplayItem(CollectionView &, CollectionViewItem &, int) {}
  virtual void collectionViewDidEndDisplayingItem(CollectionView &, CollectionViewItem &, int) {}
};

class CollectionView : public View {
public:
  enum class ScrollPosition { Nearest, Top, CenteredVertically, Bottom };
  using ItemMaker = std::function<std::shared_ptr<CollectionViewItem>()>;
  // Counts beyond this are cut: a grid this long is nobody's.
  static constexpr int maxItems = 1000000;

  static std::shared_ptr<CollectionView> create(const Rect &frame = {}) {
    return std::make_shared<CollectionView>(frame);
  }
  explicit CollectionView(const Rect &frame = {});
  ~CollectionView() override;

  void setDataSource(std::weak_ptr<CollectionViewDataSource> d) { source = std::move(d); }
  void setDelegate(std::weak_ptr<CollectionViewDelegate> d) { weakDelegate = std::move(d); }

  // Items of an identifier come from the maker; their views get the cell's frame.
  void registerItem(const std::string &identifier, ItemMaker maker);
  // A queued item of the identifier (prepared for reuse), else a new one;
  // null for an identifier never registered.
  std::shared_ptr<CollectionViewItem> makeItem(const std::string &identifier, int index);
  // Items made by makers so far.
  int itemsMade() const { return made; }

  Size itemSize() const { return cell; }
  void setItemSize(Size s);
  double lineSpacing() const { return down; }
  void setSpacing(double interitem, double line);
  // Left, top, right, bottom.
  void setSectionInset(const Rect &insets);

  // Asks the data source for the count and the items that show again.
  void reloadData();
  // Asks again for these items where they show (a thumbnail arrived).
  void reloadItems(const std::vector<int> &indexes);
  int numberOfItems() const { return count; }
  int numberOfColumns() const;
  Rect frameForItem(int index) const;
  // The index of the cell at a point of the bounds; -1 between cells or past the last.
  int indexOfItemAt(Point p) const;
  // The item shown for an index; null when it is not in view.
  std::shared_ptr<CollectionViewItem> itemAtIndex(int index) const;
  // The indexes that show, ascending.
  std::vector<int> indexesForVisibleItems() const;
  std::vector<std::shared_ptr<CollectionViewItem>> visibleItems() const;

  bool isSelectable() const { return selectable; }
  void setSelectable(bool s) { selectable = s; }
  bool allowsMultipleSelection() const { return multiple; }
  void setAllowsMultipleSelection(bool m) { multiple = m; }
  const std::set<int> &selectionIndexes() const { return selection; }
  void setSelectionIndexes(std::set<int> indexes);
  // Scrolls the enclosing clip view so the items show; false when nothing moved.
  bool scrollToItems(const std::set<int> &indexes, ScrollPosition position = ScrollPosition::Nearest);

  // Lays the grid out and brings the items that show up to date.
  void tile();

  void setFrame(const Rect &frame) override;
  void viewDidMoveToSuperview() override;
  void mouseDown(const Event &event) override;

private:
  void watchClipView();
  void resize();
  Rect visibleRect() const;
  void show(int index);
  void hide(int index);
  void selectByUser(int index, bool extend);

  std::weak_ptr<CollectionViewDataSource> source;
  std::weak_ptr<CollectionViewDelegate> weakDelegate;
  std::map<std::string, ItemMaker> makers;
  std::map<std::string, std::vector<std::shared_ptr<CollectionViewItem>>> queues;
  std::map<int, std::shared_ptr<CollectionViewItem>> shown;
  Observation clipScrolled;
  const View *watched = nullptr;
  int count = 0;
  int made = 0;
  Size cell{100, 100};
  double across = 10, down = 10;
  Rect inset{10, 10, 10, 10};
  bool selectable = true, multiple = false;
  std::set<int> selection;
  bool tiling = false;
};

} // namespace plat
