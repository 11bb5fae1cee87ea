// Files and folders. File contents are byte strings (std::string). Every
// failure answers false or nothing, with a message naming the path and the
// reason in *error when given. writeAtomically replaces a file only once the
// new contents are complete on disk, so a failed write leaves the old file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Value.h"

namespace plat {

struct FileAttributes {
  std::uint64_t fileNumber = 0; // the inode: stays with the file across renames on its volume
  std::uint64_t size = 0;
  Date creationDate; // birth time where the file system keeps one, else the modification time
  Date modificationDate;
  bool isDirectory = false;
  bool isRegularFile = false;
  std::uint32_t permissions = 0;
};

class FileManager {
public:
  static bool exists(const std::string &path);
  static bool isDirectory(const std::string &path);
  // Follows symbolic links.
  static std::optional<FileAttributes> attributes(const std::string &path, std::string *error = nullptr);
  static bool createDirectory(const std::string &path, bool intermediates, std::string *error = nullptr);
  // A file, or a folder with everything in it.
  static bool remove(const std::string &path, std::string *error = nullptr);
  static bool move(const std::string &from, const std::string &to, std::string *error = nullptr);
  static bool copy(const std::string &from, const std::string &to, std::string *error = nullptr);
  // Names in the folder, sorted, without "." and "..".
  static std::optional<std::vector<std::string>> contentsOfDirectory(const std::string &path,
                                                                     std::string *error = nullptr);
  static bool writeAtomically(const std::string &path, std::string_view bytes, std::string *error = nullptr);
  // Writes every byte to an open descriptor, going on after short writes and
  // interruptions; false with errno set when the descriptor refuses.
  static bool writeAll(int fd, std::string_view bytes);
  // At most maxBytes bytes from the start; *truncated tells whether the file had more.
  static std::optional<std::string> read(const std::string &path, std::size_t maxBytes, std::string *error = nullptr,
                                         bool *truncated = nullptr);
};

} // namespace plat
