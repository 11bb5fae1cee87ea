/*
 * Speaks text by running a child process and feeding it through a socket. startSpeakingString
 * starts the child on the main thread; a worker thread then writes the text, waits for the exit
 * and posts finished back to the main loop. The Run is shared by the worker, the posted call and
 * current, so it lasts until the last of them lets go. stopSpeaking ends the child and joins the
 * worker, so it comes before each new start and in the destructor.
 */
#include "platform/app/SpeechSynthesizer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Text.h"

extern char **environ;

namespace plat {

struct SpeechSynthesizer::Run {
  pid_t pid = -1;
  std::thread worker;
  std::mutex mutex; // reaping and killing never cross: a reaped pid may be reused
  bool reaped = false;
  std::atomic<bool> done{false};
  // Makes the result false even when the program exits with 0 after being told to stop.
  std::atomic<bool> stopped{false};
};

SpeechSynthesizer::SpeechSynthesizer() : alive(std::make_shared<bool>(true)) {}

// Clearing alive covers a finished call still queued on the main loop: it finds the flag false or
// gone and does not touch this object.
SpeechSynthesizer::~SpeechSynthesizer() {
  *alive = false;
  stopSpeaking();
}

std::string SpeechSynthesizer::programPath() {
  const char *path = std::getenv("PATH");
  if (!path) return {};
  std::string_view rest(path);
  while (true) {
    std::size_t colon = rest.find(':');
    // With "/usr/bin:bin:/opt" this tries /usr/bin, passes over bin and tries /opt; for the last
    // entry colon is npos and the rest is taken whole.
    std::string_view dir = rest.substr(0, colon);
    // A relative entry would run whatever lies in the current folder.
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate = std::string(dir) + "/" + programName;
      struct stat st {};
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

const std::vector<std::string> &SpeechSynthesizer::arguments() {
  static const std::vector<std::string> args{"-b", "1", "--stdin"};
  return args;
}

namespace {

// The program's standard input is one end of a socket pair, so a write to a
// program that has gone fails with EPIPE instead of raising SIGPIPE.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, so the loop goes on with what is left.
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(std::size_t(n));
  }
  return true;
}

// Steps back over continuation bytes (10xxxxxx) to the start of a character: "abc€" is 6 bytes,
// and a limit of 4 falls inside the euro sign, so the cut moves to 3 and leaves "abc".
std::string cutAtCharacter(const std::string &text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

} // namespace

bool SpeechSynthesizer::startSpeakingString(const std::string &given) {
  PLAT_ASSERT_MAIN();
  // Comes before the checks, so a refused text still silences the previous one.
  stopSpeaking();
  std::string program = programPath();
  if (program.empty()) {
    log::info(std::string("speech: ") + programName + " is not installed");
    return false;
  }
  if (given.empty() || !text::toUtf16(given)) {
    log::warning("speech: nothing to speak, or the text is not UTF-8");
    return false;
  }
  std::string text = cutAtCharacter(given, maxTextBytes);

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    log::error("speech: no socket pair for the program's input");
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on standard input survives the exec, while both original ends are close-on-exec
  // and vanish in the child.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args{program};
  args.insert(args.end(), arguments().begin(), arguments().end());
  std::vector<char *> argv;
  // These pointers lead into the strings of args, which must not change from here until the spawn.
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int status = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // If this process kept the child's end open, writing to a dead child would block instead of
  // failing.
  close(fds[1]);
  if (status != 0) {
    close(fds[0]);
    log::error("speech: cannot start " + program);
    return false;
  }

  auto run = std::make_shared<Run>();
  run->pid = pid;
  current = run;
  std::weak_ptr<bool> owner = alive;
  // The text goes in and the program is waited for off the main thread.
  run->worker = std::thread([this, run, owner, fd = fds[0], text = std::move(text)] {
    bool wrote = writeAll(fd, text);
    // Gives the program end of input; without it a program reading to the end would wait on, and
    // so would the worker.
    shutdown(fd, SHUT_WR);
    int wstatus = 0;
    // Waits for the end without reaping, so the pid stays ours until the lock.
    siginfo_t info{};
    while (waitid(P_PID, id_t(run->pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    {
      std::lock_guard<std::mutex> lock(run->mutex);
      while (waitpid(run->pid, &wstatus, 0) < 0 && errno == EINTR) {
      }
      run->reaped = true;
    }
    close(fd);
    bool ok = wrote && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0 && !run->stopped;
    run->done = true;
    MainLoop::main().post([this, run, owner, ok] {
      if (owner.lock() && *owner.lock()) finished(run, ok);
    });
  });
  return true;
}

void SpeechSynthesizer::finished(const std::shared_ptr<Run> &run, bool ok) {
  // The worker posts this call as its last act, so the join is short; after stopSpeaking it is
  // already joined.
  if (run->worker.joinable()) run->worker.join();
  // A late call from a stopped run must not clear the newer run that replaced it.
  if (current == run) current.reset();
  if (auto d = weakDelegate.lock()) d->didFinishSpeaking(*this, ok);
}

void SpeechSynthesizer::stopSpeaking() {
  PLAT_ASSERT_MAIN();
  std::shared_ptr<Run> run = std::move(current);
  current.reset();
  if (!run) return;
  run->stopped = true;
  // Our own child, not yet reaped while the worker waits for it.
  {
    // The worker waits for the exit without holding this lock, so a running child can be signalled
    // at once.
    std::lock_guard<std::mutex> lock(run->mutex);
    if (!run->reaped) kill(run->pid, SIGTERM);
  }
  if (run->worker.joinable()) run->worker.join();
}

bool SpeechSynthesizer::isSpeaking() const { return current && !current->done; }

} // namespace plat
