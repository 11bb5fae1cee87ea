#include "TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace zztest {

TempDir::TempDir() {
  std::string base = std::filesystem::temp_directory_path().string() + "/zztest-XXXXXX";
  if (char *made = mkdtemp(base.data())) {
    dir = made;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

std::string TempDir::write(const std::string &relPath, const std::string &data) const {
  std::string path = file(relPath);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (FILE *f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  return path;
}

} // namespace zztest
