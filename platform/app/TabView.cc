/*
 * Shows one page at a time by swapping the selected page's view in and out as a subview. A click,
 * by way of mouseDown and tabAt, and a call from the program both go through
 * selectTabViewItemAtIndex, which asks the delegate and then calls show. Inserting the first page
 * and removing the selected one call show directly, without the delegate. selected is an index
 * into pages, so each insertion or removal at or before it has to correct it.
 */
#include "platform/app/TabView.h"

#include <algorithm>

#include "platform/base/MainLoop.h"
#include "platform/graphics/TextLayout.h"
#include "platform/view/Event.h"

namespace plat {

TabView::TabView(const Rect &frame) : View(frame) { setDrawsContent(true); }

void TabView::setStyle(Style s) {
  tabStyle = s;
  if (const TabViewItem *item = selectedTabViewItem(); item && item->view) item->view->setFrame(contentRect());
  // Without tabs nothing is drawn: no bitmap of the view's size is kept.
  setDrawsContent(s != Style::NoTabs);
}

Rect TabView::contentRect() const {
  Rect b = bounds();
  if (tabStyle == Style::NoTabs) return b;
  // In a view 10 high the content height becomes 0, not -14.
  double top = std::min(tabHeight, b.size.height);
  return {b.origin.x, b.origin.y + top, b.size.width, b.size.height - top};
}

void TabView::insertTabViewItem(TabViewItem item, std::size_t index) {
  PLAT_ASSERT_MAIN();
  index = std::min(index, pages.size());
  pages.insert(pages.begin() + std::ptrdiff_t(index), std::move(item));
  if (selected < 0) {
    show(int(index));
  } else if (int(index) <= selected) {
    // The selected page itself moved up by one: with 1 selected, an insertion at 0 or 1 makes it
    // 2.
    ++selected;
  }
  setNeedsDisplay();
}

void TabView::removeTabViewItemAtIndex(std::size_t index) {
  PLAT_ASSERT_MAIN();
  if (index >= pages.size()) return;
  bool wasSelected = int(index) == selected;
  // Must precede the erase, while the index still names this page.
  if (wasSelected && pages[index].view) pages[index].view->removeFromSuperview();
  pages.erase(pages.begin() + std::ptrdiff_t(index));
  if (wasSelected) {
    // After the erase the old index names the following page, so show must not take it for the
    // outgoing one.
    selected = -1;
    // Picks the page that slid into the gap, or the new last one: removing page 2 of 0 to 2 shows
    // page 1.
    if (!pages.empty()) show(std::min(int(index), int(pages.size()) - 1));
  } else if (int(index) < selected) {
    --selected;
  }
  setNeedsDisplay();
}

const TabViewItem *TabView::tabViewItemAtIndex(int index) const {
  return index >= 0 && index < int(pages.size()) ? &pages[std::size_t(index)] : nullptr;
}

void TabView::show(int index) {
  // Relies on selected still naming the outgoing page.
  if (const TabViewItem *old = selectedTabViewItem(); old && old->view) old->view->removeFromSuperview();
  selected = index;
  if (const TabViewItem *item = selectedTabViewItem(); item && item->view) {
    item->view->setFrame(contentRect());
    addSubview(item->view);
  }
  setNeedsDisplay();
}

bool TabView::selectTabViewItemAtIndex(int index) {
  PLAT_ASSERT_MAIN();
  if (!tabViewItemAtIndex(index)) return false;
  if (index == selected) return true;
  // A copy: the delegate may change the pages while it is told.
  TabViewItem item = pages[std::size_t(index)];
  // The strong reference keeps the delegate alive through all three calls.
  auto d = weakDelegate.lock();
  if (d && !d->tabViewShouldSelectItem(*this, item)) return false;
  if (d) d->tabViewWillSelectItem(*this, item);
  // The index may be stale after the delegate's calls, so the page is found again by identifier
  // and view; if it was removed, nothing is selected and no final notice is sent.
  auto it = std::find_if(pages.begin(), pages.end(),
                         [&](const TabViewItem &p) { return p.identifier == item.identifier && p.view == item.view; });
  if (it == pages.end()) return false;
  show(int(it - pages.begin()));
  if (d) d->tabViewDidSelectItem(*this, item);
  return true;
}

int TabView::tabAt(Point p) const {
  Rect b = bounds();
  // The left edge needs its own test because conversion to int truncates toward zero: -10 / 96
  // would become tab 0.
  if (tabStyle == Style::NoTabs || p.y < b.origin.y || p.y >= b.origin.y + tabHeight || p.x < b.origin.x) return -1;
  int i = int((p.x - b.origin.x) / tabWidth);
  return i < int(pages.size()) ? i : -1;
}

void TabView::setFrame(const Rect &frame) {
  // Comes first, since contentRect reads the new bounds.
  View::setFrame(frame);
  if (const TabViewItem *item = selectedTabViewItem(); item && item->view) item->view->setFrame(contentRect());
}

void TabView::mouseDown(const Event &event) {
  int tab = tabAt(event.locationInView(this));
  if (tab >= 0) selectTabViewItemAtIndex(tab);
}

void TabView::drawRect(GraphicsContext &ctx, const Rect &) {
  if (tabStyle == Style::NoTabs) return;
  Rect b = bounds();
  ctx.setFillColor(Color::gray(0.9));
  ctx.fillRect({b.origin.x, b.origin.y, b.size.width, tabHeight});
  for (int i = 0; i < int(pages.size()); ++i) {
    Rect tab{b.origin.x + i * tabWidth, b.origin.y, tabWidth, tabHeight};
    if (tab.minX() >= b.maxX()) break;
    bool on = i == selected;
    ctx.setFillColor(on ? Color::white() : Color::gray(0.82));
    // The selected tab's fill runs from 1 to 25, past the strip's 24, and meets the page; the
    // others end at 23.
    ctx.fillRect({tab.origin.x + 1, tab.origin.y + 1, tab.size.width - 2, tab.size.height - (on ? 0 : 2)});
    if (pages[std::size_t(i)].label.empty()) continue;
    TextLayout t(pages[std::size_t(i)].label, labelFont, on ? Color::black() : Color::gray(0.3));
    Size s = t.size();
    ctx.saveGState();
    // A label wider than its tab is centred and so spills out on both sides; the clip holds it in,
    // and restoring the state lifts it for the next tab.
    ctx.clipToRect(tab);
    ctx.drawText(t, {tab.origin.x + (tab.size.width - s.width) / 2, tab.origin.y + (tab.size.height - s.height) / 2});
    ctx.restoreGState();
  }
}

} // namespace plat
