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

constexpr CodeDef modeCodes[] = {
    {"0001", modePass},   {"001", modeHoriz}, {"1", modeV0},       {"011", modeVR1},     {"000011", modeVR2},
    {"0000011", modeVR3}, {"010", modeVL1},   {"000010", modeVL2}, {"0000010", modeVL3},
};

struct TabEntry {
  short len = 0; // 0: no code
  short value = 0;
};

const int whiteMaxLen = 12;
const int blackMaxLen = 13;
const int modeMaxLen = 7;

// Decoding tables indexed by a look-ahead of the table's maximum length,
// built by the compiler.
struct CodeTables {
  TabEntry white[1 << whiteMaxLen];
  TabEntry black[1 << blackMaxLen];
  TabEntry mode[1 << modeMaxLen];

  template <size_t N> static constexpr void fill(TabEntry *tab, int maxLen, const CodeDef (&defs)[N]) {
    for (const CodeDef &d : defs) {
      int len = 0;
      int code = 0;
      for (; d.bits[len]; ++len) {
        code = (code << 1) | (d.bits[len] - '0');
      }
      int shift = maxLen - len;
      for (int j = 0; j < (1 << shift); ++j) {
        tab[(code << shift) | j] = {(short)len, (short)d.value};
      }
    }
  }

  constexpr CodeTables() {
    fill(white, whiteMaxLen, faxWhiteCodes);
    fill(white, whiteMaxLen, faxExtendedCodes);
    fill(black, blackMaxLen, faxBlackCodes);
    fill(black, blackMaxLen, faxExtendedCodes);
    fill(mode, modeMaxLen, modeCodes);
  }
};

constexpr CodeTables codeTables;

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
}

CCITTFaxStream::~CCITTFaxStream() {
  gfree(codingLine);
  gfree(refLine);
  gfree(rowBuf);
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
  input.start(str);
  nErrors = 0;
  err = 0;
  endOfLine = endOfLineParam;
  rowPos = rowBytes;
  if (tooWide) {
    error(errSyntaxError, getPos(), "CCITTFax Columns too large ({0:d})", columns);
    markDamaged("CCITTFax Columns too large");
    return;
  }
  if (!codingLine) {
    codingLine = (int *)gmallocn(columns + 1, sizeof(int));
    refLine = (int *)gmallocn(columns + 3, sizeof(int));
    rowBuf = (unsigned char *)gmalloc(rowBytes);
  }
  eof = 0;
  nextLine2D = encoding < 0;
  codingLine[0] = columns;
  a0i = 0;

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

// The whole lookup, with the end of the data, bad codes and EndOfBlock false.
int CCITTFaxStream::getTwoDimCodeSlow() {
  const TabEntry *tab = codeTables.mode;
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

int CCITTFaxStream::getRunCodeSlow(int blackRun) {
  const TabEntry *tab = blackRun ? codeTables.black : codeTables.white;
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

// A good code with EndOfBlock true and the bits at hand, else the slow path.
inline int CCITTFaxStream::getTwoDimCode() {
  if (endOfBlock && input.cur.quickFill(modeMaxLen)) {
    const TabEntry &e = codeTables.mode[input.peek(modeMaxLen)];
    if (e.len > 0) {
      input.cur.consume(e.len);
      return e.value;
    }
  }
  return getTwoDimCodeSlow();
}

inline int CCITTFaxStream::getRunCode(int blackRun) {
  if (endOfBlock) {
    const int maxLen = blackRun ? blackMaxLen : whiteMaxLen;
    if (input.cur.quickFill(maxLen)) {
      const TabEntry &e = (blackRun ? codeTables.black : codeTables.white)[input.peek(maxLen)];
      if (e.len > 0) {
        input.cur.consume(e.len);
        return e.value;
      }
    }
  }
  return getRunCodeSlow(blackRun);
}

// A run is its make-up codes plus the terminating code; the sum is held below
// an overflow, the row-length check catches what is too long.
inline int CCITTFaxStream::getRun(int blackRun) {
  int code = getRunCode(blackRun);
  if (code < 64) {
    return code;
  }
  int run = code;
  do {
    code = getRunCode(blackRun);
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
inline void CCITTFaxStream::addPixels(int a1, int blackPixels) {
  if (a1 > columns) {
    a1 = rowTooLong(a1);
  }
  if (a1 > codingLine[a0i]) {
    a0i += (a0i & 1) ^ blackPixels;
    codingLine[a0i] = a1;
  }
}

int CCITTFaxStream::rowTooLong(int a1) {
  error(errSyntaxError, getPos(), "CCITTFax row is wrong length ({0:d})", a1);
  err = 1;
  ++nErrors;
  return columns;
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
inline int CCITTFaxStream::findB1(int j, int a0, int color) const {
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
      r1 = getRun(color);
      r2 = getRun(color ^ 1);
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
    int run = getRun(color);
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
  renderRow();
  rowPos = 0;
  ++row;
  return 1;
}

int CCITTFaxStream::rowReady() {
  if (rowPos < rowBytes) {
    return 1;
  }
  return readRow();
}

int CCITTFaxStream::lookChar() {
  if (!rowReady()) {
    return EOF;
  }
  return rowBuf[rowPos];
}

int CCITTFaxStream::getChar() {
  if (!rowReady()) {
    return EOF;
  }
  return rowBuf[rowPos++];
}

int CCITTFaxStream::getBlock(char *blk, int size) {
  int n = 0;
  while (n < size && rowReady()) {
    int k = rowBytes - rowPos;
    if (k > size - n) {
      k = size - n;
    }
    std::memcpy(blk + n, rowBuf + rowPos, k);
    rowPos += k;
    n += k;
  }
  return n;
}

// Sets the bits of pixels [a, b), a < b, in a row.
static inline void setRun(unsigned char *row, int a, int b) {
  int i = a >> 3;
  int j = b >> 3;
  unsigned char head = (unsigned char)(0xff >> (a & 7));
  unsigned char tail = (unsigned char)~(0xff >> (b & 7));
  if (i == j) {
    row[i] |= head & tail;
    return;
  }
  row[i] |= head;
  if (j - i > 16) {
    std::memset(row + i + 1, 0xff, j - i - 1);
  } else {
    for (++i; i < j; ++i) {
      row[i] = 0xff;
    }
  }
  if (b & 7) {
    row[j] |= tail;
  }
}

// The output bytes of the decoded row: white pixels are 1 bits and the
// padding 0 bits, then everything is XORed with the mask. The black runs are
// set, which are the short ones in most pictures, and the row inverted.
void CCITTFaxStream::renderRow() {
  unsigned char *out = rowBuf;
  std::memset(out, 0, rowBytes);
  const int *line = codingLine;
  // Black runs go from an even entry to the next; the row ends at the entry
  // that reaches columns.
  for (int i = 0; line[i] < columns; i += 2) {
    setRun(out, line[i], line[i + 1]);
    if (line[i + 1] >= columns) {
      break;
    }
  }
  if (!mask) {
    for (int j = 0; j < rowBytes; ++j) {
      out[j] = (unsigned char)~out[j];
    }
  }
  if (columns & 7) {
    unsigned char pad = (unsigned char)(0xff >> (columns & 7));
    out[rowBytes - 1] = mask ? (unsigned char)(out[rowBytes - 1] | pad) : (unsigned char)(out[rowBytes - 1] & ~pad);
  }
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
