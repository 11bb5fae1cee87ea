/*
 * Holds counted byte strings and a small format language that builds them. Text may contain null
 * bytes, so length decides where it ends, yet a terminator is kept after the last byte for C
 * callers. Growing edits follow one order: resize makes room while length still describes the old
 * contents, then the bytes are copied, then length and terminator are set. Capacity is derived
 * from length through bufferSize instead of being stored. The format calls meet in appendfv, which
 * reads arguments into tagged records, writes digits into a local buffer and pads the result.
 */
#include "util/GString.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>

#include "util/gmem.h"

namespace {

// Largest rounding unit for buffers. Length checks hold this much back from INT_MAX so that
// rounding up still fits an int.
constexpr int maxStep = 0x100000;

// Argument kinds of the format language.
enum ArgKind {
  argInt,
  argUInt,
  argLong,
  argULong,
  argLongLong,
  argULongLong,
  argDouble,
  argChar,
  argString,
  argGString,
  argWidth
};

// Ties a directive's spelling to the type fetched from the argument list; base matters only for
// integers.
struct FormatType {
  const char *name;
  ArgKind kind;
  int base;
};

// Matched by prefix in this order.
const FormatType formatTypes[] = {
    {"d", argInt, 10},          {"x", argInt, 16},          {"o", argInt, 8},          {"b", argInt, 2},
    {"ud", argUInt, 10},        {"ux", argUInt, 16},        {"uo", argUInt, 8},        {"ub", argUInt, 2},
    {"ld", argLong, 10},        {"lx", argLong, 16},        {"lo", argLong, 8},        {"lb", argLong, 2},
    {"uld", argULong, 10},      {"ulx", argULong, 16},      {"ulo", argULong, 8},      {"ulb", argULong, 2},
    {"lld", argLongLong, 10},   {"llx", argLongLong, 16},   {"llo", argLongLong, 8},   {"llb", argLongLong, 2},
    {"ulld", argULongLong, 10}, {"ullx", argULongLong, 16}, {"ullo", argULongLong, 8}, {"ullb", argULongLong, 2},
    {"f", argDouble, 10},       {"g", argDouble, 10},       {"c", argChar, 10},        {"s", argString, 10},
    {"t", argGString, 10},      {"w", argWidth, 10},
};

// kind tells which member is set: i for signed integers, characters and widths, u for unsigned, f
// for doubles, p for both string kinds.
struct FormatArg {
  ArgKind kind;
  union {
    long long i;
    unsigned long long u;
    double f;
    const void *p;
  };
};

bool isSigned(ArgKind k) { return k == argInt || k == argLong || k == argLongLong || k == argChar || k == argWidth; }
bool isUnsigned(ArgKind k) { return k == argUInt || k == argULong || k == argULongLong; }
bool isPointer(ArgKind k) { return k == argString || k == argGString; }

// va_arg must name the type after promotion, so a char is fetched as an int. The reference makes
// the caller's position move on.
FormatArg readArg(ArgKind kind, va_list &args) {
  FormatArg a;
  a.kind = kind;
  switch (kind) {
  case argInt:
  case argChar:
  case argWidth: a.i = va_arg(args, int); break;
  case argUInt: a.u = va_arg(args, unsigned int); break;
  case argLong: a.i = va_arg(args, long); break;
  case argULong: a.u = va_arg(args, unsigned long); break;
  case argLongLong: a.i = va_arg(args, long long); break;
  case argULongLong: a.u = va_arg(args, unsigned long long); break;
  case argDouble: a.f = va_arg(args, double); break;
  case argString: a.p = va_arg(args, const char *); break;
  case argGString: a.p = va_arg(args, GString *); break;
  }
  return a;
}

// A reused argument is read with the kind it was stored as; a pointer is
// never made out of a number or the other way round.
long long argAsSigned(const FormatArg &a) {
  if (isSigned(a.kind)) return a.i;
  if (isUnsigned(a.kind)) return static_cast<long long>(a.u);
  if (a.kind == argDouble) {
    // The bound lies just below 2^63, about 9.22e18. Casting a larger, infinite or NaN double
    // would be undefined, so those give 0.
    return std::isfinite(a.f) && std::fabs(a.f) < 9.2e18 ? static_cast<long long>(a.f) : 0;
  }
  return 0;
}
unsigned long long argAsUnsigned(const FormatArg &a) {
  if (isUnsigned(a.kind)) return a.u;
  return static_cast<unsigned long long>(argAsSigned(a));
}
double argAsDouble(const FormatArg &a) {
  if (a.kind == argDouble) return a.f;
  if (isUnsigned(a.kind)) return static_cast<double>(a.u);
  return static_cast<double>(argAsSigned(a));
}
const void *argAsPointer(const FormatArg &a) { return isPointer(a.kind) ? a.p : nullptr; }

// Reads a run of decimal digits; overflow gives -1.
int readNumber(const char *&p) {
  long long v = 0;
  bool overflow = false;
  while (*p >= '0' && *p <= '9') {
    // After an overflow the digits are still skipped, so p ends past the run, but v stops growing
    // before it could overflow too.
    if (!overflow) {
      v = v * 10 + (*p - '0');
      if (v > INT_MAX) overflow = true;
    }
    ++p;
  }
  return overflow ? -1 : static_cast<int>(v);
}

// The last decimal digit of the integer v, whose tenth is q. Far beyond
// 2^53 the difference is rounding noise of any size, and with an infinite
// v it is no number: it is clamped before it becomes an int.
int lastDigit(double v, double q) {
  const double d = std::floor(v - 10 * q + 0.5);
  if (!(d >= 0)) return 0;
  return d > 9 ? 9 : static_cast<int>(d);
}

} // namespace

// Takes the smallest power of two from 8 up that reaches len, capped at maxStep, and returns its
// first multiple above len. The result exceeds len, which leaves room for the terminator: 7 gives
// 8, 8 gives 16 and 20 gives 32.
int GString::bufferSize(int len) {
  int step = 8;
  while (step < len && step < maxStep) {
    step <<= 1;
  }
  long long size = (static_cast<long long>(len) + step) / step * step;
  if (size > INT_MAX) {
    gMemError("Bogus memory allocation size");
  }
  return static_cast<int>(size);
}

// Changes only the buffer. length must still be the old one on entry, as it tells the present
// capacity, and the caller sets length and terminator afterwards.
void GString::resize(int newLength) {
  if (newLength < 0) {
    gMemError("Bogus memory allocation size");
  }
  if (!s) {
    s = static_cast<char *>(gmalloc(bufferSize(newLength)));
  } else if (bufferSize(newLength) != bufferSize(length)) {
    char *s1 = static_cast<char *>(gmalloc(bufferSize(newLength)));
    int keep = newLength < length ? newLength : length;
    memcpy(s1, s, static_cast<size_t>(keep));
    gfree(s);
    s = s1;
  }
}

GString::GString() : length(0), s(nullptr) {
  resize(0);
  s[0] = '\0';
}

GString::GString(const char *sA) : length(0), s(nullptr) {
  size_t n = sA ? strlen(sA) : 0;
  if (n > static_cast<size_t>(INT_MAX) - maxStep) {
    gMemError("Bogus memory allocation size");
  }
  resize(static_cast<int>(n));
  length = static_cast<int>(n);
  if (n) memcpy(s, sA, n);
  s[length] = '\0';
}

GString::GString(const char *sA, int lengthA) : length(0), s(nullptr) {
  resize(lengthA);
  length = lengthA;
  if (lengthA) memcpy(s, sA, static_cast<size_t>(lengthA));
  s[length] = '\0';
}

// idx and lengthA must describe a range within str, as the bytes are copied straight from its
// buffer.
GString::GString(GString *str, int idx, int lengthA) : length(0), s(nullptr) {
  resize(lengthA);
  length = lengthA;
  if (lengthA) memcpy(s, str->s + idx, static_cast<size_t>(lengthA));
  s[length] = '\0';
}

GString::GString(GString *str) : GString(str->s, str->length) {}

GString::GString(GString *str1, GString *str2) : length(0), s(nullptr) {
  // Summed in 64 bits, because two int lengths can exceed INT_MAX together.
  long long total = static_cast<long long>(str1->length) + str2->length;
  if (total > INT_MAX - maxStep) {
    gMemError("Bogus memory allocation size");
  }
  resize(static_cast<int>(total));
  length = static_cast<int>(total);
  memcpy(s, str1->s, static_cast<size_t>(str1->length));
  memcpy(s + str1->length, str2->s, static_cast<size_t>(str2->length));
  s[length] = '\0';
}

// Puts a byte order mark first, by which isUCS2, isUCS2LE and isUTF8 recognise the encoding. Null
// or empty input gives an empty string without a mark.
GString::GString(const wchar_t *ws, UnicodeEncoding enc) : length(0), s(nullptr) {
  resize(0);
  s[0] = '\0';
  if (!ws || !*ws) {
    return;
  }
  if (enc == ucs2LE) {
    append("\xff\xfe", 2);
  } else if (enc == utf8) {
    append("\xef\xbb\xbf", 3);
  } else {
    append("\xfe\xff", 2);
  }
  for (const wchar_t *p = ws; *p; ++p) {
    unsigned long c = static_cast<unsigned long>(*p);
    if (enc == utf8) {
      if (c < 0x80) {
        append(static_cast<char>(c));
      } else if (c < 0x800) {
        append(static_cast<char>(0xc0 | (c >> 6)));
        append(static_cast<char>(0x80 | (c & 0x3f)));
      } else if (c < 0x10000) {
        // The top four bits go first, then six and six: 0x20ac becomes e2 82 ac.
        append(static_cast<char>(0xe0 | (c >> 12)));
        append(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        append(static_cast<char>(0x80 | (c & 0x3f)));
      } else if (c <= 0x10ffff) {
        append(static_cast<char>(0xf0 | (c >> 18)));
        append(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
        append(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        append(static_cast<char>(0x80 | (c & 0x3f)));
      }
    } else if (c <= 0xffff) {
      // Two bytes hold values up to 0xffff; the encodings handled here differ only in byte order.
      char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xff);
      if (enc == ucs2LE) {
        append(lo);
        append(hi);
      } else {
        append(hi);
        append(lo);
      }
    }
  }
}

GString::~GString() { gfree(s); }

GString *GString::fromInt(int x) {
  char buf[65];
  const char *p;
  int len;
  formatInt(x, buf, sizeof(buf), false, 0, 10, &p, &len);
  // p points into buf and the digits have no terminator, so they are copied by length while buf
  // still exists.
  return new GString(p, len);
}

GString *GString::format(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  GString *s = new GString();
  s->appendfv(fmt, args);
  va_end(args);
  return s;
}

GString *GString::formatv(const char *fmt, va_list argList) {
  GString *s = new GString();
  s->appendfv(fmt, argList);
  return s;
}

GString *GString::appendf(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  appendfv(fmt, args);
  va_end(args);
  return this;
}

// A directive reads {INDEX:[-][0][WIDTH][.PRECISION]TYPE}; for example "{0:04d}" with 42 appends
// "0042". A malformed directive ends the formatting there and keeps the text appended so far.
GString *GString::appendfv(const char *fmt, va_list argList) {
  va_list args;
  // Reading from a copy leaves the caller's list where it was. The local va_list can also bind to
  // readArg's reference on platforms where the type is an array.
  va_copy(args, argList);
  int argsSize = 8, nArgs = 0;
  FormatArg *stored = static_cast<FormatArg *>(gmallocn(argsSize, sizeof(FormatArg)));
  char buf[65];
  const char *p0 = fmt;
  while (*p0) {
    if (*p0 == '{') {
      ++p0;
      if (*p0 == '{') {
        ++p0;
        append('{');
        continue;
      }
      if (*p0 < '0' || *p0 > '9') break;
      int idx = readNumber(p0);
      if (*p0 != ':') break;
      ++p0;
      bool reverseAlign = false;
      if (*p0 == '-') {
        reverseAlign = true;
        ++p0;
      }
      // Only peeked at: the zero is then read as part of the width, so 04 still means 4.
      bool zeroFill = *p0 == '0';
      int width = readNumber(p0);
      if (width < 0) width = 0;
      int prec = 0;
      if (*p0 == '.') {
        ++p0;
        prec = readNumber(p0);
        if (prec < 0) prec = 0;
      }
      const FormatType *type = nullptr;
      size_t typeLen = 0;
      for (const FormatType &t : formatTypes) {
        size_t n = strlen(t.name);
        if (!strncmp(p0, t.name, n)) {
          type = &t;
          typeLen = n;
          break;
        }
      }
      // The closing brace must follow at once, so a longer word that merely begins with a type
      // name is refused.
      if (!type || p0[typeLen] != '}') break;
      p0 += typeLen + 1;

      // Arguments can be fetched only in order, since stepping past one requires its type. An
      // index may repeat an earlier one or be the next new one; 1 before 0 stops here.
      if (idx < 0 || idx > nArgs) break;
      if (idx == nArgs) {
        if (nArgs == argsSize) {
          argsSize *= 2;
          stored = static_cast<FormatArg *>(greallocn(stored, argsSize, sizeof(FormatArg)));
        }
        stored[nArgs++] = readArg(type->kind, args);
      }
      const FormatArg &arg = stored[idx];

      const char *str = "";
      int len = 0;
      bool number = true;
      switch (type->kind) {
      case argInt:
      case argLong:
      case argLongLong: formatInt(argAsSigned(arg), buf, sizeof(buf), zeroFill, width, type->base, &str, &len); break;
      case argUInt:
      case argULong:
      case argULongLong:
        formatUInt(argAsUnsigned(arg), buf, sizeof(buf), zeroFill, width, type->base, &str, &len);
        break;
      case argDouble: formatDouble(argAsDouble(arg), buf, sizeof(buf), prec, type->name[0] == 'g', &str, &len); break;
      case argChar:
        buf[0] = static_cast<char>(argAsSigned(arg));
        str = buf;
        len = 1;
        number = false;
        break;
      case argString:
        str = static_cast<const char *>(argAsPointer(arg));
        if (!str) str = "";
        len = static_cast<int>(strlen(str));
        number = false;
        break;
      case argGString: {
        const GString *g = static_cast<const GString *>(argAsPointer(arg));
        str = g ? g->getCString() : "";
        len = g ? g->getLength() : 0;
        number = false;
        break;
      }
      case argWidth: {
        long long w = argAsSigned(arg);
        // The argument replaces the width while len stays 0, so the padding below writes that many
        // spaces; zero or less writes none.
        width = w > 0 && w <= INT_MAX ? static_cast<int>(w) : 0;
        break;
      }
      }
      // Numbers align right and text left, and the minus flips either: 42 under {0:-5d} gives "42"
      // and three spaces.
      bool rightAlign = number != reverseAlign;
      int pad = width > len ? width - len : 0;
      if (rightAlign) {
        for (int i = 0; i < pad; ++i) append(' ');
      }
      append(str, len);
      if (!rightAlign) {
        for (int i = 0; i < pad; ++i) append(' ');
      }
    } else if (*p0 == '}') {
      // A doubled closing brace and a lone one both give a single brace.
      ++p0;
      if (*p0 == '}') ++p0;
      append('}');
    } else {
      const char *p1 = p0;
      while (*p1 && *p1 != '{' && *p1 != '}') ++p1;
      append(p0, static_cast<int>(p1 - p0));
      p0 = p1;
    }
  }
  gfree(stored);
  va_end(args);
  return this;
}

// Fills buf from its end backwards and returns a pointer into it. The 65 bytes used by the callers
// fit the longest number, 64 binary digits and a minus.
void GString::formatInt(long long x, char *buf, int bufSize, bool zeroFill, int width, int base, const char **p,
                        int *len) {
  bool neg = x < 0;
  // Negating in unsigned arithmetic gives the right magnitude even for the lowest long long, whose
  // positive counterpart does not fit the type.
  unsigned long long mag = neg ? 0ULL - static_cast<unsigned long long>(x) : static_cast<unsigned long long>(x);
  static const char digits[] = "0123456789abcdef";
  int i = bufSize;
  if (mag == 0) {
    buf[--i] = '0';
  } else {
    while (i > 0 && mag) {
      buf[--i] = digits[mag % static_cast<unsigned>(base)];
      mag /= static_cast<unsigned>(base);
    }
  }
  if (zeroFill) {
    // One place is held back for the sign, in the width and in buf: -5 at width 4 becomes 005 here
    // and -005 below.
    for (int j = bufSize - i; i > (neg ? 1 : 0) && j < width - (neg ? 1 : 0); ++j) {
      buf[--i] = '0';
    }
  }
  if (neg && i > 0) {
    buf[--i] = '-';
  }
  *p = buf + i;
  *len = bufSize - i;
}

void GString::formatUInt(unsigned long long x, char *buf, int bufSize, bool zeroFill, int width, int base,
                         const char **p, int *len) {
  static const char digits[] = "0123456789abcdef";
  int i = bufSize;
  if (x == 0) {
    buf[--i] = '0';
  } else {
    while (i > 0 && x) {
      buf[--i] = digits[x % static_cast<unsigned>(base)];
      x /= static_cast<unsigned>(base);
    }
  }
  if (zeroFill) {
    for (int j = bufSize - i; i > 0 && j < width; ++j) {
      buf[--i] = '0';
    }
  }
  *p = buf + i;
  *len = bufSize - i;
}

// Rounds once, into the scaled whole number v, then takes digits off its right end. For 3.14159 at
// precision 2, v is 314: 4 and 1 are written, then the point, then 3. With trim, trailing fraction
// zeros are dropped, so 2.5 at precision 2 stays 2.5.
void GString::formatDouble(double x, char *buf, int bufSize, int prec, bool trim, const char **p, int *len) {
  // NaN and values next to zero become 0, and infinities drop to the finite limits, so the digit
  // loops start from a finite x.
  if (std::isnan(x) || std::fabs(x) <= 1.175e-38) {
    x = 0;
  } else if (x > 3.403e38) {
    x = 3.403e38;
  } else if (x < -3.403e38) {
    x = -3.403e38;
  }
  bool neg = x < 0;
  double v = std::floor(std::fabs(x) * std::pow(10.0, prec) + 0.5);
  int i = bufSize;
  bool started = !trim;
  // Fraction digits, right to left; the buffer keeps the last characters.
  for (int j = 0; j < prec && i > 0; ++j) {
    // The added half keeps the inexact factor 0.1 from pulling a multiple of ten below its true
    // tenth.
    double q = std::floor((v + 0.5) * 0.1);
    int d = lastDigit(v, q);
    if (started || d != 0) {
      buf[--i] = static_cast<char>('0' + d);
      started = true;
    }
    v = q;
  }
  // With trim, the point is written only if a fraction digit was.
  if (i > 0 && (!trim || i < bufSize)) {
    buf[--i] = '.';
  }
  if (i > 0) {
    // Runs at least once, so a whole part of zero still prints as 0.
    do {
      double q = std::floor((v + 0.5) * 0.1);
      int d = lastDigit(v, q);
      buf[--i] = static_cast<char>('0' + d);
      v = q;
    } while (i > 0 && v > 0);
  }
  if (neg && i > 0) {
    buf[--i] = '-';
  }
  *p = buf + i;
  *len = bufSize - i;
}

// The buffer keeps its size, so it can be larger than bufferSize(0) until a later resize replaces
// it.
GString *GString::clear() {
  s[length = 0] = '\0';
  return this;
}

GString *GString::append(char c) { return append(&c, 1); }

GString *GString::append(GString *str) { return append(str->s, str->length); }

GString *GString::append(const char *str) { return append(str, static_cast<int>(strlen(str))); }

GString *GString::append(const char *str, int lengthA) {
  if (lengthA <= 0) return this;
  // Subtracting from the limit keeps the test itself from overflowing.
  if (lengthA > INT_MAX - maxStep - length) {
    gMemError("Bogus memory allocation size");
  }
  // str may point into this string's own buffer.
  if (str >= s && str < s + length + 1) {
    // resize may free the buffer that str points into, so the bytes are set aside first. The
    // repeated call then reads from a separate buffer.
    GString tmp(str, lengthA);
    return append(tmp.s, lengthA);
  }
  resize(length + lengthA);
  memcpy(s + length, str, static_cast<size_t>(lengthA));
  length += lengthA;
  s[length] = '\0';
  return this;
}

GString *GString::insert(int i, char c) { return insert(i, &c, 1); }

GString *GString::insert(int i, GString *str) { return insert(i, str->s, str->length); }

GString *GString::insert(int i, const char *str) { return insert(i, str, static_cast<int>(strlen(str))); }

GString *GString::insert(int i, const char *str, int lengthA) {
  if (lengthA <= 0) return this;
  // Positions out of range are moved to the nearer end.
  if (i < 0) i = 0;
  if (i > length) i = length;
  if (lengthA > INT_MAX - maxStep - length) {
    gMemError("Bogus memory allocation size");
  }
  if (str >= s && str < s + length + 1) {
    GString tmp(str, lengthA);
    return insert(i, tmp.s, lengthA);
  }
  resize(length + lengthA);
  // length is still the old one here. The tail's old and new places can overlap, hence memmove,
  // and it must move before the gap is filled.
  memmove(s + i + lengthA, s + i, static_cast<size_t>(length - i));
  memcpy(s + i, str, static_cast<size_t>(lengthA));
  length += lengthA;
  s[length] = '\0';
  return this;
}

GString *GString::del(int i, int n) {
  if (i < 0 || n <= 0 || i >= length) return this;
  if (n > length - i) n = length - i;
  // The tail has to close up before resize, which carries over only the first length - n bytes
  // when it changes buffers.
  memmove(s + i, s + i + n, static_cast<size_t>(length - i - n));
  resize(length - n);
  length -= n;
  s[length] = '\0';
  return this;
}

GString *GString::upperCase() {
  for (int i = 0; i < length; ++i) {
    // The cast is needed because the case functions are undefined for negative values other than
    // EOF. Which letters they know depends on the locale.
    if (islower(static_cast<unsigned char>(s[i]))) {
      s[i] = static_cast<char>(toupper(static_cast<unsigned char>(s[i])));
    }
  }
  return this;
}

GString *GString::lowerCase() {
  for (int i = 0; i < length; ++i) {
    if (isupper(static_cast<unsigned char>(s[i]))) {
      s[i] = static_cast<char>(tolower(static_cast<unsigned char>(s[i])));
    }
  }
  return this;
}

// Bytes compare as signed, so those from 0x80 up sort before ASCII. If one string begins the
// other, the shorter comes first; null bytes count like others.
int GString::cmp(GString *str) const {
  int n = length < str->length ? length : str->length;
  for (int i = 0; i < n; ++i) {
    int d = static_cast<signed char>(s[i]) - static_cast<signed char>(str->s[i]);
    if (d) return d;
  }
  return length - str->length;
}

int GString::cmpN(GString *str, int n) const {
  int m = length < str->length ? length : str->length;
  int i = 0;
  for (; i < m && i < n; ++i) {
    int d = static_cast<signed char>(s[i]) - static_cast<signed char>(str->s[i]);
    if (d) return d;
  }
  // The first n bytes agree. Otherwise a string ended early and length decides: "abc" and "ab" are
  // equal for n = 2 but not for n = 3.
  if (i == n) return 0;
  return length - str->length;
}

// sA ends at its terminator but this string at length, so text that matches sA and goes on with a
// null byte is the greater.
int GString::cmp(const char *sA) const {
  int i = 0;
  for (; i < length && sA[i]; ++i) {
    int d = static_cast<signed char>(s[i]) - static_cast<signed char>(sA[i]);
    if (d) return d;
  }
  if (i < length) return 1;
  if (sA[i]) return -1;
  return 0;
}

int GString::cmpN(const char *sA, int n) const {
  int i = 0;
  for (; i < length && sA[i] && i < n; ++i) {
    int d = static_cast<signed char>(s[i]) - static_cast<signed char>(sA[i]);
    if (d) return d;
  }
  if (i == n) return 0;
  if (i < length) return 1;
  if (sA[i]) return -1;
  return 0;
}

// The mask is needed where char is signed, since the byte 0xfe would read as -2 there.
bool GString::isUCS2() const { return length >= 2 && (s[0] & 0xff) == 0xfe && (s[1] & 0xff) == 0xff; }

bool GString::isUCS2LE() const { return length >= 2 && (s[0] & 0xff) == 0xff && (s[1] & 0xff) == 0xfe; }

bool GString::isUTF8() const {
  return length >= 3 && (s[0] & 0xff) == 0xef && (s[1] & 0xff) == 0xbb && (s[2] & 0xff) == 0xbf;
}
