// Huffman bit reader and code tables of JBIG2.
#pragma once

#include <cstdint>

class Stream;

// One line of a Huffman table; a table ends with a line whose range length
// is jbig2HuffmanEOT.
struct JBIG2HuffmanTable {
  int val;
  unsigned prefixLen;
  unsigned rangeLen;
  unsigned prefix;
};

constexpr unsigned jbig2HuffmanLOW = 0xFFFFFFFDu;
constexpr unsigned jbig2HuffmanOOB = 0xFFFFFFFEu;
constexpr unsigned jbig2HuffmanEOT = 0xFFFFFFFFu;

// The standard tables B.1 to B.15, prefixes assigned.
extern const JBIG2HuffmanTable *const huffTableA;
extern const JBIG2HuffmanTable *const huffTableB;
extern const JBIG2HuffmanTable *const huffTableC;
extern const JBIG2HuffmanTable *const huffTableD;
extern const JBIG2HuffmanTable *const huffTableE;
extern const JBIG2HuffmanTable *const huffTableF;
extern const JBIG2HuffmanTable *const huffTableG;
extern const JBIG2HuffmanTable *const huffTableH;
extern const JBIG2HuffmanTable *const huffTableI;
extern const JBIG2HuffmanTable *const huffTableJ;
extern const JBIG2HuffmanTable *const huffTableK;
extern const JBIG2HuffmanTable *const huffTableL;
extern const JBIG2HuffmanTable *const huffTableM;
extern const JBIG2HuffmanTable *const huffTableN;
extern const JBIG2HuffmanTable *const huffTableO;

class JBIG2HuffmanDecoder {
public:
  JBIG2HuffmanDecoder();

  void setStream(Stream *strA) { str = strA; }
  // Drops the buffered bits: the next read starts at a byte boundary.
  void reset();

  // Returns 1 with the value, 0 for out-of-band or no matching code.
  int decodeInt(int *x, const JBIG2HuffmanTable *table);
  unsigned readBits(unsigned n);
  unsigned readBit();

  // Sorts lines [0, len) by prefix length, puts the end-of-table line at
  // index len behind the coded lines and assigns canonical prefixes.
  static void buildTable(JBIG2HuffmanTable *table, unsigned len);

  void resetByteCounter() {
    byteCounter = 0;
    nPastEnd = 0;
  }
  unsigned getByteCounter() const { return byteCounter; }
  // Bytes read as 0xFF after the end of the data since resetByteCounter.
  unsigned getPastEndCounter() const { return nPastEnd; }

private:
  int readByte();

  Stream *str = nullptr;
  uint32_t buf = 0;
  unsigned bufLen = 0;
  unsigned byteCounter = 0;
  unsigned nPastEnd = 0;
};
