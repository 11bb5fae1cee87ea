/*
 * Turns the bits of T.6 (MMR) data into mode numbers and run lengths by table lookup. Bytes are
 * pulled one at a time into a 64-bit buffer, and a code is taken once the lookup finds an entry no
 * longer than the bits buffered. The lookup tables are built once from lists of bit strings and
 * shared by all decoders. Past the end of the data the buffer fills with 1-bits, which are counted
 * apart from the bytes really read, so that skipTo() can still place the stream by byte count.
 */
#include "pdf/jbig2/JBIG2MMRDecoder.h"

#include <cstdio>
#include <string>
#include <vector>

#include "pdf/filter/FaxCodes.h"
#include "pdf/stream/Stream.h"
#include "util/Error.h"

namespace {

using Code = FaxCode;

// T.6 two-dimensional mode codes; the run-length codes are in FaxCodes.h.
const Code twoDimCodes[] = {{"0001", 0},   {"001", 1},    {"1", 2},       {"011", 3},    {"010", 4},
                            {"000011", 5}, {"000010", 6}, {"0000011", 7}, {"0000010", 8}};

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
      // Codes longer than the index have no slot here: the 13-bit black codes are skipped for
      // black12 and found through black13.
      if (s.size() > nBits) {
        continue;
      }
      unsigned v = 0;
      for (char ch : s) {
        v = (v << 1) | (ch == '1');
      }
      // A short code fills all slots that begin with its bits: in the 7-bit table "011" has v = 3
      // and shift = 4, so slots 48 to 63 get length 3.
      unsigned shift = nBits - (unsigned)s.size();
      for (unsigned k = 0; k < (1u << shift); ++k) {
        entries[(v << shift) | k] = Entry{(int8_t)s.size(), (int16_t)code.value};
      }
    }
  }
};

struct MMRTables {
  LookupTable twoDim{7};
  LookupTable white12{12}; // after 7 leading zeros
  LookupTable white9{9};
  LookupTable black13{13}; // after 6 leading zeros
  LookupTable black12{12}; // after 4 leading zeros
  LookupTable black6{6};

  MMRTables() {
    twoDim.add(twoDimCodes, 0, false);
    white12.add(faxExtendedCodes, 7, false);
    white9.add(faxWhiteCodes, 7, true);
    black13.add(faxBlackCodes, 6, false);
    black13.add(faxExtendedCodes, 6, false);
    black12.add(faxBlackCodes, 4, false);
    black12.add(faxExtendedCodes, 4, false);
    black6.add(faxBlackCodes, 4, true);
  }
};

const MMRTables &tables() {
  static const MMRTables t;
  return t;
}

} // namespace

JBIG2MMRDecoder::JBIG2MMRDecoder() {}

// Leaves byteCounter and quietAtEnd alone: the counter runs on until resetByteCounter().
void JBIG2MMRDecoder::reset() {
  buf = 0;
  bufLen = 0;
  nBytesRead = 0;
  nFill = 0;
  nErrors = 0;
  lastError = nullptr;
}

void JBIG2MMRDecoder::report(const char *msg) {
  if (quietAtEnd && atEnd()) {
    return;
  }
  if (nErrors < 8) {
    error(errSyntaxError, str ? str->getPos() : -1, "{0:s}", msg);
  }
  ++nErrors;
  lastError = msg;
}

// End of data reads as 0xFF and is not counted.
void JBIG2MMRDecoder::pullByte() {
  int c = str ? str->getChar() : EOF;
  if (c == EOF) {
    c = 0xFF;
    // Counted up to what any code can look ahead, so it cannot overflow.
    if (nFill < 64) ++nFill;
  } else {
    ++nBytesRead;
    ++byteCounter;
  }
  buf = (buf << 8) | (unsigned)c;
  bufLen += 8;
}

// Consumed bits still sit above bufLen in buf, and the mask removes them. If too few bits are
// buffered, zeros fill the gap: the 5 bits 10110 read as 7 give 1011000.
uint32_t JBIG2MMRDecoder::peekBits(unsigned n) const {
  if (bufLen >= n) {
    return (uint32_t)(buf >> (bufLen - n)) & ((1u << n) - 1);
  }
  return (uint32_t)(buf << (n - bufLen)) & ((1u << n) - 1);
}

int JBIG2MMRDecoder::get2DCode() {
  const LookupTable &t = tables().twoDim;
  while (true) {
    const Entry &e = t.entries[peekBits(7)];
    // Zero padding can look like a code that is not there yet, so a match counts only when all its
    // bits are buffered.
    if (e.len > 0 && (unsigned)e.len <= bufLen) {
      bufLen -= e.len;
      return e.val;
    }
    if (bufLen >= 7) {
      report("Bad two dim code in JBIG2 MMR stream");
      return EOF;
    }
    pullByte();
  }
}

int JBIG2MMRDecoder::getRunCode(bool black) {
  const MMRTables &t = tables();
  unsigned maxLen = black ? 13 : 12;
  while (true) {
    const LookupTable *tab;
    if (black) {
      // bufLen is tested first because padding would also read as leading zeros.
      tab = bufLen >= 6 && peekBits(6) == 0 ? &t.black13 : bufLen >= 4 && peekBits(4) == 0 ? &t.black12 : &t.black6;
    } else {
      tab = bufLen >= 7 && peekBits(7) == 0 ? &t.white12 : &t.white9;
    }
    const Entry &e = tab->entries[peekBits(tab->nBits)];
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

uint32_t JBIG2MMRDecoder::get24Bits() {
  while (bufLen < 24) {
    pullByte();
  }
  return peekBits(24);
}

// length counts from the last reset(). The stream only moves forward; if more was read already,
// just the buffered bits are dropped.
void JBIG2MMRDecoder::skipTo(unsigned length) {
  if (length > nBytesRead && str) {
    unsigned n = str->discardChars(length - nBytesRead);
    nBytesRead += n;
    byteCounter += n;
  }
  bufLen = 0;
  buf = 0;
  nFill = 0;
}
