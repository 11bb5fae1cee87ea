// Delayed performs on the main loop, cancelled by target, selector and
// argument: the player's "perform this on myself in 0.3 s" and "cancel my
// pending ones". The target is held weakly (a request whose target is gone
// does not run); the argument is kept until the request runs or is
// cancelled. Requests are indexed by (target, selector, argument), so cancel
// costs the same however many requests are pending. Any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/base/Value.h"

namespace plat {

// No argument, a value (compared by value) or an object (compared by identity).
class PerformArgument {
public:
  PerformArgument() = default;
  PerformArgument(Value v) : arg(std::move(v)) {}
  template <class T> PerformArgument(std::shared_ptr<T> object) : arg(std::shared_ptr<const void>(std::move(object))) {}

  bool operator==(const PerformArgument &o) const;
  std::size_t hash() const;
  const Value *value() const { return std::get_if<Value>(&arg); }
  const void *object() const;

private:
  std::variant<std::monostate, Value, std::shared_ptr<const void>> arg;
};

class Performer {
public:
  explicit Performer(MainLoop &loop) : loop(loop) {}
  ~Performer();
  Performer(const Performer &) = delete;
  Performer &operator=(const Performer &) = delete;

  // The one on MainLoop::main().
  static Performer &shared();

  // Runs action on the main loop after delay seconds, while target lives.
  template <class T>
  void perform(const std::shared_ptr<T> &target, const std::string &selector, PerformArgument argument, double delay,
               Task action) {
    performWeak(std::weak_ptr<const void>(std::shared_ptr<const void>(target)), target.get(), selector,
                std::move(argument), delay, std::move(action));
  }
  // Cancels the pending requests with this target, selector and argument.
  std::size_t cancel(const void *target, const std::string &selector, const PerformArgument &argument);
  // Cancels every pending request of the target.
  std::size_t cancelAll(const void *target);
  std::size_t pendingCount() const;

private:
  struct Key {
    const void *target;
    std::string selector;
    PerformArgument argument;
    bool operator==(const Key &o) const {
      return target == o.target && selector == o.selector && argument == o.argument;
    }
  };
  struct KeyHash {
    std::size_t operator()(const Key &k) const;
  };

  void performWeak(std::weak_ptr<const void> target, const void *identity, const std::string &selector,
                   PerformArgument argument, double delay, Task action);
  void finished(const Key &key, const std::shared_ptr<MainLoop::TaskId> &idCell);

  MainLoop &loop;
  mutable std::mutex mutex;
  std::unordered_map<Key, std::vector<MainLoop::TaskId>, KeyHash> byKey;
  std::unordered_map<const void *, std::vector<Key>> keysByTarget;
  std::size_t pending = 0;
};

} // namespace plat
