/*
 * Reads integers coded with the Huffman tables of JBIG2, taking bits from the stream with the
 * highest bit of each byte first. The standard tables are sorted and given their prefixes at
 * compile time, and buildTable brings a table supplied at run time into the same layout. decodeInt
 * depends on that layout: it walks the lines by growing prefix length and lengthens one code as it
 * goes, up to the end-of-table line. All reads share one partly used byte, which reset drops.
 * Beyond the end of the data the reader supplies 1 bits and counts the bytes it had to make up.
 */
#include "pdf/jbig2/JBIG2HuffmanDecoder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "pdf/stream/Stream.h"

namespace {

// Marks that stand in the rangeLen field instead of a number of bits. decodeInt tests for them
// before it reads any range bits.
constexpr unsigned LOW = jbig2HuffmanLOW;
constexpr unsigned OOB = jbig2HuffmanOOB;
constexpr unsigned EOT = jbig2HuffmanEOT;

// Lines in the order of the standard; prefixes are assigned canonically at
// compile time, which reproduces the standard's codes.
constexpr JBIG2HuffmanTable linesA[] = {
    {0, 1, 4, 0}, {16, 2, 8, 0}, {272, 3, 16, 0}, {65808, 3, 32, 0}, {0, 0, EOT, 0}};
// Each line gives its first value, the prefix length, the number of range bits and a prefix filled
// in later. {3, 4, 3, 0} thus has a 4-bit prefix and 3 more bits for the values 3 to 10, and the
// next line starts at 11.
constexpr JBIG2HuffmanTable linesB[] = {{0, 1, 0, 0},  {1, 2, 0, 0},   {2, 3, 0, 0},   {3, 4, 3, 0},
                                        {11, 5, 6, 0}, {75, 6, 32, 0}, {0, 6, OOB, 0}, {0, 0, EOT, 0}};
// The LOW line counts downwards from its value, so it covers -257 and below, while the 32-bit line
// covers 75 and above. Lines of equal prefix length get their codes in the order given here, so
// that order matters.
constexpr JBIG2HuffmanTable linesC[] = {{-256, 8, 8, 0}, {0, 1, 0, 0},  {1, 2, 0, 0},      {2, 3, 0, 0},
                                        {3, 4, 3, 0},    {11, 5, 6, 0}, {-257, 8, LOW, 0}, {75, 7, 32, 0},
                                        {0, 6, OOB, 0},  {0, 0, EOT, 0}};
constexpr JBIG2HuffmanTable linesD[] = {{1, 1, 0, 0},  {2, 2, 0, 0},   {3, 3, 0, 0},  {4, 4, 3, 0},
                                        {12, 5, 6, 0}, {76, 5, 32, 0}, {0, 0, EOT, 0}};
constexpr JBIG2HuffmanTable linesE[] = {{-255, 7, 8, 0}, {1, 1, 0, 0},      {2, 2, 0, 0},   {3, 3, 0, 0},  {4, 4, 3, 0},
                                        {12, 5, 6, 0},   {-256, 7, LOW, 0}, {76, 6, 32, 0}, {0, 0, EOT, 0}};
constexpr JBIG2HuffmanTable linesF[] = {{-2048, 5, 10, 0},  {-1024, 4, 9, 0}, {-512, 4, 8, 0}, {-256, 4, 7, 0},
                                        {-128, 5, 6, 0},    {-64, 5, 5, 0},   {-32, 4, 5, 0},  {0, 2, 7, 0},
                                        {128, 3, 7, 0},     {256, 3, 8, 0},   {512, 4, 9, 0},  {1024, 4, 10, 0},
                                        {-2049, 6, LOW, 0}, {2048, 6, 32, 0}, {0, 0, EOT, 0}};
constexpr JBIG2HuffmanTable linesG[] = {{-1024, 4, 9, 0}, {-512, 3, 8, 0},    {-256, 4, 7, 0},  {-128, 5, 6, 0},
                                        {-64, 5, 5, 0},   {-32, 4, 5, 0},     {0, 4, 5, 0},     {32, 5, 5, 0},
                                        {64, 5, 6, 0},    {128, 4, 7, 0},     {256, 3, 8, 0},   {512, 3, 9, 0},
                                        {1024, 3, 10, 0}, {-1025, 5, LOW, 0}, {2048, 5, 32, 0}, {0, 0, EOT, 0}};
constexpr JBIG2HuffmanTable linesH[] = {
    {-15, 8, 3, 0},   {-7, 9, 1, 0},    {-5, 8, 1, 0},  {-3, 9, 0, 0},  {-2, 7, 0, 0},  {-1, 4, 0, 0},
    {0, 2, 1, 0},     {2, 5, 0, 0},     {3, 6, 0, 0},   {4, 3, 4, 0},   {20, 6, 1, 0},  {22, 4, 4, 0},
    {38, 4, 5, 0},    {70, 5, 6, 0},    {134, 5, 7, 0}, {262, 6, 7, 0}, {390, 7, 8, 0}, {646, 6, 10, 0},
    {-16, 9, LOW, 0}, {1670, 9, 32, 0}, {0, 2, OOB, 0}, {0, 0, EOT, 0}};
constexpr JBIG2HuffmanTable linesI[] = {
    {-31, 8, 4, 0},   {-15, 9, 2, 0},   {-11, 8, 2, 0},   {-7, 9, 1, 0},  {-5, 7, 1, 0},  {-3, 4, 1, 0},
    {-1, 3, 1, 0},    {1, 3, 1, 0},     {3, 5, 1, 0},     {5, 6, 1, 0},   {7, 3, 5, 0},   {39, 6, 2, 0},
    {43, 4, 5, 0},    {75, 4, 6, 0},    {139, 5, 7, 0},   {267, 5, 8, 0}, {523, 6, 8, 0}, {779, 7, 9, 0},
    {1291, 6, 11, 0}, {-32, 9, LOW, 0}, {3339, 9, 32, 0}, {0, 2, OOB, 0}, {0, 0, EOT, 0}};
constexpr JBIG2HuffmanTable linesJ[] = {
    {-21, 7, 4, 0},   {-5, 8, 0, 0},    {-4, 7, 0, 0},  {-3, 5, 0, 0},  {-2, 2, 2, 0},    {2, 5, 0, 0},
    {3, 6, 0, 0},     {4, 7, 0, 0},     {5, 8, 0, 0},   {6, 2, 6, 0},   {70, 5, 5, 0},    {102, 6, 5, 0},
    {134, 6, 6, 0},   {198, 6, 7, 0},   {326, 6, 8, 0}, {582, 6, 9, 0}, {1094, 6, 10, 0}, {2118, 7, 11, 0},
    {-22, 8, LOW, 0}, {4166, 8, 32, 0}, {0, 2, OOB, 0}, {0, 0, EOT, 0}};
constexpr JBIG2HuffmanTable linesK[] = {{1, 1, 0, 0},  {2, 2, 1, 0},  {4, 4, 0, 0},    {5, 4, 1, 0},  {7, 5, 1, 0},
                                        {9, 5, 2, 0},  {13, 6, 2, 0}, {17, 7, 2, 0},   {21, 7, 3, 0}, {29, 7, 4, 0},
                                        {45, 7, 5, 0}, {77, 7, 6, 0}, {141, 7, 32, 0}, {0, 0, EOT, 0}};
constexpr JBIG2HuffmanTable linesL[] = {{1, 1, 0, 0},  {2, 2, 0, 0},  {3, 3, 1, 0},   {5, 5, 0, 0},  {6, 5, 1, 0},
                                        {8, 6, 1, 0},  {10, 7, 0, 0}, {11, 7, 1, 0},  {13, 7, 2, 0}, {17, 7, 3, 0},
                                        {25, 7, 4, 0}, {41, 8, 5, 0}, {73, 8, 32, 0}, {0, 0, EOT, 0}};
constexpr JBIG2HuffmanTable linesM[] = {{1, 1, 0, 0},  {2, 3, 0, 0},  {3, 4, 0, 0},    {4, 5, 0, 0},  {5, 4, 1, 0},
                                        {7, 3, 3, 0},  {15, 6, 1, 0}, {17, 6, 2, 0},   {21, 6, 3, 0}, {29, 6, 4, 0},
                                        {45, 6, 5, 0}, {77, 7, 6, 0}, {141, 7, 32, 0}, {0, 0, EOT, 0}};
// Sorted by length this gives 0 the code 0, and -2, -1, 1 and 2 the codes 100, 101, 110 and 111.
// No line has range bits, so no other value can be coded.
constexpr JBIG2HuffmanTable linesN[] = {{-2, 3, 0, 0}, {-1, 3, 0, 0}, {0, 1, 0, 0},
                                        {1, 3, 0, 0},  {2, 3, 0, 0},  {0, 0, EOT, 0}};
constexpr JBIG2HuffmanTable linesO[] = {{-24, 7, 4, 0}, {-8, 6, 2, 0},    {-4, 5, 1, 0},  {-2, 4, 0, 0}, {-1, 3, 0, 0},
                                        {0, 1, 0, 0},   {1, 3, 0, 0},     {2, 4, 0, 0},   {3, 5, 1, 0},  {5, 6, 2, 0},
                                        {9, 7, 4, 0},   {-25, 7, LOW, 0}, {25, 7, 32, 0}, {0, 0, EOT, 0}};

// Canonical prefixes for the first nCoded lines, ordered by prefix length.
constexpr void assignPrefixes(JBIG2HuffmanTable *table, unsigned nCoded) {
  if (nCoded == 0) {
    return;
  }
  unsigned prefix = 0;
  table[0].prefix = 0;
  for (unsigned i = 1; i < nCoded; ++i) {
    // The lines must be in ascending order of length, since the difference is unsigned. Each code
    // is the previous one plus 1, extended with zeros to the new length: lengths 1, 2, 3, 4 give
    // 0, 10, 110, 1110. A shift of 32 or more would be undefined, so it yields 0.
    unsigned shift = table[i].prefixLen - table[i - 1].prefixLen;
    prefix = shift >= 32 ? 0 : (prefix + 1) << shift;
    table[i].prefix = prefix;
  }
}

// A standard table as buildTable leaves it (the end-of-table line last in
// the lines given), built by the compiler: coded lines by prefix length,
// stable, then the end-of-table line, then the lines without a code.
template <size_t N> constexpr std::array<JBIG2HuffmanTable, N> standardTable(const JBIG2HuffmanTable (&lines)[N]) {
  std::array<JBIG2HuffmanTable, N> t{};
  unsigned k = 0;
  // The loop stops before the last line, which is the end-of-table line and is placed separately.
  for (size_t i = 0; i + 1 < N; ++i) {
    if (lines[i].prefixLen == 0) continue;
    unsigned j = k++;
    // An insertion sort that moves only lines with a strictly longer prefix, so lines of equal
    // length keep their order and with it their codes.
    for (; j > 0 && t[j - 1].prefixLen > lines[i].prefixLen; --j) t[j] = t[j - 1];
    t[j] = lines[i];
  }
  const unsigned nCoded = k;
  t[k++] = lines[N - 1];
  for (size_t i = 0; i + 1 < N; ++i) {
    if (lines[i].prefixLen == 0) t[k++] = lines[i];
  }
  assignPrefixes(t.data(), nCoded);
  return t;
}

// Being constexpr, the tables need no set-up at program start.
constexpr auto tabA = standardTable(linesA);
constexpr auto tabB = standardTable(linesB);
constexpr auto tabC = standardTable(linesC);
constexpr auto tabD = standardTable(linesD);
constexpr auto tabE = standardTable(linesE);
constexpr auto tabF = standardTable(linesF);
constexpr auto tabG = standardTable(linesG);
constexpr auto tabH = standardTable(linesH);
constexpr auto tabI = standardTable(linesI);
constexpr auto tabJ = standardTable(linesJ);
constexpr auto tabK = standardTable(linesK);
constexpr auto tabL = standardTable(linesL);
constexpr auto tabM = standardTable(linesM);
constexpr auto tabN = standardTable(linesN);
constexpr auto tabO = standardTable(linesO);

} // namespace

// The arrays behind these pointers live as long as the program, so the pointers may be kept and
// must not be freed.
const JBIG2HuffmanTable *const huffTableA = tabA.data();
const JBIG2HuffmanTable *const huffTableB = tabB.data();
const JBIG2HuffmanTable *const huffTableC = tabC.data();
const JBIG2HuffmanTable *const huffTableD = tabD.data();
const JBIG2HuffmanTable *const huffTableE = tabE.data();
const JBIG2HuffmanTable *const huffTableF = tabF.data();
const JBIG2HuffmanTable *const huffTableG = tabG.data();
const JBIG2HuffmanTable *const huffTableH = tabH.data();
const JBIG2HuffmanTable *const huffTableI = tabI.data();
const JBIG2HuffmanTable *const huffTableJ = tabJ.data();
const JBIG2HuffmanTable *const huffTableK = tabK.data();
const JBIG2HuffmanTable *const huffTableL = tabL.data();
const JBIG2HuffmanTable *const huffTableM = tabM.data();
const JBIG2HuffmanTable *const huffTableN = tabN.data();
const JBIG2HuffmanTable *const huffTableO = tabO.data();

JBIG2HuffmanDecoder::JBIG2HuffmanDecoder() {}

// Drops the unread bits of the current byte, so the next read begins with a fresh byte from the
// stream. The counts of bytes read and of bytes past the end are left as they are.
void JBIG2HuffmanDecoder::reset() {
  buf = 0;
  bufLen = 0;
}

// End of data reads as 0xFF and is not counted.
int JBIG2HuffmanDecoder::readByte() {
  // A decoder without a stream behaves like one at the end of its data.
  int c = str ? str->getChar() : EOF;
  if (c == EOF) {
    ++nPastEnd;
    return 0xFF;
  }
  ++byteCounter;
  return c;
}

unsigned JBIG2HuffmanDecoder::readBit() {
  if (bufLen == 0) {
    buf = readByte();
    bufLen = 8;
  }
  --bufLen;
  return (buf >> bufLen) & 1;
}

// Returns the next n bits as a number, first bit highest; n = 0 reads nothing and gives 0, and
// more than 32 are treated as 32.
unsigned JBIG2HuffmanDecoder::readBits(unsigned n) {
  uint64_t x = 0;
  unsigned need = n > 32 ? 32 : n;
  while (need > 0) {
    if (bufLen == 0) {
      buf = readByte();
      bufLen = 8;
    }
    // Takes as much as the current byte still has. With 3 bits left and n = 10, the first pass
    // takes 3 and the second 7 from a new byte, leaving 1 for the next call.
    unsigned take = need < bufLen ? need : bufLen;
    bufLen -= take;
    x = (x << take) | ((buf >> bufLen) & ((1u << take) - 1));
    need -= take;
  }
  return (unsigned)x;
}

// Answers 1 with the value in *x, or 0 for an out-of-band code or when no line matches; *x is then
// unchanged. With table B the bits 1110 101 fail against 0, 10 and 110, match the line {3, 4, 3},
// and give 3 + 5 = 8.
int JBIG2HuffmanDecoder::decodeInt(int *x, const JBIG2HuffmanTable *table) {
  unsigned code = 0, len = 0;
  for (unsigned i = 0; table[i].rangeLen != EOT; ++i) {
    // A line without a code must be passed over, as its prefix of 0 would match before a single
    // bit is read.
    if (table[i].prefixLen == 0) {
      continue;
    }
    // Bits are only ever added to the code, which is why the lines must come by ascending prefix
    // length.
    while (len < table[i].prefixLen) {
      code = (code << 1) | readBit();
      ++len;
    }
    if (code != table[i].prefix) {
      continue;
    }
    unsigned r = table[i].rangeLen;
    if (r == OOB) {
      return 0;
    }
    // The sums are done unsigned, so that a 32-bit offset wraps instead of overflowing an int. In
    // table C an offset of 3 on the LOW line gives -257 - 3 = -260.
    if (r == LOW) {
      *x = (int)((unsigned)table[i].val - readBits(32));
    } else if (r == 0) {
      *x = table[i].val;
    } else {
      *x = (int)((unsigned)table[i].val + readBits(r));
    }
    return 1;
  }
  // The bits read for the failed match stay consumed, and the caller cannot tell this result from
  // an out-of-band code.
  return 0;
}

// Reorders the table in place and fills in the prefixes. It must have room for len + 1 entries,
// with the end-of-table line at index len, and has to be built before decodeInt uses it.
void JBIG2HuffmanDecoder::buildTable(JBIG2HuffmanTable *table, unsigned len) {
  // coded lines by ascending prefix length (stable), then the end-of-table
  // line, then the lines without a code
  JBIG2HuffmanTable eot = table[len];
  std::vector<JBIG2HuffmanTable> coded, uncoded;
  for (unsigned i = 0; i < len; ++i) {
    (table[i].prefixLen > 0 ? coded : uncoded).push_back(table[i]);
  }
  // The sort must be stable, because lines of equal prefix length take their codes in the order
  // they were given.
  std::stable_sort(coded.begin(), coded.end(),
                   [](const JBIG2HuffmanTable &x, const JBIG2HuffmanTable &y) { return x.prefixLen < y.prefixLen; });
  unsigned k = 0;
  for (const JBIG2HuffmanTable &line : coded) {
    table[k++] = line;
  }
  unsigned nCoded = k;
  // The end-of-table line goes right behind the coded lines, so decodeInt stops there and does not
  // reach the lines without a code.
  table[k++] = eot;
  for (const JBIG2HuffmanTable &line : uncoded) {
    table[k++] = line;
  }
  assignPrefixes(table, nCoded);
}
