// Bytes as an image file of one kind (ZZ_IMAGE_TYPE: GIF, or PNG with APNG)
// through ImageSource, with limits small enough that the fuzzer spends its
// time in the parser, not in allocating; the first frame is encoded again as
// PNG, which must read back at the same size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/graphics/ImageSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char *>(data), size);
  if (plat::ImageSource::sniff(bytes) != plat::ImageSource::Type::ZZ_IMAGE_TYPE) return 0;
  plat::ImageSource::Limits limits;
  limits.maxPixels = 1 << 20;
  limits.maxTotalPixels = 1 << 22;
  limits.maxFrames = 256;
  std::optional<plat::ImageSource> source = plat::ImageSource::read(bytes, limits);
  if (!source) return 0;
  plat::ImageRef first = source->image(0);
  std::optional<std::string> png = first->pngData();
  plat::ImageRef back = png ? plat::Image::decode(*png) : nullptr;
  if (!back || back->pixelWidth() != first->pixelWidth() || back->pixelHeight() != first->pixelHeight()) std::abort();
  return 0;
}
