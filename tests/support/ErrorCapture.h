// Collects the engine's error messages while it lives (tests only). has and
// count match a whole message; contains and countContaining a fragment.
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
  size_t count() const;
  // Messages equal to text.
  bool has(const std::string &text) const { return count(text) > 0; }
  int count(const std::string &text) const;
  // Messages containing fragment.
  bool contains(const std::string &fragment) const { return countContaining(fragment) > 0; }
  int countContaining(const std::string &fragment) const;
  // Every message, one per line.
  std::string all() const;
  // The first message, or "no message": for failure output.
  std::string first() const;
  void clear();

private:
  static void callback(void *data, ErrorCategory category, int pos, const char *msg);

  mutable std::mutex mutex;
  std::vector<Message> msgs;
  ErrorCallbackToken token;
};

} // namespace zztest
