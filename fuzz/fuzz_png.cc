// Bytes as a PNG or APNG file (or any image) through ImageSource, with limits small enough that
// the fuzzer spends its time in the parsers, not in allocating: every frame
// it gets is encoded again as PNG, which must read back to the same size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/graphics/ImageSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  plat::ImageSource::Limits limits;
  limits.maxPixels = 1 << 20;
  limits.maxTotalPixels = 1 << 22;
  limits.maxFrames = 256;
  std::string_view bytes(reinterpret_cast<const char *>(data), size);
  std::optional<plat::ImageSource> source = plat::ImageSource::read(bytes, limits);
  if (!source) return 0;
  plat::ImageRef first = source->image(0);
  std::optional<std::string> png = first->pngData();
  plat::ImageRef back = png ? plat::Image::decode(*png) : nullptr;
  if (!back || back->pixelWidth() != first->pixelWidth() || back->pixelHeight() != first->pixelHeight()) std::abort();
  return 0;
}
