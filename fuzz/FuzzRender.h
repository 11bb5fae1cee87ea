// The raster device of the drawing targets: RGB on white paper,
// anti-aliased, its bitmap bounded, asking a poll budget so that time is
// bounded too.
#pragma once

#include <memory>

#include "FuzzSupport.h"
#include "render/RasterOutputDev.h"

namespace zzfuzz {

// Small pages at a small resolution keep each bitmap well below this.
constexpr long long maxBitmapBytes = 16LL << 20;

inline std::unique_ptr<RasterOutputDev> rasterDevice(XRef *xref, PollBudget *budget) {
  unsigned char paper[3] = {255, 255, 255};
  auto dev = std::make_unique<RasterOutputDev>(RGB8, 1, 0, paper, 1, 1, PollBudget::check, budget);
  dev->setMaxBitmapBytes(maxBitmapBytes);
  dev->startDoc(xref);
  return dev;
}

} // namespace zzfuzz
