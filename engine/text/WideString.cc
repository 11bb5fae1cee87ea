/*
 * Decodes, encodes, compares, searches and maps text held as PDF text strings, UTF-8 or
 * zero-terminated wide strings. PDF text is first classified by textMark; marked strings go
 * through decodeUTF16 into a vector of int code points, which newWString, appendUTF8 or
 * appendMapped turn into output. Unmarked strings are read in different ways: through
 * PDFDocEncoding for wide strings and maps, as signed bytes for comparison and search, and copied
 * unchanged for UTF-8. No state is kept between calls, and new strings belong to the caller.
 */
#include "text/WideString.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "text/PDFDocEncoding.h"
#include "util/GString.h"

namespace {

constexpr int kReplacement = 0xfffd;
// Negative, so it cannot be confused with a real replacement character passed as lone.
constexpr int kKeepLoneSurrogate = -1;

bool isSurrogate(int c) { return c >= 0xd800 && c <= 0xdfff; }
// For example D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
int combinePair(int high, int low) { return int(combineSurrogates(unsigned(high), unsigned(low))); }

// Byte-order mark of a PDF text string: 0xFEFF, 0xFFFE or 0 for a byte string.
int textMark(const GString *s) {
  // The length test also keeps getChar(1) below inside the string.
  if (!s || s->getLength() < 2) return 0;
  // Plain char may be signed, and 0xFE would then compare as -2, so both bytes are made unsigned
  // first.
  const unsigned char b0 = (unsigned char)s->getChar(0), b1 = (unsigned char)s->getChar(1);
  if (b0 == 0xfe && b1 == 0xff) return 0xfeff;
  if (b0 == 0xff && b1 == 0xfe) return 0xfffe;
  return 0;
}

// UTF-16 units after the mark (a trailing odd byte is ignored), with surrogate
// pairs combined; an unpaired surrogate becomes lone (or stays as it is).
void decodeUTF16(const GString *s, int mark, int lone, std::vector<int> &out) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(s->getCString()) + 2;
  // Callers pass a non-zero mark, so the string has at least two bytes and n cannot be negative.
  // With 7 bytes, n is 2.
  const int n = (s->getLength() - 2) / 2;
  out.reserve(out.size() + size_t(n));
  auto unit = [&](int i) { return mark == 0xfeff ? (p[2 * i] << 8 | p[2 * i + 1]) : (p[2 * i + 1] << 8 | p[2 * i]); };
  for (int i = 0; i < n; ++i) {
    const int u = unit(i);
    // The bound on i + 1 comes before the read of the next unit. A high half at the very end falls
    // through to the lone surrogate case.
    if (isHighSurrogate(u) && i + 1 < n && isLowSurrogate(unit(i + 1))) {
      out.push_back(combinePair(u, unit(i + 1)));
      // Steps over the low half, which would otherwise come out again as a lone surrogate.
      ++i;
    } else if (isSurrogate(u) && lone != kKeepLoneSurrogate) {
      out.push_back(lone);
    } else {
      out.push_back(u);
    }
  }
}

// Characters of a PDF text string as the comparisons see them: UTF-16 code
// points by the mark, or bytes as signed 8-bit values.
void rawPDFChars(const GString *s, std::vector<int> &out) {
  if (!s) return;
  const int mark = textMark(s);
  if (mark) {
    decodeUTF16(s, mark, kKeepLoneSurrogate, out);
    return;
  }
  // Bytes 0x80 to 0xFF become -128 to -1, so in comparisons they sort before ASCII.
  for (int i = 0; i < s->getLength(); ++i) out.push_back((signed char)s->getChar(i));
}

// Characters of a PDF text string as a reader sees them, line ends made LF.
void decodePDFText(const GString *s, std::vector<int> &out) {
  if (!s || s->getLength() == 0) return;
  // Decoding goes to a temporary vector first because folding line ends has to look one character
  // ahead, whatever the source encoding was.
  std::vector<int> chars;
  const int mark = textMark(s);
  if (mark) {
    decodeUTF16(s, mark, kKeepLoneSurrogate, chars);
  } else {
    chars.reserve(size_t(s->getLength()));
    for (int i = 0; i < s->getLength(); ++i) {
      const unsigned char b = (unsigned char)s->getChar(i);
      const unsigned int u = PDFDocEncodingToUnicode(b);
      // The three undefined codes keep their byte value rather than becoming a
      // 0 that would cut the text short.
      chars.push_back(u || !b ? int(u) : int(b));
    }
  }
  out.reserve(out.size() + chars.size());
  for (size_t i = 0; i < chars.size(); ++i) {
    if (chars[i] == '\r') {
      out.push_back('\n');
      // CR LF counts as one line end, so CR LF CR gives two LFs, not three.
      if (i + 1 < chars.size() && chars[i + 1] == '\n') ++i;
    } else {
      out.push_back(chars[i]);
    }
  }
}

bool isContinuation(unsigned char b) { return b >= 0x80 && b <= 0xbf; }

// One character of NUL-terminated UTF-8 text at p (not at its end); advances p.
// Malformed bytes come out one by one as their own values.
int decodeUTF8(const unsigned char *&p) {
  const unsigned char b = p[0];
  // The tests run left to right, and the terminating 0 is not a continuation byte, so a sequence
  // cut short by the end of the text stops the check before anything past the 0 is read.
  if (b >= 0xc0 && b <= 0xdf && isContinuation(p[1])) {
    // The mask drops the lead byte's marker bits: C3 A9 gives 0x30C0 + 0x29 = 0x30E9, and & 0x7ff
    // leaves 0xE9.
    const int c = ((b << 6) + (p[1] - 0x80)) & 0x7ff;
    p += 2;
    return c;
  }
  if (b >= 0xe0 && b <= 0xef && isContinuation(p[1]) && isContinuation(p[2])) {
    const int c = ((b & 0x0f) << 12) | ((p[1] & 0x3f) << 6) | (p[2] & 0x3f);
    p += 3;
    return c;
  }
  if (b >= 0xf0 && b <= 0xf4 && isContinuation(p[1]) && isContinuation(p[2]) && isContinuation(p[3])) {
    const int c = ((b & 0x07) << 18) | ((p[1] & 0x3f) << 12) | ((p[2] & 0x3f) << 6) | (p[3] & 0x3f);
    // Lead bytes F0 and F4 can still form values outside the four-byte range. F0 80 80 80 gives 0,
    // is refused here, and its first byte comes out alone as 0xF0.
    if (c >= 0x10000 && c <= 0x10ffff) {
      p += 4;
      return c;
    }
  }
  // Advancing by one byte even on malformed input is what makes the callers' loops end.
  ++p;
  return b;
}

void appendUTF8(GString *s, int c) {
  char buf[4];
  if (c < 0x80) {
    s->append(char(c)); // negative values too: their low 8 bits
  } else if (c < 0x800) {
    // U+00E9 splits into 3 and 0x29, written as C3 A9.
    buf[0] = char(0xc0 | (c >> 6));
    buf[1] = char(0x80 | (c & 0x3f));
    s->append(buf, 2);
  } else if (c < 0x10000 && !isSurrogate(c)) {
    // U+20AC splits into 2, 2 and 0x2C, written as E2 82 AC.
    buf[0] = char(0xe0 | (c >> 12));
    buf[1] = char(0x80 | ((c >> 6) & 0x3f));
    buf[2] = char(0x80 | (c & 0x3f));
    s->append(buf, 3);
  } else if (c >= 0x10000 && c <= 0x10ffff) {
    buf[0] = char(0xf0 | (c >> 18));
    buf[1] = char(0x80 | ((c >> 12) & 0x3f));
    buf[2] = char(0x80 | ((c >> 6) & 0x3f));
    buf[3] = char(0x80 | (c & 0x3f));
    s->append(buf, 4);
  } else {
    // U+FFFD itself takes the three-byte branch, so the recursion is one level deep.
    appendUTF8(s, kReplacement); // an unpaired surrogate or no character at all
  }
}

// Code points of n wide characters: pairs combined, unpaired surrogates
// replaced.
std::vector<int> wideCodePoints(const wchar_t *text, int n) {
  std::vector<int> out;
  if (!text || n <= 0) return out;
  out.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    const int c = int(text[i]);
    if (isHighSurrogate(c) && i + 1 < n && isLowSurrogate(int(text[i + 1]))) {
      out.push_back(combinePair(c, int(text[i + 1])));
      ++i;
    } else {
      out.push_back(isSurrogate(c) ? kReplacement : c);
    }
  }
  return out;
}

// The caller frees the result with array delete. A 0 among chars is copied too, and a reader that
// stops at the first 0 sees a shorter string.
wchar_t *newWString(const std::vector<int> &chars) {
  wchar_t *w = new wchar_t[chars.size() + 1];
  for (size_t i = 0; i < chars.size(); ++i) w[i] = wchar_t(chars[i]);
  w[chars.size()] = 0;
  return w;
}

// Shared end of both map functions. It appends to out, making a new string if there is none, and
// without a map returns it with nothing added.
GString *appendMapped(wstring_detail::MapFunc fn, void *map, const std::vector<int> &chars, int escape, GString *out) {
  if (!out) out = new GString();
  if (!map) return out;
  char buf[8];
  for (int c : chars) {
    if (escape) {
      // Covers control characters, the space itself and negative values, so none of them reaches
      // the map when escaping.
      if (c < 33) c = ' ';
      const char *entity = nullptr;
      switch (c) {
      case '"': entity = "&quot;"; break;
      case '&': entity = "&amp;"; break;
      case '\'': entity = "&apos;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      default: break;
      }
      // Entities are appended as ASCII directly and bypass the map.
      if (entity) {
        out->append(entity);
        continue;
      }
    }
    // The map is told of 5 bytes although buf holds 8, and the append below is capped at the same
    // 5, so a larger return value cannot read past buf. A result of 0 or less drops the character.
    const int n = fn(map, (unsigned int)c, buf, 5);
    if (n > 0) out->append(buf, n < 5 ? n : 5);
  }
  return out;
}

} // namespace

// ---- wide-string functions ----

int my_wcslen(const wchar_t *s) {
  if (!s) return 0;
  int n = 0;
  while (s[n]) ++n;
  return n;
}

// A 0 in src does not end the copy, so src must have min(n, dstSize) readable characters.
wchar_t *my_wcsncpy(wchar_t *dst, unsigned long dstSize, const wchar_t *src, unsigned long n) {
  const unsigned long k = n < dstSize ? n : dstSize;
  for (unsigned long i = 0; i < k; ++i) dst[i] = src[i];
  if (k < dstSize) dst[k] = 0;
  return dst;
}

wchar_t *my_wcsupr(wchar_t *s) {
  if (!s) return s;
  // Only ASCII a to z change; accented letters stay as they are.
  for (wchar_t *p = s; *p; ++p)
    if (*p >= L'a' && *p <= L'z') *p = wchar_t(*p - L'a' + L'A');
  return s;
}

wchar_t *my_wcsstr(const wchar_t *s, const wchar_t *sub) {
  // Tested before sub, so an empty s gives null even when sub is empty too.
  if (!s || !*s) return nullptr;
  if (!sub || !*sub) return const_cast<wchar_t *>(s);
  for (const wchar_t *p = s; *p; ++p) {
    // The match cannot run past the end of s, because its final 0 differs from any remaining
    // character of sub.
    int i = 0;
    while (sub[i] && p[i] == sub[i]) ++i;
    if (!sub[i]) return const_cast<wchar_t *>(p);
  }
  return nullptr;
}

// Unlike wcschr, a search for 0 gives null, since the loop ends at the terminator before comparing
// it.
wchar_t *my_wcschr(const wchar_t *s, wchar_t c) {
  if (!s) return nullptr;
  for (; *s; ++s)
    if (*s == c) return const_cast<wchar_t *>(s);
  return nullptr;
}

// Both strings must be non-null when n is above 0. Characters are compared as signed ints.
int my_wcsncmp(const wchar_t *a, const wchar_t *b, unsigned long n) {
  for (unsigned long i = 0; i < n; ++i) {
    if (a[i] != b[i]) return int(a[i]) < int(b[i]) ? -1 : 1;
    if (!a[i]) return 0;
  }
  return 0;
}

int my_wcscmp(const wchar_t *a, const wchar_t *b) {
  for (int i = 0;; ++i) {
    if (a[i] != b[i]) return int(a[i]) < int(b[i]) ? -1 : 1;
    if (!a[i]) return 0;
  }
}

// Reads an optional minus and then digits up to the first other character, so "-12ab" gives -12.
// Leading spaces or a plus sign give 0.
int my_wtoi(const wchar_t *s) {
  if (!s) return 0;
  bool neg = false;
  if (*s == L'-') {
    neg = true;
    ++s;
  }
  unsigned int v = 0; // wraps on overflow
  for (; *s >= L'0' && *s <= L'9'; ++s) v = v * 10 + unsigned(*s - L'0');
  // Negating while unsigned keeps the lowest int exact: for "-2147483648" v is 0x80000000 and so
  // is 0u - v.
  return int(neg ? 0u - v : v);
}

double my_wtof(const wchar_t *s) {
  if (!s) return 0;
  bool neg = false;
  if (*s == L'-') {
    neg = true;
    ++s;
  }
  double v = 0;
  for (; *s >= L'0' && *s <= L'9'; ++s) v = v * 10 + (*s - L'0');
  if (*s == L'.') {
    ++s;
    double scale = 0.1;
    for (int digits = 0; *s >= L'0' && *s <= L'9'; ++s, ++digits) {
      // Fraction digits after the ninth are stepped over without changing the value.
      if (digits < 9) {
        v += (*s - L'0') * scale;
        scale *= 0.1;
      }
    }
  }
  return neg ? -v : v;
}

// There is no 0x prefix handling: "-1F;" gives -31 and returns the place of the semicolon, while
// "0x1F" gives 0 and returns the place of the x.
const wchar_t *my_wscanx(const wchar_t *s, int *value) {
  if (!s) {
    if (value) *value = 0;
    return s;
  }
  bool neg = false;
  if (*s == L'-') {
    neg = true;
    ++s;
  }
  unsigned int v = 0;
  for (;; ++s) {
    int d;
    if (*s >= L'0' && *s <= L'9') d = *s - L'0';
    else if (*s >= L'A' && *s <= L'F') d = *s - L'A' + 10;
    else if (*s >= L'a' && *s <= L'f') d = *s - L'a' + 10;
    else break;
    v = v * 16 + unsigned(d);
  }
  if (value) *value = int(neg ? 0u - v : v);
  return s;
}

// ---- conversions ----

GString *WStrToPDFStr(const wchar_t *text, const char *encName) {
  const int n = my_wcslen(text);
  if (n == 0) return new GString();
  // The name "PDFDOC" forces single bytes even if some characters have no code, and those are then
  // left out below. Any other name selects UTF-16, and no name lets the text decide.
  const bool pdfDoc = encName ? strcmp(encName, "PDFDOC") == 0 : isPDFDocString(text, n);
  GString *out = new GString();
  if (pdfDoc) {
    char b;
    for (int i = 0; i < n; ++i)
      if (text[i] >= 0 && mapPDFDoc((unsigned int)text[i], &b, 1) == 1) out->append(b);
    return out;
  }
  // Every other encoding of a text string is UTF-16BE with its mark.
  out->append("\xfe\xff", 2);
  for (int i = 0; i < n; ++i) {
    const int c = int(text[i]);
    if (c < 0 || c > 0x10ffff) continue; // no character: cannot be encoded
    // 0x1F600 leaves v = 0xF600, giving D83D and DE00. Lone surrogates are below 0x10000 and are
    // written as single units by the other branch.
    if (c >= 0x10000) {
      const int v = c - 0x10000;
      const int hi = 0xd800 | (v >> 10), lo = 0xdc00 | (v & 0x3ff);
      const char units[4] = {char(hi >> 8), char(hi & 0xff), char(lo >> 8), char(lo & 0xff)};
      out->append(units, 4);
    } else {
      const char unit[2] = {char(c >> 8), char(c & 0xff)};
      out->append(unit, 2);
    }
  }
  return out;
}

// The whole string is decoded even when buf is small, so a result of bufSize or more means that
// buf has no terminating 0. A buffer for everything needs the count plus one.
int PDFStrToWStr(const GString *str, wchar_t *buf, int bufSize) {
  std::vector<int> chars;
  decodePDFText(str, chars);
  const int count = int(chars.size());
  if (buf && bufSize > 0) {
    const int k = count < bufSize ? count : bufSize;
    for (int i = 0; i < k; ++i) buf[i] = wchar_t(chars[i]);
    if (k < bufSize) buf[k] = 0;
  }
  return count;
}

wchar_t *PDFStrToWStr(const GString *str) {
  std::vector<int> chars;
  decodePDFText(str, chars);
  return newWString(chars);
}

// A non-const pointer selects this overload, so str must not be used after the call.
wchar_t *PDFStrToWStr(GString *str) {
  // The cast picks the const overload; without it this function would call itself.
  wchar_t *w = PDFStrToWStr(static_cast<const GString *>(str));
  delete str;
  return w;
}

int UTF8StrToWStr(const char *utf8, wchar_t *buf, int bufSize) {
  if (!utf8) {
    if (buf && bufSize > 0) buf[0] = 0;
    return 0;
  }
  const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8);
  int count = 0;
  while (*p) {
    const int c = decodeUTF8(p);
    // Characters beyond bufSize are still decoded and counted, so the result is the full length.
    if (bufSize > 0 && buf && count < bufSize) buf[count] = wchar_t(c);
    ++count;
  }
  if (bufSize > 0 && buf && count < bufSize) buf[count] = 0;
  return count;
}

// Null input gives a new empty string, not null.
wchar_t *UTF8StrToWStr(const char *utf8) {
  std::vector<int> chars;
  if (utf8) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8);
    while (*p) chars.push_back(decodeUTF8(p));
  }
  return newWString(chars);
}

GString *WStrToUTF8Str(const wchar_t *text) {
  GString *out = new GString();
  for (int c : wideCodePoints(text, my_wcslen(text))) appendUTF8(out, c);
  return out;
}

// The bytes are passed on as they stand; no re-encoding takes place.
GString *StrToUTF8(const char *s) { return new GString(s); }

GString *PDFStrToUTF8Str(const GString *str) {
  if (!str) return new GString();
  const int mark = textMark(str);
  if (!mark) return new GString(str->getCString(), str->getLength());
  std::vector<int> chars;
  decodeUTF16(str, mark, kReplacement, chars);
  GString *out = new GString();
  for (int c : chars) appendUTF8(out, c);
  return out;
}

// Null counts as empty. The first differing character decides with 1 or -1, but when one string
// ends first the result is a byte difference: "ab" against "a" gives 98.
int CompareUTF8Str(const char *a, const char *b) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(a ? a : "");
  const unsigned char *q = reinterpret_cast<const unsigned char *>(b ? b : "");
  while (*p && *q) {
    const int ca = decodeUTF8(p), cb = decodeUTF8(q);
    if (ca != cb) return ca > cb ? 1 : -1;
  }
  return int((signed char)*p) - int((signed char)*q);
}

GString *GetCurrentTimeString() {
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  // The zone's own offset, summer time included.
  const long offset = local.tm_gmtoff;
  // The sign is printed separately, so hours and minutes come from the absolute value: -12600
  // seconds gives a minus, 03 and 30.
  const long absOffset = offset < 0 ? -offset : offset;
  return GString::format("D:{0:04d}{1:02d}{2:02d}{3:02d}{4:02d}{5:02d}{6:c}{7:02d}'{8:02d}'", local.tm_year + 1900,
                         local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                         offset > 0 ? '+' : '-', int(absOffset / 3600), int((absOffset % 3600) / 60));
}

// Null text counts as empty, and a string that is a prefix of the other sorts first. Testing the
// end of text first lets one check settle both equality and the prefix case.
int ComparePDFStr(const wchar_t *text, const GString *pdfStr) {
  std::vector<int> chars;
  rawPDFChars(pdfStr, chars);
  const size_t n = size_t(my_wcslen(text));
  for (size_t i = 0;; ++i) {
    if (i == n) return i == chars.size() ? 0 : -1;
    if (i == chars.size()) return 1;
    if (int(text[i]) != chars[i]) return int(text[i]) > chars[i] ? 1 : -1;
  }
}

int ComparePDFStrs(const GString *a, const GString *b) {
  std::vector<int> ca, cb;
  rawPDFChars(a, ca);
  rawPDFChars(b, cb);
  // Equality is settled first because the ordering test below only tells less from not less.
  if (ca == cb) return 0;
  return std::lexicographical_compare(ca.begin(), ca.end(), cb.begin(), cb.end()) ? -1 : 1;
}

// The result counts characters, not bytes: the mark is not included and a surrogate pair counts as
// one.
int FindPDFStr(const GString *pdfStr, const wchar_t *text) {
  const size_t m = size_t(my_wcslen(text));
  if (m == 0) return -1;
  std::vector<int> chars;
  rawPDFChars(pdfStr, chars);
  // Written as a sum because chars.size() - m would wrap around when text is longer than the
  // string.
  for (size_t i = 0; i + m <= chars.size(); ++i) {
    size_t j = 0;
    while (j < m && chars[i + j] == int(text[j])) ++j;
    if (j == m) return int(i);
  }
  return -1;
}

namespace wstring_detail {

GString *mapPDFText(MapFunc fn, void *map, const GString *pdfStr, int escape, GString *out) {
  std::vector<int> chars;
  if (pdfStr) {
    const int mark = textMark(pdfStr);
    if (mark) {
      if (pdfStr->getLength() >= 4) decodeUTF16(pdfStr, mark, kReplacement, chars);
    } else {
      // Undefined codes reach the map as 0 here, whereas decodePDFText keeps their byte value.
      for (int i = 0; i < pdfStr->getLength(); ++i)
        chars.push_back(int(PDFDocEncodingToUnicode((unsigned char)pdfStr->getChar(i))));
    }
  }
  return appendMapped(fn, map, chars, escape, out);
}

// The length is given by n, so text needs no terminator and zeros inside it are passed on.
GString *mapWideText(MapFunc fn, void *map, const wchar_t *text, int n, int escape, GString *out) {
  return appendMapped(fn, map, wideCodePoints(text, n), escape, out);
}

} // namespace wstring_detail
