// A per-document settings file ("bookmarksConfig.plist") from hostile
// bytes: read, and when it reads, written again; that must read back to the
// same entries, and writing those gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/window/ConfigDictionary.h"
#include "platform/base/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static plat::LogCapture quiet;
  std::string_view bytes(reinterpret_cast<const char *>(data), size);
  std::optional<ConfigDictionary> d = ConfigDictionary::fromBytes(bytes);
  if (!d) return 0;
  std::optional<std::string> again = d->bytes();
  if (!again) std::abort();
  std::optional<ConfigDictionary> back = ConfigDictionary::fromBytes(*again);
  if (!back || back->colors != d->colors || back->values.size() != d->values.size()) std::abort();
  std::optional<std::string> third = back->bytes();
  if (!third || *third != *again) std::abort();
  return 0;
}
