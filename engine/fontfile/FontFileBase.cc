/*
 * Holds the bytes of a font program and reads numbers out of them with a range check before each
 * access. The getters go through checkRegion, directly or by way of another getter. A failed read
 * sets the caller's flag to false but a good one never sets it to true, so a caller sets it once,
 * makes several reads and tests it at the end.
 */
#include "fontfile/FontFileBase.h"

#include <cstdio>

#include "util/gfile.h"
#include "util/gmem.h"

FontFileBase::FontFileBase(char *fileA, int lenA, bool freeFileDataA)
    : fileData(reinterpret_cast<unsigned char *>(fileA)), file(fileData), len(lenA < 0 ? 0 : lenA),
      freeFileData(freeFileDataA) {}

FontFileBase::~FontFileBase() {
  if (freeFileData) {
    gfree(fileData);
  }
}

char *FontFileBase::readFile(const char *fileName, int *fileLen) {
  FILE *f = openFile(fileName, "rb");
  if (!f) {
    return nullptr;
  }
  char *buf = nullptr;
  int n = 0;
  if (gfseek(f, 0, SEEK_END) == 0) {
    GFileOffset size = gftell(f);
    // The size limit comes before the cast to int and the allocation, which both rely on it.
    if (size >= 0 && size <= gMaxDataAlloc && gfseek(f, 0, SEEK_SET) == 0) {
      n = static_cast<int>(size);
      // An empty file still gets one byte, so that it returns a buffer with length 0 and not the
      // NULL that means failure.
      buf = static_cast<char *>(gmalloc(n > 0 ? n : 1));
      if (fread(buf, 1, static_cast<size_t>(n), f) != static_cast<size_t>(n)) {
        gfree(buf);
        buf = nullptr;
      }
    }
  }
  fclose(f);
  if (buf) {
    *fileLen = n;
  }
  return buf;
}

bool FontFileBase::checkRegion(long long pos, long long size) const {
  // Subtracting from len avoids the overflow that pos + size could have. With len 10 and pos 8,
  // size 2 passes and 3 fails.
  return pos >= 0 && size >= 0 && pos <= len && size <= len - pos;
}

int FontFileBase::getS8(long long pos, bool *ok) const {
  int x = getU8(pos, ok);
  // 0xFF becomes 255 - 256 = -1; the 0 of a failed read stays 0.
  return x & 0x80 ? x - 0x100 : x;
}

int FontFileBase::getU8(long long pos, bool *ok) const {
  if (!checkRegion(pos, 1)) {
    *ok = false;
    return 0;
  }
  return file[pos];
}

int FontFileBase::getS16BE(long long pos, bool *ok) const {
  int x = getU16BE(pos, ok);
  return x & 0x8000 ? x - 0x10000 : x;
}

int FontFileBase::getU16BE(long long pos, bool *ok) const {
  if (!checkRegion(pos, 2)) {
    *ok = false;
    return 0;
  }
  return (file[pos] << 8) | file[pos + 1];
}

int FontFileBase::getS32BE(long long pos, bool *ok) const { return static_cast<int>(getU32BE(pos, ok)); }

unsigned int FontFileBase::getU32BE(long long pos, bool *ok) const { return getUVarBE(pos, 4, ok); }

unsigned int FontFileBase::getU32LE(long long pos, bool *ok) const {
  if (!checkRegion(pos, 4)) {
    *ok = false;
    return 0;
  }
  return static_cast<unsigned int>(file[pos]) | (static_cast<unsigned int>(file[pos + 1]) << 8) |
         (static_cast<unsigned int>(file[pos + 2]) << 16) | (static_cast<unsigned int>(file[pos + 3]) << 24);
}

unsigned int FontFileBase::getUVarBE(long long pos, int size, bool *ok) const {
  if (size < 1 || size > 4 || !checkRegion(pos, size)) {
    *ok = false;
    return 0;
  }
  unsigned int x = 0;
  for (int i = 0; i < size; ++i) {
    x = (x << 8) + file[pos + i];
  }
  return x;
}
