// Hex helpers for the primitive tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Converts between hex text and bytes: reading takes two digits per byte and skips other
// characters, while writing gives lowercase digits without gaps.
inline std::vector<uint8_t> fromHex(const std::string &hex) {
  std::vector<uint8_t> out;
  // -1 means that no digit is waiting; an unpaired last digit yields no byte.
  int high = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue; // spaces group the digits
    if (high < 0) {
      high = v;
    } else {
      out.push_back(uint8_t(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

inline std::string toHex(const uint8_t *p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

inline std::string toHex(const std::vector<uint8_t> &v) { return toHex(v.data(), v.size()); }

// The pointer is valid only while s lives unchanged.
inline const unsigned char *bytes(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }
