// Helpers of the stream, lexer and parser tests: scratch files and reading
// a stream whole.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "pdf/core/Object.h"
#include "pdf/stream/Stream.h"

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

// Every remaining byte of str, read with getChar.
inline std::string readAll(Stream *str) {
  std::string s;
  int c;
  while ((c = str->getChar()) != EOF) {
    s += (char)c;
  }
  return s;
}
