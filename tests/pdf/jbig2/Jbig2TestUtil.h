// Runs JBIG2 data through the JBIG2Decode filter and collects its messages.
#pragma once

#include <string>
#include <vector>

#include "Jbig2Writer.h"

struct Jbig2Result {
  jbig2w::Bytes bytes;             // what the filter delivered
  std::vector<std::string> errors; // messages reported while decoding
  int lastError = 0;               // the filter's sticky error after reading
  std::string lastErrorMsg;

  bool hasError(const std::string &msg) const;
  // The delivered rows as an image of width w (inverting the delivery).
  jbig2w::Image image(int w) const;
};

// Decodes data (and the globals stream, when not null) with a fresh filter;
// with checkCopy also decodes a copy() byte by byte and checks it agrees.
Jbig2Result decodeJbig2(const jbig2w::Bytes &data, const jbig2w::Bytes *globals = nullptr, bool checkCopy = true);
