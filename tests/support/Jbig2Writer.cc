/*
 * Encodes JBIG2 segments for tests and makes the bitmaps that go into them. Pixels pass from an
 * Image through encodeGeneric, encodeRefinement or mmrEncode into an MQEncoder or BitWriter, and
 * the region and dictionary functions put flags and parameters in front of the coded bytes. Some
 * of these return only segment data, to be wrapped by segment, while the page, pattern and
 * halftone functions return a whole segment. The encoder and its context statistics carry state
 * from one symbol to the next, so fields must be coded in exactly the order a decoder reads them.
 * Sample glyphs, layouts and seeded random images supply repeatable content.
 */
#include "Jbig2Writer.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace jbig2w {

//------------------------------------------------------------------------
// images and bytes
//------------------------------------------------------------------------

void Image::draw(const Image &src, int x, int y, int op) {
  for (int j = 0; j < src.h; ++j) {
    for (int i = 0; i < src.w; ++i) {
      int dx = x + i, dy = y + j;
      // The source may hang over any edge; the parts outside the destination are dropped.
      if (dx < 0 || dy < 0 || dx >= w || dy >= h) {
        continue;
      }
      int d = get(dx, dy), s = src.get(i, j), r = d;
      // Combination operators: 0 OR, 1 AND, 2 XOR, 3 XNOR, 4 replace. With any other number r
      // keeps the old pixel, so the destination does not change.
      switch (op) {
      case 0: r = d | s; break;
      case 1: r = d & s; break;
      case 2: r = d ^ s; break;
      case 3: r = !(d ^ s); break;
      case 4: r = s; break;
      default: break;
      }
      set(dx, dy, r);
    }
  }
}

Image Image::slice(int x, int y, int wA, int hA) const {
  Image out(wA, hA);
  for (int j = 0; j < hA; ++j) {
    for (int i = 0; i < wA; ++i) {
      out.set(i, j, get(x + i, y + j));
    }
  }
  return out;
}

// density is a percentage: 0 leaves the image blank and 100 sets each pixel. The same seed and
// size give the same image, so expected results stay stable.
Image Image::random(int w, int h, unsigned seed, int density) {
  Image img(w, h);
  uint32_t s = seed * 2654435761u + 12345;
  for (auto &p : img.px) {
    s = s * 1103515245u + 12345u;
    p = ((s >> 16) % 100) < (unsigned)density;
  }
  return img;
}

Image Image::shapes(int w, int h, unsigned seed) {
  Image img(w, h);
  uint32_t s = seed * 2654435761u + 777;
  auto rnd = [&](int n) {
    s = s * 1103515245u + 12345u;
    return (int)((s >> 16) % (unsigned)n);
  };
  // One rectangle for each 300 pixels plus one, so 60 x 50 gives 11. Since at least one is drawn,
  // w and h must not be 0: rnd would divide by zero.
  int n = (w * h) / 300 + 1;
  for (int k = 0; k < n; ++k) {
    int cx = rnd(w), cy = rnd(h), rw = 1 + rnd(8), rh = 1 + rnd(10);
    for (int y = cy; y < cy + rh; ++y) {
      for (int x = cx; x < cx + rw; ++x) {
        // A rectangle may start at the last column or row, so set is also called with coordinates
        // beyond the right and bottom edges.
        img.set(x, y, 1);
      }
    }
  }
  return img;
}

// Draws 52 random glyphs first, then fills the page with words picked from them. Both stages use
// one random sequence, so adding or removing a single rnd call changes everything drawn after it
// for a given seed.
Image Image::textPage(int w, int h, unsigned seed) {
  uint32_t s = seed * 2654435761u + 4242;
  auto rnd = [&](int n) {
    s = s * 1103515245u + 12345u;
    return (int)((s >> 16) % (unsigned)n);
  };
  // the alphabet: stems, bars and bowls, 3 pixels thick, on an x-height of
  // 18 with ascenders and descenders of 7
  const int xHeight = 18, extra = 7, cellH = xHeight + 2 * extra;
  std::vector<Image> glyphs;
  for (int k = 0; k < 52; ++k) {
    int gw = 10 + rnd(10);
    Image g(gw, cellH);
    auto box = [&](int x0, int y0, int x1, int y1) {
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          g.set(x, y, 1);
        }
      }
    };
    // About one glyph in three reaches up into the ascender space and one in five down into the
    // descender space.
    int top = rnd(3) == 0 ? 0 : extra, bottom = rnd(5) == 0 ? cellH : extra + xHeight;
    box(0, top, 3, bottom); // left stem
    if (rnd(2)) {
      box(gw - 3, extra, gw, extra + xHeight); // right stem
    }
    if (rnd(2)) {
      box(0, extra, gw, extra + 3); // top bar
    }
    if (rnd(2)) {
      box(0, extra + xHeight - 3, gw, extra + xHeight); // bottom bar
    }
    if (rnd(3) == 0) {
      box(0, extra + xHeight / 2 - 1, gw, extra + xHeight / 2 + 2); // middle bar
    }
    if (rnd(3) == 0) {
      // a bowl: the ring between two ellipses
      double cx = (gw - 1) / 2.0, cy = extra + (xHeight - 1) / 2.0, rx = gw / 2.0, ry = xHeight / 2.0;
      // A pixel belongs to the ring when it is inside the outer ellipse and outside one whose
      // radii are 3 smaller. Glyphs are at least 10 wide, so the inner radii stay positive.
      for (int y = extra; y < extra + xHeight; ++y) {
        for (int x = 0; x < gw; ++x) {
          double dx = (x - cx) / rx, dy = (y - cy) / ry, di = (x - cx) / (rx - 3), dj = (y - cy) / (ry - 3);
          if (dx * dx + dy * dy <= 1 && di * di + dj * dj > 1) {
            g.set(x, y, 1);
          }
        }
      }
    }
    glyphs.push_back(g);
  }
  Image img(w, h);
  const int left = w / 12, right = w - w / 12, top = h / 16, bottom = h - h / 16, pitch = 42;
  for (int y = top; y + cellH <= bottom; y += pitch) {
    if (rnd(9) == 0) {
      continue; // paragraph break
    }
    // About one line in six stops early, at a quarter, half or three quarters of the text width.
    int end = rnd(6) == 0 ? left + (right - left) * (1 + rnd(3)) / 4 : right;
    int x = left + (rnd(6) == 0 ? 60 : 0);
    while (true) {
      int letters = 1 + rnd(9), wordW = 0;
      std::vector<int> word;
      for (int i = 0; i < letters; ++i) {
        word.push_back(rnd((int)glyphs.size()));
        wordW += glyphs[word.back()].w + 3;
      }
      // The word is measured before it is drawn, so none crosses the end of the line. A word that
      // does not fit is thrown away, not carried to the next line.
      if (x + wordW > end) {
        break;
      }
      for (int k : word) {
        img.draw(glyphs[k], x, y, 0);
        x += glyphs[k].w + 3;
      }
      x += 12;
    }
  }
  return img;
}

// Packs rows into bytes with set pixels as 0 bits, high bit first. Starting from 0xFF leaves the
// padding at each row's end as 1. Pixel x = 10 clears mask 0x20 in the row's second byte.
Bytes Image::filterBytes() const {
  int line = (w + 7) / 8;
  Bytes out((size_t)line * h, 0xFF);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (get(x, y)) {
        out[(size_t)y * line + x / 8] &= (uint8_t) ~(0x80 >> (x % 8));
      }
    }
  }
  return out;
}

// The first row fixes the width, so later rows must be at least as long. Only 'X' sets a pixel,
// and an empty list gives a 0 x 0 image.
Image imageFromText(const std::vector<std::string> &rows) {
  Image img(rows.empty() ? 0 : (int)rows[0].size(), (int)rows.size());
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) {
      img.set(x, y, rows[y][x] == 'X');
    }
  }
  return img;
}

// Multi-byte numbers in segments are big-endian, unlike the little-endian ones in a GIF.
void putU32(Bytes &b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) {
    b.push_back((uint8_t)(v >> s));
  }
}
void putU16(Bytes &b, uint32_t v) {
  b.push_back((uint8_t)(v >> 8));
  b.push_back((uint8_t)v);
}
void putU8(Bytes &b, uint32_t v) { b.push_back((uint8_t)v); }
void append(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }

//------------------------------------------------------------------------
// MQ encoder (T.88 Annex E)
//------------------------------------------------------------------------

namespace {
// One row of the probability table: qe is the interval share of the less probable symbol, nmps and
// nlps are the next rows after a more or less probable symbol, and sw says that the two symbols
// trade places.
struct Qe {
  uint32_t qe;
  int nmps, nlps, sw;
};
const Qe qeTab[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};
} // namespace

// b = -1 means that no byte has been written yet, so there is nothing for a carry to enter.
MQEncoder::MQEncoder() : a(0x8000), c(0), ct(12), b(-1) {}

// b mirrors the last byte of out. byteOut depends on that to notice a 0xFF and to add a carry, so
// bytes must not be pushed to out directly.
void MQEncoder::emit(unsigned byte) {
  out.push_back((uint8_t)byte);
  b = (int)(byte & 0xFF);
}

void MQEncoder::byteOut() {
  // After a 0xFF only 7 new bits are taken, which leaves a free top bit to absorb a later carry.
  // No carry therefore ever has to enter a 0xFF byte, and ++b below cannot go past 0xFF.
  if (b == 0xFF) {
    emit(c >> 20);
    c &= 0xFFFFF;
    ct = 7;
  } else if (c < 0x8000000) {
    emit(c >> 19);
    c &= 0x7FFFF;
    ct = 8;
  } else {
    // carry into the last byte
    if (b >= 0) {
      ++b;
      out.back() = (uint8_t)b;
    }
    if (b == 0xFF) {
      // The carry itself turned the last byte into 0xFF. The carry bit is cleared here and the
      // next byte is stuffed like any other that follows 0xFF.
      c &= 0x7FFFFFF;
      emit(c >> 20);
      c &= 0xFFFFF;
      ct = 7;
    } else {
      // The carry is still in c as bit 27 and lands on bit 8 after the shift, where emit's cast to
      // a byte drops it.
      emit(c >> 19);
      c &= 0x7FFFF;
      ct = 8;
    }
  }
}

// Doubles the interval until it is at least 0x8000 again. Callers arrive with a below that, so the
// first shift is always due. ct counts the shifts left until c holds a full byte.
void MQEncoder::renorm() {
  do {
    a <<= 1;
    c <<= 1;
    --ct;
    if (ct == 0) {
      byteOut();
    }
  } while (!(a & 0x8000));
}

// st[cx] holds the table row times 2 plus the more probable bit. Coding a 0 in a fresh context
// takes a from 0x8000 to 0x29FF; that is less than qe, so a becomes 0x5601, the state becomes 2,
// and one shift gives 0xAC02.
void MQEncoder::encode(unsigned cx, int bit, std::vector<uint8_t> &st) {
  int i = st[cx] >> 1, mps = st[cx] & 1;
  const Qe &e = qeTab[i];
  if (bit == mps) {
    a -= e.qe;
    if (!(a & 0x8000)) {
      // When the remaining interval is smaller than qe, the two subintervals are exchanged so that
      // the more probable symbol gets the larger one. The other branch below makes the matching
      // choice.
      if (a < e.qe) {
        a = e.qe;
      } else {
        c += e.qe;
      }
      st[cx] = (uint8_t)((e.nmps << 1) | mps);
      renorm();
    } else {
      c += e.qe;
    }
  } else {
    a -= e.qe;
    if (a < e.qe) {
      c += e.qe;
    } else {
      a = e.qe;
    }
    // The switch flag comes from the old row, and the flipped bit is stored with the new one. A 1
    // in a fresh context stores state 3: row 1, with 1 now more probable.
    if (e.sw) {
      mps = 1 - mps;
    }
    st[cx] = (uint8_t)((e.nlps << 1) | mps);
    renorm();
  }
}

Bytes MQEncoder::finish() {
  // The final code may be any value from c up to, but not including, c + a. Setting the low bits
  // and stepping back if that is too far picks one with many trailing ones.
  uint32_t tempC = c + a;
  c |= 0xFFFF;
  if (c >= tempC) {
    c -= 0x8000;
  }
  c <<= ct;
  byteOut();
  c <<= ct;
  byteOut();
  // The data ends with the marker 0xFF 0xAC. If the last byte is already 0xFF, it serves as the
  // marker's first half and is not repeated.
  if (b != 0xFF) {
    emit(0xFF);
  }
  emit(0xAC);
  return out;
}

// The context is the bits of this integer so far behind a leading 1. Once nine bits long, it keeps
// its top bit and the latest eight bits, so st needs 512 entries.
void MQEncoder::intBit(int bit, std::vector<uint8_t> &st) {
  encode(prev, bit, st);
  prev = prev < 256 ? ((prev << 1) | bit) : ((((prev << 1) | bit) & 0x1FF) | 0x100);
}

// Writes the sign, a prefix of ones that names the range, and the offset in that range. The
// magnitude 30 lies in the range from 20, so after the sign come 1 1 0 and then 10 in six bits,
// 001010.
void MQEncoder::encodeIntBits(int sign, uint64_t v, std::vector<uint8_t> &st) {
  prev = 1;
  intBit(sign, st);
  static const struct {
    uint64_t lo;
    int prefixOnes, bits;
  } ranges[] = {{0, 0, 2}, {4, 1, 4}, {20, 2, 6}, {84, 3, 8}, {340, 4, 12}, {4436, 5, 32}};
  int k = 0;
  while (k < 5 && v >= ranges[k + 1].lo) {
    ++k;
  }
  for (int i = 0; i < ranges[k].prefixOnes; ++i) {
    intBit(1, st);
  }
  // The last range is known after five ones, so its prefix has no closing zero.
  if (k < 5) {
    intBit(0, st);
  }
  uint64_t off = v - ranges[k].lo;
  for (int i = ranges[k].bits - 1; i >= 0; --i) {
    intBit((int)((off >> i) & 1), st);
  }
}

void MQEncoder::encodeInt(int value, std::vector<uint8_t> &st) {
  if (value < 0) {
    // Widened before negation, since the smallest int has no positive counterpart in 32 bits.
    encodeIntBits(1, (uint64_t)(-(int64_t)value), st);
  } else {
    encodeIntBits(0, (uint64_t)value, st);
  }
}

// A negative zero: encodeInt gives 0 a positive sign, so this pattern can't be mistaken for a
// number.
void MQEncoder::encodeOOB(std::vector<uint8_t> &st) { encodeIntBits(1, 0, st); }

// Each prefix of the code has its own context. With codeLen 3 the value 5, binary 101, uses
// contexts 1, 3 and 6. st needs 1 << codeLen entries or more, and codeLen 0 writes nothing.
void MQEncoder::encodeIAID(unsigned codeLen, unsigned value, std::vector<uint8_t> &st) {
  unsigned p = 1;
  for (int i = (int)codeLen - 1; i >= 0; --i) {
    int bit = (value >> i) & 1;
    encode(p, bit, st);
    p = (p << 1) | bit;
  }
}

//------------------------------------------------------------------------
// bits and Huffman tables
//------------------------------------------------------------------------

void BitWriter::put(uint64_t value, unsigned n) {
  for (int i = (int)n - 1; i >= 0; --i) {
    // Bits go in from the high end of each byte. A new byte starts at zero, so bits that are never
    // written read as 0.
    if (nBits % 8 == 0) {
      bytes.push_back(0);
    }
    if ((value >> i) & 1) {
      bytes.back() |= (uint8_t)(0x80 >> (nBits % 8));
    }
    ++nBits;
  }
}

// Moves to the next byte boundary. It also brings nBits back in step after whole bytes were
// appended straight to bytes, so it must be called before the next put in that case.
void BitWriter::align() { nBits = (unsigned)bytes.size() * 8; }

namespace {
constexpr int kLow = -1, kOOB = -2;
// val is the lowest value of the line's range, except on a kLow line, where it is the highest and
// the range runs downwards.
struct Line {
  int64_t val;
  int prefixLen;
  int rangeLen; // kLow: lower range (32 bits), kOOB: out-of-band
};
struct Coded {
  Line line;
  uint32_t code;
};

const std::vector<Line> &tableLines(HuffTable t) {
  static const std::map<HuffTable, std::vector<Line>> tables = {
      {HuffTable::A, {{0, 1, 4}, {16, 2, 8}, {272, 3, 16}, {65808, 3, 32}}},
      {HuffTable::B, {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {3, 4, 3}, {11, 5, 6}, {75, 6, 32}, {0, 6, kOOB}}},
      {HuffTable::D, {{1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 3}, {12, 5, 6}, {76, 5, 32}}},
      {HuffTable::F,
       {{-2048, 5, 10},
        {-1024, 4, 9},
        {-512, 4, 8},
        {-256, 4, 7},
        {-128, 5, 6},
        {-64, 5, 5},
        {-32, 4, 5},
        {0, 2, 7},
        {128, 3, 7},
        {256, 3, 8},
        {512, 4, 9},
        {1024, 4, 10},
        {-2049, 6, kLow},
        {2048, 6, 32}}},
      {HuffTable::H,
       {{-15, 8, 3}, {-7, 9, 1},  {-5, 8, 1},  {-3, 9, 0},   {-2, 7, 0},     {-1, 4, 0},    {0, 2, 1},
        {2, 5, 0},   {3, 6, 0},   {4, 3, 4},   {20, 6, 1},   {22, 4, 4},     {38, 4, 5},    {70, 5, 6},
        {134, 5, 7}, {262, 6, 7}, {390, 7, 8}, {646, 6, 10}, {-16, 9, kLow}, {1670, 9, 32}, {0, 2, kOOB}}},
      {HuffTable::K,
       {{1, 1, 0},
        {2, 2, 1},
        {4, 4, 0},
        {5, 4, 1},
        {7, 5, 1},
        {9, 5, 2},
        {13, 6, 2},
        {17, 7, 2},
        {21, 7, 3},
        {29, 7, 4},
        {45, 7, 5},
        {77, 7, 6},
        {141, 7, 32}}},
  };
  // Only the tables listed above can be used; at throws for any other.
  return tables.at(t);
}

// Canonical codes: by prefix length, then table order.
std::vector<Coded> codedTable(HuffTable t) {
  const std::vector<Line> &lines = tableLines(t);
  std::vector<Coded> out;
  uint32_t code = 0;
  int lastLen = 0;
  for (int len = 1; len <= 32; ++len) {
    for (const Line &l : lines) {
      if (l.prefixLen != len) {
        continue;
      }
      if (!out.empty()) {
        // Taking the next code and widening it to the new length keeps the codes prefix-free.
        // Table A, with lengths 1, 2, 3, 3, gets 0, 10, 110 and 111.
        code = (code + 1) << (len - lastLen);
      }
      lastLen = len;
      out.push_back({l, code});
    }
  }
  return out;
}
} // namespace

// Finds the line whose range holds the value, then writes its prefix and the offset. In table D
// the value 7 falls in the line from 4, so 1110 is followed by 3 in three bits, 011.
void huffEncode(BitWriter &bw, HuffTable table, int value) {
  std::vector<Coded> coded = codedTable(table);
  // ordinary ranges first, then the lower and upper range lines
  for (const Coded &c : coded) {
    const Line &l = c.line;
    if (l.rangeLen >= 0 && l.rangeLen < 32) {
      if (value >= l.val && value < l.val + (int64_t(1) << l.rangeLen)) {
        bw.put(c.code, l.prefixLen);
        bw.put((uint64_t)(value - l.val), l.rangeLen);
        return;
      }
    }
  }
  for (const Coded &c : coded) {
    const Line &l = c.line;
    // Lower ranges count downwards from val: in table F, -2050 is written as a distance of 1 from
    // -2049.
    if (l.rangeLen == kLow && value <= l.val) {
      bw.put(c.code, l.prefixLen);
      bw.put((uint64_t)(l.val - value), 32);
      return;
    }
    if (l.rangeLen == 32 && value >= l.val) {
      bw.put(c.code, l.prefixLen);
      bw.put((uint64_t)(value - l.val), 32);
      return;
    }
  }
  // No line covers the value. Table D starts at 1 and has no lower range, for example, so 0 or a
  // negative number ends the program here.
  abort();
}

// Only a table with a kOOB line will do, B or H among those above; the others end in abort.
void huffEncodeOOB(BitWriter &bw, HuffTable table) {
  for (const Coded &c : codedTable(table)) {
    if (c.line.rangeLen == kOOB) {
      bw.put(c.code, c.line.prefixLen);
      return;
    }
  }
  abort();
}

//------------------------------------------------------------------------
// MMR (T.6)
//------------------------------------------------------------------------

namespace {
// Codes for the rest of a run, indexed by its length from 0 to 63.
const char *whiteTerm[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};
// Entry i stands for a run of 64 * (i + 1) pixels, so the 27 entries reach 1728.
const char *whiteMakeup[27] = {"11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",
                               "01100100",  "01100101",  "01101000",  "01100111",  "011001100", "011001101",
                               "011010010", "011010011", "011010100", "011010101", "011010110", "011010111",
                               "011011000", "011011001", "011011010", "011011011", "010011000", "010011001",
                               "010011010", "011000",    "010011011"};
const char *blackTerm[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",         "0010",
    "00011",        "000101",       "000100",       "0000100",      "0000101",      "0000111",      "00000100",
    "00000111",     "000011000",    "0000010111",   "0000011000",   "0000001000",   "00001100111",  "00001101000",
    "00001101100",  "00000110111",  "00000101000",  "00000010111",  "00000011000",  "000011001010", "000011001011",
    "000011001100", "000011001101", "000001101000", "000001101001", "000001101010", "000001101011", "000011010010",
    "000011010011", "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111", "000001100100",
    "000001100101", "000001010010", "000001010011", "000000100100", "000000110111", "000000111000", "000000100111",
    "000000101000", "000001011000", "000001011001", "000000101011", "000000101100", "000001011010", "000001100110",
    "000001100111"};
const char *blackMakeup[27] = {"0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
                               "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
                               "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
                               "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
                               "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
                               "0000001100100", "0000001100101"};
// Longer runs, from 1792 to 2560 in steps of 64, share these codes between both colours.
const char *extMakeup[13] = {"00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
                             "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
                             "000000011101", "000000011110", "000000011111"};

void putCode(BitWriter &bw, const char *bits) {
  for (const char *p = bits; *p; ++p) {
    bw.put(*p == '1', 1);
  }
}

// A black run of 200 is written as blackMakeup[2] for 192 and blackTerm[8]. The terminating code
// is written even when the rest is 0, since it is what ends the run.
void putRun(BitWriter &bw, int run, bool black) {
  while (run > 2560) {
    putCode(bw, extMakeup[12]);
    run -= 2560;
  }
  if (run >= 64) {
    int m = run / 64;
    if (m >= 28) {
      putCode(bw, extMakeup[m - 28]);
    } else {
      putCode(bw, black ? blackMakeup[m - 1] : whiteMakeup[m - 1]);
    }
    run %= 64;
  }
  putCode(bw, black ? blackTerm[run] : whiteTerm[run]);
}

// Columns where the colour differs from the pixel before, with white assumed left of the row.
// Entries at even indices therefore start black runs, and a row that begins black has 0 as its
// first entry.
std::vector<int> changes(const Image &img, int y) {
  std::vector<int> out;
  int color = 0;
  for (int x = 0; x < img.w; ++x) {
    if (img.get(x, y) != color) {
      out.push_back(x);
      color ^= 1;
    }
  }
  return out;
}
} // namespace

// Codes each row by its differences from the one above, with a blank row assumed above the first.
// In a 10-pixel first row with black at 5 and 6, b1 is 10, too far from 5, so 001 is written with
// a white run of 5 and a black run of 2; then 1 closes the row.
Bytes mmrEncode(const Image &img, bool eofb) {
  BitWriter bw;
  const int w = img.w;
  std::vector<int> ref;
  for (int y = 0; y < img.h; ++y) {
    std::vector<int> cur = changes(img, y);
    std::vector<int> r = ref, c = cur;
    // The end of the row counts as a change too. Three copies are needed because bi can move one
    // past the first of them and b2 then reads the next.
    for (int k = 0; k < 3; ++k) {
      r.push_back(w);
      c.push_back(w);
    }
    // Starts just left of the row, so a change at column 0 still lies to the right of a0.
    int a0 = -1;
    size_t ai = 0; // number of coding changes <= a0
    while (a0 < w) {
      int color = (int)(ai & 1);
      size_t k = 0;
      while (c[k] <= a0) {
        ++k;
      }
      int a1 = c[k], a2 = c[k + 1];
      size_t bi = 0;
      while (r[bi] <= a0) {
        ++bi;
      }
      // b1 has to be a change to the opposite of the current colour. Even indices change to black,
      // so their parity must match: an even index while white, an odd one while black.
      if ((int)(bi & 1) != color) {
        ++bi;
      }
      int b1 = r[bi], b2 = r[bi + 1];
      // Pass mode: the run above ends before the next change here. ai is left alone because the
      // colour does not change at the new a0.
      if (b2 < a1) {
        putCode(bw, "0001");
        a0 = b2;
      } else if (std::abs(a1 - b1) <= 3) {
        // Indexed by the distance a1 - b1, from -3 to 3. An exact match costs a single bit, so a
        // row equal to the one above is very short.
        static const char *v[7] = {"0000010", "000010", "010", "1", "011", "000011", "0000011"};
        putCode(bw, v[a1 - b1 + 3]);
        a0 = a1;
        ai = k + 1;
      } else {
        putCode(bw, "001");
        // The imaginary start at -1 must not count as a pixel in the first run.
        int start = std::max(a0, 0);
        putRun(bw, a1 - start, color);
        putRun(bw, a2 - a1, !color);
        a0 = a2;
        ai = k + 2;
      }
    }
    ref = cur;
  }
  if (eofb) {
    // End-of-block mark: two 12-bit end-of-line codes in a row.
    bw.put(0x001001, 24);
  }
  return bw.bytes;
}

//------------------------------------------------------------------------
// generic and refinement regions
//------------------------------------------------------------------------

AT AT::nominal(int templ) {
  AT at;
  // Template 0 has four adaptive pixels and the others one. The segment writers store the same
  // number of pairs, four or one.
  if (templ == 0) {
    int x[4] = {3, -3, 2, -2}, y[4] = {-1, -1, -2, -2};
    std::copy(x, x + 4, at.x);
    std::copy(y, y + 4, at.y);
  } else {
    at.x[0] = templ == 1 ? 3 : 2;
    at.y[0] = -1;
  }
  return at;
}

namespace {
// Packs the neighbours already coded into a context number. Pixels outside the bitmap count as 0
// in the format, so get has to return 0 there. The bit order must stay as it is, because the fixed
// contexts in encodeGeneric depend on it.
unsigned genericContext(const Image &img, int x, int y, int templ, const AT &at) {
  auto p = [&](int dx, int dy) -> unsigned { return (unsigned)img.get(x + dx, y + dy); };
  auto a = [&](int i) -> unsigned {
    // An adaptive pixel at or after the current position is not yet known to a decoder, so it
    // counts as 0.
    if (at.y[i] > 0 || (at.y[i] == 0 && at.x[i] >= 0)) {
      return 0;
    }
    return p(at.x[i], at.y[i]);
  };
  switch (templ) {
  case 0:
    return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | a(0) << 4 | p(2, -1) << 5 | p(1, -1) << 6 |
           p(0, -1) << 7 | p(-1, -1) << 8 | p(-2, -1) << 9 | a(1) << 10 | a(2) << 11 | p(1, -2) << 12 | p(0, -2) << 13 |
           p(-1, -2) << 14 | a(3) << 15;
  case 1:
    return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | a(0) << 3 | p(2, -1) << 4 | p(1, -1) << 5 | p(0, -1) << 6 |
           p(-1, -1) << 7 | p(-2, -1) << 8 | p(2, -2) << 9 | p(1, -2) << 10 | p(0, -2) << 11 | p(-1, -2) << 12;
  case 2:
    return p(-1, 0) | p(-2, 0) << 1 | a(0) << 2 | p(1, -1) << 3 | p(0, -1) << 4 | p(-1, -1) << 5 | p(-2, -1) << 6 |
           p(1, -2) << 7 | p(0, -2) << 8 | p(-1, -2) << 9;
  default:
    return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | a(0) << 4 | p(1, -1) << 5 | p(0, -1) << 6 |
           p(-1, -1) << 7 | p(-2, -1) << 8 | p(-3, -1) << 9;
  }
}
} // namespace

void encodeGeneric(MQEncoder &enc, std::vector<uint8_t> &st, const Image &img, int templ, const AT &at, bool tpgdon,
                   const Image *skip) {
  // For each template, the fixed context under which the "row equals the one above" flag is coded.
  static const unsigned sltp[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
  int ltp = 0;
  for (int y = 0; y < img.h; ++y) {
    if (tpgdon) {
      bool same = true;
      for (int x = 0; x < img.w && same; ++x) {
        same = img.get(x, y) == img.get(x, y - 1);
      }
      // What is coded is whether the flag changed since the last row: rows that are equal, equal,
      // then different give 1, 0, 1. An equal row gets no further bits.
      int bit = (int)same ^ ltp;
      enc.encode(sltp[templ], bit, st);
      ltp = same;
      if (same) {
        continue;
      }
    }
    for (int x = 0; x < img.w; ++x) {
      // Skipped pixels are not coded, but neighbours still read them through the context. They
      // must therefore be 0 in img, as halftoneSegment makes them.
      if (skip && skip->get(x, y)) {
        continue;
      }
      enc.encode(genericContext(img, x, y, templ, at), img.get(x, y), st);
    }
  }
}

// Codes img using a reference bitmap shifted by dx and dy: pixel (x, y) lies over (x - dx, y - dy)
// of ref. The contexts mix pixels of img already coded with reference pixels on all sides, since a
// decoder has the whole reference.
void encodeRefinement(MQEncoder &enc, std::vector<uint8_t> &st, const Image &img, const Image &ref, int dx, int dy,
                      int templ, const int *atx, const int *aty, bool tpgron) {
  // True when the 3 x 3 block around the reference pixel has one colour, which is then stored in
  // v.
  auto uniform = [&](int rx, int ry, int *v) {
    int sum = 0;
    for (int j = -1; j <= 1; ++j) {
      for (int i = -1; i <= 1; ++i) {
        sum += ref.get(rx + i, ry + j);
      }
    }
    *v = sum == 9;
    return sum == 0 || sum == 9;
  };
  int ltp = 0;
  for (int y = 0; y < img.h; ++y) {
    bool typical = false;
    if (tpgron) {
      typical = true;
      for (int x = 0; x < img.w && typical; ++x) {
        int v;
        // A row is typical when each pixel over a one-coloured block has that colour. A single
        // exception means the whole row is coded pixel by pixel.
        if (uniform(x - dx, y - dy, &v) && img.get(x, y) != v) {
          typical = false;
        }
      }
      // the context in which every template pixel is 0 but the reference
      // pixel at (0, 0), the one under the pixel being coded: bit 8 of
      // template 0's layout below, bit 7 of template 1's
      enc.encode(templ ? 0x0080 : 0x0100, (int)typical ^ ltp, st);
      ltp = typical;
    }
    for (int x = 0; x < img.w; ++x) {
      int rx = x - dx, ry = y - dy, v;
      // A decoder fills these pixels in from the reference, so writing them would put it out of
      // step.
      if (typical && uniform(rx, ry, &v)) {
        continue;
      }
      auto p = [&](int ddx, int ddy) -> unsigned {
        if (ddy > 0 || (ddy == 0 && ddx >= 0)) {
          return 0;
        }
        return (unsigned)img.get(x + ddx, y + ddy);
      };
      auto r = [&](int ddx, int ddy) -> unsigned { return (unsigned)ref.get(rx + ddx, ry + ddy); };
      unsigned cx;
      if (templ == 0) {
        // Template 0 uses 13 bits and both adaptive pairs, the first in img and the second in ref.
        // Template 1 uses 10 bits and never reads atx or aty.
        cx = p(-1, 0) | p(1, -1) << 1 | p(0, -1) << 2 | p(atx[0], aty[0]) << 3 | r(1, 1) << 4 | r(0, 1) << 5 |
             r(-1, 1) << 6 | r(1, 0) << 7 | r(0, 0) << 8 | r(-1, 0) << 9 | r(1, -1) << 10 | r(0, -1) << 11 |
             r(atx[1], aty[1]) << 12;
      } else {
        cx = p(-1, 0) | p(1, -1) << 1 | p(0, -1) << 2 | p(-1, -1) << 3 | r(1, 1) << 4 | r(0, 1) << 5 | r(1, 0) << 6 |
             r(0, 0) << 7 | r(-1, 0) << 8 | r(0, -1) << 9;
      }
      enc.encode(cx, img.get(x, y), st);
    }
  }
}

//------------------------------------------------------------------------
// segments
//------------------------------------------------------------------------

Bytes segmentHeader(uint32_t segNum, unsigned type, const std::vector<uint32_t> &refs, uint32_t dataLength,
                    uint32_t page, bool longForm) {
  Bytes b;
  putU32(b, segNum);
  // A page number above 255 needs four bytes, which bit 0x40 beside the type announces.
  bool page4 = page > 0xFF;
  putU8(b, type | (page4 ? 0x40 : 0));
  if (refs.size() <= 4 && !longForm) {
    putU8(b, (uint32_t)refs.size() << 5);
  } else {
    // The long form puts 7 in the top three bits and the count below. The retention bits that
    // follow need one bit per reference plus one for the segment itself: 7 references take one
    // byte, 8 take two.
    putU32(b, 0xE0000000u | (uint32_t)refs.size());
    for (size_t i = 0; i < (refs.size() + 8) / 8; ++i) {
      putU8(b, 0);
    }
  }
  for (uint32_t r : refs) {
    // The width of the references depends on this segment's own number, because a segment refers
    // only to lower numbers.
    if (segNum <= 256) {
      putU8(b, r);
    } else if (segNum <= 65536) {
      putU16(b, r);
    } else {
      putU32(b, r);
    }
  }
  if (page4) {
    putU32(b, page);
  } else {
    putU8(b, page);
  }
  putU32(b, dataLength);
  return b;
}

Bytes segment(uint32_t segNum, unsigned type, const std::vector<uint32_t> &refs, const Bytes &data) {
  Bytes b = segmentHeader(segNum, type, refs, (uint32_t)data.size());
  append(b, data);
  return b;
}

Bytes pageInfo(uint32_t segNum, uint32_t w, uint32_t h, int defPixel, uint32_t striping) {
  Bytes d;
  putU32(d, w);
  putU32(d, h);
  // Both resolution fields are 0, meaning unknown.
  putU32(d, 0);
  putU32(d, 0);
  putU8(d, defPixel ? 0x04 : 0x00);
  putU16(d, striping);
  return segment(segNum, 48, {}, d);
}

// The 17 bytes that open a region segment. genericArithData, genericMMRData, refinementRegionData
// and the text region functions leave them out, so the caller has to put them in front.
Bytes regionInfo(uint32_t w, uint32_t h, uint32_t x, uint32_t y, unsigned combOp) {
  Bytes d;
  putU32(d, w);
  putU32(d, h);
  putU32(d, x);
  putU32(d, y);
  putU8(d, combOp);
  return d;
}

Bytes genericArithData(const Image &img, int templ, const AT &at, bool tpgdon) {
  Bytes d;
  putU8(d, (templ << 1) | (tpgdon ? 8 : 0));
  int nAT = templ == 0 ? 4 : 1;
  for (int i = 0; i < nAT; ++i) {
    // Offsets are signed bytes, so -3 is stored as 0xFD.
    putU8(d, (uint8_t)at.x[i]);
    putU8(d, (uint8_t)at.y[i]);
  }
  MQEncoder enc;
  // One statistic per possible context: 16, 13 or 10 bits, the width that genericContext gives for
  // the template.
  std::vector<uint8_t> st = stats(templ == 0 ? 16 : templ == 1 ? 13 : 10);
  encodeGeneric(enc, st, img, templ, at, tpgdon);
  append(d, enc.finish());
  return d;
}

Bytes genericMMRData(const Image &img, bool eofb) {
  Bytes d;
  // Bit 0 selects MMR. No adaptive pixels follow, as that coding has none.
  putU8(d, 1);
  append(d, mmrEncode(img, eofb));
  return d;
}

namespace {
// Bits needed to number n symbols: 6 symbols take 3. A lone symbol needs no bits in arithmetic
// coding but still one in Huffman coding.
unsigned codeLen(size_t n, bool huff) {
  if (n <= 1) {
    return huff ? 1 : 0;
  }
  unsigned l = 0;
  while ((size_t(1) << l) < n) {
    ++l;
  }
  return l;
}

// Consecutive symbols of equal height form a class.
std::vector<std::pair<size_t, size_t>> heightClasses(const std::vector<Image> &symbols) {
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t i = 0; i < symbols.size(); ++i) {
    // Heights 5, 5, 5, 7, 7, 3 give the index ranges 0-3, 3-5 and 5-6, ends excluded. Symbols are
    // not sorted, so equal heights that are apart form separate classes.
    if (out.empty() || symbols[out.back().first].h != symbols[i].h) {
      out.push_back({i, i + 1});
    } else {
      out.back().second = i + 1;
    }
  }
  return out;
}
} // namespace

Bytes symbolDictArith(const std::vector<Image> &symbols, int templ, bool retain, bool useContext) {
  Bytes d;
  putU16(d, (templ << 10) | (retain ? 0x200 : 0) | (useContext ? 0x100 : 0));
  AT at = AT::nominal(templ);
  int nAT = templ == 0 ? 4 : 1;
  for (int i = 0; i < nAT; ++i) {
    putU8(d, (uint8_t)at.x[i]);
    putU8(d, (uint8_t)at.y[i]);
  }
  // The two counts are exported and new symbols; they are equal because each symbol defined here
  // is exported.
  putU32(d, (uint32_t)symbols.size());
  putU32(d, (uint32_t)symbols.size());
  MQEncoder enc;
  std::vector<uint8_t> gst = stats(templ == 0 ? 16 : templ == 1 ? 13 : 10);
  std::vector<uint8_t> iadh = stats(9), iadw = stats(9), iaex = stats(9);
  int prevH = 0;
  for (auto [b, e] : heightClasses(symbols)) {
    enc.encodeInt(symbols[b].h - prevH, iadh);
    prevH = symbols[b].h;
    // Width differences start again from 0 in each height class, while the height difference
    // carries on from the class before.
    int prevW = 0;
    for (size_t i = b; i < e; ++i) {
      enc.encodeInt(symbols[i].w - prevW, iadw);
      prevW = symbols[i].w;
      encodeGeneric(enc, gst, symbols[i], templ, at, false);
    }
    // The out-of-band value takes the place of a width and tells a decoder that the class is
    // complete.
    enc.encodeOOB(iadw);
  }
  // Export flags are run lengths that start with symbols not exported: a run of 0, then one run
  // with them all.
  enc.encodeInt(0, iaex);
  enc.encodeInt((int)symbols.size(), iaex);
  append(d, enc.finish());
  return d;
}

Bytes symbolDictHuffman(const std::vector<Image> &symbols, bool mmr) {
  Bytes d;
  putU16(d, 1);
  putU32(d, (uint32_t)symbols.size());
  putU32(d, (uint32_t)symbols.size());
  BitWriter bw;
  int prevH = 0;
  for (auto [b, e] : heightClasses(symbols)) {
    const int h = symbols[b].h;
    // Table D has no value below 1, so heights must rise from class to class or huffEncode aborts.
    // In the same way table B below needs widths that do not shrink within a class.
    huffEncode(bw, HuffTable::D, h - prevH);
    prevH = h;
    int prevW = 0, total = 0;
    for (size_t i = b; i < e; ++i) {
      huffEncode(bw, HuffTable::B, symbols[i].w - prevW);
      prevW = symbols[i].w;
      total += symbols[i].w;
    }
    huffEncodeOOB(bw, HuffTable::B);
    // The Huffman form stores no separate symbol bitmaps: a whole class is drawn side by side into
    // one image, which a decoder cuts up by the widths sent above.
    Image coll(total, h);
    int x = 0;
    for (size_t i = b; i < e; ++i) {
      coll.draw(symbols[i], x, 0, 4);
      x += symbols[i].w;
    }
    if (mmr) {
      Bytes data = mmrEncode(coll, false);
      huffEncode(bw, HuffTable::A, (int)data.size());
      bw.align();
      append(bw.bytes, data);
      // The MMR bytes went into the buffer without passing through put, so the bit count has to
      // catch up here.
      bw.align();
    } else {
      // A size of 0 marks the bitmap as uncompressed.
      huffEncode(bw, HuffTable::A, 0);
      bw.align();
      Bytes raw = coll.filterBytes();
      for (auto &byte : raw) {
        // filterBytes writes set pixels as 0, whereas JBIG2 wants them as 1. Inverting also turns
        // the padding into zeros.
        byte = (uint8_t)~byte;
      }
      append(bw.bytes, raw);
      bw.align();
    }
  }
  huffEncode(bw, HuffTable::A, 0);
  huffEncode(bw, HuffTable::A, (int)symbols.size());
  append(d, bw.bytes);
  return d;
}

namespace {
// Orders a copy of the instances by t and then s, and makes one strip for each distinct t. The
// text coders depend on this order because they send differences between neighbours.
std::vector<std::vector<Instance>> strips(std::vector<Instance> instances) {
  std::stable_sort(instances.begin(), instances.end(),
                   [](const Instance &a, const Instance &b) { return a.t < b.t || (a.t == b.t && a.s < b.s); });
  std::vector<std::vector<Instance>> out;
  for (const Instance &inst : instances) {
    if (out.empty() || out.back().front().t != inst.t) {
      out.push_back({});
    }
    out.back().push_back(inst);
  }
  return out;
}
} // namespace

Bytes textRegionArith(const std::vector<Image> &symbols, const std::vector<Instance> &instances, int combOp,
                      int defPixel) {
  Bytes d;
  // 0x10 makes the top left corner the reference point of each symbol. The strip size bits stay 0,
  // so a strip is one row high and no offset within it is sent.
  putU16(d, 0x10 | (combOp << 7) | (defPixel << 9));
  putU32(d, (uint32_t)instances.size());
  MQEncoder enc;
  std::vector<uint8_t> iadt = stats(9), iafs = stats(9), iads = stats(9);
  unsigned len = codeLen(symbols.size(), false);
  std::vector<uint8_t> iaid = stats(len + 1);
  enc.encodeInt(0, iadt);
  int stripT = 0, firstS = 0;
  for (const auto &strip : strips(instances)) {
    enc.encodeInt(strip.front().t - stripT, iadt);
    stripT = strip.front().t;
    enc.encodeInt(strip.front().s - firstS, iafs);
    firstS = strip.front().s;
    int cur = firstS;
    for (size_t k = 0; k < strip.size(); ++k) {
      enc.encodeIAID(len, strip[k].sym, iaid);
      // A decoder moves on by the symbol's width minus 1 before adding the next difference. A
      // 4-wide symbol at 1 takes cur to 4, so a neighbour at 8 is sent as 4.
      cur += symbols[strip[k].sym].w - 1;
      if (k + 1 == strip.size()) {
        enc.encodeOOB(iads);
      } else {
        enc.encodeInt(strip[k + 1].s - cur, iads);
        cur = strip[k + 1].s;
      }
    }
  }
  append(d, enc.finish());
  return d;
}

Bytes textRegionHuffman(const std::vector<Image> &symbols, const std::vector<Instance> &instances) {
  Bytes d;
  putU16(d, 0x10 | 1);
  // Zero selects the first standard table for each field, which are F, H and K for the values
  // written below.
  putU16(d, 0);
  putU32(d, (uint32_t)instances.size());
  BitWriter bw;
  unsigned len = std::max(1u, codeLen(symbols.size(), true));
  // run-code lengths: only the value len has a code, "0"
  for (unsigned v = 0; v < 35; ++v) {
    bw.put(v == len ? 1 : 0, 4);
  }
  // One 0 bit per symbol gives each of them the code length len. Equal lengths make the canonical
  // code of a symbol its own index, which is why the index is written directly further down.
  for (size_t i = 0; i < symbols.size(); ++i) {
    bw.put(0, 1);
  }
  bw.align();
  // Table K cannot express 0, so the starting position is sent as 1, which a decoder negates to
  // -1. stripT begins there to match, and a first strip at t = 2 is sent as 3.
  huffEncode(bw, HuffTable::K, 1);
  int stripT = -1, firstS = 0;
  for (const auto &strip : strips(instances)) {
    huffEncode(bw, HuffTable::K, strip.front().t - stripT);
    stripT = strip.front().t;
    huffEncode(bw, HuffTable::F, strip.front().s - firstS);
    firstS = strip.front().s;
    int cur = firstS;
    for (size_t k = 0; k < strip.size(); ++k) {
      bw.put(strip[k].sym, len);
      cur += symbols[strip[k].sym].w - 1;
      if (k + 1 == strip.size()) {
        huffEncodeOOB(bw, HuffTable::H);
      } else {
        huffEncode(bw, HuffTable::H, strip[k + 1].s - cur);
        cur = strip[k + 1].s;
      }
    }
  }
  append(d, bw.bytes);
  return d;
}

//------------------------------------------------------------------------
// sample content and whole segments
//------------------------------------------------------------------------

Image repeatedRows(int w, int h, unsigned seed) {
  Image base = Image::shapes(w, h, seed);
  Image img(w, h);
  for (int y = 0; y < h; ++y) {
    // Rows 0 to 2 copy row 0, rows 3 to 5 copy row 3, and so on, so that typical prediction finds
    // rows equal to the one above.
    int src = (y / 3) * 3;
    for (int x = 0; x < w; ++x) {
      img.set(x, y, base.get(x, src));
    }
  }
  return img;
}

// Flips about 4 percent of the pixels, giving a refinement target that is close to its reference
// but not equal.
Image perturbed(const Image &img, unsigned seed) {
  Image out = img;
  Image noise = Image::random(img.w, img.h, seed, 4);
  for (size_t i = 0; i < out.px.size(); ++i) {
    out.px[i] ^= noise.px[i];
  }
  return out;
}

// The last glyph is lower than the two before it. Arithmetic coding accepts the negative height
// step, but symbolDictHuffman needs the glyphs in order of rising height.
std::vector<Image> sampleGlyphs() {
  std::vector<Image> g;
  g.push_back(imageFromText({".XX.", "X..X", "XXXX", "X..X", "X..X"}));
  g.push_back(imageFromText({"XXX.", "X..X", "XXX.", "X..X", "XXX."}));
  g.push_back(imageFromText({".XXX", "X...", "X...", "X...", ".XXX"}));
  g.push_back(imageFromText({"X", "X", "X", "X", "X", "X", "X"}));
  g.push_back(imageFromText({"XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "..X.."}));
  g.push_back(imageFromText({"X.X", ".X.", "X.X"}));
  return g;
}

// Two lines, at t = 2 and t = 12. The second runs through the symbols backwards and repeats symbol
// 0, so it needs a dictionary of at least six symbols.
std::vector<Instance> sampleTextLayout() {
  std::vector<Instance> inst;
  int s = 1;
  for (unsigned k = 0; k < 6; ++k) {
    inst.push_back({k, s, 2});
    s += 7;
  }
  s = 2;
  for (unsigned k : {5u, 4u, 3u, 2u, 1u, 0u, 0u}) {
    inst.push_back({k, s, 12});
    s += 6;
  }
  return inst;
}

std::vector<Image> ditherPatterns(int n) {
  std::vector<Image> p;
  for (int i = 0; i < n; ++i) {
    Image img(4, 4);
    // Pattern 0 is blank, and each later one keeps the pixels of those before it. With n = 4 the
    // patterns take 0, 4, 8 and 12 steps.
    for (int k = 0; k < i * 16 / n; ++k) {
      img.set((k * 5) % 4, (k * 7 / 4) % 4, 1);
    }
    p.push_back(img);
  }
  return p;
}

Bytes refinementRegionData(const Image &target, const Image &ref, int templ, bool tpgron, const int *atx,
                           const int *aty) {
  Bytes d;
  putU8(d, templ | (tpgron ? 2 : 0));
  // Only template 0 has adaptive pixels, so atx and aty are not read for template 1.
  if (templ == 0) {
    putU8(d, (uint8_t)atx[0]);
    putU8(d, (uint8_t)aty[0]);
    putU8(d, (uint8_t)atx[1]);
    putU8(d, (uint8_t)aty[1]);
  }
  MQEncoder enc;
  std::vector<uint8_t> st = stats(templ == 0 ? 13 : 10);
  encodeRefinement(enc, st, target, ref, 0, 0, templ, atx, aty, tpgron);
  append(d, enc.finish());
  return d;
}

Bytes patternDictSegment(uint32_t segNum, const std::vector<Image> &patterns, int templ) {
  const int pw = patterns[0].w, ph = patterns[0].h;
  Bytes d;
  putU8(d, templ << 1);
  putU8(d, pw);
  putU8(d, ph);
  // Stores the largest pattern index, not the count, so the list must not be empty. The patterns
  // must also share the size of the first one.
  putU32(d, (uint32_t)patterns.size() - 1);
  Image coll(pw * (int)patterns.size(), ph);
  for (size_t i = 0; i < patterns.size(); ++i) {
    coll.draw(patterns[i], (int)i * pw, 0, 4);
  }
  AT at;
  // The first adaptive pixel looks one pattern width to the left, at the same spot in the previous
  // pattern, which tends to be similar.
  int ax[4] = {-pw, -3, 2, -2}, ay[4] = {0, -1, -2, -2};
  std::copy(ax, ax + 4, at.x);
  std::copy(ay, ay + 4, at.y);
  MQEncoder enc;
  std::vector<uint8_t> st = stats(templ == 0 ? 16 : templ == 1 ? 13 : 10);
  encodeGeneric(enc, st, coll, templ, at, false);
  append(d, enc.finish());
  return segment(segNum, 16, {}, d);
}

Bytes halftoneSegment(uint32_t segNum, uint32_t dictSeg, const Halftone &ht, int x, int y) {
  const int pw = ht.patterns[0].w, ph = ht.patterns[0].h;
  Bytes d = regionInfo(ht.w, ht.h, x, y, 0);
  putU8(d, (ht.templ << 1) | (ht.skip ? 8 : 0) | (ht.combOp << 4));
  putU32(d, ht.gridW);
  putU32(d, ht.gridH);
  putU32(d, (uint32_t)ht.gridX);
  putU32(d, (uint32_t)ht.gridY);
  putU16(d, ht.stepX);
  putU16(d, ht.stepY);
  Image skip(ht.gridW, ht.gridH);
  for (int m = 0; m < ht.gridH; ++m) {
    for (int n = 0; n < ht.gridW; ++n) {
      int64_t xx = ht.cellX(m, n), yy = ht.cellY(m, n);
      // With skipping on, a cell is marked when its pattern would fall wholly outside the region.
      // A decoder works out the same mask from the grid values, so both must use this exact test.
      if (ht.skip && (xx + pw <= 0 || xx >= ht.w || yy + ph <= 0 || yy >= ht.h)) {
        skip.set(n, m, 1);
      }
    }
  }
  unsigned bpp = 0;
  // Number of bit planes: 5 patterns need 3, and a single pattern needs none.
  while ((1u << bpp) < ht.patterns.size()) {
    ++bpp;
  }
  MQEncoder enc;
  std::vector<uint8_t> st = stats(ht.templ == 0 ? 16 : ht.templ == 1 ? 13 : 10);
  AT at;
  int ax[4] = {ht.templ <= 1 ? 3 : 2, -3, 2, -2}, ay[4] = {-1, -1, -2, -2};
  std::copy(ax, ax + 4, at.x);
  std::copy(ay, ay + 4, at.y);
  // Planes go from the highest bit down and share one encoder and one set of statistics, so
  // neither may be reset between them.
  for (int j = (int)bpp - 1; j >= 0; --j) {
    Image plane(ht.gridW, ht.gridH);
    for (int m = 0; m < ht.gridH; ++m) {
      for (int n = 0; n < ht.gridW; ++n) {
        uint32_t g = ht.gray[(size_t)m * ht.gridW + n];
        // Gray coding: each plane holds its bit XORed with the next higher one. The value 5,
        // binary 101, is sent as 1, 1, 1, and a decoder undoes it from the top plane down.
        int bit = ((g >> j) ^ (g >> (j + 1))) & 1;
        plane.set(n, m, skip.get(n, m) ? 0 : bit);
      }
    }
    encodeGeneric(enc, st, plane, ht.templ, at, false, ht.skip ? &skip : nullptr);
  }
  // With a single pattern there are no planes and nothing was coded. endEmptyData decides whether
  // the encoder's closing bytes are written even so.
  if (bpp > 0 || ht.endEmptyData) {
    append(d, enc.finish());
  }
  return segment(segNum, 22, {dictSeg}, d);
}

} // namespace jbig2w
