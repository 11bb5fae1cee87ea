// The user-defaults store: one dictionary kept as an XML property list in the
// configuration folder (Paths::config()/defaults.plist). It is read at first
// use and written atomically after every change, so a crash loses nothing
// and a failed write leaves the previous file. A file that cannot be read is
// logged and set aside as "defaults.plist.unreadable" before the next write.
// Any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/base/Value.h"

namespace plat {

class UserDefaults {
public:
  explicit UserDefaults(std::string path);

  static UserDefaults &standard();

  Value object(const std::string &key);
  std::string string(const std::string &key); // empty when absent or not a string
  std::int64_t integer(const std::string &key);
  double doubleValue(const std::string &key);
  bool boolean(const std::string &key);

  // Each answers whether the file was written.
  bool set(const std::string &key, Value value);
  bool remove(const std::string &key);
  // Writes the file now.
  bool synchronize();
  const std::string &path() const { return file; }

private:
  void loadLocked(std::string &message);
  bool writeLocked(std::string &message);

  std::string file;
  std::mutex mutex;
  bool loaded = false;
  bool setAside = false;
  Value::Dictionary items;
};

} // namespace plat
