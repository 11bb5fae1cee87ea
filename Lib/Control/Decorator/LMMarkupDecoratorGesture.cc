// The markup decorator's editing gestures on the selected annotation: a
// drag moves it, a frame handle resizes it, the rotation handle turns a
// polygon. Steps change only the preview; the touch-up commits once.
#include <cmath>
#include <numbers>

#include "Lib/Control/Decorator/LMMarkupDecorator.h"
#include "Lib/Control/Decorator/TrackerView.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMScrollView.h"
#include "Lib/View/Text/LMMagnifierView.h"
#include "platform/layer/ShapeLayer.h"

namespace {

// The markup drawn from its frame alone (an X mark, a free text's box), into
// path; false for markup drawn from its points.
bool markupFrameOnlyPath(const LMAnnotation &a, plat::Rect F, UIBezierPath &path) {
  // Both diagonals of the frame, as two separate pieces. Returning true tells the step to leave
  // the point lists alone, since the frame already gives the whole shape.
  if (a.isMarkX()) {
    path.moveTo({F.minX(), F.minY()});
    path.lineTo({F.maxX(), F.maxY()});
    path.moveTo({F.minX(), F.maxY()});
    path.lineTo({F.maxX(), F.minY()});
    return true;
  }
  // Typewriter text is left out; the gesture handlers turn it away before any step.
  if (a.kind() == LMAnnotKind::FreeText && !a.typeWriter()) {
    path.addRect(F);
    return true;
  }
  return false;
}

// The action codes of the host's reports.
constexpr unsigned long markupActionMoved = 8;
constexpr unsigned long markupActionResized = 9;
constexpr unsigned long markupActionRotated = 10;

// Translate by -c, rotate by degrees, translate back.
plat::AffineTransform markupRotationAbout(plat::Point c, double degrees) {
  // The order matters, as the rotation turns about the origin. With c at (10, 10), the point (20,
  // 10) is first taken to (10, 0), turned there and shifted back; c itself stays in place.
  return plat::AffineTransform::translation(-c.x, -c.y)
      .then(plat::AffineTransform::rotation(degrees * std::numbers::pi / 180))
      .then(plat::AffineTransform::translation(c.x, c.y));
}

// The scale of one axis from the frame at touch-down to the current one; a
// frame of no size (or no number) on that axis leaves it unscaled.
double markupAxisScale(double now, double start) {
  // 150 over 100 gives 1.5. A start of 0 gives infinity, or NaN for 0 over 0, and both become 1,
  // so a perfectly flat line keeps finite coordinates.
  const double s = now / start;
  return std::isfinite(s) ? s : 1.0;
}

// q mapped from the frame at touch-down into the frame v.
plat::Point markupMapped(plat::Point q, const plat::Rect &start, const plat::Rect &v) {
  // Expects q within the start frame, because its offset from the origin is taken without sign. On
  // one axis, a start at 100 with width 50 and a v at 100 with width 100 take q = 125 to 25 * 2 +
  // 100 = 150.
  return {std::fabs(q.x - start.origin.x) * markupAxisScale(v.size.width, start.size.width) + v.origin.x,
          std::fabs(q.y - start.origin.y) * markupAxisScale(v.size.height, start.size.height) + v.origin.y};
}

// A set of two or more touches yields null, so the begin and move handlers ignore it.
const UITouch *markupOnlyTouch(const UITouchSet &touches) { return touches.size() == 1 ? touches.front() : nullptr; }

} // namespace

// Takes a point in the annotation view's own coordinates, unlike the page coordinates used by the
// steps. The hit distance is worked out first because this may run before any hit test has done
// so.
void LMMarkupDecorator::touchPoint(plat::Point inView) {
  initialHitMaxDistance();
  if (std::shared_ptr<TrackerView> t = trackerView()) t->touchPointHitSize(inView, hitMaxDistance_);
}

void LMMarkupDecorator::touchesBegan(const UITouchSet &touches, const plat::Event *) {
  const UITouch *touch = markupOnlyTouch(touches);
  std::shared_ptr<LMAnnotationView> v = view();
  if (!touch || displayStroking_ || !v) return;
  const plat::Point p = touch->locationInView(v.get());
  // Set even when the annotation is not selected; touchesMoved and touchesEnded repeat the
  // selection test for themselves.
  touchesBegan_ = true;
  // With clipping on, a preview reaching past the view's edge would be cut off.
  if (v->clipsToBounds()) v->setClipsToBounds(false);
  // The touch point and frame at touch-down are the fixed base of the gesture. Resize and move
  // steps measure from them and not from the previous step, so rounding does not build up.
  startPt_ = touch->locationInView(v->superview());
  startLocation_ = v->frame();
  std::shared_ptr<TrackerView> t = trackerView();
  // Forgets the handle of the previous gesture, which resizeFrameDptFrame would otherwise still
  // read if no new one is found.
  if (t) t->setTouchPoint(TrackerView::touchPointNone);
  std::shared_ptr<LMAnnotation> a = annotation();
  if (!a || !a->isMarkup() || a->typeWriter() || !isSelected() || !t) return;
  if (a->isResizeAble()) touchPoint(p);
  t->initTouch();
  if (!t->isAble()) return;
  // Each gesture starts from the stored lists and from no offset or turn:
  // a gesture without steps commits what is stored.
  paths_ = a->pathList();
  lastDeltaPt_ = {0, 0};
  firstDirectionRadian_ = lastDirectionRadian_ = 0;
  if (t->isMoveAble() && v->superview() && LMMagnifierView::hasMagnifier(v.get(), v->superview())) {
    // The loupe follows the page view, which its owner holds.
    std::shared_ptr<plat::View> page = v->superview()->shared_from_this();
    // Held weakly; touchesEnded closes it.
    magnifier_ = LMMagnifierView::begin(page);
  }
}

void LMMarkupDecorator::touchesMoved(const UITouchSet &touches, const plat::Event *) {
  const UITouch *touch = markupOnlyTouch(touches);
  std::shared_ptr<LMAnnotationView> v = view();
  if (!touch || displayStroking_ || !touchesBegan_ || !v) return;
  const plat::Point pt = touch->locationInView(v->superview());
  // A NaN or infinite coordinate would spread into the frame and from there into the committed
  // points.
  if (!pt.isFinite()) return;
  // Movement under one unit at the current zoom is taken as jitter: at zoom 4 the limit is 0.25
  // points. It is measured from touch-down, so coming back that close to the start during a drag
  // leaves the last step standing.
  if (std::hypot(pt.x - startPt_.x, pt.y - startPt_.y) < 1 / sourceZoom()) return;
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<TrackerView> t = trackerView();
  if (!a || !a->isMarkup() || a->typeWriter() || !isSelected() || !t) return;
  // touchesEndedCommit asks in the same order, rotate, resize, move; the two must agree, or a
  // gesture would be previewed as one thing and stored as another.
  if (t->isRotateAble()) {
    rotateStep(pt);
  } else if (t->isResizeAble()) {
    resizeStep(pt);
  } else if (t->isMoveAble()) {
    moveStep(pt, *touch);
  }
}

void LMMarkupDecorator::rotateStep(plat::Point pt) {
  std::shared_ptr<TrackerView> t = trackerView();
  std::shared_ptr<LMAnnotation> a = annotation();
  // The angle, in degrees, of the line from the finger to the touch-down point.
  const double angle = std::atan2(startPt_.y - pt.y, startPt_.x - pt.x) * 180 / std::numbers::pi;
  // The first step only records the reference angle. Turning by it would make the shape jump,
  // since it reflects where the finger happened to go first.
  if (t->doFirstDirection()) {
    lastDirectionRadian_ = angle;
    firstDirectionRadian_ = lastDirectionRadian_;
    t->setDoFirstDirection(false);
    return;
  }
  std::shared_ptr<plat::ShapeLayer> trackerLayer = t->trackerLayer();
  UIBezierPath tp = trackerLayer ? trackerLayer->path() : UIBezierPath{};
  // Crossing the 180 degree mark does no harm. From startPt_ (50, 50), a finger at (60, 50) gives
  // 180 and one at (50, 60) gives -90; the difference of -270 is the same turn as 90.
  const double delta = angle - lastDirectionRadian_;
  const plat::Point c = getCentroid();
  // A polygon without a usable point has no centre to turn about.
  if (!c.isFinite()) return;
  if (!path_) path_ = UIBezierPath{};
  // Only here does a step build on the previous preview, so just the increment is applied. paths_
  // keeps the unturned points, and the commit applies the sum of the increments to them.
  path_->transform(markupRotationAbout(c, delta));
  const plat::Rect tf = t->frame();
  // The tracker's path is in its own coordinates, so the centre is moved by the frame's origin: a
  // centre of (120, 80) with a tracker at (100, 50) becomes (20, 30).
  tp.transform(markupRotationAbout({c.x - tf.origin.x, c.y - tf.origin.y}, delta));
  if (layer_) layer_->setPath(*path_);
  // Holds degrees, whatever the name says; markupRotationAbout converts them.
  lastDirectionRadian_ = angle;
  if (trackerLayer) trackerLayer->setPath(tp);
  t->initColor();
  if (std::shared_ptr<LMAnnotationView> v = view())
    if (std::shared_ptr<LMScrollView> s = v->scrollView()) s->postModifingAnnotation(markupActionRotated, pt, a);
}

void LMMarkupDecorator::resizeStep(plat::Point pt) {
  std::shared_ptr<LMAnnotationView> v = view();
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<TrackerView> t = trackerView();
  // The preview is rebuilt from paths_ at each step, so what the last step drew must go first.
  path_ = UIBezierPath{};
  strokes_.clear();
  plat::Point d{0, 0};
  // Also sets isTop_ and isLeft_, which the rectangle branch below reads, so it has to run before
  // the loop.
  const plat::Rect F = resizeFrameDptFrame(pt, &d, startLocation_);
  const plat::Rect V = v->frame();
  const LMAnnotKind kind = a->kind();
  if (!markupFrameOnlyPath(*a, F, *path_) && paths_) {
    for (const std::vector<plat::Point> &list : *paths_) {
      if (a->isRectanglePath()) {
        if (list.size() < 2) break;
        const plat::Point p0 = list[0], p1 = list[1];
        // The two stored corners may come in any order. (10, 40) and (30, 10) give origin (10, 10)
        // and size 20 by 30; growing by (5, 5) from the top left handle gives (5, 5) and 25 by 35.
        plat::Point o{std::fmin(p0.x, p1.x), std::fmin(p0.y, p1.y)};
        plat::Size size{std::fabs(p0.x - p1.x), std::fabs(p0.y - p1.y)};
        if (isLeft_) o.x -= d.x;
        if (isTop_) o.y -= d.y;
        size.width += d.x;
        size.height += d.y;
        if (kind == LMAnnotKind::Circle) {
          path_->addEllipse({o.x, o.y, size.width, size.height});
        } else {
          path_->addRect({o.x, o.y, size.width, size.height});
        }
        // A rectangle or ellipse is defined by its first list alone.
        break;
      }
      // An empty list has no front or back point, which the measure code below needs.
      if (list.empty()) continue;
      std::vector<plat::Point> mapped;
      mapped.reserve(std::min(list.size(), maxListPoints));
      for (const plat::Point &q : list) {
        // The cut applies to the preview; touchesEndedCommit maps the list in full.
        if (mapped.size() >= maxListPoints) break;
        mapped.push_back(markupMapped(q, startLocation_, V));
      }
      drawMappedList(mapped, true);
      if (!a->isStandard() && kind == LMAnnotKind::Measure)
        measureDistance_ = std::hypot(mapped.back().x - mapped.front().x, mapped.back().y - mapped.front().y);
    }
  }
  v->setFrame(F);
  t->drawPath(*path_, startPt_);
  v->display();
  // The commit applies this last change to the stored corners, so it must match the frame just
  // set.
  lastDeltaPt_ = d;
  if (std::shared_ptr<LMScrollView> s = v->scrollView()) s->postModifingAnnotation(markupActionResized, pt, a);
}

void LMMarkupDecorator::moveStep(plat::Point pt, const UITouch &touch) {
  std::shared_ptr<LMAnnotationView> v = view();
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<TrackerView> t = trackerView();
  path_ = UIBezierPath{};
  strokes_.clear();
  // Total offset since touch-down. From (120, 110) to (150, 105) it is (30, -5), which takes a
  // frame that began at (100, 100) to (130, 95).
  const plat::Point delta{pt.x - startPt_.x, pt.y - startPt_.y};
  const plat::Rect F{startLocation_.origin.x + delta.x, startLocation_.origin.y + delta.y, startLocation_.size.width,
                     startLocation_.size.height};
  const plat::Rect V = v->frame();
  const LMAnnotKind kind = a->kind();
  if (!markupFrameOnlyPath(*a, F, *path_) && paths_) {
    const plat::Point shift{V.origin.x - startLocation_.origin.x, V.origin.y - startLocation_.origin.y};
    for (const std::vector<plat::Point> &list : *paths_) {
      if (a->isRectanglePath()) {
        if (list.size() < 2) break;
        const plat::Rect r{list[0].x, list[0].y, list[1].x - list[0].x, list[1].y - list[0].y};
        if (kind == LMAnnotKind::Circle) {
          path_->addEllipse(r);
        } else {
          path_->addRect(r);
        }
        break;
      }
      if (list.empty()) continue;
      std::vector<plat::Point> moved;
      moved.reserve(std::min(list.size(), maxListPoints));
      for (const plat::Point &q : list) {
        if (moved.size() >= maxListPoints) break;
        moved.push_back({q.x + shift.x, q.y + shift.y});
      }
      drawMappedList(moved, false);
    }
  }
  // The centre places the anchor point, so the anchor has to be in the middle for the view to land
  // on F. A frame at (130, 95) of 40 by 20 gets its centre at (150, 105).
  v->setAnchorPoint({0.5, 0.5});
  v->setCenter({F.origin.x + F.size.width / 2, F.origin.y + F.size.height / 2});
  const plat::Point center = v->center();
  t->drawPath(*path_, startPt_);
  // Touch-up shifts the stored points by this offset, once.
  lastDeltaPt_ = delta;
  if (std::shared_ptr<LMMagnifierView> m = magnifier_.lock()) m->move(touch, v->superview(), v->bounds());
  // A move reports the view's centre, whereas resize and rotate report the finger's position.
  if (std::shared_ptr<LMScrollView> s = v->scrollView()) s->postModifingAnnotation(markupActionMoved, center, a);
}

plat::Rect LMMarkupDecorator::resizeFrameDptFrame(plat::Point P, plat::Point *dpt, const plat::Rect &frame) {
  // Cleared on each call, as only the matching cases set them. They say which sides move, and the
  // commit still reads them after the last step.
  isTop_ = false;
  isLeft_ = false;
  std::shared_ptr<TrackerView> t = trackerView();
  const unsigned long code = t ? t->touchPoint() : TrackerView::touchPointNone;
  const plat::Point S = startPt_;
  const double x = frame.origin.x, y = frame.origin.y, w = frame.size.width, h = frame.size.height;
  plat::Point d;
  plat::Rect out = frame;
  switch (code) {
  case TrackerView::touchPointTopLeft:
    // d is the growth, positive when the frame gets larger, so left and top handles subtract the
    // finger from the start. Dragging the top left of (100, 100, 50, 40) from (100, 100) to (90,
    // 95) gives d = (10, 5) and (90, 95, 60, 45); the opposite corner stays at (150, 140).
    d = {S.x - P.x, S.y - P.y};
    out = {x - d.x, y - d.y, w + d.x, h + d.y};
    isTop_ = isLeft_ = true;
    break;
  case TrackerView::touchPointTop:
    // An edge handle leaves the other axis at 0, so sideways finger movement has no effect.
    d = {0, S.y - P.y};
    out = {x, y - d.y, w, h + d.y};
    isTop_ = true;
    break;
  case TrackerView::touchPointTopRight:
    d = {P.x - S.x, S.y - P.y};
    out = {x, y - d.y, w + d.x, h + d.y};
    isTop_ = true;
    break;
  case TrackerView::touchPointLeft:
    d = {S.x - P.x, 0};
    out = {x - d.x, y, w + d.x, h};
    isLeft_ = true;
    break;
  case TrackerView::touchPointRight:
    d = {P.x - S.x, 0};
    out = {x, y, w + d.x, h};
    break;
  case TrackerView::touchPointBottomLeft:
    d = {S.x - P.x, P.y - S.y};
    out = {x - d.x, y, w + d.x, h + d.y};
    isLeft_ = true;
    break;
  case TrackerView::touchPointBottom:
    d = {0, P.y - S.y};
    out = {x, y, w, h + d.y};
    break;
  case TrackerView::touchPointBottomRight:
    d = {P.x - S.x, P.y - S.y};
    out = {x, y, w + d.x, h + d.y};
    break;
  // Without a handle the frame comes back unchanged and dpt is not written, so the caller has to
  // initialise it.
  default: return frame;
  }
  if (dpt) *dpt = d;
  return out;
}

plat::Point LMMarkupDecorator::getCentroid() {
  std::shared_ptr<LMAnnotation> a = annotation();
  // Loaded on demand and then kept. Rotation steps do not alter paths_, so the centre stays fixed
  // for the whole turn.
  if (!paths_ && a) paths_ = a->pathList();
  if (!paths_ || paths_->empty() || paths_->front().empty()) return {};
  return TrackerView::getCentroid(paths_->front());
}

void LMMarkupDecorator::touchesEnded(const UITouchSet &touches, const plat::Event *) {
  std::shared_ptr<TrackerView> t = trackerView();
  // A pen stroke in progress has its own ending, so nothing is committed here. Each way out of
  // this method resets the tracker's able state, so the next gesture does not inherit it.
  if (displayStroking_) {
    if (t) t->resetAble();
    return;
  }
  // Closed ahead of the checks below, so the loupe goes away even when the gesture is not
  // committed.
  if (std::shared_ptr<LMMagnifierView> m = magnifier_.lock()) m->end();
  magnifier_.reset();
  if (!touchesBegan_) {
    if (t) t->resetAble();
    return;
  }
  touchesBegan_ = false;
  if (touches.size() > 1) {
    if (t) t->resetAble();
    return;
  }
  std::shared_ptr<LMAnnotation> a = annotation();
  if (!a || !a->isMarkup() || a->typeWriter() || !isSelected() || !t) {
    if (t) t->resetAble();
    return;
  }
  // Must precede resetAble, because the commit asks the tracker which kind of gesture this was.
  touchesEndedCommit();
  t->resetAble();
}

void LMMarkupDecorator::touchesEndedCommit() {
  std::shared_ptr<TrackerView> t = trackerView();
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<LMAnnotationView> v = view();
  if (!v) return;
  const plat::Point d = lastDeltaPt_;
  if (t->isRotateAble()) {
    // The whole turn in one go. With no step, or only the first, both angles are equal and the
    // points stay as they were.
    const double theta = lastDirectionRadian_ - firstDirectionRadian_;
    // Taken before the points are turned, so it is the same centre the preview used.
    const plat::Point c = getCentroid();
    if (paths_ && c.isFinite()) {
      const plat::AffineTransform m = markupRotationAbout(c, theta);
      for (std::vector<plat::Point> &list : *paths_)
        for (plat::Point &q : list) q = m.apply(q);
    }
    finished();
  } else if (t->isResizeAble()) {
    // The frame left by the last step. From a start of (100, 100, 50, 40) to (90, 95, 60, 45), the
    // point (110, 120) goes to (102, 117.5). Without a step the two frames are equal and the
    // points keep their places.
    const plat::Rect V = v->frame();
    PathList out;
    for (const std::vector<plat::Point> &list : paths_.value_or(PathList{})) {
      if (a->isRectanglePath()) {
        if (list.size() < 2) break;
        double left = std::fmin(list[0].x, list[1].x), right = std::fmax(list[0].x, list[1].x);
        double top = std::fmin(list[0].y, list[1].y), bottom = std::fmax(list[0].y, list[1].y);
        // Only the dragged sides move; an edge handle has 0 on the other axis. Without a step d is
        // (0, 0), so flags left from an earlier gesture change nothing.
        if (isLeft_) {
          left -= d.x;
        } else {
          right += d.x;
        }
        if (isTop_) {
          top -= d.y;
        } else {
          bottom += d.y;
        }
        // Sorted again because a side can be dragged past its opposite: left 10 and right 30 with
        // d.x = -40 put the right side at -10, stored as -10 to 10. The corners are written as
        // lower left, then upper right, with y down.
        out.push_back(
            {{std::fmin(left, right), std::fmax(top, bottom)}, {std::fmax(left, right), std::fmin(top, bottom)}});
        break;
      }
      std::vector<plat::Point> mapped;
      mapped.reserve(list.size());
      for (const plat::Point &q : list) mapped.push_back(markupMapped(q, startLocation_, V));
      if (!a->isStandard() && a->kind() == LMAnnotKind::Measure && mapped.size() >= 2)
        measureDistance_ = std::hypot(mapped[1].x - mapped[0].x, mapped[1].y - mapped[0].y);
      out.push_back(std::move(mapped));
    }
    // With nothing to store paths_ is left absent, as the move branch does when there are no
    // points.
    if (out.empty()) {
      paths_.reset();
    } else {
      paths_ = std::move(out);
    }
    finished();
  } else if (t->isMoveAble()) {
    // Lists may exist and all be empty, so the points themselves are looked for.
    bool anyPoint = false;
    for (const std::vector<plat::Point> &list : paths_.value_or(PathList{})) anyPoint = anyPoint || !list.empty();
    if (!anyPoint || !a->isMoveAble()) {
      // Nothing stored to move (free text, an X mark): the moved frame is
      // what the commit writes.
      paths_.reset();
      if (a->isMoveAble())
        v->setFrame({startLocation_.origin.x + d.x, startLocation_.origin.y + d.y, startLocation_.size.width,
                     startLocation_.size.height});
    } else {
      // The steps drew shifted copies and left these lists alone, so the offset is added exactly
      // once.
      for (std::vector<plat::Point> &list : *paths_)
        for (plat::Point &q : list) q = {q.x + d.x, q.y + d.y};
    }
    finished();
  }
}
