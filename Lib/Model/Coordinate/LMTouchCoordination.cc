/*
 * Keeps where a touch fell in one page view's coordinates and works out its other forms on
 * request. Page-space values go through the page model, display values through view-to-view
 * conversion, and frame-relative values through plain arithmetic on frameInnerView. The
 * constructor computes boundsInnerView once; the other results follow the stored point, frame and
 * views as they stand at the call. References are weak, so a method locks the page or view it
 * needs for the length of its own call.
 */
#include "Lib/Model/Coordinate/LMTouchCoordination.h"

#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Porter/Shimkit/UIScrollView.h"
#include "platform/view/View.h"

namespace {

// The scroll view that shows the page view: its nearest enclosing one.
const UIScrollView *enclosingTouchScrollView(const plat::View &view) {
  // The walk starts at the superview, so a page view that is itself a scroll view is never its own
  // answer.
  for (const plat::View *v = view.superview(); v; v = v->superview()) {
    if (auto s = dynamic_cast<const UIScrollView *>(v)) return s;
  }
  return nullptr;
}

} // namespace

LMTouchCoordination::LMTouchCoordination(const std::shared_ptr<LMPage> &page,
                                         const std::shared_ptr<plat::View> &displayView,
                                         const std::shared_ptr<plat::View> &objectView,
                                         const std::shared_ptr<plat::View> &pageView,
                                         const std::shared_ptr<UIScrollView> &scrollView)
    : page_(page), displayView_(displayView), pageView_(pageView), scrollView_(scrollView),
      pageNo_(page ? page->pageNo() : 0), objectView_(objectView) {
  if (!pageView) return;
  // This ancestor decides the visible part; the scrollView argument is only stored, for the zoom
  // values.
  const UIScrollView *shown = enclosingTouchScrollView(*pageView);
  if (!shown) return;
  const plat::Rect visible = shown->convertRectToView(shown->bounds(), pageView.get());
  // Clips to the page: a visible area of (-50, 0, 400, 300) met with page bounds (0, 0, 300, 500)
  // gives (0, 0, 300, 300).
  boundsInnerView_ = visible.intersection(pageView->bounds());
}

plat::Point LMTouchCoordination::documentPoint(plat::Point p) const {
  std::shared_ptr<LMPage> pg = page();
  // A missing page and a conversion without a result both give the zero point, the same value as a
  // real result at the origin.
  return pg ? pg->documentPoint(p).value_or(plat::Point{}) : plat::Point{};
}

plat::Rect LMTouchCoordination::documentRect(plat::Rect r) const {
  std::shared_ptr<LMPage> pg = page();
  return pg ? pg->documentRect(r).value_or(plat::Rect{}) : plat::Rect{};
}

plat::Point LMTouchCoordination::innerViewPoint(plat::Point p) const {
  std::shared_ptr<LMPage> pg = page();
  return pg ? pg->boundsPoint(p).value_or(plat::Point{}) : plat::Point{};
}

plat::Rect LMTouchCoordination::innerViewRect(plat::Rect r) const {
  std::shared_ptr<LMPage> pg = page();
  return pg ? pg->boundsRect(r).value_or(plat::Rect{}) : plat::Rect{};
}

plat::Point LMTouchCoordination::pointOrigin() const { return documentPoint(pointInnerView_); }
plat::Rect LMTouchCoordination::frameOrigin() const { return documentRect(frameInnerView_); }
plat::Rect LMTouchCoordination::boundsOrigin() const { return documentRect(boundsInnerView_); }

plat::Point LMTouchCoordination::pointDisplay() const {
  std::shared_ptr<plat::View> display = displayView();
  if (!display) return {};
  std::shared_ptr<plat::View> inner = pageView();
  return display->convertPointFromView(pointInnerView_, inner.get());
}

plat::Rect LMTouchCoordination::frameDisplay() const {
  std::shared_ptr<plat::View> display = displayView();
  if (!display) return {};
  std::shared_ptr<plat::View> inner = pageView();
  return display->convertRectFromView(frameInnerView_, inner.get());
}

plat::Point LMTouchCoordination::innerViewPointFromDisplayPoint(plat::Point p) const {
  std::shared_ptr<plat::View> display = displayView();
  if (!display) return {};
  std::shared_ptr<plat::View> inner = pageView();
  return display->convertPointToView(p, inner.get());
}

plat::Rect LMTouchCoordination::innerViewRectFromDisplayRect(plat::Rect r) const {
  std::shared_ptr<plat::View> display = displayView();
  if (!display) return {};
  std::shared_ptr<plat::View> inner = pageView();
  return display->convertRectToView(r, inner.get());
}

// Needs a frame of non-zero width and height, since both are divisors. With a frame size of 200 by
// 400, bounds (50, 100, 100, 200) give (-0.25, -0.25, -0.5, -0.5).
plat::Rect LMTouchCoordination::boundsAbsolute() const {
  const plat::Rect &f = frameInnerView_, &b = boundsInnerView_;
  return {-b.origin.x / f.size.width, -b.origin.y / f.size.height, -b.size.width / f.size.width,
          -b.size.height / f.size.height};
}

// Undoes the negated fraction: in a 200 by 400 frame, (-0.25, -0.25) comes back as (50, 100).
plat::Point LMTouchCoordination::innerViewPointFromAbsolutePoint(plat::Point p) const {
  return {-p.x * frameInnerView_.size.width, -p.y * frameInnerView_.size.height};
}

plat::Rect LMTouchCoordination::innerViewRectFromAbsoluteRect(plat::Rect r) const {
  return plat::AffineTransform::scaling(-frameInnerView_.size.width, -frameInnerView_.size.height).applyToRect(r);
}

double LMTouchCoordination::scale() const {
  std::shared_ptr<UIScrollView> s = scrollView();
  return s ? s->zoomScale() : 0;
}

double LMTouchCoordination::scaleAbsolute() const {
  std::shared_ptr<UIScrollView> s = scrollView();
  // Zoom 3 with a minimum of 1.5 gives -2; zero means there is no scroll view.
  return s ? -(s->zoomScale() / s->minimumZoomScale()) : 0;
}

std::string LMTouchCoordination::docID() const {
  std::shared_ptr<LMPage> pg = page();
  std::shared_ptr<LMDocument> d = pg ? pg->doc() : nullptr;
  return d ? d->docID() : std::string();
}
