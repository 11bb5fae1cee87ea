// Animation groups: runGroup runs the changes with a group open, and every
// layer property change made in it (bounds, position, frameSize, transform,
// opacity) sets the model at once (hit tests see the final frame) while the
// presentation runs from the old value to the new over the group's duration.
// The completion runs when the group's last animation stops (finished unless
// one was removed or replaced early), or on the next turn when nothing
// animated. Groups nest. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "platform/layer/Animation.h"

namespace plat {

class Layer;

class AnimationContext {
public:
  using Completion = std::function<void(bool finished)>;
  static constexpr double defaultDuration = 0.25;

  static void runGroup(double duration, const std::function<void()> &changes, Completion completion = {});
  // The changes may set the duration and timing on the context they are given.
  static void runGroup(const std::function<void(AnimationContext &)> &changes, Completion completion = {});
  // The innermost open group; null outside one.
  static AnimationContext *current();

  double duration() const { return length; }
  void setDuration(double seconds) { length = seconds; }
  const TimingFunction &timingFunction() const { return timing; }
  void setTimingFunction(const TimingFunction &f) { timing = f; }

  // Layer setters report their changes here; nothing animates when the
  // values are equal, the duration is not positive or actions are disabled.
  void animate(Layer &layer, const char *keyPath, const AnimValue &from, const AnimValue &to);
  // Whether changes made now would animate: a positive, finite duration and
  // actions enabled.
  bool animates() const;
  // Joins an animation that runs outside the layers (clip-view bounds move in
  // steps) to the group: the completion also waits until the returned stop has
  // been called, once, with whether that animation finished.
  Completion join();

  struct Group;

private:
  AnimationContext() = default;
  std::shared_ptr<Group> group;
  double length = defaultDuration;
  TimingFunction timing = TimingFunction::named(TimingFunction::Name::Default);
};

} // namespace plat
