// The headless platform the player's fuzz targets run on, started once per
// process in a folder of the target's and the process's own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include "platform/base/Platform.h"

namespace zzfuzz {

// The folder of this process, once chosen.
inline std::string &headlessProcessRoot() {
  static std::string root;
  return root;
}

// Named by the target and the process: a long run and the tests' replay of
// the same target (or two work trees' tests) at once must not clear each
// other's files. Removed when the process exits.
inline std::string headlessRoot(const char *target) {
  std::string &root = headlessProcessRoot();
  if (root.empty()) {
    root = (std::filesystem::temp_directory_path() / (std::string(target) + "-" + std::to_string(getpid()))).string();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(headlessProcessRoot(), ignored);
    });
  }
  return root;
}

inline void startHeadless(const std::string &root) {
  if (plat::Platform::isInitialized()) return;
  plat::Options options;
  options.backing = plat::Options::Backing::Headless;
  options.root = root;
  plat::Platform::initialize(options);
}

} // namespace zzfuzz
