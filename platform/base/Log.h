// The platform log: every message goes to GLib's structured log under the
// domain "zezevo"; while a LogCapture lives, messages go to it instead, so
// tests read what was logged. Safe from any thread; the sink is never called
// while a platform lock is held.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

enum class LogLevel { Debug, Info, Warning, Error };

namespace log {

void write(LogLevel level, std::string_view message);
void debug(std::string_view message);
void info(std::string_view message);
void warning(std::string_view message);
void error(std::string_view message);
// printf-style formatting for the player's fixed texts ("startLoading loading count = %d").
void printf(LogLevel level, const char *format, ...) __attribute__((format(printf, 2, 3)));

} // namespace log

struct LogEntry {
  LogLevel level;
  std::string message;
};

// Collects the messages logged while it lives (the innermost capture wins).
class LogCapture {
public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture &) = delete;
  LogCapture &operator=(const LogCapture &) = delete;

  std::vector<LogEntry> entries() const;
  // True when some message contains the text.
  bool contains(std::string_view text) const;
  void clear();

private:
  friend void log::write(LogLevel, std::string_view);
  void add(LogLevel level, std::string_view message);
  LogCapture *previous;
  struct State;
  State *state;
};

} // namespace plat
