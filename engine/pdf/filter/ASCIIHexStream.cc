/*
 * Decodes pairs of hex digits into bytes. lookChar does the decoding and parks the byte in buf, so
 * repeated calls return the same one; getChar takes it from there and empties buf. Once eof is set
 * the source is not read again, though a byte still parked is served first.
 */
#include "pdf/filter/ASCIIHexStream.h"

#include "util/CharClass.h"
#include "util/Error.h"
#include "util/GString.h"

ASCIIHexStream::ASCIIHexStream(Stream *strA) : DecodeFilter(strA) {}

Stream *ASCIIHexStream::copy() { return new ASCIIHexStream(str->copy()); }

int ASCIIHexStream::getKind() { return strASCIIHex; }

void ASCIIHexStream::reset() {
  str->reset();
  buf = EOF;
  eof = 0;
  resetStatus();
}

int ASCIIHexStream::readNonSpace() {
  int c;
  do {
    c = str->getChar();
  } while (isTextSpace(c));
  return c;
}

int ASCIIHexStream::getChar() {
  int c = lookChar();
  buf = EOF;
  return c;
}

int ASCIIHexStream::lookChar() {
  if (buf != EOF) {
    return buf;
  }
  if (eof) {
    return EOF;
  }
  int c1 = readNonSpace();
  // Data that simply ends without '>' ends here too: no invented 0 byte.
  if (c1 == '>' || c1 == EOF) {
    eof = 1;
    return EOF;
  }
  int c2 = readNonSpace();
  // An odd number of digits ends with an implied 0, so "4>" gives 0x40.
  if (c2 == '>') {
    eof = 1;
    c2 = '0';
  }
  int x;
  int v = hexValue(c1);
  if (v >= 0) {
    x = v << 4;
  } else {
    // The illegal character counts as a zero digit and decoding goes on: "G1" gives 0x01.
    error(errSyntaxError, getPos(), "Illegal character <{0:02x}> in ASCIIHex stream", c1);
    markDamaged("illegal character in ASCIIHex stream");
    x = 0;
  }
  v = hexValue(c2);
  if (v >= 0) {
    x += v;
  } else if (c2 == EOF) {
    eof = 1;
    x = 0;
  } else {
    error(errSyntaxError, getPos(), "Illegal character <{0:02x}> in ASCIIHex stream", c2);
    markDamaged("illegal character in ASCIIHex stream");
  }
  buf = x & 0xff;
  return buf;
}

GString *ASCIIHexStream::getPSFilter(int psLevel, const char *indent) {
  if (psLevel < 2) {
    return nullptr;
  }
  GString *s = str->getPSFilter(psLevel, indent);
  // Without the source's part there is no filter chain to extend.
  if (!s) {
    return nullptr;
  }
  s->append(indent)->append("/ASCIIHexDecode filter\n");
  return s;
}

int ASCIIHexStream::isBinary(int /*last*/) { return str->isBinary(0); }
