/*
 * Registers a view with the window it enters, and passes model changes and placements to its peer,
 * dropping repeated placements.
 */
#include "platform/view/NativeView.h"

#include "platform/view/Window.h"

namespace plat {

NativeView::~NativeView() = default;

void NativeView::viewDidMoveToWindow() {
  if (Window *w = window()) w->addNativeView(*this);
}

void NativeView::modelChanged() {
  if (nativePeer) nativePeer->modelChanged();
}

void NativeView::place(const Rect &rect, double scale, bool visible) {
  if (placedOnce && rect == placed && scale == placedAt && visible == placedVisible) return;
  placed = rect;
  placedAt = scale;
  placedVisible = visible;
  if (!nativePeer) return;
  // Left false without a peer, so the first peer still gets a placement when nothing has moved.
  placedOnce = true;
  nativePeer->place(rect, scale, visible);
}

} // namespace plat
