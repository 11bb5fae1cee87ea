/*
 * Writes an archive with libarchive entirely in memory: append collects the output in a Sink,
 * whose bytes are the result. The order is fixed by the library: format, options, open, then a
 * header and data for each item, then close. Each step runs only while the earlier ones succeeded,
 * but closing, freeing and restoring the locale happen on failure too.
 */
#include "ArchiveWriter.h"

#include <cstdio>

#include <locale.h>

#include <archive.h>
#include <archive_entry.h>

namespace zztest {

namespace {

struct Sink {
  std::string bytes;
};

la_ssize_t append(struct archive *, void *sink, const void *data, size_t n) {
  static_cast<Sink *>(sink)->bytes.append(static_cast<const char *>(data), n);
  // Reports the whole block as taken; a smaller number would mean a partial write.
  return static_cast<la_ssize_t>(n);
}

bool check(struct archive *a, int rc, const char *what) {
  // Warnings pass, since libarchive's codes fall with severity: ARCHIVE_WARN lies above
  // ARCHIVE_FAILED and ARCHIVE_FATAL.
  if (rc >= ARCHIVE_WARN) return true;
  std::fprintf(stderr, "archive writer: %s: %s\n", what, archive_error_string(a));
  return false;
}

} // namespace

std::string writeArchive(ArchiveFormat format, const std::vector<ArchiveItem> &items, const std::string &passphrase) {
  // Names are UTF-8; under the "C" locale the 7z writer could not turn them
  // into its UTF-16. Only this thread's locale changes, and only here.
  static locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
  // When the UTF-8 locale cannot be made, nothing is switched, and previous stays null so that
  // nothing is restored either.
  locale_t previous = utf8 ? uselocale(utf8) : nullptr;
  struct archive *a = archive_write_new();
  Sink sink;
  bool ok = true;
  switch (format) {
  case ArchiveFormat::Zip: ok = check(a, archive_write_set_format_zip(a), "zip"); break;
  case ArchiveFormat::ZipStored:
    ok = check(a, archive_write_set_format_zip(a), "zip") &&
         check(a, archive_write_set_option(a, "zip", "compression", "store"), "store");
    break;
  case ArchiveFormat::SevenZip: ok = check(a, archive_write_set_format_7zip(a), "7z"); break;
  case ArchiveFormat::Tar: ok = check(a, archive_write_set_format_pax_restricted(a), "tar"); break;
  }
  if (ok && !passphrase.empty()) {
    // The option is addressed to the zip module, so a passphrase with 7z or tar is refused and the
    // result is empty.
    ok = check(a, archive_write_set_option(a, "zip", "encryption", "zipcrypt"), "encryption") &&
         check(a, archive_write_set_passphrase(a, passphrase.c_str()), "passphrase");
  }
  // No blocking: the archive ends where its last entry does.
  if (ok) archive_write_set_bytes_in_last_block(a, 1);
  ok = ok && check(a, archive_write_open(a, &sink, nullptr, append, nullptr), "open");
  for (const ArchiveItem &item : items) {
    if (!ok) break;
    struct archive_entry *e = archive_entry_new();
    archive_entry_set_pathname_utf8(e, item.name.c_str());
    // A fixed time keeps the entries independent of the clock.
    archive_entry_set_mtime(e, 1704067200, 0);
    switch (item.kind) {
    case ArchiveItem::Kind::File:
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_perm(e, 0644);
      // The size goes into the header, so it must be set before the header is written and match
      // the data that follows.
      archive_entry_set_size(e, static_cast<la_int64_t>(item.data.size()));
      break;
    case ArchiveItem::Kind::Directory:
      archive_entry_set_filetype(e, AE_IFDIR);
      archive_entry_set_perm(e, 0755);
      break;
    case ArchiveItem::Kind::SymbolicLink:
      archive_entry_set_filetype(e, AE_IFLNK);
      archive_entry_set_perm(e, 0777);
      archive_entry_set_symlink_utf8(e, item.target.c_str());
      break;
    // A hard link is a regular file entry with a link target; it gets no size, and any data in the
    // item is ignored.
    case ArchiveItem::Kind::HardLink:
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_perm(e, 0644);
      archive_entry_set_hardlink_utf8(e, item.target.c_str());
      break;
    }
    ok = check(a, archive_write_header(a, e), "header");
    // Only files with content have data to write. A short write counts as failure, though without
    // a message.
    if (ok && item.kind == ArchiveItem::Kind::File && !item.data.empty())
      ok = archive_write_data(a, item.data.data(), item.data.size()) == static_cast<la_ssize_t>(item.data.size());
    archive_entry_free(e);
  }
  // Close stands left of && so that it runs even after a failure. It also writes what belongs at
  // the archive's end, so the sink is complete only afterwards.
  ok = check(a, archive_write_close(a), "close") && ok;
  archive_write_free(a);
  if (previous) uselocale(previous);
  // A failure drops the bytes collected so far, so callers never get a partial archive.
  return ok ? sink.bytes : std::string();
}

} // namespace zztest
