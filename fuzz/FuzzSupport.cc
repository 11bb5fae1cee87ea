/*
 * Turns raw fuzz bytes into things the engine can read, then makes it read them. memStream copies
 * bytes into a stream, and parseObject runs text through such a stream to get one object.
 * buildFile and streamObj work the other way, writing a small PDF as text. fetchAll loads objects
 * through a cross-reference table and hands their streams to drain, which reads and discards the
 * output.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include <unistd.h>

#include "pdf/core/Lexer.h"
#include "pdf/core/Object.h"
#include "pdf/core/Parser.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"
#include "util/Error.h"
#include "util/gmem.h"

namespace zzfuzz {

namespace {

struct Folder {
  std::string path;
  Folder() {
    char pattern[] = "/tmp/zz_fuzz_XXXXXX";
    const char *made = mkdtemp(pattern);
    path = made ? made : "";
  }
  ~Folder() {
    if (!path.empty()) rmdir(path.c_str());
  }
};

} // namespace

const std::string &privateFolder() {
  // A failed mkdtemp is remembered too: the empty path stays for the life of the process and later
  // calls do not retry.
  static const Folder dir;
  return dir.path;
}

namespace {
void dropMessage(void *, ErrorCategory, int, const char *) {}
} // namespace

void quietErrors() {
  static std::once_flag once;
  std::call_once(once, [] { setErrorCallback(&dropMessage, nullptr); });
}

MemStream *memStream(const uint8_t *data, size_t size, Object *dict) {
  // The extra byte keeps the request above zero, so empty input still gets a real buffer instead
  // of gmalloc's null.
  char *buf = static_cast<char *>(gmalloc(static_cast<int>(size) + 1));
  if (size) std::memcpy(buf, data, size);
  Object d;
  if (dict) {
    d = std::move(*dict);
  } else {
    d.initNull();
  }
  return new MemStream(buf, 0, static_cast<unsigned>(size), &d, 1);
}

void parseObject(const std::string &text, Object *obj) {
  Parser parser(nullptr, new Lexer(nullptr, memStream(reinterpret_cast<const uint8_t *>(text.data()), text.size())), 0);
  parser.getObj(obj);
}

void fetchAll(XRef *xref, int maxObjects) {
  int n = xref->getNumObjects() < maxObjects ? xref->getNumObjects() : maxObjects;
  for (int num = 0; num < n; ++num) {
    XRefEntry *e = xref->getEntry(num);
    if (!e || e->type == xrefEntryFree) continue;
    Object obj;
    // Objects held in an object stream have generation 0 by the PDF format, so e->gen is used only
    // for the other entries.
    xref->fetch(num, e->type == xrefEntryCompressed ? 0 : e->gen, &obj);
    if (obj.isStream()) drain(obj.getStream());
  }
}

void drain(Stream *str) {
  static char buf[65536];
  // 16 MiB: a decoder may legitimately deliver that much from a small input
  // (a declared image size), and reading more only costs time under the
  // fuzzer's instrumentation without reaching new code.
  constexpr long long maxBytes = 16LL << 20;
  str->reset();
  long long total = 0;
  int n;
  while (total < maxBytes && (n = str->getBlock(buf, static_cast<int>(sizeof(buf)))) > 0) total += n;
  str->close();
}

std::string buildFile(const std::vector<std::string> &objects) {
  std::string out = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    // A table entry must be exactly 20 bytes, which the space before the newline completes. The
    // first object follows the 9-byte header, so its line reads 0000000009 00000 n.
    snprintf(line, sizeof(line), "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string streamObj(const std::string &dict, const std::string &data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

TempFile::TempFile(const std::string &bytes) {
  char name[] = "/tmp/zzfuzz_fileXXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return;
  path = name;
  // A short write leaves ok false but path set, so the destructor still removes the file.
  ok = write(fd, bytes.data(), bytes.size()) == (ssize_t)bytes.size();
  close(fd);
}

TempFile::~TempFile() {
  if (!path.empty()) unlink(path.c_str());
}

} // namespace zzfuzz
