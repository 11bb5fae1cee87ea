/*
 * Turns a page number into its label and a label back into a page number, for one numbering range.
 * Both directions meet in one value, the page's number within the range's count: getPageLabel
 * computes it from the page and writes it after the prefix in the range's style, while getPageNum
 * strips the prefix, parses the rest and undoes the same arithmetic. A change to one formula
 * therefore needs the matching change in the other. The Roman helpers share one table, and a range
 * does not change once constructed.
 */
#include "pdf/doc/PageLabel.h"

#include <climits>
#include <cstring>
#include <string>

#include "pdf/core/Object.h"
#include "text/WideString.h"
#include "util/GString.h"

namespace {

struct RomanRow {
  int value;
  const char *upper;
  const char *lower;
};

// Must stay in descending order with the subtractive pairs as rows of their own, since both
// conversions take the first row that fits: 1994 becomes M, CM, XC, IV.
const RomanRow ROMAN_VALUE_TABLE[] = {{1000, "M", "m"}, {900, "CM", "cm"}, {500, "D", "d"}, {400, "CD", "cd"},
                                      {100, "C", "c"},  {90, "XC", "xc"},  {50, "L", "l"},  {40, "XL", "xl"},
                                      {10, "X", "x"},   {9, "IX", "ix"},   {5, "V", "v"},   {4, "IV", "iv"},
                                      {1, "I", "i"}};

// Longest Roman numeral a label may carry.
constexpr int maxRomanLabel = 9;

} // namespace

void Int2Roman(int value, GString *out, int upper) {
  if (value < 1 || value > 3999) {
    out->appendf("{0:d}", value);
    return;
  }
  for (const RomanRow &row : ROMAN_VALUE_TABLE) {
    while (value >= row.value) {
      out->append(upper ? row.upper : row.lower);
      value -= row.value;
    }
  }
}

int Roman2Int(const char *text, int upper) {
  long long total = 0;
  const char *p = text;
  while (*p) {
    const RomanRow *match = nullptr;
    for (const RomanRow &row : ROMAN_VALUE_TABLE) {
      const char *tok = upper ? row.upper : row.lower;
      if (!strncmp(p, tok, strlen(tok))) {
        match = &row;
        break;
      }
    }
    if (!match) return -1;
    total += match->value;
    if (total > INT_MAX) return -1;
    p += strlen(upper ? match->upper : match->lower);
  }
  return static_cast<int>(total);
}

PageLabel::PageLabel(int startA, Object *dict) : start(startA), style(pageLabelNone), first(1) {
  Object s, p;
  if (dict->dictLookup("S", &s)->isName()) {
    static const char *const names[] = {"D", "R", "r", "A", "a"};
    for (int i = 0; i < 5; ++i) {
      // The order of names follows PageLabelStyle shifted by one: "r" at index 2 gives 3,
      // pageLabelLowerRoman. Other names leave pageLabelNone.
      if (s.isName(names[i])) style = i + 1;
    }
  }
  if (dict->dictLookup("P", &p)->isString()) {
    // The first call only measures; the extra element holds the terminator that getPrefixLength
    // subtracts.
    int n = PDFStrToWStr(p.getString(), nullptr, 0);
    prefix.assign(static_cast<size_t>(n) + 1, 0);
    PDFStrToWStr(p.getString(), prefix.data(), n + 1);
    prefix[static_cast<size_t>(n)] = 0;
  }
  first = dict->lookupInt("St", first);
}

int PageLabel::getPageLabel(int n, wchar_t *buf, int size) const {
  // Wide arithmetic: a huge /St must not overflow.
  long long v = static_cast<long long>(n) - 1 - start + first;
  std::string digits;
  long long letterCount = 0;
  char letter = 0;
  switch (style) {
  case pageLabelDecimal: digits = std::to_string(v); break;
  case pageLabelUpperRoman:
  case pageLabelLowerRoman:
    if (v >= 1 && v <= 3999) {
      GString r;
      Int2Roman(static_cast<int>(v), &r, style == pageLabelUpperRoman);
      digits = r.getCString();
    } else {
      digits = std::to_string(v);
    }
    break;
  case pageLabelUpperLetters:
  case pageLabelLowerLetters:
    if (v >= 1) {
      letter = static_cast<char>((style == pageLabelUpperLetters ? 'A' : 'a') + (v - 1) % 26);
      // Letters repeat after 26: 28 gives B, (28 + 25) / 26 = 2 times, so BB. Below 1 letter stays
      // 0 and the label is the prefix alone.
      letterCount = (v + 25) / 26;
    }
    break;
  default: break;
  }
  long long numLen = letter ? letterCount : static_cast<long long>(digits.size());
  long long total = getPrefixLength() + numLen;
  if (total > INT_MAX) total = INT_MAX;
  if (!buf || size <= 0) return static_cast<int>(total);

  int m = static_cast<int>(total < size ? total : size);
  int pre = getPrefixLength() < m ? getPrefixLength() : m;
  for (int i = 0; i < pre; ++i) buf[i] = prefix[static_cast<size_t>(i)];
  for (int i = pre; i < m; ++i) buf[i] = letter ? letter : static_cast<wchar_t>(digits[static_cast<size_t>(i - pre)]);
  // A label that fills buf exactly, or is cut to fit, gets no terminator, so callers must use the
  // returned count.
  if (total < size) buf[m] = 0;
  return m;
}

int PageLabel::getPageNum(const wchar_t *label) const {
  int pre = getPrefixLength();
  if (pre > 0) {
    // Without a number the label must equal the prefix in full; otherwise only its start is
    // compared and the rest is parsed below.
    if (style == pageLabelNone) {
      if (my_wcscmp(label, prefix.data())) return -1;
    } else if (my_wcsncmp(label, prefix.data(), static_cast<unsigned long>(pre)) || my_wcslen(label) < pre) {
      return -1;
    }
    label += pre;
  }
  long long v = 0;
  switch (style) {
  case pageLabelNone: v = 1; break;
  case pageLabelDecimal:
    for (const wchar_t *p = label; *p; ++p) {
      if (*p < L'0' || *p > L'9') return -1;
      v = v * 10 + (*p - L'0');
      // Checked at every digit, so v never grows far enough to overflow.
      if (v > INT_MAX) return -1;
    }
    break;
  case pageLabelUpperRoman:
  case pageLabelLowerRoman: {
    const char *allowed = style == pageLabelUpperRoman ? "CDILMVX" : "cdilmvx";
    char text[maxRomanLabel + 1];
    int len = 0;
    for (const wchar_t *p = label; *p; ++p) {
      // The length test keeps a place in text for the terminator, and the 0x7f test keeps a wide
      // character from being narrowed into an allowed letter.
      if (len >= maxRomanLabel || *p > 0x7f || !strchr(allowed, static_cast<char>(*p))) return -1;
      text[len++] = static_cast<char>(*p);
    }
    text[len] = 0;
    v = Roman2Int(text, style == pageLabelUpperRoman);
    if (v < 0) return -1;
    break;
  }
  case pageLabelUpperLetters:
  case pageLabelLowerLetters: {
    wchar_t a = style == pageLabelUpperLetters ? L'A' : L'a';
    if (!label[0] || label[1] || label[0] < a || label[0] > a + 25) return -1;
    v = label[0] - a + 1;
    break;
  }
  default: return -1;
  }
  // Inverse of getPageLabel: 1 + 4 - 1 + 1 is page 5 again. No last page is stored, so the answer
  // can lie beyond the range.
  long long page = v + start - first + 1;
  return page < INT_MIN || page > INT_MAX ? -1 : static_cast<int>(page);
}
