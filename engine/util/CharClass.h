// Character classes of PDF syntax and of plain text, shared by the lexers,
// filters and parsers. c is a byte value or EOF (-1); everything outside
// 0..255 is in no class. One table load per test keeps the scanning loops
// as fast as their own tables were.
#pragma once

namespace charclass {

enum : unsigned char { regular = 0, white = 1, delimiter = 2 };

constexpr unsigned char classOf(int c) {
  switch (c) {
  case 0x00:
  case 0x09:
  case 0x0a:
  case 0x0c:
  case 0x0d:
  case 0x20: return white;
  case '%':
  case '(':
  case ')':
  case '/':
  case '<':
  case '>':
  case '[':
  case ']':
  case '{':
  case '}': return delimiter;
  default: return regular;
  }
}

struct Table {
  unsigned char cls[256];
  signed char hex[256];
  constexpr Table() : cls(), hex() {
    for (int i = 0; i < 256; ++i) {
      cls[i] = classOf(i);
      hex[i] = i >= '0' && i <= '9'   ? static_cast<signed char>(i - '0')
               : i >= 'A' && i <= 'F' ? static_cast<signed char>(i - 'A' + 10)
               : i >= 'a' && i <= 'f' ? static_cast<signed char>(i - 'a' + 10)
                                      : -1;
    }
  }
};

inline constexpr Table table;

} // namespace charclass

// PDF white space: NUL, tab, line feed, form feed, carriage return, space.
constexpr bool isPdfWhite(int c) { return c >= 0 && c < 256 && charclass::table.cls[c] == charclass::white; }

// The PDF delimiters ( ) < > [ ] { } / %.
constexpr bool isPdfDelimiter(int c) { return c >= 0 && c < 256 && charclass::table.cls[c] == charclass::delimiter; }

// Neither white space nor a delimiter: a byte of a name, number or keyword.
constexpr bool isPdfRegular(int c) { return c >= 0 && c < 256 && charclass::table.cls[c] == charclass::regular; }

// White space of text files (C's isspace in the C locale): space, tab, line
// feed, vertical tab, form feed, carriage return. Unlike PDF, no NUL.
constexpr bool isTextSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr bool isDigit(int c) { return c >= '0' && c <= '9'; }

// 0..15 for a hexadecimal digit of either case, else -1.
constexpr int hexValue(int c) { return c >= 0 && c < 256 ? charclass::table.hex[c] : -1; }
