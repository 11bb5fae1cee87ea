/*
 * Answers hit tests for one markup annotation and carries its selection from tap to notification.
 * didInit builds the path, works out the hit distance and subscribes to the document's
 * notifications, whose handlers end in a deselect, a path rebuild or a fresh framing. Hit tests
 * measure against path_, drawPath_ and strokes_, which the path code fills. Selection state is not
 * stored here: the tracker is held weakly and asked which annotation it frames, so select must set
 * trackerView_ before isSelected can answer true.
 */
#include "Lib/Control/Decorator/LMMarkupDecorator.h"

#include <algorithm>
#include <cmath>

#include "Lib/Control/Decorator/CenterTextLayer.h"
#include "Lib/Control/Decorator/LMDecoratorInternal.h"
#include "Lib/Control/Decorator/TrackerView.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Annotation/LMAnnotationDelegate.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/Model/Util/LMPathUtil.h"
#include "Lib/View/LMAnnotationView.h"
#include "Porter/Shimkit/UIScreen.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/layer/ShapeLayer.h"

namespace {

// Points sampled inside each curve for the distance to a line's path.
constexpr int markupCurveSamples = 16;

// The hit extent: the hit size through the linear part of the view's
// transform (a view moved by its transform keeps its hit size).
plat::Size markupHitExtent(const LMAnnotationView *v, double h) {
  // No view gives a zero extent, so nothing is widened for the finger.
  if (!v) return {0, 0};
  // Only a, b, c and d are used; the translation has no bearing on a size. With h = 10, a scale of
  // 2 gives 20 by 20. A quarter turn gives negative terms, hence the absolute values.
  const plat::AffineTransform t = v->transform();
  return {std::fabs(t.a * h + t.c * h), std::fabs(t.b * h + t.d * h)};
}

// r grown to the extent about its centre in each direction it falls short.
plat::Rect markupGrown(plat::Rect r, plat::Size s, bool both) {
  // Both shortfalls are taken before r changes. With both set, r grows only if it is short in
  // width and height alike; otherwise each side is treated alone. For an extent of 20 by 20, a 4
  // by 100 rect becomes 20 by 100 with x moved left by 8, but stays 4 by 100 when both is set.
  const bool w = r.size.width < s.width, h = r.size.height < s.height;
  if (both ? (w && h) : w) {
    r.origin.x -= (s.width - r.size.width) / 2;
    r.size.width = s.width;
  }
  if (both ? (w && h) : h) {
    r.origin.y -= (s.height - r.size.height) / 2;
    r.size.height = s.height;
  }
  return r;
}

} // namespace

LMMarkupDecorator::LMMarkupDecorator(const std::shared_ptr<LMAnnotation> &annotation,
                                     const std::shared_ptr<LMLink> &link, const std::shared_ptr<LMPlayer> &player,
                                     const std::shared_ptr<LMDocument> &doc, LMDecoratorKind kind)
    : LMDecorator(annotation, link, player, doc, kind) {}

// The layer is detached while layer_ still points to it; after the reset this class has no way to
// reach it.
LMMarkupDecorator::~LMMarkupDecorator() {
  observations_.clear();
  if (layer_) layer_->removeFromSuperlayer();
  layer_.reset();
}

// Needs a decorator already owned by a shared_ptr, so it cannot be used from the constructor.
std::shared_ptr<LMMarkupDecorator> LMMarkupDecorator::me() {
  return std::static_pointer_cast<LMMarkupDecorator>(shared_from_this());
}

double LMMarkupDecorator::sourceZoom() const {
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
  std::shared_ptr<LMDocument> d = page ? page->doc() : doc();
  const double z = d ? d->sourceZoom() : 1.0;
  // Callers divide by this zoom, so zero, negative and non-finite values are replaced by 1.
  return std::isfinite(z) && z > 0 ? z : 1.0;
}

// The document of the annotation's page comes first; the one given to the decorator serves an
// annotation that has no page or whose page has no document.
std::shared_ptr<LMDocument> lmcontroldecor::markupDocument(const LMMarkupDecorator &d) {
  std::shared_ptr<LMAnnotation> a = d.annotation();
  std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
  if (std::shared_ptr<LMDocument> doc = page ? page->doc() : nullptr) return doc;
  return d.doc();
}

using lmcontroldecor::markupDocument;

// Subscribing happens here and not in the constructor because observe needs weak_from_this, which
// is empty until a shared_ptr owns the object. An annotation that is not markup gets a path but no
// subscriptions.
void LMMarkupDecorator::didInit() {
  LMDecorator::didInit();
  initialPath();
  initialHitMaxDistance();
  std::shared_ptr<LMAnnotation> a = annotation();
  if (!a || !a->isMarkup()) return;
  // A locked stamp takes no taps; other locked markup stays enabled, its
  // gestures limited by the model's own answers.
  setIsDisabled(a->isLocked() && a->kind() == LMAnnotKind::Stamp);
  observe(lmnote::kPageViewOneTap, &LMMarkupDecorator::pageViewOneTap);
  observe(lmnote::kPageViewOneTapRequest, &LMMarkupDecorator::pageViewOneTapRequest);
  observe(lmnote::kAnnotationTouchDown, &LMMarkupDecorator::annotationTouchDown);
  observe(lmnote::kReloadSelection, &LMMarkupDecorator::reloadSelection);
  observe(lmnote::kReloadPath, &LMMarkupDecorator::reloadPathNote);
}

// The callback holds the decorator weakly, so a subscription does not keep it alive, and the lock
// keeps it alive until the handler returns. The name passes through the document's postName, as it
// does for the posts in select and deselectOnMain; a name registered without it would not match
// theirs.
void LMMarkupDecorator::observe(const std::string &name,
                                void (LMMarkupDecorator::*handler)(const plat::Notification &)) {
  std::shared_ptr<LMDocument> d = markupDocument(*this);
  if (!d) return;
  std::weak_ptr<LMDecorator> weak = weak_from_this();
  observations_.push_back(plat::NotificationCenter::defaultCenter().addObserver(
      d->postName(name), nullptr, [weak, handler](const plat::Notification &n) {
        if (auto self = std::static_pointer_cast<LMMarkupDecorator>(weak.lock())) ((*self).*handler)(n);
      }));
}

//----- hit distance and hit tests

void LMMarkupDecorator::initialHitMaxDistance() {
  std::shared_ptr<LMAnnotationView> v = view();
  // Zero means not yet known. Once a positive distance is stored, later calls return here, which
  // makes it cheap to call before each hit test.
  if (!v || hitMaxDistance_ != 0) return;
  double viewSide = 0;
  if (plat::View *up = v->superview()) viewSide = std::min(up->bounds().size.width, up->bounds().size.height);
  const plat::Rect screen = shimkit::bounds(plat::Screen::main());
  const double screenSide = std::min(screen.size.width, screen.size.height);
  std::shared_ptr<LMDocument> d = markupDocument(*this);
  std::shared_ptr<LMPageConfig> c = d ? d->getPageConfig() : nullptr;
  if (!c) c = LMPageConfig::defaultConfig();
  // Scales the configured distance by the page view's share of the screen and divides out the
  // zoom: a distance of 20 at zoom 2, with sides of 300 and 400, gives 20 / 2 * 0.75 = 7.5. A
  // screen side of 0 yields infinity or NaN, which the next check turns into 0.
  const double h = c->hitDistance() / sourceZoom() * (viewSide / screenSide);
  // No screen or no page view yet: try again at the next hit test.
  hitMaxDistance_ = std::isfinite(h) && h > 0 ? h : 0;
}

int LMMarkupDecorator::isInPoint(plat::Point p) {
  initialHitMaxDistance();
  return isInPointHitSize(p, hitMaxDistance_);
}

// The tests run from coarse to fine: a frame too small for a finger, then a point outside the
// frame, then the shape itself according to its kind.
int LMMarkupDecorator::isInPointHitSize(plat::Point p, double h) {
  std::shared_ptr<LMAnnotationView> v = view();
  std::shared_ptr<LMAnnotation> a = annotation();
  if (!a || !std::isfinite(p.x) || !std::isfinite(p.y)) return 0;
  const plat::Size S = markupHitExtent(v.get(), h);
  const plat::Rect F = v ? v->frame() : plat::Rect{};
  // For a thin or tiny annotation the widened frame decides alone, without looking at the shape. A
  // frame 100 by 6 with an extent of 10 is tested as 100 by 10, so a point 1 above its top edge
  // still hits.
  if (F.size.width < S.width || F.size.height < S.height) return markupGrown(F, S, false).contains(p) ? 1 : 0;
  // The shape is not tested beyond the frame; there only the tracker can claim the point for this
  // annotation.
  if (!F.contains(p)) {
    std::shared_ptr<TrackerView> t = trackerView();
    return t && t->isInPointHitSizeAnnot(p, h, a) ? 1 : 0;
  }
  if (!path_) displayStrokeEnd();
  // Without a draw path the strokes decide, and with no strokes either, the whole frame counts as
  // hit.
  if (!drawPath_) return strokes_.empty() || hitIndexHitSize(p, h) >= 0 ? 1 : 0;
  const LMAnnotKind kind = a->kind();
  if (kind == LMAnnotKind::Ink || a->isTextSelectionPath()) return hitIndexHitSize(p, h) >= 0 ? 1 : 0;
  // These shapes are thin lines with no interior to tap, so the distance to the nearest place on
  // the sampled path is compared with h.
  if (kind == LMAnnotKind::Line || kind == LMAnnotKind::Measure || a->isMarkX()) {
    const std::vector<plat::Point> points =
        path_ ? TrackerView::sampledPoints(*path_, markupCurveSamples) : std::vector<plat::Point>{};
    const plat::Point foot = LMPathUtil::minimumDistanceCrossPointPathPoints(p, points);
    // A default point is taken as no nearest place found, here and in hitIndexHitSize.
    if (foot == plat::Point{}) return 0;
    return plat::distance(foot, p) <= h ? 1 : 0;
  }
  // The remaining kinds are hit anywhere inside the outline, as its own fill rule defines inside.
  return drawPath_->contains(p, drawPath_->fillRule()) ? 1 : 0;
}

// Strokes are tried in order, so where two overlap the lower index is returned.
int LMMarkupDecorator::hitIndexHitSize(plat::Point p, double h) {
  std::shared_ptr<LMAnnotation> a = annotation();
  if (!a) return -1;
  std::shared_ptr<LMAnnotationView> v = view();
  const plat::Size S = markupHitExtent(v.get(), h);
  const bool textMarkup = a->isTextSelectionPath();
  for (std::size_t i = 0; i < strokes_.size(); ++i) {
    const UIBezierPath &stroke = strokes_[i];
    plat::Rect r = stroke.bounds();
    if (textMarkup) {
      // A text quadrilateral is hit by its bounds, which grow only when short both ways. With an
      // extent of 20, one of 200 by 8 keeps its height of 8, so it does not spread over
      // neighbouring lines of text.
      if (markupGrown(r, S, true).contains(p)) return static_cast<int>(i);
      continue;
    }
    plat::Point candidate;
    if (S.width > r.size.width && S.height > r.size.height) {
      r = markupGrown(r, S, true);
      candidate = {r.minX(), r.minY()};
    } else {
      candidate =
          LMPathUtil::minimumDistanceCrossPointPathPoints(p, TrackerView::sampledPoints(stroke, markupCurveSamples));
      if (candidate == plat::Point{}) continue;
    }
    if (plat::distance(candidate, p) <= S.width) return static_cast<int>(i);
  }
  return -1;
}

//----- permissions and plain operations

void LMMarkupDecorator::reload() { initialPath(); }

// Unlike reload, which only rebuilds the path, this also draws it at once.
void LMMarkupDecorator::reloadPath() {
  initialPath();
  drawInContext(nullptr, {});
}

// Clearing touchesBegan_ makes touchesMoved ignore further movement of this touch. startPt_ is set
// before select, which hands it to the tracker.
void LMMarkupDecorator::operationWithTouchPoint(plat::Point p) {
  touchesBegan_ = false;
  startPt_ = p;
  select();
}

bool LMMarkupDecorator::dragAble() {
  std::shared_ptr<LMAnnotation> a = annotation();
  return a && a->isMoveAble();
}

bool LMMarkupDecorator::resizeAble() {
  std::shared_ptr<LMAnnotation> a = annotation();
  return a && a->isResizeAble();
}

bool LMMarkupDecorator::rotateAble() {
  std::shared_ptr<LMAnnotation> a = annotation();
  return a && a->isRotateAble();
}

void LMMarkupDecorator::scrollViewDidZoom(LMScrollView *) {
  if (std::shared_ptr<TrackerView> t = trackerView()) t->updateLineWidth();
}

//----- selection

bool LMMarkupDecorator::isSelected() {
  // The tracker is shared, so holding one proves nothing; it must be framing this very annotation.
  std::shared_ptr<TrackerView> t = trackerView();
  return t && t->isSelected(annotation());
}

void LMMarkupDecorator::select() {
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<LMAnnotationView> v = view();
  if (!a || !a->isMarkup()) return;
  const UIBezierPath shape = path_.value_or(UIBezierPath{});
  // Selecting again only reopens text input and redraws the frame; no selection notification is
  // posted a second time.
  if (isSelected()) {
    if (a->isTextInputAble()) inputText();
    if (std::shared_ptr<TrackerView> t = trackerView()) t->drawPath(shape, startPt_);
    return;
  }
  std::shared_ptr<TrackerView> t = TrackerView::select(a);
  trackerView_ = t;
  if (t) t->drawPath(shape, startPt_);
  if (v) v->frontView();
  if (a->typeWriter()) {
    std::shared_ptr<LMAnnotationDelegate> delegate = a->delegate();
    // The delegate may refuse the editor; no delegate, or a delegate without an answer, counts as
    // consent.
    std::optional<bool> answer = delegate ? delegate->willInputContentsByTypeWriter(a) : std::nullopt;
    if (answer.value_or(true)) inputText();
  }
  if (std::shared_ptr<LMDocument> d = markupDocument(*this)) {
    plat::NotificationCenter &center = plat::NotificationCenter::defaultCenter();
    // Posted after the tracker is stored and drawn, so that observers find the selection in place.
    center.post(d->postName(lmnote::kSelectedView), v);
    postSelectionBegin(d);
  }
}

void LMMarkupDecorator::deselect() {
  std::shared_ptr<LMAnnotation> a = annotation();
  if (!a || !a->isMarkup()) return;
  plat::MainLoop &loop = plat::MainLoop::main();
  if (!loop.isMainThread()) {
    // Off the main thread the call returns before anything is deselected, and the queued work is
    // dropped if the decorator is gone by then.
    std::weak_ptr<LMDecorator> weak = weak_from_this();
    loop.post([weak] {
      if (auto self = std::static_pointer_cast<LMMarkupDecorator>(weak.lock())) self->deselectOnMain();
    });
    return;
  }
  deselectOnMain();
}

void LMMarkupDecorator::deselectOnMain() {
  // Comes before the selection test, so an open editor is closed even when the tracker already
  // frames another annotation.
  resignEditor();
  if (!isSelected()) return;
  if (std::shared_ptr<TrackerView> t = trackerView()) t->deslect();
  if (std::shared_ptr<LMAnnotationView> v = view()) v->restoreView();
  if (std::shared_ptr<LMDocument> d = markupDocument(*this))
    plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kSelectionEnd), shared_from_this());
}

void LMMarkupDecorator::resignEditor() {
  if (std::shared_ptr<UITextView> e = textField()) e->resignFirstResponder();
}

//----- notifications

void LMMarkupDecorator::pageViewOneTap(const plat::Notification &) {
  resignEditor();
  if (std::shared_ptr<LMAnnotationView> v = view()) v->postDeselect();
}

void LMMarkupDecorator::pageViewOneTapRequest(const plat::Notification &n) {
  std::shared_ptr<LMTouchCoordination> c = n.objectAs<LMTouchCoordination>();
  std::shared_ptr<LMAnnotationView> v = view();
  // The views are compared by address: the request concerns only the annotation it names.
  if (c && v && c->objectView().get() == static_cast<plat::View *>(v.get())) v->postDeselect();
}

void LMMarkupDecorator::annotationTouchDown(const plat::Notification &n) {
  std::shared_ptr<LMTouchCoordination> c = n.objectAs<LMTouchCoordination>();
  std::shared_ptr<LMAnnotationView> v = view();
  // The reverse of the test above: a touch on annotation A makes every other observing annotation
  // ask for deselection, while A keeps its own.
  if (c && v && c->objectView().get() != static_cast<plat::View *>(v.get())) v->postDeselect();
}

void LMMarkupDecorator::annotationTouchUp(const plat::Notification &n) {
  std::shared_ptr<LMTouchCoordination> c = n.objectAs<LMTouchCoordination>();
  std::shared_ptr<LMAnnotationView> v = view();
  if (c && v && c->objectView().get() != static_cast<plat::View *>(v.get())) resignEditor();
}

void LMMarkupDecorator::reloadPathNote(const plat::Notification &n) {
  // Each decorator of the document may receive this, so only the one whose annotation is the
  // posted object rebuilds its path.
  if (n.object.get() == static_cast<const void *>(annotation().get())) initialPath();
}

void LMMarkupDecorator::reloadSelection(const plat::Notification &n) {
  if (n.object.get() != static_cast<const void *>(annotation().get())) return;
  // Only the annotation that is selected now is framed again: a reload of
  // any other must neither select it nor lock scrolling.
  if (!isSelected()) return;
  // The tracker must let go first: on a selected annotation select would take its short branch,
  // which may open the editor and never calls TrackerView::select. Calling the tracker directly,
  // not deselect, avoids posting kSelectionEnd for a selection that goes on.
  if (std::shared_ptr<TrackerView> t = trackerView()) t->deslect();
  select();
}
