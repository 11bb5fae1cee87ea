// Geometry texts from memory: read as a point, a size and a rectangle; what
// reads as a rectangle is written and read back to the same numbers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Porter/Shimkit/UIGeometry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  CGPointFromString(text);
  CGSizeFromString(text);
  plat::Rect rect = CGRectFromString(text);
  if (CGRectFromString(NSStringFromCGRect(rect)) != rect) std::abort();
  return 0;
}
