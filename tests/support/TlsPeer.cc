/*
 * Runs openssl twice in the peer's own folder: the first run makes a key and a certificate and has
 * to end well before the second, the server, starts with those two files. The server picks its own
 * port, so the constructor reads its output until the line naming the port is complete. A port
 * still 0 marks a failed start, with the reason kept beside it. The destructor stops and reaps the
 * server.
 */
#include "TlsPeer.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace zztest {

namespace {

// Only a stuck openssl takes this long to start; it is not a timing bound.
constexpr int kStartGuardMs = 120000;

// Starts openssl with the arguments in folder; its standard output on *out when given.
pid_t spawnOpenssl(const std::vector<std::string> &args, const std::string &folder, int *out) {
  int pipeFds[2] = {-1, -1};
  // Close-on-exec keeps both pipe ends out of the started program; the dup2 copy on descriptor 1
  // lacks that flag and stays open there.
  if (out && pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (out) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  // The argument array needs mutable pointers and a null at its end. They point into copies, which
  // does not change after they are taken.
  std::vector<char *> argv;
  std::string program = "openssl";
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (std::string &a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (out) {
    // The parent gives up its write end, or a read would not see the end of the output when
    // openssl exits.
    close(pipeFds[1]);
    *out = pipeFds[0];
  }
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal counts as -1, so it cannot pass for success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TlsPeer::TlsPeer() {
  pid_t made = spawnOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                             "-keyout", "key.pem", "-out", "cert.pem", "-subj", "/CN=127.0.0.1", "-days", "2"},
                            dir.path(), nullptr);
  if (made < 0 || waitFor(made) != 0) {
    why = "openssl could not make a certificate";
    return;
  }
  pid = spawnOpenssl({"s_server", "-WWW", "-accept", "127.0.0.1:0", "-cert", "cert.pem", "-key", "key.pem"}, dir.path(),
                     &output);
  if (pid < 0) {
    why = "openssl s_server did not start";
    return;
  }
  // It prints "ACCEPT 127.0.0.1:PORT" once it listens.
  std::string seen;
  // Waiting for the line end after ACCEPT keeps a port number split between two reads from being
  // parsed half.
  while (seen.find('\n', seen.find("ACCEPT")) == std::string::npos) {
    pollfd p = {output, POLLIN, 0};
    if (poll(&p, 1, kStartGuardMs) <= 0) break;
    char buf[256];
    ssize_t n = read(output, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  std::size_t at = seen.find("ACCEPT 127.0.0.1:");
  if (at != std::string::npos) port = std::atoi(seen.c_str() + at + 17);
  if (!port) why = "openssl s_server did not say where it listens: " + seen;
}

TlsPeer::~TlsPeer() {
  // Without a server pid is -1, and kill would take that as every process it may signal.
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitFor(pid);
  }
  if (output >= 0) close(output);
}

std::string TlsPeer::url(const std::string &name) const {
  return "https://127.0.0.1:" + std::to_string(port) + "/" + name;
}

void TlsPeer::write(const std::string &name, const std::string &data) const { dir.write(name, data); }

} // namespace zztest
