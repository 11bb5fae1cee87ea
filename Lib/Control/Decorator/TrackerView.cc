/*
 * Frames the selected annotation with one process-wide overlay and works out what a touch on it
 * means. select binds the overlay to an annotation and its view through weak references; once
 * those are gone, drawing and hit tests give up and sizes fall back to a scale of 1.
 * touchPointHitSize stores the handle under a point in touchPoint_, and initTouch turns that into
 * a move or resize flag. drawPath reads the flags and may itself raise the rotate flag, which
 * initTouch honours before it looks at the handle.
 */
#include "Lib/Control/Decorator/TrackerView.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMScrollView.h"
#include "platform/layer/ShapeLayer.h"

namespace {

// Points sampled inside each curve of the display path for its centroid.
constexpr int trackerCurveSamples = 18;

std::shared_ptr<TrackerView> &sharedTracker() {
  static std::shared_ptr<TrackerView> tracker;
  return tracker;
}

std::shared_ptr<LMPageConfig> trackerConfig(const std::shared_ptr<LMAnnotation> &a) {
  std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
  std::shared_ptr<LMDocument> doc = page ? page->doc() : nullptr;
  return doc ? doc->getPageConfig() : nullptr;
}

} // namespace

// The inner points of a curve sit at the parameters k / curveSamples, so 18 samples give 17 inner
// points plus the end point. Close adds no point; it moves the current point back to the subpath's
// start, from which a following curve would be evaluated.
std::vector<plat::Point> TrackerView::sampledPoints(const UIBezierPath &path, int curveSamples) {
  std::vector<plat::Point> out;
  plat::Point current, start;
  for (const plat::PathElement &e : path.elements()) {
    switch (e.type) {
    case plat::PathElement::Type::MoveTo:
      current = start = e.points[0];
      out.push_back(current);
      break;
    case plat::PathElement::Type::LineTo:
      current = e.points[0];
      out.push_back(current);
      break;
    case plat::PathElement::Type::CurveTo:
      for (int k = 1; k < curveSamples; ++k)
        out.push_back(
            plat::cubicAt(current, e.points[0], e.points[1], e.points[2], static_cast<double>(k) / curveSamples));
      current = e.points[2];
      out.push_back(current);
      break;
    case plat::PathElement::Type::Close: current = start; break;
    }
  }
  return out;
}

TrackerView::TrackerView() : UIView({}, plat::ShapeLayer::create()) {}

std::shared_ptr<TrackerView> TrackerView::shared() { return sharedTracker(); }

std::shared_ptr<TrackerView> TrackerView::select(const std::shared_ptr<LMAnnotation> &annotation) {
  std::shared_ptr<TrackerView> &t = sharedTracker();
  if (!t) {
    t = std::make_shared<TrackerView>();
    t->setUserInteractionEnabled(true);
    t->trackerLayer_ = std::dynamic_pointer_cast<plat::ShapeLayer>(t->layer());
    // No annotation is bound yet, so this picks the default config's colour; drawPath calls
    // initColor again when the document's config can be reached.
    t->initColor();
  }
  // The old links are read before annotation_ and view_ are overwritten below. Selecting the same
  // nm again deselects nothing.
  std::shared_ptr<LMAnnotationView> oldView = t->view();
  std::shared_ptr<LMAnnotation> old = t->annotation();
  if (oldView && old && annotation && old->nm() != annotation->nm()) oldView->deselect();
  t->annotation_ = annotation;
  std::shared_ptr<LMAnnotationView> v = LMAnnotationView::viewOf(annotation);
  t->view_ = v;
  if (plat::View *pageView = v ? v->superview() : nullptr) {
    if (t->superview() != pageView) {
      if (t->superview()) t->removeFromSuperview();
      pageView->addSubview(t);
    }
  }
  t->setHidden(false);
  t->updateLineWidth();
  return t;
}

void TrackerView::initColor() {
  std::shared_ptr<plat::ShapeLayer> l = trackerLayer();
  if (!l) return;
  l->setFillColor(plat::Color::clear());
  std::shared_ptr<LMPageConfig> c = trackerConfig(annotation());
  if (!c) c = LMPageConfig::defaultConfig();
  l->setStrokeColor(c->annotationSelectionBorderColor());
}

// Leaves at most one of the three modes on. A rotate flag already raised wins; otherwise no handle
// or the rotation handle means a move, and the corner and edge handles mean a resize. Those two
// also need the annotation's consent, so there a destroyed annotation gives no mode.
void TrackerView::initTouch() {
  std::shared_ptr<LMAnnotation> a = annotation();
  if (isRotateAble_) {
    isMoveAble_ = false;
    isResizeAble_ = false;
    doFirstDirection_ = true;
  } else if (touchPoint_ == touchPointNone || touchPoint_ == touchPointRotate) {
    isMoveAble_ = a && a->isMoveAble();
    isResizeAble_ = false;
    isRotateAble_ = false;
  } else {
    isResizeAble_ = a && a->isResizeAble();
    isMoveAble_ = false;
    isRotateAble_ = false;
  }
}

void TrackerView::updateLineWidth() {
  if (std::shared_ptr<plat::ShapeLayer> l = trackerLayer()) l->setLineWidth(toScrollPos(lineWidth()));
}

// Divides by the document's source zoom and by the scroll view's zoom relative to its minimum.
// With x 15, source zoom 2, zoom scale 3 and minimum 1.5 the result is 15 / 2 / 2 = 3.75.
double TrackerView::toScrollPos(double x) const {
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
  std::shared_ptr<LMDocument> doc = page ? page->doc() : nullptr;
  double zoom = doc ? doc->sourceZoom() : 1.0;
  if (!std::isfinite(zoom) || zoom <= 0) zoom = 1.0;
  double scale = 1.0;
  std::shared_ptr<LMAnnotationView> v = view();
  if (std::shared_ptr<LMScrollView> s = v ? v->scrollView() : nullptr) {
    const double z = s->zoomScale(), min = s->minimumZoomScale();
    if (std::isfinite(z / min) && z > 0 && min > 0) scale = z / min;
  }
  return x / zoom / scale;
}

// Hides the frame but keeps the annotation and view bound, which is why isSelected tests isHidden
// as well as the nm.
void TrackerView::deslect() { setHidden(true); }

bool TrackerView::isSelected(const std::shared_ptr<LMAnnotation> &other) const {
  std::shared_ptr<LMAnnotation> a = annotation();
  return a && other && a->nm() == other->nm() && !isHidden();
}

void TrackerView::resetAble() {
  isMoveAble_ = false;
  isResizeAble_ = false;
  isRotateAble_ = false;
}

plat::Point TrackerView::getCentroid(const std::vector<plat::Point> &points) {
  double x = 0, y = 0;
  for (const plat::Point &p : points) {
    x += p.x;
    y += p.y;
  }
  // No points: not a number, which no hit test matches.
  const double n = static_cast<double>(points.size());
  return {x / n, y / n};
}

// Without a config, a list of types or an annotation nothing is ignored.
bool TrackerView::isIgnoreType() const {
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<LMPageConfig> c = trackerConfig(a);
  std::optional<std::vector<std::string>> hidden = c ? c->annotationSelectionBorderHideTypes() : std::nullopt;
  if (!hidden || !a) return false;
  return std::find(hidden->begin(), hidden->end(), a->type()) != hidden->end();
}

void TrackerView::drawPath(const UIBezierPath &displayPath, plat::Point startPt) {
  if (isIgnoreType()) return;
  std::shared_ptr<LMAnnotationView> v = view();
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<plat::ShapeLayer> l = trackerLayer();
  if (!v || !a || !l) return;
  const double s = toScrollPos(frameMargin);
  // The handles take their diameter from the layer's line width as last set, so updateLineWidth
  // has to run before the drawing when the zoom has changed.
  const double lw = l->lineWidth();
  const plat::Rect vf = v->frame();
  setFrame({vf.origin.x - 2 * s, vf.origin.y - 2 * s, vf.size.width + 4 * s, vf.size.height + 4 * s});
  const plat::Rect b{0, 0, vf.size.width + 4 * s, vf.size.height + 4 * s};
  const plat::Rect r{b.origin.x + 1.5 * s, b.origin.y + 1.5 * s, b.size.width - 3 * s, b.size.height - 3 * s};
  UIBezierPath out;
  out.addRect(r);
  if (a->isRotateAble()) {
    std::vector<plat::Point> pts = sampledPoints(displayPath, trackerCurveSamples);
    // In a path that ends by returning to its start, the last point repeats the first; dropping it
    // keeps the start from counting twice in the mean.
    if (!pts.empty()) pts.pop_back();
    const plat::Point centroid = getCentroid(pts);
    const plat::Rect f = frame();
    const plat::Point c{centroid.x - f.origin.x, centroid.y - f.origin.y};
    const plat::Rect handle{c.x - lw / 2, c.y - lw / 2, lw, lw};
    if (!isMoveAble_) out.addEllipse(handle);
    const plat::Point start = convertPointFromView(startPt, superview());
    // The start point must lie in the bounding square of the rotation handle while neither other
    // mode is on. The path is then set without resize handles, and the raised flag makes the next
    // initTouch choose rotation.
    if (handle.contains(start) && !isResizeAble_ && !isMoveAble_) {
      l->setPath(out);
      initColor();
      isRotateAble_ = true;
      return;
    }
    isRotateAble_ = false;
  }
  if (!isRotateAble_ && a->isResizeAble()) {
    const double x0 = r.minX(), x1 = r.origin.x + r.size.width / 2, x2 = r.maxX();
    const double y0 = r.minY(), y1 = r.origin.y + r.size.height / 2, y2 = r.maxY();
    const plat::Point handles[8] = {{x0, y0}, {x1, y0}, {x2, y0}, {x0, y1}, {x2, y1}, {x0, y2}, {x1, y2}, {x2, y2}};
    for (const plat::Point &h : handles) out.addEllipse({h.x - lw / 2, h.y - lw / 2, lw, lw});
  }
  l->setPath(out);
  initColor();
}

int TrackerView::isInPoint(plat::Point p) const {
  std::shared_ptr<LMAnnotationView> v = view();
  return v ? v->isInPoint(p) : 0;
}

// For an annotation that is not the framed one, the earlier touchPoint_ stays as it was; once the
// test runs, a miss resets it to touchPointNone.
bool TrackerView::isInPointHitSizeAnnot(plat::Point p, double hitSize, const std::shared_ptr<LMAnnotation> &a) {
  if (!isSelected(a)) return false;
  std::shared_ptr<LMAnnotationView> v = view();
  if (!v) return false;
  touchPointHitSize(v->convertPointFromView(p, v->superview()), hitSize);
  return touchPoint_ != touchPointNone;
}

void TrackerView::touchPointHitSize(plat::Point p, double hitSize) {
  touchPoint_ = touchPointNone;
  double best = std::numeric_limits<double>::max();
  std::shared_ptr<LMAnnotationView> v = view();
  std::shared_ptr<LMAnnotation> a = annotation();
  if (!v || !a) return;
  const double H = hitSize;
  if (a->isRotateAble()) {
    std::optional<LMAnnotation::PathList> list = a->pathList();
    const std::vector<plat::Point> first = list && !list->empty() ? list->front() : std::vector<plat::Point>{};
    // Only the annotation's first path counts. With no points the centroid is not a number, the
    // comparison with 2 * H fails and no rotation is offered.
    const plat::Point centroid = getCentroid(first);
    const plat::Rect vf = v->frame();
    const plat::Point c{centroid.x - vf.origin.x, centroid.y - vf.origin.y};
    const double d = plat::distance(p, c);
    if (d < 2 * H) {
      best = d;
      touchPoint_ = touchPointRotate;
    }
  }
  const plat::Rect b = v->bounds();
  const double w = b.size.width, h = b.size.height;
  struct Spot {
    plat::Point at;
    unsigned long code;
  };
  // The centre carries touchPointNone yet competes like the others, so it can take the hit from
  // the rotation handle. In a 100 by 60 view with H = 20, a centroid at (50, 40) and a point at
  // (50, 33), the rotation handle is 7 away but the centre only 3, so the code ends as 0.
  const Spot spots[9] = {
      {{0, 0}, touchPointTopLeft},    {{w / 2, 0}, touchPointTop},      {{w, 0}, touchPointTopRight},
      {{0, h / 2}, touchPointLeft},   {{w / 2, h / 2}, touchPointNone}, {{w, h / 2}, touchPointRight},
      {{0, h}, touchPointBottomLeft}, {{w / 2, h}, touchPointBottom},   {{w, h}, touchPointBottomRight}};
  for (int i = 0; i < 9; ++i) {
    const plat::Rect square{spots[i].at.x - H / 2, spots[i].at.y - H / 2, H, H};
    if (!square.contains(p)) continue;
    const double d = plat::distance(p, spots[i].at);
    // The top-left corner wins over whatever came before it.
    if (i == 0 || d < best) {
      touchPoint_ = spots[i].code;
      best = d;
    }
  }
}

// This and the three handlers below pass touches on to the annotation's view, which runs the
// gesture; when that view is gone the touches are dropped.
void TrackerView::touchesBegan(const UITouchSet &touches, const plat::Event *event) {
  if (std::shared_ptr<LMAnnotationView> v = view()) v->touchesBegan(touches, event);
}

void TrackerView::touchesMoved(const UITouchSet &touches, const plat::Event *event) {
  if (std::shared_ptr<LMAnnotationView> v = view()) v->touchesMoved(touches, event);
}

void TrackerView::touchesEnded(const UITouchSet &touches, const plat::Event *event) {
  if (std::shared_ptr<LMAnnotationView> v = view()) v->touchesEnded(touches, event);
}

void TrackerView::touchesCancelled(const UITouchSet &touches, const plat::Event *event) {
  if (std::shared_ptr<LMAnnotationView> v = view()) v->touchesCancelled(touches, event);
}
