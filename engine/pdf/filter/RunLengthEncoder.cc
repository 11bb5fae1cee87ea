/*
 * Turns source bytes into units of a length byte plus data, built one at a time in buf.
 */
#include "pdf/filter/RunLengthEncoder.h"

RunLengthEncoder::RunLengthEncoder(Stream *strA) : EncoderStream(strA) {}

void RunLengthEncoder::reset() {
  str->reset();
  bufPtr = bufEnd = buf;
  pending = -1;
  eof = 0;
}

int RunLengthEncoder::next() {
  if (pending >= 0) {
    int c = pending;
    pending = -1;
    return c;
  }
  return str->getChar();
}

int RunLengthEncoder::fillBuf() {
  if (eof) {
    return 0;
  }
  bufPtr = bufEnd = buf;
  int c1 = next();
  if (c1 == EOF) {
    eof = 1;
    return 0;
  }
  int c2 = next();
  if (c2 == EOF) {
    buf[0] = 0;
    buf[1] = (char)c1;
    bufEnd = buf + 2;
    eof = 1;
    return 1;
  }
  if (c1 == c2) {
    int n = 2;
    while (n < 128 && str->lookChar() == c1) {
      str->getChar();
      ++n;
    }
    buf[0] = (char)(257 - n);
    buf[1] = (char)c1;
    bufEnd = buf + 2;
    return 1;
  }
  // Literal span: it ends before a pair of equal bytes, which starts the
  // next unit.
  int n = 0;
  buf[1 + n++] = (char)c1;
  int cur = c2;
  for (;;) {
    if (n == 128) {
      // The span is full, but cur has already left the source, so it is kept for the next unit.
      pending = cur;
      break;
    }
    int c = str->lookChar();
    if (c == EOF) {
      buf[1 + n++] = (char)cur;
      break;
    }
    // For A B B, cur is the first B and the look ahead sees the second: the span is just A, and
    // pending lets the next unit take both Bs as a run.
    if (c == cur) {
      pending = cur;
      break;
    }
    buf[1 + n++] = (char)cur;
    str->getChar();
    cur = c;
  }
  buf[0] = (char)(n - 1);
  bufEnd = buf + 1 + n;
  return 1;
}
