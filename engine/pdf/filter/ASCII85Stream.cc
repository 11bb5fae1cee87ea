/*
 * Decodes base-85 text into bytes, one group at a time. getChar and lookChar serve b, which
 * decodeGroup refills once index reaches n; if n is still 0 after that, the data has ended.
 * Setting eof stops further reads of the source, but the bytes of a short last group are still
 * served.
 */
#include "pdf/filter/ASCII85Stream.h"

#include <cstdint>

#include "util/GString.h"

namespace {

// PDF white space.
bool isPdfSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '\0'; }

} // namespace

ASCII85Stream::ASCII85Stream(Stream *strA) : DecodeFilter(strA) {}

Stream *ASCII85Stream::copy() { return new ASCII85Stream(str->copy()); }

int ASCII85Stream::getKind() { return strASCII85; }

void ASCII85Stream::reset() {
  str->reset();
  index = n = 0;
  eof = 0;
  resetStatus();
}

int ASCII85Stream::readNonSpace() {
  int ch;
  do {
    ch = str->getChar();
  } while (isPdfSpace(ch));
  return ch;
}

int ASCII85Stream::getChar() {
  int ch = lookChar();
  if (ch != EOF) {
    ++index;
  }
  return ch;
}

int ASCII85Stream::lookChar() {
  if (index >= n) {
    decodeGroup();
  }
  if (index >= n) {
    return EOF;
  }
  return b[index];
}

void ASCII85Stream::decodeGroup() {
  index = n = 0;
  if (eof) {
    return;
  }
  c[0] = readNonSpace();
  if (c[0] == '~' || c[0] == EOF) {
    eof = 1;
    return;
  }
  if (c[0] == 'z') {
    b[0] = b[1] = b[2] = b[3] = 0;
    n = 4;
    return;
  }
  int k = 1;
  for (; k < 5; ++k) {
    c[k] = readNonSpace();
    if (c[k] == '~' || c[k] == EOF) {
      break;
    }
  }
  // The k digits read give k - 1 bytes: "5l~>" stops with k = 2 and yields the one byte 0x41, and
  // a lone last digit yields nothing.
  n = k - 1;
  if (k < 5) {
    // A short final group: pad with the highest digit so its bytes round up.
    for (int i = k; i < 5; ++i) {
      c[i] = 0x21 + 84;
    }
    eof = 1;
  }
  // Five digits of 84 make 4437053124, more than 32 bits hold; the loop below keeps the low 32
  // bits.
  uint64_t t = 0;
  for (int i = 0; i < 5; ++i) {
    t = t * 85 + (uint64_t)(int64_t)(c[i] - 0x21);
  }
  for (int i = 3; i >= 0; --i) {
    b[i] = (int)(t & 0xff);
    t >>= 8;
  }
}

GString *ASCII85Stream::getPSFilter(int psLevel, const char *indent) {
  if (psLevel < 2) {
    return nullptr;
  }
  GString *s = str->getPSFilter(psLevel, indent);
  if (!s) {
    return nullptr;
  }
  s->append(indent)->append("/ASCII85Decode filter\n");
  return s;
}

int ASCII85Stream::isBinary(int /*last*/) { return str->isBinary(0); }
