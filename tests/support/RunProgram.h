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

} // namespace zztest
