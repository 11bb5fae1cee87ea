/*
 * Writes the source as hex text, one byte per fillBuf call, and closes the data with '>'.
 */
#include "pdf/filter/ASCIIHexEncoder.h"

ASCIIHexEncoder::ASCIIHexEncoder(Stream *strA) : EncoderStream(strA) {}

void ASCIIHexEncoder::reset() {
  str->reset();
  bufPtr = bufEnd = buf;
  lineLen = 0;
  eof = 0;
}

int ASCIIHexEncoder::fillBuf() {
  static const char hex[] = "0123456789abcdef";
  if (eof) {
    return 0;
  }
  bufPtr = bufEnd = buf;
  int c = str->getChar();
  if (c == EOF) {
    *bufEnd++ = '>';
    eof = 1;
    return 1;
  }
  // The break waits for another byte, so no newline comes directly before '>'.
  if (lineLen > 63) {
    *bufEnd++ = '\n';
    lineLen = 0;
  }
  *bufEnd++ = hex[(c >> 4) & 0x0f];
  *bufEnd++ = hex[c & 0x0f];
  lineLen += 2;
  return 1;
}
