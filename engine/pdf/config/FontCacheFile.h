// One file of the per-user cache folder that keeps what locating fonts
// found, so that a start whose font folders are unchanged scans nothing. It
// holds named sections of records (lists of strings); each section carries
// the modification times of the folders and files it was made from and
// counts only while every one of them still has its time. The file is
// replaced whole (ReplacingFile), so a reader sees one complete version.
#pragma once

#include <string>
#include <vector>

// A path and its modification time in nanoseconds; -1 when it does not
// exist (its appearing changes the stamp too).
struct FolderStamp {
  std::string path;
  long long mtime;
};
FolderStamp stampPath(const std::string &path);

struct FontCacheSection {
  std::vector<FolderStamp> stamps;
  std::vector<std::vector<std::string>> records;
};

class FontCacheFile {
public:
  explicit FontCacheFile(std::string pathA) : path(std::move(pathA)) {}

  // The section of that name when the file holds it well formed and every
  // stamp is current; false otherwise (a missing, damaged or foreign file
  // included).
  bool read(const std::string &name, FontCacheSection *section) const;
  // Stores the section in place of an earlier one of that name, keeping the
  // file's other current sections. False when the file cannot be replaced.
  bool write(const std::string &name, const FontCacheSection &section) const;

  const std::string &getPath() const { return path; }

private:
  std::string path;
};
