/*
 * Decodes a JBIG2 byte string through the filter and gathers bytes, messages and error state into
 * one result for tests to query. The optional copy is read first, one character at a time; the
 * original is then read in blocks, and the two outputs are compared at the end.
 */
#include "Jbig2TestUtil.h"

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "ErrorCapture.h"
#include "MemStreams.h"
#include "pdf/core/Object.h"
#include "pdf/jbig2/JBIG2Stream.h"
#include "pdf/stream/Stream.h"

bool Jbig2Result::hasError(const std::string &msg) const {
  return std::find(errors.begin(), errors.end(), msg) != errors.end();
}

jbig2w::Image Jbig2Result::image(int w) const {
  // Rows are padded to whole bytes: w = 37 gives 5. A width of 0 gives 0 rows instead of dividing
  // by zero, and a trailing partial row is dropped.
  int line = (w + 7) / 8;
  int h = line ? (int)(bytes.size() / line) : 0;
  jbig2w::Image img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The leftmost pixel is the high bit: x = 10 reads bit 5 of byte 1.
      img.set(x, y, !((bytes[(size_t)y * line + x / 8] >> (7 - x % 8)) & 1));
    }
  }
  return img;
}

Jbig2Result decodeJbig2(const jbig2w::Bytes &data, const jbig2w::Bytes *globals, bool checkCopy) {
  Jbig2Result result;
  zztest::ErrorCapture capture;
  Object globalsObj;
  if (globals) {
    globalsObj.initStream(zztest::memStream(*globals));
  } else {
    globalsObj.initNull();
  }
  JBIG2Stream str(zztest::memStream(data), &globalsObj);
  // reading byte by byte, through a copy, gives the same bytes
  jbig2w::Bytes viaChar;
  if (checkCopy) {
    std::unique_ptr<Stream> copy(str.copy());
    copy->reset();
    for (int c = copy->lookChar(); c != EOF; c = copy->lookChar()) {
      if (copy->getChar() != c) {
        ADD_FAILURE() << "lookChar and getChar differ";
        break;
      }
      viaChar.push_back((uint8_t)c);
    }
    copy->close();
  }
  // Drops what the copy's pass reported, so errors holds messages from the block read alone.
  capture.clear();
  str.reset();
  char buf[4096];
  int n;
  while ((n = str.getBlock(buf, sizeof(buf))) > 0) {
    result.bytes.insert(result.bytes.end(), buf, buf + n);
  }
  result.lastError = str.getLastError();
  result.lastErrorMsg = str.getLastErrorMsg();
  str.close();
  for (const auto &m : capture.messages()) {
    result.errors.push_back(m.text);
  }
  if (checkCopy) {
    EXPECT_EQ(viaChar, result.bytes);
  }
  globalsObj.free();
  return result;
}
