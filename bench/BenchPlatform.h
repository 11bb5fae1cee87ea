// The headless platform for the length of a benchmark, its folders in a
// temporary root of the benchmark's own.
#pragma once

#include <string>

#include "platform/base/Platform.h"

struct BenchHeadless {
  explicit BenchHeadless(const std::string &name) {
    plat::Options options;
    options.backing = plat::Options::Backing::Headless;
    options.root = "/tmp/" + name;
    plat::Platform::initialize(options);
  }
  ~BenchHeadless() { plat::Platform::shutdown(); }
  BenchHeadless(const BenchHeadless &) = delete;
  BenchHeadless &operator=(const BenchHeadless &) = delete;
};
