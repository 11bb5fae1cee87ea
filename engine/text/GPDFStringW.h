// Read-only character view of a PDF text string (UTF-16 units or bytes).
#pragma once

class GString;

class GPDFStringW {
public:
  // str is not owned and must outlive the view.
  explicit GPDFStringW(GString *str);

  int getLength() const;
  // UTF-16 unit or signed byte i; 0 outside the string.
  int getChar(int i) const;
  int cmp(GPDFStringW *other) const;
  int cmp(GString *other) const;
  // First index where every character of key matches; -1 when none or key is empty.
  int find(GPDFStringW *key) const;
  int find(GString *key) const;

  int mark; // 0xFEFF big-endian UTF-16, 0xFFFE little-endian, 0 bytes
  GString *str;
};
