// One entry of the document browser: a file or folder on disk with its name,
// attributes, icon and display strings. The class also keeps the list of
// recently read files ("readRecentlyFileList.plist" in the caches folder, a
// keyed-archived array of strings, newest first) and names the thumbnail
// of a document ("books_thumnailes/<docID>.jpg" in the caches folder).
//
// List entries of files under Documents are stored relative to it (starting
// with "/"), others as absolute file URLs, so both read back. The list is
// loaded once per process (again when the caches folder changes) and kept
// in memory; a list file that cannot be read, or is larger than
// maxListBytes, reads as empty with a message. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/FileManager.h"
#include "platform/graphics/Image.h"

class ZOFileItem : public std::enable_shared_from_this<ZOFileItem> {
public:
  static constexpr std::uint64_t typeFile = 0;
  static constexpr std::uint64_t typeFolder = 1;
  // Larger list files are refused before they are read.
  static constexpr std::uint64_t maxListBytes = 32u << 20;
  // The oldest entries beyond this go when the list is stored, so that the
  // file stays readable.
  static constexpr std::size_t maxListEntries = 10000;
  static constexpr const char *listFileName = "readRecentlyFileList.plist";
  static constexpr const char *closeNotification = "FileItemClose";

  // Null when nothing exists at the path (a link loop, a dangling link).
  static std::shared_ptr<ZOFileItem> fileItem(const std::string &path);
  // The thumbnail file of the document at the path; creates its folder.
  static std::string thumailPath(const std::string &path);
  static bool isThumanil(const std::string &path);
  static std::vector<std::shared_ptr<ZOFileItem>> readRecentlyFiles();
  // False when the list could not be written (it stays changed in memory).
  static bool addRecentlyFiles(const ZOFileItem &item);
  // The list file's path; the list's entries as held in memory.
  static std::string recentListPath();
  static std::vector<std::string> recentEntries();
  // Forgets the loaded list, as a new process would (tests, the driver).
  static void forgetRecentlyFiles();

  const std::string &path() const { return path_; }
  std::uint64_t type() const { return type_; }
  const std::string &fileName() const { return fileName_; }
  const plat::FileAttributes &attributes() const { return attributes_; }
  bool selected() const { return selected_; }
  void setSelected(bool s) { selected_ = s; }
  bool selectAble() const { return selectAble_; }
  void setSelectAble(bool s) { selectAble_ = s; }

  // For the parent entry ("<folder>/.."), the folder above; else path().
  std::string getPath() const;
  // The same file-system file number.
  bool isEqual(const ZOFileItem &item) const;
  std::string getFileName() const;
  std::string fileSizeString() const;
  static std::string stringWithFileSize(std::uint64_t size);
  std::string fileDateString() const;
  // The theme's folder image for a folder, else "zo_pdf_file" of the resources.
  plat::ImageRef icon() const;
  bool isHiddenCheckBox() const { return !selectAble_; }
  int subitemCount() const { return 0; }
  std::vector<std::shared_ptr<ZOFileItem>> subitems() const { return {}; }
  // Posts closeNotification with the item.
  void close();

private:
  std::string path_;
  std::uint64_t type_ = typeFile;
  std::string fileName_;
  plat::FileAttributes attributes_;
  bool selected_ = false;
  bool selectAble_ = false;
};
