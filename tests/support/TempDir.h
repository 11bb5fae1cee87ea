// A private temporary folder for tests, removed with everything in it when
// the object goes.
#pragma once

#include <set>
#include <string>

namespace zztest {

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &path() const { return dir; }
  // A path below the folder (nothing is created); the same as file().
  std::string path(const std::string &relPath) const { return file(relPath); }
  // Writes a file (and its folders) below the folder; returns its path.
  std::string write(const std::string &relPath, const std::string &data) const;
  // A path below the folder (nothing is created).
  std::string file(const std::string &relPath) const { return dir + "/" + relPath; }
  // A file's bytes, "<missing>" when it cannot be read.
  static std::string read(const std::string &path);
  // The names in a folder ("." and ".." left out); none when it cannot be
  // listed.
  static std::set<std::string> names(const std::string &folder);

private:
  std::string dir;
};

} // namespace zztest
