// The markup decorator's display path, line endings, cloud border, shape
// layer and measure label.
#include <cmath>
#include <numbers>

#include "Lib/Control/Decorator/CenterTextLayer.h"
#include "Lib/Control/Decorator/LMMarkupDecorator.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Util/LMPathUtil.h"
#include "Lib/View/Annotation/LMLabel.h"
#include "Lib/View/Annotation/LMMarkupTouchMakerView.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMPageView.h"
#include "platform/base/Log.h"
#include "platform/layer/ShapeLayer.h"

namespace {

// A point list without the points that are no numbers, cut at the limit.
std::vector<plat::Point> markupUsable(const std::vector<plat::Point> &list) {
  std::vector<plat::Point> out;
  // Reserving the smaller of the two counts keeps an oversized list from claiming room for points
  // that would be cut anyway.
  out.reserve(std::min(list.size(), LMMarkupDecorator::maxListPoints));
  for (const plat::Point &p : list) {
    // The limit counts kept points, so skipped ones do not use up room.
    if (out.size() >= LMMarkupDecorator::maxListPoints) break;
    if (p.isFinite()) out.push_back(p);
  }
  return out;
}

// Kinds whose shape layer draws round caps and joins.
bool markupRoundType(LMAnnotKind kind) {
  switch (kind) {
  case LMAnnotKind::Line:
  case LMAnnotKind::Ink:
  case LMAnnotKind::Measure:
  case LMAnnotKind::Polygon: return true;
  default: return false;
  }
}

} // namespace

//----- display path

void LMMarkupDecorator::initialPath() {
  // Rebuilds strokes_ and path_ from what the annotation stores, which is why finished() calls it
  // after a commit. If the annotation is gone, strokes_ is emptied but path_ keeps its last value.
  strokes_.clear();
  std::shared_ptr<LMAnnotation> a = annotation();
  if (!a) return;
  const LMAnnotKind kind = a->kind();
  // The length is kept for updateMeasureLabel(). The standard annotation is left out because its
  // label is made without a distance.
  if (!a->isStandard() && kind == LMAnnotKind::Measure) {
    const double d = a->lineDistance();
    measureDistance_ = std::isfinite(d) ? d : 0;
  }
  const LMAnnotation::PathList lists = a->pathList().value_or(LMAnnotation::PathList{});
  if (a->isTextSelectionPath()) {
    for (const std::vector<plat::Point> &raw : lists) {
      const std::vector<plat::Point> list = markupUsable(raw);
      // Four points make one quad, and a remainder of fewer than four is ignored. A list of 10
      // points gives quads at k = 0 and k = 4 and leaves points 8 and 9 unused. The quads go to
      // strokes_ alone; path_ is built separately below.
      for (std::size_t k = 0; k + 4 <= list.size(); k += 4) {
        UIBezierPath quad;
        quad.moveTo(list[k]);
        quad.lineTo(list[k + 1]);
        // Index 3 comes before 2 because the corners are taken row by row. With (0,0), (4,0),
        // (0,2), (4,2) this order walks round the rectangle, while 0, 1, 2, 3 would cross itself.
        quad.lineTo(list[k + 3]);
        quad.lineTo(list[k + 2]);
        quad.lineTo(list[k]);
        quad.close();
        strokes_.push_back(std::move(quad));
      }
    }
  }
  // The path must exist before the lists are walked, since drawMappedList() returns without
  // drawing when it is unset.
  path_ = UIBezierPath{};
  // With no stored lists the bounds supply the shape: two diagonals for an X mark, otherwise a
  // rectangle. Ink without strokes stays empty, so no box appears around it.
  if (lists.empty()) {
    const plat::Rect r = a->getBounds();
    if (a->isMarkX()) {
      path_->moveTo({r.minX(), r.minY()});
      path_->lineTo({r.maxX(), r.maxY()});
      path_->moveTo({r.minX(), r.maxY()});
      path_->lineTo({r.maxX(), r.minY()});
    } else if (kind != LMAnnotKind::Ink) {
      path_->addRect(r);
    }
    return;
  }
  for (const std::vector<plat::Point> &raw : lists) {
    const std::vector<plat::Point> list = markupUsable(raw);
    if (a->isRectanglePath()) {
      // A box needs two opposite corners. With fewer usable points path_ stays empty.
      if (list.size() < 2) return;
      const plat::Point p0 = list[0], p1 = list[1];
      if (kind == LMAnnotKind::Circle) {
        // The rectangle starts at p1.x and p0.y, with signed sizes. For p0 = (90, 10) and p1 =
        // (10, 60) it is x 10, y 10, width 80, height 50.
        path_->addEllipse({p1.x, p0.y, p0.x - p1.x, p1.y - p0.y});
      } else {
        path_->moveTo(p0);
        path_->lineTo({p1.x, p0.y});
        path_->lineTo(p1);
        path_->lineTo({p0.x, p1.y});
        path_->lineTo(p0);
        path_->close();
      }
      // Only the first list of a box kind counts.
      return;
    }
    if (list.empty()) continue;
    drawMappedList(list, false);
  }
}

// Builds one sub-path from points already in page-view space, with its
// closing and line endings: ink smoothed by quadratic pieces through the
// midpoints, other kinds a polyline. The display path (resize false) and
// the move step put the head's shape behind a non-empty tail name and the
// tail's behind a non-empty head name; the resize step guards each by its
// own name.
void LMMarkupDecorator::drawMappedList(const std::vector<plat::Point> &list, bool resize) {
  // The front and back points are read right after this check, so an empty list has to be turned
  // away here.
  std::shared_ptr<LMAnnotation> a = annotation();
  if (!a || list.empty() || !path_) return;
  const LMAnnotKind kind = a->kind();
  const plat::Point F = list.front(), L = list.back();
  UIBezierPath sub;
  if (kind == LMAnnotKind::Ink) {
    // A sliding window of up to four points. When the fourth arrives, a curve is drawn from the
    // first, with the second as control point, to the midpoint of the second and fourth. For
    // (0,0), (4,8), (9,9), (12,4) it ends at (8,6), and that midpoint takes the slot of the third
    // point.
    plat::Point s[4];
    int c = 0;
    for (const plat::Point &q : list) {
      if (c == 0) {
        s[0] = q;
      } else {
        s[c] = q;
        if (c == 3) {
          sub.moveTo(s[0]);
          s[2] = {(s[1].x + s[3].x) / 2, (s[1].y + s[3].y) / 2};
          sub.quadTo(s[2], s[1]);
          // The midpoint starts the next curve and the fourth point becomes its control, so
          // neighbouring curves join. With c set to 1 and then raised to 2, two more points
          // complete a curve: the 6th, the 8th and so on.
          s[0] = s[2];
          s[1] = s[3];
          c = 1;
        }
      }
      ++c;
    }
    // Up to three points never complete a curve, so no start has been set yet. The line to L then
    // also covers points still waiting in the window of a longer list.
    if (list.size() <= 3) sub.moveTo(F);
    sub.lineTo(L);
  } else {
    sub.moveTo(F);
    for (std::size_t i = 1; i < list.size(); ++i) sub.lineTo(list[i]);
    if (kind == LMAnnotKind::Polygon) sub.lineTo(F);
  }
  // The copy in strokes_ is taken before the endings are added, so it holds the bare line, while
  // path_ also carries the arrow, square or circle.
  strokes_.push_back(sub);
  path_->append(sub);
  const bool headShown = resize ? !a->head().empty() : !a->tail().empty();
  const bool tailShown = resize ? !a->tail().empty() : !a->head().empty();
  if (headShown) appendEnding(a->head(), F, L);
  if (tailShown) appendEnding(a->tail(), L, F);
}

// Here t is the end that gets the shape and s the opposite one. Square and circle are given t
// alone, while the arrow gets both points. An empty or unlisted name adds nothing.
void LMMarkupDecorator::appendEnding(const std::string &name, plat::Point s, plat::Point t) {
  if (name == "OpenArrow") {
    setPathArrowLastPt(s, t);
  } else if (name == "Square") {
    setPathSquareLastPt(s, t);
  } else if (name == "Circle") {
    setPathCircleLastPt(s, t);
  } else if (name == "Redact") {
    setPathRedactLastPt(s, t);
  }
}

namespace {

// A missing annotation or a width that is no number counts as 0, so the ending helpers are not
// handed NaN.
double markupBorderWidth(const std::shared_ptr<LMAnnotation> &a) {
  const double w = a ? a->pageBorderWidth() : 0;
  return std::isfinite(w) ? w : 0;
}

} // namespace

void LMMarkupDecorator::setPathArrowLastPt(plat::Point s, plat::Point t) {
  if (!path_) path_ = UIBezierPath{};
  LMMarkupTouchMakerView::appendArrowEnding(*path_, s, t, markupBorderWidth(annotation()));
}

void LMMarkupDecorator::setPathSquareLastPt(plat::Point, plat::Point t) {
  if (!path_) path_ = UIBezierPath{};
  LMMarkupTouchMakerView::appendSquareEnding(*path_, t, markupBorderWidth(annotation()));
}

void LMMarkupDecorator::setPathCircleLastPt(plat::Point, plat::Point t) {
  if (!path_) path_ = UIBezierPath{};
  LMMarkupTouchMakerView::appendCircleEnding(*path_, t, markupBorderWidth(annotation()));
}

//----- cloud border

bool LMMarkupDecorator::drawCloudyToPath(const UIBezierPath &source, UIBezierPath &target) {
  // Replaces target with arcs and returns true. On the false returns target is not assigned, so
  // drawInContext(), which ignores the result, goes on with the plain border.
  std::shared_ptr<LMAnnotation> a = annotation();
  if (!a) return false;
  const double d = a->borderEffectIntensity() * cloudSpacingPerIntensity;
  // An intensity below 1/8 (or no number) gives no arcs: the shape keeps its
  // plain border rather than vanishing.
  if (!std::isfinite(d) || d < 1) return false;
  const LMAnnotKind kind = a->kind();
  UIBezierPath cloud;
  if (kind == LMAnnotKind::Line || kind == LMAnnotKind::Circle) {
    // Line and circle are sampled from target, the square from the bounds of source. Both describe
    // the same shape when target starts as a copy of source, as in drawInContext().
    std::optional<LMPathUtil::Points> pts = LMPathUtil::getPointsDistance(target, d);
    if (!pts || pts->size() < 2) return false;
    // Each neighbouring pair is joined by one arc, so 5 points give 4 arcs.
    for (std::size_t i = 0; i + 1 < pts->size(); ++i) LMPathUtil::arcPathP1P2(cloud, (*pts)[i], (*pts)[i + 1]);
  } else if (kind == LMAnnotKind::Square) {
    const plat::Rect r = source.bounds();
    // The first corner is repeated at the end so that the fourth side can also be read as
    // corners[i] to corners[i + 1].
    const plat::Point corners[5] = {
        {r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.maxX(), r.maxY()}, {r.minX(), r.maxY()}, {r.minX(), r.minY()}};
    bool any = false;
    for (int i = 0; i < 4; ++i) {
      UIBezierPath side;
      side.moveTo(corners[i]);
      side.lineTo(corners[i + 1]);
      std::optional<LMPathUtil::Points> pts = LMPathUtil::getPointsDistance(side, d);
      // A side that yields fewer than two points is skipped, and the method fails only when no
      // side gave an arc. Sampling each side by itself keeps its spacing independent of the side
      // before.
      if (!pts || pts->size() < 2) continue;
      for (std::size_t k = 0; k + 1 < pts->size(); ++k) LMPathUtil::arcPathP1P2(cloud, (*pts)[k], (*pts)[k + 1]);
      any = true;
    }
    if (!any) return false;
  } else {
    return false;
  }
  target = std::move(cloud);
  return true;
}

//----- drawing

void LMMarkupDecorator::drawInContext(plat::GraphicsContext *ctx, const plat::Rect &b) {
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<LMAnnotationView> v = view();
  if (!a || !v) return;
  if (path_) {
    // A background annotation is painted by the page view's tiles, so the area under the frame is
    // marked for redraw and neither the shape layer nor the text is touched.
    if (a->isBackgroundLayer()) {
      if (auto *pv = dynamic_cast<LMPageView *>(v->superview())) pv->setNeedsDisplayTileInRect(v->frame());
      return;
    }
    // Each draw starts from a fresh copy, so the cloud can replace drawPath_ while path_ keeps the
    // plain shape for the next draw.
    drawPath_ = *path_;
    const bool cloudy = a->borderWidthAble() && a->borderStyle() == 6;
    // Frame, caps, joins and dash pattern are set once, when the layer is made. Transform,
    // colours, width and path are set again on each draw below.
    if (!layer_) {
      layer_ = plat::ShapeLayer::create();
      layer_->setMasksToBounds(false);
      layer_->setFrame(v->layer()->bounds());
      if (markupRoundType(a->kind())) {
        layer_->setLineCap(plat::LineCap::Round);
        layer_->setLineJoin(plat::LineJoin::Round);
      }
      if (a->borderWidthAble() && !a->lineDashPattern().empty()) layer_->setLineDashPattern(a->lineDashPattern());
      v->layer()->addSublayer(layer_);
    }
    if (cloudy) drawCloudyToPath(*path_, *drawPath_);
    // This has to follow the assignment of drawPath_, whose first points give the label its angle.
    if (a->kind() == LMAnnotKind::Measure) updateMeasureLabel();
    // The path is in page-view coordinates but the layer sits inside the annotation view, so the
    // view's origin is subtracted. With the origin at (100, 50), a path point (120, 80) lands at
    // (20, 30).
    const plat::Point o = v->convertPointToView(v->bounds().origin, v->superview());
    layer_->setTransform(plat::AffineTransform::translation(-o.x, -o.y));
    layer_->setFillColor(a->fillColorAble() ? a->getFillColor() : plat::Color::clear());
    if (a->borderWidthAble() && a->borderColor()) {
      layer_->setStrokeColor(*a->borderColor());
      const double w = a->pageBorderWidth();
      // A negative width or one that is no number leaves the layer's former width in place.
      if (std::isfinite(w) && w >= 0) layer_->setLineWidth(w);
    } else {
      layer_->setStrokeColor(plat::Color::clear());
    }
    layer_->setPath(*drawPath_);
  }
  if (!a->fontSizeAble()) return;
  std::shared_ptr<LMLabel> label = v->label();
  // While the editor is showing, the label is hidden and the text is not drawn, or the same text
  // would appear twice.
  if (std::shared_ptr<UITextView> e = textField(); e && !e->isHidden()) {
    if (label) label->setHidden(true);
    return;
  }
  if (label && label->isHidden()) label->setHidden(false);
  v->drawMultiTextInContext(ctx, b);
}

void LMMarkupDecorator::updateMeasureLabel() {
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<LMAnnotationView> v = view();
  if (!a || !v) return;
  std::optional<std::string> text;
  if (a->isStandard()) {
    text = a->measureText(0, 0);
  } else {
    std::shared_ptr<LMPage> page = a->page();
    std::shared_ptr<LMDocument> d = page ? page->doc() : doc();
    std::shared_ptr<LMAnnotation> m = d ? d->standardMeatureAnnot() : nullptr;
    // The ratio is real length per unit of drawn length: a standard value of 5 over a line of 100
    // gives 0.05. A line of length 0 gives infinity or NaN, and both fail the test below.
    const double ratio = m ? m->standardValue() / m->lineDistance() : NAN;
    // Without a calibration (or with one of no length) there is no scale:
    // no label rather than a number made of nothing.
    if (std::isfinite(ratio) && std::isfinite(measureDistance_)) {
      text = a->measureText(ratio, measureDistance_);
      plat::log::printf(plat::LogLevel::Debug, "labelText = %s", text->c_str());
    }
  }
  if (!textView_) {
    textView_ = std::make_shared<CenterTextView>();
    textView_->setUserInteractionEnabled(false);
    textView_->setBackgroundColor(plat::Color::clear());
    textLayer_ = textView_->textLayer();
    textLayer_->setMasksToBounds(false);
    textLayer_->setFont(plat::Font::named("Helvetica-Bold", 12));
    textLayer_->setAlignmentMode(plat::TextLayer::Alignment::Center);
    textLayer_->setForegroundColor(a->fontColor().value_or(plat::Color::black()));
    v->addSubview(textView_);
    textLayer_->setContentsScale(labelContentsScale);
  }
  // Dividing by the zoom turns size 12 at zoom 2 into 6. A zero zoom would give infinity, which
  // becomes 0.
  double fs = a->fontSize() / sourceZoom();
  if (!std::isfinite(fs) || fs < 0) fs = 0;
  const plat::Rect vb = v->bounds();
  // The label reaches one font size beyond the view on each side: bounds of 100 by 20 with fs 6
  // give a frame at (-6, -6) of 112 by 32.
  textView_->setFrame({vb.origin.x - fs, vb.origin.y - fs, vb.size.width + 2 * fs, vb.size.height + 2 * fs});
  std::vector<plat::Point> ends;
  // The first two end points found set the text's direction. From (0,0) to (10,10) the angle is 45
  // degrees; with fewer than two points the previous rotation stays.
  for (const plat::PathElement &e : drawPath_ ? drawPath_->elements() : std::vector<plat::PathElement>{}) {
    if (e.type == plat::PathElement::Type::MoveTo || e.type == plat::PathElement::Type::LineTo)
      ends.push_back(e.points[0]);
    else if (e.type == plat::PathElement::Type::CurveTo) ends.push_back(e.points[2]);
    if (ends.size() >= 2) break;
  }
  if (ends.size() >= 2)
    textLayer_->setRotate(std::atan2(ends[1].y - ends[0].y, ends[1].x - ends[0].x) * 180 / std::numbers::pi);
  textLayer_->setFontSize(fs);
  // Without a text an empty string is set, so a label from an earlier draw does not linger.
  textLayer_->setString(text.value_or(std::string()));
  textLayer_->setContents(nullptr);
  textLayer_->setNeedsDisplay();
}
