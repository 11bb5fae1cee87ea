// The annotation view's touches: the hit test with its tolerance, the touch
// messages posted per document, the hand-over to the page view's long-touch
// and double-tap detection, the decorators' share of a touch and the tap
// decision on release.
#include <cmath>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Performer.h"
#include "platform/graphics/Screen.h"
#include "platform/view/Window.h"

namespace {

// The deferred end's selector, by which a later end cancels it.
const char *const deferredEndSelector = "exTouchesEnded:";

// A touch's user info: the touches and the event.
std::map<std::string, std::any> touchInfo(const UITouchSet &touches, const plat::Event *event) {
  // The set is copied into the map, but the touches in it and the event stay raw pointers. An
  // observer that keeps the map after the post returns must not follow them.
  return {{"touches", touches}, {"event", event}};
}

} // namespace

//----- hit test

void LMAnnotationView::initialHitMaxDistance() {
  // Zero stands for "not measured yet". Without a superview the field stays zero, so a later hit
  // test measures again; once it is non-zero this method leaves it as it is, even when the
  // superview's size or the document's zoom changes.
  if (hitMaxDistance_ != 0) return;
  const plat::View *up = superview();
  hitMaxDistance_ = up ? hitMaxDistanceIn(up->bounds().size, document(), *configOrDefault()) : 0;
}

double LMAnnotationView::hitMaxDistanceIn(plat::Size superviewSize, const std::shared_ptr<LMDocument> &d,
                                          const LMPageConfig &config) {
  const plat::Rect screen = plat::Screen::main().frame();
  const double screenSide = std::min(screen.size.width, screen.size.height);
  // Without a usable screen size the ratio is 0, and so is the tolerance: the view is then hit on
  // its own frame only.
  const double r = screenSide > 0 ? std::min(superviewSize.width, superviewSize.height) / screenSide : 0;
  const double zoom = d && d->sourceZoom() > 0 ? d->sourceZoom() : 1.0;
  const double v = config.hitDistance() / zoom * r;
  return std::isfinite(v) ? v : 0;
}

// The point is in the superview's coordinates, since the last step compares it with frame(). The
// first matching case decides: a sticker without a tap decorator, then markup, then media with
// subtitles, then the view's own frame. Zero means a miss.
int LMAnnotationView::isInPointHitSize(plat::Point p, double h) {
  if (!assembled_ || !isInteraction()) return 0;
  // Written as a negation so that NaN, like any size below 1, falls back to the view's own
  // distance.
  if (!(h >= 1)) {
    initialHitMaxDistance();
    h = hitMaxDistance_;
  }
  if (stickerDecorator_ && !tapDecorator_) return stickerDecorator_->isInPoint(p);
  if (markupDecorator_) return markupDecorator_->isInPointHitSize(p, h);
  std::shared_ptr<LMAnnotation> a = annotation_;
  if (a && a->hasSubtitles() && a->isMedia()) {
    for (const auto &d : decoratorsOf("U")) {
      if (!d->isDisabled() && d->kind() == LMDecoratorKind::Media) return d->isInPoint(p);
    }
    // Subtitled media is hit through its media decorator alone. With none enabled the touch
    // misses, and the frame below is not tried.
    return 0;
  }
  // Only the linear part of the transform sizes the hit extent: a view
  // moved by its transform keeps its hit size.
  const plat::AffineTransform t = transform();
  const double w = std::fabs(t.a * h + t.c * h);
  const double hh = std::fabs(t.b * h + t.d * h);
  // The frame is only ever grown, about its centre. A view 10 wide with h = 20 and a plain scale
  // of 2 needs w = 40: the origin moves left by 15 and the width becomes 40. A view already wider
  // than w keeps its frame.
  plat::Rect r = frame();
  if (r.size.width < w) {
    r.origin.x -= (w - r.size.width) / 2;
    r.size.width = w;
  }
  if (r.size.height < hh) {
    r.origin.y -= (hh - r.size.height) / 2;
    r.size.height = hh;
  }
  return r.contains(p) ? 1 : 0;
}

// One willing decorator is enough. The answer matters on release: exTouchesEnded treats a view
// that can be neither dragged, resized nor rotated as tapped however far the touch travelled.
bool LMAnnotationView::dragAble() {
  for (const auto &d : {stickerDecorator_, formDecorator_, markupDecorator_}) {
    if (d && d->dragAble()) return true;
  }
  return false;
}

bool LMAnnotationView::rotateAble() {
  for (const auto &d : {stickerDecorator_, formDecorator_, markupDecorator_}) {
    if (d && d->rotateAble()) return true;
  }
  return false;
}

bool LMAnnotationView::resizeAble() { return markupDecorator_ && markupDecorator_->resizeAble(); }

//----- records

std::shared_ptr<LMTouchCoordination> LMAnnotationView::touchRecord(plat::Point p) {
  // The parts are gathered with null checks, because a view may be touched while its page, scroll
  // view or superview is gone; the record then carries null in that place. The display view is the
  // scroll view's superview.
  std::shared_ptr<LMAnnotation> a = annotation_;
  std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
  std::shared_ptr<LMScrollView> scroll = scrollView();
  std::shared_ptr<plat::View> display =
      scroll && scroll->superview() ? scroll->superview()->shared_from_this() : nullptr;
  std::shared_ptr<plat::View> pageView = superview() ? superview()->shared_from_this() : nullptr;
  auto record = std::make_shared<LMTouchCoordination>(page, display, shared_from_this(), pageView, scroll);
  record->setType(LMTouchCoordinationTypeObject);
  record->setPointInnerView(p);
  return record;
}

void LMAnnotationView::postTouchDown() {
  // noSendPost_ silences the touch-down, touch-up and tap-request posts. The begin, move, end and
  // cancel messages in the touch handlers do not ask for it.
  if (noSendPost_) return;
  std::shared_ptr<LMDocument> d = document();
  if (!d) return;
  std::shared_ptr<LMTouchCoordination> record = touchRecord(lastPoint_);
  record->setFrameInnerView(convertRectToView(bounds(), superview()));
  record->setAnnotation(annotation_);
  plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kAnnotationTouchDown), record);
}

// Builds and posts the touch-up record and returns it, or null when posting is off or there is no
// document. The record's frame comes from the first enabled media decorator with a hit area,
// otherwise from the view itself.
std::shared_ptr<LMTouchCoordination> LMAnnotationView::postTouchUp(plat::Point p, std::int64_t gestureType) {
  if (noSendPost_) return nullptr;
  std::shared_ptr<LMDocument> d = document();
  if (!d) return nullptr;
  std::shared_ptr<LMTouchCoordination> record = touchRecord(p);
  record->setGestureType(gestureType);
  record->setAnnotation(annotation_);
  std::shared_ptr<LMAnnotation> a = annotation_;
  if (assembled_ && a && a->hasSubtitles() && a->isMedia()) {
    for (const auto &dec : decoratorsOf("U")) {
      if (dec->isDisabled() || dec->kind() != LMDecoratorKind::Media) continue;
      const plat::Rect hit = dec->hitRect(p);
      // An all-zero rectangle is read as "no area here", so the search goes on to the next media
      // decorator.
      if (hit.size.width == 0 && hit.size.height == 0 && hit.origin.x == 0 && hit.origin.y == 0) continue;
      record->setFrameInnerView(convertRectToView(hit, superview()));
      break;
    }
  }
  // A link left to the host (a launch, an attachment, another document)
  // goes with the record.
  if (assembled_) {
    for (const auto &dec : decoratorsOf("U")) {
      if (std::shared_ptr<LMLink> l = dec->takeHostLink()) record->setLink(l);
    }
  }
  // Still all zero means that no decorator supplied a frame, so the view's own is used. It has to
  // be decided after the media loop, or it would hide the decorator's narrower area.
  const plat::Rect f = record->frameInnerView();
  if (f.size.width == 0 && f.size.height == 0 && f.origin.x == 0 && f.origin.y == 0) {
    record->setFrameInnerView(assembled_ ? convertRectToView(bounds(), superview()) : frame());
  }
  plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kAnnotationTouchUp), record);
  return record;
}

std::shared_ptr<LMTouchCoordination> LMAnnotationView::actionTouchUp(plat::Point p, std::int64_t gestureType) {
  // The decorators act first: a link that one of them leaves to the host can then be picked up by
  // postTouchUp through takeHostLink and travel with the same record.
  if (assembled_) operationTouchPoint(std::string("U"), p, gestureType);
  return postTouchUp(p, gestureType);
}

void LMAnnotationView::postTapRequest(plat::Point p) {
  if (noSendPost_) return;
  std::shared_ptr<LMDocument> d = document();
  if (!d) return;
  std::shared_ptr<LMTouchCoordination> record = touchRecord(p);
  record->setFrameInnerView(convertRectToView(bounds(), superview()));
  plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kPageViewOneTapRequest), record);
}

//----- decorators of a touch

LMAnnotationView::DecoratorList LMAnnotationView::touchesDecorators() const {
  DecoratorList list = decoratorsOf("E");
  for (const auto &d : decoratorsOf("X")) list.push_back(d);
  // Decorators of "E" and "X" are always included. Those of "D" and "U" join only if the
  // annotation highlights in some way, or if they have a mouse-over event of their own.
  std::shared_ptr<LMAnnotation> a = annotation_;
  const bool all = a && (a->isMouseOverHighlight() || a->animationMouseOverRefNo() != 0 || a->hasHighlightingMode());
  for (const char *event : {"D", "U"}) {
    for (const auto &d : decoratorsOf(event)) {
      if (all || d->hasMouseOverEvent()) list.push_back(d);
    }
  }
  return list;
}

bool LMAnnotationView::doDecorating() const {
  // The host's refusal of markup edits is asked by the scroll view's
  // callback once it has one; without it every touch decorates.
  return true;
}

//----- the touch messages

void LMAnnotationView::touchesBegan(const UITouchSet &touches, const plat::Event *event) {
  if (!assembled_) return;
  const UITouch *t = firstTouch(touches);
  if (!t) return;
  setFocusIn(true);
  std::shared_ptr<LMDocument> d = document();
  if (d) {
    plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kAnnotationTouchBegin), self(),
                                                   touchInfo(touches, event));
  }
  // A selected view skips the hit test, so that a touch on a part outside its hit area still
  // reaches the decorators.
  if (isSelected()) {
    exTouchesBegan(touches, event);
    return;
  }
  const plat::Point p = t->locationInView(superview());
  std::shared_ptr<LMPageConfig> c = configOrDefault();
  std::shared_ptr<LMAnnotation> a = annotation_;
  // A miss, or audio that is played by long touch, is not given to the decorators. Clearing
  // doDecorating_ keeps the later move and end of this touch from them too, and the page view
  // starts its long-touch and double-tap detection instead.
  if (isInPoint(p) == 0 || (c->audioByLongTouchTapEvent() && a && a->isAudio())) {
    startPoint_ = lastPoint_ = p;
    doDecorating_ = false;
    if (LMPageView *pv = pageView()) {
      if (c->enableLongTouchTapEvent()) pv->longTouchBegan(p);
      if (c->enableDoubleTouchTapEvent()) pv->doubleTouchBegan(p);
    }
    return;
  }
  exTouchesBegan(touches, event);
}

void LMAnnotationView::exTouchesBegan(const UITouchSet &touches, const plat::Event *event) {
  if (!assembled_) return;
  const UITouch *t = firstTouch(touches);
  // Both points start equal, so a touch that never moves has travelled 0 when exTouchesEnded
  // measures it.
  if (t) startPoint_ = lastPoint_ = t->locationInView(superview());
  // The answer is kept for the whole touch: moved, ended and cancelled read the field and do not
  // ask again, so a decorator that saw no begin gets no later message either.
  doDecorating_ = doDecorating();
  if (doDecorating_) {
    for (const auto &d : touchesDecorators()) d->touchesBegan(touches, event);
    if (markupDecorator_) markupDecorator_->touchesBegan(touches, event);
    if (stickerDecorator_ && !stickerDecorator_->isDisabled()) stickerDecorator_->touchesBegan(touches, event);
    if (formDecorator_) formDecorator_->touchesBegan(touches, event);
  }
  postTouchDown();
}

void LMAnnotationView::touchesMoved(const UITouchSet &touches, const plat::Event *event) {
  if (!assembled_) return;
  if (std::shared_ptr<LMDocument> d = document()) {
    plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kAnnotationTouchMoved), self(),
                                                   touchInfo(touches, event));
  }
  std::shared_ptr<LMPageConfig> c = configOrDefault();
  // Any move ends the page view's waiting for a long touch or a double tap, before the decorators
  // hear of the move.
  if (LMPageView *pv = pageView()) {
    if (c->enableLongTouchTapEvent()) pv->longTouchCancel();
    if (c->enableDoubleTouchTapEvent()) pv->doubleTouchCancel();
  }
  exTouchesMoved(touches, event);
}

void LMAnnotationView::exTouchesMoved(const UITouchSet &touches, const plat::Event *event) {
  if (!assembled_) return;
  if (doDecorating_) {
    for (const auto &d : touchesDecorators()) d->touchesMoved(touches, event);
    if (markupDecorator_) markupDecorator_->touchesMoved(touches, event);
    if (stickerDecorator_ && !stickerDecorator_->isDisabled()) stickerDecorator_->touchesMoved(touches, event);
    if (formDecorator_) formDecorator_->touchesMoved(touches, event);
  }
  if (const UITouch *t = firstTouch(touches)) lastPoint_ = t->locationInView(superview());
}

void LMAnnotationView::cancelTouchEnd() {
  // pendingEnd_ doubles as the flag that an end is scheduled. The cancel must use the same target,
  // selector and empty argument as deferTouchEnd, or the scheduled call would not be found.
  if (!pendingEnd_) return;
  plat::Performer::shared().cancel(static_cast<const void *>(this), deferredEndSelector, {});
  pendingEnd_.reset();
}

void LMAnnotationView::deferTouchEnd(double delay, const UITouchSet &touches, const plat::Event *) {
  // At most one end is pending: a newer one replaces the older, which is dropped and not run.
  cancelTouchEnd();
  const UITouch *t = firstTouch(touches);
  if (!t) return;
  // The event goes when the release returns: the view keeps a copy.
  pendingEnd_ = PendingEnd{*t};
  // The block holds the view weakly, and it also checks pendingEnd_, so it does nothing if the
  // view is gone or the end was cancelled in the meantime.
  std::weak_ptr<LMAnnotationView> weak = self();
  plat::Performer::shared().perform(self(), deferredEndSelector, {}, delay, [weak] {
    std::shared_ptr<LMAnnotationView> v = weak.lock();
    if (!v || !v->pendingEnd_) return;
    // Copied to a local because the reset on the next line destroys the stored event, while
    // exTouchesEnded still needs a pointer to one. The reset comes first so that the end counts as
    // no longer pending while it runs.
    const plat::Event kept = v->pendingEnd_->event;
    v->pendingEnd_.reset();
    v->exTouchesEnded({&kept}, &kept);
    v->setFocusIn(false);
  });
}

void LMAnnotationView::touchesEnded(const UITouchSet &touches, const plat::Event *event) {
  if (!assembled_) return;
  // A second release drops the end still waiting from the first. If the page view then reports a
  // double touch, neither release is handled as a single tap.
  cancelTouchEnd();
  if (std::shared_ptr<LMDocument> d = document()) {
    plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kAnnotationTouchEnd), self(),
                                                   touchInfo(touches, event));
  }
  std::shared_ptr<LMPageConfig> c = configOrDefault();
  LMPageView *pv = pageView();
  if (c->enableDoubleTouchTapEvent() && pv) {
    pv->longTouchCancel();
    // A finished double touch, or below it a finished long touch, uses up the release: the focus
    // goes and exTouchesEnded is not called.
    if (pv->isDoubleTouchEnded()) {
      pv->doubleTouchEnd();
      setFocusIn(false);
      return;
    }
  }
  if (c->enableLongTouchTapEvent() && pv) {
    pv->longTouchCancel();
    if (pv->isLongTouchEnded()) {
      pv->setLongTouchEnded(false);
      setFocusIn(false);
      return;
    }
  }
  // With double taps off, or no page view to detect them, there is nothing to wait for and the tap
  // is decided at once.
  if (!c->enableDoubleTouchTapEvent() || !pv) {
    exTouchesEnded(touches, event);
    setFocusIn(false);
    return;
  }
  const double now = plat::MainLoop::main().clock().now();
  std::optional<double> began = pv->lastTouchBeginTime();
  // What is left of the double-tap interval, counted from the touch's begin. With an interval of
  // 0.3 s and a begin 0.1 s ago the wait is 0.2 s, and the end is deferred by 0.201 s. Without a
  // begin time the whole interval is waited. At zero or below the end runs now.
  const double wait = (began ? *began - now : 0) + c->doubleTouchTapIntervalTime();
  if (wait > 0) {
    deferTouchEnd(wait + 0.001, touches, event);
    return;
  }
  exTouchesEnded(touches, event);
  setFocusIn(false);
}

void LMAnnotationView::exTouchesEnded(const UITouchSet &touches, const plat::Event *event) {
  if (!assembled_) return;
  std::shared_ptr<LMPageConfig> c = configOrDefault();
  std::shared_ptr<LMAnnotation> a = annotation_;
  // Audio played by long touch has no tap: neither decorators nor posts follow its release.
  if (c->audioByLongTouchTapEvent() && a && a->isAudio()) return;
  if (doDecorating_) {
    for (const auto &d : touchesDecorators()) d->touchesEnded(touches, event);
  }
  // The travel runs from the begin to the last move, both in the superview's coordinates. The
  // release point itself is not part of it.
  const double dx = lastPoint_.x - startPoint_.x, dy = lastPoint_.y - startPoint_.y;
  const double dist = std::sqrt(dx * dx + dy * dy);
  std::shared_ptr<LMDocument> d = document();
  const double zoom = d && d->sourceZoom() > 0 ? d->sourceZoom() : 1.0;
  const bool movable = dragAble() || resizeAble() || rotateAble();
  // A movable view counts as tapped only for a short travel. With a tap distance of 10 and a zoom
  // of 2 the limit is 5, so a travel of 4 is a tap and 6 a drag.
  const bool tap = !movable || dist < c->tapDis() / zoom;
  bool ended = false;
  if (tap) {
    const UITouch *t = firstTouch(touches);
    const plat::Point p = t ? t->locationInView(superview()) : lastPoint_;
    // A hit while an annotation is being inserted becomes a tap request to the page. Otherwise it
    // is a touch-up, with the decorators' actions run first unless the config turns direct play
    // off. A miss becomes a tap request, except on a link or when posting is off.
    if (isInPoint(p) > 0) {
      if (d && d->annotationInserting()) {
        if (noSendPost_) {
          ended = true;
        } else {
          postTapRequest(p);
        }
      } else if (c->disableTouchTapEventDirectPlay()) {
        postTouchUp(p);
      } else {
        actionTouchUp(p);
      }
    } else if (noSendPost_ || (a && a->kind() == LMAnnotKind::Link)) {
      ended = true;
    } else {
      postTapRequest(p);
    }
  }
  // ended holds back only the editing decorators below; those of touchesDecorators() have already
  // had the end. doDecorating_ is asked again because a touch that missed at its begin must not
  // finish an edit it never started.
  if (ended || !doDecorating_) return;
  if (markupDecorator_) markupDecorator_->touchesEnded(touches, event);
  if (stickerDecorator_ && !tapDecorator_) {
    if (!stickerDecorator_->isDisabled()) stickerDecorator_->touchesEnded(touches, event);
  } else if (formDecorator_) {
    formDecorator_->touchesEnded(touches, event);
  }
}

void LMAnnotationView::touchesCancelled(const UITouchSet &touches, const plat::Event *event) {
  if (!assembled_) return;
  std::shared_ptr<LMScrollView> scroll = scrollView();
  // Scrolling may have been switched off for an edit under way, and no end will follow to switch
  // it on again.
  if (scroll && scroll->isDragging()) scroll->setScrollEnabled(true);
  if (std::shared_ptr<LMDocument> d = document()) {
    plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kAnnotationTouchCancel), self());
  }
  if (LMPageView *pv = pageView()) {
    if (configOrDefault()->enableLongTouchTapEvent()) pv->longTouchCancel();
    if (const UITouch *t = firstTouch(touches)) pv->touchCancel(*t);
  }
  exTouchesCanceled(touches, event);
  setFocusIn(false);
  // Keys go back to the pages, not to an editor the touch may have opened.
  if (scroll) {
    if (plat::Window *w = scroll->window()) w->makeFirstResponder(scroll.get());
  }
}

void LMAnnotationView::exTouchesCanceled(const UITouchSet &touches, const plat::Event *event) {
  // Cancelled goes to every editing decorator that exists, disabled or not, so that any state left
  // from the begin can be dropped.
  if (!assembled_ || !doDecorating_) return;
  for (const auto &d : touchesDecorators()) d->touchesCancelled(touches, event);
  for (const auto &d : {markupDecorator_, stickerDecorator_, formDecorator_}) {
    if (d) d->touchesCancelled(touches, event);
  }
}

//----- desktop mouse

bool LMAnnotationView::takesMouse() const {
  // A view that takes no touch leaves the mouse to the page view beneath,
  // and while the scroll view takes no input (a scroll lock) neither does
  // the view.
  if (!assembled_ || !isUserInteractionEnabled()) return false;
  std::shared_ptr<LMScrollView> s = scrollView();
  return !s || s->isUserInteractionEnabled();
}

void LMAnnotationView::mouseDown(const plat::Event &event) {
  if (!takesMouse()) {
    // The choice made on mouse down holds until mouse up. Drags and the release follow mouseTaken_
    // and do not ask takesMouse() again, so one gesture never splits between this view and the one
    // beneath.
    mouseTaken_ = false;
    UIView::mouseDown(event);
    return;
  }
  mouseTaken_ = true;
  plat::NotificationCenter::defaultCenter().post(lmnote::kMouseSetFocus, self());
  // The mouse event itself serves as the only touch, so mouse and finger share one path from here
  // on.
  touchesBegan({&event}, &event);
}

void LMAnnotationView::mouseDragged(const plat::Event &event) {
  if (!mouseTaken_) {
    UIView::mouseDragged(event);
    return;
  }
  touchesMoved({&event}, &event);
}

void LMAnnotationView::mouseUp(const plat::Event &event) {
  if (!mouseTaken_) {
    UIView::mouseUp(event);
    return;
  }
  // Cleared before the end is handled, so the next gesture has to be taken by its own mouse down.
  // The focus message below goes out at once, even when touchesEnded defers the end.
  mouseTaken_ = false;
  touchesEnded({&event}, &event);
  plat::NotificationCenter::defaultCenter().post(lmnote::kMouseKillFocus, self());
}
