// Heap byte string of the engine: may hold NULs, always NUL-terminated, and
// formats messages with the {index:type} placeholder language.
#pragma once

#include <cstdarg>
#include <cstdio>

class GString {
public:
  enum UnicodeEncoding { ucs2BE = 0, ucs2LE = 1, utf8 = 2 };

  GString();
  GString(const char *sA);
  GString(const char *sA, int lengthA);
  GString(GString *str, int idx, int lengthA);
  GString(GString *str);
  GString(GString *str1, GString *str2);
  GString(const wchar_t *ws, UnicodeEncoding enc);
  ~GString();

  GString(const GString &) = delete;
  GString &operator=(const GString &) = delete;

  GString *copy() { return new GString(this); }
  static GString *fromInt(int x);

  static GString *format(const char *fmt, ...);
  static GString *formatv(const char *fmt, va_list argList);
  GString *appendf(const char *fmt, ...);
  GString *appendfv(const char *fmt, va_list argList);

  int getLength() const { return length; }
  char *getCString() { return s; }
  const char *getCString() const { return s; }
  char getChar(int i) const { return s[i]; }
  void setChar(int i, char c) { s[i] = c; }

  GString *clear();
  GString *append(char c);
  GString *append(GString *str);
  GString *append(const char *str);
  GString *append(const char *str, int lengthA);
  GString *insert(int i, char c);
  GString *insert(int i, GString *str);
  GString *insert(int i, const char *str);
  GString *insert(int i, const char *str, int lengthA);
  GString *del(int i, int n = 1);

  GString *upperCase();
  GString *lowerCase();

  int cmp(GString *str) const;
  int cmpN(GString *str, int n) const;
  int cmp(const char *sA) const;
  int cmpN(const char *sA, int n) const;

  bool isUCS2() const;
  bool isUCS2LE() const;
  bool isUTF8() const;

  // Buffer size the string uses for a given length (capacity rule).
  static int bufferSize(int len);

  // Text of an integer built backwards in buf (65 bytes); *p receives the
  // start and *len the length.
  static void formatInt(long long x, char *buf, int bufSize, bool zeroFill, int width, int base, const char **p,
                        int *len);
  static void formatUInt(unsigned long long x, char *buf, int bufSize, bool zeroFill, int width, int base,
                         const char **p, int *len);
  static void formatDouble(double x, char *buf, int bufSize, int prec, bool trim, const char **p, int *len);

private:
  void resize(int newLength);

  int length;
  char *s;
};
