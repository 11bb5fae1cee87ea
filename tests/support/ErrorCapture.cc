/*
 * Registers an error callback for as long as the object lives and stores each message it receives.
 * The list is shared between the callback and the query methods, so each of them takes the mutex,
 * and messages may arrive from other threads while a test is counting.
 */
#include "ErrorCapture.h"

namespace zztest {

// The engine holds this object's address as callback data until the destructor removes it by
// token.
ErrorCapture::ErrorCapture() { token = setErrorCallback(&ErrorCapture::callback, this); }

ErrorCapture::~ErrorCapture() { removeErrorCallback(token); }

void ErrorCapture::callback(void *data, ErrorCategory category, int pos, const char *msg) {
  ErrorCapture *self = static_cast<ErrorCapture *>(data);
  // The mutex is not recursive: a method that holds it must not call another that locks it.
  std::lock_guard<std::mutex> lock(self->mutex);
  self->msgs.push_back({category, pos, msg ? msg : ""});
}

std::vector<ErrorCapture::Message> ErrorCapture::messages() const {
  std::lock_guard<std::mutex> lock(mutex);
  // Returns a copy made under the lock, so callers can walk it while new messages arrive.
  return msgs;
}

size_t ErrorCapture::count() const {
  std::lock_guard<std::mutex> lock(mutex);
  return msgs.size();
}

int ErrorCapture::count(const std::string &text) const {
  std::lock_guard<std::mutex> lock(mutex);
  int n = 0;
  for (const Message &m : msgs) n += m.text == text;
  return n;
}

int ErrorCapture::countContaining(const std::string &fragment) const {
  std::lock_guard<std::mutex> lock(mutex);
  int n = 0;
  // Counts messages, not occurrences: one that contains the fragment twice adds 1.
  for (const Message &m : msgs) n += m.text.find(fragment) != std::string::npos;
  return n;
}

std::string ErrorCapture::all() const {
  std::lock_guard<std::mutex> lock(mutex);
  std::string s;
  for (const Message &m : msgs) s += m.text + "\n";
  return s;
}

std::string ErrorCapture::first() const {
  std::lock_guard<std::mutex> lock(mutex);
  return msgs.empty() ? "no message" : msgs.front().text;
}

void ErrorCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex);
  msgs.clear();
}

} // namespace zztest
