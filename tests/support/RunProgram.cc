/*
 * Forks children that send standard output and error into one pipe, and reads each pipe to its end
 * before waiting for the child. That order matters: a child with much output would block on a full
 * pipe if the parent waited first. Single and simultaneous runs share the same exec, read and wait
 * steps.
 */
#include "RunProgram.h"

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

namespace zztest {

namespace {

[[noreturn]] void execChild(const std::string &program, const std::vector<std::string> &args) {
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  execvp(program.c_str(), argv.data());
  // Reached only when exec fails; _exit skips the exit handlers and buffered output inherited from
  // the parent.
  _exit(127);
}

std::string readAll(int fd) {
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, (size_t)n);
  close(fd);
  return text;
}

int exitCode(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  // A program ended by a signal, or one that itself exits with 127, also gives -1.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return -1;
  return WEXITSTATUS(status);
}

} // namespace

int runProgram(const std::string &program, const std::vector<std::string> &args, std::string *out) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    execChild(program, args);
  }
  // While the parent holds a write end, the read below never sees the end.
  close(fds[1]);
  std::string text = readAll(fds[0]);
  int rc = exitCode(pid);
  if (out) *out = text;
  return rc;
}

void runTogether(const std::string &program, std::vector<ProgramRun> *runs) {
  // Every child waits for the end of this pipe before it starts the program.
  int gate[2];
  if (pipe(gate) != 0) return;
  std::vector<pid_t> pids(runs->size(), -1);
  std::vector<int> outs(runs->size(), -1);
  for (size_t i = 0; i < runs->size(); ++i) {
    int fds[2];
    if (pipe(fds) != 0) break;
    pid_t pid = fork();
    if (pid < 0) {
      close(fds[0]);
      close(fds[1]);
      break;
    }
    if (pid == 0) {
      // Each child must drop its own copy, or its read would wait for ever.
      close(gate[1]);
      char c;
      while (read(gate[0], &c, 1) > 0) {
      }
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      close(fds[0]);
      close(fds[1]);
      for (const std::string &e : (*runs)[i].env) putenv(const_cast<char *>(e.c_str()));
      execChild(program, (*runs)[i].args);
    }
    close(fds[1]);
    pids[i] = pid;
    outs[i] = fds[0];
  }
  close(gate[0]);
  // Closes the last write end, which releases the children together.
  close(gate[1]);
  for (size_t i = 0; i < runs->size(); ++i) {
    // Runs that never started keep their earlier status and output.
    if (pids[i] < 0) continue;
    (*runs)[i].out = readAll(outs[i]);
    (*runs)[i].status = exitCode(pids[i]);
  }
}

std::vector<std::string> splitLines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

} // namespace zztest
