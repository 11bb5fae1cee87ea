// Animations of layer properties by key path: BasicAnimation (from one value
// to another) and KeyframeAnimation (a list of values: linear, discrete, or a
// uniform Catmull-Rom spline that passes each keyframe at its time). Layer
// copies an animation when it is added, so later changes to the caller's
// object do not reach the running one; the delegate and the values set with
// setValue travel with the copy.
//
// Timing, in the layer's local time: the animation starts at beginTime (0 when
// added means "now"), runs duration seconds (0 means 0.25) repeatCount times
// (0 means once; a fraction stops part-way; 2147483647 or more is forever).
// The timing function bends the progress within each pass. Before its start
// and after its end it shows only when the fill mode says so.
//
// Key paths: "position" (Point), "bounds" (Rect), "frameSize" (Size),
// "opacity", "strokeStart", "strokeEnd", "transform.rotation" (also
// ".rotation.z"), "transform.scale" (numbers), "transform" (AffineTransform,
// or numbers with ValueFunction::RotateZ), "contents" (ImageRef; shown as
// steps, never blended). Main thread only.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

namespace plat {

// The monostate is "no value": a BasicAnimation without a from or to value
// takes the layer's model value there.
using AnimValue = std::variant<std::monostate, double, Point, Size, Rect, AffineTransform, ImageRef>;

class TimingFunction {
public:
  enum class Name { Linear, EaseIn, EaseOut, EaseInEaseOut, Default };

  TimingFunction() = default; // linear
  static TimingFunction named(Name name);
  // A cubic Bézier from (0, 0) to (1, 1) with these control points; x values are clamped to [0, 1].
  static TimingFunction controlPoints(double x1, double y1, double x2, double y2);

  // Maps the progress of a pass (0 to 1) to the progress of the value.
  double apply(double progress) const;

private:
  bool linear = true;
  double x1 = 0, y1 = 0, x2 = 1, y2 = 1;
};

enum class FillMode { Removed, Forwards, Backwards, Both };

class Animation;

class AnimationDelegate {
public:
  virtual ~AnimationDelegate() = default;
  // Once per added animation: finished at its end, not finished when removed earlier.
  virtual void animationDidStop(Animation &animation, bool finished) = 0;
};

class Animation {
public:
  // 2147483647 (the largest 32-bit number) and anything above repeat forever.
  static constexpr float repeatForever = 2147483647.0f;
  static constexpr double defaultDuration = 0.25;

  explicit Animation(std::string keyPath) : path(std::move(keyPath)) {}
  virtual ~Animation() = default;
  virtual std::shared_ptr<Animation> clone() const = 0;

  const std::string &keyPath() const { return path; }
  double beginTime() const { return begin; }
  void setBeginTime(double t) { begin = t; }
  double duration() const { return length; }
  void setDuration(double seconds) { length = seconds; }
  float repeatCount() const { return repeats; }
  void setRepeatCount(float count) { repeats = count; }
  void setFillMode(FillMode mode) { fill = mode; }
  void setRemovedOnCompletion(bool removed) { removedOnCompletion = removed; }
  const TimingFunction &timingFunction() const { return timing; }
  void setTimingFunction(const TimingFunction &f) { timing = f; }
  std::shared_ptr<AnimationDelegate> delegate() const { return weakDelegate.lock(); }
  void setDelegate(std::weak_ptr<AnimationDelegate> d) { weakDelegate = std::move(d); }

  // Values the caller keeps on the animation (completion callbacks and the like).
  void setValue(const std::string &key, std::any value) { values[key] = std::move(value); }
  // An empty any when nothing was set under the key.
  std::any value(const std::string &key) const;

  // The duration used for timing (0 and invalid durations count as 0.25 s).
  double effectiveDuration() const;
  // The number of passes (0, negative and NaN count as one; forever is infinity).
  double effectivePasses() const;
  // Duration times passes; infinity for a forever animation.
  double activeDuration() const { return effectiveDuration() * effectivePasses(); }

  // The progress (0 to 1, timing function applied) at a time since the
  // animation's begin, or nothing when the animation shows no value then.
  std::optional<double> progressAt(double sinceBegin) const;
  // The value at a progress; model stands in for a missing from or to value.
  virtual AnimValue valueAt(double progress, const AnimValue &model) const = 0;

protected:
  Animation(const Animation &) = default;

private:
  friend class Layer;
  friend class AnimationClock;
  friend class AnimationContext;

  std::string path;
  double begin = 0;
  double length = 0;
  float repeats = 0;
  FillMode fill = FillMode::Removed;
  bool removedOnCompletion = true;
  TimingFunction timing;
  std::weak_ptr<AnimationDelegate> weakDelegate;
  std::map<std::string, std::any> values;

  // State of an added copy, kept by Layer and AnimationClock.
  bool ended = false;    // reached its end
  bool reported = false; // its stop went (or is on its way) to the delegate
  // Called once with the stop, after the delegate (animation groups listen here).
  std::function<void(bool finished)> onStop;
};

class BasicAnimation : public Animation {
public:
  explicit BasicAnimation(std::string keyPath) : Animation(std::move(keyPath)) {}
  std::shared_ptr<Animation> clone() const override { return std::make_shared<BasicAnimation>(*this); }

  void setFromValue(AnimValue v) { from = std::move(v); }
  void setToValue(AnimValue v) { to = std::move(v); }

  AnimValue valueAt(double progress, const AnimValue &model) const override;

private:
  AnimValue from, to;
};

// Keyframes made when they are shown instead of held: a discrete
// animation of many large frames (an animated picture's) keeps only what its
// source keeps. Asked on the main thread, at each presentation.
class KeyframeSource {
public:
  virtual ~KeyframeSource() = default;
  virtual std::size_t count() const = 0;
  // No value (monostate) shows the model's.
  virtual AnimValue value(std::size_t index) = 0;
};

class KeyframeAnimation : public Animation {
public:
  enum class CalculationMode { Linear, Discrete, Cubic };
  // RotateZ turns number values into rotations for the "transform" key path.
  enum class ValueFunction { None, RotateZ };

  explicit KeyframeAnimation(std::string keyPath) : Animation(std::move(keyPath)) {}
  std::shared_ptr<Animation> clone() const override { return std::make_shared<KeyframeAnimation>(*this); }

  const std::vector<AnimValue> &values() const { return keyframes; }
  void setValues(std::vector<AnimValue> v) { keyframes = std::move(v); }
  // A source stands for the values, stepped through as discrete keyframes
  // whatever the calculation mode; copies of the animation share it.
  const std::shared_ptr<KeyframeSource> &source() const { return frameSource; }
  void setSource(std::shared_ptr<KeyframeSource> s) { frameSource = std::move(s); }
  CalculationMode calculationMode() const { return mode; }
  void setCalculationMode(CalculationMode m) { mode = m; }
  void setValueFunction(ValueFunction f) { function = f; }

  // Discrete: value i of n from progress i/n on; linear and cubic: value i at progress i/(n-1).
  AnimValue valueAt(double progress, const AnimValue &model) const override;

private:
  std::vector<AnimValue> keyframes;
  std::shared_ptr<KeyframeSource> frameSource;
  CalculationMode mode = CalculationMode::Linear;
  ValueFunction function = ValueFunction::None;
};

namespace anim {

// Blends two values of the same kind (transforms through their scale,
// rotation and translation; images step at the end); a mismatch gives b.
AnimValue interpolate(const AnimValue &a, const AnimValue &b, double t);
// The Catmull-Rom point between p1 (t = 0) and p2 (t = 1).
AnimValue catmullRom(const AnimValue &p0, const AnimValue &p1, const AnimValue &p2, const AnimValue &p3, double t);

// The rotation and the scale of a transform, and the transform with one of
// them replaced (the rest kept): what "transform.rotation" and
// "transform.scale" read and write.
double rotationOf(const AffineTransform &t);
double scaleOf(const AffineTransform &t);
AffineTransform withRotation(const AffineTransform &t, double radians);
AffineTransform withScale(const AffineTransform &t, double scale);

} // namespace anim

} // namespace plat
