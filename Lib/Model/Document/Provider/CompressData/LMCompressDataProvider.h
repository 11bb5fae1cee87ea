// Archive providers: the thin, uniform layer through which the image
// archive and frame animation documents read ZIP, RAR, 7z, tar and LHA
// files (and their comic-book names). A provider is chosen by extension,
// counts its entries and hands out entries by index; an entry gives its name
// and its whole bytes.
//
// Every kind is read by the platform's archive reader, from a path or from
// bytes. An entry holds the archive it came from, so it stays readable as
// long as anyone holds the entry, whatever happens to the provider; each
// read runs a reader of its own, so entries may be read from several
// threads at once. An entry's bytes stop at entryByteLimit, whatever size
// the archive states.
//
// No operation reports an error to its caller: an archive that cannot be
// read is a provider with no entries (the reason is logged), an entry that
// cannot be read gives no bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace plat {
class Archive;
}

class LMCompressDataEntry;

class LMCompressDataProvider {
public:
  // The most bytes one entry is read to: far beyond any picture, and it
  // stops an entry that inflates without end.
  static constexpr std::uint64_t entryByteLimit = std::uint64_t(256) << 20;

  virtual ~LMCompressDataProvider() = default;

  // Entries of the archive, in the archive's own order (0 without one).
  virtual std::uint64_t entryCount() const;
  // entryAtIndex: a new entry; none at or past entryCount.
  virtual std::shared_ptr<LMCompressDataEntry> entryAtIndex(std::uint64_t index) const;
  // Whether an archive was read (a failed open leaves none).
  bool hasArchive() const { return archive != nullptr; }

protected:
  LMCompressDataProvider() = default;
  // initWithPath: a missing file is an empty archive.
  bool openPath(const std::string &path);
  // initWithData:
  bool openData(std::string bytes);

  std::shared_ptr<const plat::Archive> archive;
};

class LMZIPDataProvider : public LMCompressDataProvider {
public:
  static std::shared_ptr<LMZIPDataProvider> initWithPath(const std::string &path);
  static std::shared_ptr<LMZIPDataProvider> initWithData(std::string bytes);
  std::shared_ptr<LMCompressDataEntry> entryAtIndex(std::uint64_t index) const override;
};

class LMRARDataProvider : public LMCompressDataProvider {
public:
  static std::shared_ptr<LMRARDataProvider> initWithPath(const std::string &path);
  static std::shared_ptr<LMRARDataProvider> initWithData(std::string bytes);
  std::shared_ptr<LMCompressDataEntry> entryAtIndex(std::uint64_t index) const override;
};

// 7z, and tar and LHA, which the same reader serves.
class LM7ZDataProvider : public LMCompressDataProvider {
public:
  static std::shared_ptr<LM7ZDataProvider> initWithPath(const std::string &path);
  static std::shared_ptr<LM7ZDataProvider> initWithData(std::string bytes);
  std::shared_ptr<LMCompressDataEntry> entryAtIndex(std::uint64_t index) const override;
};

class LMCompressDataProviderFactory {
public:
  // providerWithFilePath: by the path's extension, lower-cased; none for an
  // extension no provider serves, or none.
  static std::shared_ptr<LMCompressDataProvider> providerWithFilePath(const std::string &path);
  // providerWithFileData:fileExtension: the extension without its dot.
  static std::shared_ptr<LMCompressDataProvider> providerWithFileDataFileExtension(std::string bytes,
                                                                                   const std::string &extension);
  // Which provider an extension (without its dot, any case) takes: 1 ZIP,
  // 2 RAR, 3 the 7z reader, 0 none.
  static int kindOfExtension(const std::string &extension);
  static constexpr int kindNone = 0;
  static constexpr int kindZIP = 1;
  static constexpr int kindRAR = 2;
  static constexpr int kind7Z = 3;
};

// One entry of an archive.
class LMCompressDataEntry {
public:
  LMCompressDataEntry(std::shared_ptr<const plat::Archive> archive, std::uint64_t index);
  virtual ~LMCompressDataEntry() = default;

  // The entry's path inside the archive, folders included.
  const std::string &name() const { return name_; }
  // The whole bytes; none for a folder, a link, an encrypted or damaged
  // entry, or one past entryByteLimit. An entry that failed once is not
  // read again: the archive does not change.
  std::optional<std::string> data() const;
  // A plain file: not a folder or link, not encrypted.
  bool isPlainFile() const { return plainFile; }
  std::uint64_t index() const { return index_; }
  const std::shared_ptr<const plat::Archive> &archive() const { return archive_; }

private:
  std::shared_ptr<const plat::Archive> archive_;
  std::uint64_t index_;
  std::string name_;
  bool plainFile = false;
  mutable std::atomic<bool> unreadable{false};
};

class LMZIPDataEntry : public LMCompressDataEntry {
public:
  using LMCompressDataEntry::LMCompressDataEntry;
};
class LMRARDataEntry : public LMCompressDataEntry {
public:
  using LMCompressDataEntry::LMCompressDataEntry;
};
class LM7ZDataEntry : public LMCompressDataEntry {
public:
  using LMCompressDataEntry::LMCompressDataEntry;
};
