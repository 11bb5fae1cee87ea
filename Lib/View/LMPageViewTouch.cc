// The input side of the page view: taps, long touches, double taps and
// secondary clicks become "PageViewOneTap" records, touches on the selected
// or a draggable annotation view go to it, taps on interactive annotation
// views reach them, and drags start a text selection.
#include <memory>
#include <mutex>
#include <unordered_map>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "Lib/View/Text/LMTextTouchMakerView.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Performer.h"

namespace {

// A delayed tap report runs just after the double-tap window has closed.
constexpr double afterWindow = 0.001;

// Guards the installed maker, which is shared by all page views.
std::mutex textOverlayMakerLock;
LMPageView::TextOverlayMaker &installedTextOverlayMaker() {
  static LMPageView::TextOverlayMaker maker;
  return maker;
}

} // namespace

// Installing an empty function brings back the built-in LMTextTouchMakerView.
void LMPageView::setTextOverlayMaker(TextOverlayMaker maker) {
  std::lock_guard<std::mutex> hold(textOverlayMakerLock);
  installedTextOverlayMaker() = std::move(maker);
}

// The maker is copied under the lock and called after its release. A maker that itself calls
// setTextOverlayMaker would otherwise block on a mutex its own thread holds. An installed maker
// may return null, and both callers check for that.
std::shared_ptr<LMPageTextOverlay> LMPageView::makeTextOverlay(const std::shared_ptr<LMTextSelection> &selection) {
  TextOverlayMaker maker;
  {
    std::lock_guard<std::mutex> hold(textOverlayMakerLock);
    maker = installedTextOverlayMaker();
  }
  if (maker) return maker(*this, selection);
  return LMTextTouchMakerView::create(std::static_pointer_cast<LMPageView>(shared_from_this()), selection);
}

// Falls back to the default config when there is no document or it has no config. Callers use the
// result without a null check, so defaultConfig has to supply an object.
std::shared_ptr<LMPageConfig> LMPageView::touchConfig() const {
  std::shared_ptr<LMDocument> d = document();
  std::shared_ptr<LMPageConfig> c = d ? d->getPageConfig() : nullptr;
  return c ? c : LMPageConfig::defaultConfig();
}

// The largest movement that still counts as a tap, scaled down as the source zoom grows: tapDis 10
// at zoom 2 gives 5. Without a document the zoom counts as 1.
double LMPageView::tapLimit() const {
  std::shared_ptr<LMDocument> d = document();
  const double zoom = d ? d->sourceZoom() : 1.0;
  return touchConfig()->tapDis() / zoom;
}

// Builds a record tied to this page and scroll view. The display view is the scroll view's
// superview, or null if either is missing. The type is left for the caller to set.
std::shared_ptr<LMTouchCoordination> LMPageView::newRecord() {
  std::shared_ptr<LMScrollView> s = scrollView();
  std::shared_ptr<plat::View> display = s && s->superview() ? s->superview()->shared_from_this() : nullptr;
  std::shared_ptr<plat::View> me = shared_from_this();
  return std::make_shared<LMTouchCoordination>(page_, display, me, me, s);
}

// The document turns the base name into the name that is posted. Without a document nothing is
// sent, though touchEnd still returns its record.
void LMPageView::postOneTap(const std::shared_ptr<LMTouchCoordination> &record, const std::string &base) {
  if (std::shared_ptr<LMDocument> d = document()) {
    plat::NotificationCenter::defaultCenter().post(d->postName(base), record);
  }
}

// Tries to pick text at p and fills the record with the outcome. If textCaret finds nothing, or
// gives no answer, the record becomes an ordinary page tap with the page's bounds. The caller sets
// the point and posts the record.
void LMPageView::textPick(plat::Point p, LMTouchCoordination &record) {
  std::shared_ptr<LMPageConfig> c = touchConfig();
  auto selection = std::make_shared<LMTextSelection>();
  selection->setTextPick(true);
  selection->setPt1(p);
  selection->setPt2(p);
  if (std::optional<UIColor> colour = c->textSelectionBodyColor()) selection->setColor(*colour);
  selection->setCaretColor(c->textSelectionCaretColor());
  selection->setPageNo(pageNo());
  if (!page_ || !page_->textCaret(selection).value_or(false)) {
    record.setType(LMTouchCoordinationTypePage);
    record.setFrameInnerView(bounds());
    return;
  }
  record.setText(selection);
  record.setType(LMTouchCoordinationTypeText);
  // Runs only after text was found, so a tap that misses text does not clear the selected
  // annotation from here.
  deselect();
  // The points move from the finger to the centres of the carets that were found, before the
  // overlay is made from the selection.
  if (selection->pathStartCaret()) selection->setPt1(selection->pathStartCaret()->bounds().centre());
  if (selection->pathEndCaret()) selection->setPt2(selection->pathEndCaret()->bounds().centre());
  // Without an overlay the record still reports the text, with the selection's own frame.
  std::shared_ptr<LMPageTextOverlay> overlay = makeTextOverlay(selection);
  if (!overlay) {
    record.setFrameInnerView(selection->frame());
    return;
  }
  textOverlayHeld = overlay;
  textTouchMakerView_ = overlay;
  record.setTextSelectionView(overlay->view());
  if (std::shared_ptr<LMMarkupAnnotationParam> param = overlay->param()) {
    param->setPageNo(pageNo());
    record.setAnnotMakerParam(param);
    record.setFrameInnerView(param->frame());
  }
}

//----- mouse entries

namespace {

// While its scroll view takes no input (loading, a scroll lock), neither
// do its pages.
bool pageInputBlocked(const LMPageView &view) {
  // A page view without a scroll view is not blocked.
  std::shared_ptr<LMScrollView> s = view.scrollView();
  return s && !s->isUserInteractionEnabled();
}

} // namespace

// A mouse press is passed on as a touch set with one entry, the event itself. Dragging and release
// are treated alike, so mouse and touch share one path.
void LMPageView::mouseDown(const plat::Event &event) {
  if (!pageInputBlocked(*this)) touchesBegan({&event}, &event);
}
void LMPageView::mouseDragged(const plat::Event &event) {
  if (!pageInputBlocked(*this)) touchesMoved({&event}, &event);
}
void LMPageView::mouseUp(const plat::Event &event) {
  if (!pageInputBlocked(*this)) touchesEnded({&event}, &event);
}

// A secondary click is reported directly as a page record. It does not look for annotation views,
// text or movement, and it leaves the gesture state alone.
void LMPageView::rightMouseUp(const plat::Event &event) {
  if (!page_ || pageInputBlocked(*this)) return;
  std::shared_ptr<LMTouchCoordination> record = newRecord();
  record->setType(LMTouchCoordinationTypePage);
  record->setGestureType(LMGestureTypeSecondaryClick);
  record->setFrameInnerView(bounds());
  record->setPointInnerView(event.locationInView(this));
  postOneTap(record, lmnote::kPageViewOneTap);
}

//----- the touch messages

void LMPageView::touchesBegan(const UITouchSet &touches, const plat::Event *event) {
  const UITouch *t = firstTouch(touches);
  if (!t || isClosing()) return;
  const plat::Point p = t->locationInView(this);
  // The selected view has first claim on a touch inside it. The early return skips touchBegin and
  // both timers, and hitedSelectedView_ sends the later moves and the end to the same view.
  if (selectedView_ && selectedView_->isInPoint(p)) {
    hitedSelectedView_ = true;
    selectedView_->touchesBegan(touches, event);
    return;
  }
  // Must come before the timers start: it stores the start point that longTouchEnd and
  // doubleTouchEnd report. It also clears hitedSelectedView_, so a touch outside the selected view
  // is judged as a tap when it ends.
  touchBegin(*t);
  if (page_) {
    for (const auto &[a, v] : annotationsWithViews()) {
      if (!v->isInPoint(p) || !v->dragAble()) continue;
      // A draggable view under the touch is selected on the press, so the same touch can drag it.
      // The first match in list order wins, and no long touch or double tap is started.
      selectedView_ = v;
      hitedSelectedView_ = true;
      v->touchesBegan(touches, event);
      return;
    }
  }
  std::shared_ptr<LMPageConfig> c = touchConfig();
  if (c->enableLongTouchTapEvent()) longTouchBegan();
  if (c->enableDoubleTouchTapEvent()) doubleTouchBegan();
}

void LMPageView::touchesMoved(const UITouchSet &touches, const plat::Event *event) {
  const UITouch *t = firstTouch(touches);
  // pageViewTouchesMoved is set while the selected view handles a move. If that view passes the
  // move back to the page, it is dropped here instead of going round endlessly.
  if (!t || pageViewTouchesMoved) return;
  const plat::Point p = t->locationInView(this);
  const bool beyondSlop = gestures_.beyondSlop(p);
  std::shared_ptr<LMPageConfig> c = touchConfig();
  // A touch that has left the slop is a drag, so the pending long touch is cancelled and the
  // double-tap window closed.
  if (beyondSlop) {
    if (c->enableLongTouchTapEvent()) longTouchCancel();
    if (c->enableDoubleTouchTapEvent()) doubleTouchCancel();
  }
  if (selectedView_ && hitedSelectedView_) {
    pageViewTouchesMoved = true;
    selectedView_->touchesMoved(touches, event);
    pageViewTouchesMoved = false;
    return;
  }
  if (beyondSlop && !isClosing()) {
    // An overlay that already exists gets the drag. A new selection is made only when there is
    // none.
    if (std::shared_ptr<LMPageTextOverlay> overlay = textTouchMakerView()) {
      overlay->touchesMoved(touches, event);
    } else if (page_) {
      // A drag selection from where the touch began; the end handle follows.
      auto selection = std::make_shared<LMTextSelection>();
      selection->setTextPick(true);
      selection->setCharacterPick(true);
      selection->setPt1(p);
      selection->setPt2(p);
      if (std::optional<UIColor> colour = c->textSelectionBodyColor()) selection->setColor(*colour);
      selection->setCaretColor(c->textSelectionCaretColor());
      selection->setPageNo(pageNo());
      // If no text is found, no overlay is made, and the next move beyond the slop tries again.
      if (page_->textCaret(selection).value_or(false)) {
        if (selection->pathStartCaret()) selection->setPt1(selection->pathStartCaret()->bounds().centre());
        if (selection->pathEndCaret()) selection->setPt2(selection->pathEndCaret()->bounds().centre());
        if (std::shared_ptr<LMPageTextOverlay> overlay = makeTextOverlay(selection)) {
          textOverlayHeld = overlay;
          textTouchMakerView_ = overlay;
          overlay->touchesBegan(touches, event);
          // Set after touchesBegan, so the value 2 stands whatever that call chose. touchesEnded
          // passes the end of the touch only to an overlay whose touch() is not 0.
          overlay->setTouch(2);
        }
      }
    }
  }
  // Reached also by moves within the slop, so movedSinceStart can be compared with tapLimit when
  // the touch ends. Moves given to the selected view do not get here.
  touchMove(*t);
}

// Settles what the touch was, in a fixed order: double tap, selected view, finished long touch,
// overlay drag, single tap. The first that fits takes the touch.
void LMPageView::touchesEnded(const UITouchSet &touches, const plat::Event *event) {
  const UITouch *t = firstTouch(touches);
  if (!t || isClosing()) return;
  // A single tap still waiting from an earlier touch is withdrawn, so the first half of a double
  // tap is not reported by itself.
  plat::Performer::shared().cancel(static_cast<const void *>(this), "touchEnd:", {});
  std::shared_ptr<LMPageConfig> c = touchConfig();
  if (c->enableLongTouchTapEvent()) longTouchCancel();
  if (gestures_.doubleTouchEnded()) {
    doubleTouchEnd();
    return;
  }
  if (selectedView_) {
    if (hitedSelectedView_) {
      // The local pointer keeps the view alive if its handler deselects it and selectedView_ is
      // reset during the call.
      std::shared_ptr<LMAnnotationView> v = selectedView_;
      v->touchesEnded(touches, event);
      hitedSelectedView_ = false;
      return;
    }
    // Here the touch began outside the selected view. An end inside it goes to postTouchUp at any
    // distance. An end outside deselects, and only a short movement is also reported: with a limit
    // of 5, a movement of 3 posts the deselect record while 8 deselects silently.
    const float d = gestures_.movedSinceStart();
    const double limit = tapLimit();
    const plat::Point p = t->locationInView(this);
    const bool inside = selectedView_->isInPoint(p) != 0;
    if (limit > d) {
      if (inside) {
        selectedView_->postTouchUp(p);
      } else {
        deselect();
        std::shared_ptr<LMTouchCoordination> record = newRecord();
        record->setType(LMTouchCoordinationTypeDeselect);
        postOneTap(record, lmnote::kDeselectOneTap);
      }
    } else if (!inside) {
      deselect();
    } else {
      selectedView_->postTouchUp(p);
    }
    return;
  }
  hitedSelectedView_ = false;
  std::shared_ptr<LMPageTextOverlay> overlay = textTouchMakerView();
  // Asked before the tap branches, so a touch that was already reported as a long touch does not
  // also count as a tap.
  if (gestures_.takeLongTouchEnded()) {
    // The long touch has reported itself.
  } else if (overlay && overlay->touch() != 0) {
    overlay->touchesEnded(touches, event);
  } else if (c->enableDoubleTouchTapEvent()) {
    const double now = plat::MainLoop::main().clock().now();
    // A positive wait means a second tap could still follow, so the report is put off. A wait of
    // 0.2 runs it after 0.201 seconds; with no wait left it runs at once.
    const double w = gestures_.singleTapWait(c->doubleTouchTapIntervalTime(), now);
    if (w > 0) {
      // The touch is kept by value: the event goes when this returns.
      const plat::Event kept = *t;
      std::weak_ptr<LMPageView> weak = std::static_pointer_cast<LMPageView>(shared_from_this());
      plat::Performer::shared().perform(std::static_pointer_cast<LMPageView>(shared_from_this()), "touchEnd:", {},
                                        w + afterWindow, [weak, kept] {
                                          // The view is looked up again when the delay is over; if
                                          // it is gone, the tap is dropped.
                                          if (auto self = weak.lock()) self->touchEnd(kept);
                                        });
    } else {
      touchEnd(*t);
    }
  } else {
    touchEnd(*t);
  }
}

// The overlay is told in either case. After that, the cancel goes to the selected view if it had
// the touch, and otherwise to touchCancel.
void LMPageView::touchesCancelled(const UITouchSet &touches, const plat::Event *event) {
  if (std::shared_ptr<LMPageTextOverlay> overlay = textTouchMakerView()) overlay->touchesCancelled(touches, event);
  if (selectedView_ && hitedSelectedView_) {
    hitedSelectedView_ = false;
    selectedView_->touchesCancelled(touches, event);
    return;
  }
  hitedSelectedView_ = false;
  if (const UITouch *t = firstTouch(touches)) touchCancel(*t);
}

// Starts a new gesture at the touch's place in this view. The flag is cleared because no
// annotation view has taken this touch yet.
void LMPageView::touchBegin(const UITouch &t) {
  if (isClosing()) return;
  hitedSelectedView_ = false;
  gestures_.begin(t.locationInView(this));
}

void LMPageView::touchMove(const UITouch &t) { gestures_.move(t.locationInView(this)); }

// Only the long-touch timer is stopped here; the double-tap window is left to its own timer.
void LMPageView::touchCancel(const UITouch &) {
  if (touchConfig()->enableLongTouchTapEvent()) longTouchCancel();
}

// Reports a tap and returns its record, or whatever the annotation view that took it returns. The
// result is null if the page is closing or missing, or if the touch moved too far.
std::shared_ptr<LMTouchCoordination> LMPageView::touchEnd(const UITouch &t) {
  if (isClosing() || !page_) return nullptr;
  const plat::Point p = t.locationInView(this);
  // The comparison is strict: a movement of exactly the limit is no longer a tap.
  if (!(tapLimit() > gestures_.movedSinceStart())) return nullptr;
  std::shared_ptr<LMPageConfig> c = touchConfig();
  std::shared_ptr<LMDocument> d = document();
  // While an annotation is being inserted, the views are passed over and the tap goes to the page
  // or its text.
  if (!d || !d->annotationInserting()) {
    // A view the point lies in goes before one that only the hit tolerance
    // reaches: of dense links, the one under the finger is taken.
    makeLinkViewsAt(p);
    // Read after makeLinkViewsAt, so that link views made for this point are in the list.
    const std::vector<AnnotationAndView> all = annotationsWithViews();
    // The first pass accepts only views whose frame contains p, the second also those that
    // isInPoint reaches. If A comes before B in the list and p lies in B's frame but within A's
    // tolerance, the first pass skips A and takes B.
    for (bool exact : {true, false}) {
      for (const auto &[a, v] : all) {
        if (!v->isInteraction() || !v->isInPoint(p) || v->isHidden()) continue;
        if (exact && !v->frame().contains(p)) continue;
        // The view handles the tap, so no page record is posted from here. With
        // disableTouchTapEventDirectPlay set, postTouchUp is called in place of actionTouchUp.
        return c->disableTouchTapEventDirectPlay() ? v->postTouchUp(p) : v->actionTouchUp(p);
      }
    }
  }
  std::shared_ptr<LMTouchCoordination> record = newRecord();
  if (!c->textSelectionDisable() && c->textSelectionBySingleTouchTapEvent()) {
    textPick(p, *record);
  } else {
    record->setType(LMTouchCoordinationTypePage);
    record->setFrameInnerView(bounds());
  }
  // Set here for both branches, since textPick does not fill in the point.
  record->setPointInnerView(p);
  postOneTap(record, lmnote::kPageViewOneTap);
  return record;
}

// Plays a whole tap in one call, without the timers or the double-tap wait. The point must lie
// within the superview's bounds as well as the page's, so a part of the page outside its superview
// does not react. Begin, move and end use the same touch, so it does not count as moved.
std::shared_ptr<LMTouchCoordination> LMPageView::doSingleTapAction(const UITouch &t) {
  if (isClosing()) return nullptr;
  plat::View *up = superview();
  if (!up) return nullptr;
  if (!up->bounds().contains(t.locationInView(up)) || !bounds().contains(t.locationInView(this))) return nullptr;
  touchBegin(t);
  touchMove(t);
  return touchEnd(t);
}

// Handles a tap at p while passing over one view. Unlike touchEnd it takes a bare point, so there
// is no distance test and the gesture state is not touched. The list is walked from its end, so of
// several matches in a pass the last one is taken.
void LMPageView::singleTapExceptView(plat::Point p, const plat::View *except) {
  if (isClosing() || !page_) return;
  std::shared_ptr<LMPageConfig> c = touchConfig();
  std::shared_ptr<LMDocument> d = document();
  if (!d || !d->annotationInserting()) {
    makeLinkViewsAt(p);
    const std::vector<AnnotationAndView> all = annotationsWithViews();
    // The view under the point first, then those the tolerance reaches.
    for (bool exact : {true, false}) {
      for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const std::shared_ptr<LMAnnotationView> &v = it->second;
        if (v.get() == except || !v->isInteraction()) continue;
        // With this setting audio views answer to the long touch, so a single tap passes them by.
        if (c->audioByLongTouchTapEvent() && it->first->isAudio()) continue;
        if (!v->isInPoint(p) || v->isHidden()) continue;
        if (exact && !v->frame().contains(p)) continue;
        c->disableTouchTapEventDirectPlay() ? v->postTouchUp(p) : v->actionTouchUp(p);
        return;
      }
    }
  }
  std::shared_ptr<LMTouchCoordination> record = newRecord();
  if (c->textSelectionBySingleTouchTapEvent()) {
    textPick(p, *record);
  } else {
    record->setType(LMTouchCoordinationTypePage);
    record->setFrameInnerView(bounds());
  }
  record->setPointInnerView(p);
  postOneTap(record, lmnote::kPageViewOneTap);
}

//----- long touch and double tap

void LMPageView::longTouchBegan(plat::Point p) {
  // longTouchEnd reports the stored start point, so it has to be set before the timer begins.
  gestures_.setStart(p);
  longTouchBegan();
}

// Starts the long-touch timer again from zero. The earlier one is cancelled first, so that one
// press cannot lead to two reports.
void LMPageView::longTouchBegan() {
  if (isClosing()) return;
  plat::Performer &performer = plat::Performer::shared();
  performer.cancel(static_cast<const void *>(this), "longTouchEnd", {});
  std::weak_ptr<LMPageView> weak = std::static_pointer_cast<LMPageView>(shared_from_this());
  performer.perform(std::static_pointer_cast<LMPageView>(shared_from_this()), "longTouchEnd", {},
                    touchConfig()->longTouchTapIntervalTime(), [weak] {
                      if (auto self = weak.lock()) self->longTouchEnd();
                    });
}

void LMPageView::longTouchCancel() {
  plat::Performer::shared().cancel(static_cast<const void *>(this), "longTouchEnd", {});
}

// Runs when the timer fires with the finger still down. An audio view at the point may take the
// long touch, and then no record is posted from here; otherwise it becomes a text pick or a page
// record.
void LMPageView::longTouchEnd() {
  if (isClosing() || !page_) return;
  // Set before anything is handled, also when an audio view takes the touch, so that touchesEnded
  // does not report a tap when the finger lifts.
  gestures_.setLongTouchEnded(true);
  hitedSelectedView_ = false;
  // The place where the touch began is used, not the last move. Moves within the slop do not stop
  // the timer, so the two can differ slightly.
  const plat::Point p = gestures_.start();
  std::shared_ptr<LMPageConfig> c = touchConfig();
  std::shared_ptr<LMTouchCoordination> record = newRecord();
  if (c->audioByLongTouchTapEvent()) {
    for (const auto &[a, v] : annotationsWithViews()) {
      if (!a->isAudio() || !v->isInPoint(p) || v->isHidden()) continue;
      c->disableTouchTapEventDirectPlay() ? v->postTouchUp(p, LMGestureTypeLongTouch)
                                          : v->actionTouchUp(p, LMGestureTypeLongTouch);
      return;
    }
  }
  if (!c->textSelectionDisable() && c->textSelectionByLongTouchTapEvent()) {
    textPick(p, *record);
  } else {
    record->setType(LMTouchCoordinationTypePage);
    record->setFrameInnerView(bounds());
  }
  record->setPointInnerView(p);
  record->setGestureType(LMGestureTypeLongTouch);
  postOneTap(record, lmnote::kPageViewOneTap);
}

void LMPageView::doubleTouchBegan(plat::Point p) {
  // doubleTouchEnd reads the start point, so it is stored before the window opens.
  gestures_.setStart(p);
  doubleTouchBegan();
}

void LMPageView::doubleTouchBegan() {
  if (isClosing()) return;
  plat::Performer &performer = plat::Performer::shared();
  performer.cancel(static_cast<const void *>(this), "doubleTouchCancel", {});
  if (gestures_.doubleTapBegan(plat::MainLoop::main().clock().now()) == LMPageTouchGestures::DoubleTap::Recognised)
    return;
  std::weak_ptr<LMPageView> weak = std::static_pointer_cast<LMPageView>(shared_from_this());
  performer.perform(std::static_pointer_cast<LMPageView>(shared_from_this()), "doubleTouchCancel", {},
                    touchConfig()->doubleTouchTapIntervalTime(), [weak] {
                      if (auto self = weak.lock()) self->doubleTouchCancel();
                    });
}

// Called by the timer, by a drag and by doubleTouchEnd. The last two come before the timer has
// run, so it is cancelled as well.
void LMPageView::doubleTouchCancel() {
  plat::Performer::shared().cancel(static_cast<const void *>(this), "doubleTouchCancel", {});
  gestures_.closeDoubleTap();
}

// The window is closed before the checks, so it does not stay open even if the page is closing.
// The start point is that of the second touch, because each touchBegin replaces it.
void LMPageView::doubleTouchEnd() {
  doubleTouchCancel();
  if (isClosing() || !page_) return;
  const plat::Point p = gestures_.start();
  std::shared_ptr<LMPageConfig> c = touchConfig();
  std::shared_ptr<LMTouchCoordination> record = newRecord();
  if (!c->textSelectionDisable() && c->textSelectionByDoubleTapEvent()) {
    textPick(p, *record);
  } else {
    record->setType(LMTouchCoordinationTypePage);
    record->setFrameInnerView(bounds());
  }
  record->setPointInnerView(p);
  record->setGestureType(LMGestureTypeDoubleTap);
  postOneTap(record, lmnote::kPageViewOneTap);
}

//----- hand-over, deselection and the markup hit test

void LMPageView::exTouchesBegan(const UITouchSet &touches, const plat::Event *event, const plat::View *except) {
  // The hand-over applies only while nothing is selected; a selected view gets its touches through
  // touchesBegan.
  if (isClosing() || selectedView_) return;
  // Cleared before the search, so that if no view is hit, the moves and the end do not go to the
  // target of an earlier touch.
  selectedNextView_.reset();
  const UITouch *t = firstTouch(touches);
  if (!t) return;
  const plat::Point p = t->locationInView(this);
  // A copy, because a view's handler may change the page's subviews while it runs.
  const std::vector<std::shared_ptr<plat::View>> copy = subviews();
  for (const auto &sub : copy) {
    auto v = std::dynamic_pointer_cast<LMAnnotationView>(sub);
    if (!v || v.get() == except || !v->isUserInteractionEnabled() || !v->isInPoint(p)) continue;
    // Stored before the call, so the view is already the target if its handler leads back to this
    // page.
    selectedNextView_ = v;
    v->exTouchesBegan(touches, event);
    return;
  }
}

void LMPageView::exTouchesMoved(const UITouchSet &touches, const plat::Event *event) {
  if (std::shared_ptr<LMAnnotationView> v = selectedNextView()) v->exTouchesMoved(touches, event);
}

void LMPageView::exTouchesEnded(const UITouchSet &touches, const plat::Event *event) {
  if (isClosing()) return;
  if (std::shared_ptr<LMAnnotationView> v = selectedNextView()) v->exTouchesEnded(touches, event);
}

void LMPageView::exTouchesCanceled(const UITouchSet &touches, const plat::Event *event) {
  if (isClosing()) return;
  if (std::shared_ptr<LMAnnotationView> v = selectedNextView()) v->exTouchesCanceled(touches, event);
}

// Finds the markup annotation at p, the last in the page's order first. isInPointHitSize gives 0
// for a miss and otherwise the stroke index plus one, so 3 means stroke 2. The index is written
// for each markup tried and is -1 after a miss. It is left untouched when the page is closing or
// has no markup, so callers should initialise it.
std::shared_ptr<LMAnnotation> LMPageView::hitTestMarkupAnnotation(plat::Point p, int *hitStrokeIndex, double hitSize) {
  if (isClosing() || !page_) return nullptr;
  const std::vector<std::shared_ptr<LMAnnotation>> all = page_->getAnnotations();
  // One pass over the views: an eraser asks at every move of its drag.
  std::unordered_map<const LMAnnotation *, std::shared_ptr<LMAnnotationView>> views;
  for (const std::shared_ptr<LMAnnotationView> &v : annotationViews()) {
    // emplace keeps the first view if two show the same annotation. The raw pointers are only keys
    // for this call.
    if (v->annotation()) views.emplace(v->annotation().get(), v);
  }
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (!*it || !(*it)->isMarkup()) continue;
    auto found = views.find(it->get());
    std::shared_ptr<LMAnnotationView> v = found == views.end() ? nullptr : found->second;
    // A markup annotation without a view counts as a miss, and the search goes on.
    const int r = v ? v->isInPointHitSize(p, hitSize) : 0;
    if (hitStrokeIndex) *hitStrokeIndex = r - 1;
    if (r != 0) return *it;
  }
  return nullptr;
}
