// What the program tells about the computer it runs on. Real backing: the
// host name, uname and sysinfo; a test sets its own with setOverride.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace plat {

struct DeviceInfo {
  std::string computerName;
  std::string systemName;    // "Linux"
  std::string systemVersion; // the kernel release
  std::string model;         // the machine ("x86_64")
  std::uint64_t physicalMemory = 0;
  unsigned processorCount = 1;
};

class Device {
public:
  static DeviceInfo current();
  static void setOverride(std::optional<DeviceInfo> info);
};

} // namespace plat
