/*
 * Orders subviews by expressing each request as a platform addSubview call, on top or relative to
 * a sibling, and sizes views through sizeThatFits. The two reordering calls take the view out
 * first and then insert it again.
 */
#include "Porter/Shimkit/UIViewPorting.h"

#include "Porter/Shimkit/UIView.h"

namespace shimkit {

bool insertSubviewAtIndex(plat::View &receiver, std::shared_ptr<plat::View> view, long index) {
  if (index < 0 || !view) return false;
  const auto &children = receiver.subviews();
  if (static_cast<unsigned long>(index) < children.size()) {
    // A shared copy, not a reference into the list, because addSubview may change that list while
    // the sibling is still needed. With children A, B, C, index 1 puts the view below B and index
    // 3 puts it on top.
    std::shared_ptr<plat::View> sibling = children[static_cast<std::size_t>(index)];
    // Already at that index: it stays.
    if (sibling == view) return true;
    return receiver.addSubview(std::move(view), plat::View::Position::Below, sibling.get());
  }
  return receiver.addSubview(std::move(view));
}

bool insertSubviewBelowSubview(plat::View &receiver, std::shared_ptr<plat::View> view, const plat::View *sibling) {
  return view && receiver.addSubview(std::move(view), plat::View::Position::Below, sibling);
}

bool insertSubviewAboveSubview(plat::View &receiver, std::shared_ptr<plat::View> view, const plat::View *sibling) {
  return view && receiver.addSubview(std::move(view), plat::View::Position::Above, sibling);
}

void bringSubviewToFront(plat::View &receiver, plat::View &view) {
  if (view.superview() != &receiver) return;
  // Keeps the view alive while it has no superview, between the removal and the new insertion.
  std::shared_ptr<plat::View> held = view.shared_from_this();
  held->removeFromSuperview();
  receiver.addSubview(std::move(held));
}

void sendSubviewToBack(plat::View &receiver, plat::View &view) {
  if (view.superview() != &receiver) return;
  std::shared_ptr<plat::View> held = view.shared_from_this();
  held->removeFromSuperview();
  // Index 0 now means the lowest of the remaining subviews. If there are none, the view is simply
  // added.
  insertSubviewAtIndex(receiver, std::move(held), 0);
}

bool pointInside(const plat::View &receiver, plat::Point point, const plat::Event *) {
  return receiver.frame().contains(point);
}

plat::Size sizeThatFits(const plat::View &receiver, plat::Size size) {
  // The platform view has no such virtual method to call, so the cast is what reaches an override
  // in a UIView subclass.
  if (const auto *view = dynamic_cast<const UIView *>(&receiver)) return view->sizeThatFits(size);
  return size;
}

void sizeToFit(plat::View &receiver) {
  const plat::Rect frame = receiver.frame();
  const plat::Size size = sizeThatFits(receiver, frame.size);
  receiver.setFrame({frame.origin.x, frame.origin.y, size.width, size.height});
}

} // namespace shimkit
