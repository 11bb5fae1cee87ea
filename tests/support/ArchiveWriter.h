// Archives written with libarchive's writer for the archive tests and
// benchmarks: ZIP (deflated or stored, optionally with the traditional
// password encryption), 7z and tar, with files, folders and links.
#pragma once

#include <string>
#include <vector>

namespace zztest {

struct ArchiveItem {
  enum class Kind { File, Directory, SymbolicLink, HardLink };
  std::string name;
  std::string data; // a file's bytes
  Kind kind = Kind::File;
  std::string target; // a link's target
};

enum class ArchiveFormat { Zip, ZipStored, SevenZip, Tar };

// The archive's bytes; empty when libarchive refused (a message on stderr).
// A passphrase encrypts a ZIP's files.
std::string writeArchive(ArchiveFormat format, const std::vector<ArchiveItem> &items,
                         const std::string &passphrase = {});

} // namespace zztest
