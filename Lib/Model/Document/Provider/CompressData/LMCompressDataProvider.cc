/*
 * Maps a file extension to one of three archive provider kinds and lets callers pull entries out
 * by index. The factory picks the kind, the kind's init function opens the archive, and each entry
 * then shares ownership of that archive with its provider. A failed open is logged and leaves a
 * provider that counts 0 entries, so a non-null provider does not prove that an archive was read.
 * Contents are extracted only when an entry is asked for its data.
 */
#include "Lib/Model/Document/Provider/CompressData/LMCompressDataProvider.h"

#include "Lib/Model/Util/LMStringUtil.h"
#include "platform/archive/Archive.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"

bool LMCompressDataProvider::openPath(const std::string &path) {
  std::string error;
  archive = plat::Archive::openFile(path, true, &error);
  if (!archive) plat::log::warning("archive " + path + " not read: " + error);
  // A partial listing still counts as opened: the archive is kept and true is returned, so only
  // the log shows that entries may be missing.
  if (archive && !archive->listingError().empty())
    plat::log::warning("archive " + path + " read in part: " + archive->listingError());
  return archive != nullptr;
}

bool LMCompressDataProvider::openData(std::string bytes) {
  std::string error;
  archive = plat::Archive::openData(std::move(bytes), &error);
  if (!archive) plat::log::warning("archive bytes not read: " + error);
  if (archive && !archive->listingError().empty())
    plat::log::warning("archive bytes read in part: " + archive->listingError());
  return archive != nullptr;
}

// The 0 without an archive also makes the index tests in entryAtIndex refuse every index after a
// failed open, so they need no null test of their own.
std::uint64_t LMCompressDataProvider::entryCount() const { return archive ? archive->count() : 0; }

std::shared_ptr<LMCompressDataEntry> LMCompressDataProvider::entryAtIndex(std::uint64_t index) const {
  if (index >= entryCount()) return nullptr;
  // Each call makes a separate entry, so a failure remembered by one is unknown to another made
  // for the same index.
  return std::make_shared<LMCompressDataEntry>(archive, index);
}

// The three kinds differ only in the entry type they hand out; the reader is
// the same.
#define LM_COMPRESS_PROVIDER(Provider, Entry)                                                                          \
  std::shared_ptr<Provider> Provider::initWithPath(const std::string &path) {                                          \
    auto p = std::make_shared<Provider>();                                                                             \
    p->openPath(path);                                                                                                 \
    return p;                                                                                                          \
  }                                                                                                                    \
  std::shared_ptr<Provider> Provider::initWithData(std::string bytes) {                                                \
    auto p = std::make_shared<Provider>();                                                                             \
    p->openData(std::move(bytes));                                                                                     \
    return p;                                                                                                          \
  }                                                                                                                    \
  std::shared_ptr<LMCompressDataEntry> Provider::entryAtIndex(std::uint64_t index) const {                             \
    if (index >= entryCount()) return nullptr;                                                                         \
    return std::make_shared<Entry>(archive, index);                                                                    \
  }
// The generated init functions drop the result of openPath or openData and return the provider
// either way; hasArchive tells a failed open from an archive that is merely empty.
LM_COMPRESS_PROVIDER(LMZIPDataProvider, LMZIPDataEntry)
LM_COMPRESS_PROVIDER(LMRARDataProvider, LMRARDataEntry)
LM_COMPRESS_PROVIDER(LM7ZDataProvider, LM7ZDataEntry)
#undef LM_COMPRESS_PROVIDER

int LMCompressDataProviderFactory::kindOfExtension(const std::string &extension) {
  // Lower-casing first lets the literals below stay lower-case: "CBZ" becomes "cbz" and gives
  // kindZIP. Names are compared whole, so ".zip" with its dot matches nothing and gives kindNone.
  const std::string ext = lm::toLowerCase(extension);
  if (ext == "zip" || ext == "cbz") return kindZIP;
  if (ext == "rar" || ext == "cbr") return kindRAR;
  for (const char *name : {"7z", "cb7", "7zip", "tar", "cbt", "lzh", "lha"}) {
    if (ext == name) return kind7Z;
  }
  return kindNone;
}

// Only the extension decides, not the content: a RAR file named a.cbz gets a ZIP provider, which
// opens it through the same archive call a RAR provider would use.
std::shared_ptr<LMCompressDataProvider> LMCompressDataProviderFactory::providerWithFilePath(const std::string &path) {
  switch (kindOfExtension(plat::Paths::extension(path))) {
  case kindZIP: return LMZIPDataProvider::initWithPath(path);
  case kindRAR: return LMRARDataProvider::initWithPath(path);
  case kind7Z: return LM7ZDataProvider::initWithPath(path);
  default: return nullptr;
  }
}

std::shared_ptr<LMCompressDataProvider>
LMCompressDataProviderFactory::providerWithFileDataFileExtension(std::string bytes, const std::string &extension) {
  switch (kindOfExtension(extension)) {
  case kindZIP: return LMZIPDataProvider::initWithData(std::move(bytes));
  case kindRAR: return LMRARDataProvider::initWithData(std::move(bytes));
  case kind7Z: return LM7ZDataProvider::initWithData(std::move(bytes));
  default: return nullptr;
  }
}

LMCompressDataEntry::LMCompressDataEntry(std::shared_ptr<const plat::Archive> archive, std::uint64_t index)
    : archive_(std::move(archive)), index_(index) {
  // The tests read archive_ because the parameter of the same purpose was moved from and is now
  // null. A null archive or an index past the end leaves an empty name and plainFile false.
  if (!archive_ || index_ >= archive_->count()) return;
  const plat::ArchiveEntry &e = archive_->entries()[index_];
  name_ = e.name;
  plainFile = e.kind == plat::ArchiveEntry::Kind::File && !e.encrypted;
}

std::optional<std::string> LMCompressDataEntry::data() const {
  // The flag is atomic because data() is const and may run on several threads; two calls that pass
  // this test together both try the extraction.
  if (!archive_ || unreadable) return std::nullopt;
  std::string error;
  // The limit is 256 << 20, or 268,435,456 bytes, for each entry by itself, not for the archive as
  // a whole.
  std::optional<std::string> bytes = archive_->extract(index_, LMCompressDataProvider::entryByteLimit, &error);
  if (!bytes) {
    unreadable = true;
    plat::log::warning("archive entry " + name_ + " not read: " + error);
  }
  return bytes;
}
