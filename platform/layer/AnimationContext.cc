/*
 * Tracks groups of animations on a per-thread stack and runs a group's completion after its
 * members stop. runGroup opens a group, runs the changes, then closes it; during the changes,
 * animate and join count members into the shared Group. A member's stop callback holds the Group,
 * which therefore outlives the context that runGroup keeps on its own stack.
 */
#include "platform/layer/AnimationContext.h"

#include <cmath>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/layer/Layer.h"
#include "platform/layer/Transaction.h"

namespace plat {

// The completion needs both closed and a zero count: with two members the count goes 2, 1, 0 and
// the second stop runs it. Without closed, a member that stopped during the changes could complete
// the group early.
struct AnimationContext::Group {
  int outstanding = 0;
  bool closed = false;
  bool allFinished = true;
  Completion completion;

  void memberStopped(bool finished) {
    --outstanding;
    allFinished = allFinished && finished;
    finishIfDone();
  }
  void finishIfDone() {
    if (!closed || outstanding > 0 || !completion) return;
    // Moved out first, so it runs at most once.
    Completion c = std::move(completion);
    completion = nullptr;
    c(allFinished);
  }
};

namespace {

thread_local std::vector<AnimationContext *> openGroups;

} // namespace

AnimationContext *AnimationContext::current() { return openGroups.empty() ? nullptr : openGroups.back(); }

void AnimationContext::runGroup(double duration, const std::function<void()> &changes, Completion completion) {
  runGroup(
      [&](AnimationContext &context) {
        context.setDuration(duration);
        if (changes) changes();
      },
      std::move(completion));
}

void AnimationContext::runGroup(const std::function<void(AnimationContext &)> &changes, Completion completion) {
  PLAT_ASSERT_MAIN();
  AnimationContext context;
  context.group = std::make_shared<Group>();
  context.group->completion = std::move(completion);
  openGroups.push_back(&context);
  struct Close {
    // Pops even when the changes throw, as the stack holds a pointer to a local.
    ~Close() { openGroups.pop_back(); }
  } close;
  if (changes) changes(context);
  std::shared_ptr<Group> group = context.group;
  group->closed = true;
  if (group->outstanding == 0 && group->completion) {
    // Nothing animated: the completion still comes on a later turn.
    MainLoop::main().post([group] { group->finishIfDone(); });
  }
}

bool AnimationContext::animates() const {
  return length > 0 && std::isfinite(length) && !Transaction::disableActions();
}

AnimationContext::Completion AnimationContext::join() {
  ++group->outstanding;
  // Copies of the returned function share this flag, so a second call is ignored.
  auto stopped = std::make_shared<bool>(false);
  return [g = group, stopped](bool finished) {
    if (*stopped) return;
    *stopped = true;
    g->memberStopped(finished);
  };
}

void AnimationContext::animate(Layer &layer, const char *keyPath, const AnimValue &from, const AnimValue &to) {
  if (!animates() || from == to) return;
  BasicAnimation a(keyPath);
  a.setFromValue(from);
  a.setToValue(to);
  a.setDuration(length);
  a.setTimingFunction(timing);
  // The animation keeps its group until it stops.
  a.onStop = [g = group](bool finished) { g->memberStopped(finished); };
  ++group->outstanding;
  layer.addAnimation(a, keyPath);
}

} // namespace plat
