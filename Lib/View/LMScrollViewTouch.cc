// The input side of the scroll view: touches that land on it, a page group
// or the zoom container go to the page view under where they began (or to
// the markup tool); annotation touches may be taken over by the page view
// beneath; selection ownership, scroll locks and the players' and
// decorators' requests arrive as per-document notifications.
#include <algorithm>
#include <any>
#include <cmath>
#include <limits>
#include <memory>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Media/LMSubtitle.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/Annotation/LMAnnotationDecorator.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMContainView.h"
#include "Lib/View/LMPageGroupView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Performer.h"

namespace {

// A touch that stays on an annotation this long locks zoom and scroll.
constexpr double annotationHoldSeconds = 0.3;
// The name doubles as the key for cancelling: perform() and the cancel() calls have to pass the
// same target, name and empty argument to meet.
const char *const delayZoomScrollDisabledSelector = "delayZoomScrollDisabled";

// The touches and the event an annotation view posted with its touch.
struct PostedTouch {
  UITouchSet touches;
  // Borrowed from whoever posted the notification, so it must not be kept beyond the handler.
  const plat::Event *event = nullptr;
};

// Reads the user info leniently: a missing key or a value of another type leaves the field empty
// instead of throwing. The match is on the exact type, so the poster must store a UITouchSet and a
// const plat::Event *.
PostedTouch postedTouch(const plat::Notification &n) {
  PostedTouch t;
  auto found = n.userInfo.find("touches");
  if (found != n.userInfo.end()) {
    if (const UITouchSet *set = std::any_cast<UITouchSet>(&found->second)) t.touches = *set;
  }
  found = n.userInfo.find("event");
  if (found != n.userInfo.end()) {
    if (const plat::Event *const *e = std::any_cast<const plat::Event *>(&found->second)) t.event = *e;
  }
  // With no event posted, the first touch stands in for it.
  if (!t.event && !t.touches.empty()) t.event = t.touches.front();
  return t;
}

} // namespace

void LMScrollView::observeNotifications() {
  if (!doc_) return;
  plat::NotificationCenter &centre = plat::NotificationCenter::defaultCenter();
  // The observers hold a weak pointer, so a registration does not keep the scroll view alive. The
  // lock inside the callback then keeps it alive while the handler runs.
  std::weak_ptr<LMScrollView> weak = self();
  auto observe = [&](const char *base, void (LMScrollView::*handler)(const plat::Notification &)) {
    // The names come from the document, so doc_ must be set before this call. Entries are added
    // without removing earlier ones, so call it once for a document.
    observations_.push_back(
        centre.addObserver(doc_->postName(base), nullptr, [weak, handler](const plat::Notification &n) {
          if (std::shared_ptr<LMScrollView> s = weak.lock()) (s.get()->*handler)(n);
        }));
  };
  observe(lmnote::kDoNextAutoAudioPlay, &LMScrollView::DoNextAutoAudioPlay);
  observe(lmnote::kDoPrevAutoAudioPlay, &LMScrollView::DoPrevAutoAudioPlay);
  observe(lmnote::kScrollLock, &LMScrollView::ScrollLock);
  observe(lmnote::kGoAnnotationView, &LMScrollView::GoAnnotationView);
  observe(lmnote::kDoNextPlay, &LMScrollView::DoNextPlay);
  observe(lmnote::kSelectionBegin, &LMScrollView::SelectionBegin);
  observe(lmnote::kSelectionEnd, &LMScrollView::SelectionEnd);
  observe(lmnote::kAnnotationTouchBegin, &LMScrollView::AnnotationTouchBegin);
  observe(lmnote::kAnnotationTouchMoved, &LMScrollView::AnnotationTouchMoved);
  observe(lmnote::kAnnotationTouchEnd, &LMScrollView::AnnotationTouchEnd);
  observe(lmnote::kAnnotationTouchCancel, &LMScrollView::AnnotationTouchCancel);
}

//----- page view lookups

std::shared_ptr<LMPageView> LMScrollView::getPageViewWithTouchPoint(plat::Point p) {
  // p is in the zoom container's coordinates. A group containing the point decides the result
  // alone, even if that result is null. The search by distance below is for points outside all
  // groups.
  std::shared_ptr<LMContainView> z = zoomView();
  if (!plat::mainThreadCall() || !z) return nullptr;
  const std::vector<std::shared_ptr<plat::View>> copy = z->subviews();
  if (copy.empty()) return nullptr;
  std::shared_ptr<plat::View> group;
  for (const auto &v : copy) {
    if (v->frame().contains(p)) {
      group = v;
      break;
    }
  }
  if (group) {
    // Page view frames are relative to their group, so the point is converted before the test.
    const plat::Point q = group->convertPointFromView(p, z.get());
    for (const auto &sub : group->subviews()) {
      auto pv = std::dynamic_pointer_cast<LMPageView>(sub);
      if (pv && pv->frame().contains(q)) return pv;
    }
    return nullptr; // a margin or a blank slot
  }
  // Outside every group the nearest centre wins. With groups at y 20..580 and 620..1180, a point
  // at y 610 in the gap is 310 from the first centre and 290 from the second, so the second is
  // taken. The page views inside it are then compared the same way.
  double best = std::numeric_limits<double>::infinity();
  for (const auto &v : copy) {
    const double d = plat::distance(v->frame().centre(), p);
    // The strict comparison keeps the earlier child on a tie.
    if (d < best) {
      best = d;
      group = v;
    }
  }
  if (!group) return nullptr;
  const plat::Point q = group->convertPointFromView(p, z.get());
  std::shared_ptr<LMPageView> nearest;
  best = std::numeric_limits<double>::infinity();
  for (const auto &sub : group->subviews()) {
    auto pv = std::dynamic_pointer_cast<LMPageView>(sub);
    if (!pv) continue;
    const double d = plat::distance(pv->frame().centre(), q);
    if (d < best) {
      best = d;
      nearest = pv;
    }
  }
  return nearest;
}

// Null both when no group holds the page and when the group has no view for it.
std::shared_ptr<LMPageView> LMScrollView::getPageView(int pageNo) {
  std::shared_ptr<LMPageGroupView> g = getPageGroupView(pageNo);
  return g ? g->getPageView(pageNo) : nullptr;
}

std::vector<std::shared_ptr<LMPageView>> LMScrollView::getCurrentPageViews() {
  std::vector<std::shared_ptr<LMPageView>> found;
  for (auto &g : currentPages()) {
    for (const auto &sub : g->pageSubviews()) {
      if (auto pv = std::dynamic_pointer_cast<LMPageView>(sub)) found.push_back(pv);
    }
  }
  return found;
}

std::vector<std::shared_ptr<LMPageView>> LMScrollView::getAllPageViews() {
  std::vector<std::shared_ptr<LMPageView>> found;
  for (auto &g : getAllPageGroupViews()) {
    for (const auto &sub : g->pageSubviews()) {
      if (auto pv = std::dynamic_pointer_cast<LMPageView>(sub)) found.push_back(pv);
    }
  }
  return found;
}

std::vector<std::shared_ptr<LMPageGroupView>> LMScrollView::getAllPageGroupViews() {
  // Off the main thread the list is empty, and getAllPageViews() is then empty as well.
  if (!plat::mainThreadCall()) return {};
  return groups();
}

bool LMScrollView::isLoadedPage(int pageNo) {
  if (!plat::mainThreadCall()) return false;
  std::shared_ptr<LMPageView> pv = getPageView(pageNo);
  return pv && pv->isInit();
}

bool LMScrollView::isLoadedAllPage() {
  if (!plat::mainThreadCall()) return false;
  // Looks at the page views of the current groups, not at the whole document. With no current page
  // view the answer is true.
  for (auto &pv : getCurrentPageViews()) {
    if (!pv->isInit()) return false;
  }
  return true;
}

//----- switches

void LMScrollView::disable() {
  // enable() reverses these three switches. It sets them outright and does not restore earlier
  // values, so a lock taken elsewhere is lifted too.
  setUserInteractionEnabled(false);
  zoomScrollEnabled(false);
  offsetChangeDisable = true;
}

void LMScrollView::enable() {
  setUserInteractionEnabled(true);
  zoomScrollEnabled(true);
  offsetChangeDisable = false;
}

void LMScrollView::zoomScrollEnabled(bool enabled) {
  setDisableZoom(!enabled);
  setScrollEnabled(enabled);
}

// Forgets the owner and gives zoom and scroll back without telling the owner. touchesBegan() uses
// it for a touch outside the selection, SelectionEnd() for the owner's own notice.
void LMScrollView::forceSelectionEnd() {
  selectionObject_.reset();
  selectionTouches_.reset();
  zoomScrollEnabled(true);
}

void LMScrollView::delayZoomScrollDisabled() { zoomScrollEnabled(false); }

std::shared_ptr<LMTouchCoordination> LMScrollView::doSingleTapAction(const UITouch &touch) {
  if (!plat::mainThreadCall()) return nullptr;
  // The first page view that returns a record ends the search, so the order of the current pages
  // decides who answers.
  for (auto &pv : getCurrentPageViews()) {
    if (std::shared_ptr<LMTouchCoordination> r = pv->doSingleTapAction(touch)) return r;
  }
  return nullptr;
}

std::shared_ptr<LMTouchCoordination> LMScrollView::touchCoordination(int pageNo) {
  if (!plat::mainThreadCall()) return nullptr;
  std::shared_ptr<LMPageView> pv = getPageView(pageNo);
  if (!pv) return nullptr;
  std::shared_ptr<plat::View> display = superview() ? superview()->shared_from_this() : nullptr;
  auto record = std::make_shared<LMTouchCoordination>(pv->page(), display, pv, pv, self());
  record->setFrameInnerView(pv->frame());
  return record;
}

//----- touches that reach the scroll view

std::shared_ptr<LMPageView> LMScrollView::pageViewUnderStart() {
  // The page view is looked up again from the start point on each call, so a drag that crosses
  // into another page still goes to the one where it began, and a page view replaced meanwhile is
  // not held on to.
  return getPageViewWithTouchPoint(startPointFromZoomView);
}

void LMScrollView::touchesBegan(const UITouchSet &touches, const plat::Event *event) {
  const UITouch *t = firstTouch(touches);
  // The check for enabled input is made here and not in the later phases, so a touch that began
  // before input was switched off can still finish.
  if (!t || !plat::mainThreadCall() || !isUserInteractionEnabled()) return;
  startPoint = t->locationInView(this);
  std::shared_ptr<LMContainView> z = zoomView();
  // The start is kept in two systems: startPoint in the scroll view's own, for the tap distance in
  // touchesEnded(), and this one in the container's, for finding the page view.
  startPointFromZoomView = t->locationInView(z.get());
  lastPoint = startPoint;
  // While a markup tool is present it gets the whole touch, and neither the page view nor the
  // selection owner sees it.
  if (std::shared_ptr<UIResponder> maker = touchMaker()) {
    maker->touchesBegan(touches, event);
    return;
  }
  std::shared_ptr<LMPageView> pv = pageViewUnderStart();
  if (pv) pv->touchesBegan(touches, event);
  if (std::shared_ptr<LMAnnotationDecorator> owner = selectionTouches()) {
    // Inside the owner the touch continues its selection; elsewhere it ends it.
    const plat::Point p = t->locationInView(pv.get());
    // The point is in page view coordinates, so without a page view the touch counts as outside
    // the owner and the selection ends.
    if (pv && owner->isInPoint(p) > 0) {
      owner->touchesBegan(touches, event);
    } else {
      forceSelectionEnd();
    }
  }
}

void LMScrollView::touchesMoved(const UITouchSet &touches, const plat::Event *event) {
  const UITouch *t = firstTouch(touches);
  if (!t || !plat::mainThreadCall()) return;
  lastPoint = t->locationInView(this);
  if (std::shared_ptr<UIResponder> maker = touchMaker()) {
    maker->touchesMoved(touches, event);
    return;
  }
  // During a selection both the page view and the owner receive the move. The end of the touch, by
  // contrast, goes to the owner alone.
  if (std::shared_ptr<LMPageView> pv = pageViewUnderStart()) pv->touchesMoved(touches, event);
  if (std::shared_ptr<LMAnnotationDecorator> owner = selectionTouches()) owner->touchesMoved(touches, event);
}

void LMScrollView::touchesEnded(const UITouchSet &touches, const plat::Event *event) {
  const UITouch *t = firstTouch(touches);
  if (!t || !plat::mainThreadCall()) return;
  lastPoint = t->locationInView(this);
  if (std::shared_ptr<UIResponder> maker = touchMaker()) {
    const float dx = static_cast<float>(lastPoint.x) - static_cast<float>(startPoint.x);
    const float dy = static_cast<float>(lastPoint.y) - static_cast<float>(startPoint.y);
    const float d = std::sqrt(dx * dx + dy * dy);
    std::shared_ptr<LMPageConfig> c = doc_ ? doc_->getPageConfig() : nullptr;
    // The tap distance is divided by the document's zoom: a tapDis of 10 at zoom 2 gives a limit
    // of 5. A touch that moved by 3 and 4 has d = 5 and is no longer a tap, since the limit must
    // be greater than d.
    const double limit = (c ? c->tapDis() : 1.0) / (doc_ ? doc_->sourceZoom() : 1.0);
    // The tap is reported for the current page, whichever page lies under the finger.
    std::shared_ptr<LMPageView> pv = getPageView(currentPageNo());
    if (limit > d && pv && doc_) {
      std::shared_ptr<plat::View> display = superview() ? superview()->shared_from_this() : nullptr;
      auto record = std::make_shared<LMTouchCoordination>(pv->page(), display, pv, pv, self());
      record->setType(LMTouchCoordinationTypePage);
      record->setPointInnerView(t->locationInView(pv.get()));
      record->setFrameInnerView(pv->convertRectFromView(contentsBounds(), contentView()));
      // Posted before the tool gets the end of the touch, so observers hear of the tap while the
      // tool is still in the middle of it.
      plat::NotificationCenter::defaultCenter().post(doc_->postName(lmnote::kPageViewOneTap), record);
    }
    maker->touchesEnded(touches, event);
    return;
  }
  // The owner of a selection finishes the touch alone, and the page view beneath is not told.
  if (std::shared_ptr<LMAnnotationDecorator> owner = selectionTouches()) {
    owner->touchesEnded(touches, event);
    return;
  }
  if (std::shared_ptr<LMPageView> pv = pageViewUnderStart()) pv->touchesEnded(touches, event);
}

void LMScrollView::touchesCancelled(const UITouchSet &touches, const plat::Event *event) {
  if (!plat::mainThreadCall()) return;
  if (std::shared_ptr<UIResponder> maker = touchMaker()) {
    maker->touchesCancelled(touches, event);
    return;
  }
  // The stored start point finds the page view, so nothing here depends on the touch set having a
  // touch in it.
  if (std::shared_ptr<LMPageView> pv = pageViewUnderStart()) pv->touchesCancelled(touches, event);
}

//----- annotation touches

void LMScrollView::AnnotationTouchBegin(const plat::Notification &n) {
  if (!plat::mainThreadCall() || !n.object) return;
  auto v = n.objectAs<LMAnnotationView>();
  std::shared_ptr<LMAnnotation> a = v->annotation();
  if (a && a->isMedia()) return; // media touches never lock
  // The takeover is considered when no page view has taken a touch yet and the annotation is not
  // selected. A selected annotation keeps its touches and goes straight to the hold timer.
  if (touchPageView_.expired() && !v->isSelected()) {
    const PostedTouch t = postedTouch(n);
    const UITouch *touch = firstTouch(t.touches);
    if (touch && v->superview()) {
      const plat::Point p = touch->locationInView(v->superview());
      // The touch landed on the view but not on a part the annotation claims, so it is offered to
      // the page view beneath. This path returns without starting the hold timer, and scrolling
      // stays possible.
      if (!v->isInPoint(p)) {
        std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
        if (std::shared_ptr<LMPageView> pv = page ? getPageView(page->pageNo()) : nullptr) {
          pv->exTouchesBegan(t.touches, t.event, v.get());
          // Held weakly. It marks the touch as taken over, and AnnotationTouchMoved() forwards
          // nothing without it.
          touchPageView_ = pv;
        }
        return;
      }
    }
  }
  plat::Performer &performer = plat::Performer::shared();
  // A timer still pending from an earlier touch is dropped first, so that a fresh touch gets its
  // full 0.3 seconds.
  performer.cancel(static_cast<const void *>(this), delayZoomScrollDisabledSelector, {});
  std::weak_ptr<LMScrollView> weak = self();
  // If the touch ends or is cancelled sooner, the handlers below cancel this call; otherwise zoom
  // and scroll lock when it fires.
  performer.perform(self(), delayZoomScrollDisabledSelector, {}, annotationHoldSeconds, [weak] {
    if (auto s = weak.lock()) s->delayZoomScrollDisabled();
  });
}

void LMScrollView::AnnotationTouchMoved(const plat::Notification &n) {
  std::shared_ptr<LMPageView> pv = touchPageView_.lock();
  if (!pv || !n.object) return;
  auto v = n.objectAs<LMAnnotationView>();
  std::shared_ptr<LMAnnotation> a = v->annotation();
  std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
  std::shared_ptr<LMPageView> own = page ? getPageView(page->pageNo()) : nullptr;
  // When the page has already picked this annotation view as the next selection, the move is not
  // passed on to the page view.
  if (own && own->selectedNextView() == v) return;
  const PostedTouch t = postedTouch(n);
  pv->exTouchesMoved(t.touches, t.event);
}

void LMScrollView::AnnotationTouchEnd(const plat::Notification &n) {
  if (!plat::mainThreadCall() || !n.object) return;
  auto v = n.objectAs<LMAnnotationView>();
  std::shared_ptr<LMAnnotation> a = v->annotation();
  std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
  std::shared_ptr<LMPageView> own = page ? getPageView(page->pageNo()) : nullptr;
  std::shared_ptr<LMAnnotationView> next = own ? own->selectedNextView() : nullptr;
  // The page view gets the end of a touch that was taken over when its chosen next view is a
  // different one from the poster. In other cases the hold lock is undone below.
  if (next && !touchPageView_.expired() && next != v) {
    const PostedTouch t = postedTouch(n);
    own->exTouchesEnded(t.touches, t.event);
    touchPageView_.reset();
    return;
  }
  // Media annotations never started the timer, and a selected annotation keeps zoom and scroll as
  // they are. For the rest, the pending lock is cancelled and one that already fired is lifted.
  if (!(a && a->isMedia()) && !v->isSelected()) {
    plat::Performer::shared().cancel(static_cast<const void *>(this), delayZoomScrollDisabledSelector, {});
    zoomScrollEnabled(true);
  }
}

void LMScrollView::AnnotationTouchCancel(const plat::Notification &n) {
  if (!plat::mainThreadCall() || !n.object) return;
  auto v = n.objectAs<LMAnnotationView>();
  std::shared_ptr<LMPageView> pv = touchPageView_.lock();
  // Unlike the end handler, this one compares with the page view that took the touch over, and a
  // null next view also counts as different.
  if (pv && pv->selectedNextView() != v) {
    const PostedTouch t = postedTouch(n);
    pv->exTouchesCanceled(t.touches, t.event);
    touchPageView_.reset();
    return;
  }
  std::shared_ptr<LMAnnotation> a = v->annotation();
  if (!(a && a->isMedia()) && !v->isSelected()) {
    plat::Performer::shared().cancel(static_cast<const void *>(this), delayZoomScrollDisabledSelector, {});
    zoomScrollEnabled(true);
  }
}

//----- selection ownership

void LMScrollView::SelectionBegin(const plat::Notification &n) {
  if (!plat::mainThreadCall() || !n.object) return;
  if (selectionObject()) return; // a second begin is ignored
  selectionObject_ = n.object;
  // Cleared before the lookup, so that a selection posted without a decorator does not inherit the
  // one from an earlier selection.
  selectionTouches_.reset();
  auto touches = n.userInfo.find(kSelectionOwnerTouchesKey);
  if (touches != n.userInfo.end()) {
    if (auto *owner = std::any_cast<std::shared_ptr<LMAnnotationDecorator>>(&touches->second))
      selectionTouches_ = *owner;
  }
  // Stays locked until forceSelectionEnd() runs.
  zoomScrollEnabled(false);
}

std::shared_ptr<LMAnnotationDecorator> LMScrollView::selectionTouches() const {
  // Only while its owner still holds the selection.
  return selectionObject() ? selectionTouches_.lock() : nullptr;
}

void LMScrollView::SelectionEnd(const plat::Notification &n) {
  std::shared_ptr<void> owner = selectionObject();
  // An end posted by any other object is ignored, so a late notice from an earlier owner cannot
  // close the present selection.
  if (owner && n.object == owner) forceSelectionEnd();
}

//----- players and decorators

// The presenter's current object lets go before the audio player's link
// plays, so that its mask and highlight do not stay over the page.
void LMScrollView::clearCurrentObjectForPlay() {
  std::shared_ptr<LMView> current = currentObjectView();
  if (!current) return;
  if (auto *presenter = dynamic_cast<LMViewPresenter *>(current.get())) presenter->preSelectObjectClear();
  setCurrentObjectView(nullptr);
}

void LMScrollView::DoNextAutoAudioPlay(const plat::Notification &n) { playAutoAudio(n, false); }

void LMScrollView::DoPrevAutoAudioPlay(const plat::Notification &n) { playAutoAudio(n, true); }

// Shared by next and previous. It plays at once when the annotation has a view, and otherwise goes
// to the page first and plays on arrival.
void LMScrollView::playAutoAudio(const plat::Notification &n, bool fromEnd) {
  if (!plat::mainThreadCall() || !n.object) return;
  std::shared_ptr<LMLink> link = n.objectAs<LMLink>();
  std::shared_ptr<LMAnnotation> a = link->annotation();
  std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
  if (!page) return;
  const int pageNo = page->pageNo();
  std::weak_ptr<LMScrollView> weak = self();
  // The page view and annotation view are looked up inside the closure, because navigation may
  // have created them since. The scroll view is held weakly, so a closure that outlives it does
  // nothing.
  auto play = [weak, a, pageNo, fromEnd] {
    std::shared_ptr<LMScrollView> s = weak.lock();
    if (!s) return;
    std::shared_ptr<LMPageView> pv = s->getPageView(pageNo);
    std::shared_ptr<LMAnnotationView> v = pv ? pv->viewOf(a) : nullptr;
    if (!v) return;
    s->setContentOffsetPageGroupView(s->getPageGroupView(pageNo));
    // Must come before playing, since it takes the selection highlight off the previous object.
    s->clearCurrentObjectForPlay();
    if (!fromEnd) return v->play(nullptr);
    // Going back, the audio starts as a touch at the view's far corner.
    const plat::Rect f = v->frame();
    // A frame at (20, 30) of size 100 by 40 gives the point (120, 70), in the coordinates of the
    // view's parent.
    v->playWithTouchPoint(nullptr, {f.maxX(), f.maxY()});
  };
  std::shared_ptr<LMPageView> pv = getPageView(pageNo);
  if (pv && pv->viewOf(a)) return play();
  gotoPage(pageNo, [play](int code) {
    // Any other outcome of the navigation leaves the audio unplayed.
    if (code == navigationDone) play();
  });
}

void LMScrollView::DoNextPlay(const plat::Notification &n) {
  if (!plat::mainThreadCall() || !n.object) return;
  std::shared_ptr<LMAnnotation> a = n.objectAs<LMAnnotation>();
  std::shared_ptr<LMPage> page = a->page();
  if (!page) return;
  // Searches the current pages and does not navigate: if the annotation's page is not among them,
  // nothing plays.
  for (auto &pv : getCurrentPageViews()) {
    if (pv->pageNo() != page->pageNo()) continue;
    if (std::shared_ptr<LMAnnotationView> v = pv->viewOf(a)) v->play(nullptr);
  }
}

void LMScrollView::GoAnnotationView(const plat::Notification &n) {
  if (!plat::mainThreadCall() || !n.object) return;
  // The object is the annotation view to go to, or a caption (user info
  // "kind" "subtitle") whose annotation has no view.
  int pageNo = 0;
  auto kind = n.userInfo.find("kind");
  // The pointer form of any_cast gives null for a value that is not a std::string, so the poster
  // must store that exact type for a caption to be recognised.
  const std::string *kindName = kind == n.userInfo.end() ? nullptr : std::any_cast<std::string>(&kind->second);
  if (kindName && *kindName == "subtitle") {
    pageNo = n.objectAs<LMSubtitle>()->pageNo;
  } else {
    std::shared_ptr<LMAnnotation> a = n.objectAs<LMAnnotationView>()->annotation();
    std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
    pageNo = page ? page->pageNo() : 0;
  }
  // 0 stands for an annotation without a page and stops here with the invalid numbers.
  if (pageNo <= 0 || isInvaliedPage(pageNo)) return;
  std::shared_ptr<LMPageGroupView> cur = lastCurrentPageViw_;
  // The page is already in the current group, so moving the offset is enough and no navigation is
  // started.
  if (cur && cur->isInPage(pageNo)) {
    setContentOffsetPageGroupView(getPageGroupView(pageNo));
    return;
  }
  std::weak_ptr<LMScrollView> weak = self();
  // The result code is ignored, so the offset is set however the navigation ended, as long as the
  // scroll view still exists.
  gotoPage(pageNo, [weak, pageNo](int) {
    if (auto s = weak.lock()) s->setContentOffsetPageGroupView(s->getPageGroupView(pageNo));
  });
}

//----- scroll locks

int LMScrollView::scrollLocks() const {
  int n = 0;
  // An entry is true while its lock runs. Ended ones may stay in the list until scrollLockEnded()
  // removes them, so they are not counted.
  for (const auto &h : scrollLockHolds_) n += *h ? 1 : 0;
  return n;
}

void LMScrollView::ScrollLock(const plat::Notification &n) {
  if (!plat::mainThreadCall() || !n.object || !doc_ || isClosing()) return;
  auto v = n.objectAs<LMAnnotationView>();
  std::shared_ptr<LMAnnotation> a = v->annotation();
  if (!a) return;
  // Milliseconds to seconds: 1500 becomes 1.5.
  const float asked = static_cast<float>(a->lockDuration()) / 1000.0f;
  // The duration comes from the document: none, negative or not a number
  // locks nothing, and no lock outlasts the limit.
  if (!(asked > 0) || !std::isfinite(asked)) {
    plat::log::printf(plat::LogLevel::Warning, "LMScrollView: scroll lock of %d ms ignored", a->lockDuration());
    return;
  }
  double seconds = asked;
  if (seconds > maxScrollLockSeconds) {
    plat::log::printf(plat::LogLevel::Warning, "LMScrollView: scroll lock of %d ms cut to %g s", a->lockDuration(),
                      maxScrollLockSeconds);
    seconds = maxScrollLockSeconds;
  }
  // The annotation's group is brought into place before scrolling is switched off, because the
  // reader cannot move the page during the lock.
  if (plat::View *pv = v->superview()) {
    if (auto *g = dynamic_cast<LMPageGroupView *>(pv->superview())) {
      setContentOffsetPageGroupView(std::static_pointer_cast<LMPageGroupView>(g->shared_from_this()));
    }
  }
  setScrollEnabled(false);
  setUserInteractionEnabled(false);
  // The timer owns a reference to the document, so the startLoading() below gets its endLoading()
  // even if the scroll view is gone by then.
  std::shared_ptr<LMDocument> d = doc_;
  d->startLoading();
  // The flag is shared by the list and the timer. Whichever side sets it to false also calls
  // endLoading(), so the other side knows not to do it again.
  auto hold = std::make_shared<bool>(true);
  scrollLockHolds_.push_back(hold);
  std::weak_ptr<LMScrollView> weak = self();
  plat::MainLoop::main().postAfter(seconds, [weak, d, hold] {
    if (!*hold) return; // ended by the close
    *hold = false;
    d->endLoading();
    if (std::shared_ptr<LMScrollView> s = weak.lock()) s->scrollLockEnded();
  });
}

void LMScrollView::scrollLockEnded() {
  // With locks of 2 and 5 seconds started together, the first timer removes its own entry and
  // returns below, as one is left. The second empties the list and switches scrolling and input
  // back on.
  scrollLockHolds_.erase(std::remove_if(scrollLockHolds_.begin(), scrollLockHolds_.end(),
                                        [](const std::shared_ptr<bool> &h) { return !*h; }),
                         scrollLockHolds_.end());
  // Overlapping locks: scrolling comes back when the last one ends.
  if (!scrollLockHolds_.empty()) return;
  setScrollEnabled(true);
  setUserInteractionEnabled(true);
}

void LMScrollView::endAllScrollLocks() {
  // Without a lock nothing is touched, so scrolling that was disabled for another reason stays
  // disabled.
  if (scrollLockHolds_.empty()) return;
  for (const auto &h : scrollLockHolds_) {
    if (!*h) continue;
    *h = false;
    if (doc_) doc_->endLoading();
  }
  // All flags are false by now, so this empties the list and unlocks at once. Timers still pending
  // find their flag false and return.
  scrollLockEnded();
}
