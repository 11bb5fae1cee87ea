/*
 * Owns the one State of the process and hands out its parts. initialize builds either the headless
 * or the real set of clock, loop and executor, then a Performer on that loop. The accessors reach
 * the parts through ensure, which initializes with default options when there is no state yet; the
 * Bundle and the UserDefaults are built at their first request. shutdown runs the registered
 * hooks, then frees the parts in order of dependence, after which initialize can start afresh.
 */
#include "platform/base/Platform.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/Bundle.h"
#include "platform/base/Clock.h"
#include "platform/base/Executor.h"
#include "platform/base/GLibMainLoop.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Performer.h"
#include "platform/base/PlatformInternal.h"
#include "platform/base/StepExecutor.h"
#include "platform/base/ThreadPool.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/VirtualClock.h"
#include "platform/base/VirtualMainLoop.h"

namespace plat {

namespace {

struct State {
  Options options;
  std::unique_ptr<Clock> clock;
  std::unique_ptr<MainLoop> loop;
  std::unique_ptr<Executor> executor;
  std::unique_ptr<Performer> performer;
  std::unique_ptr<Bundle> bundle;
  std::unique_ptr<UserDefaults> defaults;
  // The raw pointers are typed views of objects owned by the unique_ptrs above, and stay null for
  // the backing not in use.
  VirtualClock *virtualClock = nullptr;
  VirtualMainLoop *virtualLoop = nullptr;
  StepExecutor *steps = nullptr;
  GLibMainLoop *glibLoop = nullptr;
  // Set while its parts go: what they free then finds no platform.
  std::atomic<bool> closing{false};
};

// Recursive because initialize calls shutdown, and Bundle::main reaches initialize through ensure,
// with the lock already held.
std::recursive_mutex stateMutex;
State *state = nullptr;
std::vector<std::function<void()>> &shutdownHooks() {
  // A local static exists from the first call on, so a hook can be registered while other globals
  // are still being constructed. The list outlives each State.
  static std::vector<std::function<void()>> hooks;
  return hooks;
}

State &ensure() {
  if (!state) Platform::initialize(Options());
  return *state;
}

} // namespace

void Platform::initialize(const Options &options) {
  std::lock_guard<std::recursive_mutex> lock(stateMutex);
  if (state) shutdown();
  auto s = std::make_unique<State>();
  s->options = options;
  if (options.backing == Options::Backing::Headless) {
    auto clock = std::make_unique<VirtualClock>(options.virtualStart);
    auto loop = std::make_unique<VirtualMainLoop>(*clock);
    auto steps = std::make_unique<StepExecutor>();
    // Taken before the moves below empty the locals; moving a unique_ptr leaves the object where
    // it is, so these pointers stay good.
    s->virtualClock = clock.get();
    s->virtualLoop = loop.get();
    s->steps = steps.get();
    s->clock = std::move(clock);
    s->loop = std::move(loop);
    s->executor = std::move(steps);
  } else {
    auto loop = std::make_unique<GLibMainLoop>();
    s->glibLoop = loop.get();
    s->clock = std::make_unique<SteadyClock>();
    s->loop = std::move(loop);
    s->executor = std::make_unique<ThreadPool>(options.poolThreads);
  }
  s->performer = std::make_unique<Performer>(*s->loop);
  // Published last, so isInitialized stays false until the parts above exist.
  state = s.release();
}

void Platform::addShutdownHook(std::function<void()> hook) {
  std::lock_guard<std::recursive_mutex> lock(stateMutex);
  shutdownHooks().push_back(std::move(hook));
}

void Platform::shutdown() {
  // The hooks run unlocked: they may wait for workers that use the platform.
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    if (!state) return;
    hooks = shutdownHooks();
  }
  for (const auto &hook : hooks) hook();
  std::lock_guard<std::recursive_mutex> lock(stateMutex);
  // Asked again because the lock was free during the hooks, and another thread or a hook may have
  // completed a shutdown meanwhile.
  if (!state) return;
  State *s = state;
  s->closing = true;
  // Workers first (they may post to the loop), then what refers to the loop.
  s->executor.reset();
  s->performer.reset();
  s->defaults.reset();
  s->bundle.reset();
  s->loop.reset();
  s->clock.reset();
  state = nullptr;
  delete s;
}

bool Platform::isInitialized() { return state != nullptr && !state->closing; }
bool Platform::isHeadless() { return ensure().options.backing == Options::Backing::Headless; }
const Options &Platform::options() { return ensure().options; }
VirtualClock *Platform::virtualClock() { return ensure().virtualClock; }
VirtualMainLoop *Platform::virtualMainLoop() { return ensure().virtualLoop; }
StepExecutor *Platform::stepExecutor() { return ensure().steps; }
GLibMainLoop *Platform::glibMainLoop() { return ensure().glibLoop; }

Clock &Clock::current() { return *ensure().clock; }
MainLoop &MainLoop::main() { return *ensure().loop; }
Executor &Executor::current() { return *ensure().executor; }
Performer &Performer::shared() { return *ensure().performer; }

Bundle &Bundle::main() {
  std::lock_guard<std::recursive_mutex> lock(stateMutex);
  State &s = ensure();
  // Built with the lock held, so two threads asking at once get the same Bundle.
  if (!s.bundle)
    s.bundle = std::make_unique<Bundle>(detail::mainResourceDir(), detail::mainLocaleDir(), s.options.textDomain);
  return *s.bundle;
}

UserDefaults &UserDefaults::standard() {
  std::lock_guard<std::recursive_mutex> lock(stateMutex);
  State &s = ensure();
  if (!s.defaults) s.defaults = std::make_unique<UserDefaults>(detail::defaultsPath());
  return *s.defaults;
}

} // namespace plat
