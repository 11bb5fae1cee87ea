/*
 * Decodes CCITT Group 3 and Group 4 fax data into rows of packed one-bit pixels. After reset() has
 * allocated the line buffers and read any leading end-of-line code, the read methods ask
 * rowReady() for a row, and readRow() decodes one when the current row is used up. A row is held
 * in codingLine as the rising positions where runs end, even indexes for white and odd for black,
 * and is turned into bytes only when read. Two-dimensional rows are coded against the row before,
 * which decode2DRow() first copies to refLine. Input bits are taken through lookBits(), which
 * peeks, and eatBits(), which consumes.
 */
#include "pdf/CCITTFaxStream.h"

#include <cstring>

#include "pdf/Error.h"
#include "util/GString.h"
#include "util/gmem.h"

namespace {

// Two-dimensional mode codes.
enum {
  // The order matters: decode2DRow() gets the offset by subtraction, for example modeVR2 - modeV0
  // = 2, so modeV0 to modeVR3 and modeVL1 to modeVL3 must each stay consecutive.
  modePass,
  modeHoriz,
  modeV0,
  modeVR1,
  modeVR2,
  modeVR3,
  modeVL1,
  modeVL2,
  modeVL3
};

// The code is spelled out as '0' and '1' characters, so its length is the string length and
// leading zeros count.
struct CodeDef {
  const char* bits;
  int value;
};

// ITU-T T.4 tables: terminating codes, make-up codes, and the extended
// make-up codes shared by both colours.
const CodeDef whiteCodes[] = {
    {"00110101", 0},    {"000111", 1},      {"0111", 2},        {"1000", 3},
    {"1011", 4},        {"1100", 5},        {"1110", 6},        {"1111", 7},
    {"10011", 8},       {"10100", 9},       {"00111", 10},      {"01000", 11},
    {"001000", 12},     {"000011", 13},     {"110100", 14},     {"110101", 15},
    {"101010", 16},     {"101011", 17},     {"0100111", 18},    {"0001100", 19},
    {"0001000", 20},    {"0010111", 21},    {"0000011", 22},    {"0000100", 23},
    {"0101000", 24},    {"0101011", 25},    {"0010011", 26},    {"0100100", 27},
    {"0011000", 28},    {"00000010", 29},   {"00000011", 30},   {"00011010", 31},
    {"00011011", 32},   {"00010010", 33},   {"00010011", 34},   {"00010100", 35},
    {"00010101", 36},   {"00010110", 37},   {"00010111", 38},   {"00101000", 39},
    {"00101001", 40},   {"00101010", 41},   {"00101011", 42},   {"00101100", 43},
    {"00101101", 44},   {"00000100", 45},   {"00000101", 46},   {"00001010", 47},
    {"00001011", 48},   {"01010010", 49},   {"01010011", 50},   {"01010100", 51},
    {"01010101", 52},   {"00100100", 53},   {"00100101", 54},   {"01011000", 55},
    {"01011001", 56},   {"01011010", 57},   {"01011011", 58},   {"01001010", 59},
    {"01001011", 60},   {"00110010", 61},   {"00110011", 62},   {"00110100", 63},
    {"11011", 64},      {"10010", 128},     {"010111", 192},    {"0110111", 256},
    {"00110110", 320},  {"00110111", 384},  {"01100100", 448},  {"01100101", 512},
    {"01101000", 576},  {"01100111", 640},  {"011001100", 704}, {"011001101", 768},
    {"011010010", 832}, {"011010011", 896}, {"011010100", 960}, {"011010101", 1024},
    {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280},
    {"011011010", 1344}, {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536},
    {"010011010", 1600}, {"011000", 1664},   {"010011011", 1728},
};

const CodeDef blackCodes[] = {
    {"0000110111", 0},    {"010", 1},           {"11", 2},            {"10", 3},
    {"011", 4},           {"0011", 5},          {"0010", 6},          {"00011", 7},
    {"000101", 8},        {"000100", 9},        {"0000100", 10},      {"0000101", 11},
    {"0000111", 12},      {"00000100", 13},     {"00000111", 14},     {"000011000", 15},
    {"0000010111", 16},   {"0000011000", 17},   {"0000001000", 18},   {"00001100111", 19},
    {"00001101000", 20},  {"00001101100", 21},  {"00000110111", 22},  {"00000101000", 23},
    {"00000010111", 24},  {"00000011000", 25},  {"000011001010", 26}, {"000011001011", 27},
    {"000011001100", 28}, {"000011001101", 29}, {"000001101000", 30}, {"000001101001", 31},
    {"000001101010", 32}, {"000001101011", 33}, {"000011010010", 34}, {"000011010011", 35},
    {"000011010100", 36}, {"000011010101", 37}, {"000011010110", 38}, {"000011010111", 39},
    {"000001101100", 40}, {"000001101101", 41}, {"000011011010", 42}, {"000011011011", 43},
    {"000001010100", 44}, {"000001010101", 45}, {"000001010110", 46}, {"000001010111", 47},
    {"000001100100", 48}, {"000001100101", 49}, {"000001010010", 50}, {"000001010011", 51},
    {"000000100100", 52}, {"000000110111", 53}, {"000000111000", 54}, {"000000100111", 55},
    {"000000101000", 56}, {"000001011000", 57}, {"000001011001", 58}, {"000000101011", 59},
    {"000000101100", 60}, {"000001011010", 61}, {"000001100110", 62}, {"000001100111", 63},
    {"0000001111", 64},     {"000011001000", 128},  {"000011001001", 192},
    {"000001011011", 256},  {"000000110011", 320},  {"000000110100", 384},
    {"000000110101", 448},  {"0000001101100", 512}, {"0000001101101", 576},
    {"0000001001010", 640}, {"0000001001011", 704}, {"0000001001100", 768},
    {"0000001001101", 832}, {"0000001110010", 896}, {"0000001110011", 960},
    {"0000001110100", 1024}, {"0000001110101", 1088}, {"0000001110110", 1152},
    {"0000001110111", 1216}, {"0000001010010", 1280}, {"0000001010011", 1344},
    {"0000001010100", 1408}, {"0000001010101", 1472}, {"0000001011010", 1536},
    {"0000001011011", 1600}, {"0000001100100", 1664}, {"0000001100101", 1728},
};

// These values are all 64 or more, so such a code never ends a run; a terminating code has to
// follow.
const CodeDef extendedCodes[] = {
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},
    {"000000010010", 1984}, {"000000010011", 2048}, {"000000010100", 2112},
    {"000000010101", 2176}, {"000000010110", 2240}, {"000000010111", 2304},
    {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};

// No code here is the start of another, so the index ranges that fill() gives them do not overlap.
const CodeDef modeCodes[] = {
    {"0001", modePass}, {"001", modeHoriz},   {"1", modeV0},
    {"011", modeVR1},   {"000011", modeVR2},  {"0000011", modeVR3},
    {"010", modeVL1},   {"000010", modeVL2},  {"0000010", modeVL3},
};

struct TabEntry {
  short len;   // 0: no code
  short value;
};

// The longest code in whiteCodes has 9 bits; the 12 is needed for the extended codes, which share
// this table.
const int whiteMaxLen = 12;
const int blackMaxLen = 13;
const int modeMaxLen = 7;

// Decoding tables indexed by a look-ahead of the table's maximum length.
struct CodeTables {
  TabEntry white[1 << whiteMaxLen];
  TabEntry black[1 << blackMaxLen];
  TabEntry mode[1 << modeMaxLen];

  // Every index that begins with a code gets its entry, so one lookup finds the code whatever bits
  // follow. In the 7-bit mode table "001" has a shift of 4 and fills indexes 16 to 31.
  static void fill(TabEntry* tab, int maxLen, const CodeDef* defs, int n) {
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
    // Must come before the fills: an index left at length 0 is how the decoder recognises a bad
    // code.
    std::memset(this, 0, sizeof(*this));
    fill(white, whiteMaxLen, whiteCodes, sizeof(whiteCodes) / sizeof(whiteCodes[0]));
    fill(white, whiteMaxLen, extendedCodes, sizeof(extendedCodes) / sizeof(extendedCodes[0]));
    fill(black, blackMaxLen, blackCodes, sizeof(blackCodes) / sizeof(blackCodes[0]));
    fill(black, blackMaxLen, extendedCodes, sizeof(extendedCodes) / sizeof(extendedCodes[0]));
    fill(mode, modeMaxLen, modeCodes, sizeof(modeCodes) / sizeof(modeCodes[0]));
  }
};

// Built on the first call and then shared, read-only, by all streams.
const CodeTables& tables() {
  static const CodeTables t;
  return t;
}

// Code lengths tried, shortest first, when no look-ahead beyond a code is
// allowed (EndOfBlock false).
const int modeLens[] = {1, 2, 3, 4, 5, 6, 7, 0};
// Length 10 is left out because no white code has it; the 0 ends the list.
const int whiteLens[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 0};
const int blackLens[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0};

}  // namespace

CCITTFaxStream::CCITTFaxStream(Stream* strA, int encodingA, int endOfLineA, int byteAlignA,
                               int columnsA, int rowsA, int endOfBlockA, int blackA)
    : DecodeFilter(strA),
      encoding(encodingA),
      endOfLineParam(endOfLineA),
      endOfLine(endOfLineA),
      byteAlign(byteAlignA),
      columns(columnsA),
      rows(rowsA),
      endOfBlock(endOfBlockA),
      black(blackA),
      mask(blackA ? 0xff : 0) {
  // The upper limit keeps columns + 3, the size of refLine in reset(), within an int.
  if (columns < 1) {
    columns = 1;
  } else if (columns > 2147483644) {
    columns = 2147483644;
  }
  tooWide = columns > maxColumns;
  // An output position at the row end means no row is pending, so the first read decodes one.
  outputPos = columns;
}

CCITTFaxStream::~CCITTFaxStream() {
  gfree(codingLine);
  gfree(refLine);
}

Stream* CCITTFaxStream::copy() {
  // Passes endOfLineParam, not endOfLine, because reset() may have switched the latter on from the
  // data.
  return new CCITTFaxStream(str->copy(), encoding, endOfLineParam, byteAlign, columns, rows,
                            endOfBlock, black);
}

int CCITTFaxStream::getKind() {
  return strCCITTFax;
}

void CCITTFaxStream::reset() {
  str->reset();
  resetStatus();
  // The stream counts as ended until the buffers are ready, so the early return for too many
  // columns leaves it giving no data.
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
  // Allocated once and kept for later resets. Run ends rise strictly from 0 at the lowest to
  // columns, at most columns + 1 entries; refLine needs two more for the end markers set in
  // decode2DRow().
  if (!codingLine) {
    codingLine = (int*)gmallocn(columns + 1, sizeof(int));
    refLine = (int*)gmallocn(columns + 3, sizeof(int));
  }
  eof = 0;
  // A negative encoding means every row is two-dimensional and 0 means none is; a positive one has
  // a tag bit before each row.
  nextLine2D = encoding < 0;
  // Describes an all-white row, the reference for the first row if that is two-dimensional.
  codingLine[0] = columns;
  a0i = 0;
  runIdx = 0;

  int code1;
  // Skips zero fill ahead of the first code. At the end of the data lookBits() gives EOF, which is
  // not 0, so the loop stops.
  while ((code1 = lookBits(12)) == 0) {
    eatBits(1);
  }
  // An end-of-line code at the start turns on the search for them after each row, even if the
  // parameter did not ask for it.
  if (code1 == 0x001) {
    eatBits(12);
    endOfLine = 1;
  }
  if (encoding > 0) {
    // A tag bit of 1 announces a one-dimensional row, 0 a two-dimensional one.
    nextLine2D = !lookBits(1);
    eatBits(1);
  }
}

// Returns the next n bits, right-aligned, without consuming them. EOF comes only when no bit is
// left; with 10110 remaining, a request for 7 bits gives 1011000. The widest request made is 24
// bits, so at most 31 are ever buffered and 32 bits suffice. n must be at least 1, as the mask
// shifts by 32 - n.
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
  // A code matched on padded bits can be longer than what was left.
  if (inputBits < 0) {
    inputBits = 0;
  }
  // Clears the consumed bits; the zero case avoids a shift by 32, which is undefined.
  inputBuf &= inputBits ? (0xffffffffu >> (32 - inputBits)) : 0;
}

int CCITTFaxStream::getTwoDimCode() {
  const TabEntry* tab = tables().mode;
  int code = 0;
  // With an end-of-block code the full look-ahead is taken at once. Without one, the code is tried
  // length by length so that no byte beyond it is fetched from the underlying stream.
  if (endOfBlock) {
    code = lookBits(modeMaxLen);
    if (code == EOF) {
      rowHitEOF = 1;
    } else {
      const TabEntry& e = tab[code];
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
      const TabEntry& e = tab[code << (modeMaxLen - n)];
      // A short look-ahead padded with zeros can land on a longer code. The bits 01 give index 32,
      // which belongs to the 3-bit "010", so the length differs and another bit is tried.
      if (e.len == n) {
        eatBits(n);
        return e.value;
      }
    }
  }
  error(errSyntaxError, getPos(), "Bad two dim code ({0:04x}) in CCITTFax stream", code);
  ++nErrors;
  // Nothing is consumed for a bad code; the caller ends the row, and readRow() decides where to go
  // on.
  return EOF;
}

int CCITTFaxStream::getRunCode(int blackRun) {
  const TabEntry* tab = blackRun ? tables().black : tables().white;
  const int maxLen = blackRun ? blackMaxLen : whiteMaxLen;
  const int* lens = blackRun ? blackLens : whiteLens;
  int code = 0;
  if (endOfBlock) {
    code = lookBits(maxLen);
    if (code == EOF) {
      // The length 1 lets the row loops reach the row end without input; readRow() then drops the
      // row because of rowHitEOF.
      rowHitEOF = 1;
      return 1;
    }
    const TabEntry& e = tab[code];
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
      const TabEntry& e = tab[code << (maxLen - n)];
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
  // Moving on by one bit and returning a run of 1 keeps the decoder advancing through bad data.
  eatBits(1);
  return 1;
}

// A run is its make-up codes plus the terminating code; the sum is held below
// an overflow, the row-length check catches what is too long.
int CCITTFaxStream::getWhiteRun() {
  int run = 0;
  int code;
  // A run of 200 white pixels comes as 192 and then 8: the first is 64 or more, so the loop goes
  // on, and the second ends it.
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

// Moves the end of the current run to a1. If the parity of a0i does not fit the colour, a new
// entry is opened; otherwise the run is extended, as after a pass code. An empty run changes
// nothing: white up to 10, no black, then white up to 15 leaves a single entry of 15.
void CCITTFaxStream::addPixels(int a1, int blackPixels) {
  if (a1 > codingLine[a0i]) {
    if (a1 > columns) {
      error(errSyntaxError, getPos(), "CCITTFax row is wrong length ({0:d})", a1);
      err = 1;
      ++nErrors;
      a1 = columns;
    }
    if ((a0i & 1) ^ blackPixels) {
      ++a0i;
    }
    codingLine[a0i] = a1;
  }
}

// Like addPixels(), but a1 may also lie left of the current position, which the left-shifting
// vertical modes can produce.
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
    // Drops run ends that a1 has passed, so the entries stay strictly rising. With ends 5 and 9
    // and a1 = 4, the 9 is dropped and the 5 becomes 4.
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
  // j is the index from the previous search, moved by one if its parity does not fit the colour.
  // For refLine 4, 10, 20 with a0 = 5 and white, index 0 is not past a0, so the result is index 2,
  // position 20.
  if ((j & 1) != color) {
    j = j > 0 ? j - 1 : j + 1;
  }
  // Needed because a left shift can move a0 back before elements already passed. Steps of two keep
  // the parity.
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
  // Three end markers are needed: findB1() steps by two and can stop on the second, and a pass
  // code reads the element after it.
  refLine[i] = refLine[i + 1] = refLine[i + 2] = columns;
  a0i = 0;
  codingLine[0] = 0;
  int color = 0;
  // At the row start a0 is an imaginary pixel left of the row, so a change at position 0 is a
  // valid b1. findB1() accepts only positions beyond a0 and would miss it, hence the direct start
  // at index 0.
  int b1i = 0;
  while (codingLine[a0i] < columns) {
    int code = getTwoDimCode();
    int a0 = codingLine[a0i];
    switch (code) {
      case modePass:
        // The run goes on to b2, the element after b1, and the colour stays the same.
        addPixels(refLine[b1i + 1], color);
        break;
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
        // Starts from the updated position, after the first run. Two runs were added, so the
        // colour is again the one before them.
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
        // The mode gives a shift of 1 to 3 to the left: with b1 at 20, modeVL2 ends the run at 18,
        // while modeVR2 above ends it at 22.
        addPixelsNeg(refLine[b1i] - (code - modeVL1 + 1), color);
        color ^= 1;
        break;
      default:  // EOF or a bad code: the rest of the row is white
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
  // A row starts with white; one that begins black is coded with a white run of length 0.
  int color = 0;
  while (codingLine[a0i] < columns) {
    int run = color ? getBlackRun() : getWhiteRun();
    addPixels(codingLine[a0i] + run, color);
    color ^= 1;
  }
}

// Decodes a row, then consumes what separates it from the next: fill, end-of-line code, alignment
// bits and tag bit. Returns 1 with the row ready for output, or 0 at the end. Setting eof does not
// by itself discard the row just decoded; only the paths that return 0 do.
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
  // Without an end-of-block code the row count ends the data. With rows at 0 this test is never
  // true, and decoding runs until the input is used up.
  if (!endOfBlock && row == rows - 1) {
    eof = 1;
    if (byteAlign) {
      dropByteBits();
    }
  } else if (endOfLine || !byteAlign) {
    code1 = lookBits(12);
    // If end-of-line codes are expected, everything up to the next one is skipped; otherwise only
    // zero fill is, since other bits already belong to the next row.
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

  // No input remains for another row, but this one is still delivered.
  if (lookBits(1) == EOF) {
    eof = 1;
  }
  if (encoding > 0 && !eof) {
    nextLine2D = !lookBits(1);
    eatBits(1);
  }

  // In this combination no end-of-line code was looked for above. Two in a row mark the end of the
  // block; eating the first leaves the second for the check that follows.
  if (endOfBlock && !endOfLine && byteAlign) {
    if (lookBits(24) == 0x001001) {
      eatBits(12);
      gotEOL = 1;
    }
  }

  if (endOfBlock && gotEOL) {
    code1 = lookBits(12);
    // A second end-of-line code straight after the first ends the block.
    if (code1 == 0x001) {
      eatBits(12);
      if (encoding > 0) {
        lookBits(1);
        eatBits(1);
      }
      if (encoding >= 0) {
        // A Group 3 block ends with six end-of-line codes; two are already consumed, so four
        // remain, each with its tag bit if encoding is positive.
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
      // After a damaged row, looks for the next end-of-line code to start afresh. The 13th bit is
      // the one after the code, so code1 & 1 is the tag bit for the next row.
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
  // Errors are counted from reset() on, not per row, so scattered damage adds up to this limit
  // too.
  if (nErrors > 1000) {
    error(errSyntaxError, getPos(), "Too many errors in CCITTFaxStream - aborting decode");
    eof = 1;
    return 0;
  }

  int rowBytes = (columns + 7) >> 3;
  // A row is delivered whole or not at all; a smaller allowance ends the stream.
  if (admitOutput(rowBytes) < rowBytes) {
    eof = 1;
    return 0;
  }
  outputPos = 0;
  // If the row begins with black, the white run at index 0 is empty and output starts with index
  // 1.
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

// Changes no state, so lookChar() can call it repeatedly. White pixels become 1 bits: with
// outputPos 0 and white up to 3, the first run gives 0xff & ~0x1f = 0xe0. Bits past the last
// column stay 0 until the mask is applied.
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
  // White is 1 at this point; the mask flips the byte when black is to be 1.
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
  // The test on outputPos keeps the index from running past the last entry, which equals columns.
  while (outputPos < columns && codingLine[runIdx] <= outputPos) {
    ++runIdx;
  }
  return c;
}

// Sets the bits of pixels [a, b) in a row slice starting at pixel base.
static void setBits(unsigned char* out, int base, int a, int b) {
  a -= base;
  b -= base;
  int i = a >> 3;
  int j = b >> 3;
  // Both ends lie in one byte, so the two masks are combined. Otherwise the first byte, the full
  // bytes and the last are set apart: 3 to 17 from base 0 gives 0x1f, 0xff, 0x80.
  if (i == j) {
    out[i] |= (unsigned char)((0xff >> (a & 7)) & ~(0xff >> (b & 7)));
    return;
  }
  out[i] |= (unsigned char)(0xff >> (a & 7));
  if (j > i + 1) {
    std::memset(out + i + 1, 0xff, j - i - 1);
  }
  // If b falls on a byte boundary, byte j holds no pixel of the run and may lie past the end of
  // the slice.
  if (b & 7) {
    out[j] |= (unsigned char)~(0xff >> (b & 7));
  }
}

int CCITTFaxStream::getBlock(char* blk, int size) {
  int n = 0;
  const int rowBytes = (columns + 7) >> 3;
  while (n < size && rowReady()) {
    // Whole bytes of the current row at once, white runs set as 1 bits.
    int k = rowBytes - (outputPos >> 3);
    // The block may end in the middle of a row. outputPos then stays a multiple of 8 and runIdx is
    // kept, so the next getBlock() or getChar() goes on from there.
    if (k > size - n) {
      k = size - n;
    }
    unsigned char* out = (unsigned char*)blk + n;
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

// Appends this filter to the PostScript of the underlying stream, or returns null if that has none
// or the level is below 2. Apart from Columns, parameters are written only where they differ from
// their defaults, and EndOfLine is the one given, not the one found in the data.
GString* CCITTFaxStream::getPSFilter(int psLevel, const char* indent) {
  if (psLevel < 2) {
    return nullptr;
  }
  GString* s = str->getPSFilter(psLevel, indent);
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

int CCITTFaxStream::isBinary(int /*last*/) {
  // The encoded input is itself binary, so 1 is passed on whatever the argument was.
  return str->isBinary(1);
}
