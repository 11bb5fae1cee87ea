/*
 * Encodes the source as base-85 text, one group of up to four bytes per fillBuf call, made when
 * getChar or lookChar finds buf drained.
 */
#include "pdf/filter/ASCII85Encoder.h"

ASCII85Encoder::ASCII85Encoder(Stream *strA) : EncoderStream(strA) {}

void ASCII85Encoder::reset() {
  str->reset();
  bufPtr = bufEnd = buf;
  lineLen = 0;
  eof = 0;
}

void ASCII85Encoder::put(char c) {
  *bufEnd++ = c;
  if (++lineLen == 65) {
    *bufEnd++ = '\n';
    lineLen = 0;
  }
}

int ASCII85Encoder::fillBuf() {
  if (eof) {
    return 0;
  }
  bufPtr = bufEnd = buf;
  unsigned char b[4] = {0, 0, 0, 0};
  int n = 0;
  for (; n < 4; ++n) {
    int c = str->getChar();
    if (c == EOF) {
      break;
    }
    b[n] = (unsigned char)c;
  }
  unsigned t = ((unsigned)b[0] << 24) | ((unsigned)b[1] << 16) | ((unsigned)b[2] << 8) | b[3];
  if (n == 4 && t == 0) {
    put('z');
    return 1;
  }
  if (n > 0) {
    char digits[5];
    for (int i = 4; i >= 0; --i) {
      digits[i] = (char)(t % 85 + 0x21);
      t /= 85;
    }
    // A short group of n bytes goes out as its first n + 1 digits: the single byte 0x41 gives t =
    // 0x41000000 and is written as "5l".
    int count = n == 4 ? 5 : n + 1;
    for (int i = 0; i < count; ++i) {
      put(digits[i]);
    }
  }
  if (n < 4) {
    *bufEnd++ = '~';
    *bufEnd++ = '>';
    eof = 1;
  }
  return 1;
}
