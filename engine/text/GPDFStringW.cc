/*
 * Reads a GString as 16-bit units when it opens with a byte order mark, and as single bytes
 * otherwise. Indexes and lengths count characters after the mark, and getChar gives 0 past the
 * end, which cmp relies on to stop.
 */
#include "text/GPDFStringW.h"

#include "util/GString.h"

GPDFStringW::GPDFStringW(GString *strA) : mark(0), str(strA) {
  if (str && str->getLength() >= 2) {
    const unsigned char b0 = (unsigned char)str->getChar(0), b1 = (unsigned char)str->getChar(1);
    if (b0 == 0xfe && b1 == 0xff) mark = 0xfeff;
    else if (b0 == 0xff && b1 == 0xfe) mark = 0xfffe;
  }
}

int GPDFStringW::getLength() const {
  if (!str) return 0;
  // An odd last byte is dropped: 7 bytes with a mark give 2 characters.
  return mark ? (str->getLength() - 2) / 2 : str->getLength();
}

int GPDFStringW::getChar(int i) const {
  if (!str || i < 0) return 0;
  if (!mark) return i < str->getLength() ? int((signed char)str->getChar(i)) : 0;
  // Both bytes of the unit must exist; computed in 64 bits so a huge index cannot wrap.
  const long long pos = 2 + 2LL * i;
  if (pos + 1 >= str->getLength()) return 0;
  const unsigned char a = (unsigned char)str->getChar(int(pos));
  const unsigned char b = (unsigned char)str->getChar(int(pos + 1));
  // Bytes 20 AC give 0x20AC after FE FF, and 0xAC20 after FF FE.
  return mark == 0xfeff ? (a << 8 | b) : (b << 8 | a);
}

int GPDFStringW::cmp(GPDFStringW *other) const {
  for (int i = 0;; ++i) {
    const int a = getChar(i), b = other->getChar(i);
    if (a != b) return a < b ? -1 : 1;
    // Zero on both sides means both ended, or both hold a zero character here; nothing beyond it
    // is compared.
    if (!a) return 0;
  }
}

int GPDFStringW::cmp(GString *other) const {
  GPDFStringW view(other);
  return cmp(&view);
}

int GPDFStringW::find(GPDFStringW *key) const {
  const int n = getLength(), m = key->getLength();
  if (m <= 0) return -1;
  for (int i = 0; i + m <= n; ++i) {
    int j = 0;
    while (j < m && getChar(i + j) == key->getChar(j)) ++j;
    if (j == m) return i;
  }
  return -1;
}

int GPDFStringW::find(GString *key) const {
  GPDFStringW view(key);
  return find(&view);
}
