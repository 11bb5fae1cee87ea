// The sticker decorator's moving side: the drag path (smoothed through the
// midpoints of the path annotations' points and flattened to a polyline),
// the two motions (between two points, or along the path with turning,
// scaling and fading keyframes), the animated move onto a target and the
// presenter's walk through the candidate targets.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "Lib/Control/Decorator/LMStickerDecorator.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Player/LMPlayer.h"
#include "Lib/Model/Util/LMPathUtil.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "Porter/Shimkit/UIView.h"
#include "platform/graphics/Color.h"
#include "platform/layer/Layer.h"
#include "platform/layer/ShapeLayer.h"

namespace {

// The angle of a motion step, turned by whole turns to lie within half a
// turn of the last one, so a loop keeps turning instead of jumping back.
double stickerNextToLast(double a, double last) {
  // Without this test an infinite angle would keep the loop below running for good, as adding a
  // turn never brings it nearer. For finite input, last = 3.0 and a = -3.0 differ by 6.0, so one
  // turn is added and a becomes about 3.28.
  if (!std::isfinite(a) || !std::isfinite(last)) return a;
  while (std::fabs(last - a) > M_PI) a += a <= last ? 2 * M_PI : -2 * M_PI;
  return a;
}

// One straight piece of the polyline with its length kept, so the walk forwards and the walk back
// can share the same list; the walk back just swaps the two ends.
struct MotionSegment {
  plat::Point from, to;
  double length;
};

// The fill mode and the removal flag decide what is left at the end: addStickerAnimation asks for
// Forwards and no removal, so its last values stay in force, while the path motions are removed on
// completion.
std::shared_ptr<plat::KeyframeAnimation> motionKeyframes(const std::string &keyPath, double duration, float repeats,
                                                         plat::FillMode fill, bool removed) {
  auto k = std::make_shared<plat::KeyframeAnimation>(keyPath);
  k->setDuration(duration);
  k->setBeginTime(0);
  k->setTimingFunction(plat::TimingFunction{});
  k->setRepeatCount(repeats);
  k->setFillMode(fill);
  k->setRemovedOnCompletion(removed);
  return k;
}

std::vector<plat::AnimValue> motionValues(const std::vector<double> &v) {
  return std::vector<plat::AnimValue>(v.begin(), v.end());
}

} // namespace

//----- the drag path

void LMStickerDecorator::dragPathsToAnimationPathPoints() {
  std::shared_ptr<LMSticker> s = sticker();
  if (!s) return;
  // Points of all the paths are joined in the order of the list, so the end of one path and the
  // start of the next become neighbours.
  Points all;
  for (const std::shared_ptr<LMAnnotation> &p : s->dragPaths()) {
    if (!p) continue;
    std::optional<LMAnnotation::PathList> lists = p->pathList();
    if (!lists) continue;
    for (const LMAnnotation::Path &list : *lists) all.insert(all.end(), list.begin(), list.end());
  }
  // When no path has points, the earlier animation points are kept rather than emptied.
  if (!all.empty()) animationPathPoints_ = std::move(all);
}

// Rebuilds the smoothed path, its polyline and the length table together, since
// pathFootNearReached indexes all of them alike. An empty list leaves the earlier path in place.
void LMStickerDecorator::setDragPath(const Points &points) {
  if (points.empty()) return;
  smoothedPath_ = plat::Path();
  smoothedPath_.moveTo(points.front());
  const std::size_t n = points.size();
  if (n >= 3) {
    // Each piece ends at a midpoint and takes the earlier point as its control point. For (0,0),
    // (10,0), (10,10) the path runs to (5,0), then bends past (10,0) to (10,5), and the closing
    // line goes on to (10,10). With one or two points there is nothing to bend, and that line is
    // the whole path.
    for (std::size_t i = 1; i < n; ++i) smoothedPath_.quadTo(plat::midpoint(points[i - 1], points[i]), points[i - 1]);
  }
  smoothedPath_.lineTo(points.back());
  flatPoints_.clear();
  plat::Point at;
  for (const plat::PathElement &e : smoothedPath_.elements()) {
    switch (e.type) {
    case plat::PathElement::Type::MoveTo:
    case plat::PathElement::Type::LineTo:
      at = e.points[0];
      flatPoints_.push_back(at);
      break;
    case plat::PathElement::Type::CurveTo:
      // The quadratic pieces arrive here as cubic elements. Each one gives 17 inner points and its
      // own end, thus 18 straight steps; three input points make 1 + 2 * 18 + 1 = 38 polyline
      // points.
      for (int k = 1; k <= 17; ++k) {
        flatPoints_.push_back(plat::cubicAt(at, e.points[0], e.points[1], e.points[2], k / 18.0));
      }
      at = e.points[2];
      flatPoints_.push_back(at);
      break;
    case plat::PathElement::Type::Close: break;
    }
  }
  flatPointsLength_ = LMPathUtil::totalDistance(flatPoints_);
  // Running sums of the step lengths, with one entry for each polyline point: steps of 3 and 4
  // give 0, 3, 7. The search can then compare positions along the path without adding up lengths
  // again.
  flatDistances_.assign(flatPoints_.size(), 0);
  for (std::size_t i = 1; i < flatPoints_.size(); ++i)
    flatDistances_[i] = flatDistances_[i - 1] +
                        std::hypot(flatPoints_[i].x - flatPoints_[i - 1].x, flatPoints_[i].y - flatPoints_[i - 1].y);
  // The reached segment is an index into the polyline, so a new polyline has to start again at its
  // first segment.
  flatReached_ = 1;
}

// Finds the segment nearest to the point within a window around the drag's progress, then projects
// the point onto it. It changes no state: the segment is handed back in the result, and
// flatReached_ stays as it was.
std::optional<LMStickerDecorator::PathFoot> LMStickerDecorator::pathFootNearReached(plat::Point p) const {
  const std::size_t n = flatPoints_.size();
  if (n < 2 || flatDistances_.size() != n) return std::nullopt;
  // A move is taken only within the hit distance of the path and the
  // progress limit along it, so only segments that near where the drag has
  // got to can hold its foot: the search costs the same on any length of
  // path. A path crowded with points is searched this many segments each way.
  constexpr std::size_t maxSegmentsEachWay = 4096;
  const double reached = oldProcessPercent_ * flatPointsLength_;
  const double reach = hitMaxDistance_ + processMaxDistance_;
  // Segments are numbered by their end point, so valid numbers run from 1 to n - 1; the clamp
  // keeps a stale index inside the current polyline.
  const std::size_t at = std::clamp<std::size_t>(flatReached_, 1, n - 1);
  // The window grows from the reached segment both ways. On a path of length 200 at progress 0.5,
  // with distances of 20 and 30, reached is 100 and reach is 50, so it spans the segments touching
  // 50 to 150. Where a path passes close to itself, this also keeps the foot from jumping to a
  // stretch far ahead.
  std::size_t lo = at, hi = at;
  while (lo > 1 && at - lo < maxSegmentsEachWay && flatDistances_[lo - 1] >= reached - reach) --lo;
  while (hi + 1 < n && hi - at < maxSegmentsEachWay && flatDistances_[hi] <= reached + reach) ++hi;
  double best = std::numeric_limits<double>::max();
  std::size_t segment = 0;
  for (std::size_t i = lo; i <= hi; ++i) {
    const double d = LMPathUtil::perpendicularDistanceLineStartLineEnd(p, flatPoints_[i - 1], flatPoints_[i]);
    // The strict comparison keeps the earlier segment on a tie. A distance that is not a number
    // never wins, and if none wins, segment stays 0 and the result is empty.
    if (d < best) best = d, segment = i;
  }
  if (segment == 0) return std::nullopt;
  const plat::Point foot =
      LMPathUtil::perpendicularCrossPointLineStartLineEnd(p, flatPoints_[segment - 1], flatPoints_[segment]);
  const plat::Point from = flatPoints_[segment - 1];
  // The length up to the segment's start plus the part inside it: a start at 6 and a foot 4
  // further on, on a path of length 20, give a share of 0.5. A path of no length gives 0 instead
  // of a division by zero.
  const double along = flatDistances_[segment - 1] + std::hypot(foot.x - from.x, foot.y - from.y);
  return PathFoot{foot, segment, flatPointsLength_ > 0 ? along / flatPointsLength_ : 0};
}

double LMStickerDecorator::pageBorderWidth() const {
  std::shared_ptr<LMSticker> s = sticker();
  std::shared_ptr<LMDocument> d = doc();
  // A missing document or a zoom of 0 or less counts as 1, so the division is always defined. A
  // path width of 6 at zoom 2 gives 3.
  const double zoom = d && d->sourceZoom() > 0 ? d->sourceZoom() : 1.0;
  return s ? s->pathWidth() / zoom : 0;
}

void LMStickerDecorator::createPathLayer() {
  std::shared_ptr<LMAnnotationView> v = view();
  std::shared_ptr<LMSticker> s = sticker();
  plat::View *page = v ? v->superview() : nullptr;
  if (!page || !s) return;
  // The host view is made once and used again by later calls; only the shape layer inside it is
  // replaced each time.
  if (!pathView_) {
    pathView_ = UIView::create(page->bounds());
    // The view covers the whole page, so it must not take the touches meant for the stickers
    // beneath it.
    pathView_->setUserInteractionEnabled(false);
    page->addSubview(pathView_);
  }
  // The old layer has to leave its parent before the pointer is replaced, otherwise the host view
  // would go on showing the old line.
  if (pathLayer_) pathLayer_->removeFromSuperlayer();
  pathLayer_ = std::make_shared<plat::ShapeLayer>();
  pathLayer_->setFrame(page->bounds());
  pathLayer_->setLineCap(plat::LineCap::Round);
  pathLayer_->setLineJoin(plat::LineJoin::Round);
  // The lowest byte is red, the next green and the third blue, so 0x0000FF is pure red. Opacity is
  // not in this number but comes from pathAlpha.
  const int c = s->pathColor();
  pathLayer_->setStrokeColor(
      plat::Color::rgb((c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0, s->pathAlpha()));
  pathLayer_->setFillColor(plat::Color::clear());
  pathLayer_->setLineWidth(std::trunc(pageBorderWidth()));
  pathView_->layer()->addSublayer(pathLayer_);
}

void LMStickerDecorator::removePathLayer() {
  // The shape layer sits inside this view and disappears with it. Both pointers are cleared so
  // that createPathLayer builds a new view next time.
  if (pathView_) pathView_->removeFromSuperview();
  pathView_.reset();
  pathLayer_.reset();
}

//----- motions

void LMStickerDecorator::updateAnimationPath() {
  std::shared_ptr<LMSticker> s = sticker();
  std::shared_ptr<LMAnnotation> a = annotation();
  if (!s || !a) return;
  const plat::Point an = anchorPoint();
  const plat::Rect b = a->getBounds();
  // The anchor is a share of the bounds, and the sticker's two offsets are added to that spot.
  // Bounds at (100,50) of size 40 by 20 with anchor (0.5,0.5) give (120,60); offsets (0,0) and
  // (30,0) then make a motion from (120,60) to (150,60).
  const plat::Point at{b.minX() + an.x * b.size.width, b.minY() + an.y * b.size.height};
  animationPathPoints_ = {{at.x + s->dx0(), at.y + s->dy0()}, {at.x + s->dx1(), at.y + s->dy1()}};
}

// Both 0 and the largest int mean endless, and a missing sticker counts as 0. Callers get the
// largest int for endless, never 0.
int LMStickerDecorator::repeatCount() {
  std::shared_ptr<LMSticker> s = sticker();
  constexpr int forever = std::numeric_limits<int>::max();
  const int c = s ? s->repeatCount() : 0;
  if (c == 0 || c == forever) return forever;
  std::shared_ptr<LMPlayer> p = player();
  if (!p) return c;
  if (p->repeatCount() == 0 || p->repeatCount() == forever) {
    // An endless player makes the sticker endless too. The value is written into the sticker, so
    // later calls already return at the first test.
    s->setRepeatCount(forever);
    return forever;
  }
  return c;
}

namespace {

// The time of one full cycle in seconds: 20 frames of 100 ms take 2 s one way, and 4 s when the
// motion also runs back.
double motionRunTime(const LMSticker &s) {
  // The product in 64 bits: both factors come from the file.
  const std::int64_t ms = static_cast<std::int64_t>(s.framesNum()) * s.frameDelay();
  const double once = static_cast<double>(ms) / 1000.0;
  return s.oneWay() ? once : once * 2;
}

} // namespace

// The returned pointer shares ownership of the decorator but points at its AnimationDelegate base.
// It relies on shared_from_this, so the decorator must already be held by a shared_ptr, which
// rules out a call from the constructor.
std::shared_ptr<plat::AnimationDelegate> LMStickerDecorator::asDelegate() {
  return std::shared_ptr<plat::AnimationDelegate>(shared_from_this(), static_cast<plat::AnimationDelegate *>(this));
}

// animationDidStop looks the callback up under the same key and with exactly this function type;
// storing another callable type there would make it be ignored.
void LMStickerDecorator::attachCompletion(plat::Animation &animation, std::function<void()> completion) {
  animation.setValue(completionKey, std::move(completion));
  animation.setDelegate(asDelegate());
}

bool LMStickerDecorator::addStickerAnimation() {
  std::shared_ptr<LMSticker> s = sticker();
  std::shared_ptr<plat::Layer> layer = viewLayer();
  if (animationPathPoints_.empty() || !s || !layer) return false;
  totalAnimationTime_ = motionRunTime(*s);
  const float n = static_cast<float>(repeatCount());
  std::vector<plat::AnimValue> positions(animationPathPoints_.begin(), animationPathPoints_.end());
  std::vector<plat::AnimValue> rotations = motionValues(angles_), scaling = motionValues(scales_),
                               opacities = motionValues(alphas_);
  if (!s->oneWay()) {
    // The count is taken before the loop because the position list is itself the first to grow;
    // read later, it would be twice as large.
    const std::size_t c = positions.size();
    for (std::vector<plat::AnimValue> *list : {&positions, &rotations, &scaling, &opacities}) {
      const std::size_t have = list->size();
      // Adds the values again in reverse for the way back: A, B becomes A, B, B, A, so the far end
      // is held for one step. Lists shorter than the positions are mirrored over their own length.
      for (std::size_t i = std::min(c, have); i-- > 0;) list->push_back((*list)[i]);
    }
  }
  auto make = [&](const char *keyPath, std::vector<plat::AnimValue> values) {
    auto k = motionKeyframes(keyPath, totalAnimationTime_, n, plat::FillMode::Forwards, false);
    // Every one of these animations reports its end to the decorator, but only the position
    // carries a callback, so stopPlay runs once and not four times.
    k->setDelegate(asDelegate());
    k->setValues(std::move(values));
    return k;
  };
  auto position = make("position", positions);
  position->setCalculationMode(plat::KeyframeAnimation::CalculationMode::Cubic);
  // The callback holds the decorator weakly, so it does not extend its life, and it does nothing
  // once the decorator is gone.
  std::weak_ptr<LMDecorator> weak = shared_from_this();
  attachCompletion(*position, [weak] {
    if (auto me = std::static_pointer_cast<LMStickerDecorator>(weak.lock())) me->stopPlay();
  });
  layer->addAnimation(*position, "CALayerKeyframes");
  layer->setPosition(animationPathPoints_.front());
  layer->addAnimation(*make("transform.rotation", rotations), "CALayerRotateKeyframes");
  layer->addAnimation(*make("transform.scale", scaling), "CALayerScaleKeyframes");
  layer->addAnimation(*make("opacity", opacities), "CALayerOpacityKeyframes");
  return true;
}

std::map<std::string, std::shared_ptr<plat::KeyframeAnimation>> LMStickerDecorator::dragPathAnimation(double duration) {
  std::shared_ptr<LMSticker> s = sticker();
  return dragPathAnimationRepeatCountOneWay(duration, repeatCount(), s && s->oneWay());
}

// Builds the motion from the polyline under the keys "move", "rotate", "scale" and "alpha". With a
// sticker, "move" is always there and the others only when they apply, so callers look those up
// with find. Without a sticker the map is empty, which is why callers check the sticker before
// they dereference "move".
std::map<std::string, std::shared_ptr<plat::KeyframeAnimation>>
LMStickerDecorator::dragPathAnimationRepeatCountOneWay(double duration, int repeats, bool oneWay) {
  std::map<std::string, std::shared_ptr<plat::KeyframeAnimation>> out;
  std::shared_ptr<LMSticker> s = sticker();
  if (!s) return out;
  const float n = static_cast<float>(repeats);
  const bool turns = s->roatatable();
  auto move = motionKeyframes("position", duration, n, plat::FillMode::Backwards, true);
  move->setCalculationMode(plat::KeyframeAnimation::CalculationMode::Cubic);
  out["move"] = move;
  std::shared_ptr<plat::KeyframeAnimation> rotate;
  if (turns) {
    rotate = motionKeyframes("transform", duration, n, plat::FillMode::Removed, true);
    // The value function lets plain angles drive the whole transform as a turn about the z axis.
    rotate->setValueFunction(plat::KeyframeAnimation::ValueFunction::RotateZ);
    rotate->setDelegate(asDelegate());
    out["rotate"] = rotate;
  }

  // The walk: a point lying exactly at (0, 0) means "no previous point",
  // so the step leaving it is no segment.
  std::vector<MotionSegment> segments;
  double total = 0;
  // Starts at (0, 0), so the first polyline point makes no segment from the page's origin.
  plat::Point previous;
  for (const plat::Point &p : flatPoints_) {
    if (!(previous.x == 0 && previous.y == 0)) {
      const double length = std::hypot(p.x - previous.x, p.y - previous.y);
      segments.push_back({previous, p, length});
      total += length;
    }
    previous = p;
  }

  Points positions;
  std::vector<double> angles;
  if (!flatPoints_.empty()) positions.push_back(flatPoints_.front());
  double last = 0;
  if (turns && flatPoints_.size() >= 2) {
    // This equals the usual direction angle up to whole turns: a step to the right gives 0, and a
    // step towards larger y gives a quarter turn. The first angle belongs to the first position,
    // so both lists start with one entry and grow together.
    last = M_PI / 2 - std::atan2(flatPoints_[1].x - flatPoints_[0].x, flatPoints_[1].y - flatPoints_[0].y);
    angles.push_back(last);
  }
  // A path of no length or a frame count of 0 or below gives the start
  // alone; a huge frame count is held to maxFrames positions a pass.
  const int frames = std::min(s->framesNum(), maxFrames);
  const double step = frames > 0 ? total / frames : 0;
  // A step of 0 would put position after position on the same spot, and a total that is not finite
  // gives no usable distance.
  if (step > 0 && std::isfinite(step)) {
    // Room for the start, two passes and a few positions of rounding: 10 frames need about 21
    // positions and may have 24. It also bounds the loop if rounding makes the step too small.
    const std::size_t budget = static_cast<std::size_t>(frames) * 2 + 4;
    auto pass = [&](bool backwards) {
      // acc is the length walked before the current segment and next the distance at which the
      // next position falls. Segments of 3 and 5 with 4 frames give a step of 2: one position
      // falls in the first segment, and the second takes those at 4, 6 and 8, which lie 1, 3 and 5
      // into it.
      double acc = 0, next = step;
      for (std::size_t k = 0; k < segments.size(); ++k) {
        const MotionSegment &seg = segments[backwards ? segments.size() - 1 - k : k];
        const plat::Point from = backwards ? seg.to : seg.from, to = backwards ? seg.from : seg.to;
        const double end = acc + seg.length;
        const double dx = to.x - from.x, dy = to.y - from.y;
        while (end >= next && positions.size() < budget) {
          const double along = next - acc;
          const double ux = seg.length > 0 ? dx / seg.length : 0, uy = seg.length > 0 ? dy / seg.length : 0;
          positions.push_back({from.x + ux * along, from.y + uy * along});
          if (turns) {
            // Because last carries over into the way back, a reversed direction becomes a turn of
            // half a circle from the current angle, not a jump.
            last = stickerNextToLast(M_PI / 2 - std::atan2(dx, dy), last);
            angles.push_back(last);
          }
          next += step;
        }
        acc = end;
      }
    };
    pass(false);
    // The way back starts one step from the far end, so the end point is not entered twice.
    if (!oneWay) pass(true);
  }
  move->setValues(std::vector<plat::AnimValue>(positions.begin(), positions.end()));
  if (rotate) rotate->setValues(motionValues(angles));

  if (!scales_.empty()) {
    auto scale = motionKeyframes("transform.scale", duration, n, plat::FillMode::Forwards, true);
    scale->setDelegate(asDelegate());
    std::vector<plat::AnimValue> values = motionValues(scales_);
    // The way back needs just one more value: scales 1, 2 become 1, 2, 1 and end where they began.
    if (!s->oneWay()) values.push_back(scales_.front());
    scale->setValues(std::move(values));
    out["scale"] = scale;
  }
  if (!alphas_.empty()) {
    auto alpha = motionKeyframes("opacity", duration, n, plat::FillMode::Forwards, true);
    alpha->setDelegate(asDelegate());
    std::vector<plat::AnimValue> values = motionValues(alphas_);
    if (!s->oneWay()) values.push_back(alphas_.front());
    alpha->setValues(std::move(values));
    out["alpha"] = alpha;
  }
  return out;
}

bool LMStickerDecorator::addDragPathAnimation() {
  std::shared_ptr<LMSticker> s = sticker();
  std::shared_ptr<plat::Layer> layer = viewLayer();
  if (flatPoints_.empty() || !s || !layer) return false;
  // Read before the layer's position is set to the start of the path below, so it keeps the place
  // the sticker had before the motion.
  startingCenter_ = getCenter();
  totalAnimationTime_ = motionRunTime(*s);
  auto animations = dragPathAnimation(totalAnimationTime_);
  std::weak_ptr<LMDecorator> weak = shared_from_this();
  attachCompletion(*animations["move"], [weak] {
    if (auto me = std::static_pointer_cast<LMStickerDecorator>(weak.lock())) me->stopPlay();
  });
  layer->addAnimation(*animations["move"], "CALayerKeyframes");
  layer->setPosition(!dragPathPoints_.empty() ? dragPathPoints_.front() : flatPoints_.front());
  if (auto it = animations.find("rotate"); it != animations.end()) {
    layer->addAnimation(*it->second, "CALayerRotateKeyframes");
  }
  if (auto it = animations.find("scale"); it != animations.end()) {
    layer->addAnimation(*it->second, "CALayerScaleKeyframes");
  }
  if (auto it = animations.find("alpha"); it != animations.end()) {
    layer->addAnimation(*it->second, "CALayerOpacityKeyframes");
  }
  return true;
}

// The finished flag is not looked at, so a motion that was cut short runs its callback as well.
// The callback is copied out first and stays valid even if it removes the animation it came from.
void LMStickerDecorator::animationDidStop(plat::Animation &animation, bool) {
  std::any stored = animation.value(completionKey);
  if (auto *completion = std::any_cast<std::function<void()>>(&stored); completion && *completion) (*completion)();
}

void LMStickerDecorator::afterTargetMove(const std::shared_ptr<LMAnnotation> &area) {
  // Cleared before the next step is played, so that code no longer sees the move as running.
  finishAnimating_ = false;
  playAndNextTarget(area);
  if (std::shared_ptr<LMAnnotationView> v = view()) v->preSelectObject();
  if (std::shared_ptr<LMAnnotationView> current = currentObjectView()) current->dehighlight();
  currentObjectView_.reset();
  if (std::shared_ptr<LMPlayer> p = parentPlayer()) p->setPrecenterDecorator(nullptr);
}

void LMStickerDecorator::targetAnimation(const std::shared_ptr<LMAnnotation> &area) {
  std::shared_ptr<LMSticker> s = sticker();
  std::shared_ptr<plat::Layer> layer = viewLayer();
  if (!area || !s || !layer) return;
  // Stays set until the callback of whichever branch is taken clears it.
  finishAnimating_ = true;
  dragStart();
  std::weak_ptr<LMDecorator> weak = shared_from_this();
  // With a drawn path, the line and the sticker run together and the drop is completed when the
  // line ends; otherwise the sticker moves straight to the area.
  if (s->pathDraw() && pathLayer_) {
    path_ = plat::Path();
    for (std::size_t i = 0; i < flatPoints_.size(); ++i) {
      if (i == 0) {
        path_.moveTo(flatPoints_[i]);
      } else {
        path_.lineTo(flatPoints_[i]);
      }
    }
    pathLayer_->setPath(path_);
    plat::BasicAnimation stroke("strokeEnd");
    stroke.setFromValue(0.0);
    stroke.setToValue(1.0);
    stroke.setDuration(0.5);
    stroke.setFillMode(plat::FillMode::Forwards);
    stroke.setRemovedOnCompletion(true);
    attachCompletion(stroke, [weak, area] {
      auto me = std::static_pointer_cast<LMStickerDecorator>(weak.lock());
      if (!me) return;
      me->finishAnimating_ = false;
      me->removePathLayer();
      // The sticker has already travelled along the path, so it is put on the area without a
      // second animation.
      me->setTargetFrameAnimated(area, false, [weak, area](bool) {
        if (auto again = std::static_pointer_cast<LMStickerDecorator>(weak.lock())) again->playAndNextTarget(area);
      });
      if (std::shared_ptr<LMAnnotationView> v = me->view()) v->preSelectObject();
      if (std::shared_ptr<LMAnnotationView> current = me->currentObjectView()) current->dehighlight();
      me->currentObjectView_.reset();
      if (std::shared_ptr<LMPlayer> p = me->parentPlayer()) p->setPrecenterDecorator(nullptr);
    });
    // The layer's own value is the full line, so the line stays whole when the animation is
    // removed.
    pathLayer_->setStrokeEnd(1);
    pathLayer_->addAnimation(stroke, "strokeEnd");
    // One pass, one way, in the same 0.5 s as the line, whatever repeat count and direction the
    // sticker has for its own motion.
    auto animations = dragPathAnimationRepeatCountOneWay(0.5, 1, true);
    layer->addAnimation(*animations["move"], "CALayerKeyframes");
    const Points &from = !dragPathPoints_.empty() ? dragPathPoints_ : flatPoints_;
    if (!from.empty()) layer->setPosition(from.front());
    if (auto it = animations.find("rotate"); it != animations.end()) {
      layer->addAnimation(*it->second, "CALayerRotateKeyframes");
    }
    return;
  }
  setTargetFrame(area, [weak, area](bool) {
    if (auto me = std::static_pointer_cast<LMStickerDecorator>(weak.lock())) me->afterTargetMove(area);
  });
}

//----- presenter

std::shared_ptr<LMAnnotationView> LMStickerDecorator::scrollPageViewAreas(Areas &out) {
  std::shared_ptr<LMAnnotationView> v = view();
  if (!v) return nullptr;
  std::vector<std::shared_ptr<plat::View>> subviews;
  std::shared_ptr<LMScrollView> scroll = v->scrollView();
  // The page view known to the scroll view is preferred; the view's own parent serves when there
  // is none.
  if (std::shared_ptr<LMPageView> page = scroll ? scroll->getPageView(v->pageNo()) : nullptr) {
    subviews = page->subviews();
  } else if (plat::View *page = v->superview()) {
    subviews = page->subviews();
  }
  for (const std::shared_ptr<plat::View> &sub : subviews) {
    auto av = std::dynamic_pointer_cast<LMAnnotationView>(sub);
    std::shared_ptr<LMAnnotation> a = av ? av->annotation() : nullptr;
    std::shared_ptr<LMSticker> s = a ? a->sticker() : nullptr;
    // Collects from every sticker on the page, not just this one, but leaves out those without
    // targets, those tied to a drag path and those not open to interaction.
    if (!s || s->target().empty() || !s->dragPaths().empty() || !av->isInteraction()) continue;
    for (const std::shared_ptr<LMAnnotation> &t : s->target()) {
      if (t) out.push_back(t);
    }
  }
  return v;
}

void LMStickerDecorator::forcePlay() {
  std::shared_ptr<LMSticker> s = sticker();
  std::shared_ptr<LMAnnotationView> v = view();
  if (!s || !v) return;
  if (!s->dragPaths().empty() && !animationPathPoints_.empty()) {
    openState();
    v->preSelectObject();
    return;
  }
  if (!s->target().empty()) {
    // scrollPageViewAreas appends to the list, so candidates from an earlier run have to go first.
    precenterTargets_.clear();
    scrollPageViewAreas(precenterTargets_);
    if (!precenterTargets_.empty()) {
      if (auto first = LMAnnotationView::viewOf(precenterTargets_.front())) {
        first->preSelectObject("+");
        currentObjectView_ = first;
      }
    }
  }
  if (!precenterTargets_.empty()) {
    if (std::shared_ptr<LMPlayer> p = parentPlayer()) p->setPrecenterDecorator(shared_from_this());
    v->preSelectObject("C");
    return;
  }
  LMDecorator::forcePlay();
}

bool LMStickerDecorator::presenterMoveBy(bool forward) {
  if (precenterTargets_.empty()) return false;
  std::shared_ptr<LMAnnotationView> current = currentObjectView();
  const std::size_t n = precenterTargets_.size();
  // The value n stands for "current view not in the list"; the walk then starts at the first
  // candidate going forwards and at the last going backwards. Otherwise it wraps: with three
  // candidates, forwards from 2 leads to 0 and backwards from 0 leads to 2.
  std::size_t found = n;
  for (std::size_t i = 0; i < n; ++i) {
    if (current && LMAnnotationView::viewOf(precenterTargets_[i]) == current) {
      found = i;
      break;
    }
  }
  std::size_t next;
  if (found == n) {
    next = forward ? 0 : n - 1;
  } else if (forward) {
    next = found + 1 < n ? found + 1 : 0;
  } else {
    next = found > 0 ? found - 1 : n - 1;
  }
  std::shared_ptr<LMAnnotationView> nextView = LMAnnotationView::viewOf(precenterTargets_[next]);
  // With a single candidate the walk wraps onto itself; nothing changes, and false reports that
  // there was no move.
  if (nextView == current) return false;
  if (current) current->dehighlight();
  currentObjectView_ = nextView;
  if (nextView) nextView->preSelectObject("+");
  return true;
}

bool LMStickerDecorator::presenterNext() { return presenterMoveBy(true); }

bool LMStickerDecorator::presenterPrev() { return presenterMoveBy(false); }

bool LMStickerDecorator::presenterPlay() {
  std::shared_ptr<LMAnnotationView> current = currentObjectView();
  std::shared_ptr<LMSticker> s = sticker();
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<LMAnnotationView> v = view();
  if (!current || !s || !a || !v) return false;
  std::shared_ptr<LMAnnotation> match;
  bool miss = false;
  if (!s->target().empty()) {
    for (const std::shared_ptr<LMAnnotation> &t : s->target()) {
      if (!t || LMAnnotationView::viewOf(t) != current) continue;
      if (t->capacity() == usedUpCapacity) continue;
      // The last place must not count down to 0, since 0 means any number of drops: 2 becomes 1,
      // and 1 becomes usedUpCapacity. A capacity of 0 or below is left as it is.
      if (t->capacity() > 0) t->setCapacity(t->capacity() - 1 > 0 ? t->capacity() - 1 : usedUpCapacity);
      match = t;
      break;
    }
    // The candidates may belong to other stickers on the page, so the highlighted area can be none
    // of this sticker's targets; that counts as a missed drop and plays the fail reference.
    miss = !match;
  } else {
    // Without targets the annotation keeps its size and is centred on the view. A frame at
    // (100,100) of size 80 by 40 and a size of 40 by 20 give the origin (120,110).
    const plat::Rect f = v->frame();
    const plat::Size size = a->getBounds().size;
    a->setBounds({f.origin.x + f.size.width / 2 - size.width / 2, f.origin.y + f.size.height / 2 - size.height / 2,
                  size.width, size.height});
  }
  if (playState() == LMPlayStatePaused) play();
  removePathLayer();
  if (miss) {
    playRef(s->animationFailRef());
  } else if (match) {
    targetAnimation(match);
  }
  return false;
}

bool LMStickerDecorator::presenterEscape() {
  // Becomes true when a presenter decorator or a candidate list was cleared; removing the
  // highlight alone does not count.
  bool escaped = false;
  if (std::shared_ptr<LMAnnotationView> current = currentObjectView()) {
    current->dehighlight();
    currentObjectView_.reset();
    if (std::shared_ptr<LMAnnotationView> v = view()) v->preSelectObject();
  }
  if (std::shared_ptr<LMPlayer> p = parentPlayer(); p && p->precenterDecorator()) {
    p->setPrecenterDecorator(nullptr);
    escaped = true;
  }
  if (!precenterTargets_.empty()) {
    precenterTargets_.clear();
    escaped = true;
  }
  return escaped;
}

bool LMStickerDecorator::isPresenterFocusIn() {
  std::shared_ptr<LMAnnotationView> v = view();
  std::shared_ptr<LMScrollView> s = v ? v->scrollView() : nullptr;
  // Without a view or a scroll view the answer is false, so focusing out and stepping out are then
  // refused.
  return s && s->precenterZooming();
}

bool LMStickerDecorator::presenterFocusIn() {
  std::shared_ptr<LMAnnotationView> current = currentObjectView();
  if (!current || isPresenterFocusIn()) return false;
  return current->presenterFocusIn();
}

bool LMStickerDecorator::presenterFocusOut() {
  std::shared_ptr<LMAnnotationView> current = currentObjectView();
  if (!current || !isPresenterFocusIn()) return false;
  return current->presenterFocusOut();
}

bool LMStickerDecorator::presenterFocusStepOut() {
  std::shared_ptr<LMAnnotationView> current = currentObjectView();
  if (!current || !isPresenterFocusIn()) return false;
  return current->presenterFocusStepOut();
}

bool LMStickerDecorator::presenterPause() {
  if (!isPresenterPlaying()) return false;
  pause();
  return true;
}

bool LMStickerDecorator::presenterResume() {
  if (!isPresenterPause()) return false;
  resume();
  return true;
}
