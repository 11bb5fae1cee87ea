/*
 * Tells what kind of font some data holds from its first bytes and, for CFF data, from the start
 * of the first Top DICT. The three entry points wrap a memory block, a file or a character
 * callback in a reader, pass it to identify and delete it afterwards. identify tries the
 * signatures in turn and leaves OpenType and bare CFF data to identifyOpenType and identifyCFF.
 * Reads beyond the data give -1 or false, so short or damaged input ends in a failed test. The
 * stream reader can't go back before its window, so the tests read mostly forwards.
 */
#include "fontfile/FontFileIdentifier.h"

#include <cstdio>
#include <cstring>

#include "util/gfile.h"

namespace {

// 1025 below the largest int, so that adding the size of a read made here (16 bytes at most) to a
// position can't overflow.
constexpr int maxWindowPos = 0x7fffffff - 1025;

} // namespace

//------------------------------------------------------------------------
// MemZezevo

MemZezevo *MemZezevo::make(const char *bufA, int lenA) { return new MemZezevo(bufA, lenA < 0 ? 0 : lenA); }

bool MemZezevo::inside(int pos, int size) const {
  // The sum is made in 64 bits because pos + size could pass the largest int.
  return pos >= 0 && size >= 0 && static_cast<long long>(pos) + size <= len;
}

int MemZezevo::getByte(int pos) { return inside(pos, 1) ? buf[pos] : -1; }

bool MemZezevo::getU16BE(int pos, int *val) {
  if (!inside(pos, 2)) {
    return false;
  }
  *val = (buf[pos] << 8) | buf[pos + 1];
  return true;
}

bool MemZezevo::getU32BE(int pos, unsigned int *val) { return getUVarBE(pos, 4, val); }

bool MemZezevo::getU32LE(int pos, unsigned int *val) {
  if (!inside(pos, 4)) {
    return false;
  }
  *val = buf[pos] | (buf[pos + 1] << 8) | (buf[pos + 2] << 16) | (static_cast<unsigned int>(buf[pos + 3]) << 24);
  return true;
}

bool MemZezevo::getUVarBE(int pos, int size, unsigned int *val) {
  if (size < 1 || size > 4 || !inside(pos, size)) {
    return false;
  }
  unsigned int x = 0;
  for (int i = 0; i < size; ++i) {
    x = (x << 8) | buf[pos + i];
  }
  *val = x;
  return true;
}

bool MemZezevo::cmp(int pos, const char *s) {
  int n = static_cast<int>(strlen(s));
  // False means either different bytes or too few of them; a caller that must know which has to
  // ask getByte as well.
  return inside(pos, n) && !memcmp(buf + pos, s, static_cast<size_t>(n));
}

//------------------------------------------------------------------------
// WindowZezevo

int WindowZezevo::getByte(int pos) {
  if (!fillBuf(pos, 1)) {
    return -1;
  }
  return buf[pos - bufPos];
}

bool WindowZezevo::getU16BE(int pos, int *val) {
  if (!fillBuf(pos, 2)) {
    return false;
  }
  *val = (buf[pos - bufPos] << 8) | buf[pos - bufPos + 1];
  return true;
}

bool WindowZezevo::getU32BE(int pos, unsigned int *val) { return getUVarBE(pos, 4, val); }

bool WindowZezevo::getU32LE(int pos, unsigned int *val) {
  if (!fillBuf(pos, 4)) {
    return false;
  }
  const unsigned char *p = buf + (pos - bufPos);
  *val = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned int>(p[3]) << 24);
  return true;
}

bool WindowZezevo::getUVarBE(int pos, int size, unsigned int *val) {
  if (size < 1 || size > 4 || !fillBuf(pos, size)) {
    return false;
  }
  unsigned int x = 0;
  for (int i = 0; i < size; ++i) {
    x = (x << 8) | buf[pos - bufPos + i];
  }
  *val = x;
  return true;
}

bool WindowZezevo::cmp(int pos, const char *s) {
  int n = static_cast<int>(strlen(s));
  if (!fillBuf(pos, n)) {
    return false;
  }
  return !memcmp(buf + (pos - bufPos), s, static_cast<size_t>(n));
}

//------------------------------------------------------------------------
// FileZezevo

FileZezevo *FileZezevo::make(const char *fileName) {
  FILE *fA = openFile(fileName, "rb");
  return fA ? new FileZezevo(fA) : nullptr;
}

FileZezevo::~FileZezevo() { fclose(static_cast<FILE *>(f)); }

bool FileZezevo::fillBuf(int pos, int size) {
  if (pos < 0 || size < 0 || size > windowSize || pos > maxWindowPos) {
    return false;
  }
  // Already in the window, so no file access. Otherwise the window is refilled from pos on, which
  // lets the reads that follow closely come from memory.
  if (pos >= bufPos && pos + size <= bufPos + bufLen) {
    return true;
  }
  FILE *file = static_cast<FILE *>(f);
  if (gfseek(file, pos, SEEK_SET) != 0) {
    return false;
  }
  bufPos = pos;
  bufLen = static_cast<int>(fread(buf, 1, windowSize, file));
  // A short read near the end of the file is fine as long as it covers the bytes asked for.
  return bufLen >= size;
}

//------------------------------------------------------------------------
// StreamZezevo

StreamZezevo *StreamZezevo::make(int (*getCharA)(void *data), void *dataA) { return new StreamZezevo(getCharA, dataA); }

bool StreamZezevo::fillBuf(int pos, int size) {
  // A stream can't be rewound, so a position before the window fails even if its bytes were once
  // read.
  if (pos < 0 || size < 0 || size > windowSize || pos > maxWindowPos || pos < bufPos) {
    return false;
  }
  // The window moves only when the request would run past its full size. It then starts at pos,
  // either keeping the bytes already read from there on or, if pos lies beyond them, reading and
  // dropping the bytes between.
  if (pos + size > bufPos + windowSize) {
    if (pos < bufPos + bufLen) {
      // Keep the bytes from pos on.
      int keep = bufPos + bufLen - pos;
      memmove(buf, buf + (pos - bufPos), static_cast<size_t>(keep));
      bufLen = keep;
      bufPos = pos;
    } else {
      // Skip to pos.
      while (streamPos < pos) {
        if (getChar(data) < 0) {
          return false;
        }
        ++streamPos;
      }
      bufPos = pos;
      bufLen = 0;
    }
  }
  // Reads no more than the request needs, so that as little as possible is taken from the caller's
  // stream. Bytes read before the data ends stay in the window.
  while (bufPos + bufLen < pos + size) {
    int c = getChar(data);
    if (c < 0) {
      return false;
    }
    buf[bufLen++] = static_cast<unsigned char>(c);
    ++streamPos;
  }
  return true;
}

//------------------------------------------------------------------------
// FontFileIdentifier

FontFileKind FontFileIdentifier::identifyMem(const char *file, int len) {
  MemZezevo *reader = MemZezevo::make(file, len);
  FontFileKind kind = identify(reader);
  delete reader;
  return kind;
}

FontFileKind FontFileIdentifier::identifyFile(const char *fileName) {
  FileZezevo *reader = FileZezevo::make(fileName);
  if (!reader) {
    return fontFileError;
  }
  FontFileKind kind = identify(reader);
  delete reader;
  return kind;
}

// The bytes examined are used up: the caller's stream is left further on and has to be restarted
// before the font is loaded.
FontFileKind FontFileIdentifier::identifyStream(int (*getChar)(void *data), void *data) {
  StreamZezevo *reader = StreamZezevo::make(getChar, data);
  FontFileKind kind = identify(reader);
  delete reader;
  return kind;
}

FontFileKind FontFileIdentifier::identify(Zezevo *reader) {
  if (reader->cmp(0, "%!PS-AdobeFont-1") || reader->cmp(0, "%!FontType1")) {
    return fontFileType1PFA;
  }
  unsigned int n;
  // A binary segment header: 0x80, type 1, then a little-endian length. The length must cover the
  // signature that follows at byte 6, 16 or 11 characters.
  if (reader->getByte(0) == 0x80 && reader->getByte(1) == 0x01 && reader->getU32LE(2, &n)) {
    if ((n >= 16 && reader->cmp(6, "%!PS-AdobeFont-1")) || (n >= 11 && reader->cmp(6, "%!FontType1"))) {
      return fontFileType1PFB;
    }
  }
  // Has to come before the CFF test that skips a byte, since 00 01 00 00 also has 01 00 at byte 1.
  if ((reader->getByte(0) == 0x00 && reader->getByte(1) == 0x01 && reader->getByte(2) == 0x00 &&
       reader->getByte(3) == 0x00) ||
      reader->cmp(0, "true")) {
    return fontFileTrueType;
  }
  if (reader->cmp(0, "ttcf")) {
    // Only the first font's offset is used; the other two reads just require the header to be
    // there. A first font starting with OTTO is reported as CID without a look at its CFF table.
    unsigned int version, nFonts, offset;
    if (reader->getU32BE(4, &version) && reader->getU32BE(8, &nFonts) && reader->getU32BE(12, &offset) &&
        offset <= 0x7fffffff && reader->cmp(static_cast<int>(offset), "OTTO")) {
      return fontFileOpenTypeCFFCID;
    }
    return fontFileTrueTypeCollection;
  }
  if (reader->cmp(0, "OTTO")) {
    return identifyOpenType(reader);
  }
  if (reader->getByte(0) == 0x01 && reader->getByte(1) == 0x00) {
    return identifyCFF(reader, 0);
  }
  // Accepts CFF data with one extra byte in front of its header.
  if (reader->getByte(1) == 0x01 && reader->getByte(2) == 0x00) {
    return identifyCFF(reader, 1);
  }
  return fontFileUnknown;
}

FontFileKind FontFileIdentifier::identifyOpenType(Zezevo *reader) {
  int nTables;
  if (!reader->getU16BE(4, &nTables)) {
    return fontFileUnknown;
  }
  for (int i = 0; i < nTables; ++i) {
    // Records of 16 bytes follow a 12-byte header, with the table's offset 8 bytes in: record 2
    // starts at 44 and its offset is at 52.
    int rec = 12 + i * 16;
    if (!reader->cmp(rec, "CFF ")) {
      // Tells another table's record, which is skipped, from the end of the data, which stops the
      // search.
      if (reader->getByte(rec) < 0) {
        return fontFileUnknown;
      }
      continue;
    }
    unsigned int offset;
    if (!reader->getU32BE(rec + 8, &offset) || offset > 0x7ffffffe) {
      return fontFileUnknown;
    }
    FontFileKind kind = identifyCFF(reader, static_cast<int>(offset));
    if (kind == fontFileCFF8Bit) {
      return fontFileOpenTypeCFF8Bit;
    }
    if (kind == fontFileCFFCID) {
      return fontFileOpenTypeCFFCID;
    }
    return fontFileUnknown;
  }
  return fontFileUnknown;
}

FontFileKind FontFileIdentifier::identifyCFF(Zezevo *reader, int start) {
  long long s = start;
  if (reader->getByte(start) != 1 || reader->getByte(start + 1) != 0) {
    return fontFileUnknown;
  }
  int hdrSize = reader->getByte(start + 2);
  int offSize0 = reader->getByte(start + 3);
  if (hdrSize < 0 || offSize0 < 1 || offSize0 > 4) {
    return fontFileUnknown;
  }
  long long p = s + hdrSize;
  // Positions are computed in 64 bits from values in the file, so each must pass this before it is
  // cast to int.
  auto fits = [](long long v) { return v >= 0 && v <= maxWindowPos; };

  // Name INDEX.
  int n;
  if (!fits(p) || !reader->getU16BE(static_cast<int>(p), &n)) {
    return fontFileUnknown;
  }
  if (n == 0) {
    p += 2;
  } else {
    int o = reader->getByte(static_cast<int>(p + 2));
    if (o < 1 || o > 4) {
      return fontFileUnknown;
    }
    // An INDEX is a count, an offset size o, n + 1 offsets and the data. The last offset gives the
    // length.
    long long lastPos = p + 3 + static_cast<long long>(n) * o;
    unsigned int last;
    if (!fits(lastPos) || !reader->getUVarBE(static_cast<int>(lastPos), o, &last) || last > 0x7fffffff) {
      return fontFileUnknown;
    }
    // Offsets count from the byte before the data, hence the - 1. With n = 1, o = 1 and last = 9
    // the INDEX takes 3 + 2 + 9 - 1 = 13 bytes.
    p += 3 + (n + 1LL) * o + last - 1;
  }

  // First Top DICT.
  if (!fits(p) || !reader->getU16BE(static_cast<int>(p), &n) || n < 1) {
    return fontFileUnknown;
  }
  int o = reader->getByte(static_cast<int>(p + 2));
  if (o < 1 || o > 4) {
    return fontFileUnknown;
  }
  unsigned int a, b;
  if (!fits(p + 3 + o) || !reader->getUVarBE(static_cast<int>(p + 3), o, &a) ||
      !reader->getUVarBE(static_cast<int>(p + 3 + o), o, &b) || a > 0x7fffffff || b > 0x7fffffff || a > b) {
    return fontFileUnknown;
  }
  // d and e are the start and end of the first DICT. With n = 1, o = 1, a = 1 and b = 20 they are
  // p + 5 and p + 24.
  long long d = p + 3 + (n + 1LL) * o + a - 1;
  long long e = p + 3 + (n + 1LL) * o + b - 1;
  if (d < 0 || d > e || !fits(e)) {
    return fontFileUnknown;
  }

  // Three operands and then ROS (12 30) make it CID-keyed.
  for (int i = 0; i < 3; ++i) {
    if (d >= e) {
      return fontFileCFF8Bit;
    }
    int b0 = reader->getByte(static_cast<int>(d));
    // The first byte of an operand gives its length: 28 means 3 bytes, 29 means 5. Two operands
    // starting with 28 and a single byte 139 move d on by 7. An operator or a real number here
    // means the DICT doesn't open with ROS, so the font is taken as 8-bit.
    if (b0 == 28) {
      d += 3;
    } else if (b0 == 29) {
      d += 5;
    } else if (b0 >= 247 && b0 <= 254) {
      d += 2;
    } else if (b0 >= 32 && b0 <= 246) {
      d += 1;
    } else {
      return fontFileCFF8Bit;
    }
  }
  if (d + 2 <= e && reader->getByte(static_cast<int>(d)) == 12 && reader->getByte(static_cast<int>(d + 1)) == 30) {
    return fontFileCFFCID;
  }
  return fontFileCFF8Bit;
}
