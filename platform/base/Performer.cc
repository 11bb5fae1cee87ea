/*
 * Keeps two indexes over the requests posted to a MainLoop: byKey maps a key to its task ids, and
 * keysByTarget maps a target to its keys, so that a whole target can be cancelled without a scan.
 * performWeak adds to both; finished, cancel and cancelAll take entries out of both and keep
 * pending equal to the number of ids in byKey. Ids are collected under the mutex, and the loop is
 * asked to cancel them once it is released.
 */
#include "platform/base/Performer.h"

#include <algorithm>
#include <functional>

namespace plat {

// Variants are equal only when they hold the same alternative, so a Value never equals an object;
// two objects compare by address.
bool PerformArgument::operator==(const PerformArgument &o) const { return arg == o.arg; }

std::size_t PerformArgument::hash() const {
  // The cases are positions in the variant: 1 is the Value, 2 the object, and 0, no argument,
  // hashes to 0. Reordering the alternatives in the header needs the same change here.
  switch (arg.index()) {
  case 1: return std::get<Value>(arg).hash();
  case 2: return std::hash<const void *>()(object());
  default: return 0;
  }
}

const void *PerformArgument::object() const {
  auto p = std::get_if<std::shared_ptr<const void>>(&arg);
  return p ? p->get() : nullptr;
}

std::size_t Performer::KeyHash::operator()(const Key &k) const {
  std::size_t h = std::hash<const void *>()(k.target);
  h ^= std::hash<std::string>()(k.selector) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  h ^= k.argument.hash() + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

// Each queued lambda holds a raw this, so what is still pending has to leave the loop before the
// members go.
Performer::~Performer() {
  std::vector<MainLoop::TaskId> ids;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto &[key, list] : byKey) ids.insert(ids.end(), list.begin(), list.end());
    byKey.clear();
    keysByTarget.clear();
  }
  for (MainLoop::TaskId id : ids) loop.cancel(id);
}

void Performer::performWeak(std::weak_ptr<const void> target, const void *identity, const std::string &selector,
                            PerformArgument argument, double delay, Task action) {
  Key key{identity, selector, std::move(argument)};
  // The loop's lock is taken with ours held so that the request is indexed
  // before it can run; the loop never calls back into us under its lock.
  std::lock_guard<std::mutex> lock(mutex);
  // The id is known only when postAfter returns, yet the lambda needs it, so the two share a cell;
  // finished waits on the mutex until the cell is filled.
  auto id = std::make_shared<MainLoop::TaskId>(0);
  *id = loop.postAfter(delay, [this, key, id, target = std::move(target), action = std::move(action)] {
    finished(key, id);
    // Tested after finished, so a request whose target is gone still leaves the index. alive keeps
    // the target for the whole of action.
    if (std::shared_ptr<const void> alive = target.lock()) action();
  });
  std::vector<MainLoop::TaskId> &list = byKey[key];
  // An empty list means a new key, so a key stands once under its target: three equal performs
  // give one key and three ids.
  if (list.empty()) keysByTarget[identity].push_back(key);
  list.push_back(*id);
  ++pending;
}

void Performer::finished(const Key &key, const std::shared_ptr<MainLoop::TaskId> &idCell) {
  std::lock_guard<std::mutex> lock(mutex);
  MainLoop::TaskId id = *idCell; // written under this lock before the request could run
  auto it = byKey.find(key);
  if (it == byKey.end()) return;
  std::vector<MainLoop::TaskId> &list = it->second;
  auto pos = std::find(list.begin(), list.end(), id);
  if (pos == list.end()) return;
  list.erase(pos);
  --pending;
  if (!list.empty()) return;
  byKey.erase(it);
  auto t = keysByTarget.find(key.target);
  if (t == keysByTarget.end()) return;
  std::vector<Key> &keys = t->second;
  // The find cannot miss: a key stays in its target's list for as long as byKey has an entry for
  // it.
  keys.erase(std::find(keys.begin(), keys.end(), key));
  if (keys.empty()) keysByTarget.erase(t);
}

std::size_t Performer::cancel(const void *target, const std::string &selector, const PerformArgument &argument) {
  std::vector<MainLoop::TaskId> ids;
  {
    std::lock_guard<std::mutex> lock(mutex);
    Key key{target, selector, argument};
    auto it = byKey.find(key);
    if (it == byKey.end()) return 0;
    ids = std::move(it->second);
    byKey.erase(it);
    pending -= ids.size();
    auto t = keysByTarget.find(target);
    if (t != keysByTarget.end()) {
      std::vector<Key> &keys = t->second;
      keys.erase(std::find(keys.begin(), keys.end(), key));
      if (keys.empty()) keysByTarget.erase(t);
    }
  }
  // Outside our lock: dropping a request drops its captures, which may call in.
  for (MainLoop::TaskId id : ids) loop.cancel(id);
  return ids.size();
}

std::size_t Performer::cancelAll(const void *target) {
  std::vector<MainLoop::TaskId> ids;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto t = keysByTarget.find(target);
    if (t == keysByTarget.end()) return 0;
    for (const Key &key : t->second) {
      auto it = byKey.find(key);
      if (it == byKey.end()) continue;
      ids.insert(ids.end(), it->second.begin(), it->second.end());
      byKey.erase(it);
    }
    keysByTarget.erase(t);
    pending -= ids.size();
  }
  for (MainLoop::TaskId id : ids) loop.cancel(id);
  return ids.size();
}

std::size_t Performer::pendingCount() const {
  std::lock_guard<std::mutex> lock(mutex);
  return pending;
}

} // namespace plat
