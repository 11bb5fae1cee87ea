/*
 * Keeps a page number in a ConfigDictionary file; an unreadable file, a missing key and a value
 * that is no number all read as nullopt.
 */
#include "app/shell/DocumentConfig.h"

#include "app/window/ConfigDictionary.h"

namespace DocumentConfig {

std::optional<int> recentlyPageNo(const std::string &path) {
  std::optional<ConfigDictionary> d = ConfigDictionary::read(path);
  if (!d) return std::nullopt;
  auto it = d->values.find("recentlyPageNo");
  if (it == d->values.end() || !it->second.isNumber()) return std::nullopt;
  return it->second.toInt32();
}

bool write(const std::string &path, int page) {
  // Starts empty, without the file's present entries.
  ConfigDictionary d;
  d.values["recentlyPageNo"] = plat::Value::int32(page);
  return d.write(path);
}

} // namespace DocumentConfig
