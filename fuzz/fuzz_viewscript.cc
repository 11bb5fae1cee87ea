// zzplat views scripts from memory: read every step, or refuse the script
// with a message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ViewScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string error;
  zzplat::parseViewScript(std::string_view(reinterpret_cast<const char *>(data), size), &error);
  return 0;
}
