/*
 * Cuts a source off after a byte count: getChar counts each call it passes on, lookChar tests that
 * count without advancing it, and reset restarts both.
 */
#include "pdf/filter/FixedLengthEncoder.h"

FixedLengthEncoder::FixedLengthEncoder(Stream *strA, int lengthA) : EncoderStream(strA), length(lengthA) {}

void FixedLengthEncoder::reset() {
  str->reset();
  count = 0;
}

int FixedLengthEncoder::getChar() {
  if (length >= 0 && count >= length) {
    return EOF;
  }
  ++count;
  return str->getChar();
}

int FixedLengthEncoder::lookChar() {
  if (length >= 0 && count >= length) {
    return EOF;
  }
  return str->lookChar();
}

int FixedLengthEncoder::isBinary(int /*last*/) { return str->isBinary(1); }
