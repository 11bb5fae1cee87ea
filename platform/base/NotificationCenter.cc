/*
 * Keeps observers in lists by name and calls them on the thread that posts. The center owns the
 * shared state, while an Observation holds it weakly, so a handle may outlive its center. Removal
 * sets a flag on the observer and then takes it off its list; post works on a copy of the list and
 * reads the flag before each call.
 */
#include "platform/base/NotificationCenter.h"

#include <algorithm>

#include "platform/base/ThreadSafety.h"

namespace plat {

namespace detail {

struct NotificationObserver {
  std::string name;
  const void *sender;
  NotificationCenter::Block block;
  std::atomic<bool> removed{false};
};

struct NotificationCenterState {
  mutable Mutex mutex;
  std::unordered_map<std::string, std::vector<std::shared_ptr<NotificationObserver>>> byName PLAT_GUARDED_BY(mutex);

  // Finds the observer by identity, not by name and sender, so two equal registrations stay
  // distinct. A second removal finds nothing and returns.
  void remove(const std::shared_ptr<NotificationObserver> &o) {
    std::shared_ptr<NotificationObserver> keep; // the block goes outside the lock
    MutexLock lock(mutex);
    auto it = byName.find(o->name);
    if (it == byName.end()) return;
    auto &list = it->second;
    auto pos = std::find(list.begin(), list.end(), o);
    if (pos == list.end()) return;
    keep = *pos;
    list.erase(pos);
    if (list.empty()) byName.erase(it);
  }
};

} // namespace detail

// The observer held so far is stopped first, since no handle would be left to stop it. Without the
// self check, assigning a handle to itself would end its own observation.
Observation &Observation::operator=(Observation &&o) noexcept {
  if (this != &o) {
    remove();
    center = std::move(o.center);
    observer = std::move(o.observer);
  }
  return *this;
}

void Observation::remove() {
  if (!observer) return;
  // Marked first: a post already under way skips it from now on.
  observer->removed.store(true, std::memory_order_release);
  // The lock fails once the center is gone; then only the handle needs emptying.
  if (std::shared_ptr<detail::NotificationCenterState> c = center.lock()) c->remove(observer);
  observer.reset();
  center.reset();
}

bool Observation::isActive() const { return observer && !observer->removed.load(std::memory_order_acquire); }

NotificationCenter::NotificationCenter() : state(std::make_shared<detail::NotificationCenterState>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter &NotificationCenter::defaultCenter() {
  static NotificationCenter *center = new NotificationCenter; // lives as long as the process
  return *center;
}

Observation NotificationCenter::addObserver(const std::string &name, const void *sender, Block block) {
  auto o = std::make_shared<detail::NotificationObserver>();
  o->name = name;
  o->sender = sender;
  o->block = std::move(block);
  {
    MutexLock lock(state->mutex);
    state->byName[name].push_back(o);
  }
  Observation result;
  result.center = state;
  result.observer = std::move(o);
  return result;
}

void NotificationCenter::post(const std::string &name, std::shared_ptr<void> object,
                              std::map<std::string, std::any> userInfo) {
  post(Notification{name, std::move(object), std::move(userInfo)});
}

void NotificationCenter::post(const Notification &n) {
  std::vector<std::shared_ptr<detail::NotificationObserver>> observers;
  {
    MutexLock lock(state->mutex);
    auto it = state->byName.find(n.name);
    if (it == state->byName.end()) return;
    // Copying the pointers lets blocks add and remove without disturbing this loop, and keeps an
    // observer alive even if its own block removes it.
    observers = it->second;
  }
  const void *sender = n.object.get();
  for (const auto &o : observers) {
    if (o->removed.load(std::memory_order_acquire)) continue;
    // Senders are compared by address only and never dereferenced.
    if (o->sender && o->sender != sender) continue;
    o->block(n);
  }
}

std::size_t NotificationCenter::observerCount(const std::string &name) const {
  MutexLock lock(state->mutex);
  auto it = state->byName.find(name);
  return it == state->byName.end() ? 0 : it->second.size();
}

} // namespace plat
