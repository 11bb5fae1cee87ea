// A markup annotation record from a hostile keyed archive: decoded, and when
// it decodes, archived again; that archive must decode too. The first pass
// may still change the record (a bad border colour text leaves no colour,
// which the next pass reads as black); from the second pass on the archive
// must stay the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "platform/base/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static plat::LogCapture quiet;
  std::string_view bytes(reinterpret_cast<const char *>(data), size);
  auto param = LMMarkupAnnotationParam::loadData(bytes);
  if (!param) return 0;
  std::optional<std::string> again = param->data();
  if (!again) std::abort();
  auto back = LMMarkupAnnotationParam::loadData(*again);
  if (!back) std::abort();
  std::optional<std::string> third = back->data();
  auto last = third ? LMMarkupAnnotationParam::loadData(*third) : nullptr;
  if (!last) std::abort();
  std::optional<std::string> fourth = last->data();
  // An image's PNG may come out differently each time; the rest is stable.
  if (!fourth || (!param->image() && *fourth != *third)) std::abort();
  return 0;
}
