#include "pdf/filter/CCITTFaxStream.h"

#include <cstring>

#include "pdf/filter/FaxCodes.h"
#include "util/Error.h"
#include "util/GString.h"
#include "util/gmem.h"

namespace {

// Two-dimensional mode codes.
enum { modePass, modeHoriz, modeV0, modeVR1, modeVR2, modeVR3, modeVL1, modeVL2, modeVL3 };

using CodeDef = FaxCode;

const CodeDef modeCodes[] = {
    {"0001", modePass},   {"001", modeHoriz}, {"1", modeV0},       {"011", modeVR1},     {"000011", modeVR2},
    {"0000011", modeVR3}, {"010", modeVL1},   {"000010", modeVL2}, {"0000010", modeVL3},
};

struct TabEntry {
  short len; // 0: no code
  short value;
};

const int whiteMaxLen = 12;
const int blackMaxLen = 13;
const int modeMaxLen = 7;

// Decoding tables indexed by a look-ahead of the table's maximum length.
struct CodeTables {
  TabEntry white[1 << whiteMaxLen];
  TabEntry black[1 << blackMaxLen];
  TabEntry mode[1 << modeMaxLen];

  static void fill(TabEntry *tab, int maxLen, const CodeDef *defs, int n) {
    for (int i = 0; i < n; ++i) {
      int len = (int)std::strlen(defs[i].bits);
      int code = 0;
      for (int k = 0; k < len; ++k) {
        code = (code << 1) | (defs[i].bits[k] - '0');
      }
      int shift = maxLen - len;
      for (int j = 0; j < (1 << shift); ++j) {
        tab[(code << shift) | j] = {(short)len, (short)defs[i].value};
      }
    }
  }

  CodeTables() {
    std::memset(this, 0, sizeof(*this));
    fill(white, whiteMaxLen, faxWhiteCodes, sizeof(faxWhiteCodes) / sizeof(faxWhiteCodes[0]));
    fill(white, whiteMaxLen, faxExtendedCodes, sizeof(faxExtendedCodes) / sizeof(faxExtendedCodes[0]));
    fill(black, blackMaxLen, faxBlackCodes, sizeof(faxBlackCodes) / sizeof(faxBlackCodes[0]));
    fill(black, blackMaxLen, faxExtendedCodes, sizeof(faxExtendedCodes) / sizeof(faxExtendedCodes[0]));
    fill(mode, modeMaxLen, modeCodes, sizeof(modeCodes) / sizeof(modeCodes[0]));
  }
};

const CodeTables &tables() {
  static const CodeTables t;
  return t;
}

// Code lengths tried, shortest first, when no look-ahead beyond a code is
// allowed (EndOfBlock false).
const int modeLens[] = {1, 2, 3, 4, 5, 6, 7, 0};
const int whiteLens[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 0};
const int blackLens[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0};

} // namespace

CCITTFaxStream::CCITTFaxStream(Stream *strA, int encodingA, int endOfLineA, int byteAlignA, int columnsA, int rowsA,
                               int endOfBlockA, int blackA)
    : DecodeFilter(strA), encoding(encodingA), endOfLineParam(endOfLineA), endOfLine(endOfLineA), byteAlign(byteAlignA),
      columns(columnsA), rows(rowsA), endOfBlock(endOfBlockA), black(blackA), mask(blackA ? 0xff : 0) {
  if (columns < 1) {
    columns = 1;
  } else if (columns > 2147483644) {
    columns = 2147483644;
  }
  tooWide = columns > maxColumns;
  // Only rows that are decoded need a byte count; a refused width gets none,
  // so nothing computes with a columns value near the int limit.
  rowBytes = tooWide ? 0 : (columns + 7) >> 3;
  outputPos = columns;
}

CCITTFaxStream::~CCITTFaxStream() {
  gfree(codingLine);
  gfree(refLine);
}

Stream *CCITTFaxStream::copy() {
  return new CCITTFaxStream(str->copy(), encoding, endOfLineParam, byteAlign, columns, rows, endOfBlock, black);
}

int CCITTFaxStream::getKind() { return strCCITTFax; }

void CCITTFaxStream::reset() {
  str->reset();
  resetStatus();
  eof = 1;
  row = 0;
  inputBuf = 0;
  inputBits = 0;
  nErrors = 0;
  err = 0;
  endOfLine = endOfLineParam;
  outputPos = columns;
  if (tooWide) {
    error(errSyntaxError, getPos(), "CCITTFax Columns too large ({0:d})", columns);
    markDamaged("CCITTFax Columns too large");
    return;
  }
  if (!codingLine) {
    codingLine = (int *)gmallocn(columns + 1, sizeof(int));
    refLine = (int *)gmallocn(columns + 3, sizeof(int));
  }
  eof = 0;
  nextLine2D = encoding < 0;
  codingLine[0] = columns;
  a0i = 0;
  runIdx = 0;

  int code1;
  while ((code1 = lookBits(12)) == 0) {
    eatBits(1);
  }
  if (code1 == 0x001) {
    eatBits(12);
    endOfLine = 1;
  }
  if (encoding > 0) {
    nextLine2D = !lookBits(1);
    eatBits(1);
  }
}

int CCITTFaxStream::lookBits(int n) {
  while (inputBits < n) {
    int c = str->getChar();
    if (c == EOF) {
      if (inputBits == 0) {
        return EOF;
      }
      // Pad what is left with zero bits.
      return (int)((inputBuf << (n - inputBits)) & (0xffffffffu >> (32 - n)));
    }
    inputBuf = (inputBuf << 8) | (unsigned)(c & 0xff);
    inputBits += 8;
  }
  return (int)((inputBuf >> (inputBits - n)) & (0xffffffffu >> (32 - n)));
}

void CCITTFaxStream::eatBits(int n) {
  inputBits -= n;
  if (inputBits < 0) {
    inputBits = 0;
  }
  inputBuf &= inputBits ? (0xffffffffu >> (32 - inputBits)) : 0;
}

int CCITTFaxStream::getTwoDimCode() {
  const TabEntry *tab = tables().mode;
  int code = 0;
  if (endOfBlock) {
    code = lookBits(modeMaxLen);
    if (code == EOF) {
      rowHitEOF = 1;
    } else {
      const TabEntry &e = tab[code];
      if (e.len > 0) {
        eatBits(e.len);
        return e.value;
      }
    }
  } else {
    for (int i = 0; modeLens[i]; ++i) {
      int n = modeLens[i];
      code = lookBits(n);
      if (code == EOF) {
        rowHitEOF = 1;
        break;
      }
      const TabEntry &e = tab[code << (modeMaxLen - n)];
      if (e.len == n) {
        eatBits(n);
        return e.value;
      }
    }
  }
  error(errSyntaxError, getPos(), "Bad two dim code ({0:04x}) in CCITTFax stream", code);
  ++nErrors;
  return EOF;
}

int CCITTFaxStream::getRunCode(int blackRun) {
  const TabEntry *tab = blackRun ? tables().black : tables().white;
  const int maxLen = blackRun ? blackMaxLen : whiteMaxLen;
  const int *lens = blackRun ? blackLens : whiteLens;
  int code = 0;
  if (endOfBlock) {
    code = lookBits(maxLen);
    if (code == EOF) {
      rowHitEOF = 1;
      return 1;
    }
    const TabEntry &e = tab[code];
    if (e.len > 0) {
      eatBits(e.len);
      return e.value;
    }
  } else {
    for (int i = 0; lens[i]; ++i) {
      int n = lens[i];
      code = lookBits(n);
      if (code == EOF) {
        rowHitEOF = 1;
        return 1;
      }
      const TabEntry &e = tab[code << (maxLen - n)];
      if (e.len == n) {
        eatBits(n);
        return e.value;
      }
    }
  }
  if (blackRun) {
    error(errSyntaxError, getPos(), "Bad black code ({0:04x}) in CCITTFax stream", code);
  } else {
    error(errSyntaxError, getPos(), "Bad white code ({0:04x}) in CCITTFax stream", code);
  }
  ++nErrors;
  eatBits(1);
  return 1;
}

// A run is its make-up codes plus the terminating code; the sum is held below
// an overflow, the row-length check catches what is too long.
int CCITTFaxStream::getWhiteRun() {
  int run = 0;
  int code;
  do {
    code = getRunCode(0);
    run += code;
    if (run > columns + 64) {
      run = columns + 64;
    }
  } while (code >= 64);
  return run;
}

int CCITTFaxStream::getBlackRun() {
  int run = 0;
  int code;
  do {
    code = getRunCode(1);
    run += code;
    if (run > columns + 64) {
      run = columns + 64;
    }
  } while (code >= 64);
  return run;
}

// Run ends stay strictly increasing and never pass columns, so the coding
// line (columns + 1 entries) always has room: a run cut at the row end
// adds no entry once the row is full (the second run of a horizontal code
// after the first reached the end).
void CCITTFaxStream::addPixels(int a1, int blackPixels) {
  if (a1 > columns) {
    error(errSyntaxError, getPos(), "CCITTFax row is wrong length ({0:d})", a1);
    err = 1;
    ++nErrors;
    a1 = columns;
  }
  if (a1 > codingLine[a0i]) {
    if ((a0i & 1) ^ blackPixels) {
      ++a0i;
    }
    codingLine[a0i] = a1;
  }
}

void CCITTFaxStream::addPixelsNeg(int a1, int blackPixels) {
  if (a1 > codingLine[a0i]) {
    addPixels(a1, blackPixels);
    return;
  }
  if (a1 < codingLine[a0i]) {
    if (a1 < 0) {
      error(errSyntaxError, getPos(), "Invalid CCITTFax code");
      err = 1;
      ++nErrors;
      a1 = 0;
    }
    while (a0i > 0 && a1 <= codingLine[a0i - 1]) {
      --a0i;
    }
    codingLine[a0i] = a1;
  }
}

// b1: the first changing element of the reference line right of a0 whose
// colour is opposite to the current colour; its index has the parity of that
// colour.
int CCITTFaxStream::findB1(int j, int a0, int color) const {
  if ((j & 1) != color) {
    j = j > 0 ? j - 1 : j + 1;
  }
  while (j >= 2 && refLine[j - 2] > a0) {
    j -= 2;
  }
  while (refLine[j] <= a0 && refLine[j] < columns) {
    j += 2;
  }
  return j;
}

void CCITTFaxStream::decode2DRow() {
  int i = 0;
  for (; codingLine[i] < columns; ++i) {
    refLine[i] = codingLine[i];
  }
  refLine[i] = refLine[i + 1] = refLine[i + 2] = columns;
  a0i = 0;
  codingLine[0] = 0;
  int color = 0;
  int b1i = 0;
  while (codingLine[a0i] < columns) {
    int code = getTwoDimCode();
    int a0 = codingLine[a0i];
    switch (code) {
    case modePass: addPixels(refLine[b1i + 1], color); break;
    case modeHoriz: {
      int r1, r2;
      if (color) {
        r1 = getBlackRun();
        r2 = getWhiteRun();
      } else {
        r1 = getWhiteRun();
        r2 = getBlackRun();
      }
      addPixels(a0 + r1, color);
      addPixels(codingLine[a0i] + r2, color ^ 1);
      break;
    }
    case modeV0:
    case modeVR1:
    case modeVR2:
    case modeVR3:
      addPixels(refLine[b1i] + (code - modeV0), color);
      color ^= 1;
      break;
    case modeVL1:
    case modeVL2:
    case modeVL3:
      addPixelsNeg(refLine[b1i] - (code - modeVL1 + 1), color);
      color ^= 1;
      break;
    default: // EOF or a bad code: the rest of the row is white
      addPixels(columns, 0);
      err = 1;
      break;
    }
    if (codingLine[a0i] < columns) {
      b1i = findB1(b1i, codingLine[a0i], color);
    }
  }
}

void CCITTFaxStream::decode1DRow() {
  a0i = 0;
  codingLine[0] = 0;
  int color = 0;
  while (codingLine[a0i] < columns) {
    int run = color ? getBlackRun() : getWhiteRun();
    addPixels(codingLine[a0i] + run, color);
    color ^= 1;
  }
}

int CCITTFaxStream::readRow() {
  if (eof) {
    return 0;
  }
  err = 0;
  rowHitEOF = 0;
  if (nextLine2D) {
    decode2DRow();
  } else {
    decode1DRow();
  }
  if (rowHitEOF) {
    // The data ran out inside this row: end after the last complete row.
    error(errSyntaxWarning, getPos(), "Unexpected end of data in CCITTFax stream");
    markDamaged("unexpected end of data in CCITTFax stream");
    eof = 1;
    return 0;
  }

  int gotEOL = 0;
  int code1;
  if (!endOfBlock && row == rows - 1) {
    eof = 1;
    if (byteAlign) {
      dropByteBits();
    }
  } else if (endOfLine || !byteAlign) {
    code1 = lookBits(12);
    if (endOfLine) {
      while (code1 != EOF && code1 != 0x001) {
        eatBits(1);
        code1 = lookBits(12);
      }
    } else {
      while (code1 == 0) {
        eatBits(1);
        code1 = lookBits(12);
      }
    }
    if (code1 == 0x001) {
      eatBits(12);
      gotEOL = 1;
    } else if (byteAlign) {
      dropByteBits();
    }
  } else {
    dropByteBits();
  }

  if (lookBits(1) == EOF) {
    eof = 1;
  }
  if (encoding > 0 && !eof) {
    nextLine2D = !lookBits(1);
    eatBits(1);
  }

  if (endOfBlock && !endOfLine && byteAlign) {
    if (lookBits(24) == 0x001001) {
      eatBits(12);
      gotEOL = 1;
    }
  }

  if (endOfBlock && gotEOL) {
    code1 = lookBits(12);
    if (code1 == 0x001) {
      eatBits(12);
      if (encoding > 0) {
        lookBits(1);
        eatBits(1);
      }
      if (encoding >= 0) {
        for (int i = 0; i < 4; ++i) {
          if (lookBits(12) != 0x001) {
            error(errSyntaxError, getPos(), "Bad RTC code in CCITTFax stream");
            ++nErrors;
          }
          eatBits(12);
          if (encoding > 0) {
            lookBits(1);
            eatBits(1);
          }
        }
      }
      eof = 1;
    }
  } else if (err && endOfLine) {
    for (;;) {
      code1 = lookBits(13);
      if (code1 == EOF) {
        eof = 1;
        markDamaged("damaged CCITTFax data");
        return 0;
      }
      if ((code1 >> 1) == 0x001) {
        break;
      }
      eatBits(1);
    }
    eatBits(12);
    if (encoding > 0) {
      eatBits(1);
      nextLine2D = !(code1 & 1);
    }
  }

  if (nErrors > 0) {
    markDamaged("damaged CCITTFax data");
  }
  if (nErrors > 1000) {
    error(errSyntaxError, getPos(), "Too many errors in CCITTFaxStream - aborting decode");
    eof = 1;
    return 0;
  }

  if (admitOutput(rowBytes) < rowBytes) {
    eof = 1;
    return 0;
  }
  outputPos = 0;
  runIdx = codingLine[0] == 0 ? 1 : 0;
  ++row;
  return 1;
}

int CCITTFaxStream::rowReady() {
  if (outputPos < columns) {
    return 1;
  }
  return readRow();
}

int CCITTFaxStream::outputByte() const {
  int c = 0;
  int x = outputPos;
  int end = outputPos + 8 < columns ? outputPos + 8 : columns;
  int i = runIdx;
  while (x < end) {
    while (codingLine[i] <= x) {
      ++i;
    }
    int runEnd = codingLine[i] < end ? codingLine[i] : end;
    if ((i & 1) == 0) {
      c |= (0xff >> (x - outputPos)) & ~(0xff >> (runEnd - outputPos));
    }
    x = runEnd;
  }
  return (c & 0xff) ^ mask;
}

int CCITTFaxStream::lookChar() {
  if (!rowReady()) {
    return EOF;
  }
  return outputByte();
}

int CCITTFaxStream::getChar() {
  if (!rowReady()) {
    return EOF;
  }
  int c = outputByte();
  outputPos += 8;
  while (outputPos < columns && codingLine[runIdx] <= outputPos) {
    ++runIdx;
  }
  return c;
}

// Sets the bits of pixels [a, b) in a row slice starting at pixel base.
static void setBits(unsigned char *out, int base, int a, int b) {
  a -= base;
  b -= base;
  int i = a >> 3;
  int j = b >> 3;
  if (i == j) {
    out[i] |= (unsigned char)((0xff >> (a & 7)) & ~(0xff >> (b & 7)));
    return;
  }
  out[i] |= (unsigned char)(0xff >> (a & 7));
  if (j > i + 1) {
    std::memset(out + i + 1, 0xff, j - i - 1);
  }
  if (b & 7) {
    out[j] |= (unsigned char)~(0xff >> (b & 7));
  }
}

int CCITTFaxStream::getBlock(char *blk, int size) {
  int n = 0;
  while (n < size && rowReady()) {
    // Whole bytes of the current row at once, white runs set as 1 bits.
    int k = rowBytes - (outputPos >> 3);
    if (k > size - n) {
      k = size - n;
    }
    unsigned char *out = (unsigned char *)blk + n;
    std::memset(out, 0, k);
    int x0 = outputPos;
    int x1 = outputPos + 8 * k < columns ? outputPos + 8 * k : columns;
    int i = runIdx;
    int x = x0;
    while (x < x1) {
      while (codingLine[i] <= x) {
        ++i;
      }
      int runEnd = codingLine[i] < x1 ? codingLine[i] : x1;
      if ((i & 1) == 0) {
        setBits(out, x0, x, runEnd);
      }
      x = runEnd;
    }
    if (mask) {
      for (int j = 0; j < k; ++j) {
        out[j] ^= (unsigned char)mask;
      }
    }
    outputPos += 8 * k;
    runIdx = i;
    n += k;
  }
  return n;
}

GString *CCITTFaxStream::getPSFilter(int psLevel, const char *indent) {
  if (psLevel < 2) {
    return nullptr;
  }
  GString *s = str->getPSFilter(psLevel, indent);
  if (!s) {
    return nullptr;
  }
  s->append(indent)->append("<< ");
  if (encoding != 0) {
    s->appendf("/K {0:d} ", encoding);
  }
  if (endOfLineParam) {
    s->append("/EndOfLine true ");
  }
  if (byteAlign) {
    s->append("/EncodedByteAlign true ");
  }
  s->appendf("/Columns {0:d} ", columns);
  if (rows != 0) {
    s->appendf("/Rows {0:d} ", rows);
  }
  if (!endOfBlock) {
    s->append("/EndOfBlock false ");
  }
  if (black) {
    s->append("/BlackIs1 true ");
  }
  s->append(">> /CCITTFaxDecode filter\n");
  return s;
}

int CCITTFaxStream::isBinary(int /*last*/) { return str->isBinary(1); }
