// Helpers of the stream, lexer and parser tests: captured engine messages,
// scratch files and small stream builders.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "ErrorCapture.h"
#include "pdf/core/Object.h"
#include "pdf/stream/Stream.h"
#include "util/Error.h"

// The engine messages of a test, matched by their whole text.
class ErrorLog : public zztest::ErrorCapture {
public:
  std::vector<Message> entries() const { return messages(); }
  bool has(const std::string &text) const { return count(text) > 0; }
  int count(const std::string &text) const {
    int n = 0;
    for (const Message &m : messages()) {
      n += m.text == text;
    }
    return n;
  }
  std::string all() const {
    std::string s;
    for (const Message &m : messages()) {
      s += m.text + "\n";
    }
    return s;
  }
};

// A scratch directory removed with everything in it.
class ScratchDir {
public:
  ScratchDir() {
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/zzstreamXXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    dir = mkdtemp(buf.data());
  }
  ~ScratchDir() {
    for (const std::string &f : files) {
      unlink(f.c_str());
    }
    rmdir(dir.c_str());
  }
  // Writes a file of these bytes and returns its path.
  std::string write(const std::string &name, const std::string &data) {
    std::string path = dir + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    files.push_back(path);
    return path;
  }
  std::string path(const std::string &name) {
    files.push_back(dir + "/" + name);
    return dir + "/" + name;
  }
  static std::string read(const std::string &path) {
    std::string s;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
      return "<missing>";
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
      s.append(buf, n);
    }
    fclose(f);
    return s;
  }

  std::string dir;

private:
  std::vector<std::string> files;
};

// A memory stream over the bytes of s (which must outlive it).
inline MemStream *memStream(const std::string &s, unsigned start = 0) {
  Object none;
  none.initNull();
  return new MemStream(const_cast<char *>(s.data()), start, (unsigned)(s.size() - start), &none, 0);
}

// The bytes must outlive the stream: no temporaries.
MemStream *memStream(std::string &&s, unsigned start = 0) = delete;

// Every remaining byte of str, read with getChar.
inline std::string readAll(Stream *str) {
  std::string s;
  int c;
  while ((c = str->getChar()) != EOF) {
    s += (char)c;
  }
  return s;
}
