// Runs another program, as the tests of the command-line driver do.
#pragma once

#include <string>
#include <vector>

namespace zztest {

// Runs program (looked up on the PATH when it has no "/") with these
// arguments; its exit code (-1 when it could not run) and, when out is
// given, what it printed on standard output and error.
int runProgram(const std::string &program, const std::vector<std::string> &args, std::string *out = nullptr);

// What a program printed, line by line (without the line ends).
std::vector<std::string> splitLines(const std::string &text);

struct ProgramRun {
  std::vector<std::string> args;
  std::vector<std::string> env; // "NAME=VALUE" set in the child's environment
  int status = -1;              // as runProgram returns it
  std::string out;              // standard output and error
};

// Starts every run's program as one child each, all released at the same
// moment once every child exists, and waits for them all.
void runTogether(const std::string &program, std::vector<ProgramRun> *runs);

} // namespace zztest
