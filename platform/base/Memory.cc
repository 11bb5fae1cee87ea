#include "platform/base/Memory.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <memory>
#include <mutex>

#include <malloc.h>
#include <unistd.h>

#include <gio/gio.h>

#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Platform.h"

namespace plat {

namespace {

const char *const warningName = "plat.MemoryWarning";

NotificationCenter &warnings() {
  static NotificationCenter *center = new NotificationCenter;
  return *center;
}

void onLowMemory(GMemoryMonitor *, GMemoryMonitorWarningLevel level, gpointer) {
  try {
    Memory::warn(level >= G_MEMORY_MONITOR_WARNING_LEVEL_CRITICAL ? MemoryWarning::Critical
                 : level >= G_MEMORY_MONITOR_WARNING_LEVEL_MEDIUM ? MemoryWarning::Medium
                                                                  : MemoryWarning::Low);
  } catch (...) {
    log::error("memory warning: delivery failed");
  }
}

void watchSystem() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Kept for the life of the process; it signals on the main context.
    GMemoryMonitor *monitor = g_memory_monitor_dup_default();
    if (monitor) g_signal_connect(monitor, "low-memory-warning", G_CALLBACK(onLowMemory), nullptr);
  });
}

// UINT64_MAX: not fixed.
std::atomic<std::uint64_t> fixedResident{UINT64_MAX};

std::atomic<std::uint64_t> giveBacks{0};
// The latest giveBackWhenIdle, and the mark of the check of it on the main
// loop (0: none).
std::atomic<Nanos> idleRequested{0};
std::atomic<std::uint64_t> idleCheck{0};
std::atomic<std::uint64_t> idleChecks{0};

// Held by the pending check; a check dropped unrun (its loop shut down)
// lets the next request post a new one.
struct IdleCheckMark {
  explicit IdleCheckMark(std::uint64_t mark) : id(mark) {}
  IdleCheckMark(const IdleCheckMark &) = delete;
  IdleCheckMark &operator=(const IdleCheckMark &) = delete;
  ~IdleCheckMark() { release(); }
  std::uint64_t id;
  void release() {
    std::uint64_t mine = id;
    idleCheck.compare_exchange_strong(mine, 0);
  }
};

gboolean giveBackAtIdle(gpointer) {
  Memory::giveBack();
  return G_SOURCE_REMOVE;
}

void checkIdleGiveBack(const std::shared_ptr<IdleCheckMark> &mark) {
  MainLoop &loop = MainLoop::main();
  const Nanos due = addNanos(idleRequested.load(), toNanos(Memory::giveBackQuietSeconds));
  if (loop.clock().nowNanos() < due) {
    // Asked again meanwhile: wait out the quiet time from that request.
    loop.postAtNanos(due, [mark] { checkIdleGiveBack(mark); });
    return;
  }
  mark->release();
  // Below the toolkit's redraw, so a frame that is due is painted first.
  if (Platform::isHeadless()) Memory::giveBack();
  else g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, giveBackAtIdle, nullptr, nullptr);
}

} // namespace

Observation Memory::onWarning(std::function<void(MemoryWarning)> block) {
  if (!Platform::isHeadless()) watchSystem();
  return warnings().addObserver(warningName, nullptr, [block = std::move(block)](const Notification &n) {
    block(std::any_cast<MemoryWarning>(n.userInfo.at("level")));
  });
}

void Memory::giveBack() {
  malloc_trim(0);
  giveBacks.fetch_add(1, std::memory_order_relaxed);
}

void Memory::giveBackWhenIdle() {
  MainLoop &loop = MainLoop::main();
  idleRequested.store(loop.clock().nowNanos());
  std::uint64_t none = 0;
  const std::uint64_t id = idleChecks.fetch_add(1) + 1;
  if (!idleCheck.compare_exchange_strong(none, id)) return;
  auto mark = std::make_shared<IdleCheckMark>(id);
  loop.postAfter(giveBackQuietSeconds, [mark] { checkIdleGiveBack(mark); });
}

std::uint64_t Memory::giveBackCount() { return giveBacks.load(std::memory_order_relaxed); }

void Memory::mapLargeBlocksApart(std::size_t bytes) {
  // A fixed threshold also stops the allocator's own raising of it.
  if (!mallopt(M_MMAP_THRESHOLD, int(std::min<std::size_t>(bytes, std::size_t(32) << 20))))
    log::warning("memory: the allocator refused a fixed mapping threshold");
}

void Memory::warn(MemoryWarning level) {
  MainLoop::main().post([level] { warnings().post(warningName, nullptr, {{"level", level}}); });
}

std::uint64_t Memory::availableBytes() {
  FILE *f = std::fopen("/proc/meminfo", "r");
  if (!f) return 0;
  char line[256];
  unsigned long long kb = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) break;
  }
  std::fclose(f);
  return static_cast<std::uint64_t>(kb) * 1024;
}

std::uint64_t Memory::residentBytesOfStatm(std::string_view statm, std::uint64_t pageSize) {
  // "size resident shared text lib data dt", in pages.
  const char *p = statm.data(), *end = statm.data() + statm.size();
  std::uint64_t fields[2];
  for (std::uint64_t &f : fields) {
    while (p < end && *p == ' ') ++p;
    auto [next, ec] = std::from_chars(p, end, f);
    if (ec != std::errc() || next == p) return 0;
    p = next;
  }
  if (p < end && *p != ' ' && *p != '\n') return 0;
  if (pageSize && fields[1] > UINT64_MAX / pageSize) return 0;
  return fields[1] * pageSize;
}

std::uint64_t Memory::residentBytes() {
  std::uint64_t fixed = fixedResident.load(std::memory_order_relaxed);
  if (fixed != UINT64_MAX) return fixed;
  FILE *f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  char line[256];
  std::size_t n = std::fread(line, 1, sizeof line - 1, f);
  std::fclose(f);
  long page = ::sysconf(_SC_PAGESIZE);
  return residentBytesOfStatm(std::string_view(line, n), page > 0 ? std::uint64_t(page) : 0);
}

void Memory::setResidentBytes(std::optional<std::uint64_t> bytes) {
  fixedResident.store(bytes ? std::min(*bytes, UINT64_MAX - 1) : UINT64_MAX, std::memory_order_relaxed);
}

} // namespace plat
