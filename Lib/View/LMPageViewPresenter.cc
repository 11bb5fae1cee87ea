// The page view's part in the object presenter: the presenter's layers,
// focus border and dimming masks, and the page as container and object.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMContainView.h"
#include "Lib/View/LMPageGroupView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "platform/base/MainLoop.h"
#include "platform/layer/ShapeLayer.h"

namespace {

// The mask reaches this far beyond the page view on every side.
constexpr double presenterMaskMargin = 5;
// The tag of the view that dims a whole page (maskBlack).
constexpr long presenterBlackMaskTag = 18;

// A view that never takes a click: the dimming mask lies above the page
// view it dims.
class LMPresenterMaskView : public UIView {
public:
  explicit LMPresenterMaskView(const plat::Rect &frame) : UIView(frame) {}
  plat::View *hitTest(plat::Point) override { return nullptr; }
};

// A null view counts as not interactive. rootObjectViews returns null entries for annotations that
// have no view, so its callers can pass those straight in.
bool presenterInteractive(const std::shared_ptr<LMView> &v) { return v && v->isInteraction(); }

} // namespace

//----- the presenter's layers

void LMPageView::needDisplayHighlightLayer() {
  if (isClosing()) return;
  std::shared_ptr<plat::Layer> highlightOne, maskOne;
  // The scan stops once both layers are found. If one is missing it runs through the whole list,
  // and only the layer that was found is moved and redrawn.
  const std::vector<std::shared_ptr<plat::Layer>> copy = layer()->sublayers();
  for (const auto &l : copy) {
    if (l->name() == "AnnotHighlight") highlightOne = l;
    if (l->name() == "AnnotMask") maskOne = l;
    if (highlightOne && maskOne) break;
  }
  // Added again, each moves to the top: the highlight ends above the mask.
  if (maskOne) {
    layer()->addSublayer(maskOne);
    maskOne->setNeedsDisplay();
  }
  if (highlightOne) {
    layer()->addSublayer(highlightOne);
    highlightOne->setNeedsDisplay();
  }
}

//----- focus border and masks

std::shared_ptr<LMPageConfig> LMPageView::presenterConfig() const {
  // The document's config takes precedence and the scroll view's is the fallback. The result is
  // null when neither has one, so callers must check it.
  std::shared_ptr<LMDocument> d = document();
  std::shared_ptr<LMPageConfig> c = d ? d->getPageConfig() : nullptr;
  if (!c) {
    if (std::shared_ptr<LMScrollView> s = scrollView()) c = s->pageConfig();
  }
  return c;
}

// Adds the border once: while highlightLayer_ is set, a further call returns at once, so the width
// is not worked out again until dehighlight has run. The layer belongs to the superview's layer,
// which is why its frame is in the superview's coordinates and not in the page's.
void LMPageView::highlight() {
  if (isClosing() || highlightLayer_) return;
  std::shared_ptr<LMPageConfig> c = presenterConfig();
  std::shared_ptr<LMScrollView> s = scrollView();
  plat::View *group = superview();
  if (!c || !c->presenterMode() || !c->pagingEnabled() || !s || !group || !page_) return;
  highlightLayer_ = plat::ShapeLayer::create();
  highlightLayer_->setFillColor(std::nullopt);
  group->layer()->addSublayer(highlightLayer_);
  const plat::Rect g = group->bounds();
  // The group's extent in the zoom container's unmagnified coordinates: the
  // border grows with the zoom over its minimum.
  std::shared_ptr<LMContainView> z = s->zoomView();
  const plat::Rect r = z ? convertRectToView(g, z.get()) : g;
  // A minimum zoom of zero would divide by zero, so the factor is then 1. For example, zoom 1.0
  // over minimum 0.5 gives 2. With a page 600 wide and r 300 wide, pageFactor is also 2, and a
  // configured width of 3 becomes w = 12.
  const double zoomFactor = s->minimumZoomScale() > 0 ? s->zoomScale() / s->minimumZoomScale() : 1;
  const double pageFactor = r.size.width > 0 ? page_->getBounds().size.width / r.size.width : 1;
  double w = zoomFactor * pageFactor * c->presenterBorderWidth();
  // A NaN, infinite or negative width becomes 0, so the frame below never gets a broken size.
  if (!std::isfinite(w) || w < 0) w = 0;
  // The frame grows by w on each side. With w = 12, a group of 300 by 400 at 0,0 gets a frame at
  // -12,-12 of 324 by 424.
  highlightLayer_->setFrame({g.origin.x - w, g.origin.y - w, g.size.width + 2 * w, g.size.height + 2 * w});
  highlightLayer_->setBorderWidth(w);
  highlightLayer_->setBorderColor(c->presenterBorderColor().value_or(plat::Color::black()));
}

// Resetting the pointer is what lets highlight() build a border again. There is no isClosing()
// test, so the border can also be taken away while the page closes.
void LMPageView::dehighlight() {
  if (!highlightLayer_) return;
  highlightLayer_->removeFromSuperlayer();
  highlightLayer_.reset();
}

// Creates or moves the mask view and returns the config, or null when no mask may be shown. A
// result that is not null also means maskView_ is set, and maskObject and maskBlack rely on that.
// The view goes into the superview, so its frame is the page's frame widened by the margin: 10,20
// with 300 by 400 becomes 5,15 with 310 by 410.
std::shared_ptr<LMPageConfig> LMPageView::placeMaskView() {
  if (isClosing()) return nullptr;
  std::shared_ptr<LMPageConfig> c = presenterConfig();
  plat::View *group = superview();
  if (!c || !c->presenterClipZoomBox() || !c->pagingEnabled() || !group) return nullptr;
  const plat::Rect f = frame();
  const plat::Rect m{f.origin.x - presenterMaskMargin, f.origin.y - presenterMaskMargin,
                     f.size.width + 2 * presenterMaskMargin, f.size.height + 2 * presenterMaskMargin};
  if (!maskView_) {
    maskView_ = std::make_shared<LMPresenterMaskView>(m);
    group->addSubview(maskView_);
  }
  maskView_->setFrame(m);
  return c;
}

// Dims the page except for the rectangle of v. The path holds the whole layer and the hole, and
// under the even-odd rule the area inside both is counted twice and stays unfilled.
void LMPageView::maskObject(const std::shared_ptr<plat::View> &v) {
  std::shared_ptr<LMPageConfig> c = placeMaskView();
  if (!c) return;
  const std::optional<plat::Color> tint = c->presenterFocusBackgroundColor();
  if (!maskLayer_) {
    maskLayer_ = plat::ShapeLayer::create();
    maskLayer_->setFrame(maskView_->bounds());
    maskLayer_->setName("AnnotMask");
    maskLayer_->setFillColor(tint);
    maskLayer_->setBorderColor(tint.value_or(plat::Color::clear()));
    maskLayer_->setBorderWidth(1.0);
    maskView_->layer()->addSublayer(maskLayer_);
  }
  // Set on each call and not only at creation, because maskBlack may have left the same layer with
  // the non-zero rule.
  maskLayer_->setFillRule(plat::FillRule::EvenOdd);
  plat::Path path;
  path.addRect(maskLayer_->bounds());
  plat::Rect hole;
  if (v) {
    plat::Rect b = v->bounds();
    // The mask starts one margin before the page on both axes, so a place in the page lies 5
    // further along in the mask. When v is the page itself, at 0,0 with 300 by 400, the hole is at
    // 5,5 in a layer of 310 by 410, and a rim of 5 stays dimmed.
    b.origin.x += presenterMaskMargin;
    b.origin.y += presenterMaskMargin;
    hole = v->convertRectToView(b, this);
  }
  path.addRect(hole);
  maskLayer_->setPath(std::move(path));
  if (std::shared_ptr<LMScrollView> s = scrollView()) {
    // The surroundings go black along with the mask. unmaskObject sets both backgrounds again.
    if (std::shared_ptr<LMContainView> z = s->zoomView()) z->setBackgroundColor(plat::Color::black());
    if (plat::ClipView *clip = s->contentView()) clip->setBackgroundColor(plat::Color::black());
  }
}

// Dims the whole page with no hole. It shares maskView_ and maskLayer_ with maskObject, so either
// method can take over the mask the other made.
void LMPageView::maskBlack() {
  std::shared_ptr<LMPageConfig> c = placeMaskView();
  if (!c) return;
  // unmaskObject finds leftover views by this tag among the subviews of the page groups.
  maskView_->setTag(presenterBlackMaskTag);
  if (!maskLayer_) {
    maskLayer_ = plat::ShapeLayer::create();
    maskLayer_->setFrame(maskView_->bounds());
    maskLayer_->setName("AnnotMask");
    maskLayer_->setFillColor(c->presenterFocusBackgroundColor());
    maskView_->layer()->addSublayer(maskLayer_);
  }
  maskLayer_->setFillRule(plat::FillRule::NonZero);
  plat::Path path;
  path.addRect(maskLayer_->bounds());
  maskLayer_->setPath(std::move(path));
}

// Removes this page's mask without looking at the config, so unmaskObject can call it on other
// pages too. View and layer are dropped together, so the next mask call builds both afresh. The
// counter goes up even if there was no mask.
void LMPageView::unmaskThisObject() {
  ++unmasks;
  if (maskView_) maskView_->removeFromSuperview();
  maskView_.reset();
  maskLayer_.reset();
}

// Works only with presenterClipZoomBox on, which placeMaskView also requires. The page's own mask
// goes first and needs no scroll view; the backgrounds and the masks of other pages are reached
// through the scroll view.
void LMPageView::unmaskObject() {
  if (isClosing()) return;
  std::shared_ptr<LMPageConfig> c = presenterConfig();
  if (!c || !c->presenterClipZoomBox()) return;
  unmaskThisObject();
  std::shared_ptr<LMScrollView> s = scrollView();
  if (!s) return;
  if (std::shared_ptr<LMContainView> z = s->zoomView()) z->setBackgroundColor(plat::Color::clear());
  if (plat::ClipView *clip = s->contentView()) {
    // Without a configured background colour the clip view keeps the colour it has.
    if (std::optional<plat::Color> back = c->backgroundColor()) clip->setBackgroundColor(*back);
  }
  for (const std::shared_ptr<LMPageView> &other : s->getAllPageViews()) {
    if (other.get() != this) other->unmaskThisObject();
  }
  for (const std::shared_ptr<LMPageGroupView> &g : s->getAllPageGroupViews()) {
    // The loop runs over a copy because removeFromSuperview changes the group's subviews.
    const std::vector<std::shared_ptr<plat::View>> copy = g->subviews();
    for (const auto &sub : copy) {
      if (sub->tag() == presenterBlackMaskTag) sub->removeFromSuperview();
    }
  }
}

//----- presenter objects

std::vector<std::shared_ptr<LMView>> LMPageView::rootObjectViews() const {
  std::vector<std::shared_ptr<LMView>> found;
  std::shared_ptr<LMPage> p = page_;
  if (!p) return found;
  const std::vector<std::shared_ptr<LMAnnotation>> items = p->root();
  const std::vector<std::shared_ptr<LMAnnotationView>> views = annotationViews();
  for (const std::shared_ptr<LMAnnotation> &a : items) {
    std::shared_ptr<LMView> v;
    for (const auto &candidate : views) {
      if (candidate->annotation() == a) {
        v = candidate;
        break;
      }
    }
    // A null is stored for an annotation without a view, which keeps the result parallel to
    // root(). With root A, B, C and no view for B, the result is A's view, null, C's view.
    // hasPresenterObjects and walkObjects pair both lists by index.
    found.push_back(v);
  }
  return found;
}

// Gives the first interactive view in root order. Markup annotations are not filtered out here,
// whereas walkObjects skips them.
std::shared_ptr<LMView> LMPageView::currentObject() {
  if (isClosing()) return nullptr;
  std::shared_ptr<LMPageConfig> c = presenterConfig();
  if (!c || !c->enableObjectPresenter()) return nullptr;
  for (const auto &v : rootObjectViews()) {
    if (presenterInteractive(v)) return v;
  }
  return nullptr;
}

std::shared_ptr<LMView> LMPageView::currentObjectReverse() {
  if (isClosing()) return nullptr;
  std::shared_ptr<LMPageConfig> c = presenterConfig();
  if (!c || !c->enableObjectPresenter()) return nullptr;
  const std::vector<std::shared_ptr<LMView>> views = rootObjectViews();
  for (auto it = views.rbegin(); it != views.rend(); ++it) {
    if (presenterInteractive(*it)) return *it;
  }
  return nullptr;
}

// Asks only whether the page holds an interactive object that is not markup; enableObjectPresenter
// plays no part in the answer.
bool LMPageView::hasPresenterObjects() {
  if (isClosing() || !page_) return false;
  const std::vector<std::shared_ptr<LMAnnotation>> items = page_->root();
  const std::vector<std::shared_ptr<LMView>> views = rootObjectViews();
  for (std::size_t i = 0; i < views.size() && i < items.size(); ++i) {
    if (presenterInteractive(views[i]) && !items[i]->isMarkup()) return true;
  }
  return false;
}

// Looks for from, then returns the next usable view in the chosen direction. With root A, B, C, D,
// all interactive and C markup, forward from B gives D and backward from D gives B. The result is
// null if from is not in the list or nothing usable follows it.
std::shared_ptr<LMView> LMPageView::walkObjects(const std::shared_ptr<LMView> &from, bool forward) {
  if (isClosing() || !page_ || !from) return nullptr;
  std::shared_ptr<LMPageConfig> c = presenterConfig();
  if (!c || !c->enableObjectPresenter()) return nullptr;
  const std::vector<std::shared_ptr<LMAnnotation>> items = page_->root();
  const std::vector<std::shared_ptr<LMView>> views = rootObjectViews();
  const long n = static_cast<long>(std::min(items.size(), views.size()));
  bool found = false;
  for (long k = 0; k < n; ++k) {
    // Backward runs use mirrored indexes: with n = 4, k = 0 reads entry 3.
    const long i = forward ? k : n - 1 - k;
    if (!found) {
      found = views[i] == from;
      continue;
    }
    if (presenterInteractive(views[i]) && !items[i]->isMarkup()) return views[i];
  }
  return nullptr;
}

std::shared_ptr<LMView> LMPageView::presenterNextWith(const std::shared_ptr<LMView> &v) { return walkObjects(v, true); }

std::shared_ptr<LMView> LMPageView::presenterPrevWith(const std::shared_ptr<LMView> &v) {
  return walkObjects(v, false);
}

//----- the page as presenter object

bool LMPageView::zoomToFit(bool animated) {
  std::shared_ptr<LMScrollView> s = scrollView();
  return s && s->zoomToFit(animated, shared_from_this());
}

// The mask is placed and the border removed even when the zoom fails; the result reports only the
// zoom.
bool LMPageView::presenterFocusIn() {
  if (isClosing()) return false;
  const bool zoomed = zoomToFit(true);
  maskObject(shared_from_this());
  dehighlight();
  return zoomed;
}

bool LMPageView::presenterFocusOut() {
  if (isClosing()) return false;
  std::shared_ptr<LMScrollView> s = scrollView();
  if (!s) return false;
  plat::View *group = superview();
  // The group is made current before the zoom call. A superview of another type makes the cast
  // yield null, which is passed on.
  if (group) s->setCurrentPageGroupView(std::dynamic_pointer_cast<LMPageGroupView>(group->shared_from_this()));
  const bool answer = s->zoomToFit(false);
  unmaskObject();
  highlight();
  return answer;
}

// With precenterZooming set, the page is fitted again and masked. Otherwise paging must be
// enabled, and the page is scrolled into view if needed and given the border.
void LMPageView::preSelectObject() {
  if (isClosing()) return;
  std::shared_ptr<LMScrollView> s = scrollView();
  if (!s) return;
  if (!s->precenterZooming()) {
    std::shared_ptr<LMPageConfig> c = presenterConfig();
    if (!c || !c->pagingEnabled()) return;
  }
  if (s->precenterZooming()) {
    // The flag is down only while zoomToFit runs. It must be up again afterwards, because the test
    // below reads it to choose between mask and border.
    s->setPrecenterZooming(false);
    zoomToFit(false);
    s->setPrecenterZooming(true);
  } else if (!isShowInDisplayBounds()) {
    if (plat::ClipView *clip = s->contentView()) s->scrollRectToVisible(convertRectToView(bounds(), clip), true);
  }
  if (s->precenterZooming()) {
    maskObject(shared_from_this());
  } else {
    highlight();
  }
}

// Acts only when v is this page view itself; other views are ignored.
void LMPageView::presenterSelect(const std::shared_ptr<LMView> &v) {
  if (v.get() == static_cast<LMView *>(this)) preSelectObject();
}

bool LMPageView::presenterPrevGroup() {
  std::shared_ptr<LMScrollView> s = scrollView();
  return s && s->presenterPrev();
}

bool LMPageView::presenterNextGroup() {
  std::shared_ptr<LMScrollView> s = scrollView();
  return s && s->presenterNext();
}

// Carries out a page move that was reserved on the page. Each flag is cleared before its move, so
// a nested call does not repeat it, and it is cleared even without a scroll view. If both are set,
// next wins and prev is dropped. The local p keeps the page alive if page_ changes during the
// move.
void LMPageView::updateReservePresenter() {
  if (isClosing() || !page_) return;
  std::shared_ptr<LMScrollView> s = scrollView();
  std::shared_ptr<LMPage> p = page_;
  if (p->reservePresenterNext()) {
    p->setReservePresenterNext(false);
    if (p->reservePresenterPrev()) p->setReservePresenterPrev(false);
    if (s) s->presenterNext();
  }
  if (p->reservePresenterPrev()) {
    p->setReservePresenterPrev(false);
    if (s) s->presenterPrev();
  }
}
