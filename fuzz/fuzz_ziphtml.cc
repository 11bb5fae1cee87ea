// Hostile archive bytes as a ZIP of HTML: unpacked into the document's
// folder under a temporary Caches root, opened a second time over what the
// first left, then closed. Nothing may be written outside the document's
// folder, and a start page, when found, must lie inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "HeadlessPlatform.h"
#include "Lib/Model/Document/LMZIPHTMLDocument.h"
#include "platform/base/Paths.h"
#include "platform/base/Platform.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool below(const std::filesystem::path &path, const std::filesystem::path &folder) {
  const std::string p = path.lexically_normal().string();
  const std::string f = folder.lexically_normal().string();
  return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  zzfuzz::startHeadless(zzfuzz::headlessRoot("fuzz_ziphtml"));
  const std::filesystem::path caches = plat::Paths::caches();
  std::error_code ignored;
  std::filesystem::remove_all(caches, ignored);
  auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char *>(data), size);

  auto doc = std::make_shared<LMZIPHTMLDocument>();
  doc->setData(bytes);
  doc->open();
  const std::filesystem::path folder = doc->unpackFolder();
  check(!folder.empty());
  const bool opened = doc->isOpened();
  if (opened) check(below(doc->openedPath(), folder) && std::filesystem::exists(doc->openedPath()));
  check(doc->getPageCount() == 1 && !doc->page(1) && doc->duration() == 3.0);
  doc->open();
  check(doc->isOpened() == opened);
  doc->close();
  check(!doc->isOpened());

  const std::filesystem::path temp = caches / "LMZPDF_TEMP";
  for (auto it = std::filesystem::recursive_directory_iterator(caches, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (ignored) break;
    const std::filesystem::path p = it->path();
    if (p == temp || p == folder) continue;
    check(below(p, folder));
    check(!std::filesystem::is_symlink(it->symlink_status()));
  }
  return 0;
}
