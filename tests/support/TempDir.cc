/*
 * Creates a uniquely named folder and removes it with its contents on destruction; file trouble is
 * not thrown by write or read but shows in what read returns.
 */
#include "TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace zztest {

TempDir::TempDir() {
  std::string base = std::filesystem::temp_directory_path().string() + "/zztest-XXXXXX";
  // Fills in the X characters of base in place; on failure dir stays empty.
  if (char *made = mkdtemp(base.data())) {
    dir = made;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error code keeps a failed removal from throwing out of the destructor.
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
  // Returned even if the file could not be opened; read then gives "<missing>".
  return path;
}

std::string TempDir::read(const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return "<missing>";
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

std::set<std::string> TempDir::names(const std::string &folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(folder, ec)) out.insert(e.path().filename().string());
  return out;
}

} // namespace zztest
