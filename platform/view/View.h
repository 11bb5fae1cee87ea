// A rectangle of the window's view tree: owns one Layer (and is its
// delegate), holds subviews in back-to-front order and takes events as a
// Responder (the next responder is the superview, the window for the
// content view). Points, origin top left, y down, everywhere.
//
// Geometry: the frame is the view's rectangle in its superview's bounds; the
// bounds are its own coordinates, and a bounds size other than the frame size
// scales the content (how a clip view magnifies). setFrame keeps that scale.
// The layer follows: its position (from its anchor point, (0, 0) for a view),
// bounds and frameSize; layer setters never change the view's frame, and
// conversions and hit testing use the view geometry only (layer transforms
// are drawn, not hit-tested). Subview layers sit in subview order; sublayers
// added by hand keep their place. Frame and bounds changes post
// frameDidChangeNotification and boundsDidChangeNotification (the view is the
// object) while the view posts them, which it does unless told otherwise.
//
// Autoresizing (the desktop toolkit's rule): when a view's frame size
// changes and it resizes its subviews, each subview's flexible parts along an
// axis (margin, size, other margin) share the change of the superview's
// bounds size evenly; a subview with none keeps its frame.
//
// Bad input: non-finite frames and bounds are refused with a log line; a view
// cannot be added to its own subtree (refused with a log line); adding a view
// that has a superview moves it. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/layer/Layer.h"
#include "platform/view/Cursor.h"
#include "platform/view/Dragging.h"
#include "platform/view/Responder.h"

namespace plat {

class ClipView;
class ScrollView;
class ViewAnimator;
class Window;

class View : public Responder, public std::enable_shared_from_this<View> {
public:
  // The autoresizing flags; in y-down coordinates the minimum-y margin is the top one.
  enum Autoresizing : unsigned {
    notSizable = 0,
    flexibleLeftMargin = 1,
    flexibleWidth = 2,
    flexibleRightMargin = 4,
    flexibleTopMargin = 8,
    flexibleHeight = 16,
    flexibleBottomMargin = 32,
  };
  enum class Position { Below, Above };
  static const std::string frameDidChangeNotification;  // "ViewFrameDidChange"
  static const std::string boundsDidChangeNotification; // "ViewBoundsDidChange"
  // Hit tests and layer walks go no deeper.
  static constexpr int maxDepth = 512;

  static std::shared_ptr<View> create(const Rect &frame = {}) { return std::make_shared<View>(frame); }
  // layer: a layer of the subclass's own kind (a shape layer ...); a plain one when null.
  explicit View(const Rect &frame = {}, std::shared_ptr<Layer> layer = nullptr);
  ~View() override;
  View(const View &) = delete;
  View &operator=(const View &) = delete;

  const std::shared_ptr<Layer> &layer() const { return backing; }

  // Geometry.
  Rect frame() const { return frameRect; }
  virtual void setFrame(const Rect &frame);
  void setFrameOrigin(Point origin) { setFrame({origin.x, origin.y, frameRect.size.width, frameRect.size.height}); }
  void setFrameSize(Size size) { setFrame({frameRect.origin.x, frameRect.origin.y, size.width, size.height}); }
  Rect bounds() const { return boundsRect; }
  virtual void setBounds(const Rect &bounds);
  void setBoundsOrigin(Point origin) { setBounds({origin.x, origin.y, boundsRect.size.width, boundsRect.size.height}); }
  void setBoundsSize(Size size) { setBounds({boundsRect.origin.x, boundsRect.origin.y, size.width, size.height}); }
  bool postsBoundsChangedNotifications() const { return postsBounds; }
  void setPostsBoundsChangedNotifications(bool posts) { postsBounds = posts; }

  // Tree.
  View *superview() const { return parent; }
  const std::vector<std::shared_ptr<View>> &subviews() const { return children; }
  // The window of the tree's root, null outside one.
  Window *window() const { return owner; }
  // On top; false when refused (as below).
  bool addSubview(std::shared_ptr<View> view);
  // Directly below or above a subview; at the bottom or top when relativeTo
  // is null or no subview. Refused (false) when view is this view or an
  // ancestor of it.
  bool addSubview(std::shared_ptr<View> view, Position position, const View *relativeTo);
  void removeFromSuperview();
  // True when this view is other or lies below it.
  bool isDescendantOf(const View &other) const;
  // Hooks, after the change.
  virtual void viewDidMoveToSuperview() {}
  virtual void viewDidMoveToWindow() {}
  virtual void didAddSubview(View &) {}
  virtual void willRemoveSubview(View &) {}

  // The superview, or the window for the content view.
  Responder *nextResponder() const override;

  bool isHidden() const { return hidden; }
  void setHidden(bool hide);
  bool isHiddenOrHasHiddenAncestor() const;
  // Shown above the platform's widgets of native views, with its subviews
  // (a close button over a web view); input reaches it there first.
  bool staysAboveNativeViews() const { return backing->isDrawnInTopPass(); }
  void setStaysAboveNativeViews(bool above) { backing->setDrawnInTopPass(above); }
  // Shown by the window's host while the pointer rests on the view (or on a
  // subview without one of its own); empty for none.
  const std::string &toolTip() const { return tip; }
  void setToolTip(std::string text) { tip = std::move(text); }
  // The tool tip at a point (as hitTest takes it): that of the deepest
  // visible view there that has one.
  std::string toolTipAt(Point pointInSuperview) const;
  long tag() const { return viewTag; }
  void setTag(long t) { viewTag = t; }

  // Autoresizing.
  unsigned autoresizingMask() const { return resizingMask; }
  void setAutoresizingMask(unsigned mask) { resizingMask = mask & 63u; }
  void setAutoresizesSubviews(bool resizes) { resizesSubviews = resizes; }
  // Tells each subview that this view's bounds size was oldSize.
  virtual void resizeSubviewsWithOldSize(Size oldSize);
  // Sets the frame by the autoresizing mask from the superview's old and current bounds sizes.
  virtual void resizeWithOldSuperviewSize(Size oldSize);

  // Conversions between this view's bounds and other's (the window's when
  // null); views of one tree, or of trees whose roots stand for one window.
  AffineTransform transformToView(const View *other) const;
  Point convertPointToView(Point p, const View *other) const;
  Point convertPointFromView(Point p, const View *other) const;
  Rect convertRectToView(const Rect &r, const View *other) const;
  Rect convertRectFromView(const Rect &r, const View *other) const;

  // The deepest visible view at the point (in the superview's bounds): null
  // when this view is hidden or the point is outside its frame; subviews are
  // asked topmost first, each with the point in this view's bounds.
  virtual View *hitTest(Point pointInSuperview);

  // Drawing: only views that draw content get a backing image.
  bool drawsContent() const { return backing->drawsContent(); }
  void setDrawsContent(bool draws) { backing->setDrawsContent(draws); }
  void setNeedsDisplay() { backing->setNeedsDisplay(); }
  void setNeedsDisplayInRect(const Rect &r) { backing->setNeedsDisplayInRect(r); }
  // Draws in bounds coordinates; ctx is also GraphicsContext::current().
  virtual void drawRect(GraphicsContext &ctx, const Rect &dirtyRect);

  // Changes made through it animate: in the open animation group, or in a
  // group of AnimationContext::defaultDuration made for each change.
  ViewAnimator animator();

  // Scrolling of the nearest enclosing clip view.
  ClipView *enclosingClipView() const;
  // Scrolls so that the point (in this view's bounds) is at the clip view's origin.
  void scrollPoint(Point p);
  // Scrolls as little as needed to show the rectangle; false when nothing moved.
  bool scrollRectToVisible(const Rect &r);

  // Cursor rectangles: the pointer takes a rectangle's cursor over it. A view
  // lists its rectangles in resetCursorRects (with addCursorRect) when the
  // window asks for them: the first time, after its geometry changed, and
  // after Window::invalidateCursorRectsForView. Over the deepest view that has
  // a rectangle under the pointer (its ancestors asked after it), the last
  // rectangle it added wins; elsewhere the arrow shows.
  virtual void resetCursorRects() {}
  void addCursorRect(const Rect &rect, Cursor cursor);
  void discardCursorRects();

  // Drag destination: a view that registers types is offered drags of them
  // (the window finds the deepest registered view under the pointer).
  void registerForDraggedTypes(std::vector<std::string> types) { dragTypes = std::move(types); }
  const std::vector<std::string> &registeredDraggedTypes() const { return dragTypes; }
  virtual DragOperation draggingEntered(const DraggingInfo &) { return DragOperation::None; }
  virtual void draggingExited(const DraggingInfo &) {}
  virtual bool prepareForDragOperation(const DraggingInfo &) { return true; }
  virtual bool performDragOperation(const DraggingInfo &) { return false; }

protected:
  // The geometry changed without notifications (for subclasses that post their own).
  void applyBounds(const Rect &bounds, bool post);
  // Called on the superview when a subview's frame changed.
  virtual void subviewFrameDidChange(View &) {}

private:
  friend class Window;
  class LayerDrawer;
  void syncLayer();
  void insertChild(std::shared_ptr<View> view, std::size_t index, Position position, const View *relativeTo);
  void setWindowInTree(Window *window);
  AffineTransform toSuperview() const;
  AffineTransform toRoot() const;
  void post(const std::string &name);

  std::shared_ptr<Layer> backing;
  std::shared_ptr<LayerDrawer> drawer;
  Rect frameRect, boundsRect;
  View *parent = nullptr;
  std::vector<std::shared_ptr<View>> children;
  Window *owner = nullptr;
  bool hidden = false;
  std::string tip;
  long viewTag = 0;
  unsigned resizingMask = notSizable;
  bool resizesSubviews = true;
  bool postsFrame = true, postsBounds = true;
  std::vector<std::string> dragTypes;
  struct CursorRect {
    Rect rect;
    Cursor cursor;
  };
  std::vector<CursorRect> cursorRects;
  bool cursorRectsValid = false;
};

// View::animator(): the view's setters inside an animation group.
class ViewAnimator {
public:
  explicit ViewAnimator(std::shared_ptr<View> view) : view(std::move(view)) {}
  void setFrame(const Rect &r);
  void setFrameOrigin(Point p);
  void setFrameSize(Size s);
  void setBounds(const Rect &r);
  void setBoundsOrigin(Point p);

private:
  template <class F> void run(F &&change);
  std::shared_ptr<View> view;
};

} // namespace plat
