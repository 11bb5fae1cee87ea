/*
 * Gathers the host's name, system, memory and processor count on each call, unless an override is
 * set, which a mutex guards and which then replaces the whole answer.
 */
#include "platform/base/Device.h"

#include <mutex>
#include <thread>

#include <glib.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

namespace plat {

namespace {
std::mutex overrideMutex;
std::optional<DeviceInfo> overridden;
} // namespace

DeviceInfo Device::current() {
  {
    std::lock_guard<std::mutex> lock(overrideMutex);
    if (overridden) return *overridden;
  }
  DeviceInfo info;
  info.computerName = g_get_host_name();
  struct utsname u;
  if (uname(&u) == 0) {
    info.systemName = u.sysname;
    info.systemVersion = u.release;
    info.model = u.machine;
  }
  struct sysinfo si;
  // totalram counts units of mem_unit bytes; widening first keeps the product in 64 bits.
  if (sysinfo(&si) == 0) info.physicalMemory = static_cast<std::uint64_t>(si.totalram) * si.mem_unit;
  // hardware_concurrency may return 0 when the count is unknown.
  info.processorCount = std::max(1u, std::thread::hardware_concurrency());
  return info;
}

// Passing nullopt brings the real values back.
void Device::setOverride(std::optional<DeviceInfo> info) {
  std::lock_guard<std::mutex> lock(overrideMutex);
  overridden = std::move(info);
}

} // namespace plat
