// The application's small per-document files in the cache folder
// ("documentConfig.plist", "bookmarksConfig.plist"): each a keyed archive
// of one dictionary, read and written whole. One reader serves them all, as
// the archive knows a dictionary class by its name only once per process.
// Plain values (numbers, booleans, texts) and colours are kept; entries of
// other kinds are dropped. Any thread.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Value.h"
#include "platform/graphics/Color.h"

struct ConfigDictionary {
  // Larger files are refused: the settings hold a few small entries.
  static constexpr std::size_t maxFileBytes = 1u << 20;

  plat::Value::Dictionary values;
  std::map<std::string, plat::Color> colors;
  // Keys read whose entries were of another kind (a bad colour, a list).
  std::vector<std::string> dropped;

  // Nothing when the file is missing (why stays empty), unreadable, too
  // large or not such an archive (why says which).
  static std::optional<ConfigDictionary> read(const std::string &path, std::string *why = nullptr);
  // The same from the file's bytes.
  static std::optional<ConfigDictionary> fromBytes(std::string_view bytes, std::string *why = nullptr);
  // The archive's bytes; nothing when it could not be made.
  std::optional<std::string> bytes(std::string *why = nullptr) const;
  // Atomically; false (and why) when the file could not be written.
  bool write(const std::string &path, std::string *why = nullptr) const;
};
