// Named notifications delivered synchronously, on the posting thread, to the
// observers of that name (optionally only for one sender). addObserver
// answers an Observation that removes the observer when it goes. An
// observer removed while a post is running (by an earlier observer, or from
// another thread) is not called from then on; observers added during a post
// are called from the next post. Any thread; no lock is held while an
// observer runs, so observers may post, add and remove.
#pragma once

#include <any>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace plat {

struct Notification {
  std::string name;
  // The sender; each name fixes the type of its object (see the poster).
  std::shared_ptr<void> object;
  std::map<std::string, std::any> userInfo;

  template <class T> std::shared_ptr<T> objectAs() const { return std::static_pointer_cast<T>(object); }
};

namespace detail {
struct NotificationObserver;
struct NotificationCenterState;
} // namespace detail

class Observation {
public:
  Observation() = default;
  ~Observation() { remove(); }
  Observation(Observation &&o) noexcept = default;
  Observation &operator=(Observation &&o) noexcept;
  Observation(const Observation &) = delete;
  Observation &operator=(const Observation &) = delete;

  // Stops the observer; harmless when already stopped.
  void remove();
  bool isActive() const;

private:
  friend class NotificationCenter;
  std::weak_ptr<detail::NotificationCenterState> center;
  std::shared_ptr<detail::NotificationObserver> observer;
};

class NotificationCenter {
public:
  using Block = std::function<void(const Notification &)>;

  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter &) = delete;
  NotificationCenter &operator=(const NotificationCenter &) = delete;

  static NotificationCenter &defaultCenter();

  // sender null: notifications of the name from any sender.
  [[nodiscard]] Observation addObserver(const std::string &name, const void *sender, Block block);
  void post(const std::string &name, std::shared_ptr<void> object = nullptr,
            std::map<std::string, std::any> userInfo = {});
  void post(const Notification &notification);
  std::size_t observerCount(const std::string &name) const;

private:
  std::shared_ptr<detail::NotificationCenterState> state;
};

} // namespace plat
