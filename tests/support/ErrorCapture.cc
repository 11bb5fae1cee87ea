#include "ErrorCapture.h"

namespace zztest {

ErrorCapture::ErrorCapture() { token = setErrorCallback(&ErrorCapture::callback, this); }

ErrorCapture::~ErrorCapture() { removeErrorCallback(token); }

void ErrorCapture::callback(void *data, ErrorCategory category, int pos, const char *msg) {
  ErrorCapture *self = static_cast<ErrorCapture *>(data);
  std::lock_guard<std::mutex> lock(self->mutex);
  self->msgs.push_back({category, pos, msg});
}

std::vector<ErrorCapture::Message> ErrorCapture::messages() const {
  std::lock_guard<std::mutex> lock(mutex);
  return msgs;
}

bool ErrorCapture::contains(const std::string &text) const {
  std::lock_guard<std::mutex> lock(mutex);
  for (const Message &m : msgs) {
    if (m.text.find(text) != std::string::npos) return true;
  }
  return false;
}

size_t ErrorCapture::count() const {
  std::lock_guard<std::mutex> lock(mutex);
  return msgs.size();
}

void ErrorCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex);
  msgs.clear();
}

} // namespace zztest
