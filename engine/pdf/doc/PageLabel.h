// Page labels: one numbering range of the catalog's /PageLabels number
// tree (a first page, a style, a prefix and a first number), and Roman
// numerals both ways.
#pragma once

#include <vector>

class GString;
class Object;

enum PageLabelStyle {
  pageLabelNone = 0,
  pageLabelDecimal = 1,
  pageLabelUpperRoman = 2,
  pageLabelLowerRoman = 3,
  pageLabelUpperLetters = 4,
  pageLabelLowerLetters = 5
};

class PageLabel {
public:
  // start: the 0-based index of the range's first page; dict: the fetched
  // label dictionary.
  PageLabel(int startA, Object *dict);
  PageLabel(const PageLabel &) = delete;
  PageLabel &operator=(const PageLabel &) = delete;

  int getStart() const { return start; }
  int getStyle() const { return style; }
  // Zero-terminated; nullptr without /P.
  const wchar_t *getPrefix() const { return prefix.empty() ? nullptr : prefix.data(); }
  int getPrefixLength() const { return prefix.empty() ? 0 : static_cast<int>(prefix.size()) - 1; }
  int getFirst() const { return first; }

  // Writes the label of page n (1-based) into buf: at most size characters,
  // then a 0 when the label is shorter than size. Returns the characters
  // written, or the whole label's length without a buffer.
  int getPageLabel(int n, wchar_t *buf, int size) const;
  // The page number this range gives the label, or -1.
  int getPageNum(const wchar_t *label) const;

private:
  int start;
  int style;
  std::vector<wchar_t> prefix;
  int first;
};

// Appends the Roman numeral of value (decimal below 1 or above 3999).
void Int2Roman(int value, GString *out, int upper);
// The value of a Roman numeral (non-canonical ones too); -1 when the text
// is none, 0 for an empty text.
int Roman2Int(const char *text, int upper);
