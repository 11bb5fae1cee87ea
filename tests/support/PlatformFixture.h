// A platform for one test: headless (virtual clock and loop, a StepExecutor,
// every folder under a private temporary root) or real (the GLib loop and a
// thread pool, folders still under the temporary root through XDG
// variables). Shut down when the object goes.
#pragma once

#include <string>

#include "TempDir.h"
#include "platform/base/Platform.h"

namespace zztest {

class PlatformFixture {
public:
  explicit PlatformFixture(plat::Options::Backing backing = plat::Options::Backing::Headless,
                           plat::Options options = {});
  ~PlatformFixture();
  PlatformFixture(const PlatformFixture &) = delete;
  PlatformFixture &operator=(const PlatformFixture &) = delete;

  const std::string &root() const { return temp.path(); }

private:
  TempDir temp;
};

} // namespace zztest
