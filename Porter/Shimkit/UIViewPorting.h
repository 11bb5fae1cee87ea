// The touch toolkit's subview ordering and sizing on every platform view
// (plain views, Shimkit views, scroll views, controls).
#pragma once

#include <memory>

#include "platform/graphics/Geometry.h"
#include "platform/view/Event.h"
#include "platform/view/View.h"

namespace shimkit {

// A negative index does nothing; an index below the number of subviews puts
// the view below the subview now at that index; any other index puts it on
// top. False when nothing was inserted (a view refused: the receiver itself
// or one of its ancestors).
bool insertSubviewAtIndex(plat::View &receiver, std::shared_ptr<plat::View> view, long index);
bool insertSubviewBelowSubview(plat::View &receiver, std::shared_ptr<plat::View> view, const plat::View *sibling);
bool insertSubviewAboveSubview(plat::View &receiver, std::shared_ptr<plat::View> view, const plat::View *sibling);
// Only for a subview of the receiver: it goes on top, or to the back.
void bringSubviewToFront(plat::View &receiver, plat::View &view);
void sendSubviewToBack(plat::View &receiver, plat::View &view);
// Whether the point lies in the receiver's frame; the event is not used.
bool pointInside(const plat::View &receiver, plat::Point point, const plat::Event *event);
// A UIView's own answer; the size unchanged for other views.
plat::Size sizeThatFits(const plat::View &receiver, plat::Size size);
// Keeps the frame's origin and takes sizeThatFits of the frame's size.
void sizeToFit(plat::View &receiver);

} // namespace shimkit
