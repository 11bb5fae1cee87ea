/*
 * Runs a window's view tree: keeps the content view as large as the window, routes input and URL
 * drags into the tree by hit testing, and places native views through a host peer. With a host
 * attached, size and full-screen changes are only requested from it; without one the window
 * applies them itself, through the same peerResized and peerFullScreenChanged. The pressed view,
 * the drag destination and the key window are remembered weakly, while the first responder and the
 * native views are raw pointers that viewLeaving has to clear.
 */
#include "platform/view/Window.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/graphics/Screen.h"
#include "platform/view/Event.h"
#include "platform/view/NativeView.h"
#include "platform/view/View.h"
#include "platform/view/ViewController.h"

namespace plat {

namespace {

// Weak, so being key does not keep a window alive; once it is destroyed, keyWindow gives null.
std::weak_ptr<Window> &keyHolder() {
  static std::weak_ptr<Window> key;
  return key;
}

bool usableSize(Size s) { return std::isfinite(s.width) && std::isfinite(s.height) && s.width >= 0 && s.height >= 0; }

} // namespace

Window::Window(Size contentSize) : size(usableSize(contentSize) ? contentSize : Size{}) {
  if (!usableSize(contentSize)) log::warning("window: the content size is not usable; refused");
  content = View::create({0, 0, size.width, size.height});
  content->setWindowInTree(this);
}

// Others may still hold the content view, so its tree must forget this window before the raw
// pointers to it dangle.
Window::~Window() {
  if (content) content->setWindowInTree(nullptr);
}

void Window::setContentView(std::shared_ptr<View> view) {
  PLAT_ASSERT_MAIN();
  if (!view) view = View::create();
  if (view == content) return;
  // The old tree leaves the window first, then the new view leaves its superview. In this order a
  // subview of the old content view can take its place.
  content->setWindowInTree(nullptr);
  view->removeFromSuperview();
  content = std::move(view);
  content->setFrame({0, 0, size.width, size.height});
  content->setWindowInTree(this);
}

void Window::setContentSize(Size s) {
  if (!usableSize(s)) {
    log::warning("window: the content size is not usable; refused");
    return;
  }
  if (host) host->requestContentSize(s);
  else peerResized(s);
}

void Window::peerResized(Size s) {
  if (!usableSize(s)) return;
  size = s;
  content->setFrame({0, 0, s.width, s.height});
}

Cursor Window::cursorAt(Point p) {
  PLAT_ASSERT_MAIN();
  View *hit = content ? content->hitTest(p) : nullptr;
  for (View *v = hit; v; v = v->superview()) {
    // The list is rebuilt only when marked stale. The old rectangles go first because
    // resetCursorRects adds to the list, so they would otherwise pile up.
    if (!v->cursorRectsValid) {
      v->discardCursorRects();
      v->resetCursorRects();
      v->cursorRectsValid = true;
    }
    Point local = v->convertPointFromView(p, nullptr);
    for (auto r = v->cursorRects.rbegin(); r != v->cursorRects.rend(); ++r)
      if (r->rect.contains(local)) return r->cursor;
  }
  return Cursor::Arrow;
}

void Window::invalidateCursorRectsForView(View &view) {
  view.cursorRectsValid = false;
  if (host) host->cursorRectsInvalidated();
}

void Window::setTitle(std::string t) {
  windowTitle = std::move(t);
  if (host) host->setTitle(windowTitle);
}

double Window::backingScale() const { return host ? host->backingScale() : Screen::main().backingScale(); }

void Window::setIconName(std::string name) {
  windowIcon = std::move(name);
  if (host) host->setIconName(windowIcon);
}

void Window::attachPeer(WindowPeer *peer) {
  if (peer == host) return;
  // Native peers come from the host that made them, so they go before host changes.
  if (host) detachNativePeers();
  host = peer;
  if (!host) return;
  for (NativeView *v : natives) {
    v->nativePeer = host->makeNativePeer(*v);
    v->placedOnce = false;
    v->setNeedsDisplay();
    // The view may have become first responder while it had no peer to tell.
    if (v->nativePeer && first == v) v->nativePeer->focusChanged(true);
  }
}

void Window::detachPeer(WindowPeer *peer) {
  // A late call from a host already replaced must not drop the present one.
  if (peer != host) return;
  detachNativePeers();
  host = nullptr;
}

void Window::detachNativePeers() {
  for (NativeView *v : natives) {
    v->nativePeer.reset();
    v->setNeedsDisplay();
  }
}

void Window::addNativeView(NativeView &v) {
  for (NativeView *n : natives)
    if (n == &v) return;
  natives.push_back(&v);
  v.placedOnce = false;
  if (host) v.nativePeer = host->makeNativePeer(v);
  v.setNeedsDisplay();
}

// Clears the raw pointers to the view. A first responder that leaves this way gets no
// resignFirstResponder call, and later keys go to the window itself.
void Window::viewLeaving(View &view) {
  if (first == &view) first = nullptr;
  for (auto it = natives.begin(); it != natives.end(); ++it) {
    if (*it == &view) {
      (*it)->nativePeer.reset();
      (*it)->setNeedsDisplay();
      natives.erase(it);
      break;
    }
  }
}

View *Window::mouseView() const {
  auto v = pressed.lock();
  return v && v->window() == this ? v.get() : nullptr;
}

void Window::sendEvent(const Event &event) {
  PLAT_ASSERT_MAIN();
  if (event.isMouseDown()) {
    View *hit = content->hitTest(event.locationInWindow());
    if (!hit) return;
    // Only the left button moves the focus, and a refused change does not stop the press from
    // being delivered.
    if (event.type() == EventType::LeftMouseDown && hit->acceptsFirstResponder() && first != hit)
      makeFirstResponder(hit);
    // The responder change may have changed the tree: hit again.
    hit = content->hitTest(event.locationInWindow());
    if (!hit) return;
    // Held while it handles the press: a view may remove itself meanwhile.
    std::shared_ptr<View> held = hit->weak_from_this().lock();
    pressed = held;
    pressing = true;
    pressDropped = false;
    return hit->dispatch(event);
  }
  if (event.isMouseDragged() || event.isMouseUp()) {
    // Drags and releases go to the view that took the press, wherever the pointer is now, so a
    // drag can continue outside its frame. With no press under way they are dropped.
    if (!pressing) return;
    std::shared_ptr<View> v = pressed.lock();
    if (event.isMouseUp()) pressing = false;
    if (!v || v->window() != this) {
      if (!pressDropped) log::info("window: the pressed view left the window; the rest of the press is dropped");
      pressDropped = true;
      return;
    }
    return v->dispatch(event);
  }
  if (event.type() == EventType::ScrollWheel || event.type() == EventType::Magnify) {
    if (View *hit = content->hitTest(event.locationInWindow())) {
      std::shared_ptr<View> held = hit->weak_from_this().lock(); // as for a press
      hit->dispatch(event);
    }
    return;
  }
  Responder *target = first ? first : this;
  // A view that is the first responder is held while it handles the key.
  std::shared_ptr<View> held;
  if (auto *view = dynamic_cast<View *>(target)) held = view->weak_from_this().lock();
  target->dispatch(event);
}

// Moves the focus in two steps, and either side may refuse. If the old responder will not resign,
// it stays. If the new one declines, the old has already resigned, so no first responder is left
// and the result is false. Null clears the focus and gives true.
bool Window::makeFirstResponder(Responder *responder) {
  PLAT_ASSERT_MAIN();
  if (responder == first) return true;
  if (auto *view = dynamic_cast<View *>(responder); view && view->window() != this) {
    log::warning("window: a view of another window cannot become the first responder; refused");
    return false;
  }
  Responder *old = first;
  if (old && !old->resignFirstResponder()) return false;
  first = nullptr;
  if (auto *native = dynamic_cast<NativeView *>(old); native && native->peer()) native->peer()->focusChanged(false);
  if (!responder || !responder->becomeFirstResponder()) return !responder;
  first = responder;
  if (auto *native = dynamic_cast<NativeView *>(responder); native && native->peer())
    native->peer()->focusChanged(true);
  return true;
}

std::shared_ptr<Window> Window::keyWindow() { return keyHolder().lock(); }

bool Window::isKeyWindow() const { return keyHolder().lock().get() == this; }

void Window::makeKeyWindow() {
  bool was = isKeyWindow();
  keyHolder() = weak_from_this();
  if (auto d = delegate(); d && !was) d->windowDidBecomeKey(*this);
}

void Window::makeKeyAndOrderFront() {
  visible = true;
  if (host) host->orderFront();
  makeKeyWindow();
}

bool Window::performClose() {
  // Held: the delegate may drop the last other reference.
  std::shared_ptr<Window> self = shared_from_this();
  if (auto d = delegate(); d && !d->windowShouldClose(*this)) return false;
  close();
  return true;
}

// The delegate hears of it before the window stops being visible or key. A repeated close does not
// tell it again, since visible is already false.
void Window::close() {
  if (auto d = delegate(); d && visible) d->windowWillClose(*this);
  visible = false;
  if (isKeyWindow()) keyHolder().reset();
  if (host) host->close();
}

void Window::toggleFullScreen() {
  if (host) host->setFullScreen(!fullScreen);
  else peerFullScreenChanged(!fullScreen);
}

void Window::peerFullScreenChanged(bool full) {
  if (full == fullScreen) return;
  fullScreen = full;
  auto d = delegate();
  if (!d) return;
  full ? d->windowDidEnterFullScreen(*this) : d->windowDidExitFullScreen(*this);
}

void Window::setContentViewController(std::shared_ptr<ViewController> c) {
  contentController = std::move(c);
  // view() may run loadView and viewDidLoad here. A null controller leaves the present content
  // view in place.
  if (contentController) setContentView(contentController->view());
}

namespace {

// Whether a view drawn above v (a later sibling of v or of one of its
// ancestors below root) is opaque and covers rect (window coordinates): a
// native widget always shows above the drawn views, so one covered so is
// hidden instead.
bool coveredAbove(const View *v, const View *root, const Rect &rect) {
  // Climbs one ancestor at a time, looking only at the siblings after the current view. One view
  // must cover the whole rectangle alone: two opaque views covering half each do not count.
  for (int depth = 0; v && v != root && depth < View::maxDepth; ++depth, v = v->superview()) {
    const View *parent = v->superview();
    if (!parent) break;
    const auto &siblings = parent->subviews();
    auto at = std::find_if(siblings.begin(), siblings.end(), [v](const auto &s) { return s.get() == v; });
    if (at == siblings.end()) continue;
    for (auto it = std::next(at); it != siblings.end(); ++it) {
      const View &above = **it;
      if (above.isHidden() || !above.layer() || above.layer()->opacity() < 1) continue;
      const std::optional<Color> &background = above.layer()->backgroundColor();
      if (!background || background->alpha() < 1) continue;
      if (above.convertRectToView(above.bounds(), nullptr).containsRect(rect)) return true;
    }
  }
  return false;
}

} // namespace

// Placement follows the layers' presentation values rather than view frames, because layer
// transforms are drawn but are not part of the view geometry.
void Window::placeNativeViews() {
  const Layer *rootLayer = content->layer().get();
  std::vector<const Layer *> chain;
  std::vector<AffineTransform> toWindow;
  for (NativeView *v : natives) {
    // The layers from the view up to the content view's.
    chain.clear();
    for (const Layer *l = v->layer().get(); l && chain.size() < std::size_t(View::maxDepth);
         l = l->superlayer().get()) {
      chain.push_back(l);
      if (l == rootLayer) break;
    }
    // Down from the top: each layer's transform to the window, and the clip of its ancestors.
    toWindow.assign(chain.size(), {});
    bool clipped = false;
    Rect clip;
    // Index 0 is the native view's layer and the last is the topmost, so counting down has the
    // parent's transform ready for each child.
    for (std::size_t i = chain.size(); i-- > 0;) {
      LayerValues values = chain[i]->presentation();
      toWindow[i] = i + 1 < chain.size() ? values.toSuperlayer().then(toWindow[i + 1]) : values.toSuperlayer();
      // The view's own layer is left out: only ancestors clip it. Clips spanning x 0 to 100 and 50
      // to 200 leave 50 to 100.
      if (i > 0 && chain[i]->masksToBounds()) {
        Rect r = toWindow[i].applyToRect(values.bounds);
        clip = clipped ? clip.intersection(r) : r;
        clipped = true;
      }
    }
    LayerValues own = v->layer()->presentation();
    Rect rect = toWindow.empty() ? Rect{} : toWindow[0].applyToRect(own.bounds);
    // The determinant is the area factor, so its root is the length scale: doubling width and
    // height gives determinant 4 and scale 2.
    double scale = toWindow.empty() ? 1 : std::sqrt(std::fabs(toWindow[0].determinant()));
    bool shown = !v->isHiddenOrHasHiddenAncestor() && (!clipped || clip.intersects(rect)) &&
                 !coveredAbove(v, content.get(), rect);
    v->place(rect, scale, shown);
  }
}

const std::string DraggingInfo::typeURL = "public.url";

namespace {

// Climbs from the deepest view hit to the nearest one registered for URLs, passing over views
// registered only for other types.
View *destinationAt(View *content, Point p) {
  View *v = content ? content->hitTest(p) : nullptr;
  for (; v; v = v->superview()) {
    const auto &types = v->registeredDraggedTypes();
    if (std::find(types.begin(), types.end(), DraggingInfo::typeURL) != types.end()) return v;
  }
  return nullptr;
}

} // namespace

View *Window::dragDestination() const { return dragView.lock().get(); }

DragOperation Window::dragMoved(const DraggingInfo &info) {
  PLAT_ASSERT_MAIN();
  View *now = destinationAt(content.get(), info.locationInWindow);
  std::shared_ptr<View> before = dragView.lock();
  // Over the same view the stored answer is reused, so draggingEntered runs once per entry and not
  // on each move.
  if (now == before.get()) return now ? dragAnswer : DragOperation::None;
  if (before) before->draggingExited(info);
  dragView.reset();
  dragAnswer = DragOperation::None;
  if (!now) return DragOperation::None;
  std::shared_ptr<View> held = now->shared_from_this();
  // Recorded before draggingEntered runs, so dragDestination already names the new view inside
  // that hook.
  dragView = held;
  dragAnswer = held->draggingEntered(info);
  return dragAnswer;
}

void Window::dragExited(const DraggingInfo &info) {
  PLAT_ASSERT_MAIN();
  std::shared_ptr<View> before = dragView.lock();
  dragView.reset();
  dragAnswer = DragOperation::None;
  if (before) before->draggingExited(info);
}

bool Window::dragDropped(const DraggingInfo &info) {
  PLAT_ASSERT_MAIN();
  // Settles the destination at the drop point, which may enter a view that no earlier move
  // reached.
  dragMoved(info);
  std::shared_ptr<View> target = dragView.lock();
  DragOperation answer = dragAnswer;
  // The drag state is cleared before the hooks below run, so they see no drag destination. A view
  // that answered None gets draggingExited instead of the drop.
  dragView.reset();
  dragAnswer = DragOperation::None;
  if (!target || answer == DragOperation::None) {
    if (target) target->draggingExited(info);
    return false;
  }
  return target->prepareForDragOperation(info) && target->performDragOperation(info);
}

} // namespace plat
