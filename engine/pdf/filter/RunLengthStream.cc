/*
 * Expands run-length units into buf one at a time; the reading calls serve from buf and refill it
 * when it is used up, until the end byte, cut-off data or the output limit ends the stream.
 */
#include "pdf/filter/RunLengthStream.h"

#include <cstring>

#include "util/Error.h"
#include "util/GString.h"

RunLengthStream::RunLengthStream(Stream *strA) : DecodeFilter(strA) {}

Stream *RunLengthStream::copy() { return new RunLengthStream(str->copy()); }

int RunLengthStream::getKind() { return strRunLength; }

void RunLengthStream::reset() {
  str->reset();
  bufPtr = bufEnd = buf;
  eof = 0;
  resetStatus();
}

int RunLengthStream::getBlock(char *blk, int size) {
  int n = 0;
  while (n < size) {
    if (bufPtr >= bufEnd && !fillBuf()) {
      break;
    }
    int k = (int)(bufEnd - bufPtr);
    if (k > size - n) {
      k = size - n;
    }
    std::memcpy(blk + n, bufPtr, k);
    bufPtr += k;
    n += k;
  }
  return n;
}

int RunLengthStream::fillBuf() {
  if (eof) {
    return 0;
  }
  int c = str->getChar();
  if (c == 0x80 || c == EOF) {
    eof = 1;
    return 0;
  }
  int n;
  if (c < 0x80) {
    // c is 0 to 127 here, so a span has 1 to 128 bytes and at most just fills buf.
    n = str->getBlock(buf, c + 1);
    if (n < c + 1) {
      truncated();
    }
  } else {
    int b = str->getChar();
    if (b == EOF) {
      truncated();
      return 0;
    }
    // c is 0x81 to 0xff here, which gives runs of 128 down to 2 bytes; 0xfe gives 3.
    n = 0x101 - c;
    std::memset(buf, b, n);
  }
  n = admitOutput(n);
  // A unit with no bytes to deliver must end the data: after a return of 1, getChar reads from buf
  // without another check.
  if (n <= 0) {
    eof = 1;
    return 0;
  }
  bufPtr = buf;
  bufEnd = buf + n;
  return 1;
}

// Truncated data ends after the bytes that arrived, rather than inventing
// filler bytes.
void RunLengthStream::truncated() {
  error(errSyntaxWarning, getPos(), "Unexpected end of data in RunLength stream");
  markDamaged("unexpected end of data in RunLength stream");
  eof = 1;
}

GString *RunLengthStream::getPSFilter(int psLevel, const char *indent) {
  if (psLevel < 2) {
    return nullptr;
  }
  GString *s = str->getPSFilter(psLevel, indent);
  if (!s) {
    return nullptr;
  }
  s->append(indent)->append("/RunLengthDecode filter\n");
  return s;
}

int RunLengthStream::isBinary(int /*last*/) { return str->isBinary(1); }
