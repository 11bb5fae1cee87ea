// A headless platform for one Shimkit test (virtual clock and main loop,
// folders under a private temporary root), or the real one for a test in a
// real window, set up through Shimkit's own copy of the platform: this
// program links nothing else of it. Shut down when the object goes.
#pragma once

#include <cstdlib>

#include "TempDir.h"
#include "platform/base/Platform.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

namespace shimkittest {

class HeadlessPlatform {
public:
  HeadlessPlatform() {
    plat::Options options;
    options.backing = plat::Options::Backing::Headless;
    options.root = temp.path();
    plat::Platform::initialize(options);
  }
  ~HeadlessPlatform() { plat::Platform::shutdown(); }
  HeadlessPlatform(const HeadlessPlatform &) = delete;
  HeadlessPlatform &operator=(const HeadlessPlatform &) = delete;

  plat::VirtualMainLoop &loop() { return *plat::Platform::virtualMainLoop(); }

private:
  zztest::TempDir temp;
};

// The real backing (GLib's loop, the steady clock) for a test in a real
// window, its folders inside the test's own.
class RealPlatform {
public:
  RealPlatform() {
    setenv("XDG_CACHE_HOME", (temp.path() + "/xdg-cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (temp.path() + "/xdg-config").c_str(), 1);
    setenv("XDG_DATA_HOME", (temp.path() + "/xdg-data").c_str(), 1);
    plat::Options options;
    options.backing = plat::Options::Backing::Real;
    options.root = temp.path();
    plat::Platform::initialize(options);
  }
  ~RealPlatform() { plat::Platform::shutdown(); }
  RealPlatform(const RealPlatform &) = delete;
  RealPlatform &operator=(const RealPlatform &) = delete;

private:
  zztest::TempDir temp;
};

// An opaque image of one colour, size points at scale 1, drawn through
// Shimkit's image context.
plat::ImageRef solidImage(const plat::Color &color, double width = 10, double height = 10);

} // namespace shimkittest
