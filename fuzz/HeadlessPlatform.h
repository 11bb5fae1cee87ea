// The headless platform the player's fuzz targets run on, started once per
// process in a temporary folder of its own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>
#include <unistd.h>

#include "platform/base/Platform.h"

namespace zzfuzz {

// The folder of this process, once chosen.
inline std::string &headlessProcessRoot() {
  static std::string root;
  return root;
}

// A fresh folder of the process's own, made by mkdtemp under the target's
// name: a long run and the tests' replay of the same target (or two work
// trees' tests) at once never clear each other's files, and no name is
// guessed in advance. Removed when the process exits.
inline std::string headlessRoot(const char *target) {
  std::string &root = headlessProcessRoot();
  if (root.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(target) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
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
