// Pages of views, one shown at a time, drawn: with TopTabs a strip of tabs
// (tabWidth each) across the top selects a page by a click; NoTabs leaves
// the choice to the program (the document window's own tab buttons). The
// selected page's view is the tab view's only subview and fills the content
// rectangle. Selecting asks the delegate first (it may refuse), then tells
// it before and after. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Font.h"
#include "platform/view/View.h"

namespace plat {

class TabView;

struct TabViewItem {
  std::string identifier;
  std::string label;
  std::shared_ptr<View> view;
};

class TabViewDelegate {
public:
  virtual ~TabViewDelegate() = default;
  virtual bool tabViewShouldSelectItem(TabView &, const TabViewItem &) { return true; }
  virtual void tabViewWillSelectItem(TabView &, const TabViewItem &) {}
  virtual void tabViewDidSelectItem(TabView &, const TabViewItem &) {}
};

class TabView : public View {
public:
  enum class Style { TopTabs, NoTabs };
  static constexpr double tabHeight = 24;
  static constexpr double tabWidth = 96;

  static std::shared_ptr<TabView> create(const Rect &frame = {}) { return std::make_shared<TabView>(frame); }
  explicit TabView(const Rect &frame = {});

  void setDelegate(std::weak_ptr<TabViewDelegate> d) { weakDelegate = std::move(d); }
  Style style() const { return tabStyle; }
  void setStyle(Style s);

  // An index past the end appends. The first page added is selected.
  void insertTabViewItem(TabViewItem item, std::size_t index);
  void addTabViewItem(TabViewItem item) { insertTabViewItem(std::move(item), pages.size()); }
  void removeTabViewItemAtIndex(std::size_t index);
  const TabViewItem *tabViewItemAtIndex(int index) const;

  // -1 when there is no page.
  int indexOfSelectedTabViewItem() const { return selected; }
  const TabViewItem *selectedTabViewItem() const { return tabViewItemAtIndex(selected); }
  // False when the index is out of range or the delegate refuses.
  bool selectTabViewItemAtIndex(int index);

  Rect contentRect() const;
  // The tab at a point of the bounds; -1 for none.
  int tabAt(Point p) const;

  void setFrame(const Rect &frame) override;
  void mouseDown(const Event &event) override;
  void drawRect(GraphicsContext &ctx, const Rect &dirtyRect) override;

private:
  void show(int index);

  std::weak_ptr<TabViewDelegate> weakDelegate;
  std::vector<TabViewItem> pages;
  int selected = -1;
  Style tabStyle = Style::TopTabs;
  Font labelFont = Font::systemFont(12);
};

} // namespace plat
