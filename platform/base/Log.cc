/*
 * Sends each message to the newest active capture or, when there is none, to GLib's structured
 * log. Captures form a chain through previous with activeCapture at its head; each joins when made
 * and leaves when destroyed. Locks are taken in one order, the chain's and then the capture's own.
 */
#include "platform/base/Log.h"

#include <cstdio>

#include <glib.h>

#include "platform/base/ThreadSafety.h"

namespace plat {

namespace {

Mutex captureMutex; // guards the capture chain
LogCapture *activeCapture PLAT_GUARDED_BY(captureMutex) = nullptr;

GLogLevelFlags glibLevel(LogLevel level) {
  switch (level) {
  case LogLevel::Debug: return G_LOG_LEVEL_DEBUG;
  case LogLevel::Info: return G_LOG_LEVEL_INFO;
  case LogLevel::Warning: return G_LOG_LEVEL_WARNING;
  case LogLevel::Error: return G_LOG_LEVEL_CRITICAL; // G_LOG_LEVEL_ERROR would abort
  }
  return G_LOG_LEVEL_MESSAGE;
}

} // namespace

struct LogCapture::State {
  mutable Mutex mutex;
  std::vector<LogEntry> entries PLAT_GUARDED_BY(mutex);
};

LogCapture::LogCapture() : state(new State) {
  MutexLock lock(captureMutex);
  previous = activeCapture;
  activeCapture = this;
}

LogCapture::~LogCapture() {
  {
    MutexLock lock(captureMutex);
    // Captures nest; one that ends out of order is simply unlinked.
    if (activeCapture == this) {
      activeCapture = previous;
    } else {
      // With captures A, B and C made in that order, ending B first makes C point to A.
      for (LogCapture *c = activeCapture; c; c = c->previous) {
        if (c->previous == this) {
          c->previous = previous;
          break;
        }
      }
    }
  }
  // No writer can still be using the state, as write reaches a capture only through the chain and
  // under its lock.
  delete state;
}

void LogCapture::add(LogLevel level, std::string_view message) {
  MutexLock lock(state->mutex);
  state->entries.push_back({level, std::string(message)});
}

std::vector<LogEntry> LogCapture::entries() const {
  MutexLock lock(state->mutex);
  // A copy, so the caller can walk it while other threads go on adding.
  return state->entries;
}

bool LogCapture::contains(std::string_view text) const {
  MutexLock lock(state->mutex);
  for (const LogEntry &e : state->entries) {
    if (e.message.find(text) != std::string::npos) return true;
  }
  return false;
}

void LogCapture::clear() {
  MutexLock lock(state->mutex);
  state->entries.clear();
}

namespace log {

void write(LogLevel level, std::string_view message) {
  {
    // The capture's own mutex is a leaf: adding under the chain lock keeps a
    // capture from going away while it is written to.
    MutexLock lock(captureMutex);
    // A captured message goes no further, neither to GLib nor to the captures below.
    if (activeCapture) {
      activeCapture->add(level, message);
      return;
    }
  }
  // "%s" needs a terminated string, and passing the message as an argument keeps its percent signs
  // from being read as a format.
  std::string text(message);
  g_log_structured("zezevo", glibLevel(level), "MESSAGE", "%s", text.c_str());
}

void debug(std::string_view message) { write(LogLevel::Debug, message); }
void info(std::string_view message) { write(LogLevel::Info, message); }
void warning(std::string_view message) { write(LogLevel::Warning, message); }
void error(std::string_view message) { write(LogLevel::Error, message); }

void printf(LogLevel level, const char *format, ...) {
  va_list args;
  va_start(args, format);
  // Allocates as much as the text needs, so long messages are not cut.
  char *text = g_strdup_vprintf(format, args);
  va_end(args);
  write(level, text ? text : "");
  g_free(text);
}

} // namespace log

} // namespace plat
