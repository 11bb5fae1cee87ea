// Whole programs as the desktop starts them, for the start-up benchmarks:
// a child whose output (stdout or stderr) is read line by line, with a
// bound on each wait, and a session bus of the benchmark's own.
#pragma once

#include <glib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace benchprocess {

using Clock = std::chrono::steady_clock;

class Process {
public:
  // env: NAME=VALUE entries added to (or replacing those of) the benchmark's
  // environment.
  explicit Process(const std::vector<std::string> &args, bool readStderr = false,
                   const std::vector<std::string> &env = {}) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    gchar **envp = g_get_environ();
    for (const std::string &e : env) {
      const std::size_t eq = e.find('=');
      if (eq != std::string::npos) envp = g_environ_setenv(envp, e.substr(0, eq).c_str(), e.c_str() + eq + 1, TRUE);
    }
    // The other stream is the benchmark's own: a pipe nobody reads would
    // stop the child.
    int read = -1;
    GError *error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, argv.data(), envp, GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                                  &pid, nullptr, readStderr ? nullptr : &read, readStderr ? &read : nullptr, &error)) {
      g_error_free(error);
      pid = 0;
    }
    fd = read;
    g_strfreev(envp);
  }
  ~Process() {
    if (pid) kill(pid, SIGTERM);
    finish();
  }
  Process(const Process &) = delete;
  Process &operator=(const Process &) = delete;

  // The next line within the bound; false at its end or the output's end.
  bool readLine(std::string &line, double seconds) {
    const Clock::time_point until =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (;;) {
      const std::size_t nl = buffer.find('\n');
      if (nl != std::string::npos) {
        line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        return true;
      }
      if (fd < 0) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[4096];
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n <= 0) {
        close(fd);
        fd = -1;
        continue;
      }
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Reads up to a line holding the text; false past the bound.
  bool waitFor(const std::string &text, double seconds) {
    const Clock::time_point until =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::string line;
    for (;;) {
      const double left = std::chrono::duration<double>(until - Clock::now()).count();
      if (left <= 0 || !readLine(line, left)) return false;
      if (line.find(text) != std::string::npos) return true;
    }
  }
  // Reads what is left of the output, then waits for the exit; its status.
  // A pipe closed early would end a child still writing with SIGPIPE.
  int finish() {
    std::string ignored;
    while (pid && fd >= 0 && readLine(ignored, 10)) {
    }
    if (fd >= 0) close(fd), fd = -1;
    int status = 0;
    if (pid) waitpid(pid, &status, 0), g_spawn_close_pid(pid), pid = 0;
    return status;
  }

  GPid pid = 0;

private:
  int fd = -1;
  std::string buffer;
};

// A session bus for the length of a benchmark, so that a later launch finds
// the first instance of an application.
class SessionBus {
public:
  SessionBus() {
    gchar *out = nullptr;
    if (!g_spawn_command_line_sync("dbus-daemon --session --fork --print-address=1 --print-pid=1", &out, nullptr,
                                   nullptr, nullptr) ||
        !out)
      return;
    std::string text(out);
    g_free(out);
    const std::size_t nl = text.find('\n');
    if (nl == std::string::npos) return;
    address = text.substr(0, nl);
    daemon = std::atol(text.c_str() + nl + 1);
  }
  ~SessionBus() {
    if (daemon > 0) kill(daemon, SIGTERM);
  }
  SessionBus(const SessionBus &) = delete;
  SessionBus &operator=(const SessionBus &) = delete;
  bool ok() const { return daemon > 0 && !address.empty(); }

  std::string address;

private:
  long daemon = 0;
};

} // namespace benchprocess
