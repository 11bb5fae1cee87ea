/*
 * Lays an overlay over a page view in which the two ends of a text selection can be dragged.
 * create attaches the view, selects, and then listens for taps on the page. touchesBegan stores in
 * touch_ which handle was hit (1 start, 2 end, 0 neither), touchesMoved moves that end and asks
 * the page for the new text range, and touchesEnded either reports the result or asks for
 * deselection. Asking and doing are separate: postDeselect only announces, while deselect removes
 * the layers and the view.
 */
#include "Lib/View/Text/LMTextTouchMakerView.h"

#include <algorithm>
#include <cmath>

#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/LMScrollView.h"
#include "Lib/View/Text/LMMagnifierView.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Text.h"
#include "platform/graphics/Screen.h"
#include "platform/layer/ShapeLayer.h"

namespace {

// The handle's hit rectangle: its bounds, widened and heightened about
// their centre to at least w by h.
plat::Rect handleHitRect(const std::optional<plat::Path> &handle, double w, double h) {
  plat::Rect r = handle ? handle->bounds() : plat::Rect{};
  // A handle 4 wide at x = 100 with w = 20 becomes 20 wide at x = 92, so its centre stays at 102.
  // A side that is already large enough is left alone.
  if (r.size.width < w) {
    r.origin.x -= (w - r.size.width) / 2;
    r.size.width = w;
  }
  if (r.size.height < h) {
    r.origin.y -= (h - r.size.height) / 2;
    r.size.height = h;
  }
  return r;
}

} // namespace

std::shared_ptr<LMTextTouchMakerView> LMTextTouchMakerView::create(const std::shared_ptr<LMPageView> &pageView,
                                                                   const std::shared_ptr<LMTextSelection> &selection) {
  // Made at its size: a resize would be posted to every scroll view, whose
  // layout pass must not run in the middle of the tap that picks.
  const plat::Rect b = pageView ? pageView->bounds() : plat::Rect{};
  auto v = std::make_shared<LMTextTouchMakerView>(b);
  // param_, the selection, the page view and the document must be set before select below: it
  // writes into param_, draws the selection, measures the page view and posts through the
  // document.
  v->param_ = std::make_shared<LMMarkupAnnotationParam>();
  v->param_->setNm(plat::text::uuid());
  v->textSelection_ = selection;
  if (pageView) {
    // Its coordinates are the page view's.
    if (v->bounds() != b) v->setBounds(b);
    v->pageView_ = pageView;
    v->doc = pageView->page() ? pageView->page()->doc() : nullptr;
    pageView->addSubview(v);
  }
  // It draws nothing of its own: its layers show the selection.
  v->setDrawsContent(false);
  v->setUserInteractionEnabled(true);
  v->setExclusiveTouch(true);
  v->select();
  if (std::shared_ptr<LMDocument> d = v->document()) {
    // A strong capture would let the registration keep the view alive, and the destructor that
    // removes the registration would never run.
    std::weak_ptr<LMTextTouchMakerView> weak = v;
    v->taps = plat::NotificationCenter::defaultCenter().addObserver(d->postName(lmnote::kPageViewOneTap), nullptr,
                                                                    [weak](const plat::Notification &n) {
                                                                      if (auto self = weak.lock())
                                                                        self->PageViewOneTap(n);
                                                                    });
  }
  return v;
}

LMTextTouchMakerView::LMTextTouchMakerView(const plat::Rect &frame) : LMMouseTouches(frame) {}

LMTextTouchMakerView::~LMTextTouchMakerView() { taps.remove(); }

std::shared_ptr<LMDocument> LMTextTouchMakerView::document() const { return doc.lock(); }

void LMTextTouchMakerView::post(const std::string &base) {
  // The view itself is the notification's object, so it must be owned by a shared_ptr. Without a
  // document nothing is posted.
  if (std::shared_ptr<LMDocument> d = document())
    plat::NotificationCenter::defaultCenter().post(d->postName(base), shared_from_this());
}

//----- selection

void LMTextTouchMakerView::select() {
  plat::log::debug("LMTextTouchMakerView - select");
  if (selected) return;
  // Layers, param_ and the hit distance are ready before the begin notification goes out, so its
  // receivers find a complete selection.
  initPathLayer();
  initialHitMaxDistance();
  selected = true;
  post(lmnote::kSelectionBegin);
}

void LMTextTouchMakerView::deselect() {
  plat::log::debug("LMTextTouchMakerView - deselect");
  if (!selected) return;
  // Kept alive to the end: its page view may hold the last reference.
  std::shared_ptr<plat::View> keep = shared_from_this();
  // Cleared before the end notification, so a receiver that calls deselect again returns at the
  // check above.
  selected = false;
  removeCurrentLayer();
  post(lmnote::kSelectionEnd);
  if (superview()) removeFromSuperview();
}

void LMTextTouchMakerView::postDeselect() {
  // The overlay stays in place and selected until deselect is called.
  if (selected) post(lmnote::kDeselectedView);
}

void LMTextTouchMakerView::initPathLayer() {
  createCurrentPathLayer();
  // Without a selection param_ keeps its initial values and is not marked complete.
  if (!textSelection_) return;
  param_->setStartCaret(textSelection_->startCaret());
  param_->setEndCaret(textSelection_->endCaret());
  param_->setFrame(textSelection_->frame());
  param_->setIsCompletion(true);
}

void LMTextTouchMakerView::initialHitMaxDistance() {
  // Worked out once; 0 means not yet known.
  if (hitMaxDistance_ != 0) return;
  std::shared_ptr<LMDocument> d = document();
  std::shared_ptr<LMPageConfig> c = d ? d->getPageConfig() : nullptr;
  if (!c) c = LMPageConfig::defaultConfig();
  const double zoom = d && d->sourceZoom() > 0 ? d->sourceZoom() : 1.0;
  const plat::Rect screen = plat::Screen::main().frame();
  const double screenSide = std::min(screen.size.width, screen.size.height);
  std::shared_ptr<LMPageView> pv = pageView();
  const plat::Rect b = pv ? pv->bounds() : plat::Rect{};
  const double pageSide = std::min(b.size.width, b.size.height);
  const double ratio = screenSide > 0 ? pageSide / screenSide : 1.0;
  // A hitDistance of 20 at zoom 2, on a page whose shorter side is 300 against a screen's 600,
  // gives 20 / 2 * 0.5 = 5.
  hitMaxDistance_ = c->hitDistance() / zoom * ratio;
}

void LMTextTouchMakerView::createCurrentPathLayer() {
  // Takes off the earlier pair first, so a repeated call doesn't stack layers.
  removeCurrentLayer();
  const plat::Rect b = bounds();
  currentPathLayer_ = lmview::overlayShapeLayer(b);
  currentPathLayer_->setName("TextSelection");
  currentTextSelectionLayer_ = lmview::overlayShapeLayer(b);
  currentTextSelectionLayer_->setName("TextSelectionCaret");
  std::shared_ptr<LMDocument> d = document();
  const double zoom = d && d->sourceZoom() > 0 ? d->sourceZoom() : 1.0;
  // At zoom 4 the caret line is 0.5 wide, at zoom 1 it is 2.
  currentTextSelectionLayer_->setLineWidth(2 / zoom);
  currentTextSelectionLayer_->setLineCap(plat::LineCap::Round);
  currentTextSelectionLayer_->setLineJoin(plat::LineJoin::Round);
  // The caret layer sits inside the outline layer, so removeCurrentLayer takes both off by
  // removing the outer one.
  currentPathLayer_->addSublayer(currentTextSelectionLayer_);
  layer()->addSublayer(currentPathLayer_);
  showSelection();
}

void LMTextTouchMakerView::removeCurrentLayer() {
  if (currentPathLayer_) currentPathLayer_->removeFromSuperlayer();
  currentPathLayer_.reset();
  currentTextSelectionLayer_.reset();
}

void LMTextTouchMakerView::showSelection() {
  // The two layers are created and dropped together, so checking one covers both.
  if (!currentPathLayer_ || !textSelection_) return;
  const LMTextSelection &s = *textSelection_;
  // The layers take their paths from the selection at this moment, so this has to run again after
  // a change to it. A missing path is replaced by an empty one, which clears the old shape.
  currentPathLayer_->setPath(s.path() ? *s.path() : plat::Path{});
  currentPathLayer_->setFillColor(s.color());
  currentPathLayer_->setStrokeColor(std::nullopt);
  currentTextSelectionLayer_->setPath(s.pathCaret() ? *s.pathCaret() : plat::Path{});
  currentTextSelectionLayer_->setFillColor(s.caretColor());
  currentTextSelectionLayer_->setStrokeColor(s.caretColor());
}

//----- touches

void LMTextTouchMakerView::touchesBegan(const UITouchSet &touches, const plat::Event *) {
  const UITouch *t = firstTouch(touches);
  if (!t || !plat::mainThreadCall()) return;
  const plat::Point p = t->locationInView(this);
  startPt_ = lastPt_ = p;
  touch_ = 0;
  const plat::Point size = transform().apply({hitMaxDistance_, hitMaxDistance_});
  // The start handle is tested first and wins where the two hit rectangles overlap, as they can in
  // a short selection.
  if (textSelection_ && handleHitRect(textSelection_->pathStartCaret(), size.x, size.y).contains(p)) {
    touch_ = 1;
  } else if (textSelection_ && handleHitRect(textSelection_->pathEndCaret(), size.x, size.y).contains(p)) {
    touch_ = 2;
  }
  // begin yields null, hence the checks on the loupe in the other touch methods.
  if (touch_ != 0) magnifier_ = LMMagnifierView::begin(pageView());
}

void LMTextTouchMakerView::touchesMoved(const UITouchSet &touches, const plat::Event *) {
  const UITouch *t = firstTouch(touches);
  if (!t || !plat::mainThreadCall()) return;
  lastPt_ = t->locationInView(this);
  plat::Rect source;
  std::shared_ptr<LMPageView> pv = pageView();
  std::shared_ptr<LMPage> page = pv ? pv->page() : nullptr;
  if ((touch_ == 1 || touch_ == 2) && textSelection_) {
    LMTextSelection &s = *textSelection_;
    const bool start = touch_ == 1;
    const plat::Point kept = start ? s.pt1() : s.pt2();
    // The new point goes in before textCaret is called, because the page gets nothing but the
    // selection to work from. The old point is kept for the case that it answers false, gives no
    // answer, or there is no page.
    start ? s.setPt1(lastPt_) : s.setPt2(lastPt_);
    // A point without text leaves the handle where it was.
    if (page && page->textCaret(textSelection_).value_or(false)) {
      showSelection();
    } else {
      start ? s.setPt1(kept) : s.setPt2(kept);
    }
    // Read after the update, so source is the handle's position following the move.
    const std::optional<plat::Path> &handle = start ? s.pathStartCaret() : s.pathEndCaret();
    if (handle) source = handle->bounds();
  }
  if (std::shared_ptr<LMMagnifierView> loupe = magnifier()) loupe->move(*t, pv.get(), source);
}

void LMTextTouchMakerView::touchesEnded(const UITouchSet &touches, const plat::Event *) {
  const UITouch *t = firstTouch(touches);
  if (!t || !plat::mainThreadCall()) return;
  // The notifications posted below can lead to deselect, which removes the view from its parent
  // while this method is still running.
  std::shared_ptr<plat::View> keep = shared_from_this();
  if (std::shared_ptr<LMMagnifierView> loupe = magnifier()) loupe->removeFromSuperview();
  magnifier_.reset();
  std::shared_ptr<LMPageView> pv = pageView();
  const plat::Point p = t->locationInView(pv.get());
  // Measures the straight line from the first to the last point, not the way travelled, so a drag
  // that returns to its start counts as a tap.
  const double dx = lastPt_.x - startPt_.x, dy = lastPt_.y - startPt_.y;
  const double d = std::sqrt(dx * dx + dy * dy);
  std::shared_ptr<LMDocument> doc_ = document();
  std::shared_ptr<LMPageConfig> c = doc_ ? doc_->getPageConfig() : nullptr;
  if (!c) c = LMPageConfig::defaultConfig();
  const double zoom = doc_ && doc_->sourceZoom() > 0 ? doc_->sourceZoom() : 1.0;
  // A tapDis of 10 at zoom 2 gives 5; a distance of exactly 5 is treated as a drag.
  const double limit = c->tapDis() / zoom;
  touch_ = 0;
  if (limit > d) {
    // A tap on the overlay ends the selection; it is no report.
    postDeselect();
    return;
  }
  // A longer drag goes on to the report whether or not it began on a handle, as touch_ is already
  // reset and not consulted.
  if (!pv || !textSelection_ || !doc_) return;
  std::shared_ptr<LMScrollView> scroll = pv->scrollView();
  std::shared_ptr<plat::View> display =
      scroll && scroll->superview() ? scroll->superview()->shared_from_this() : nullptr;
  auto record = std::make_shared<LMTouchCoordination>(pv->page(), display, pv, pv, scroll);
  LMTextSelection &s = *textSelection_;
  param_->setStartCaret(s.startCaret());
  param_->setEndCaret(s.endCaret());
  param_->setFrame(s.frame());
  // touchesMoved ties the start handle to pt1 and the end handle to pt2. When the selection asks
  // for it, the points are exchanged here, so the next drag moves the right one.
  if (s.needSwapPt()) {
    const plat::Point one = s.pt1();
    s.setPt1(s.pt2());
    s.setPt2(one);
  }
  // This type together with the same selection object is how PageViewOneTap recognises the view's
  // own report. Without them the report would end the selection it describes.
  record->setType(LMTouchCoordinationTypeText);
  record->setText(textSelection_);
  param_->setPageNo(pv->pageNo());
  record->setAnnotMakerParam(param_);
  record->setPointInnerView(p);
  record->setFrameInnerView(convertRectToView(param_->frame(), pv.get()));
  plat::NotificationCenter::defaultCenter().post(doc_->postName(lmnote::kPageViewOneTap), record);
}

void LMTextTouchMakerView::touchesCancelled(const UITouchSet &, const plat::Event *) {
  // Only the loupe is dropped. The selection keeps the range of the last successful move, and the
  // next touchesBegan sets touch_ afresh.
  if (std::shared_ptr<LMMagnifierView> loupe = magnifier()) loupe->removeFromSuperview();
  magnifier_.reset();
}

void LMTextTouchMakerView::PageViewOneTap(const plat::Notification &n) {
  plat::log::debug("LMTextTouchMakerView - PageViewOneTap");
  // An object of another type leaves c null, which passes both checks and asks for deselection, as
  // does a tap on the page or on another selection.
  auto c = n.objectAs<LMTouchCoordination>();
  // Its own report, and secondary clicks, leave the selection as it is.
  if (c && c->type() != LMTouchCoordinationTypePage && c->text() == textSelection_) return;
  if (c && c->gestureType() == LMGestureTypeSecondaryClick) return;
  postDeselect();
}
