// Ends animations on time and asks hosts for frames. The clock keeps one
// main-loop task for the earliest end, in media time, among the animations
// of every layer (none for a frozen subtree or an endless animation), so on
// the virtual clock an animation ends exactly at its end time: it is removed
// when it is removed on completion, then reported finished to its delegate.
// A host also brings the clock to each frame's time with advanceTo.
//
// Anything that changes what is drawn asks for a frame; hosts listen and keep
// ticking while animations run. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/MainLoop.h"

namespace plat {

class Animation;
class Layer;

class AnimationClock {
public:
  static AnimationClock &shared();

  // Ends every animation due at or before t (media nanoseconds), then
  // schedules the next end.
  void advanceTo(Nanos t);
  // Whether some animation is still to run in a subtree that is not frozen.
  bool isAnimating() const;
  // The media time of the scheduled end, if one is scheduled.
  std::optional<Nanos> nextEnd() const;

  using FrameListener = std::function<void()>;
  std::uint64_t addFrameListener(FrameListener listener);
  void removeFrameListener(std::uint64_t id);
  // Listeners hear of the first request after each take. A plain request
  // is a change hosts cannot place and redraw whole; a layer whose content
  // changed puts its damage on its tree's root first (Layer::takeDamage).
  void requestFrame(bool whole = true);
  // How many whole-frame requests were made so far: a host that saw the
  // count change since its last frame redraws all of it.
  std::uint64_t wholeRequests() const { return wholeCount; }
  // Whether a frame was asked for since the last take; clears the request.
  bool takeFrameRequest();

  // For Layer: an animation was added, or timing or the tree changed.
  void watch(const std::shared_ptr<Layer> &layer);
  void reschedule();
  // A removed animation's stop goes to its delegate on the next turn.
  void reportRemoved(std::shared_ptr<Animation> animation);

private:
  AnimationClock();
  void fire();
  void reset();
  std::optional<Nanos> endOf(const Layer &layer, const Animation &animation) const;

  std::vector<std::weak_ptr<Layer>> layers;
  MainLoop::TaskId pending = 0;
  Nanos pendingDue = 0;
  bool frameRequested = false;
  std::uint64_t wholeCount = 0;
  std::vector<std::pair<std::uint64_t, FrameListener>> listeners;
  std::uint64_t nextListenerId = 1;
};

} // namespace plat
