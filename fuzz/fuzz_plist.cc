// A property list from memory, XML or binary: read it, and when it reads,
// write it in both forms; the binary form must read back to the same value.
// The keyed-archive reader runs over the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/base/KeyedArchive.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static plat::LogCapture quiet;
  std::string_view bytes(reinterpret_cast<const char *>(data), size);
  std::string error;
  plat::KeyedArchive::unarchive(bytes, &error);
  std::optional<plat::Value> v = plat::PropertyList::read(bytes, &error);
  if (!v) return 0;
  plat::PropertyList::write(*v, plat::PropertyList::Format::Xml, &error);
  std::optional<std::string> binary = plat::PropertyList::write(*v, plat::PropertyList::Format::Binary, &error);
  if (!binary) return 0;
  std::optional<plat::Value> back = plat::PropertyList::read(*binary, &error);
  // NaN never equals itself; every other value must come back as it was.
  if (!back || (*back != *v && back->description() != v->description())) std::abort();
  return 0;
}
