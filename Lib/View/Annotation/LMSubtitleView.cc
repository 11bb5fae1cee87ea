/*
 * Lays a clear view over the region of one caption inside its annotation's view and gives it the
 * presenter's highlight, the now-playing box and tap handling. Playback and presenter scale belong
 * to the annotation view, so those calls look it up through the caption's annotation and quietly
 * do less when it is gone. The highlight and the box are drawn in carrier views added to the page
 * view, not in this view, so removing this view alone would leave them behind; close() takes them
 * down first. Both drawings wait for a finite place on the page and retry on the main queue until
 * they get one.
 */
#include "Lib/View/Annotation/LMSubtitleView.h"

#include <cmath>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Media/LMSubtitle.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/Annotation/LMAnnotationDecorator.h"
#include "Lib/View/Annotation/LMAnnotationViewDrawing.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "platform/base/Dispatch.h"
#include "platform/base/NotificationCenter.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/layer/ShapeLayer.h"

namespace {

// The carrier of the highlight and of the box covers the page view and
// takes no mouse.
class SubtitleCarrier : public UIView {
public:
  using UIView::UIView;
  plat::View *hitTest(plat::Point) override { return nullptr; }
};

} // namespace

LMSubtitleView::LMSubtitleView() = default;

LMSubtitleView::~LMSubtitleView() = default;

// The caption's frame is in the coordinates of the superview's own frame, so the superview's
// origin is subtracted. A caption at (120, 80) in a superview at (100, 50) lands at (20, 30) with
// its size unchanged. Without a superview the frame is taken as it is; without a caption it is
// empty.
std::shared_ptr<LMSubtitleView> LMSubtitleView::create(const std::shared_ptr<LMSubtitle> &subtitle,
                                                       const std::shared_ptr<LMPlayer> &player,
                                                       const std::shared_ptr<LMAnnotationDecorator> &decorator,
                                                       const std::shared_ptr<LMAnnotationView> &superview) {
  auto v = std::make_shared<LMSubtitleView>();
  v->setPlayer(player);
  v->subtitle_ = subtitle;
  v->decorator_ = decorator;
  if (superview) superview->addSubview(v);
  plat::Rect f = subtitle ? subtitle->frame : plat::Rect{};
  // A region from the file that is not a number anywhere is no region.
  if (!f.isFinite()) f = {};
  const plat::Point o = superview ? superview->frame().origin : plat::Point{};
  v->setFrame({f.origin.x - o.x, f.origin.y - o.y, f.size.width, f.size.height});
  if (subtitle) subtitle->setView(v);
  v->setBackgroundColor(UIColor::clear());
  return v;
}

// Works only while a shared_ptr owns the view, so it must not be called from the constructor;
// create() makes the view through make_shared.
std::shared_ptr<LMSubtitleView> LMSubtitleView::self() {
  return std::static_pointer_cast<LMSubtitleView>(shared_from_this());
}

// The view holds its caption weakly and the caption holds its annotation weakly, so either may
// have gone between two calls. Callers test the result each time rather than keep it.
std::shared_ptr<LMAnnotation> LMSubtitleView::annotation() const {
  std::shared_ptr<LMSubtitle> s = subtitle();
  return s ? s->annotation.lock() : nullptr;
}

std::shared_ptr<LMAnnotationView> LMSubtitleView::annotationView() const {
  return LMAnnotationView::viewOf(annotation());
}

// Looks exactly two levels up: the direct superview, then the page view around it. The result is
// null before the view is attached, and also when the view above the superview is something other
// than a page view.
LMPageView *LMSubtitleView::pageView() const {
  plat::View *up = superview();
  return up ? dynamic_cast<LMPageView *>(up->superview()) : nullptr;
}

std::shared_ptr<LMScrollView> LMSubtitleView::scrollView() const { return LMAnnotationView::scrollViewOf(this); }

// Never null: when the chain from annotation to page to document breaks, one default configuration
// shared by all caption views stands in. Callers rely on this and use the result without a test.
std::shared_ptr<LMPageConfig> LMSubtitleView::config() const {
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
  std::shared_ptr<LMDocument> d = page ? page->doc() : nullptr;
  if (std::shared_ptr<LMPageConfig> c = d ? d->getPageConfig() : nullptr) return c;
  static const std::shared_ptr<LMPageConfig> defaults = std::make_shared<LMPageConfig>();
  return defaults;
}

bool LMSubtitleView::autoAudioOn() const { return LMAnnotationView::isAutoAudioOn(player()); }

bool LMSubtitleView::isInteraction() {
  std::shared_ptr<LMAnnotationView> av = annotationView();
  return av && av->isInteraction();
}

// With paging on, the caption counts as shown without any geometry test. Otherwise its whole
// bounds must lie inside the scroll view's bounds; a partly visible caption gives false.
bool LMSubtitleView::isShowInDisplayBounds() {
  if (config()->pagingEnabled()) return true;
  std::shared_ptr<LMScrollView> s = scrollView();
  return s && s->bounds().containsRect(convertRectToView(bounds(), s.get()));
}

int LMSubtitleView::pageNo() {
  std::shared_ptr<LMAnnotation> a = annotation();
  return a ? a->pageNo() : 0;
}

void LMSubtitleView::close() {
  highlightRetry_.reset();
  playBoxRetry_.reset();
  dehighlight();
  playSelectBoxClear();
  // The caption's back reference is cleared only if it still points here, so closing an old view
  // does not detach a newer one made for the same caption.
  if (std::shared_ptr<LMSubtitle> s = subtitle_.lock(); s && s->view().get() == this) s->setView(nullptr);
  removeFromSuperview();
}

//----- highlight

void LMSubtitleView::preSelectObject(const std::string &mode) {
  highlightMode_ = mode;
  drawHighlightLayer();
}

void LMSubtitleView::highlight() {
  std::shared_ptr<LMAnnotation> a = annotation();
  highlightMode_ = a ? std::optional<std::string>(a->highlightingMode()) : std::nullopt;
  drawHighlightLayer();
}

// Dropping the retry token also cancels a highlight still waiting for its place. The background is
// restored before the early return, so it comes back whether or not a carrier exists.
void LMSubtitleView::dehighlight() {
  highlightRetry_.reset();
  if (backgroundColorBackup_) {
    setBackgroundColor(*backgroundColorBackup_);
    backgroundColorBackup_.reset();
  }
  if (!highlightView_) return;
  highlightView_->removeFromSuperview();
  highlightView_.reset();
  highlightLayer_.reset();
  highlightMode_.reset();
}

// Gives 0 without an annotation view, which makes border widths 0; picture() replaces that 0 by 1
// before rendering.
double LMSubtitleView::presenterScale() const {
  std::shared_ptr<LMAnnotationView> av = annotationView();
  return av ? av->presenterScale() : 0;
}

plat::ImageRef LMSubtitleView::picture(bool inverted) const {
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
  if (!page) return nullptr;
  double scale = presenterScale();
  if (!std::isfinite(scale) || scale <= 0) scale = 1;
  // The flag is on only while the page renders the annotation's picture; a return added between
  // the two calls would leave it set.
  a->setPageImageRendering(true);
  std::shared_ptr<LMImage> image = page->getAnnotationAppearImageBoundsScale(a, a->getBounds(), scale);
  a->setPageImageRendering(false);
  plat::ImageRef copy = image ? image->copyImage() : nullptr;
  return inverted ? lmannotview::invertedImage(copy) : copy;
}

// Draws only in presenter mode, with auto audio off and a mode that is not empty. Once the layer
// exists later calls change nothing, so a new mode shows only after dehighlight() has dropped the
// old layer.
void LMSubtitleView::drawHighlightLayer() {
  std::shared_ptr<LMPageConfig> c = config();
  if (!c->presenterMode() || autoAudioOn() || !highlightMode_ || highlightMode_->empty()) return;
  LMPageView *pv = pageView();
  // A missing page view gives a NaN rectangle, so it fails the same finite test as a region that
  // has no place yet, and both take the retry path.
  const plat::Rect r = pv ? convertRectToView(bounds(), pv) : plat::Rect{NAN, NAN, 0, 0};
  if (!r.isFinite()) {
    // Made once the region has a place, so that the retry completes it.
    if (!highlightRetry_ && superview()) {
      // The token marks one pending retry, so repeated calls do not queue more. The block holds it
      // weakly: once dehighlight() or close() resets it, the block finds it expired and does
      // nothing.
      highlightRetry_ = std::make_shared<int>(0);
      std::weak_ptr<int> token = highlightRetry_;
      std::weak_ptr<LMSubtitleView> weak = self();
      plat::Dispatch::main()->asyncAfter(0.05, [weak, token] {
        std::shared_ptr<LMSubtitleView> v = weak.lock();
        if (!v || token.expired()) return;
        // Reset before drawing again, since a token still set would keep drawHighlightLayer() from
        // queueing the next retry.
        v->highlightRetry_.reset();
        v->drawHighlightLayer();
      });
    }
    return;
  }
  if (!highlightView_) {
    highlightView_ = std::make_shared<SubtitleCarrier>(pv->bounds());
    pv->addSubview(highlightView_);
  }
  // Made once, never updated.
  if (highlightLayer_) return;
  const double b = c->presenterBorderWidth() * presenterScale();
  highlightLayer_ = plat::ShapeLayer::create();
  highlightLayer_->setName("AnnotHighlight");
  highlightLayer_->setFillColor(std::nullopt);
  // "I" shows the inverted picture, "O" a border, and "P" the plain picture with this view's
  // background turned black. Any other mode still gets a layer, but with no contents or border.
  const std::string &mode = *highlightMode_;
  plat::Rect frame = r;
  if (mode == "I") {
    highlightLayer_->setContents(picture(true));
    highlightLayer_->setContentsGravity(plat::ContentsGravity::ResizeAspect);
  } else if (mode == "O") {
    highlightLayer_->setBorderWidth(b);
    highlightLayer_->setBorderColor(c->presenterBorderColor().value_or(plat::Color::rgb(200 / 255.0, 1, 0, 0.8)));
    // The frame grows by the border width to make room for the border around the region. With a
    // configured width of 2 and a presenter scale of 1.5, b is 3.
    frame = r.grownBy(b, b);
  } else if (mode == "P") {
    // A view without a background is saved as clear, because an empty backup tells dehighlight()
    // that there is nothing to restore.
    backgroundColorBackup_ = backgroundColor() ? backgroundColor() : std::optional<UIColor>(UIColor::clear());
    setBackgroundColor(UIColor::black());
    highlightLayer_->setContents(picture(false));
    highlightLayer_->setContentsGravity(plat::ContentsGravity::ResizeAspect);
  }
  highlightLayer_->setFrame(frame);
  highlightView_->layer()->addSublayer(highlightLayer_);
}

//----- presenter

void LMSubtitleView::preSelectObjectParentClear() {
  if (std::shared_ptr<LMAnnotationView> av = annotationView()) av->preSelectObjectParentClear();
  dehighlight();
}

void LMSubtitleView::presenterSelect(const std::shared_ptr<LMView> &v) {
  // The cast brings this view to the same base type as the argument, so the two addresses can be
  // compared.
  if (v.get() == static_cast<LMView *>(this)) preSelectObject();
}

bool LMSubtitleView::presenterStop() {
  std::shared_ptr<LMAnnotationView> av = annotationView();
  if (!av || !av->isPlaying()) return false;
  av->stop(nullptr);
  return true;
}

bool LMSubtitleView::presenterPause() {
  std::shared_ptr<LMAnnotationView> av = annotationView();
  if (!av || !av->isPlaying()) return false;
  av->pause(std::nullopt);
  return true;
}

bool LMSubtitleView::presenterResume() {
  if (!isPresenterPause()) return false;
  if (std::shared_ptr<LMAnnotationView> av = annotationView()) av->resume(std::nullopt);
  return true;
}

namespace {

// A link of the annotation is reading this caption.
bool readsThisSubtitle(const std::shared_ptr<LMAnnotation> &a, const std::shared_ptr<LMSubtitle> &s) {
  if (!a || !s) return false;
  std::optional<LMAnnotation::LinkList> links = a->getAllLinks();
  if (!links) return false;
  for (const auto &l : *links) {
    if (l && l->selectedSubtitle() == s) return true;
  }
  return false;
}

} // namespace

bool LMSubtitleView::isPresenterPlaying() {
  std::shared_ptr<LMAnnotationView> av = annotationView();
  return av && av->isPlaying() && readsThisSubtitle(annotation(), subtitle());
}

bool LMSubtitleView::isPresenterPause() {
  std::shared_ptr<LMAnnotationView> av = annotationView();
  return av && av->isPause() && readsThisSubtitle(annotation(), subtitle());
}

// Plays by acting as a tap at the first point of the first quad, or at a default point when there
// are no quads. The highlight is cleared after the tap, and only with auto audio on. The result is
// true whatever the tap led to.
bool LMSubtitleView::presenterPlay() {
  std::shared_ptr<LMSubtitle> s = subtitle();
  plat::Point p;
  if (s && !s->quads.empty() && !s->quads.front().empty()) p = s->quads.front().front();
  actionTouchUp(p, 4);
  if (autoAudioOn()) preSelectObjectParentClear();
  return true;
}

bool LMSubtitleView::isLastPresenterObject() {
  std::shared_ptr<LMAnnotation> a = annotation();
  return a && a->isLastNode();
}

bool LMSubtitleView::isFirstPresenterObject() {
  std::shared_ptr<LMAnnotation> a = annotation();
  return a && a->isFirstNode();
}

bool LMSubtitleView::zoomToFit(bool animated) {
  std::shared_ptr<LMScrollView> s = scrollView();
  return s && s->zoomToFit(animated, shared_from_this());
}

// Zooms to and masks around the whole annotation, not just this caption. The result reports the
// zoom alone.
bool LMSubtitleView::presenterFocusIn() {
  std::shared_ptr<LMAnnotationView> av = annotationView();
  if (!av) return false;
  const bool zoomed = av->zoomToFit(true);
  if (LMPageView *pv = pageView()) pv->maskObject(av);
  return zoomed;
}

bool LMSubtitleView::presenterFocusOut() {
  std::shared_ptr<LMScrollView> s = scrollView();
  const bool zoomed = s && s->zoomToFit(false);
  if (LMPageView *pv = pageView()) pv->unmaskObject();
  return zoomed;
}

// While the annotation view has a current object, stepping out clears it and passes the step to
// the annotation view. Otherwise it zooms back out and unmasks.
bool LMSubtitleView::presenterFocusStepOut() {
  std::shared_ptr<LMAnnotationView> av = annotationView();
  if (av && av->currentObjectView()) {
    av->setCurrentObjectView(nullptr);
    dehighlight();
    return av->presenterFocusStepOut();
  }
  return presenterFocusOut();
}

// One level below the annotation view: a depth of 2 there gives 3 here, and without an annotation
// view the result is 1 + 1 = 2.
int LMSubtitleView::presenterDepth() {
  std::shared_ptr<LMAnnotationView> av = annotationView();
  return (av ? av->presenterDepth() : 1) + 1;
}

// The current object is cleared before the step is tried and put back on every failing path, so a
// refused step leaves the selection as it was. The parent annotation view is asked first; the page
// is asked only when there is no parent or the parent's step fails.
bool LMSubtitleView::groupStep(bool forward) {
  std::shared_ptr<LMAnnotationView> pv = annotationView();
  LMPageView *page = pageView();
  if (!pv) return page && (forward ? page->presenterNextGroup() : page->presenterPrevGroup());
  std::shared_ptr<LMView> kept = pv->currentObjectView();
  pv->setCurrentObjectView(nullptr);
  std::shared_ptr<LMAnnotationView> gv = pv->parentView();
  if (std::shared_ptr<LMView> gc = gv ? gv->currentObjectView() : nullptr) {
    auto *ga = dynamic_cast<LMAnnotationView *>(gc.get());
    // If the parent's current object is already the last one going forward, or the first going
    // back, the step is refused here, before the page is asked to change group.
    if (ga && (forward ? ga->isLastPresenterObject() : ga->isFirstPresenterObject())) {
      pv->setCurrentObjectView(kept);
      return false;
    }
  }
  if ((gv && (forward ? gv->presenterNext() : gv->presenterPrev())) ||
      (page && (forward ? page->presenterNextGroup() : page->presenterPrevGroup()))) {
    preSelectObjectClear();
    return true;
  }
  pv->setCurrentObjectView(kept);
  return false;
}

bool LMSubtitleView::presenterNextGroup() { return groupStep(true); }

bool LMSubtitleView::presenterPrevGroup() { return groupStep(false); }

void LMSubtitleView::unmaskObject() {
  if (LMPageView *pv = pageView()) pv->unmaskObject();
}

std::shared_ptr<LMView> LMSubtitleView::preSelectView() { return self(); }

//----- taps

std::shared_ptr<LMTouchCoordination> LMSubtitleView::actionTouchUp(plat::Point p, std::int64_t gestureType) {
  // The decorator handles the point before the notification goes out, so observers hear of the tap
  // after it has acted.
  if (std::shared_ptr<LMAnnotationDecorator> d = decorator()) d->operationWithTouchPoint(p);
  return postTouchUp(p, gestureType);
}

// The record is built and returned even when the page, page view or scroll view is missing, with
// null in their place. It is posted only when a document can be reached, since the document
// supplies the notification's name. Its frame is in page view coordinates, or in the superview's
// when there is no page view.
std::shared_ptr<LMTouchCoordination> LMSubtitleView::postTouchUp(plat::Point p, std::int64_t gestureType) {
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
  std::shared_ptr<LMDocument> d = page ? page->doc() : nullptr;
  std::shared_ptr<LMScrollView> scroll = scrollView();
  LMPageView *pv = pageView();
  std::shared_ptr<plat::View> display =
      scroll && scroll->superview() ? scroll->superview()->shared_from_this() : nullptr;
  std::shared_ptr<plat::View> pageViewRef = pv ? pv->shared_from_this() : nullptr;
  auto record = std::make_shared<LMTouchCoordination>(page, display, shared_from_this(), pageViewRef, scroll);
  record->setType(LMTouchCoordinationTypeObject);
  record->setGestureType(gestureType);
  record->setPointInnerView(p);
  record->setAnnotation(a);
  record->setFrameInnerView(pv ? convertRectToView(bounds(), pv) : frame());
  if (d) plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kAnnotationTouchUp), record);
  return record;
}

//----- the now-playing box

void LMSubtitleView::playSelectBox() {
  // Waits for a place with the same token scheme as the highlight, but through a token of its own,
  // so clearing one does not cancel the other.
  std::shared_ptr<LMPageConfig> c = config();
  if (!c->audioPlayBoxEnable() || !isInteraction()) return;
  LMPageView *pv = pageView();
  const plat::Rect r = pv ? convertRectToView(bounds(), pv) : plat::Rect{NAN, NAN, 0, 0};
  if (!r.isFinite()) {
    if (!playBoxRetry_ && superview()) {
      playBoxRetry_ = std::make_shared<int>(0);
      std::weak_ptr<int> token = playBoxRetry_;
      std::weak_ptr<LMSubtitleView> weak = self();
      plat::Dispatch::main()->asyncAfter(0.05, [weak, token] {
        std::shared_ptr<LMSubtitleView> v = weak.lock();
        if (!v || token.expired()) return;
        v->playBoxRetry_.reset();
        v->playSelectBox();
      });
    }
    return;
  }
  // A caption without a region has nothing to mark.
  if (r.size.width == 0 && r.size.height == 0) return;
  if (!playSelectView_) {
    playSelectView_ = std::make_shared<SubtitleCarrier>(pv->bounds());
    pv->addSubview(playSelectView_);
  }
  // Unlike the highlight, the box is passed on for showing again at each call with the current
  // border width and rectangle, while the carrier is reused.
  const double b = c->presenterBorderWidth() * presenterScale();
  lmannotview::showPresenterBox(playSelectLayer_, *playSelectView_->layer(), *c, b, r);
}

void LMSubtitleView::playSelectBoxClear() {
  // Reset before the early return, so a box still waiting for its place is cancelled even though
  // no carrier exists yet.
  playBoxRetry_.reset();
  if (!playSelectView_) return;
  playSelectView_->removeFromSuperview();
  playSelectView_.reset();
  playSelectLayer_.reset();
}
