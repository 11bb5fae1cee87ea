/*
 * Maintains a tree of views with a matching tree of layers, and the geometry that ties each view's
 * bounds to its superview. Views share ownership of their children, while the parent and window
 * pointers are plain and are kept right by insertChild, removeFromSuperview, setWindowInTree and
 * the destructor. setFrame and applyBounds store the new geometry, copy it to the layer with
 * syncLayer and only then notify. Hit testing and coordinate conversion both use the scale of
 * frame to bounds. ViewAnimator runs the ordinary setters inside an animation group.
 */
#include "platform/view/View.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/layer/AnimationContext.h"
#include "platform/view/ClipView.h"
#include "platform/view/ScrollView.h"
#include "platform/view/Window.h"

namespace plat {

const std::string View::frameDidChangeNotification = "ViewFrameDidChange";
const std::string View::boundsDidChangeNotification = "ViewBoundsDidChange";

namespace {

// Frame over bounds along one axis; 1 for an empty bounds.
double scaleOf(double frame, double bounds) { return bounds != 0 ? frame / bounds : 1; }

// Finite bounds whose scale to the frame is finite too, so a magnification
// read from them (a scroll view's zoom scale) stays a number.
bool scaleFits(Size frame, Size bounds) {
  // Tiny bounds can pass the first test and fail the second: 1e300 over 1e-300 overflows to
  // infinity. Bounds of 0 count as scale 1 and pass.
  auto axis = [](double f, double b) { return std::isfinite(b) && std::isfinite(scaleOf(f, b)); };
  return axis(frame.width, bounds.width) && axis(frame.height, bounds.height);
}

} // namespace

// The layer's delegate: held by the view, so a layer that outlives its view
// draws nothing.
class View::LayerDrawer : public LayerDelegate {
public:
  explicit LayerDrawer(View *view) : view(view) {}
  void drawLayer(Layer &layer, GraphicsContext &ctx) override { view->drawRect(ctx, layer.bounds()); }

private:
  // A plain pointer, because the view owns this drawer and a shared one would form a cycle.
  View *view;
};

View::View(const Rect &frame, std::shared_ptr<Layer> layer)
    : backing(layer ? std::move(layer) : Layer::create()), drawer(std::make_shared<LayerDrawer>(this)) {
  // With the anchor at the corner, the layer's position is simply the frame's origin.
  backing->setAnchorPoint({0, 0});
  backing->setDelegate(drawer);
  if (frame.isFinite()) {
    frameRect = frame;
    boundsRect = {0, 0, frame.size.width, frame.size.height};
  } else {
    log::warning("view: the frame is not finite; refused");
  }
  syncLayer();
}

View::~View() {
  // Tear the subtree down without recursion: a chain thousands deep would
  // otherwise overflow the stack in nested destructors.
  std::vector<std::shared_ptr<View>> doomed;
  doomed.swap(children);
  // A child held elsewhere outlives this view and must not keep a pointer to it.
  for (auto &child : doomed) child->parent = nullptr;
  while (!doomed.empty()) {
    std::shared_ptr<View> view = std::move(doomed.back());
    doomed.pop_back();
    // A count of 1 means this local pointer is the last owner and the view dies at the end of this
    // pass. Its children are moved to the list first, so its own destructor finds none. A view
    // held elsewhere keeps its subtree.
    if (view.use_count() == 1) {
      for (auto &child : view->children) {
        child->parent = nullptr;
        doomed.push_back(std::move(child));
      }
      view->children.clear();
    }
  }
}

void View::post(const std::string &name) {
  // weak_from_this gives null for a view that no shared_ptr owns, as during construction, where
  // shared_from_this would throw.
  NotificationCenter::defaultCenter().post(name, std::shared_ptr<void>(weak_from_this().lock()));
}

void View::syncLayer() {
  backing->setBounds(boundsRect);
  // The layer gets a separate frame size only while the view is scaled; otherwise its bounds alone
  // give the size.
  if (boundsRect.size == frameRect.size) backing->setFrameSize(std::nullopt);
  else backing->setFrameSize(frameRect.size);
  Point a = backing->anchorPoint();
  // The position is where the anchor point falls in the superview: a frame at (10, 20) of 100 by
  // 50 with anchor (0.5, 0.5) gives (60, 45).
  backing->setPosition(
      {frameRect.origin.x + a.x * frameRect.size.width, frameRect.origin.y + a.y * frameRect.size.height});
}

void View::setFrame(const Rect &frame) {
  if (!frame.isFinite()) {
    log::warning("view: the frame is not finite; refused");
    return;
  }
  if (frame == frameRect) return;
  Size oldBounds = boundsRect.size;
  // The bounds keep their scale to the frame (a magnified clip view stays magnified).
  Size bounds = frame.size;
  // A frame 200 wide over bounds 100 wide, set to 300, gives bounds of 150. An old frame width of
  // 0 has no ratio to keep, so the bounds take the new width.
  if (boundsRect.size.width != frameRect.size.width && frameRect.size.width != 0)
    bounds.width = frame.size.width * boundsRect.size.width / frameRect.size.width;
  if (boundsRect.size.height != frameRect.size.height && frameRect.size.height != 0)
    bounds.height = frame.size.height * boundsRect.size.height / frameRect.size.height;
  // Scaled bounds can overflow or underflow at the ends of the number range.
  if (!scaleFits(frame.size, bounds)) {
    log::warning("view: the frame gives bounds out of scale; refused");
    return;
  }
  // A pure move leaves the bounds' size alone, so the subviews are not resized and no bounds
  // notification goes out.
  bool resized = bounds != oldBounds;
  frameRect = frame;
  boundsRect.size = bounds;
  cursorRectsValid = false;
  syncLayer();
  // Subviews are laid out before the notifications, so observers see the finished subtree. They
  // get the old bounds size, not the old frame size, because their frames are in bounds
  // coordinates.
  if (resized && resizesSubviews) resizeSubviewsWithOldSize(oldBounds);
  if (postsFrame) post(frameDidChangeNotification);
  if (resized && postsBounds) post(boundsDidChangeNotification);
  if (parent) parent->subviewFrameDidChange(*this);
}

void View::addCursorRect(const Rect &rect, Cursor cursor) {
  if (!rect.isFinite()) return;
  cursorRects.push_back({rect.standardized(), cursor});
}

void View::discardCursorRects() { cursorRects.clear(); }

void View::setBounds(const Rect &bounds) {
  if (!bounds.isFinite()) {
    log::warning("view: the bounds are not finite; refused");
    return;
  }
  if (!scaleFits(frameRect.size, bounds.size)) {
    log::warning("view: the bounds are out of scale with the frame; refused");
    return;
  }
  applyBounds(bounds, true);
}

// Unlike setFrame, this leaves the subviews' frames alone; new bounds only change how they are
// scaled and placed. With notify false the change is silent.
void View::applyBounds(const Rect &bounds, bool notify) {
  if (bounds == boundsRect) return;
  boundsRect = bounds;
  cursorRectsValid = false;
  syncLayer();
  if (notify && postsBounds) post(boundsDidChangeNotification);
}

bool View::addSubview(std::shared_ptr<View> view) { return addSubview(std::move(view), Position::Above, nullptr); }

bool View::addSubview(std::shared_ptr<View> view, Position position, const View *relativeTo) {
  PLAT_ASSERT_MAIN();
  if (!view) return false;
  // A leaf can only be an ancestor of itself: deep trees build in linear time.
  if (view.get() == this || (!view->children.empty() && isDescendantOf(*view))) {
    log::warning("view: a view cannot become a subview of itself or of its own subtree; refused");
    return false;
  }
  // A sibling that is not a child of this view, or is the moved view itself, is ignored, and the
  // view goes to the very top or bottom.
  if (relativeTo && (relativeTo->parent != this || relativeTo == view.get())) relativeTo = nullptr;
  // Removed before the index is worked out, as leaving this same parent shifts the siblings.
  // Moving A above C in A, B, C first leaves B, C; C is then at 1, so A goes in at 2.
  view->removeFromSuperview();
  std::size_t index = position == Position::Above ? children.size() : 0;
  if (relativeTo) {
    auto it = std::find_if(children.begin(), children.end(), [&](const auto &c) { return c.get() == relativeTo; });
    index = std::size_t(it - children.begin()) + (position == Position::Above ? 1 : 0);
  }
  insertChild(std::move(view), index, position, relativeTo);
  return true;
}

void View::insertChild(std::shared_ptr<View> view, std::size_t index, Position position, const View *relativeTo) {
  // The reference stays good after the move below, since the children list then owns the view.
  View &child = *view;
  children.insert(children.begin() + std::ptrdiff_t(index), std::move(view));
  child.parent = this;
  if (relativeTo) {
    // Placed by its neighbour's layer and not by index, so sublayers that belong to no view do not
    // disturb the order.
    if (position == Position::Above) backing->insertSublayerAbove(child.backing, relativeTo->backing.get());
    else backing->insertSublayerBelow(child.backing, relativeTo->backing.get());
  } else if (position == Position::Above) {
    backing->addSublayer(child.backing);
  } else {
    backing->insertSublayer(child.backing, 0);
  }
  // The whole subtree gets its window before the superview hooks run, so they can already rely on
  // it.
  if (child.owner != owner) child.setWindowInTree(owner);
  child.viewDidMoveToSuperview();
  didAddSubview(child);
}

void View::removeFromSuperview() {
  PLAT_ASSERT_MAIN();
  if (!parent) return;
  View *from = parent;
  from->willRemoveSubview(*this);
  // Searched for only after the hook above, which may itself change the children; if the view has
  // gone by then, nothing is left to do.
  auto it = std::find_if(from->children.begin(), from->children.end(), [&](const auto &c) { return c.get() == this; });
  if (it == from->children.end()) return;
  // The parent's list may hold the last reference, and the erase would then destroy this view in
  // the middle of its own method.
  std::shared_ptr<View> keep = std::move(*it); // this view lives to the end of the call
  from->children.erase(it);
  parent = nullptr;
  // The layer is detached only if it still sits in the old parent's layer; one placed elsewhere
  // stays there.
  if (backing->superlayer().get() == from->backing.get()) backing->removeFromSuperlayer();
  if (owner) setWindowInTree(nullptr);
  viewDidMoveToSuperview();
}

// Works in two passes, so when the first viewDidMoveToWindow runs, the whole subtree already has
// its new window. An explicit stack avoids deep recursion.
void View::setWindowInTree(Window *window) {
  std::vector<View *> moved, stack{this};
  while (!stack.empty()) {
    View *v = stack.back();
    stack.pop_back();
    // Skips the view's children as well, relying on a subtree sharing its root's window.
    if (v->owner == window) continue;
    // Told while the view still points to the old window.
    if (v->owner) v->owner->viewLeaving(*v);
    v->owner = window;
    moved.push_back(v);
    for (const auto &child : v->children) stack.push_back(child.get());
  }
  for (View *v : moved) v->viewDidMoveToWindow();
}

bool View::isDescendantOf(const View &other) const {
  for (const View *v = this; v; v = v->parent)
    if (v == &other) return true;
  return false;
}

Responder *View::nextResponder() const {
  if (parent) return parent;
  // Only the content view passes events on to the window; the root of a detached tree ends the
  // chain.
  if (owner && owner->contentView().get() == this) return owner;
  return nullptr;
}

void View::setHidden(bool hide) {
  hidden = hide;
  backing->setHidden(hide);
}

bool View::isHiddenOrHasHiddenAncestor() const {
  for (const View *v = this; v; v = v->parent)
    if (v->hidden) return true;
  return false;
}

void View::resizeSubviewsWithOldSize(Size oldSize) {
  // A copy: a subview may move itself while resizing.
  auto subs = children;
  for (const auto &child : subs) child->resizeWithOldSuperviewSize(oldSize);
}

void View::resizeWithOldSuperviewSize(Size oldSize) {
  if (!parent || resizingMask == notSizable) return;
  Size now = parent->boundsRect.size;
  // One axis: the flexible parts share the change in proportion to their
  // lengths, so a view filling its superview with every flag set keeps
  // filling it; parts of no length share it evenly.
  auto share = [](double change, double oldLength, bool lowMargin, bool size, bool highMargin, double &origin,
                  double &length) {
    if (change == 0 || !(lowMargin || size || highMargin)) return;
    // Margins count as 0 where the view sticks out of its superview, so no part gets a negative
    // share.
    const double low = std::max(0.0, origin), high = std::max(0.0, oldLength - origin - length);
    const double parts[3] = {lowMargin ? low : 0, size ? std::max(0.0, length) : 0, highMargin ? high : 0};
    const double total = parts[0] + parts[1] + parts[2];
    const int count = int(lowMargin) + int(size) + int(highMargin);
    auto portion = [&](int i, bool flexible) {
      if (!flexible) return 0.0;
      // In an old width of 200, a view at 20 that is 100 wide has parts 20, 100 and 80. If all are
      // flexible, growth of 100 is split 10, 50 and 40, so the view ends at 30 and is 150 wide.
      return total > 0 ? change * parts[i] / total : change / count;
    };
    origin += portion(0, lowMargin);
    if (size) length = std::max(0.0, length + portion(1, size));
  };
  Rect f = frameRect;
  share(now.width - oldSize.width, oldSize.width, resizingMask & flexibleLeftMargin, resizingMask & flexibleWidth,
        resizingMask & flexibleRightMargin, f.origin.x, f.size.width);
  share(now.height - oldSize.height, oldSize.height, resizingMask & flexibleTopMargin, resizingMask & flexibleHeight,
        resizingMask & flexibleBottomMargin, f.origin.y, f.size.height);
  if (f != frameRect) setFrame(f);
}

AffineTransform View::toSuperview() const {
  double sx = scaleOf(frameRect.size.width, boundsRect.size.width);
  double sy = scaleOf(frameRect.size.height, boundsRect.size.height);
  // Maps a point p to frame origin + (p - bounds origin) * scale. With the frame at x 10 and 200
  // wide, and bounds at x 50 and 100 wide, the scale is 2 and the offset -90, so x 60 becomes 30.
  return {sx, 0, 0, sy, frameRect.origin.x - boundsRect.origin.x * sx, frameRect.origin.y - boundsRect.origin.y * sy};
}

AffineTransform View::toRoot() const {
  AffineTransform t = toSuperview();
  // The order matters: the innermost transform applies first, then each ancestor's in turn.
  for (const View *v = parent; v; v = v->parent) t = t.then(v->toSuperview());
  return t;
}

AffineTransform View::transformToView(const View *other) const {
  if (other == this) return {};
  AffineTransform up = toRoot();
  // Goes up to the root and down again, which has meaning only when both views are in the same
  // tree. A null view means the coordinates in which the root's frame is given.
  return other ? up.then(other->toRoot().inverted()) : up;
}

Point View::convertPointToView(Point p, const View *other) const { return transformToView(other).apply(p); }

Point View::convertPointFromView(Point p, const View *other) const {
  return other ? other->convertPointToView(p, this) : toRoot().inverted().apply(p);
}

Rect View::convertRectToView(const Rect &r, const View *other) const { return transformToView(other).applyToRect(r); }

Rect View::convertRectFromView(const Rect &r, const View *other) const {
  return other ? other->convertRectToView(r, this) : toRoot().inverted().applyToRect(r);
}

// Takes the point in the superview's coordinates, like the frame, and converts it to this view's
// bounds for the children.
View *View::hitTest(Point p) {
  if (hidden || !frameRect.contains(p)) return nullptr;
  static thread_local int depth = 0;
  // The counter is shared by the nested calls on this thread. At the limit the view answers for
  // its whole subtree, which bounds the stack used.
  if (depth >= maxDepth) return this;
  Point q{boundsRect.origin.x + (p.x - frameRect.origin.x) / scaleOf(frameRect.size.width, boundsRect.size.width),
          boundsRect.origin.y + (p.y - frameRect.origin.y) / scaleOf(frameRect.size.height, boundsRect.size.height)};
  struct Deeper {
    Deeper() { ++depth; }
    // Counting down in a destructor covers each way out, including an exception from an override.
    ~Deeper() { --depth; }
  } deeper;
  // Runs backwards because later children lie on top, so the topmost one under the point wins.
  for (std::size_t i = children.size(); i-- > 0;) {
    if (i >= children.size()) continue; // an override changed the subviews
    if (View *hit = children[i]->hitTest(q)) return hit;
  }
  return this;
}

std::string View::toolTipAt(Point pointInSuperview) const {
  // Starts at the deepest view hit and climbs until one has a tip, stopping at this view so that
  // its superviews' tips are not used.
  for (const View *v = const_cast<View *>(this)->hitTest(pointInSuperview); v; v = v->parent) {
    if (!v->tip.empty()) return v->tip;
    if (v == this) break;
  }
  return {};
}

void View::drawRect(GraphicsContext &, const Rect &) {}

// Needs a view owned by a shared_ptr; otherwise shared_from_this throws.
ViewAnimator View::animator() { return ViewAnimator(shared_from_this()); }

ClipView *View::enclosingClipView() const {
  for (View *v = parent; v; v = v->parent)
    if (auto *clip = dynamic_cast<ClipView *>(v)) return clip;
  return nullptr;
}

void View::scrollPoint(Point p) {
  if (ClipView *clip = enclosingClipView()) clip->scrollToPoint(convertPointToView(p, clip));
}

bool View::scrollRectToVisible(const Rect &r) {
  ClipView *clip = enclosingClipView();
  if (!clip) return false;
  Rect want = convertRectToView(r, clip), shown = clip->bounds();
  // Per axis: the nearest edge of the wanted range comes into view.
  auto axis = [](double lo, double hi, double shownLo, double shownLength) {
    if (lo < shownLo) return lo;
    // With 100 to 300 shown, a range of 350 to 400 moves the start to 200, just enough to show its
    // end. A range of 350 to 600 is longer than the view, so the min picks 350 and its start
    // shows.
    if (hi > shownLo + shownLength) return std::min(lo, hi - shownLength);
    return shownLo;
  };
  Point origin{axis(want.minX(), want.maxX(), shown.origin.x, shown.size.width),
               axis(want.minY(), want.maxY(), shown.origin.y, shown.size.height)};
  if (origin == shown.origin) return false;
  clip->scrollToPoint(origin);
  // Compares what the clip view really shows, as it may not have scrolled to the point asked for.
  return clip->bounds().origin != shown.origin;
}

template <class F> void ViewAnimator::run(F &&change) {
  if (!view) return;
  // Joins an animation group that is already open, so the change takes that group's settings;
  // otherwise it opens one of the default duration.
  if (AnimationContext::current()) change();
  else AnimationContext::runGroup(AnimationContext::defaultDuration, change);
}

void ViewAnimator::setFrame(const Rect &r) {
  run([&] { view->setFrame(r); });
}
void ViewAnimator::setFrameOrigin(Point p) {
  run([&] { view->setFrameOrigin(p); });
}
void ViewAnimator::setFrameSize(Size s) {
  run([&] { view->setFrameSize(s); });
}
void ViewAnimator::setBounds(const Rect &r) {
  run([&] { view->setBounds(r); });
}
void ViewAnimator::setBoundsOrigin(Point p) {
  run([&] { view->setBoundsOrigin(p); });
}

} // namespace plat
