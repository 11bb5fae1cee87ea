// Helpers of the stream, lexer and parser tests: reading a stream whole
// (temporary files: TempDir.h).
#pragma once

#include <cstdio>
#include <string>

#include "TempDir.h"
#include "pdf/core/Object.h"
#include "pdf/stream/Stream.h"

// Every remaining byte of str, read with getChar.
inline std::string readAll(Stream *str) {
  std::string s;
  int c;
  while ((c = str->getChar()) != EOF) {
    s += (char)c;
  }
  return s;
}
