#include "pdf/filter/LZWStream.h"

#include <cstring>

#include "pdf/filter/StreamPredictor.h"
#include "util/Error.h"
#include "util/GString.h"

LZWStream::LZWStream(Stream *strA, int predictorA, int columnsA, int colorsA, int bitsA, int earlyA)
    : DecodeFilter(strA), predictor(predictorA), columns(columnsA), colors(colorsA), bits(bitsA), early(earlyA) {
  if (predictor != 1) {
    pred = new StreamPredictor(this, predictor, columns, colors, bits);
    if (!pred->isOk()) {
      error(errSyntaxWarning, -1, "Invalid predictor parameters in LZW stream - ignoring the predictor");
      delete pred;
      pred = nullptr;
      predDropped = 1;
    }
  }
  std::memset(table, 0, sizeof(table));
  clearTable();
}

LZWStream::~LZWStream() { delete pred; }

Stream *LZWStream::copy() { return new LZWStream(str->copy(), predictor, columns, colors, bits, early); }

int LZWStream::getKind() { return strLZW; }

void LZWStream::reset() {
  str->reset();
  if (pred) {
    pred->reset();
  }
  eof = 0;
  inputBuf = 0;
  inputBits = 0;
  resetStatus();
  if (predDropped) {
    markDamaged("invalid predictor parameters");
  }
  clearTable();
}

int LZWStream::getChar() {
  if (pred) {
    return pred->getChar();
  }
  return getRawChar();
}

int LZWStream::lookChar() {
  if (pred) {
    return pred->lookChar();
  }
  if (seqIndex >= seqLength && !processNextCode()) {
    return EOF;
  }
  return seqBuf[seqIndex];
}

int LZWStream::getRawChar() {
  if (seqIndex >= seqLength && !processNextCode()) {
    return EOF;
  }
  return seqBuf[seqIndex++];
}

int LZWStream::getBlock(char *blk, int size) {
  if (pred) {
    return pred->getBlock(blk, size);
  }
  int n = 0;
  while (n < size) {
    if (seqIndex >= seqLength && !processNextCode()) {
      break;
    }
    int k = seqLength - seqIndex;
    if (k > size - n) {
      k = size - n;
    }
    std::memcpy(blk + n, seqBuf + seqIndex, k);
    seqIndex += k;
    n += k;
  }
  return n;
}

int LZWStream::processNextCode() {
  if (eof) {
    return 0;
  }
  int code;
  for (;;) {
    code = getCode();
    if (code == EOF) {
      // No end-of-data code: the data was cut short.
      error(errSyntaxWarning, getPos(), "Unexpected end of data in LZW stream");
      markDamaged("unexpected end of data in LZW stream");
      eof = 1;
      return 0;
    }
    if (code == 257) {
      eof = 1;
      return 0;
    }
    if (code != 256) {
      break;
    }
    clearTable();
  }
  if (nextCode >= 4097) {
    error(errSyntaxError, getPos(), "Bad LZW stream - expected clear-table code");
    markDamaged("LZW stream without clear-table code");
    clearTable();
  }
  int nextLength = seqLength + 1;
  if (code < 256) {
    seqBuf[0] = (unsigned char)code;
    seqLength = 1;
  } else if (code < nextCode) {
    seqLength = table[code].length;
    int j = code;
    for (int i = seqLength - 1; i > 0; --i) {
      seqBuf[i] = table[j].tail;
      j = table[j].head;
    }
    seqBuf[0] = (unsigned char)j;
  } else if (code == nextCode && !first) {
    seqBuf[seqLength] = (unsigned char)newChar;
    ++seqLength;
  } else {
    // Also a code equal to the next free one right after a clear, which has
    // no previous sequence to extend.
    error(errSyntaxError, getPos(), "Bad LZW stream - unexpected code");
    markDamaged("unexpected code in LZW stream");
    eof = 1;
    return 0;
  }
  newChar = seqBuf[0];
  if (first) {
    first = 0;
  } else {
    table[nextCode].length = nextLength;
    table[nextCode].head = prevCode;
    table[nextCode].tail = (unsigned char)newChar;
    ++nextCode;
    if (nextCode + early == 512) {
      nextBits = 10;
    } else if (nextCode + early == 1024) {
      nextBits = 11;
    } else if (nextCode + early == 2048) {
      nextBits = 12;
    }
  }
  prevCode = code;
  seqIndex = 0;
  int allowed = admitOutput(seqLength);
  if (allowed < seqLength) {
    seqLength = allowed;
    eof = 1;
    return allowed > 0;
  }
  return 1;
}

void LZWStream::clearTable() {
  nextCode = 258;
  nextBits = 9;
  seqIndex = seqLength = 0;
  first = 1;
}

int LZWStream::getCode() {
  while (inputBits < nextBits) {
    int c = str->getChar();
    if (c == EOF) {
      return EOF;
    }
    inputBuf = ((inputBuf << 8) | (unsigned)(c & 0xff)) & 0xffffffu;
    inputBits += 8;
  }
  int code = (int)((inputBuf >> (inputBits - nextBits)) & ((1u << nextBits) - 1));
  inputBits -= nextBits;
  return code;
}

GString *LZWStream::getPSFilter(int psLevel, const char *indent) {
  if (psLevel < 2 || pred) {
    return nullptr;
  }
  GString *s = str->getPSFilter(psLevel, indent);
  if (!s) {
    return nullptr;
  }
  s->append(indent)->append("<< ");
  if (!early) {
    s->append("/EarlyChange 0 ");
  }
  s->append(">> /LZWDecode filter\n");
  return s;
}

int LZWStream::isBinary(int /*last*/) { return str->isBinary(1); }
