/*
 * Turns touches on a transparent view over a page into markup: strokes, shapes, text markup,
 * notes, stamps and erasing. A touch's begin sets up the tool's state and preview layer, each move
 * updates the shared parameter record and the preview, and the end either treats it as a tap or
 * commits the record to the page as an annotation. The kind in the record picks the branch at
 * every step. Strokes already drawn are kept in paths_ and the one under way in
 * currentPathPoints_. Callbacks and notifications report each stage, and a cancel puts the record
 * back to the drawn strokes.
 */
#include "Lib/View/Annotation/LMMarkupTouchMakerView.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/Model/Util/LMPathUtil.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "Lib/View/Text/LMMagnifierView.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Performer.h"
#include "platform/layer/ShapeLayer.h"

namespace {

// Quadratic segments one preview piece holds before it is frozen.
constexpr std::size_t previewPieceSegments = 256;
// A cloud arc's spacing per unit of intensity.
constexpr double cloudSpacingPerIntensity = 8.0;

bool isTool(LMAnnotKind kind, std::initializer_list<LMAnnotKind> kinds) {
  for (LMAnnotKind k : kinds) {
    if (kind == k) return true;
  }
  return false;
}

// The box from a to b, negative sizes kept.
plat::Rect dragBox(plat::Point a, plat::Point b) { return {a.x, a.y, b.x - a.x, b.y - a.y}; }

plat::Rect outsetBy(const plat::Rect &r, double d) {
  const plat::Rect s = r.standardized();
  return {s.origin.x - d, s.origin.y - d, s.size.width + 2 * d, s.size.height + 2 * d};
}

// Rotation of v by the platform's rotation (x' = x cos - y sin, y' = x sin + y cos).
plat::Point rotatedBy(plat::Point v, double radians) { return plat::AffineTransform::rotation(radians).apply(v); }

} // namespace

//----- creation and end

std::shared_ptr<LMMarkupTouchMakerView>
LMMarkupTouchMakerView::create(const std::shared_ptr<LMPageView> &pageView,
                               const std::shared_ptr<LMMarkupAnnotationParam> &param) {
  // The order matters: the record and the document must be in place before initPathLayer, which
  // picks its set-up by the record's kind and divides the border width by the document's zoom.
  const plat::Rect b = pageView ? pageView->bounds() : plat::Rect{};
  auto v = std::make_shared<LMMarkupTouchMakerView>(b);
  v->param_ = param;
  if (pageView) {
    if (v->bounds() != b) v->setBounds(b);
    v->pageView_ = pageView;
    std::shared_ptr<LMPage> page = pageView->page();
    v->doc = page ? page->doc() : nullptr;
    pageView->addSubview(v);
  }
  v->setUserInteractionEnabled(true);
  v->setExclusiveTouch(true);
  v->initPathLayer();
  return v;
}

LMMarkupTouchMakerView::LMMarkupTouchMakerView(const plat::Rect &frame)
    : LMMouseTouches(frame, plat::ShapeLayer::create()) {
  // Transparent: only the paths on its layers show.
  if (auto own = std::dynamic_pointer_cast<plat::ShapeLayer>(layer())) {
    // With fill and stroke cleared the view's own layer shows nothing until initPathLayer gives it
    // a stroke for ink and scrap.
    own->setFillColor(std::nullopt);
    own->setStrokeColor(std::nullopt);
  }
}

LMMarkupTouchMakerView::~LMMarkupTouchMakerView() {
  // The cancel goes by the plain address, because shared_from_this() cannot be used once
  // destruction has begun.
  plat::Performer::shared().cancel(static_cast<const void *>(this), "longTouchEnd", {});
  if (currentPathLayer_) currentPathLayer_->removeFromSuperlayer();
}

std::shared_ptr<LMAnnotation> LMMarkupTouchMakerView::finish() {
  // Kept alive to the end: the page view may hold the last reference.
  std::shared_ptr<plat::View> keep = superview() ? shared_from_this() : nullptr;
  // Hands over what is still in paths_ and takes the surface off the page. Strokes that were
  // committed one by one have already left paths_, so they are not added a second time. The result
  // is non-null only when ink was added here.
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  std::shared_ptr<LMAnnotation> result;
  const LMAnnotKind kind = p ? p->kind() : LMAnnotKind::Unknown;
  if (p && !paths_.empty() && (kind == LMAnnotKind::Ink || kind == LMAnnotKind::Scrap)) {
    p->setPaths(paths_);
    if (kind == LMAnnotKind::Scrap) {
      if (!p->strokeAdd()) {
        std::shared_ptr<LMPageView> pv = pageView();
        p->setPageNo(pv ? pv->pageNo() : 0);
        p->setScrapView(shared_from_this());
        // The surface lets go of the record before the page takes it; the local p keeps it alive
        // for getScrap.
        param_.reset();
        if (std::shared_ptr<LMPage> pg = pv ? pv->page() : nullptr) pg->getScrap(p);
      }
    } else if (!p->strokeAdd()) {
      if (std::shared_ptr<LMPage> pg = page()) result = pg->addMarkupAnnotation(p);
    }
  }
  if (superview()) removeFromSuperview();
  return result;
}

//----- what the surface reads

std::shared_ptr<LMPage> LMMarkupTouchMakerView::page() const {
  std::shared_ptr<LMPageView> pv = pageView();
  return pv ? pv->page() : nullptr;
}

std::shared_ptr<LMDocument> LMMarkupTouchMakerView::document() const {
  // The document remembered at creation comes first; if it is gone, the page is asked for its own.
  if (std::shared_ptr<LMDocument> d = doc.lock()) return d;
  std::shared_ptr<LMPage> p = page();
  return p ? p->doc() : nullptr;
}

std::shared_ptr<LMPageConfig> LMMarkupTouchMakerView::config() const {
  std::shared_ptr<LMDocument> d = document();
  std::shared_ptr<LMPageConfig> c = d ? d->getPageConfig() : nullptr;
  return c ? c : LMPageConfig::defaultConfig();
}

double LMMarkupTouchMakerView::sourceZoom() const {
  std::shared_ptr<LMDocument> d = document();
  const double z = d ? d->sourceZoom() : 1.0;
  // Callers divide by this, so a missing, zero, negative or non-finite zoom becomes 1.
  return std::isfinite(z) && z > 0 ? z : 1.0;
}

const std::string &LMMarkupTouchMakerView::tool() const {
  // The result is a reference, so the empty case needs a string that outlives the call.
  static const std::string none;
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  // The record outlives the call: its owner, the touch maker, keeps it.
  return p ? p->type() : none;
}

LMAnnotKind LMMarkupTouchMakerView::toolKind() const {
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  return p ? p->kind() : LMAnnotKind::Unknown;
}

int LMMarkupTouchMakerView::pageNumber() const {
  std::shared_ptr<LMPage> p = page();
  return p ? p->pageNo() : 0;
}

std::shared_ptr<LMScrollView> LMMarkupTouchMakerView::scrollView() const {
  for (plat::View *v = superview(); v; v = v->superview()) {
    if (auto *s = dynamic_cast<LMScrollView *>(v)) return std::static_pointer_cast<LMScrollView>(s->shared_from_this());
  }
  return nullptr;
}

std::shared_ptr<plat::ShapeLayer> LMMarkupTouchMakerView::pathLayer() const {
  return hasPathLayer ? std::dynamic_pointer_cast<plat::ShapeLayer>(layer()) : nullptr;
}

double LMMarkupTouchMakerView::pageBorderWidth() const {
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  // The record's width is meant for the zoomed view, so it is divided down to page units: 4 at a
  // zoom of 2 gives 2. NaN and negative widths become 0, and very large ones are capped.
  const double w = p ? p->borderWidth() / sourceZoom() : 0;
  return std::isfinite(w) && w > 0 ? std::min(w, maxCoordinate) : 0;
}

std::optional<plat::Point> LMMarkupTouchMakerView::locationOf(const UITouch *touch) const {
  if (!touch) return std::nullopt;
  const plat::Point p = touch->locationInView(this);
  // Non-finite points are refused before the clamp, because clamping NaN leaves NaN, and it would
  // spread into the paths and frames built from the point.
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
  return plat::Point{std::clamp(p.x, -maxCoordinate, maxCoordinate), std::clamp(p.y, -maxCoordinate, maxCoordinate)};
}

bool LMMarkupTouchMakerView::onPage(plat::Point p) const {
  // The edges count as on the page, so a point moved to the edge by keptOnPage passes this test.
  const plat::Rect b = bounds();
  return p.x >= b.origin.x && p.y >= b.origin.y && p.x <= b.origin.x + b.size.width &&
         p.y <= b.origin.y + b.size.height;
}

plat::Point LMMarkupTouchMakerView::keptOnPage(plat::Point p) const {
  const plat::Rect b = bounds();
  // std::clamp needs its lower bound not above its upper one. Bounds with a negative or NaN size
  // would break that, so the point is returned as it came.
  if (!(b.size.width >= 0 && b.size.height >= 0)) return p;
  return {std::clamp(p.x, b.origin.x, b.origin.x + b.size.width),
          std::clamp(p.y, b.origin.y, b.origin.y + b.size.height)};
}

UITouchSet LMMarkupTouchMakerView::touchFillter(const UITouchSet &touches) {
  // Without the stylus setting every touch draws. With it only pen and eraser touches do, and the
  // scroll view is switched to match: locked while a pen draws, free again when only fingers
  // touch.
  if (!config()->touchTypeStylus()) return touches;
  UITouchSet pen;
  for (const UITouch *t : touches) {
    if (t && (t->pointerKind() == plat::PointerKind::Pen || t->pointerKind() == plat::PointerKind::Eraser))
      pen.push_back(t);
  }
  std::shared_ptr<LMPageView> pv = pageView();
  if (std::shared_ptr<LMScrollView> s = pv ? pv->scrollView() : nullptr) s->setScrollEnabled(pen.empty());
  return pen;
}

std::vector<plat::Point> LMMarkupTouchMakerView::rotatesPolygonCount(int n) {
  std::vector<plat::Point> out;
  // Returns the n - 1 vertices that follow the first one at (0, 1), on a unit circle. For n = 4
  // the step is 90 degrees and the result (-1, 0), (0, -1), (1, 0). The caller adds the first
  // vertex itself, and a count below 2 gives none.
  if (n < 2) return out;
  n = std::min(n, maxPolygonCount);
  const double step = 2 * std::numbers::pi / n;
  plat::Point v{0, 50};
  for (int i = 1; i < n; ++i) {
    v = rotatedBy(v, step);
    out.push_back({v.x / 50, v.y / 50});
  }
  return out;
}

//----- line endings

void LMMarkupTouchMakerView::appendArrowEnding(UIBezierPath &path, plat::Point s, plat::Point t, double w) {
  // The arrow is 10 border widths long. Its base point on the line is turned 30 degrees to each
  // side about a pivot one tenth of that length behind the tip, and both wings are joined through
  // the tip.
  const double len = std::hypot(t.x - s.x, t.y - s.y);
  const double L = 10 * w;
  plat::Point d{(t.x - s.x) / len * L, (t.y - s.y) / len * L};
  // A line of no length divides 0 by 0. Replacing NaN by 1 gives the arrow a small fixed direction
  // and keeps NaN out of the path.
  if (std::isnan(d.x)) d.x = 1.0;
  if (std::isnan(d.y)) d.y = 1.0;
  const plat::Point base{t.x - d.x, t.y - d.y};
  const plat::Point pivot{t.x - d.x / 10, t.y - d.y / 10};
  auto wing = [&](double degrees) {
    const plat::AffineTransform m = plat::AffineTransform::translation(-pivot.x, -pivot.y)
                                        .then(plat::AffineTransform::rotation(degrees * std::numbers::pi / 180))
                                        .then(plat::AffineTransform::translation(pivot.x, pivot.y));
    return m.apply(base);
  };
  path.moveTo(wing(30));
  path.lineTo(t);
  path.lineTo(wing(-30));
}

void LMMarkupTouchMakerView::appendSquareEnding(UIBezierPath &path, plat::Point t, double w) {
  // The square is centred on the end point with sides of 6 border widths. For w = 2 and an end at
  // (20, 20) it runs from (14, 14) to (26, 26).
  const plat::Point a{t.x - 3 * w, t.y - 3 * w};
  path.moveTo(a);
  path.lineTo({a.x + 6 * w, a.y});
  path.lineTo({a.x + 6 * w, a.y + 6 * w});
  path.lineTo({a.x, a.y + 6 * w});
  path.lineTo(a);
}

void LMMarkupTouchMakerView::appendCircleEnding(UIBezierPath &path, plat::Point t, double w) {
  path.moveTo({t.x + 3 * w, t.y});
  // An arc of zero radius is left out; the path then holds just the end point.
  if (w > 0) path.addArc(t, 3 * w, 0, 2 * std::numbers::pi, true);
  path.lineTo({t.x + 3 * w, t.y});
}

void LMMarkupTouchMakerView::setPathArrow(plat::Point s, plat::Point t) {
  appendArrowEnding(path_, s, t, pageBorderWidth());
}

void LMMarkupTouchMakerView::setPathSquare(plat::Point, plat::Point t) {
  appendSquareEnding(path_, t, pageBorderWidth());
}

void LMMarkupTouchMakerView::setPathCircle(plat::Point, plat::Point t) {
  appendCircleEnding(path_, t, pageBorderWidth());
}

void LMMarkupTouchMakerView::appendEnding(const std::string &name, plat::Point s, plat::Point t) {
  // An unknown or empty name adds nothing, and the line ends plain.
  if (name == "OpenArrow") {
    setPathArrow(s, t);
  } else if (name == "Square") {
    setPathSquare(s, t);
  } else if (name == "Circle") {
    setPathCircle(s, t);
  } else if (name == "Redact") {
    setPathRedact(s, t);
  }
}

//----- clouds

bool LMMarkupTouchMakerView::cloudPath(UIBezierPath &path,
                                       const std::vector<std::pair<plat::Point, plat::Point>> &sides) const {
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  const double spacing = p ? p->borderEffectIntensity() * cloudSpacingPerIntensity : 0;
  // An intensity below 1/8 (0 is valid) or no number gives no arcs: the
  // shape keeps its plain border rather than vanishing.
  if (!std::isfinite(spacing) || spacing < 1) return false;
  UIBezierPath cloud;
  bool any = false;
  // Each side is divided on its own, so no arc spans a corner. A side too short to give two points
  // is skipped. The new outline replaces path only if at least one side gave arcs; otherwise path
  // is untouched and the result false.
  for (const auto &[a, b] : sides) {
    UIBezierPath side;
    side.moveTo(a);
    side.lineTo(b);
    std::optional<LMPathUtil::Points> pts = LMPathUtil::getPointsDistance(side, spacing);
    if (!pts || pts->size() < 2) continue;
    for (std::size_t i = 0; i + 1 < pts->size(); ++i) LMPathUtil::arcPathP1P2(cloud, (*pts)[i], (*pts)[i + 1]);
    any = true;
  }
  if (!any) return false;
  path = std::move(cloud);
  return true;
}

bool LMMarkupTouchMakerView::cloudPath(UIBezierPath &path) const {
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  // The same spacing rule as for sides: an intensity of 2 gives 16, while 0.1 gives 0.8, which is
  // below 1 and leaves the path as it was. This form follows the whole outline, as an ellipse has
  // no corners to respect.
  const double spacing = p ? p->borderEffectIntensity() * cloudSpacingPerIntensity : 0;
  if (!std::isfinite(spacing) || spacing < 1) return false;
  std::optional<LMPathUtil::Points> pts = LMPathUtil::getPointsDistance(path, spacing);
  if (!pts || pts->size() < 2) return false;
  UIBezierPath cloud;
  for (std::size_t i = 0; i + 1 < pts->size(); ++i) LMPathUtil::arcPathP1P2(cloud, (*pts)[i], (*pts)[i + 1]);
  path = std::move(cloud);
  return true;
}

//----- layers

plat::Color LMMarkupTouchMakerView::strokeColor() const {
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  const plat::Color c = p && p->borderColor() ? *p->borderColor() : plat::Color::black();
  const double a = p ? p->opacity() : 1.0;
  // An opacity outside 0 to 1, or NaN, counts as fully opaque.
  return c.withAlpha(std::isfinite(a) && a >= 0 && a <= 1 ? a : 1.0);
}

void LMMarkupTouchMakerView::initPathLayer() {
  const LMAnnotKind kind = toolKind();
  // Only ink and scrap keep drawn strokes on the view's own layer. For the other tools
  // hasPathLayer keeps its value, and pathLayer() returns null unless it is set.
  if (kind != LMAnnotKind::Ink && kind != LMAnnotKind::Scrap) return;
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  path_ = {};
  hasPathLayer = true;
  auto own = std::dynamic_pointer_cast<plat::ShapeLayer>(layer());
  if (!own) return;
  own->setLineWidth(pageBorderWidth());
  own->setStrokeColor(strokeColor());
  own->setLineCap(plat::LineCap::Round);
  own->setLineJoin(plat::LineJoin::Round);
  own->setFillColor(kind == LMAnnotKind::Scrap && p && p->fillColor() ? p->fillColor() : std::optional<plat::Color>());
  if (p && !p->lineDashPattern().empty()) own->setLineDashPattern(p->lineDashPattern());
}

std::shared_ptr<plat::ShapeLayer> LMMarkupTouchMakerView::newPreviewLayer() const {
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  auto l = lmview::overlayShapeLayer(bounds());
  const LMAnnotKind kind = toolKind();
  double a = p ? p->opacity() : 1.0;
  if (!(std::isfinite(a) && a >= 0 && a <= 1)) a = 1.0;
  std::optional<plat::Color> f = p ? p->fillColor() : std::nullopt;
  // A text selection brings its own colour and alpha and has no outline; other tools take fill,
  // stroke and opacity from the record.
  if (textSelection_) {
    f = textSelection_->color();
    a = textSelection_->color().alpha();
    l->setStrokeColor(std::nullopt);
  } else {
    l->setStrokeColor(strokeColor());
  }
  // A fill with an alpha of 0.01 or less is taken as none. Otherwise its alpha is replaced by the
  // opacity chosen above, not multiplied with it.
  l->setFillColor(f && f->alpha() > 0.01 ? std::optional<plat::Color>(f->withAlpha(a)) : std::nullopt);
  l->setLineWidth(pageBorderWidth());
  if (p && !p->lineDashPattern().empty()) l->setLineDashPattern(p->lineDashPattern());
  if (isTool(kind, {LMAnnotKind::Line, LMAnnotKind::Ink, LMAnnotKind::Scrap, LMAnnotKind::Measure})) {
    l->setLineCap(plat::LineCap::Round);
    l->setLineJoin(plat::LineJoin::Round);
    // Scrap takes the record's fill unchanged, overriding the value set above with the opacity
    // applied.
    if (kind == LMAnnotKind::Scrap) l->setFillColor(p ? p->fillColor() : std::nullopt);
  }
  return l;
}

void LMMarkupTouchMakerView::createCurrentPathLayer() {
  if (toolKind() != LMAnnotKind::Ink) createHiddenShow();
  // Clears the old preview and the collected points, so callers must add a stroke's first point
  // after this call, not before.
  removeCurrentLayer();
  currentPathPoints_.clear();
  currentPathLayer_ = newPreviewLayer();
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  if (p && p->image()) {
    currentPathLayer_->setContentsGravity(plat::ContentsGravity::Center);
    currentPathLayer_->setContents(p->image());
  }
  layer()->addSublayer(currentPathLayer_);
  // The carets go on a sublayer of the preview, which ties them to its removal. textSelection_ has
  // to exist before this method runs, or neither the caret layer nor the selection's colours are
  // used.
  if (textSelection_) {
    currentTextSelectionLayer_ = lmview::overlayShapeLayer(bounds());
    currentTextSelectionLayer_->setFillColor(textSelection_->caretColor());
    currentTextSelectionLayer_->setStrokeColor(textSelection_->caretColor());
    currentTextSelectionLayer_->setLineWidth(2 / sourceZoom());
    currentTextSelectionLayer_->setLineCap(plat::LineCap::Round);
    currentTextSelectionLayer_->setLineJoin(plat::LineJoin::Round);
    currentPathLayer_->addSublayer(currentTextSelectionLayer_);
  }
}

void LMMarkupTouchMakerView::createCurrentImageLayer() {
  removeCurrentLayer();
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  currentImageLayer_ = plat::ShapeLayer::create();
  currentImageLayer_->setContentsGravity(plat::ContentsGravity::ResizeAspect);
  const double a = p ? p->opacity() : 1.0;
  currentImageLayer_->setOpacity(std::isfinite(a) && a >= 0 && a <= 1 ? a : 1.0);
  currentImageLayer_->setLineWidth(1 / sourceZoom());
  currentImageLayer_->setStrokeColor(plat::Color::black());
  currentImageLayer_->setFillColor(std::nullopt);
  layer()->addSublayer(currentImageLayer_);
}

void LMMarkupTouchMakerView::removeCurrentLayer() {
  if (currentPathLayer_) {
    currentPathLayer_->setPath({});
    currentPathLayer_->removeFromSuperlayer();
    currentPathLayer_.reset();
  }
  // The frozen pieces are sublayers of the layer just removed, so dropping the references is
  // enough. currentPathPoints_ and currentPath are left alone on purpose: the commits in
  // touchesEnded run after this call and still read them.
  frozenPieces.clear();
  currentPiece = {};
  currentPieceSegments = 0;
  if (currentImageLayer_) {
    currentImageLayer_->removeFromSuperlayer();
    currentImageLayer_.reset();
  }
  if (currentTextSelectionLayer_) {
    currentTextSelectionLayer_->removeFromSuperlayer();
    currentTextSelectionLayer_.reset();
  }
}

// The page view's createHiddenShow does nothing: nothing to forward.
void LMMarkupTouchMakerView::createHiddenShow() {}

void LMMarkupTouchMakerView::showPath() {
  if (std::shared_ptr<plat::ShapeLayer> own = pathLayer()) {
    own->setPath(path_);
    own->setStrokeColor(strokeColor());
    own->setLineWidth(pageBorderWidth());
  }
}

// The current stroke's newest segment joins the live piece; a full piece
// is frozen into a sublayer so that no move redraws the whole stroke.
void LMMarkupTouchMakerView::showCurrentStroke() {
  if (!currentPathLayer_) return;
  // At 256 segments the live piece moves to a sublayer of its own, the newest segment included,
  // and the live path starts empty. Each segment begins with its own move, so the next piece joins
  // without a link to this one.
  if (currentPieceSegments >= previewPieceSegments) {
    auto frozen = newPreviewLayer();
    frozen->setPath(currentPiece);
    currentPathLayer_->addSublayer(frozen);
    frozenPieces.push_back(frozen);
    currentPiece = {};
    currentPieceSegments = 0;
  }
  currentPathLayer_->setPath(currentPiece);
}

//----- reports

std::shared_ptr<LMTouchCoordination>
LMMarkupTouchMakerView::coordination(const std::shared_ptr<plat::View> &objectView) const {
  // Page, scroll view and display view are looked up afresh and may each be null. The object view
  // is the caller's choice: null for annotation reports, the page view for page records.
  std::shared_ptr<LMPageView> pv = pageView();
  std::shared_ptr<LMScrollView> s = pv ? pv->scrollView() : nullptr;
  std::shared_ptr<plat::View> display = s && s->superview() ? s->superview()->shared_from_this() : nullptr;
  return std::make_shared<LMTouchCoordination>(pv ? pv->page() : nullptr, display, objectView, pv, s);
}

void LMMarkupTouchMakerView::postAddBeganAnnotation() {
  std::shared_ptr<LMMarkupTouchMakerCallbacks> m = maker();
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  // Nothing is built unless someone listens, as the annotation below is made only for this report
  // and is not added to the page.
  if (!m || !m->addBeganAnnotation || !p) return;
  // The page number goes into the record first, because the annotation is made from that record.
  p->setPageNo(pageNumber());
  std::shared_ptr<LMAnnotation> a = LMAnnotation::makeWithParam(p);
  a->setPage(page());
  auto action = std::make_shared<LMTouchActionAnnotationParam>();
  action->setAnnotation(a);
  std::shared_ptr<LMTouchCoordination> c = coordination(nullptr);
  c->setType(LMTouchCoordinationTypeObject);
  c->setPointInnerView(lastPt_);
  std::shared_ptr<LMPageView> pv = pageView();
  c->setFrameInnerView(convertRectToView(p->frame(), pv.get()));
  c->setAnnotMakerParam(p);
  action->setTouchCoord(c);
  action->setType(LMTouchActionTypeAddBegan);
  m->addBeganAnnotation(action);
}

void LMMarkupTouchMakerView::postModifingAnnotation(unsigned long type) {
  std::shared_ptr<LMMarkupTouchMakerCallbacks> m = maker();
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  // The callback only decides whether to report; the report itself goes through the scroll view.
  // Since this runs on every move, the early return also saves building an annotation each time.
  if (!m || !m->modifingAnnotation || !p) return;
  p->setPageNo(pageNumber());
  std::shared_ptr<LMAnnotation> a = LMAnnotation::makeWithParam(p);
  a->setPage(page());
  std::shared_ptr<LMPageView> pv = pageView();
  if (std::shared_ptr<LMScrollView> s = pv ? pv->scrollView() : nullptr) s->postModifingAnnotation(type, lastPt_, a);
}

void LMMarkupTouchMakerView::postEraseBeginAnnotation() {
  std::shared_ptr<LMMarkupTouchMakerCallbacks> m = maker();
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  if (!m || !m->addBeganAnnotation) return;
  // Erasing makes no annotation, so unlike the add report this one also goes out without a record.
  if (p) p->setPageNo(pageNumber());
  auto action = std::make_shared<LMTouchActionAnnotationParam>();
  std::shared_ptr<LMTouchCoordination> c = coordination(nullptr);
  c->setType(LMTouchCoordinationTypeObject);
  c->setPointInnerView(lastPt_);
  action->setTouchCoord(c);
  action->setType(LMTouchActionTypeEraseBegan);
  m->addBeganAnnotation(action);
}

void LMMarkupTouchMakerView::postErasingAnnotation() {
  std::shared_ptr<LMMarkupTouchMakerCallbacks> m = maker();
  if (!m || !m->modifingAnnotation) return;
  std::shared_ptr<LMPageView> pv = pageView();
  if (std::shared_ptr<LMScrollView> s = pv ? pv->scrollView() : nullptr)
    s->postErasingAnnotation(lastPt_, pageNumber());
}

void LMMarkupTouchMakerView::postEraseEndAnnotation() {
  std::shared_ptr<LMMarkupTouchMakerCallbacks> m = maker();
  if (!m || !m->modifingAnnotation) return;
  std::shared_ptr<LMPageView> pv = pageView();
  if (std::shared_ptr<LMScrollView> s = pv ? pv->scrollView() : nullptr)
    s->postEraseEndAnnotation(lastPt_, pageNumber());
}

void LMMarkupTouchMakerView::postNotification(const std::string &base, const std::shared_ptr<void> &object) {
  if (std::shared_ptr<LMDocument> d = document())
    plat::NotificationCenter::defaultCenter().post(d->postName(base), object);
}

std::shared_ptr<LMTouchCoordination> LMMarkupTouchMakerView::pageRecord(plat::Point p, long gesture) {
  std::shared_ptr<LMMarkupAnnotationParam> param = this->param();
  std::shared_ptr<LMPageView> pv = pageView();
  // Sets the page number in the shared record as a side effect, even if the returned record is
  // never posted. Without a parameter record the frame stays unset.
  if (param) param->setPageNo(pageNumber());
  std::shared_ptr<LMTouchCoordination> c = coordination(pv);
  c->setType(LMTouchCoordinationTypePage);
  c->setGestureType(gesture);
  c->setPointInnerView(p);
  if (param) {
    c->setFrameInnerView(convertRectToView(param->frame(), pv.get()));
    c->setAnnotMakerParam(param);
  }
  return c;
}

//----- long touch

void LMMarkupTouchMakerView::longTouchBegan() {
  isLongTouchBegan_ = true;
  plat::Performer &performer = plat::Performer::shared();
  // A wait left from an earlier touch is dropped first, so that only one long touch can fire.
  performer.cancel(static_cast<const void *>(this), "longTouchEnd", {});
  std::weak_ptr<LMMarkupTouchMakerView> weak = std::static_pointer_cast<LMMarkupTouchMakerView>(shared_from_this());
  double delay = config()->longTouchTapIntervalTime();
  // A negative or non-finite interval becomes 0 instead of reaching the timer.
  if (!std::isfinite(delay) || delay < 0) delay = 0;
  performer.perform(std::static_pointer_cast<LMMarkupTouchMakerView>(shared_from_this()), "longTouchEnd", {}, delay,
                    [weak] {
                      if (auto self = weak.lock()) self->longTouchEnd();
                    });
}

void LMMarkupTouchMakerView::longTouchCancel() {
  // This is called on every move, so the flag spares the performer a search when nothing is
  // waiting.
  if (!isLongTouchBegan_) return;
  plat::Performer::shared().cancel(static_cast<const void *>(this), "longTouchEnd", {});
  isLongTouchBegan_ = false;
}

void LMMarkupTouchMakerView::longTouchEnd() {
  // A long touch only posts its record. beganTouch_ stays set, so moves after it go on drawing and
  // the end still commits.
  isLongTouchBegan_ = false;
  postNotification(lmnote::kPageViewOneTap, pageRecord(lastPt_, LMGestureTypeLongTouch));
}

//----- touches

void LMMarkupTouchMakerView::touchesBegan(const UITouchSet &touches, const plat::Event *) {
  if (!plat::mainThreadCall() || touches.empty()) return;
  if (ativating_) {
    plat::log::info("touchesBegan ativating");
    return;
  }
  const UITouchSet drawing = touchFillter(touches);
  // Touches that may not draw scroll the page instead. Their place is kept as start and last
  // point, but beganTouch_ is not set here.
  if (drawing.empty()) {
    if (std::optional<plat::Point> p = locationOf(firstTouch(touches))) startPt_ = lastPt_ = *p;
    scrollDrag(touches, true);
    return;
  }
  // The finger's last place is forgotten, so a later finger drag cannot jump by the distance
  // covered while the pen was drawing.
  scrollDragAt_.reset();
  std::optional<plat::Point> at = locationOf(firstTouch(drawing));
  if (!at) return;
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  longTouchBegan();
  startPt_ = lastPt_ = *at;
  beganTouch_ = true;
  // Without a record the kind is Unknown and no branch below matches, which is why the branches
  // may use p without a check.
  const LMAnnotKind kind = p ? p->kind() : LMAnnotKind::Unknown;
  if (kind == LMAnnotKind::Scrap) {
    // The layer comes first because making it empties currentPathPoints_; the start point added
    // below would otherwise be lost.
    createCurrentPathLayer();
    currentPath = {};
    currentPath.moveTo(*at);
    hasCurrentPath = true;
    points[0] = *at;
    currentPathPoints_.push_back(*at);
  } else if (kind == LMAnnotKind::Ink) {
    // A stroke begun beside the page (the nearest page takes it) starts on
    // its edge and counts only once it reaches the page.
    strokeOnPage = onPage(*at);
    at = keptOnPage(*at);
    // Start and last point are set again from the point moved onto the page, so the stroke and the
    // jitter test in touchesMoved share one origin.
    startPt_ = lastPt_ = *at;
    createCurrentPathLayer();
    currentPath = {};
    hasCurrentPath = true;
    pos = 0;
    points[0] = *at;
    currentPathPoints_.push_back(*at);
  } else if (kind == LMAnnotKind::Polygon) {
    createCurrentPathLayer();
    doFirstDirection = true;
  } else if (lmAnnotKindIsTextMarkup(kind)) {
    // Made before the layer, which reads its colours and adds the caret sublayer only if a
    // selection exists.
    textSelection_ = std::make_shared<LMTextSelection>();
    std::shared_ptr<LMPageConfig> c = config();
    textSelection_->setColor(c->textSelectionBodyColor().value_or(plat::Color::rgb(1, 1, 0, 0.3)));
    textSelection_->setCaretColor(c->textSelectionCaretColor());
    textSelection_->setPageNo(pageNumber());
    textSelection_->setPage(page());
    textSelection_->setPt1(startPt_);
    createCurrentPathLayer();
  } else if (kind == LMAnnotKind::FreeText) {
    // A typewriter text is added at touch down with the whole page as its frame, and editing
    // starts at the touched place. Its moves and its end return early, so it is not added again.
    if (p->typeWriter()) {
      std::shared_ptr<LMPageView> pv = pageView();
      p->setFrame(pv ? pv->bounds() : bounds());
      if (std::shared_ptr<LMAnnotation> a = addMarkup()) {
        if (std::shared_ptr<LMAnnotationView> v = LMAnnotationView::viewOf(a))
          v->inputText(firstTouch(drawing)->locationInView(v.get()));
      }
    } else {
      createCurrentPathLayer();
    }
  } else if (isTool(kind, {LMAnnotKind::Line, LMAnnotKind::Square, LMAnnotKind::Circle, LMAnnotKind::Redact,
                           LMAnnotKind::Measure})) {
    createCurrentPathLayer();
  } else if (kind == LMAnnotKind::Stamp) {
    createCurrentImageLayer();
    // A start size of 1 by 1 gives the image layer a valid frame until the first move sizes it.
    p->setFrame({startPt_.x, startPt_.y, 1, 1});
    currentImageLayer_->setFrame(p->frame());
  }
  if (p && (kind == LMAnnotKind::Ink || kind == LMAnnotKind::Scrap)) {
    // The live stroke joins the record's strokes; moves extend it in place.
    std::vector<LMMarkupAnnotationParam::Stroke> all = paths_;
    all.push_back(currentPathPoints_);
    p->setPaths(std::move(all));
  }
  if (kind == LMAnnotKind::Eraser) {
    postEraseBeginAnnotation();
  } else if ((kind == LMAnnotKind::Ink || kind == LMAnnotKind::Scrap) && !paths_.empty()) {
    postModifingAnnotation(LMTouchActionTypeStrokeAdded);
  } else {
    postAddBeganAnnotation();
  }
}

bool LMMarkupTouchMakerView::drawingTouches(const UITouchSet &touches, UITouchSet &drawing) {
  if (!plat::mainThreadCall() || touches.empty()) return false;
  // Returns true only if a touch may draw, with those touches in drawing. Otherwise it has already
  // scrolled the page and updated lastPt_, and the caller has nothing left to do.
  drawing = touchFillter(touches);
  if (!drawing.empty()) return true;
  if (std::optional<plat::Point> p = locationOf(firstTouch(touches))) lastPt_ = *p;
  scrollDrag(touches, false);
  return false;
}

void LMMarkupTouchMakerView::scrollDrag(const UITouchSet &touches, bool began) {
  std::shared_ptr<LMPageView> pv = pageView();
  std::shared_ptr<LMScrollView> s = pv ? pv->scrollView() : nullptr;
  const UITouch *t = firstTouch(touches);
  if (!s || !t) return;
  const plat::Point at = t->locationInView(s.get());
  if (!std::isfinite(at.x) || !std::isfinite(at.y)) return;
  // Scrolls by the step since the previous sample: from (100, 200) to (100, 230) it passes (0,
  // 30). The begin, or a move with nothing remembered, only records the place.
  if (!began && scrollDragAt_) s->scrollByDrag({at.x - scrollDragAt_->x, at.y - scrollDragAt_->y});
  scrollDragAt_ = at;
}

void LMMarkupTouchMakerView::touchesMoved(const UITouchSet &touches, const plat::Event *) {
  UITouchSet drawing;
  if (!drawingTouches(touches, drawing)) return;
  std::optional<plat::Point> at = locationOf(firstTouch(drawing));
  if (!at) return;
  plat::Point p = *at;
  if (beganTouch_ && toolKind() == LMAnnotKind::Ink) {
    // Judged on the raw point and before the jitter test, since the next line moves every point
    // onto the page. Once true it stays true for the stroke.
    strokeOnPage = strokeOnPage || onPage(p);
    p = keptOnPage(p);
  }
  // Jitter: strictly inside the unit square about the start point.
  if (startPt_.x > p.x - 1 && startPt_.x < p.x + 1 && startPt_.y > p.y - 1 && startPt_.y < p.y + 1) return;
  longTouchCancel();
  // Reached only outside the jitter square, so a touch that hardly moved keeps lastPt_ equal to
  // startPt_ and its long touch waiting. The square stays about the start point, so a move back
  // into it is ignored as well.
  lastPt_ = p;
  if (!beganTouch_) return;
  const LMAnnotKind kind = toolKind();
  if (kind == LMAnnotKind::Eraser) {
    eraserMove(p);
  } else if (kind == LMAnnotKind::Scrap) {
    scrapMove(p);
  } else if (kind == LMAnnotKind::Ink) {
    inkMove(p);
  } else if (kind == LMAnnotKind::Line || kind == LMAnnotKind::Measure) {
    lineMove();
  } else if (lmAnnotKindIsTextMarkup(kind)) {
    textMarkupMove(firstTouch(drawing));
  } else if (kind == LMAnnotKind::Stamp) {
    stampMove();
  } else if (kind == LMAnnotKind::FreeText) {
    freeTextMove();
  } else if (isTool(kind, {LMAnnotKind::Square, LMAnnotKind::Circle, LMAnnotKind::Redact})) {
    boxMove();
  } else if (kind == LMAnnotKind::Polygon) {
    polygonMove();
  }
}

void LMMarkupTouchMakerView::touchesEnded(const UITouchSet &touches, const plat::Event *) {
  UITouchSet drawing;
  if (!drawingTouches(touches, drawing)) return;
  if (std::shared_ptr<LMMagnifierView> m = magnifier()) m->removeFromSuperview();
  magnifier_.reset();
  longTouchCancel();
  // An end without a begin, such as one refused while ativating_ was set, stops here after the
  // magnifier and the long touch are cleaned up.
  if (!beganTouch_) return;
  beganTouch_ = false;
  // Takes the preview away before the commit. The collected points, path_ and the record's frame
  // survive it and are what the commits work from.
  removeCurrentLayer();
  const LMAnnotKind kind = toolKind();
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  if (!p) return;
  // Single precision, as the toolkit measures a touch's travel.
  const float dx = static_cast<float>(startPt_.x - lastPt_.x), dy = static_cast<float>(startPt_.y - lastPt_.y);
  const float distance = std::sqrt(dx * dx + dy * dy);
  const double limit = config()->tapDis() / sourceZoom();
  // A note is always a tap and ink never is, so the shortest ink stroke still counts as a dot. For
  // the rest, a tap distance of 10 at a zoom of 2 gives a limit of 5. A tap with a shape tool adds
  // nothing.
  const bool tap = kind == LMAnnotKind::Text || (kind != LMAnnotKind::Ink && limit > distance);
  if (tap) {
    if (kind == LMAnnotKind::Text) {
      noteTap(firstTouch(drawing));
    } else if (lmAnnotKindIsTextMarkup(kind)) {
      textMarkupTap();
    } else if (kind == LMAnnotKind::Scrap) {
      scrapTap();
    }
    return;
  }
  if (kind == LMAnnotKind::Eraser) {
    postEraseEndAnnotation();
  } else if (kind == LMAnnotKind::Ink) {
    strokeEnd(true);
  } else if (kind == LMAnnotKind::Scrap) {
    scrapEnd();
  } else if (kind == LMAnnotKind::Polygon) {
    polygonCommit();
  } else if (kind == LMAnnotKind::Line || kind == LMAnnotKind::Measure) {
    lineCommit();
  } else if (lmAnnotKindIsTextMarkup(kind)) {
    textMarkupDragEnd();
  } else if (isTool(kind, {LMAnnotKind::Square, LMAnnotKind::Circle, LMAnnotKind::Stamp, LMAnnotKind::Redact})) {
    boxCommit();
  } else if (kind == LMAnnotKind::FreeText) {
    freeTextDragEnd();
  }
}

void LMMarkupTouchMakerView::touchesCancelled(const UITouchSet &, const plat::Event *) {
  if (!plat::mainThreadCall()) return;
  if (std::shared_ptr<LMMagnifierView> m = magnifier()) m->removeFromSuperview();
  magnifier_.reset();
  longTouchCancel();
  // Later moves and the end of this touch find the flag cleared and draw nothing.
  beganTouch_ = false;
  currentPath = {};
  hasCurrentPath = false;
  removeCurrentLayer();
  currentPathPoints_.clear();
  // The record forgets the stroke that was being drawn.
  if (std::shared_ptr<LMMarkupAnnotationParam> p = param();
      p && (toolKind() == LMAnnotKind::Ink || toolKind() == LMAnnotKind::Scrap))
    p->setPaths(paths_);
}

//----- shape tools

std::shared_ptr<LMAnnotation> LMMarkupTouchMakerView::addMarkup() {
  std::shared_ptr<LMPage> pg = page();
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  // The record alone describes the annotation, so callers must set its frame, paths or carets
  // before this call. Null means that there was no page or record, or that the page returned none.
  return pg && p ? pg->addMarkupAnnotation(p) : nullptr;
}

void LMMarkupTouchMakerView::inkMove(plat::Point p) {
  // Past the limit further points are ignored, so one endless stroke cannot grow the record
  // without bound.
  if (currentPathPoints_.size() >= maxStrokePoints) return;
  pos += 1;
  points[static_cast<std::size_t>(pos)] = p;
  // Every second move closes a smooth segment. Start (0,0) and moves (10,0), (20,5), (30,0) give a
  // curve from (0,0) to the midpoint (20,0) with (10,0) as control. The midpoint and the last move
  // then become slots 0 and 1, so the next curve continues in the same direction. The record still
  // receives every move.
  if (pos == 3) {
    points[2] = plat::midpoint(points[1], points[3]);
    UIBezierPath segment;
    segment.moveTo(points[0]);
    segment.quadTo(points[2], points[1]);
    currentPath.append(segment);
    currentPiece.append(segment);
    ++currentPieceSegments;
    points[0] = points[2];
    points[1] = points[3];
    pos = 1;
    showCurrentStroke();
  }
  recordStrokePoint(p);
}

void LMMarkupTouchMakerView::recordStrokePoint(plat::Point p) {
  // Pushed before the record is compared, which is why the test below expects the record's stroke
  // to be one point shorter than this list.
  currentPathPoints_.push_back(p);
  if (std::shared_ptr<LMMarkupAnnotationParam> param = this->param()) {
    std::vector<LMMarkupAnnotationParam::Stroke> &all = param->mutablePaths();
    // In place while the record still holds this stroke as its last.
    if (all.size() == paths_.size() + 1 && all.back().size() + 1 == currentPathPoints_.size()) {
      all.back().push_back(p);
    } else {
      std::vector<LMMarkupAnnotationParam::Stroke> copy = paths_;
      copy.push_back(currentPathPoints_);
      param->setPaths(std::move(copy));
    }
  }
  postModifingAnnotation(LMTouchActionTypeChanged);
}

void LMMarkupTouchMakerView::scrapMove(plat::Point p) {
  if (currentPathPoints_.size() >= maxStrokePoints) return;
  // points[0] holds the previous sample. From a start at (0,0), a move to (10,0) draws to (5,0); a
  // move to (10,10) then draws to (10,5) with (10,0) as control, so the corner is rounded.
  const plat::Point prev = points[0];
  points[0] = p;
  currentPath.quadTo(plat::midpoint(p, prev), prev);
  // A filled outline: the preview is the whole outline.
  if (currentPathLayer_) currentPathLayer_->setPath(currentPath);
  recordStrokePoint(p);
}

void LMMarkupTouchMakerView::lineMove() {
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  path_ = {};
  path_.moveTo(startPt_);
  path_.lineTo(lastPt_);
  // On success the cloud replaces the straight line in path_, so the bounds taken from it later
  // include the arcs.
  if (p->borderStyle() == 6) cloudPath(path_, {{startPt_, lastPt_}});
  p->setPaths({{startPt_, lastPt_}});
  // Taken before the endings are appended, so a measure's frame covers its line alone.
  if (p->kind() == LMAnnotKind::Measure) p->setFrame(path_.bounds());
  // The ending at each end is named by one property and gated by the other.
  if (!p->tail().empty()) appendEnding(p->head(), startPt_, lastPt_);
  if (!p->head().empty()) appendEnding(p->tail(), lastPt_, startPt_);
  if (currentPathLayer_) currentPathLayer_->setPath(path_);
  postModifingAnnotation(LMTouchActionTypeChanged);
}

void LMMarkupTouchMakerView::boxMove() {
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  const plat::Rect box = dragBox(toPageViewPoint(startPt_), toPageViewPoint(lastPt_));
  // The record keeps the box as dragged, with negative sizes for a drag up or left; only the drawn
  // shape is standardised. From (50,50) to (10,30) the record holds (50, 50, -40, -20) and the
  // shape covers (10, 30, 40, 20).
  p->setFrame(box);
  UIBezierPath shape;
  const plat::Rect s = box.standardized();
  if (p->kind() == LMAnnotKind::Circle) {
    shape.addEllipse(s);
    // The result may be ignored: if no arcs can be made, the shape is left unchanged and the plain
    // border shows.
    if (p->borderStyle() == 6) cloudPath(shape);
  } else {
    shape.addRect(s);
    if (p->kind() == LMAnnotKind::Square && p->borderStyle() == 6) {
      const plat::Point c[5] = {
          {s.minX(), s.minY()}, {s.maxX(), s.minY()}, {s.maxX(), s.maxY()}, {s.minX(), s.maxY()}, {s.minX(), s.minY()}};
      cloudPath(shape, {{c[0], c[1]}, {c[1], c[2]}, {c[2], c[3]}, {c[3], c[4]}});
    }
  }
  if (currentPathLayer_) currentPathLayer_->setPath(shape);
  postModifingAnnotation(LMTouchActionTypeBoxChanged);
}

void LMMarkupTouchMakerView::polygonMove() {
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  currentPathPoints_.clear();
  const plat::Point p1 = toPageViewPoint(startPt_), p2 = toPageViewPoint(lastPt_);
  const plat::Rect box{std::min(p1.x, p2.x), std::min(p1.y, p2.y), std::fabs(p2.x - p1.x), std::fabs(p2.y - p1.y)};
  p->setFrame(box);
  const int n = std::min(p->polygonCount(), maxPolygonCount);
  UIBezierPath shape;
  // A count of 0 draws the two diagonals of the box as a cross. The record gets an empty stroke,
  // since the frame alone carries the size.
  if (n == 0) {
    shape.moveTo({box.minX(), box.minY()});
    shape.lineTo({box.maxX(), box.maxY()});
    shape.moveTo({box.minX(), box.maxY()});
    shape.lineTo({box.maxX(), box.minY()});
    if (currentPathLayer_) currentPathLayer_->setPath(shape);
    p->setPaths({currentPathPoints_});
    postModifingAnnotation(LMTouchActionTypeBoxChanged);
    return;
  }
  // One or two corners make no shape: nothing is previewed or reported.
  if (n < 3) {
    p->setPaths({currentPathPoints_});
    return;
  }
  if (p->polygonRight()) {
    const double dx = p1.x - p2.x, dy = p1.y - p2.y;
    const double direction = std::atan2(dy, dx) * 180 / std::numbers::pi;
    // The first move's direction becomes the zero angle, so the polygon starts upright and turns
    // only as the drag swings round its centre. touchesBegan sets the flag again for each polygon.
    if (doFirstDirection) {
      firstDirectionRadian_ = direction;
      doFirstDirection = false;
    }
    const double r = std::hypot(lastPt_.x - startPt_.x, lastPt_.y - startPt_.y);
    // If the first move went right, the direction was 180 degrees; if the drag now points down it
    // is -90. The difference of -270 turns the first vertex from straight above the centre to its
    // right, a quarter turn like the drag's.
    const double delta = direction - firstDirectionRadian_;
    plat::Point v{0, -r};
    if (delta != 0) v = rotatedBy(v, delta * std::numbers::pi / 180);
    const double step = 2 * std::numbers::pi / n;
    const plat::Point first{startPt_.x + v.x, startPt_.y + v.y};
    shape.moveTo(first);
    currentPathPoints_.push_back(first);
    for (int i = 1; i < n; ++i) {
      v = rotatedBy(v, step);
      const plat::Point vertex{startPt_.x + v.x, startPt_.y + v.y};
      shape.lineTo(vertex);
      currentPathPoints_.push_back(vertex);
    }
    shape.lineTo(first);
    if (currentPathLayer_) currentPathLayer_->setPath(shape);
    p->setPaths({currentPathPoints_});
    postModifingAnnotation(LMTouchActionTypePolygonChanged);
    return;
  }
  const double midX = box.origin.x + box.size.width / 2, midY = box.origin.y + box.size.height / 2;
  const plat::Point top{midX, box.minY()};
  shape.moveTo(top);
  currentPathPoints_.push_back(top);
  for (const plat::Point &u : rotatesPolygonCount(n)) {
    // Unit vertices are stretched to the box, with y flipped as it grows downwards here. In a box
    // of 100 by 60 at the origin, n = 4 gives the top (50,0), then (0,30), (50,60) and (100,30).
    const plat::Point vertex{midX + u.x * box.size.width / 2, midY - u.y * box.size.height / 2};
    shape.lineTo(vertex);
    currentPathPoints_.push_back(vertex);
  }
  shape.lineTo(top);
  if (currentPathLayer_) currentPathLayer_->setPath(shape);
  p->setPaths({currentPathPoints_});
  postModifingAnnotation(LMTouchActionTypeBoxChanged);
}

// The stroke under way joins the drawn strokes: its last point (back to the
// start when closed), shown with the others.
void LMMarkupTouchMakerView::endCurrentStroke(bool backToStart) {
  // A stroke of one point is drawn as a move and a line to it.
  if (currentPathPoints_.size() == 1 || currentPath.isEmpty()) currentPath.moveTo(lastPt_);
  // The smoothed curves stop at a midpoint between samples, so a last line is needed to reach the
  // point where the touch ended.
  currentPath.lineTo(lastPt_);
  if (backToStart) currentPath.lineTo(startPt_);
  path_.append(currentPath);
  currentPath = {};
  hasCurrentPath = false;
  showPath();
  // The points are moved out, not copied; the clear that follows brings the moved-from list back
  // to a known empty state.
  paths_.push_back(std::move(currentPathPoints_));
  currentPathPoints_.clear();
}

// The last drawn stroke becomes an annotation of its own; the surface is
// emptied.
void LMMarkupTouchMakerView::commitLastStroke(LMMarkupAnnotationParam &p) {
  // Needs at least one stroke in paths_; both callers run endCurrentStroke just before. The stroke
  // must be put in the record before the list is cleared below.
  p.setPaths({paths_.back()});
  if (std::shared_ptr<LMAnnotation> a = addMarkup()) a->displayStrokeEnd();
  if (std::shared_ptr<plat::ShapeLayer> own = pathLayer()) own->setPath({});
  path_ = {};
  paths_.clear();
}

void LMMarkupTouchMakerView::strokeEnd(bool commit) {
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  if (!strokeOnPage) {
    // Drawn wholly beside the page: nothing of it is kept.
    currentPath = {};
    hasCurrentPath = false;
    currentPathPoints_.clear();
    if (p) p->setPaths(paths_);
    postModifingAnnotation(LMTouchActionTypeStrokeEnded);
    return;
  }
  // The stroke joins paths_ first. With commit it leaves again as an annotation of its own;
  // without it, it stays there for finish() to add together with the others.
  endCurrentStroke(false);
  if (commit && p) commitLastStroke(*p);
  postModifingAnnotation(LMTouchActionTypeStrokeEnded);
}

void LMMarkupTouchMakerView::scrapEnd() {
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  endCurrentStroke(true);
  // With strokeAdd the outline is added at once and paths_ emptied, so finish() only removes the
  // surface. Otherwise paths_ stays filled and finish() passes the outline on to the page's
  // getScrap.
  if (p && p->strokeAdd()) {
    commitLastStroke(*p);
  } else if (p) {
    p->setPaths(paths_);
  }
  postModifingAnnotation(LMTouchActionTypeStrokeEnded);
  finish();
}

void LMMarkupTouchMakerView::scrapTap() {
  // A tap leaves a dot among the drawn strokes and keeps the surface open, as finish() is not
  // called.
  endCurrentStroke(false);
  postModifingAnnotation(LMTouchActionTypeStrokeEnded);
}

void LMMarkupTouchMakerView::polygonCommit() {
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  // Half the border lies outside the outline, so the frame grows by that much on each side. The
  // points must be cleared only after addMarkup, since the record is filled from them.
  p->setFrame(outsetBy(p->frame(), pageBorderWidth() / 2));
  if (p->polygonCount() > 2) p->setPaths({currentPathPoints_});
  addMarkup();
  currentPathPoints_.clear();
}

void LMMarkupTouchMakerView::lineCommit() {
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  p->setPaths({{toPageViewPoint(startPt_), toPageViewPoint(lastPt_)}});
  // A line's frame holds the line with its endings: left as it was, the
  // saved annotation's rectangle would not cover what it draws.
  if (p->kind() == LMAnnotKind::Line) p->setFrame(outsetBy(path_.bounds(), pageBorderWidth() / 2));
  addMarkup();
  if (p->kind() == LMAnnotKind::Measure) {
    removeCurrentLayer();
    createHiddenShow();
  }
}

void LMMarkupTouchMakerView::boxCommit() {
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  // The outset also standardises a box dragged up or left.
  p->setFrame(outsetBy(p->frame(), pageBorderWidth() / 2));
  addMarkup();
}

//----- text markup, free text, stamps, notes

void LMMarkupTouchMakerView::textMarkupMove(const UITouch *touch) {
  textSelection_->setPt2(lastPt_);
  std::shared_ptr<LMPage> pg = page();
  // The page fills the selection from its two points. If it finds no text there, the last good
  // highlight and carets stay on show.
  if (pg && pg->textCaret(textSelection_).value_or(false)) {
    if (currentPathLayer_) currentPathLayer_->setPath(textSelection_->path().value_or(plat::Path{}));
    if (currentTextSelectionLayer_)
      currentTextSelectionLayer_->setPath(textSelection_->pathCaret().value_or(plat::Path{}));
  }
  postModifingAnnotation(LMTouchActionTypeChanged);
  if (std::shared_ptr<LMMagnifierView> m = magnifier(); m && touch) {
    const std::optional<plat::Path> &end = textSelection_->pathEndCaret();
    std::shared_ptr<LMPageView> pv = pageView();
    m->move(*touch, pv.get(), end ? end->bounds() : plat::Rect{});
  }
}

void LMMarkupTouchMakerView::textMarkupDragEnd() {
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  p->setStartCaret(textSelection_->startCaret());
  p->setEndCaret(textSelection_->endCaret());
  // A drag that selected no usable text adds no annotation.
  if (!p->isValiedCaret()) return;
  std::shared_ptr<LMAnnotation> a = addMarkup();
  if (!a) return; // nothing was added: nothing to announce
  a->syncContents(a->getAreaText());
  if (p->kind() == LMAnnotKind::Highlight) postNotification(lmnote::kDisplayAddedHighlightMarkupAnnotationParam, p);
}

void LMMarkupTouchMakerView::textMarkupTap() {
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  std::shared_ptr<LMPage> pg = page();
  // A tap gives the selection one place instead of a range, so text picking is switched on for the
  // page's search.
  textSelection_->setPt2(lastPt_);
  textSelection_->setTextPick(true);
  if (!pg || !pg->textCaret(textSelection_).value_or(false)) {
    textSelection_->setTextPick(false);
    return;
  }
  const plat::Point start = textSelection_->startCaret(), end = textSelection_->endCaret();
  p->setStartCaret(start);
  p->setEndCaret(end);
  if (textSelection_->pageNo() == lastHighlightedPage_) {
    if (start == lastHighlightedStartCaret && end == lastHighlightedEndCaret) return;
    if (start.x > lastHighlightedStartCaret.x && lastHighlightedEndCaret.x > end.x) return;
  }
  if (p->isValiedCaret()) {
    if (std::shared_ptr<LMAnnotation> a = addMarkup()) {
      a->syncContents(a->getAreaText());
      if (p->kind() == LMAnnotKind::Highlight) {
        // The new annotation's nm is written into the record before the post, so that a receiver
        // finds it there.
        p->setNm(a->nm());
        postNotification(lmnote::kDisplayAddedHighlightMarkupAnnotationParam, p);
      }
    }
  }
  // Remembered for the comparison above, which keeps a repeated tap with the same carets from
  // adding the same markup twice.
  lastHighlightedPage_ = textSelection_->pageNo();
  lastHighlightedStartCaret = start;
  lastHighlightedEndCaret = end;
  lastHighlightedColor = textSelection_->color();
  textSelection_->setTextPick(false);
}

void LMMarkupTouchMakerView::freeTextMove() {
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  // A typewriter text was already added at touch down with the page as its frame; going on would
  // overwrite that frame.
  if (p->typeWriter()) return;
  const plat::Rect box = dragBox(startPt_, lastPt_);
  p->setFrame(box);
  UIBezierPath shape;
  shape.addRect(box.standardized());
  if (currentPathLayer_) currentPathLayer_->setPath(shape);
  postModifingAnnotation(LMTouchActionTypeBoxChanged);
}

void LMMarkupTouchMakerView::freeTextDragEnd() {
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  if (p->typeWriter()) return;
  p->setFrame(outsetBy(p->frame(), pageBorderWidth() / 2));
  if (std::shared_ptr<LMAnnotation> a = addMarkup()) {
    // The text was added just above, so its view can be asked to open the editor at once. If it
    // has no view yet, the annotation stays without an editor.
    if (std::shared_ptr<LMAnnotationView> v = LMAnnotationView::viewOf(a)) v->inputText({0, 0});
  }
}

void LMMarkupTouchMakerView::stampMove() {
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  const plat::Rect box = dragBox(startPt_, lastPt_);
  p->setFrame(box);
  if (!currentImageLayer_) return;
  // A layer needs a positive size, so it gets the standardised box while the record keeps the
  // drag's signs until boxCommit.
  currentImageLayer_->setFrame(box.standardized());
  // The image is set on the first move only; after that the layer is merely resized.
  if (!currentImageLayer_->contents() && p->image()) currentImageLayer_->setContents(p->image());
  UIBezierPath frame;
  frame.addRect(currentImageLayer_->bounds());
  currentImageLayer_->setPath(frame);
  postModifingAnnotation(LMTouchActionTypeBoxChanged);
}

void LMMarkupTouchMakerView::noteTap(const UITouch *touch) {
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  // The note's frame is a marker of one unit in the zoomed view: at a zoom of 2 its sides are 0.5.
  // No annotation is added here; the posted tap carries the record.
  const double unit = 1 / sourceZoom();
  p->setFrame({lastPt_.x, lastPt_.y, unit, unit});
  p->setPageNo(pageNumber());
  std::shared_ptr<LMPageView> pv = pageView();
  const plat::Point q = touch && pv ? touch->locationInView(pv.get()) : lastPt_;
  postNotification(lmnote::kPageViewOneTap, pageRecord(q, LMGestureTypeTap));
}

//----- eraser

void LMMarkupTouchMakerView::eraserMove(plat::Point at) {
  std::shared_ptr<LMPageView> pv = pageView();
  std::shared_ptr<LMMarkupAnnotationParam> p = param();
  if (!pv || !p) return;
  const plat::Point q = convertPointToView(at, pv.get());
  // Receives the index of the stroke that was hit, which removeStroke needs below.
  int k = -1;
  double hitSize = p->borderWidth();
  if (!std::isfinite(hitSize) || hitSize < 0) hitSize = 0;
  std::shared_ptr<LMAnnotation> h = pv->hitTestMarkupAnnotation(q, &k, hitSize);
  if (!h) {
    postErasingAnnotation();
    return;
  }
  // User properties, when given, choose what may be erased: one pair equal in key and value is
  // enough, and the type list is then not consulted. Without them every type can be erased except
  // those listed in fillterTypes.
  if (!p->eraserUserProperties().empty()) {
    const std::map<std::string, plat::Value> mine = h->userProperties();
    bool matches = false;
    for (const auto &[key, value] : p->eraserUserProperties()) {
      auto it = mine.find(key);
      if (it != mine.end() && it->second == value) {
        matches = true;
        break;
      }
    }
    if (!matches) return;
  } else {
    const std::vector<std::string> &kept = p->fillterTypes();
    if (std::find(kept.begin(), kept.end(), h->type()) != kept.end()) return;
  }
  std::shared_ptr<LMMarkupTouchMakerCallbacks> m = maker();
  if (h->kind() == LMAnnotKind::Ink) {
    const std::optional<LMAnnotation::PathList> strokes = h->pathList();
    const std::size_t count = strokes ? strokes->size() : 0;
    // Removing the last stroke removes what the ink consists of, so the host is asked for a
    // removal; with more strokes left it is asked for a change. A callback that is not set counts
    // as consent.
    if (count <= 1) {
      if (!m || !m->willRemoveAnnotation || m->willRemoveAnnotation(h)) {
        h->removeStroke(k, p->strokeAdd());
      } else {
        postErasingAnnotation();
      }
    } else if (!m || !m->willModifiedAnnotation || m->willModifiedAnnotation(h)) {
      h->removeStroke(k, p->strokeAdd());
      postModifingAnnotation(LMTouchActionTypeStrokeErased);
    }
    return;
  }
  if (!m || !m->willRemoveAnnotation || m->willRemoveAnnotation(h)) {
    h->removeFromPage(false);
  } else {
    postErasingAnnotation();
  }
}
