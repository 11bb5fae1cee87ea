// JSON text from memory: parse it with tight bounds and with the defaults,
// and write back what parsed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/base/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  std::string error;
  plat::Json::Limits tight;
  tight.maxDepth = 8;
  tight.maxBytes = 4096;
  plat::Json::parse(text, tight, &error);
  std::optional<plat::Value> v = plat::Json::parse(text, &error);
  if (v) plat::Json::write(*v, &error);
  return 0;
}
