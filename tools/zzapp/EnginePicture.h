// A page drawn by the engine into RGB pixels, and the block comparison the
// page and print checks share: blocks of a few pixels compared by their
// means, so that smoothing does not count.
#pragma once

#include <cstdint>
#include <vector>

class DiDAZZezevo_lib;

namespace zzapp {

// Blocks of this many pixels a side are compared by their means.
constexpr int compareBlock = 6;
// A block's mean may be this many levels off in a channel.
constexpr int blockTolerance = 24;

struct EnginePicture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  int at(int x, int y, int c) const { return rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c]; }
};

// The page at the zoom (per cent) with the annotations asked for (the
// renderer's withAnnots); empty when it cannot be drawn.
EnginePicture renderEnginePage(DiDAZZezevo_lib &e, int page, double zoom, int withAnnots);

} // namespace zzapp
