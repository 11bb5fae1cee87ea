// Collects the engine's error messages while it lives (tests only).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "util/Error.h"

namespace zztest {

class ErrorCapture {
public:
  struct Message {
    ErrorCategory category;
    int pos;
    std::string text;
  };

  ErrorCapture();
  ~ErrorCapture();
  ErrorCapture(const ErrorCapture &) = delete;
  ErrorCapture &operator=(const ErrorCapture &) = delete;

  std::vector<Message> messages() const;
  // True when some message contains text.
  bool contains(const std::string &text) const;
  size_t count() const;
  void clear();

private:
  static void callback(void *data, ErrorCategory category, int pos, const char *msg);

  mutable std::mutex mutex;
  std::vector<Message> msgs;
  ErrorCallbackToken token;
};

} // namespace zztest
