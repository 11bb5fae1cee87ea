// The pieces Archive.cc and ArchiveExtract.cc share: the source every
// reader reads with its own position, a reader over it, and how an entry's
// header becomes an ArchiveEntry.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <locale.h>

#include <archive.h>
#include <archive_entry.h>

#include "platform/archive/Archive.h"

namespace plat {

// Bytes in memory, or an open file read with pread (so readers share it).
struct Archive::Source {
  std::string bytes;
  int fd = -1;
  std::uint64_t size = 0;

  Source() = default;
  Source(const Source &) = delete;
  Source &operator=(const Source &) = delete;
  ~Source();
};

namespace detail {

// While it lives, this thread's locale is C.UTF-8: libarchive converts names
// through the locale's character set, and under the "C" locale a name kept
// in UTF-16 (7z) would come out empty. The process's locale is not touched.
class Utf8Locale {
public:
  Utf8Locale();
  ~Utf8Locale();
  Utf8Locale(const Utf8Locale &) = delete;
  Utf8Locale &operator=(const Utf8Locale &) = delete;

private:
  locale_t previous = nullptr;
};

class ArchiveReader {
public:
  explicit ArchiveReader(const Archive::Source &source);
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader &) = delete;
  ArchiveReader &operator=(const ArchiveReader &) = delete;

  // False with *error when the bytes are no archive of a kind we read.
  bool open(std::string *error);
  // archive_read_next_header's result; *entry is valid until the next call.
  int next(archive_entry **entry);
  // Reads the current entry's bytes into out, at most maxBytes; false with
  // *error on damage or when the entry holds more.
  bool readData(const std::string &name, std::uint64_t maxBytes, std::string &out, std::string *error);
  // Passes over the current entry's bytes. False with *error on damage.
  bool skipData(std::string *error);
  // Reads at most n bytes of the current entry; libarchive's result.
  la_ssize_t read(char *buffer, std::size_t n) { return archive_read_data(a, buffer, n); }
  std::string errorText() const;

private:
  static la_ssize_t readCallback(struct archive *, void *self, const void **buffer);
  static la_int64_t skipCallback(struct archive *, void *self, la_int64_t request);
  static la_int64_t seekCallback(struct archive *, void *self, la_int64_t offset, int whence);

  Utf8Locale utf8;
  const Archive::Source &source;
  struct archive *a = nullptr;
  std::uint64_t position = 0;
  std::unique_ptr<char[]> buffer; // for file reads
};

// What a walk over a RAR archive's block headers found (nothing for other kinds).
struct RarScan {
  struct Entry {
    bool encrypted;
  };
  struct Stop {
    std::size_t entry; // the first file header whose bytes run past the end
    std::string message;
  };
  std::vector<Entry> entries; // one per file header, in order
  std::optional<Stop> stop;
};
RarScan scanRarHeaders(const Archive::Source &source);

ArchiveEntry describeEntry(archive_entry *e);
// False with *error when the bytes read differ from the size the archive
// states (a damaged or truncated entry); true when it states none.
bool sizeAsStated(const ArchiveEntry &entry, std::uint64_t got, std::string *error);
// Valid UTF-8 kept; every other byte as the Latin-1 character of its value.
std::string repairUtf8(std::string_view bytes);

} // namespace detail
} // namespace plat
