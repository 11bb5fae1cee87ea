// Where a replaceable service (a media or web engine) is kept: installed by
// a test or the host, else made by the backing's default on first use, and
// dropped by Platform::shutdown, so each platform starts without it. Any
// thread; the default is made under the slot's lock, so it must not use
// the slot.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/base/Platform.h"

namespace plat {

template <class T> class ServiceSlot {
public:
  std::shared_ptr<T> get(const std::function<std::shared_ptr<T>()> &makeDefault) {
    hook();
    std::lock_guard<std::mutex> lock(mutex);
    if (!held) held = makeDefault();
    return held;
  }
  // Null goes back to the default.
  void install(std::shared_ptr<T> service) {
    hook();
    std::lock_guard<std::mutex> lock(mutex);
    held = std::move(service);
  }

private:
  void hook() {
    std::call_once(hooked, [this] {
      Platform::addShutdownHook([this] {
        std::lock_guard<std::mutex> lock(mutex);
        held.reset();
      });
    });
  }

  std::mutex mutex;
  std::once_flag hooked;
  std::shared_ptr<T> held;
};

} // namespace plat
