/*
 * Locks a weakly held scroll view afresh in each call that needs it: frame changes, zoom and
 * touches go through it, and without one the frame still changes, zoom reads as 0 and touches are
 * dropped. The methods that add a view run tellGroup before the base class attaches it, so a page
 * group knows its transform view by the time it gets a superview. Threads share the transform copy
 * under transformLock: setTransform writes it, and transform reads it off the main thread.
 */
#include "Lib/View/LMContainView.h"

#include "Lib/View/LMPageGroupView.h"
#include "Lib/View/LMScrollView.h"
#include "platform/base/MainLoop.h"

LMContainView::LMContainView(const plat::Rect &frame) : UIView(frame) {
  setBackgroundColor(plat::Color::clear());
  setAutoresizesSubviews(true);
}

void LMContainView::setFrame(const plat::Rect &frame) {
  if (frame == this->frame()) return;
  std::shared_ptr<LMScrollView> scroll = scrollView();
  if (scroll) scroll->setRotating(true);
  UIView::setFrame(frame);
  if (scroll) scroll->setRotating(false);
}

plat::AffineTransform LMContainView::transform() const {
  if (plat::MainLoop::main().isMainThread()) return UIView::transform();
  std::lock_guard<std::mutex> hold(transformLock);
  return lastTransform;
}

void LMContainView::setTransform(const plat::AffineTransform &t) {
  // The base class changes first, outside the lock; a thread reading in between still gets the
  // previous transform whole.
  UIView::setTransform(t);
  std::lock_guard<std::mutex> hold(transformLock);
  lastTransform = t;
}

double LMContainView::zoomScale() const {
  std::shared_ptr<LMScrollView> scroll = scrollView();
  // 0 stands for no scroll view, so callers must check before dividing by it.
  return scroll ? scroll->zoomScale() : 0;
}

void LMContainView::setZoomScale(double scale) {
  if (std::shared_ptr<LMScrollView> scroll = scrollView()) scroll->setZoomScale(scale);
}

double LMContainView::magnification() const {
  std::shared_ptr<LMScrollView> scroll = scrollView();
  return scroll ? scroll->magnification() : 0;
}

void LMContainView::tellGroup(plat::View &view) {
  if (auto *group = dynamic_cast<LMPageGroupView *>(&view)) group->setTransformView(this);
}

bool LMContainView::addSubview(std::shared_ptr<plat::View> view) {
  if (!view) return false;
  tellGroup(*view);
  return UIView::addSubview(std::move(view));
}

bool LMContainView::insertSubviewBelow(std::shared_ptr<plat::View> view, const plat::View *below) {
  if (!view) return false;
  tellGroup(*view);
  return UIView::addSubview(std::move(view), plat::View::Position::Below, below);
}

bool LMContainView::insertSubviewAbove(std::shared_ptr<plat::View> view, const plat::View *above) {
  if (!view) return false;
  tellGroup(*view);
  return UIView::addSubview(std::move(view), plat::View::Position::Above, above);
}

bool LMContainView::insertSubviewAtIndex(std::shared_ptr<plat::View> view, std::size_t index) {
  if (!view) return false;
  tellGroup(*view);
  const std::vector<std::shared_ptr<plat::View>> &subs = subviews();
  // With three subviews, index 1 goes below the present subs[1] and so takes its place in the
  // order, while index 3 or more, or an empty list, falls back to a plain add.
  if (index >= subs.size()) return UIView::addSubview(std::move(view));
  return UIView::addSubview(std::move(view), plat::View::Position::Below, subs[index].get());
}

void LMContainView::touchesBegan(const UITouchSet &touches, const plat::Event *event) {
  if (std::shared_ptr<LMScrollView> scroll = scrollView()) scroll->touchesBegan(touches, event);
}
void LMContainView::touchesMoved(const UITouchSet &touches, const plat::Event *event) {
  if (std::shared_ptr<LMScrollView> scroll = scrollView()) scroll->touchesMoved(touches, event);
}
void LMContainView::touchesEnded(const UITouchSet &touches, const plat::Event *event) {
  if (std::shared_ptr<LMScrollView> scroll = scrollView()) scroll->touchesEnded(touches, event);
}
void LMContainView::touchesCancelled(const UITouchSet &touches, const plat::Event *event) {
  if (std::shared_ptr<LMScrollView> scroll = scrollView()) scroll->touchesCancelled(touches, event);
}
