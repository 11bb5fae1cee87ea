/*
 * Works out what an animation shows at a given moment. Elapsed time becomes a pass and a share of
 * that pass, the timing curve bends that share into progress, and the basic or keyframe animation
 * turns progress into a value, falling back on the model where it has none of its own. Mixing
 * depends on the type held; transforms are split into rotation, scale, shear and translation
 * first. Nothing is remembered between calls, so moments can be asked for in any order.
 */
#include "platform/layer/Animation.h"

#include <algorithm>
#include <cmath>

namespace plat {

namespace {

// A frame boundary within this share of a pass counts as reached: progress
// computed from sums of doubles lands a few ulps off the exact instant.
constexpr double progressSlack = 1e-9;

// One coordinate of a cubic curve running from 0 to 1, so the first end point adds no term. With
// p1 = 0.42, p2 = 1 and t = 0.5 it gives 0.1575 + 0.375 + 0.125 = 0.6575.
double bezier(double p1, double p2, double t) {
  double u = 1 - t;
  return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

// The derivative of bezier by t, which the Newton steps divide by.
double bezierSlope(double p1, double p2, double t) {
  double u = 1 - t;
  return 3 * u * u * p1 + 6 * u * t * (p2 - p1) + 3 * t * t * (1 - p2);
}

// The pieces of an affine transform: rotation, then scale and shear, then translation.
struct Decomposed {
  double sx, sy, shear, angle, tx, ty;
};

// The first axis (a, b) gives the angle and sx. Turning the second axis (c, d) back by that angle
// leaves shear along the first axis and sy across it. sx is never negative, so a mirrored
// transform shows up as a negative sy.
Decomposed decompose(const AffineTransform &m) {
  double sx = std::hypot(m.a, m.b);
  double angle = std::atan2(m.b, m.a);
  double c = std::cos(angle), s = std::sin(angle);
  return {sx, -m.c * s + m.d * c, m.c * c + m.d * s, angle, m.tx, m.ty};
}

// Undoes decompose, up to rounding; both must agree on the order of the pieces.
AffineTransform compose(const Decomposed &p) {
  double c = std::cos(p.angle), s = std::sin(p.angle);
  return {p.sx * c, p.sx * s, p.shear * c - p.sy * s, p.shear * s + p.sy * c, p.tx, p.ty};
}

// Also extends past a and b when t leaves 0 to 1, as a timing curve that overshoots needs.
double mix(double a, double b, double t) { return a + (b - a) * t; }

// Passes through p1 at t = 0 and p2 at t = 1; p0 and p3 only shape the slope there.
double spline(double p0, double p1, double p2, double p3, double t) {
  double t2 = t * t, t3 = t2 * t;
  return 0.5 * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 + (3 * p1 - p0 - 3 * p2 + p3) * t3);
}

} // namespace

TimingFunction TimingFunction::named(Name name) {
  switch (name) {
  case Name::Linear: return {};
  case Name::EaseIn: return controlPoints(0.42, 0, 1, 1);
  case Name::EaseOut: return controlPoints(0, 0, 0.58, 1);
  case Name::EaseInEaseOut: return controlPoints(0.42, 0, 0.58, 1);
  case Name::Default: return controlPoints(0.25, 0.1, 0.25, 1);
  }
  // A value outside the enumeration is treated like Linear.
  return {};
}

// x is held to 0 to 1 so that the curve never runs back in time and each progress has one answer.
// y is left free, which allows overshoot.
TimingFunction TimingFunction::controlPoints(double x1, double y1, double x2, double y2) {
  TimingFunction f;
  auto clampUnit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
  f.x1 = clampUnit(x1);
  f.x2 = clampUnit(x2);
  f.y1 = std::isfinite(y1) ? y1 : 0;
  f.y2 = std::isfinite(y2) ? y2 : 1;
  // With both points on the diagonal, as (0.3, 0.3) and (0.7, 0.7), the curve is y = x and needs
  // no solving.
  f.linear = f.x1 == f.y1 && f.x2 == f.y2;
  return f;
}

double TimingFunction::apply(double progress) const {
  if (linear || progress <= 0 || progress >= 1) return progress;
  // Solve x(t) = progress: Newton steps, then bisection if they stall.
  double t = progress;
  // For EaseIn at progress 0.5, the first step finds x = 0.6575 and slope 1.185, and moves t from
  // 0.5 to about 0.367. A nearly flat slope would throw t far away, so the loop leaves for
  // bisection instead.
  for (int i = 0; i < 8; ++i) {
    double err = bezier(x1, x2, t) - progress;
    if (std::fabs(err) < 1e-12) return bezier(y1, y2, t);
    double slope = bezierSlope(x1, x2, t);
    if (std::fabs(slope) < 1e-9) break;
    t -= err / slope;
  }
  // x never falls as t grows, so halving the range keeps the solution inside it.
  double lo = 0, hi = 1;
  t = progress;
  for (int i = 0; i < 60; ++i) {
    double x = bezier(x1, x2, t);
    if (std::fabs(x - progress) < 1e-12) break;
    (x < progress ? lo : hi) = t;
    t = (lo + hi) / 2;
  }
  return bezier(y1, y2, t);
}

std::any Animation::value(const std::string &key) const {
  auto it = values.find(key);
  return it == values.end() ? std::any() : it->second;
}

// Zero, negative and non-finite lengths take the default, because progressAt divides by the
// result.
double Animation::effectiveDuration() const { return std::isfinite(length) && length > 0 ? length : defaultDuration; }

double Animation::effectivePasses() const {
  // Written as a negation so that NaN also counts as one pass.
  if (!(repeats > 0)) return 1;
  if (repeats >= repeatForever) return INFINITY;
  return repeats;
}

// No value means the animation has no effect at that moment: before its start or after its end,
// unless the fill mode covers that side.
std::optional<double> Animation::progressAt(double sinceBegin) const {
  if (std::isnan(sinceBegin)) return std::nullopt;
  bool fillsBackwards = fill == FillMode::Backwards || fill == FillMode::Both;
  bool fillsForwards = fill == FillMode::Forwards || fill == FillMode::Both;
  if (sinceBegin < 0) {
    if (!fillsBackwards) return std::nullopt;
    return timing.apply(0);
  }
  double d = effectiveDuration(), active = activeDuration();
  // The clock ends an animation on time; until then it is still running here.
  if (sinceBegin >= active) {
    if (!fillsForwards) return std::nullopt;
    // A fractional count stops part-way through its last pass.
    double passes = effectivePasses();
    // 2.5 passes stop at 0.5. A whole count leaves 0 and must show the end of the pass, not its
    // start, hence 1.
    double last = passes - std::floor(passes);
    return timing.apply(last > 0 ? last : 1);
  }
  // With a duration of 2, an elapsed time of 3 is halfway through the second pass.
  double within = std::fmod(std::max(0.0, sinceBegin), d) / d;
  return timing.apply(std::clamp(within, 0.0, 1.0));
}

// A missing end is taken from the model, so setting only "to" animates from the model's value to
// it.
AnimValue BasicAnimation::valueAt(double progress, const AnimValue &model) const {
  const AnimValue &a = std::holds_alternative<std::monostate>(from) ? model : from;
  const AnimValue &b = std::holds_alternative<std::monostate>(to) ? model : to;
  return anim::interpolate(a, b, progress);
}

AnimValue KeyframeAnimation::valueAt(double progress, const AnimValue &model) const {
  if (frameSource) {
    const std::size_t n = frameSource->count();
    if (n == 0) return model;
    // Each frame gets an equal share of the pass. Progress 1 would index one past the end, and
    // overshoot could go below zero, where the cast to an unsigned type is undefined; the next
    // line limits both.
    const double scaled = std::floor(progress * double(n) + progressSlack);
    AnimValue v = frameSource->value(scaled <= 0 ? 0 : std::min(n - 1, static_cast<std::size_t>(scaled)));
    return std::holds_alternative<std::monostate>(v) ? model : v;
  }
  std::size_t n = keyframes.size();
  // No keyframes: nothing to show but the model (an image view started without frames).
  if (n == 0) return model;
  AnimValue v;
  if (n == 1) {
    v = keyframes[0];
  } else if (mode == CalculationMode::Discrete) {
    double scaled = std::floor(progress * double(n) + progressSlack);
    std::size_t i = scaled <= 0 ? 0 : std::min(n - 1, static_cast<std::size_t>(scaled));
    v = keyframes[i];
  } else {
    // Five keyframes make four segments: progress 0.6 gives 2.4, which is segment 2 at t = 0.4. At
    // progress 1 the index stays at the last segment with t = 1.
    double segment = std::clamp(progress, 0.0, 1.0) * double(n - 1);
    std::size_t i = std::min(n - 2, static_cast<std::size_t>(std::floor(segment)));
    double t = segment - double(i);
    if (mode == CalculationMode::Linear) {
      v = anim::interpolate(keyframes[i], keyframes[i + 1], t);
    } else {
      // The first and last segments lack an outer neighbour, so the end keyframe is used twice.
      const AnimValue &p0 = keyframes[i == 0 ? 0 : i - 1];
      const AnimValue &p3 = keyframes[std::min(n - 1, i + 2)];
      v = anim::catmullRom(p0, keyframes[i], keyframes[i + 1], p3, t);
    }
  }
  // Applied after mixing, so angles are mixed as plain numbers and 0 to 2π makes a full turn,
  // which two equal matrices could not express.
  if (function == ValueFunction::RotateZ) {
    if (const double *angle = std::get_if<double>(&v)) return AffineTransform::rotation(*angle);
  }
  return v;
}

namespace anim {

AnimValue interpolate(const AnimValue &a, const AnimValue &b, double t) {
  // Values of different kinds cannot be mixed, so the target shows at once.
  if (a.index() != b.index()) return b;
  if (auto *x = std::get_if<double>(&a)) return mix(*x, std::get<double>(b), t);
  if (auto *p = std::get_if<Point>(&a)) {
    const Point &q = std::get<Point>(b);
    return Point{mix(p->x, q.x, t), mix(p->y, q.y, t)};
  }
  if (auto *s = std::get_if<Size>(&a)) {
    const Size &z = std::get<Size>(b);
    return Size{mix(s->width, z.width, t), mix(s->height, z.height, t)};
  }
  if (auto *r = std::get_if<Rect>(&a)) {
    const Rect &q = std::get<Rect>(b);
    return Rect{mix(r->origin.x, q.origin.x, t), mix(r->origin.y, q.origin.y, t), mix(r->size.width, q.size.width, t),
                mix(r->size.height, q.size.height, t)};
  }
  if (auto *m = std::get_if<AffineTransform>(&a)) {
    // Mixing matrix entries directly would shrink a half turn to nothing midway; mixing the pieces
    // keeps its size. Angles are mixed as they stand, not by the shorter way round.
    Decomposed p = decompose(*m), q = decompose(std::get<AffineTransform>(b));
    return compose({mix(p.sx, q.sx, t), mix(p.sy, q.sy, t), mix(p.shear, q.shear, t), mix(p.angle, q.angle, t),
                    mix(p.tx, q.tx, t), mix(p.ty, q.ty, t)});
  }
  // Images (and "no value") step: the first until the very end.
  return t >= 1 ? b : a;
}

// Only numbers, points and sizes follow the spline; other kinds, or neighbours of differing kinds,
// are interpolated between p1 and p2.
AnimValue catmullRom(const AnimValue &p0, const AnimValue &p1, const AnimValue &p2, const AnimValue &p3, double t) {
  if (p0.index() != p1.index() || p2.index() != p1.index() || p3.index() != p1.index()) return interpolate(p1, p2, t);
  if (auto *x = std::get_if<double>(&p1))
    return spline(std::get<double>(p0), *x, std::get<double>(p2), std::get<double>(p3), t);
  if (auto *p = std::get_if<Point>(&p1)) {
    const Point &a = std::get<Point>(p0), &c = std::get<Point>(p2), &d = std::get<Point>(p3);
    return Point{spline(a.x, p->x, c.x, d.x, t), spline(a.y, p->y, c.y, d.y, t)};
  }
  if (auto *s = std::get_if<Size>(&p1)) {
    const Size &a = std::get<Size>(p0), &c = std::get<Size>(p2), &d = std::get<Size>(p3);
    return Size{spline(a.width, s->width, c.width, d.width, t), spline(a.height, s->height, c.height, d.height, t)};
  }
  return interpolate(p1, p2, t);
}

// In radians, from -π to π, so whole turns are lost.
double rotationOf(const AffineTransform &t) { return decompose(t).angle; }

double scaleOf(const AffineTransform &t) { return decompose(t).sx; }

AffineTransform withRotation(const AffineTransform &t, double radians) {
  Decomposed p = decompose(t);
  p.angle = radians;
  return compose(p);
}

// Replaces both scales, which also removes mirroring when the scale is positive; rotation, shear
// and translation stay.
AffineTransform withScale(const AffineTransform &t, double scale) {
  Decomposed p = decompose(t);
  p.sx = p.sy = scale;
  return compose(p);
}

} // namespace anim

} // namespace plat
