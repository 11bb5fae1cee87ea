/*
 * Keeps an ordered list of items and turns clicks on them into action calls. The mutators report
 * each change through modelChanged and ask for a redraw where the drawing shows it. A headless
 * click goes from mouseUp through itemAt to sendItemAction, which the widget reaches through
 * peerClicked. itemAt and drawRect rely on the same slots of itemWidth and must change together.
 */
#include "platform/view/Toolbar.h"

#include <cmath>

#include "platform/graphics/TextLayout.h"
#include "platform/view/Event.h"

namespace plat {

Toolbar::Toolbar(const Rect &frame) : NativeView(frame) { setDrawsContent(true); }

void Toolbar::insertItem(ToolbarItem item, std::size_t index) {
  index = std::min(index, entries.size());
  entries.insert(entries.begin() + std::ptrdiff_t(index), std::move(item));
  modelChanged();
  setNeedsDisplay();
}

void Toolbar::removeItemAtIndex(std::size_t index) {
  if (index >= entries.size()) return;
  entries.erase(entries.begin() + std::ptrdiff_t(index));
  modelChanged();
  setNeedsDisplay();
}

int Toolbar::indexOfItem(const std::string &identifier) const {
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].identifier == identifier) return int(i);
  return -1;
}

void Toolbar::setItemEnabled(std::size_t index, bool enabled) {
  if (index >= entries.size() || entries[index].enabled == enabled) return;
  entries[index].enabled = enabled;
  modelChanged();
  setNeedsDisplay();
}

void Toolbar::setItemLabel(std::size_t index, std::string label) {
  if (index >= entries.size()) return;
  entries[index].label = std::move(label);
  modelChanged();
  setNeedsDisplay();
}

void Toolbar::setItemToolTip(std::size_t index, std::string toolTip) {
  if (index >= entries.size()) return;
  entries[index].toolTip = std::move(toolTip);
  modelChanged();
}

void Toolbar::validateItems() {
  if (!validate) return;
  // setItemEnabled returns early when the state is the same, so validating without a change causes
  // no redraw.
  for (std::size_t i = 0; i < entries.size(); ++i) setItemEnabled(i, validate(entries[i]));
}

bool Toolbar::sendItemAction(std::size_t index) {
  if (index >= entries.size()) return false;
  ToolbarItem item = entries[index]; // a copy: the action may change the items
  // An empty weak pointer also counts as expired, so targeted tells an item that has no target
  // from one whose target is gone.
  if (!item.enabled || !item.action || (item.targeted && item.target.expired())) return false;
  item.action(item);
  return true;
}

int Toolbar::itemAt(Point p) const {
  double x = p.x - bounds().origin.x;
  if (x < 0 || !bounds().contains(p)) return -1;
  // An x of 170 gives 2.125 and so item 2. The comparison is made before the cast, which keeps
  // large values out of the int.
  double i = std::floor(x / itemWidth);
  return i < double(entries.size()) ? int(i) : -1;
}

void Toolbar::mouseUp(const Event &event) {
  int i = itemAt(event.locationInView(this));
  if (i >= 0) sendItemAction(std::size_t(i));
}

void Toolbar::drawRect(GraphicsContext &ctx, const Rect &) {
  if (shownByPeer()) return;
  Rect b = bounds();
  ctx.setFillColor(Color::gray(0.93));
  ctx.fillRect(b);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Rect r{b.origin.x + double(i) * itemWidth, b.origin.y, itemWidth, b.size.height};
    if (r.origin.x >= b.maxX()) break;
    TextLayout t(entries[i].label, labelFont, entries[i].enabled ? Color::black() : Color::gray(0.6));
    Size s = t.size();
    ctx.saveGState();
    ctx.clipToRect(r);
    ctx.drawText(t, {r.origin.x + (r.size.width - s.width) / 2, r.origin.y + (r.size.height - s.height) / 2});
    ctx.restoreGState();
  }
}

} // namespace plat
