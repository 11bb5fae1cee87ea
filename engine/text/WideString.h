// Wide strings (4-byte signed characters ending with 0) and their conversions
// to and from PDF text strings and UTF-8.
//
// Characters above U+FFFF are kept whole: UTF-16 surrogate pairs in PDF text
// strings become one wide character and are written back as a pair, and UTF-8
// uses four-byte sequences for them. An unpaired surrogate is kept as it is in
// wide strings and becomes U+FFFD where it cannot be represented (UTF-8, maps).
#pragma once

class GString;

// UTF-16 surrogates: a high half followed by a low half is one character.
inline bool isHighSurrogate(unsigned int c) { return c >= 0xd800 && c <= 0xdbff; }
inline bool isLowSurrogate(unsigned int c) { return c >= 0xdc00 && c <= 0xdfff; }
inline unsigned int combineSurrogates(unsigned int high, unsigned int low) {
  return 0x10000 + ((high - 0xd800) << 10) + (low - 0xdc00);
}

int my_wcslen(const wchar_t *s);
// Copies k = min(n, dstSize) characters without stopping at a 0, then a 0 when k < dstSize.
wchar_t *my_wcsncpy(wchar_t *dst, unsigned long dstSize, const wchar_t *src, unsigned long n);
wchar_t *my_wcsupr(wchar_t *s);
wchar_t *my_wcsstr(const wchar_t *s, const wchar_t *sub);
wchar_t *my_wcschr(const wchar_t *s, wchar_t c);
int my_wcsncmp(const wchar_t *a, const wchar_t *b, unsigned long n);
int my_wcscmp(const wchar_t *a, const wchar_t *b);
int my_wtoi(const wchar_t *s);
double my_wtof(const wchar_t *s);
// Optional "-" and hexadecimal digits; returns the place after the digits.
const wchar_t *my_wscanx(const wchar_t *s, int *value);

// New PDF text string: PDFDocEncoding when every character has a code (or
// encName is "PDFDOC"), else UTF-16BE with the FE FF mark.
GString *WStrToPDFStr(const wchar_t *text, const char *encName = nullptr);
// Decodes into buf (at most bufSize characters, then 0 when room is left) and
// returns the number of characters of the whole string; buf NULL only counts.
int PDFStrToWStr(const GString *str, wchar_t *buf, int bufSize);
// New wide string (array delete); this form deletes str.
wchar_t *PDFStrToWStr(GString *str);
wchar_t *PDFStrToWStr(const GString *str);

int UTF8StrToWStr(const char *utf8, wchar_t *buf, int bufSize);
wchar_t *UTF8StrToWStr(const char *utf8);
GString *WStrToUTF8Str(const wchar_t *text);
GString *StrToUTF8(const char *s);
GString *PDFStrToUTF8Str(const GString *str);
int CompareUTF8Str(const char *a, const char *b);

GString *GetCurrentTimeString();
int ComparePDFStr(const wchar_t *text, const GString *pdfStr);
// Two PDF strings in the order ComparePDFStr reads them: a list sorted by it
// can be searched by halving with ComparePDFStr. -1, 0 or 1.
int ComparePDFStrs(const GString *a, const GString *b);
int FindPDFStr(const GString *pdfStr, const wchar_t *text);

namespace wstring_detail {
typedef int (*MapFunc)(void *map, unsigned int u, char *buf, int bufSize);
GString *mapPDFText(MapFunc fn, void *map, const GString *pdfStr, int escape, GString *out);
GString *mapWideText(MapFunc fn, void *map, const wchar_t *text, int n, int escape, GString *out);
} // namespace wstring_detail

// Appends the decoded PDF text string through map (anything with
// mapUnicode(unsigned, char*, int), such as a UnicodeMap), XML-escaped when
// escape is set; out NULL makes a new string. Returns out.
template <class Map> GString *MapGString(Map *map, GString *pdfStr, int escape, GString *out) {
  return wstring_detail::mapPDFText(
      [](void *m, unsigned int u, char *buf, int size) { return static_cast<Map *>(m)->mapUnicode(u, buf, size); }, map,
      pdfStr, escape, out);
}

template <class Map> GString *MapUnicodeString(Map *map, const wchar_t *text, int n, int escape, GString *out) {
  return wstring_detail::mapWideText(
      [](void *m, unsigned int u, char *buf, int size) { return static_cast<Map *>(m)->mapUnicode(u, buf, size); }, map,
      text, n, escape, out);
}
