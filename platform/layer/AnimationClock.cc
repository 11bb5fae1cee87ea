/*
 * Turns the end times of animations on watched layers into one main-loop task. reschedule finds
 * the earliest end and posts the task; when it runs, fire passes the current time to advanceTo,
 * which marks what is due as ended, tells delegates and calls reschedule again. Layers are held
 * weakly, so watching one does not keep it alive. Frame requests run beside this: requestFrame
 * raises a flag that silences further calls to the listeners until takeFrameRequest lowers it.
 */
#include "platform/layer/AnimationClock.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Log.h"
#include "platform/base/Platform.h"
#include "platform/layer/Layer.h"

namespace plat {

AnimationClock &AnimationClock::shared() {
  static AnimationClock *clock = [] {
    auto *c = new AnimationClock();
    Platform::addShutdownHook([c] { c->reset(); });
    return c;
  }();
  return *clock;
}

AnimationClock::AnimationClock() = default;

void AnimationClock::reset() {
  if (pending) MainLoop::main().cancel(pending);
  pending = 0;
  layers.clear();
  frameRequested = false;
}

void AnimationClock::watch(const std::shared_ptr<Layer> &layer) {
  for (const auto &w : layers) {
    if (w.lock() == layer) return;
  }
  layers.push_back(layer);
}

// The end is begin plus active duration in the layer's local time, converted to media time: begin
// 2 with 4 passes of 0.5 s ends at local time 4. No value means there is nothing to schedule: an
// endless animation, or a layer whose time has no media equivalent.
std::optional<Nanos> AnimationClock::endOf(const Layer &layer, const Animation &animation) const {
  double active = animation.activeDuration();
  if (!std::isfinite(active)) return std::nullopt;
  std::optional<double> media = layer.mediaTime(animation.begin + active);
  if (!media || !std::isfinite(*media)) return std::nullopt;
  return toNanos(*media);
}

void AnimationClock::reschedule() {
  std::optional<Nanos> earliest;
  // Layers without animations are dropped here too, so a layer must be watched again when it next
  // gets one.
  std::erase_if(layers, [](const auto &w) {
    auto l = w.lock();
    return !l || !l->hasAnimations();
  });
  for (const auto &w : layers) {
    auto layer = w.lock();
    for (const auto &entry : layer->animations) {
      if (entry.second->ended) continue;
      std::optional<Nanos> end = endOf(*layer, *entry.second);
      if (end && (!earliest || *end < *earliest)) earliest = end;
    }
  }
  if (pending && earliest && *earliest == pendingDue) return;
  if (pending) MainLoop::main().cancel(pending);
  pending = 0;
  if (!earliest) return;
  pendingDue = *earliest;
  pending = MainLoop::main().postAtNanos(pendingDue, [this] {
    // Cleared before firing: otherwise reschedule could find the same due time, take this running
    // task for a scheduled one and post nothing.
    pending = 0;
    fire();
  });
}

void AnimationClock::fire() { advanceTo(MainLoop::main().clock().nowNanos()); }

void AnimationClock::advanceTo(Nanos t) {
  PLAT_ASSERT_MAIN();
  std::vector<std::shared_ptr<Animation>> finished;
  // Layers stay alive while their animations are taken off.
  std::vector<std::shared_ptr<Layer>> alive;
  for (const auto &w : layers) {
    if (auto l = w.lock()) alive.push_back(std::move(l));
  }
  for (const auto &layer : alive) {
    auto &list = layer->animations;
    for (auto it = list.begin(); it != list.end();) {
      Animation &a = *it->second;
      std::optional<Nanos> end = a.ended ? std::nullopt : endOf(*layer, a);
      if (!end || *end > t) {
        ++it;
        continue;
      }
      a.ended = true;
      if (!a.reported) {
        a.reported = true;
        // This reference keeps the animation alive for its delegate after the erase below.
        finished.push_back(it->second);
      }
      if (a.removedOnCompletion) {
        it = list.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (!finished.empty()) requestFrame();
  // Delegates run after the lists are settled, so they may add and remove freely.
  for (const auto &a : finished) {
    if (auto d = a->delegate()) d->animationDidStop(*a, true);
    if (a->onStop) a->onStop(true);
  }
  reschedule();
}

// The flag is set now and the call made later, so a second removal before that turn reports
// nothing more.
void AnimationClock::reportRemoved(std::shared_ptr<Animation> animation) {
  if (!animation || animation->reported || !Platform::isInitialized()) return;
  animation->reported = true;
  MainLoop::main().post([animation] {
    if (auto d = animation->delegate()) d->animationDidStop(*animation, false);
    if (animation->onStop) animation->onStop(false);
  });
}

bool AnimationClock::isAnimating() const {
  for (const auto &w : layers) {
    auto layer = w.lock();
    if (!layer) continue;
    for (const auto &entry : layer->animations) {
      if (entry.second->ended) continue;
      // A frozen subtree shows one frame for as long as it stays frozen.
      if (layer->mediaTime(0)) return true;
    }
  }
  return false;
}

std::optional<Nanos> AnimationClock::nextEnd() const {
  if (!pending) return std::nullopt;
  return pendingDue;
}

std::uint64_t AnimationClock::addFrameListener(FrameListener listener) {
  std::uint64_t id = nextListenerId++;
  listeners.emplace_back(id, std::move(listener));
  return id;
}

void AnimationClock::removeFrameListener(std::uint64_t id) {
  std::erase_if(listeners, [id](const auto &entry) { return entry.first == id; });
}

void AnimationClock::requestFrame(bool whole) {
  if (whole) ++wholeCount;
  if (frameRequested) return;
  frameRequested = true;
  // Listeners run from a copy, since one may add or remove listeners while it is called.
  auto copy = listeners;
  for (auto &entry : copy) entry.second();
}

bool AnimationClock::takeFrameRequest() {
  bool was = frameRequested;
  frameRequested = false;
  return was;
}

} // namespace plat
