/*
 * Turns paths into browser items and keeps the list of recently read files. Reading and adding
 * both go through loadedList(), which fills the one process-wide RecentList on first use and again
 * when the list's path changes. Paths become entries in entryOf() and come back through pathOf(),
 * so the two must stay inverse to each other. Adding rewrites the whole file, while reading only
 * prunes the list in memory. The rest names thumbnails, formats sizes and dates, and loads the two
 * icons.
 */
#include "app/files/ZOFileItem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>

#include "Lib/Model/Util/LMStringUtil.h"
#include "platform/base/Bundle.h"
#include "platform/base/KeyedArchive.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Paths.h"
#include "platform/base/Text.h"

namespace {

// The class name and the key are part of the stored file; with either changed, lists already
// written no longer read back.
constexpr const char *arrayClass = "NSMutableArray";
constexpr const char *arrayKey = "NS.objects";
constexpr const char *fileScheme = "file://";
constexpr const char *thumbnailFolder = "books_thumnailes";

// Gives the archiver a codable object around the strings. encode() and the decoder in
// registerArrayClass() must agree on the key and on the array of string values.
struct StringArray : plat::Coding {
  std::vector<std::string> strings;
  std::string className() const override { return arrayClass; }
  void encode(plat::Coder &coder) const override {
    plat::Value::Array a;
    a.reserve(strings.size());
    for (const std::string &s : strings) a.push_back(plat::Value::string(s));
    coder.encodeValue(arrayKey, plat::Value::array(std::move(a)));
  }
};

// The static's initialiser runs once however often this is called, so readListFile() and
// writeList() can each call it before they touch an archive.
void registerArrayClass() {
  static const bool done = [] {
    plat::KeyedArchive::registerClass(arrayClass, [](const plat::Decoder &d) {
      auto list = std::make_shared<StringArray>();
      plat::Value v = d.decodeValue(arrayKey);
      const plat::Value::Array *a = v.asArray();
      // A value that is no array gives an empty list instead of a failed decode, so readListFile()
      // takes it without a message.
      if (!a) return list;
      for (const plat::Value &e : *a) {
        // Entries of other kinds are dropped; the strings around them stay.
        if (const std::string *s = e.asString()) list->strings.push_back(*s);
      }
      return list;
    });
    return true;
  }();
  (void)done;
}

// The process-wide list and the file it was loaded from.
struct RecentList {
  // Also the file writeList() writes to, so a changed list goes back where it was read from.
  std::string loadedFrom;
  // Tells a list that was never read from one that was read and is empty.
  bool loaded = false;
  std::vector<std::string> entries;
};

RecentList &recent() {
  static RecentList list;
  return list;
}

// Any failure gives an empty list. Only a missing file does so without a message, as that is the
// normal state before the first add.
std::vector<std::string> readListFile(const std::string &file) {
  if (!plat::FileManager::exists(file)) return {};
  std::string error;
  std::optional<plat::FileAttributes> a = plat::FileManager::attributes(file, &error);
  if (!a || !a->isRegularFile) {
    plat::log::warning("recent files: " + file + " is not a readable file; the list starts empty");
    return {};
  }
  if (a->size > ZOFileItem::maxListBytes) {
    plat::log::warning("recent files: " + file + " holds " + std::to_string(a->size) +
                       " bytes, more than a list can; the list starts empty");
    return {};
  }
  bool truncated = false;
  // The limit is applied again while reading: a file that grew after its size was checked comes
  // back truncated and is refused, not parsed in part.
  std::optional<std::string> bytes = plat::FileManager::read(file, ZOFileItem::maxListBytes, &error, &truncated);
  if (!bytes || truncated) {
    plat::log::warning("recent files: cannot read " + file + (error.empty() ? "" : ": " + error) +
                       "; the list starts empty");
    return {};
  }
  registerArrayClass();
  // Null both when the archive does not decode and when its root is another class. The second case
  // may leave error empty, so the message adds it only when there is one.
  auto list = std::dynamic_pointer_cast<StringArray>(plat::KeyedArchive::unarchive(*bytes, &error));
  if (!list) {
    plat::log::warning("recent files: " + file + " is not a list of files" + (error.empty() ? "" : " (" + error + ")") +
                       "; the list starts empty");
    return {};
  }
  return std::move(list->strings);
}

RecentList &loadedList() {
  RecentList &list = recent();
  const std::string file = ZOFileItem::recentListPath();
  if (!list.loaded || list.loadedFrom != file) {
    list.entries = readListFile(file);
    list.loadedFrom = file;
    // Set after a failed read too, so a bad file is reported once and not at every call.
    list.loaded = true;
  }
  return list;
}

// Only paths strictly below the folder count. For "/home/u/Docs", "/home/u/Docs/a" passes, but
// "/home/u/Docs2/a" fails because the character after the prefix is "2" and not a slash.
bool isUnder(const std::string &path, const std::string &folder) {
  return !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (path[folder.size()] == '/' || folder.back() == '/');
}

// Any bytes, as file names may hold: "%" and two hexadecimal digits each.
std::optional<std::string> percentDecodePath(std::string_view s) {
  auto hex = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both digits must lie inside the string: "%4" has size 2, and 0 + 2 >= 2 refuses it.
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "%41" gives 4 * 16 + 1 = 65, the letter A. The index then skips the two digits and the loop
    // steps past the last one.
    out += char(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// Without trailing slashes, what entryOf() cuts off leaves an entry that starts with "/".
std::string documentsFolder() {
  std::string d = plat::Paths::documents();
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

// A path as the list stores it: relative to Documents (starting with "/")
// for a file under it, else an absolute file URL. Names that are not UTF-8
// go as URLs too, since the list's strings must be UTF-8.
std::string entryOf(const std::string &path) {
  const std::string docs = documentsFolder();
  // With Documents at "/home/u/Documents", "/home/u/Documents/a/b.pdf" is stored as "/a/b.pdf".
  // pathOf() puts the current folder in front, so such entries still hold when Documents moves.
  if (isUnder(path, docs) && plat::text::isValidUtf8(path)) return path.substr(docs.size());
  return fileScheme + plat::text::percentEncode(path, "/-._~");
}

// The path of a stored entry; empty for an entry that names none.
std::string pathOf(const std::string &entry) {
  if (entry.rfind(fileScheme, 0) == 0) {
    std::optional<std::string> p = percentDecodePath(std::string_view(entry).substr(std::strlen(fileScheme)));
    return p && !p->empty() && p->front() == '/' && p->find('\0') == std::string::npos ? *p : std::string();
  }
  if (entry.empty() || entry.front() != '/' || entry.find('\0') != std::string::npos) return {};
  return documentsFolder() + entry;
}

bool entryExists(const std::string &entry) {
  const std::string p = pathOf(entry);
  return !p.empty() && plat::FileManager::exists(p);
}

// The archive is built in memory first, so a failed encode leaves the stored file untouched.
bool writeList(const RecentList &list) {
  registerArrayClass();
  StringArray a;
  a.strings = list.entries;
  std::string error;
  std::optional<std::string> bytes = plat::KeyedArchive::archive(a, &error);
  if (bytes && plat::FileManager::writeAtomically(list.loadedFrom, *bytes, &error)) return true;
  plat::log::warning("recent files: cannot write " + list.loadedFrom + ": " + error);
  return false;
}

plat::ImageRef loadImage(const std::string &path) {
  if (path.empty()) return nullptr;
  std::optional<std::string> bytes = plat::FileManager::read(path, 4u << 20);
  return bytes ? plat::Image::decode(*bytes) : nullptr;
}

// The folder image of the icon theme: the first theme folder of the data
// folders that has one.
plat::ImageRef themeFolderIcon() {
  std::vector<std::string> dirs;
  const char *home = std::getenv("XDG_DATA_HOME");
  if (home && *home) dirs.push_back(home);
  const char *data = std::getenv("XDG_DATA_DIRS");
  std::string all = data && *data ? data : "/usr/local/share:/usr/share";
  // Empty parts are skipped: "/a::/b" gives "/a" and "/b". After the last part start is size + 1,
  // which ends the loop.
  for (std::size_t start = 0; start <= all.size();) {
    std::size_t colon = all.find(':', start);
    if (colon == std::string::npos) colon = all.size();
    if (colon > start) dirs.push_back(all.substr(start, colon - start));
    start = colon + 1;
  }
  // The data folder counts before the theme, so an image in an earlier folder wins over either
  // theme in a later one. One that does not decode is passed over and the search goes on.
  for (const std::string &d : dirs)
    for (const char *theme : {"Adwaita", "hicolor"}) {
      const std::string p = plat::Paths::join(d, std::string("icons/") + theme + "/32x32/places/folder.png");
      if (plat::FileManager::exists(p))
        if (plat::ImageRef image = loadImage(p)) return image;
    }
  return nullptr;
}

} // namespace

// The attributes are read once here; size, date and file number do not follow later changes on
// disk.
std::shared_ptr<ZOFileItem> ZOFileItem::fileItem(const std::string &path) {
  if (path.empty()) return nullptr;
  std::optional<plat::FileAttributes> a = plat::FileManager::attributes(path);
  if (!a) return nullptr;
  auto item = std::make_shared<ZOFileItem>();
  item->fileName_ = plat::Paths::lastComponent(path);
  item->path_ = path;
  item->attributes_ = *a;
  item->type_ = a->isDirectory ? typeFolder : typeFile;
  return item;
}

std::string ZOFileItem::thumailPath(const std::string &path) {
  const std::string folder = plat::Paths::join(plat::Paths::caches(), thumbnailFolder);
  if (!plat::FileManager::isDirectory(folder)) {
    std::string error;
    if (!plat::FileManager::createDirectory(folder, true, &error))
      plat::log::warning("thumbnails: cannot create " + folder + ": " + error);
  }
  // The path is returned even when the folder could not be made; that failure is only logged.
  return folder + "/" + lm::docID(path) + ".jpg";
}

// Asking goes through thumailPath(), so it also creates the thumbnail folder when that is missing.
bool ZOFileItem::isThumanil(const std::string &path) { return plat::FileManager::exists(thumailPath(path)); }

std::string ZOFileItem::recentListPath() { return plat::Paths::join(plat::Paths::caches(), listFileName); }

std::vector<std::string> ZOFileItem::recentEntries() { return loadedList().entries; }

// Changes that never reached the file are lost; the next use reads the file again.
void ZOFileItem::forgetRecentlyFiles() { recent() = RecentList(); }

std::vector<std::shared_ptr<ZOFileItem>> ZOFileItem::readRecentlyFiles() {
  RecentList &list = loadedList();
  // Missing files leave the list in memory; the file keeps them until the next add.
  std::erase_if(list.entries, [](const std::string &e) { return !entryExists(e); });
  std::vector<std::shared_ptr<ZOFileItem>> items;
  items.reserve(list.entries.size());
  // A file can vanish after the check above, so a null item is skipped here.
  for (const std::string &e : list.entries)
    if (auto item = fileItem(pathOf(e))) items.push_back(std::move(item));
  return items;
}

bool ZOFileItem::addRecentlyFiles(const ZOFileItem &item) {
  const std::string entry = entryOf(item.getPath());
  RecentList &list = loadedList();
  const std::uint64_t number = item.attributes().fileNumber;
  // Entries are matched by file number and not by text, so the same file reached by another path
  // moves to the front instead of appearing twice. Entries whose file is gone are dropped in the
  // same pass.
  std::erase_if(list.entries, [&](const std::string &e) {
    const std::string p = pathOf(e);
    std::optional<plat::FileAttributes> a = p.empty() ? std::nullopt : plat::FileManager::attributes(p);
    return !a || a->fileNumber == number;
  });
  list.entries.insert(list.entries.begin(), entry);
  // The newest entry is first, so resizing cuts the oldest: an add to a full list makes 10001
  // entries and the last one goes.
  if (list.entries.size() > maxListEntries) list.entries.resize(maxListEntries);
  return writeList(list);
}

std::string ZOFileItem::getPath() const {
  // The parent row's path ends in "..", so the first step removes that and the second the folder
  // itself: "/d/a/.." gives "/d/a", then "/d". The result holds no ".." step, which the browser
  // would refuse in a stored folder.
  if (type_ == typeFolder && fileName_ == "..") return plat::Paths::parent(plat::Paths::parent(path_));
  return path_;
}

bool ZOFileItem::isEqual(const ZOFileItem &item) const { return attributes_.fileNumber == item.attributes_.fileNumber; }

std::string ZOFileItem::getFileName() const { return plat::Paths::withoutExtension(fileName_); }

std::string ZOFileItem::fileSizeString() const { return stringWithFileSize(attributes_.size); }

std::string ZOFileItem::stringWithFileSize(std::uint64_t size) {
  char text[64];
  const float bytes = float(size);
  if (size > (std::uint64_t(1) << 30)) std::snprintf(text, sizeof text, "%.2f GB", double(bytes / 1073741824.0f));
  else if (size > (std::uint64_t(1) << 20)) std::snprintf(text, sizeof text, "%.2f MB", double(bytes / 1048576.0f));
  else if (size > 1024) std::snprintf(text, sizeof text, "%.2f KB", double(bytes / 1024.0f));
  // Small files in bytes: "KB" on a count of bytes would read a thousand times too large.
  else std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(size));
  return text;
}

std::string ZOFileItem::fileDateString() const {
  const double t = attributes_.creationDate.sinceEpoch;
  // Converting an infinity or NaN to time_t is undefined, so such dates give an empty string.
  if (!std::isfinite(t)) return {};
  // Rounds down for times before 1970 too: -0.5 becomes -1 and not 0.
  std::time_t secs = static_cast<std::time_t>(std::floor(t));
  std::tm tm{};
  if (!gmtime_r(&secs, &tm)) return {};
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &tm);
  return text;
}

// Each image is loaded at first use and kept for the process. A failed load is kept as well, so
// the icon stays null without further tries.
plat::ImageRef ZOFileItem::icon() const {
  if (type_ == typeFolder) {
    static const plat::ImageRef folder = themeFolderIcon();
    return folder;
  }
  static const plat::ImageRef file = loadImage(plat::Bundle::main().pathForResource("zo_pdf_file", "png", "app"));
  return file;
}

// shared_from_this() needs an item owned by a shared_ptr, as fileItem() makes them; on any other
// it throws.
void ZOFileItem::close() { plat::NotificationCenter::defaultCenter().post(closeNotification, shared_from_this()); }
