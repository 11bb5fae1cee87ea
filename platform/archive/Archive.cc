/*
 * Lists and extracts archive entries through libarchive, reading from a file descriptor or from
 * bytes in memory. openFile and openData each build a Source and pass it to open, which walks the
 * headers once, describes the entries and then corrects the list with what scanRarHeaders finds.
 * extract sets up a new ArchiveReader on the same Source and walks again to the wanted index, so
 * no libarchive state is carried from one call to the next. Each reader has its own position,
 * which the read, skip and seek callbacks move.
 */
#include "platform/archive/Archive.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/archive/ArchiveInternal.h"

namespace plat {

namespace {

// Bytes one pread fetches; also the step of extraction.
constexpr std::size_t kReadBlock = 256 * 1024;
// A single hand-out from memory: libarchive copies what it keeps.
constexpr std::size_t kMemoryBlock = 1 << 20;
// The most reserved ahead from a stated size; larger entries grow as they come.
constexpr std::uint64_t kReserveLimit = 64u << 20;

// Returns false so that a caller can report and leave in one statement; a null error drops the
// message.
bool fail(std::string *error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// Length of the valid UTF-8 sequence at s[i], 0 when there is none.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned cp;
  // Leads C0 and C1 are left out because they could only begin overlong forms of ASCII, and those
  // above F4 because they would pass U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC, the euro sign.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

std::string wideToUtf8(const wchar_t *w) {
  std::string out;
  for (; *w; ++w) {
    auto cp = static_cast<std::uint32_t>(*w);
    // Surrogates and values out of range become U+FFFD, so the result is valid UTF-8 whatever the
    // wide string holds.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      // U+00E9 is split into 3 and 0x29 and written as C3 A9.
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

} // namespace

Archive::Source::~Source() {
  // The Source owns the descriptor, so it closes when the last shared pointer goes, on the early
  // returns of openFile as well. Sources in memory have a negative fd.
  if (fd >= 0) ::close(fd);
}

namespace detail {

bool sizeAsStated(const ArchiveEntry &entry, std::uint64_t got, std::string *error) {
  // A negative size means that the archive states none, so whatever length was read is accepted.
  if (entry.size < 0 || got == static_cast<std::uint64_t>(entry.size)) return true;
  return fail(error, "entry \"" + entry.name + "\" holds " + std::to_string(got) + " bytes where the archive says " +
                         std::to_string(entry.size));
}

std::string repairUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    if (std::size_t n = utf8SequenceLength(bytes, i)) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      // A byte that starts no valid sequence is taken as the code point of the same value: a lone
      // E9 becomes C3 A9. Such bytes are 0x80 or above, so two output bytes are enough, and text
      // that was already valid passes unchanged.
      auto c = static_cast<unsigned char>(bytes[i++]);
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

ArchiveEntry describeEntry(archive_entry *e) {
  ArchiveEntry d;
  // The UTF-8 form where libarchive can make one, else the stored bytes,
  // else the wide form (names a format keeps in UTF-16).
  if (const char *utf8 = archive_entry_pathname_utf8(e)) {
    d.name = repairUtf8(utf8);
  } else if (const char *raw = archive_entry_pathname(e)) {
    d.name = repairUtf8(raw);
  } else if (const wchar_t *wide = archive_entry_pathname_w(e)) {
    d.name = wideToUtf8(wide);
  }
  // An unset size is kept apart from a true 0, as -1; sizeAsStated and the reserve in extract rely
  // on that.
  d.size = archive_entry_size_is_set(e) ? archive_entry_size(e) : -1;
  // Asked before the file type, since a hard link can carry the type of a regular file.
  if (archive_entry_hardlink(e)) {
    d.kind = ArchiveEntry::Kind::HardLink;
  } else {
    switch (archive_entry_filetype(e)) {
    case AE_IFREG:
    // An entry without a stated type is treated as a file.
    case 0: d.kind = ArchiveEntry::Kind::File; break;
    case AE_IFDIR: d.kind = ArchiveEntry::Kind::Directory; break;
    case AE_IFLNK: d.kind = ArchiveEntry::Kind::SymbolicLink; break;
    default: d.kind = ArchiveEntry::Kind::Other; break;
    }
  }
  d.encrypted = archive_entry_is_encrypted(e) != 0;
  return d;
}

Utf8Locale::Utf8Locale() {
  // Made once and kept: every reader of every thread uses it.
  static locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
  // uselocale changes the calling thread only, so the object has to be destroyed on the thread
  // that made it. If the locale could not be made, the thread keeps its own.
  if (utf8) previous = uselocale(utf8);
}

Utf8Locale::~Utf8Locale() {
  if (previous) uselocale(previous);
}

ArchiveReader::ArchiveReader(const Archive::Source &src) : source(src) {}

ArchiveReader::~ArchiveReader() {
  if (a) archive_read_free(a);
}

bool ArchiveReader::open(std::string *error) {
  a = archive_read_new();
  if (!a) return fail(error, "cannot set up an archive reader");
  // The kinds the reader opens, and no others: no format that reads other
  // files or runs programs.
  archive_read_support_format_zip(a);
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  archive_read_support_format_7zip(a);
  archive_read_support_format_tar(a);
  archive_read_support_format_lha(a);
  // Only file sources need a buffer; bytes in memory are handed out in place.
  if (source.fd >= 0) buffer = std::make_unique<char[]>(kReadBlock);
  archive_read_set_read_callback(a, readCallback);
  archive_read_set_skip_callback(a, skipCallback);
  // Formats with their directory at the end, such as zip and 7z, are read by seeking.
  archive_read_set_seek_callback(a, seekCallback);
  archive_read_set_callback_data(a, this);
  if (archive_read_open1(a) != ARCHIVE_OK)
    return fail(error, "not an archive of a kind that can be read: " + errorText());
  return true;
}

int ArchiveReader::next(archive_entry **entry) { return archive_read_next_header(a, entry); }

std::string ArchiveReader::errorText() const {
  // Also covers a reader that could not be set up, where there is no handle to ask.
  const char *text = a ? archive_error_string(a) : nullptr;
  return text ? repairUtf8(text) : "unknown damage";
}

bool ArchiveReader::readData(const std::string &name, std::uint64_t maxBytes, std::string &out, std::string *error) {
  out.clear();
  for (;;) {
    // One byte past the cap shows that the entry holds more.
    std::uint64_t left = maxBytes - out.size();
    // With a cap of 10 the first step asks for 11: an entry of 10 bytes returns 10 and then 0, and
    // one of 11 is caught by the size check below. Adding 1 only when left is under a block also
    // keeps a cap of the largest 64-bit value from overflowing.
    std::size_t step = left >= kReadBlock ? kReadBlock : static_cast<std::size_t>(left) + 1;
    std::size_t old = out.size();
    out.resize(old + step);
    la_ssize_t n = archive_read_data(a, out.data() + old, step);
    // Drops the part that was not filled; a negative count is an error code and adds nothing.
    out.resize(old + static_cast<std::size_t>(std::max<la_ssize_t>(n, 0)));
    if (n == 0) return true;
    if (n < 0) {
      out.clear();
      return fail(error, "entry \"" + name + "\" cannot be read: " + errorText());
    }
    if (out.size() > maxBytes) {
      // A failed read leaves out empty, so a caller does not get a partial entry.
      out.clear();
      return fail(error, "entry \"" + name + "\" holds more than " + std::to_string(maxBytes) + " bytes");
    }
  }
}

bool ArchiveReader::skipData(std::string *error) {
  // libarchive (3.6) loses its place in a solid 7z block when it skips an
  // entry of a multiple of 64 KiB ("Truncated 7-Zip file body"); reading
  // through the bytes keeps it. Elsewhere a skip is a seek, and stays one.
  if (archive_format(a) != ARCHIVE_FORMAT_7ZIP) return true;
  // Not buffer: that holds the input libarchive is reading from.
  std::vector<char> scratch(kReadBlock);
  for (;;) {
    la_ssize_t n = archive_read_data(a, scratch.data(), scratch.size());
    if (n == 0) return true;
    if (n < 0) return fail(error, "the archive is damaged: " + errorText());
  }
}

la_ssize_t ArchiveReader::readCallback(struct archive *, void *self, const void **out) {
  auto &r = *static_cast<ArchiveReader *>(self);
  const Archive::Source &s = r.source;
  // Zero bytes tells libarchive that the input has ended.
  if (r.position >= s.size) return 0;
  if (s.fd < 0) {
    // The pointer handed out leads straight into the Source's bytes, so the Source must stay alive
    // as long as the reader.
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kMemoryBlock, s.size - r.position));
    *out = s.bytes.data() + r.position;
    r.position += n;
    return static_cast<la_ssize_t>(n);
  }
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kReadBlock, s.size - r.position));
  ssize_t n;
  do {
    // pread leaves the descriptor's own offset alone, so readers that share one Source do not
    // disturb each other.
    n = ::pread(s.fd, r.buffer.get(), want, static_cast<off_t>(r.position));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    archive_set_error(r.a, errno, "read error: %s", std::strerror(errno));
    return -1;
  }
  *out = r.buffer.get();
  // Advances by what arrived, not by what was wanted: a short read continues from there, and a
  // file that has shrunk gives 0, which ends the input.
  r.position += static_cast<std::uint64_t>(n);
  return n;
}

la_int64_t ArchiveReader::skipCallback(struct archive *, void *self, la_int64_t request) {
  auto &r = *static_cast<ArchiveReader *>(self);
  if (request <= 0 || r.position >= r.source.size) return 0;
  // The skip stops at the end of the source, and the count returned is the distance really moved.
  auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(request), r.source.size - r.position);
  r.position += n;
  return static_cast<la_int64_t>(n);
}

la_int64_t ArchiveReader::seekCallback(struct archive *, void *self, la_int64_t offset, int whence) {
  auto &r = *static_cast<ArchiveReader *>(self);
  la_int64_t base = 0;
  switch (whence) {
  case SEEK_SET: base = 0; break;
  case SEEK_CUR: base = static_cast<la_int64_t>(r.position); break;
  case SEEK_END: base = static_cast<la_int64_t>(r.source.size); break;
  default: return ARCHIVE_FATAL;
  }
  la_int64_t to;
  // Landing exactly on the end is allowed, anything beyond is not: in a source of 1000 bytes,
  // SEEK_END with -22 gives 978 and with 1 fails. The overflow check comes first because the sum
  // is signed.
  if (__builtin_add_overflow(base, offset, &to) || to < 0 || static_cast<std::uint64_t>(to) > r.source.size)
    return ARCHIVE_FATAL;
  r.position = static_cast<std::uint64_t>(to);
  return to;
}

} // namespace detail

Archive::~Archive() = default;

std::shared_ptr<Archive> Archive::openFile(const std::string &path, bool missingIsEmpty, std::string *error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    // This archive has no Source, but its list is empty too, so extract turns down any index
    // before it would use one.
    if (err == ENOENT && missingIsEmpty) return std::shared_ptr<Archive>(new Archive);
    fail(error, "cannot open the archive \"" + path + "\": " + std::strerror(err));
    return nullptr;
  }
  auto source = std::make_shared<Source>();
  // Handed over before the checks below, so their returns close the descriptor.
  source->fd = fd;
  struct stat st;
  // Size and positioned reads have a meaning only for a regular file, and a folder can be opened
  // for reading too.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    fail(error, "\"" + path + "\" is not a file");
    return nullptr;
  }
  source->size = static_cast<std::uint64_t>(st.st_size);
  std::shared_ptr<Archive> archive = open(std::move(source), error);
  if (!archive && error) *error += " (\"" + path + "\")";
  return archive;
}

std::shared_ptr<Archive> Archive::openData(std::string bytes, std::string *error) {
  auto source = std::make_shared<Source>();
  // Taken before the move empties bytes.
  source->size = bytes.size();
  source->bytes = std::move(bytes);
  return open(std::move(source), error);
}

std::shared_ptr<Archive> Archive::open(std::shared_ptr<const Source> source, std::string *error) {
  detail::ArchiveReader reader(*source);
  if (!reader.open(error)) return nullptr;
  std::shared_ptr<Archive> archive(new Archive);
  for (;;) {
    archive_entry *e = nullptr;
    int rc = reader.next(&e);
    if (rc == ARCHIVE_EOF) break;
    // A warning still delivers a usable entry; only codes below it end the walk. The entries found
    // so far are kept, with the reason beside them.
    if (rc < ARCHIVE_WARN) {
      archive->stoppedBecause =
          "the archive is damaged after " + std::to_string(archive->list.size()) + " entries: " + reader.errorText();
      break;
    }
    // Tested after a further header has been read, so an archive of exactly kMaxEntries is not
    // reported as cut short.
    if (archive->list.size() == kMaxEntries) {
      archive->stoppedBecause = "the archive has more than " + std::to_string(kMaxEntries) + " entries";
      break;
    }
    archive->list.push_back(detail::describeEntry(e));
  }
  // What libarchive lets pass in RAR archives: a size past the end, and
  // RAR 5's encrypted entries.
  detail::RarScan rar = detail::scanRarHeaders(*source);
  // The two lists are matched by position, as far as both reach. The flag is only ever added, so
  // what libarchive reported stays.
  for (std::size_t i = 0; i < rar.entries.size() && i < archive->list.size(); ++i)
    archive->list[i].encrypted |= rar.entries[i].encrypted;
  if (rar.stop && rar.stop->entry < archive->list.size()) {
    // A stop at entry 3 keeps entries 0 to 2. Its message replaces an earlier one because it now
    // explains where the list ends.
    archive->list.resize(rar.stop->entry);
    archive->stoppedBecause = rar.stop->message;
  }
  // A partial list counts as success, and so does an archive that simply has no entries; only a
  // stop before the first entry is a failure.
  if (archive->list.empty() && !archive->stoppedBecause.empty()) {
    fail(error, archive->stoppedBecause);
    return nullptr;
  }
  // Moving the pointer leaves the Source where it is, so the reader's use of it is not disturbed.
  archive->source = std::move(source);
  return archive;
}

std::optional<std::string> Archive::extract(std::size_t i, std::uint64_t maxBytes, std::string *error) const {
  if (i >= list.size()) {
    fail(error, "no entry " + std::to_string(i) + " (the archive has " + std::to_string(list.size()) + ")");
    return std::nullopt;
  }
  const ArchiveEntry &want = list[i];
  switch (want.kind) {
  case ArchiveEntry::Kind::File: break;
  case ArchiveEntry::Kind::Directory: fail(error, "entry \"" + want.name + "\" is a folder"); return std::nullopt;
  case ArchiveEntry::Kind::SymbolicLink:
  case ArchiveEntry::Kind::HardLink: fail(error, "entry \"" + want.name + "\" is a link"); return std::nullopt;
  case ArchiveEntry::Kind::Other: fail(error, "entry \"" + want.name + "\" is not a file"); return std::nullopt;
  }
  if (want.encrypted) {
    fail(error, "entry \"" + want.name + "\" is encrypted");
    return std::nullopt;
  }
  detail::ArchiveReader reader(*source);
  if (!reader.open(error)) return std::nullopt;
  archive_entry *e = nullptr;
  // Entries can only be reached in order: for i = 2 three headers are read and the data of entries
  // 0 and 1 is passed over, so the cost grows with the index.
  for (std::size_t k = 0; k <= i; ++k) {
    if (reader.next(&e) < ARCHIVE_WARN) {
      fail(error, "entry \"" + want.name + "\" cannot be reached: " + reader.errorText());
      return std::nullopt;
    }
    if (k < i && !reader.skipData(error)) return std::nullopt;
  }
  // A file on disk may have changed since it was listed, and the same position could then hold
  // another entry.
  if (detail::describeEntry(e).name != want.name) {
    fail(error, "entry " + std::to_string(i) + " is no longer \"" + want.name + "\"");
    return std::nullopt;
  }
  std::string bytes;
  // The stated size is only a hint for the reserve: a claim of 10 GiB under a cap of 100 MiB sets
  // aside 64 MiB, and the string grows from there if the data really comes.
  if (want.size > 0)
    bytes.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>({static_cast<std::uint64_t>(want.size), maxBytes, kReserveLimit})));
  if (!reader.readData(want.name, maxBytes, bytes, error)) return std::nullopt;
  // Catches data that ends early without an error from libarchive, which would otherwise look like
  // a complete entry.
  if (!detail::sizeAsStated(want, bytes.size(), error)) return std::nullopt;
  return bytes;
}

} // namespace plat
