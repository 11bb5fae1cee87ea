// An archive from memory: list it, extract every entry under a small cap,
// and unpack it into a private folder that is emptied after each input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/archive/Archive.h"
#include "platform/base/Log.h"

namespace {

// Made once; never destroyed, so the removal at exit can still read it.
const std::string &scratch() {
  static const std::string *dir = [] {
    std::string base = std::filesystem::temp_directory_path().string() + "/zzfuzz-archive-XXXXXX";
    auto *made = new std::string(mkdtemp(base.data()) ? base : std::string());
    std::atexit([] {
      std::error_code ec;
      if (!scratch().empty()) std::filesystem::remove_all(scratch(), ec);
    });
    return made;
  }();
  return *dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static plat::LogCapture quiet;
  std::string error;
  std::shared_ptr<plat::Archive> archive =
      plat::Archive::openData(std::string(reinterpret_cast<const char *>(data), size), &error);
  if (!archive) return 0;
  for (std::size_t i = 0; i < archive->count() && i < 64; ++i) archive->extract(i, 1 << 20, &error);
  if (scratch().empty()) return 0;
  std::string out = scratch() + "/out";
  archive->extractAll(out, 4 << 20, &error);
  std::error_code ec;
  std::filesystem::remove_all(out, ec);
  return 0;
}
