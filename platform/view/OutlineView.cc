/*
 * Shows a data source's tree as a flat list of rows. walk asks the source for its items and fills
 * shown; lookups, hit testing and drawing read that list, so a change in the source needs
 * reloadData to be seen. Expanding or collapsing an item changes the expanded set and then
 * reloads. mouseDown goes through peerSelected and peerExpanded, which take row numbers of the
 * current list.
 */
#include "platform/view/OutlineView.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Log.h"
#include "platform/graphics/Path.h"
#include "platform/view/Event.h"
#include "platform/view/RowsInternal.h"

namespace plat {

OutlineView::OutlineView(const Rect &frame) : NativeView(frame) { setDrawsContent(true); }

void OutlineView::walk() {
  // Remembered by item, as row numbers change in the walk. It ends as -1 if the item is no longer
  // shown, for instance under a collapsed parent.
  OutlineItem selection = itemAtRow(selected);
  shown.clear();
  auto d = source.lock();
  if (!d) {
    selected = -1;
    return;
  }
  // Depth first without recursion: (parent, next child index, level).
  struct Frame {
    OutlineItem item;
    int next, count, level;
  };
  std::vector<Frame> stack{{nullptr, 0, std::max(0, d->numberOfChildren(*this, nullptr)), 0}};
  bool cut = false;
  while (!stack.empty()) {
    Frame &f = stack.back();
    if (f.next >= f.count) {
      stack.pop_back();
      continue;
    }
    OutlineItem item = d->child(*this, f.next++, f.item);
    // Copied while f is valid: push_back below may move the stack's elements.
    int level = f.level;
    // Too many rows end the whole walk, while too deep a level leaves out just that item's
    // children and goes on with its siblings.
    if (int(shown.size()) >= maxRows) {
      cut = true;
      break;
    }
    bool expandable = d->isExpandable(*this, item);
    shown.push_back({item, level, expandable, d->text(*this, item)});
    if (expandable && isItemExpanded(item)) {
      if (level + 1 >= maxLevels) {
        cut = true;
        continue;
      }
      stack.push_back({item, 0, std::max(0, d->numberOfChildren(*this, item)), level + 1});
    }
  }
  if (cut) log::warning("outline view: the tree is too large or too deep; part of it is left out");
  selected = selection ? rowForItem(selection) : -1;
}

void OutlineView::reloadData() {
  walk();
  modelChanged();
  setNeedsDisplay();
}

OutlineItem OutlineView::itemAtRow(int row) const {
  return row >= 0 && row < numberOfRows() ? shown[std::size_t(row)].item : nullptr;
}

int OutlineView::rowForItem(const OutlineItem &item) const {
  for (std::size_t i = 0; i < shown.size(); ++i)
    if (shown[i].item == item) return int(i);
  return -1;
}

int OutlineView::levelForRow(int row) const {
  return row >= 0 && row < numberOfRows() ? shown[std::size_t(row)].level : -1;
}

const std::string &OutlineView::textOfRow(int row) const {
  // Static so that the returned reference outlives the call. A reference to a real row's text
  // lasts until the next walk.
  static const std::string none;
  return row >= 0 && row < numberOfRows() ? shown[std::size_t(row)].text : none;
}

bool OutlineView::isExpandableRow(int row) const {
  return row >= 0 && row < numberOfRows() && shown[std::size_t(row)].expandable;
}

void OutlineView::expandItem(const OutlineItem &item) {
  // An item already expanded causes no reload. Collapsing a parent leaves its children's entries
  // in the set, so they are open again when it reopens.
  if (!item || !expanded.insert(item.get()).second) return;
  reloadData();
}

void OutlineView::collapseItem(const OutlineItem &item) {
  if (!item || !expanded.erase(item.get())) return;
  reloadData();
}

// The delegate is neither asked nor told here, but the peer is told; peerSelected does the
// reverse.
void OutlineView::selectRow(int row) {
  selected = row >= 0 && row < numberOfRows() ? row : -1;
  modelChanged();
  setNeedsDisplay();
}

int OutlineView::rowAt(Point p) const {
  double y = p.y - bounds().origin.y;
  if (y < 0) return -1;
  double row = std::floor(y / height);
  // Compared as a double, so a point far below the rows gives -1 without a conversion to int. With
  // rows 20 high, y 45 is row 2.
  return row < numberOfRows() ? int(row) : -1;
}

bool OutlineView::peerSelected(int row) {
  if (row < 0 || row >= numberOfRows()) return false;
  OutlineItem item = itemAtRow(row);
  auto d = weakDelegate.lock();
  if (d && !d->outlineShouldSelectItem(*this, item)) return false;
  selected = row;
  setNeedsDisplay();
  if (d) d->outlineDidSelectItem(*this, item);
  return true;
}

void OutlineView::peerExpanded(int row, bool expand) {
  if (!isExpandableRow(row)) return;
  OutlineItem item = itemAtRow(row);
  expand ? expandItem(item) : collapseItem(item);
}

void OutlineView::mouseDown(const Event &event) {
  Point p = event.locationInView(this);
  int row = rowAt(p);
  if (row < 0) return;
  double x = p.x - bounds().origin.x, indent = levelForRow(row) * indentPerLevel;
  // The triangle's column is one indent wide: at level 2 with 16 per level, x from 32 up to 48
  // toggles the row, and other places select it.
  if (isExpandableRow(row) && x >= indent && x < indent + indentPerLevel)
    return peerExpanded(row, !isItemExpanded(itemAtRow(row)));
  peerSelected(row);
}

void OutlineView::drawRect(GraphicsContext &ctx, const Rect &) {
  if (shownByPeer()) return;
  Rect b = bounds();
  ctx.setFillColor(Color::white());
  ctx.fillRect(b);
  for (int row = 0; row < numberOfRows(); ++row) {
    Rect r{b.origin.x, b.origin.y + row * height, b.size.width, height};
    if (r.origin.y >= b.maxY()) break;
    const Row &entry = shown[std::size_t(row)];
    double indent = entry.level * indentPerLevel;
    // The text starts one indent further in, past the triangle, so leaf rows line up with
    // expandable ones of their level.
    rows::drawRow(ctx, r, row, row == selected, entry.text, rowFont, TextLayout::Alignment::Left,
                  indent + indentPerLevel);
    if (!entry.expandable) continue;
    // The disclosure triangle: right when closed, down when open.
    Path tri;
    double cx = r.origin.x + indent + indentPerLevel / 2, cy = r.origin.y + height / 2;
    if (isItemExpanded(entry.item)) {
      tri.moveTo({cx - 4, cy - 2});
      tri.lineTo({cx + 4, cy - 2});
      tri.lineTo({cx, cy + 3});
    } else {
      tri.moveTo({cx - 2, cy - 4});
      tri.lineTo({cx + 3, cy});
      tri.lineTo({cx - 2, cy + 4});
    }
    tri.close();
    ctx.setFillColor(row == selected ? Color::white() : Color::gray(0.4));
    ctx.fillPath(tri);
  }
}

} // namespace plat
