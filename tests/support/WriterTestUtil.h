// Helpers of the writer tests: writing to memory, reopening, and qpdf run
// as a black-box validator of what was written.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "diDAZWriter/PDFExporter.h"

class PDFDoc;
class XDiDAZWriter;
class XDiDAZIncrementalWriter;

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

// plain rewritten with the standard handler at this revision (128-bit
// keys, 256 at revision 6); *startxref (when given) receives the position
// of its cross-reference section.
std::string encryptedCopy(const std::string &plain, int revision, const char *owner, const char *user,
                          long *startxref = nullptr);

// Number of times needle occurs in hay.
int occurrences(const std::string &hay, const std::string &needle);

// Files may grow to `limit` bytes while alive; a write past it fails
// (EFBIG) instead of ending the process, or, with signalKills, ends any
// process that does not guard itself against SIGXFSZ (the programs run
// meanwhile; this process must not write past the limit then).
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t limit, bool signalKills = false);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
  struct rlimit old;
  void (*oldHandler)(int);
};

// A file opened as the engine's façade opens a document for editing: the
// document, an incremental writer appending at the file's length (or at
// start), and an exporter bound to it; torn down in the façade's order.
class EditedFile {
public:
  explicit EditedFile(const std::string &path, const char *password = nullptr, unsigned long start = 0);
  ~EditedFile();
  EditedFile(const EditedFile &) = delete;
  EditedFile &operator=(const EditedFile &) = delete;

  bool ok() const { return writer != nullptr; }
  PDFDoc *doc = nullptr;
  XDiDAZIncrementalWriter *writer = nullptr;
  PDFExporter exporter{nullptr, nullptr, 0, 1};
  // Sets a string in the document information dictionary (which must be
  // an indirect object).
  void setInfo(const char *key, const std::string &value);
};

// The file's size, -1 when it does not exist.
long fileSize(const std::string &path);

} // namespace wtest
