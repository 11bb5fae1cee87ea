// Memory pressure. onWarning blocks run on the main loop when the system
// warns (real backing: GMemoryMonitor's low-memory warning) or when a test
// calls warn. The returned Observation stops the block when it goes.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/base/NotificationCenter.h"

namespace plat {

enum class MemoryWarning { Low, Medium, Critical };

class Memory {
public:
  [[nodiscard]] static Observation onWarning(std::function<void(MemoryWarning)> block);
  // Delivers a warning to every block, on the main loop.
  static void warn(MemoryWarning level);
  // MemAvailable of /proc/meminfo, 0 when unknown.
  static std::uint64_t availableBytes();
};

} // namespace plat
