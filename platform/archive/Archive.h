// An archive opened for reading: ZIP, RAR, RAR5, 7z, tar or LHA, through
// libarchive. The entries (names, sizes, kinds) are read once, at open, and
// never change; each extract runs a reader of its own over the same file
// or bytes, so any number of threads may extract from one Archive at once.
// Bad input gives a message, never a crash: sizes the archive states are
// not trusted (extraction stops at the caller's cap), a truncated archive
// lists the entries before the damage, encrypted entries refuse to extract.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {

struct ArchiveEntry {
  enum class Kind { File, Directory, SymbolicLink, HardLink, Other };

  // The entry's path inside the archive, folders separated by "/", as the
  // archive stores it; always UTF-8 (a byte that is not UTF-8, as in names
  // from legacy code pages, stands for the Latin-1 character of its value).
  std::string name;
  std::int64_t size = -1; // uncompressed, as the archive states it; -1 when it does not
  Kind kind = Kind::File;
  bool encrypted = false;
};

class Archive {
public:
  // More entries than this are not listed (the listing stops with a message).
  static constexpr std::size_t kMaxEntries = 1u << 20;
  // What extractAll writes at most unless told otherwise: kExtractAllRatio
  // times the archive's size, and never less than kExtractAllFloor (a ZIP of
  // small text files deflates well; a bomb of a megabyte stops at 200 MB).
  static constexpr std::uint64_t kExtractAllFloor = 64ull << 20;
  static constexpr std::uint64_t kExtractAllRatio = 200;

  // Opens the file at path. A missing file is an empty archive when
  // missingIsEmpty is set, else an error; so is anything that is not an
  // archive of a known kind. Nothing on failure, with *error saying why.
  static std::shared_ptr<Archive> openFile(const std::string &path, bool missingIsEmpty, std::string *error = nullptr);
  // Opens an archive held in memory; the Archive keeps the bytes.
  static std::shared_ptr<Archive> openData(std::string bytes, std::string *error = nullptr);

  Archive(const Archive &) = delete;
  Archive &operator=(const Archive &) = delete;
  ~Archive();

  // In archive order.
  std::size_t count() const { return list.size(); }
  const std::vector<ArchiveEntry> &entries() const { return list; }
  // Why the listing stopped before the archive's end (it lists what came
  // before the damage); empty when it read to the end.
  const std::string &listingError() const { return stoppedBecause; }

  // Entry i's bytes, or nothing with *error saying why: an index past the
  // end, a folder or link, an encrypted or damaged entry, or more than
  // maxBytes bytes (reading stops there, whatever size the archive states).
  std::optional<std::string> extract(std::size_t i, std::uint64_t maxBytes, std::string *error = nullptr) const;

  // Writes every file and folder below dir (made when missing). Refuses the
  // whole archive, writing nothing, when an entry's name is absolute or
  // climbs with "..", or when an entry is a link, encrypted or not a plain
  // file or folder; so nothing is ever written outside dir, and links that
  // already lie inside it are not followed. A file that exists already is
  // kept as it is. Stops with a message when the files pass maxBytes in all
  // (defaultExtractAllLimit without one).
  bool extractAll(const std::string &dir, std::optional<std::uint64_t> maxBytes = std::nullopt,
                  std::string *error = nullptr) const;
  // The archive's size (file or bytes) times kExtractAllRatio, at least kExtractAllFloor.
  std::uint64_t defaultExtractAllLimit() const;

  struct Source; // the file or bytes every reader reads

private:
  Archive() = default;
  static std::shared_ptr<Archive> open(std::shared_ptr<const Source> source, std::string *error);

  std::shared_ptr<const Source> source; // null for an empty archive
  std::vector<ArchiveEntry> list;
  std::string stoppedBecause;
};

} // namespace plat
