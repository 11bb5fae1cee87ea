#include "platform/base/Memory.h"

#include <cstdio>
#include <mutex>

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

} // namespace

Observation Memory::onWarning(std::function<void(MemoryWarning)> block) {
  if (!Platform::isHeadless()) watchSystem();
  return warnings().addObserver(warningName, nullptr, [block = std::move(block)](const Notification &n) {
    block(std::any_cast<MemoryWarning>(n.userInfo.at("level")));
  });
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

} // namespace plat
