// The recent-files list read from hostile bytes, headless, in a temporary
// home whose Documents holds a few files: the input is the list file, read
// as a new process would and listed through readRecentlyFiles; then a file
// is added and the list read back. Every listed item must name an existing
// file, and the list must hold the added file first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "HeadlessPlatform.h"
#include "app/files/ZOFileItem.h"
#include "platform/base/Paths.h"
#include "platform/base/Platform.h"

namespace fs = std::filesystem;

namespace {

void startHeadless() {
  if (plat::Platform::isInitialized()) return;
  plat::Options options;
  options.backing = plat::Options::Backing::Headless;
  options.root = zzfuzz::headlessRoot("fuzz_recentlist");
  plat::Platform::initialize(options);
  std::error_code ec;
  const std::string docs = plat::Paths::documents();
  fs::create_directories(docs + "/PlayList", ec);
  for (const char *name : {"a.pdf", "PlayList/b.zip", "c.zezevo"}) std::ofstream(docs + "/" + name) << "x";
}

void check(bool ok) {
  if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  startHeadless();
  const std::string list = ZOFileItem::recentListPath();
  {
    std::ofstream out(list, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
  }
  ZOFileItem::forgetRecentlyFiles();
  for (const auto &item : ZOFileItem::readRecentlyFiles()) check(item && fs::exists(item->path()));
  auto added = ZOFileItem::fileItem(plat::Paths::documents() + "/a.pdf");
  check(added != nullptr);
  ZOFileItem::addRecentlyFiles(*added);
  ZOFileItem::forgetRecentlyFiles();
  auto items = ZOFileItem::readRecentlyFiles();
  check(!items.empty() && items.front()->path() == added->path());
  return 0;
}
