/*
 * Keeps the settings in memory and rewrites the whole file on each change. Reads and changes lock
 * the mutex, load the file if that has not been tried yet, then use the dictionary. The two Locked
 * helpers expect the mutex to be held and hand back a message, which their callers log after
 * unlocking.
 */
#include "platform/base/UserDefaults.h"

#include <cstdio>

#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"

namespace plat {

namespace {
// A defaults file holds small settings; anything bigger is not ours.
constexpr std::size_t maxFileBytes = 64u << 20;
} // namespace

UserDefaults::UserDefaults(std::string path) : file(std::move(path)) {}

void UserDefaults::loadLocked(std::string &message) {
  if (loaded) return;
  // Set before the attempt, so a missing or unreadable file is tried once and later calls work
  // from the items in memory.
  loaded = true;
  if (!FileManager::exists(file)) return;
  std::string error;
  bool truncated = false;
  std::optional<std::string> bytes = FileManager::read(file, maxFileBytes, &error, &truncated);
  std::optional<Value> v;
  if (bytes && !truncated) v = PropertyList::read(*bytes, &error);
  if (truncated) error = "file larger than " + std::to_string(maxFileBytes) + " bytes";
  if (v && v->asDictionary()) {
    items = *v->asDictionary();
    return;
  }
  if (v) error = "not a dictionary";
  message = "user defaults: cannot read " + file + ": " + error;
  // The file stays where it is for now: reading settings alone does not move it, the next write
  // does.
  setAside = true;
}

bool UserDefaults::writeLocked(std::string &message) {
  if (setAside) {
    // Keep what could not be read for whoever wants to look at it.
    std::rename(file.c_str(), (file + ".unreadable").c_str());
    setAside = false;
  }
  std::string error;
  std::optional<std::string> bytes = PropertyList::write(Value::dictionary(items), PropertyList::Format::Xml, &error);
  if (bytes && FileManager::writeAtomically(file, *bytes, &error)) return true;
  message = "user defaults: " + error;
  return false;
}

Value UserDefaults::object(const std::string &key) {
  std::string message;
  Value v;
  {
    std::lock_guard<std::mutex> lock(mutex);
    loadLocked(message);
    auto it = items.find(key);
    if (it != items.end()) v = it->second;
  }
  if (!message.empty()) log::warning(message);
  return v;
}

std::string UserDefaults::string(const std::string &key) { return object(key).stringOr(); }
std::int64_t UserDefaults::integer(const std::string &key) { return object(key).toInt64(); }
double UserDefaults::doubleValue(const std::string &key) { return object(key).toDouble(); }
bool UserDefaults::boolean(const std::string &key) { return object(key).toBool(); }

bool UserDefaults::set(const std::string &key, Value value) {
  std::string message;
  bool ok;
  {
    std::lock_guard<std::mutex> lock(mutex);
    loadLocked(message);
    // A null value is not stored but deletes the key, which is how remove works.
    if (value.isNull()) {
      items.erase(key);
    } else {
      items[key] = std::move(value);
    }
    // writeLocked assigns its message, so a separate string keeps a load error from being
    // overwritten.
    std::string writeMessage;
    // When the write fails the change stays in memory, and the next write includes it.
    ok = writeLocked(writeMessage);
    if (!writeMessage.empty()) message += (message.empty() ? "" : "; ") + writeMessage;
  }
  if (!message.empty()) log::warning(message);
  return ok;
}

bool UserDefaults::remove(const std::string &key) { return set(key, Value()); }

bool UserDefaults::synchronize() {
  std::string message;
  bool ok;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Without this, a first call would replace the stored settings with an empty dictionary.
    loadLocked(message);
    std::string writeMessage;
    ok = writeLocked(writeMessage);
    if (!writeMessage.empty()) message += (message.empty() ? "" : "; ") + writeMessage;
  }
  if (!message.empty()) log::warning(message);
  return ok;
}

} // namespace plat
