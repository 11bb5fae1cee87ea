// Memory pressure and use. onWarning blocks run on the main loop when the
// system warns (real backing: GMemoryMonitor's low-memory warning) or when a
// test calls warn. The returned Observation stops the block when it goes.
// The process's resident size comes from procfs; a test may fix what it
// answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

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
  // The pages of this process in memory (/proc/self/statm) in bytes, 0 when
  // unknown; what setResidentBytes fixed, while fixed.
  static std::uint64_t residentBytes();
  // Nothing goes back to procfs. Any thread.
  static void setResidentBytes(std::optional<std::uint64_t> bytes);
  // Freed heap memory goes back to the system now (a view's caches were
  // just emptied). Any thread; a few milliseconds at most.
  static void giveBack();
  // The same, later on the main loop: once no further call has come for
  // giveBackQuietSeconds, and in a window after what is due to be painted,
  // so that a burst of page turns ends in one give-back instead of one a
  // turn. Any thread.
  static void giveBackWhenIdle();
  static constexpr double giveBackQuietSeconds = 0.5;
  // The give-backs done since the process started. Any thread.
  static std::uint64_t giveBackCount();
  // From now on every block of at least bytes is mapped on its own and
  // returned to the system when freed, instead of the allocator raising
  // that bound as it sees such blocks freed and keeping them in its heap
  // (tiles, page bitmaps and decoded images would stay resident).
  static void mapLargeBlocksApart(std::size_t bytes = defaultLargeBlock);
  static constexpr std::size_t defaultLargeBlock = std::size_t(128) << 10;
  // The resident size a statm line gives: its second field times the page
  // size; 0 for a line that does not hold one.
  static std::uint64_t residentBytesOfStatm(std::string_view statm, std::uint64_t pageSize);
};

} // namespace plat
