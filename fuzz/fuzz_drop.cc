// Lists of URLs dropped onto a window from outside (text/uri-list), read
// and filtered to the PDF and ZIP files a document view takes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/app/DropTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  plat::DraggingInfo info{plat::DropTarget::parseURIList(text), {}};
  plat::DropTarget target({"com.adobe.pdf", "com.pkware.zip-archive"});
  if (target.readURLs(info).size() > info.urls.size()) __builtin_trap();
  target.canRead(info);
  for (const auto &url : info.urls) plat::DropTarget::contentTypeOfURL(url);
  return 0;
}
