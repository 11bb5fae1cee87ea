// URLs handed to the application from outside (the command line, the
// desktop, a later launch): made a file URL when they are paths, then checked.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/app/Application.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string url(reinterpret_cast<const char *>(data), size);
  plat::checkOpenURL(plat::normalizeOpenURL(url));
  plat::checkOpenURL(url);
  return 0;
}
