// A headless platform for one Shimkit test (virtual clock and main loop,
// folders under a private temporary root), set up through Shimkit's own copy
// of the platform: this program links nothing else of it. Shut down when the
// object goes.
#pragma once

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

// An opaque image of one colour, size points at scale 1, drawn through
// Shimkit's image context.
plat::ImageRef solidImage(const plat::Color &color, double width = 10, double height = 10);

} // namespace shimkittest
