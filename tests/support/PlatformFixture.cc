#include "PlatformFixture.h"

#include <cstdlib>

namespace zztest {

PlatformFixture::PlatformFixture(plat::Options::Backing backing, plat::Options options) {
  options.backing = backing;
  if (options.root.empty()) options.root = temp.path();
  if (backing == plat::Options::Backing::Real) {
    // The real backing's folders follow XDG; keep them inside the test's folder.
    setenv("XDG_CACHE_HOME", (temp.path() + "/xdg-cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (temp.path() + "/xdg-config").c_str(), 1);
    setenv("XDG_DATA_HOME", (temp.path() + "/xdg-data").c_str(), 1);
  }
  plat::Platform::initialize(options);
}

PlatformFixture::~PlatformFixture() { plat::Platform::shutdown(); }

} // namespace zztest
