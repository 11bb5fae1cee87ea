#include "pdf/jbig2/JBIG2HuffmanDecoder.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "pdf/stream/Stream.h"

namespace {

constexpr unsigned LOW = jbig2HuffmanLOW;
constexpr unsigned OOB = jbig2HuffmanOOB;
constexpr unsigned EOT = jbig2HuffmanEOT;

// Lines in the order of the standard; prefixes are assigned canonically at
// start-up, which reproduces the standard's codes.
JBIG2HuffmanTable tabA[] = {{0, 1, 4, 0}, {16, 2, 8, 0}, {272, 3, 16, 0}, {65808, 3, 32, 0}, {0, 0, EOT, 0}};
JBIG2HuffmanTable tabB[] = {{0, 1, 0, 0},  {1, 2, 0, 0},   {2, 3, 0, 0},   {3, 4, 3, 0},
                            {11, 5, 6, 0}, {75, 6, 32, 0}, {0, 6, OOB, 0}, {0, 0, EOT, 0}};
JBIG2HuffmanTable tabC[] = {{-256, 8, 8, 0}, {0, 1, 0, 0},      {1, 2, 0, 0},   {2, 3, 0, 0},   {3, 4, 3, 0},
                            {11, 5, 6, 0},   {-257, 8, LOW, 0}, {75, 7, 32, 0}, {0, 6, OOB, 0}, {0, 0, EOT, 0}};
JBIG2HuffmanTable tabD[] = {{1, 1, 0, 0},  {2, 2, 0, 0},   {3, 3, 0, 0},  {4, 4, 3, 0},
                            {12, 5, 6, 0}, {76, 5, 32, 0}, {0, 0, EOT, 0}};
JBIG2HuffmanTable tabE[] = {{-255, 7, 8, 0}, {1, 1, 0, 0},      {2, 2, 0, 0},   {3, 3, 0, 0},  {4, 4, 3, 0},
                            {12, 5, 6, 0},   {-256, 7, LOW, 0}, {76, 6, 32, 0}, {0, 0, EOT, 0}};
JBIG2HuffmanTable tabF[] = {{-2048, 5, 10, 0}, {-1024, 4, 9, 0}, {-512, 4, 8, 0},    {-256, 4, 7, 0},  {-128, 5, 6, 0},
                            {-64, 5, 5, 0},    {-32, 4, 5, 0},   {0, 2, 7, 0},       {128, 3, 7, 0},   {256, 3, 8, 0},
                            {512, 4, 9, 0},    {1024, 4, 10, 0}, {-2049, 6, LOW, 0}, {2048, 6, 32, 0}, {0, 0, EOT, 0}};
JBIG2HuffmanTable tabG[] = {{-1024, 4, 9, 0}, {-512, 3, 8, 0},    {-256, 4, 7, 0},  {-128, 5, 6, 0},
                            {-64, 5, 5, 0},   {-32, 4, 5, 0},     {0, 4, 5, 0},     {32, 5, 5, 0},
                            {64, 5, 6, 0},    {128, 4, 7, 0},     {256, 3, 8, 0},   {512, 3, 9, 0},
                            {1024, 3, 10, 0}, {-1025, 5, LOW, 0}, {2048, 5, 32, 0}, {0, 0, EOT, 0}};
JBIG2HuffmanTable tabH[] = {{-15, 8, 3, 0}, {-7, 9, 1, 0},  {-5, 8, 1, 0},   {-3, 9, 0, 0},    {-2, 7, 0, 0},
                            {-1, 4, 0, 0},  {0, 2, 1, 0},   {2, 5, 0, 0},    {3, 6, 0, 0},     {4, 3, 4, 0},
                            {20, 6, 1, 0},  {22, 4, 4, 0},  {38, 4, 5, 0},   {70, 5, 6, 0},    {134, 5, 7, 0},
                            {262, 6, 7, 0}, {390, 7, 8, 0}, {646, 6, 10, 0}, {-16, 9, LOW, 0}, {1670, 9, 32, 0},
                            {0, 2, OOB, 0}, {0, 0, EOT, 0}};
JBIG2HuffmanTable tabI[] = {{-31, 8, 4, 0},   {-15, 9, 2, 0}, {-11, 8, 2, 0}, {-7, 9, 1, 0},    {-5, 7, 1, 0},
                            {-3, 4, 1, 0},    {-1, 3, 1, 0},  {1, 3, 1, 0},   {3, 5, 1, 0},     {5, 6, 1, 0},
                            {7, 3, 5, 0},     {39, 6, 2, 0},  {43, 4, 5, 0},  {75, 4, 6, 0},    {139, 5, 7, 0},
                            {267, 5, 8, 0},   {523, 6, 8, 0}, {779, 7, 9, 0}, {1291, 6, 11, 0}, {-32, 9, LOW, 0},
                            {3339, 9, 32, 0}, {0, 2, OOB, 0}, {0, 0, EOT, 0}};
JBIG2HuffmanTable tabJ[] = {{-21, 7, 4, 0}, {-5, 8, 0, 0},    {-4, 7, 0, 0},    {-3, 5, 0, 0},    {-2, 2, 2, 0},
                            {2, 5, 0, 0},   {3, 6, 0, 0},     {4, 7, 0, 0},     {5, 8, 0, 0},     {6, 2, 6, 0},
                            {70, 5, 5, 0},  {102, 6, 5, 0},   {134, 6, 6, 0},   {198, 6, 7, 0},   {326, 6, 8, 0},
                            {582, 6, 9, 0}, {1094, 6, 10, 0}, {2118, 7, 11, 0}, {-22, 8, LOW, 0}, {4166, 8, 32, 0},
                            {0, 2, OOB, 0}, {0, 0, EOT, 0}};
JBIG2HuffmanTable tabK[] = {{1, 1, 0, 0},  {2, 2, 1, 0},  {4, 4, 0, 0},    {5, 4, 1, 0},  {7, 5, 1, 0},
                            {9, 5, 2, 0},  {13, 6, 2, 0}, {17, 7, 2, 0},   {21, 7, 3, 0}, {29, 7, 4, 0},
                            {45, 7, 5, 0}, {77, 7, 6, 0}, {141, 7, 32, 0}, {0, 0, EOT, 0}};
JBIG2HuffmanTable tabL[] = {{1, 1, 0, 0},  {2, 2, 0, 0},  {3, 3, 1, 0},   {5, 5, 0, 0},  {6, 5, 1, 0},
                            {8, 6, 1, 0},  {10, 7, 0, 0}, {11, 7, 1, 0},  {13, 7, 2, 0}, {17, 7, 3, 0},
                            {25, 7, 4, 0}, {41, 8, 5, 0}, {73, 8, 32, 0}, {0, 0, EOT, 0}};
JBIG2HuffmanTable tabM[] = {{1, 1, 0, 0},  {2, 3, 0, 0},  {3, 4, 0, 0},    {4, 5, 0, 0},  {5, 4, 1, 0},
                            {7, 3, 3, 0},  {15, 6, 1, 0}, {17, 6, 2, 0},   {21, 6, 3, 0}, {29, 6, 4, 0},
                            {45, 6, 5, 0}, {77, 7, 6, 0}, {141, 7, 32, 0}, {0, 0, EOT, 0}};
JBIG2HuffmanTable tabN[] = {{-2, 3, 0, 0}, {-1, 3, 0, 0}, {0, 1, 0, 0}, {1, 3, 0, 0}, {2, 3, 0, 0}, {0, 0, EOT, 0}};
JBIG2HuffmanTable tabO[] = {{-24, 7, 4, 0}, {-8, 6, 2, 0},    {-4, 5, 1, 0},  {-2, 4, 0, 0}, {-1, 3, 0, 0},
                            {0, 1, 0, 0},   {1, 3, 0, 0},     {2, 4, 0, 0},   {3, 5, 1, 0},  {5, 6, 2, 0},
                            {9, 7, 4, 0},   {-25, 7, LOW, 0}, {25, 7, 32, 0}, {0, 0, EOT, 0}};

template <size_t N> const JBIG2HuffmanTable *built(JBIG2HuffmanTable (&tab)[N]) {
  JBIG2HuffmanDecoder::buildTable(tab, N - 1);
  return tab;
}

} // namespace

const JBIG2HuffmanTable *const huffTableA = built(tabA);
const JBIG2HuffmanTable *const huffTableB = built(tabB);
const JBIG2HuffmanTable *const huffTableC = built(tabC);
const JBIG2HuffmanTable *const huffTableD = built(tabD);
const JBIG2HuffmanTable *const huffTableE = built(tabE);
const JBIG2HuffmanTable *const huffTableF = built(tabF);
const JBIG2HuffmanTable *const huffTableG = built(tabG);
const JBIG2HuffmanTable *const huffTableH = built(tabH);
const JBIG2HuffmanTable *const huffTableI = built(tabI);
const JBIG2HuffmanTable *const huffTableJ = built(tabJ);
const JBIG2HuffmanTable *const huffTableK = built(tabK);
const JBIG2HuffmanTable *const huffTableL = built(tabL);
const JBIG2HuffmanTable *const huffTableM = built(tabM);
const JBIG2HuffmanTable *const huffTableN = built(tabN);
const JBIG2HuffmanTable *const huffTableO = built(tabO);

JBIG2HuffmanDecoder::JBIG2HuffmanDecoder() {}

void JBIG2HuffmanDecoder::reset() {
  buf = 0;
  bufLen = 0;
}

// End of data reads as 0xFF and is not counted.
int JBIG2HuffmanDecoder::readByte() {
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

unsigned JBIG2HuffmanDecoder::readBits(unsigned n) {
  uint64_t x = 0;
  unsigned need = n > 32 ? 32 : n;
  while (need > 0) {
    if (bufLen == 0) {
      buf = readByte();
      bufLen = 8;
    }
    unsigned take = need < bufLen ? need : bufLen;
    bufLen -= take;
    x = (x << take) | ((buf >> bufLen) & ((1u << take) - 1));
    need -= take;
  }
  return (unsigned)x;
}

int JBIG2HuffmanDecoder::decodeInt(int *x, const JBIG2HuffmanTable *table) {
  unsigned code = 0, len = 0;
  for (unsigned i = 0; table[i].rangeLen != EOT; ++i) {
    if (table[i].prefixLen == 0) {
      continue;
    }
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
    if (r == LOW) {
      *x = (int)((unsigned)table[i].val - readBits(32));
    } else if (r == 0) {
      *x = table[i].val;
    } else {
      *x = (int)((unsigned)table[i].val + readBits(r));
    }
    return 1;
  }
  return 0;
}

void JBIG2HuffmanDecoder::buildTable(JBIG2HuffmanTable *table, unsigned len) {
  // coded lines by ascending prefix length (stable), then the end-of-table
  // line, then the lines without a code
  JBIG2HuffmanTable eot = table[len];
  std::vector<JBIG2HuffmanTable> coded, uncoded;
  for (unsigned i = 0; i < len; ++i) {
    (table[i].prefixLen > 0 ? coded : uncoded).push_back(table[i]);
  }
  std::stable_sort(coded.begin(), coded.end(),
                   [](const JBIG2HuffmanTable &x, const JBIG2HuffmanTable &y) { return x.prefixLen < y.prefixLen; });
  unsigned k = 0;
  for (const JBIG2HuffmanTable &line : coded) {
    table[k++] = line;
  }
  unsigned nCoded = k;
  table[k++] = eot;
  for (const JBIG2HuffmanTable &line : uncoded) {
    table[k++] = line;
  }
  if (nCoded == 0) {
    return;
  }
  unsigned prefix = 0;
  table[0].prefix = 0;
  for (unsigned i = 1; i < nCoded; ++i) {
    unsigned shift = table[i].prefixLen - table[i - 1].prefixLen;
    prefix = shift >= 32 ? 0 : (prefix + 1) << shift;
    table[i].prefix = prefix;
  }
}
