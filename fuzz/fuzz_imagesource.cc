// Bytes as an image file of one kind (ZZ_IMAGE_TYPE: GIF, or PNG with APNG)
// through ImageSource, with limits small enough that the fuzzer spends its
// time in the parser, not in allocating; the first frame is encoded again as
// PNG, which must read back at the same size. The header probe must agree
// with the first frame read, a reduced decode must give the sides divided,
// and an APNG or GIF read frame by frame must give the frames the whole read
// gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/graphics/AnimationFrames.h"
#include "platform/graphics/ImageSource.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool samePixels(const plat::ImageRef &a, const plat::ImageRef &b) {
  if (a->pixelWidth() != b->pixelWidth() || a->pixelHeight() != b->pixelHeight()) return false;
  for (int y = 0; y < a->pixelHeight(); ++y)
    for (int x = 0; x < a->pixelWidth(); ++x)
      if (a->pixel(x, y) != b->pixel(x, y)) return false;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char *>(data), size);
  if (plat::ImageSource::sniff(bytes) != plat::ImageSource::Type::ZZ_IMAGE_TYPE) return 0;
  plat::ImageSource::Limits limits;
  limits.maxPixels = 1 << 20;
  limits.maxTotalPixels = 1 << 22;
  limits.maxFrames = 256;
  std::optional<plat::ImageSource::Header> header = plat::ImageSource::probe(bytes);
  std::optional<plat::ImageSource> source = plat::ImageSource::read(bytes, limits);
  if (!source) return 0;
  plat::ImageRef first = source->image(0);
  check(header && header->pixelWidth == first->pixelWidth() && header->pixelHeight == first->pixelHeight() &&
        header->scale == first->scale());
  std::optional<std::string> png = first->pngData();
  plat::ImageRef back = png ? plat::Image::decode(*png) : nullptr;
  check(back && back->pixelWidth() == first->pixelWidth() && back->pixelHeight() == first->pixelHeight());
  plat::ImageRef reduced = plat::Image::decodeReduced(bytes, 3);
  check(reduced && reduced->pixelWidth() == (first->pixelWidth() + 2) / 3 &&
        reduced->pixelHeight() == (first->pixelHeight() + 2) / 3);
  if (source->type() == plat::ImageSource::Type::Apng || source->type() == plat::ImageSource::Type::Gif) {
    // A small budget, so that canvases are kept and gone back to.
    auto frames = plat::AnimationFrames::open(std::make_shared<const std::string>(bytes), limits, nullptr,
                                              std::size_t(first->pixelWidth()) * first->pixelHeight() * 4 * 2);
    check(frames && frames->count() == source->count());
    for (std::size_t i = source->count(); i-- > 0;) {
      plat::ImageRef f = frames->frame(i);
      check(f && samePixels(f, source->image(i)));
    }
  }
  return 0;
}
