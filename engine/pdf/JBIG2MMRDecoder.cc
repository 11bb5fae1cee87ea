/*
 * Decodes the code words of MMR data: two-dimensional mode codes, and white and black run lengths.
 * Bytes from str enter a bit buffer whose low bufLen bits are still unread; a decoder peeks at
 * them, looks the pattern up in a table and consumes just the length of the code it found. The
 * tables are built once from the code lists below and shared by all decoders. reset starts a new
 * count of bytes read, and skipTo uses that count to reach the end of a data block.
 */
#include "pdf/JBIG2MMRDecoder.h"

#include <cstdio>
#include <string>
#include <vector>

#include "pdf/Error.h"
#include "pdf/Stream.h"

namespace {

// One code word as text, first transmitted bit first, with the value it stands for.
struct Code {
  const char *bits;
  int val;
};

// T.4 / T.6 code words.
const Code twoDimCodes[] = {{"0001", 0},    {"001", 1},     {"1", 2},       {"011", 3}, {"010", 4},
                            {"000011", 5}, {"000010", 6}, {"0000011", 7}, {"0000010", 8}};

// Values below 64 end a run and multiples of 64 extend it, so a run can take several codes: 100
// white pixels are 11011 (64) followed by 00010101 (36).
const Code whiteCodes[] = {
    {"00110101", 0},     {"000111", 1},       {"0111", 2},         {"1000", 3},
    {"1011", 4},         {"1100", 5},         {"1110", 6},         {"1111", 7},
    {"10011", 8},        {"10100", 9},        {"00111", 10},       {"01000", 11},
    {"001000", 12},      {"000011", 13},      {"110100", 14},      {"110101", 15},
    {"101010", 16},      {"101011", 17},      {"0100111", 18},     {"0001100", 19},
    {"0001000", 20},     {"0010111", 21},     {"0000011", 22},     {"0000100", 23},
    {"0101000", 24},     {"0101011", 25},     {"0010011", 26},     {"0100100", 27},
    {"0011000", 28},     {"00000010", 29},    {"00000011", 30},    {"00011010", 31},
    {"00011011", 32},    {"00010010", 33},    {"00010011", 34},    {"00010100", 35},
    {"00010101", 36},    {"00010110", 37},    {"00010111", 38},    {"00101000", 39},
    {"00101001", 40},    {"00101010", 41},    {"00101011", 42},    {"00101100", 43},
    {"00101101", 44},    {"00000100", 45},    {"00000101", 46},    {"00001010", 47},
    {"00001011", 48},    {"01010010", 49},    {"01010011", 50},    {"01010100", 51},
    {"01010101", 52},    {"00100100", 53},    {"00100101", 54},    {"01011000", 55},
    {"01011001", 56},    {"01011010", 57},    {"01011011", 58},    {"01001010", 59},
    {"01001011", 60},    {"00110010", 61},    {"00110011", 62},    {"00110100", 63},
    {"11011", 64},       {"10010", 128},      {"010111", 192},     {"0110111", 256},
    {"00110110", 320},   {"00110111", 384},   {"01100100", 448},   {"01100101", 512},
    {"01101000", 576},   {"01100111", 640},   {"011001100", 704},  {"011001101", 768},
    {"011010010", 832},  {"011010011", 896},  {"011010100", 960},  {"011010101", 1024},
    {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280},
    {"011011010", 1344}, {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536},
    {"010011010", 1600}, {"011000", 1664},    {"010011011", 1728},
};

const Code blackCodes[] = {
    {"0000110111", 0},     {"010", 1},            {"11", 2},             {"10", 3},
    {"011", 4},            {"0011", 5},           {"0010", 6},           {"00011", 7},
    {"000101", 8},         {"000100", 9},         {"0000100", 10},       {"0000101", 11},
    {"0000111", 12},       {"00000100", 13},      {"00000111", 14},      {"000011000", 15},
    {"0000010111", 16},    {"0000011000", 17},    {"0000001000", 18},    {"00001100111", 19},
    {"00001101000", 20},   {"00001101100", 21},   {"00000110111", 22},   {"00000101000", 23},
    {"00000010111", 24},   {"00000011000", 25},   {"000011001010", 26},  {"000011001011", 27},
    {"000011001100", 28},  {"000011001101", 29},  {"000001101000", 30},  {"000001101001", 31},
    {"000001101010", 32},  {"000001101011", 33},  {"000011010010", 34},  {"000011010011", 35},
    {"000011010100", 36},  {"000011010101", 37},  {"000011010110", 38},  {"000011010111", 39},
    {"000001101100", 40},  {"000001101101", 41},  {"000011011010", 42},  {"000011011011", 43},
    {"000001010100", 44},  {"000001010101", 45},  {"000001010110", 46},  {"000001010111", 47},
    {"000001100100", 48},  {"000001100101", 49},  {"000001010010", 50},  {"000001010011", 51},
    {"000000100100", 52},  {"000000110111", 53},  {"000000111000", 54},  {"000000100111", 55},
    {"000000101000", 56},  {"000001011000", 57},  {"000001011001", 58},  {"000000101011", 59},
    {"000000101100", 60},  {"000001011010", 61},  {"000001100110", 62},  {"000001100111", 63},
    {"0000001111", 64},    {"000011001000", 128}, {"000011001001", 192}, {"000001011011", 256},
    {"000000110011", 320}, {"000000110100", 384}, {"000000110101", 448}, {"0000001101100", 512},
    {"0000001101101", 576}, {"0000001001010", 640}, {"0000001001011", 704}, {"0000001001100", 768},
    {"0000001001101", 832}, {"0000001110010", 896}, {"0000001110011", 960}, {"0000001110100", 1024},
    {"0000001110101", 1088}, {"0000001110110", 1152}, {"0000001110111", 1216},
    {"0000001010010", 1280}, {"0000001010011", 1344}, {"0000001010100", 1408},
    {"0000001010101", 1472}, {"0000001011010", 1536}, {"0000001011011", 1600},
    {"0000001100100", 1664}, {"0000001100101", 1728},
};

// Extended make-up codes, shared by both colours.
const Code extCodes[] = {
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},
    {"000000010010", 1984}, {"000000010011", 2048}, {"000000010100", 2112},
    {"000000010101", 2176}, {"000000010110", 2240}, {"000000010111", 2304},
    {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};

struct Entry {
  int8_t len; // -1: no code
  int16_t val;
};

// A lookup table indexed by the next nBits bits.
struct LookupTable {
  unsigned nBits;
  std::vector<Entry> entries;

  explicit LookupTable(unsigned n) : nBits(n), entries(size_t(1) << n, Entry{-1, 0}) {}

  // Adds the codes whose first `lead` bits are all 0 (lead 0: no condition)
  // or, with `notLead`, those that do not start with `lead` zeros.
  template <size_t N> void add(const Code (&codes)[N], unsigned lead, bool notLead) {
    for (const Code &code : codes) {
      std::string s(code.bits);
      bool zeros = s.size() >= lead && s.find_first_not_of('0') >= lead;
      if (lead > 0 && zeros == notLead) {
        continue;
      }
      // A code too long for this table is left out. The 13-bit black codes all start with six
      // zeros and are found through black13 instead.
      if (s.size() > nBits) {
        continue;
      }
      unsigned v = 0;
      for (char ch : s) {
        v = (v << 1) | (ch == '1');
      }
      unsigned shift = nBits - (unsigned)s.size();
      // A code shorter than the index fills each slot that starts with it, whatever bits follow.
      // In the 7-bit table 011 has v = 3 and shift = 4 and fills slots 48 to 63, so one lookup
      // finds it without knowing its length beforehand.
      for (unsigned k = 0; k < (1u << shift); ++k) {
        entries[(v << shift) | k] = Entry{(int8_t)s.size(), (int16_t)code.val};
      }
    }
  }
};

// Splitting the codes by their leading zeros keeps the tables small: the common short codes need 9
// bits for white and 6 for black, and only the rare long ones need 12 or 13. getRunCode must
// choose by the same zero counts as used here.
struct MMRTables {
  LookupTable twoDim{7};
  LookupTable white12{12}; // after 7 leading zeros
  LookupTable white9{9};
  LookupTable black13{13}; // after 6 leading zeros
  LookupTable black12{12}; // after 4 leading zeros
  LookupTable black6{6};

  MMRTables() {
    twoDim.add(twoDimCodes, 0, false);
    white12.add(extCodes, 7, false);
    white9.add(whiteCodes, 7, true);
    black13.add(blackCodes, 6, false);
    black13.add(extCodes, 6, false);
    black12.add(blackCodes, 4, false);
    black12.add(extCodes, 4, false);
    black6.add(blackCodes, 4, true);
  }
};

const MMRTables &tables() {
  // Built on the first call; the language makes this initialisation happen once even when threads
  // race for it.
  static const MMRTables t;
  return t;
}

} // namespace

JBIG2MMRDecoder::JBIG2MMRDecoder() {}

// byteCounter is left alone, so it keeps adding up across resets while nBytesRead starts again.
void JBIG2MMRDecoder::reset() {
  buf = 0;
  bufLen = 0;
  nBytesRead = 0;
  nErrors = 0;
}

void JBIG2MMRDecoder::report(const char *msg) {
  // Only the first 8 errors after a reset are printed, but nErrors counts all of them.
  if (nErrors < 8) {
    error(errSyntaxError, str ? str->getPos() : -1, "{0:s}", msg);
  }
  ++nErrors;
}

// End of data reads as 0xFF and is not counted.
void JBIG2MMRDecoder::pullByte() {
  int c = str ? str->getChar() : EOF;
  if (c == EOF) {
    // A buffer of ones matches a code in each table (mode 2, white run 7, black run 2), so
    // decoding past the end still returns values and the loops below finish.
    c = 0xFF;
  } else {
    ++nBytesRead;
    ++byteCounter;
  }
  buf = (buf << 8) | (unsigned)c;
  bufLen += 8;
}

// Returns the next n bits without consuming them. With fewer than n buffered, the missing low bits
// are zeros, so a caller must check that the matched length does not exceed bufLen. Consumed bits
// may remain above bufLen in buf; the mask removes them.
uint32_t JBIG2MMRDecoder::peekBits(unsigned n) const {
  if (bufLen >= n) {
    return (uint32_t)(buf >> (bufLen - n)) & ((1u << n) - 1);
  }
  return (uint32_t)(buf << (n - bufLen)) & ((1u << n) - 1);
}

// Returns 0 for pass mode, 1 for horizontal, 2 for vertical without offset, 3, 5 and 7 for 1 to 3
// pixels right, and 4, 6 and 8 for 1 to 3 left.
int JBIG2MMRDecoder::get2DCode() {
  const LookupTable &t = tables().twoDim;
  while (true) {
    const Entry &e = t.entries[peekBits(7)];
    if (e.len > 0 && (unsigned)e.len <= bufLen) {
      bufLen -= e.len;
      return e.val;
    }
    // Seven bits are the longest mode code, so more input cannot help. Only patterns starting with
    // six zeros get here, and their bits stay in the buffer.
    if (bufLen >= 7) {
      report("Bad two dim code in JBIG2 MMR stream");
      return EOF;
    }
    pullByte();
  }
}

// Returns the value of a single code, not of a whole run; the caller adds up values until one is
// below 64.
int JBIG2MMRDecoder::getRunCode(bool black) {
  const MMRTables &t = tables();
  unsigned maxLen = black ? 13 : 12;
  while (true) {
    const LookupTable *tab;
    if (black) {
      // The zeros count only when they were really read. With fewer bits a smaller table is tried
      // first, and the choice is made again after each byte.
      tab = bufLen >= 6 && peekBits(6) == 0 ? &t.black13
            : bufLen >= 4 && peekBits(4) == 0 ? &t.black12
                                              : &t.black6;
    } else {
      tab = bufLen >= 7 && peekBits(7) == 0 ? &t.white12 : &t.white9;
    }
    const Entry &e = tab->entries[peekBits(tab->nBits)];
    // A match that leans on padding zeros is refused until enough bits are in. White 00110101
    // gives index 106 from 8 buffered bits and is taken as 0 at once; with 7 bits it waits for
    // another byte.
    if (e.len > 0 && (unsigned)e.len <= bufLen) {
      bufLen -= e.len;
      return e.val;
    }
    if (bufLen >= maxLen) {
      report(black ? "Bad black code in JBIG2 MMR stream" : "Bad white code in JBIG2 MMR stream");
      // Dropping one bit and returning a run of 1 keeps a caller moving through damaged data.
      --bufLen;
      return 1;
    }
    pullByte();
  }
}

int JBIG2MMRDecoder::getWhiteCode() { return getRunCode(false); }

int JBIG2MMRDecoder::getBlackCode() { return getRunCode(true); }

// Only peeks: the 24 bits stay buffered for the next decode call.
uint32_t JBIG2MMRDecoder::get24Bits() {
  while (bufLen < 24) {
    pullByte();
  }
  return peekBits(24);
}

// length counts bytes from the last reset. With 90 of 100 bytes read it discards 10 more; if
// length is already reached the stream stays put. Buffered bits are dropped either way.
void JBIG2MMRDecoder::skipTo(unsigned length) {
  if (length > nBytesRead && str) {
    unsigned n = str->discardChars(length - nBytesRead);
    nBytesRead += n;
    byteCounter += n;
  }
  bufLen = 0;
  buf = 0;
}
