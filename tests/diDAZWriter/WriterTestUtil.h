// Helpers of the writer tests: writing to memory, reopening, and qpdf run
// as a black-box validator of what was written.
#pragma once

#include <memory>
#include <string>
#include <vector>

class PDFDoc;
class XDiDAZWriter;

namespace wtest {

// Runs program (looked up on the PATH when it has no "/") with these
// arguments; its exit code (-1 when it could not run) and, when out is
// given, what it printed on standard output and error.
int runProgram(const std::string &program, const std::vector<std::string> &args, std::string *out = nullptr);

// qpdf on the PATH.
bool haveQpdf();
// Runs qpdf with these arguments; its exit code (-1 when it could not run)
// and, when out is given, what it printed.
int runQpdf(const std::vector<std::string> &args, std::string *out = nullptr);
// "" when qpdf --check (with the password, when one is given) passes
// without errors or warnings, or when qpdf is absent; else its output.
std::string qpdfCheck(const std::string &bytes, const std::string &password = "");

// Installs a memory output, writes, and returns the result code; the bytes
// go to *out.
int writeToBytes(XDiDAZWriter &w, std::string *out);
// writeToBytes, expecting success and a file that qpdf accepts.
std::string writeChecked(XDiDAZWriter &w, const std::string &password = "");

// A document over a private copy of bytes; the password is tried as owner
// and user password.
std::unique_ptr<PDFDoc> openBytes(const std::string &bytes, const char *password = nullptr);
// A new document given to a new writer (which owns it).
std::unique_ptr<XDiDAZWriter> attach(const std::string &bytes, const char *password = nullptr);

// Number of times needle occurs in hay.
int occurrences(const std::string &hay, const std::string &needle);

} // namespace wtest
