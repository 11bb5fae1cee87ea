#include "pdf/filter/LZWEncoder.h"

LZWEncoder::LZWEncoder(Stream *strA) : EncoderStream(strA) { clearTable(); }

void LZWEncoder::clearTable() {
  for (int i = 0; i < 256; ++i) {
    table[i].byte = (unsigned char)i;
    table[i].firstChild = -1;
    table[i].nextSibling = -1;
  }
  nextSeq = 258;
  codeLen = 9;
}

void LZWEncoder::reset() {
  str->reset();
  clearTable();
  inBufLen = inBufPos = 0;
  outBuf = 0;
  outBufLen = 0;
  putCode(256, 9);
  needEOD = 1;
  eof = 0;
}

int LZWEncoder::peekByte() {
  if (inBufPos >= inBufLen) {
    inBufLen = str->getBlock((char *)inBuf, sizeof(inBuf));
    inBufPos = 0;
    if (inBufLen <= 0) {
      inBufLen = 0;
      return EOF;
    }
  }
  return inBuf[inBufPos];
}

void LZWEncoder::putCode(int code, int width) {
  outBuf = (outBuf << width) | (unsigned)code;
  outBufLen += width;
}

// Encodes the next code (or the end) into the bit buffer.
int LZWEncoder::fillBuf() {
  if (eof) {
    return 0;
  }
  int c = peekByte();
  if (c == EOF) {
    if (needEOD) {
      putCode(257, codeLen);
      needEOD = 0;
      // Pad the last byte with zero bits.
      if (outBufLen & 7) {
        putCode(0, 8 - (outBufLen & 7));
      }
    }
    eof = 1;
    return outBufLen > 0;
  }
  ++inBufPos;
  int code = c;
  for (;;) {
    c = peekByte();
    if (c == EOF) {
      break;
    }
    int child = table[code].firstChild;
    while (child >= 0 && table[child].byte != c) {
      child = table[child].nextSibling;
    }
    if (child < 0) {
      break;
    }
    code = child;
    ++inBufPos;
  }
  putCode(code, codeLen);
  // The decoder adds an entry after every code but the first after a clear,
  // and widens one entry early; counting an entry after every code (a real
  // one only when a byte follows) keeps both widths in step.
  if (c != EOF) {
    table[nextSeq].byte = (unsigned char)c;
    table[nextSeq].firstChild = -1;
    table[nextSeq].nextSibling = table[code].firstChild;
    table[code].firstChild = (short)nextSeq;
  }
  ++nextSeq;
  if (nextSeq == (1 << codeLen) && codeLen < 12) {
    ++codeLen;
  } else if (nextSeq == 4096) {
    putCode(256, codeLen);
    clearTable();
  }
  return 1;
}

int LZWEncoder::lookChar() {
  while (outBufLen < 8) {
    if (!fillBuf()) {
      break;
    }
  }
  if (outBufLen < 8) {
    return EOF;
  }
  return (int)((outBuf >> (outBufLen - 8)) & 0xff);
}

int LZWEncoder::getChar() {
  int c = lookChar();
  if (c != EOF) {
    outBufLen -= 8;
    outBuf &= outBufLen ? ((1ull << outBufLen) - 1) : 0;
  }
  return c;
}
