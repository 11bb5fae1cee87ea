// The headless platform the player's fuzz targets run on, started once per
// process in a folder of the target's own.
#pragma once

#include <filesystem>
#include <string>

#include "platform/base/Platform.h"

namespace zzfuzz {

inline std::string headlessRoot(const char *target) {
  return (std::filesystem::temp_directory_path() / target).string();
}

inline void startHeadless(const std::string &root) {
  if (plat::Platform::isInitialized()) return;
  plat::Options options;
  options.backing = plat::Options::Backing::Headless;
  options.root = root;
  plat::Platform::initialize(options);
}

} // namespace zzfuzz
