/*
 * Converts bytes to Base64 or hexadecimal text and back, each result in a fresh buffer owned by
 * the caller. The encoders end their text with a zero byte, while the decoders report the length
 * through outLen. The Base64 decoder passes over foreign characters, whereas the hexadecimal one
 * rejects them.
 */
#include "crypto/Codec.h"

#include <cstdint>
#include <cstring>

#include "util/CharClass.h"
#include "util/XMem.h"

namespace {

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kHex[] = "0123456789ABCDEF";

int base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

} // namespace

char *Base64Encode(const unsigned char *data, int len, int lineBreaks) {
  if (len < 0 || !data) len = 0;
  // The 10 spare bytes cover rounding, padding and the terminator: one input byte needs 5 and gets
  // 11.
  uint64_t size = uint64_t(len) * 4 / 3 + 10;
  // 57 input bytes fill one line of 76 characters, each followed by two bytes of line end.
  if (lineBreaks) size += uint64_t(len / 57) * 2;
  char *out = static_cast<char *>(xcalloc(uint32_t(size > UINT32_MAX ? UINT32_MAX : size), 1));
  char *p = out;
  int lineChars = 0;
  for (int i = 0; i < len; i += 3) {
    const int n = len - i < 3 ? len - i : 3;
    // Bytes missing from the last group count as zero here; n then puts "=" in place of their
    // characters.
    const uint32_t v = uint32_t(data[i]) << 16 | (n > 1 ? uint32_t(data[i + 1]) << 8 : 0) | (n > 2 ? data[i + 2] : 0);
    *p++ = kBase64[(v >> 18) & 63];
    *p++ = kBase64[(v >> 12) & 63];
    *p++ = n > 1 ? kBase64[(v >> 6) & 63] : '=';
    *p++ = n > 2 ? kBase64[v & 63] : '=';
    lineChars += 4;
    // A text that ends exactly on a full line also gets its line break.
    if (lineBreaks && lineChars == 76) {
      *p++ = '\r';
      *p++ = '\n';
      lineChars = 0;
    }
  }
  *p = '\0';
  return out;
}

unsigned char *Base64Decode(const char *text, int *outLen, int *err) {
  const size_t textLen = text ? strlen(text) : 0;
  const uint64_t size = uint64_t(textLen / 4) * 3 + 3;
  if (size > uint64_t(INT32_MAX)) {
    // *err is written only on failure, so the caller has to set it beforehand.
    if (err) *err = -3;
    if (outLen) *outLen = 0;
    return nullptr;
  }
  unsigned char *out = static_cast<unsigned char *>(xcalloc(uint32_t(size), 1));
  if (!out) {
    if (err) *err = -3;
    if (outLen) *outLen = 0;
    return nullptr;
  }
  size_t n = 0;
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < textLen && n < size; ++i) {
    const int v = base64Value((unsigned char)text[i]);
    if (v < 0) continue;
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    // For "TW" the values 19 and 22 make acc 1238 with 12 bits; the top 8 give 77 and the low 4
    // wait for the next character. Fewer than 8 bits left at the end are dropped.
    if (bits >= 8) {
      bits -= 8;
      out[n++] = (unsigned char)(acc >> bits);
      acc &= (1u << bits) - 1;
    }
  }
  if (outLen) *outLen = int(n);
  return out;
}

char *Data2Hex(const unsigned char *data, int len) {
  if (len < 0 || !data) len = 0;
  char *out = static_cast<char *>(xcalloc(uint32_t(len) * 2 + 1, 1));
  for (int i = 0; i < len; ++i) {
    out[2 * i] = kHex[data[i] >> 4];
    out[2 * i + 1] = kHex[data[i] & 15];
  }
  out[2 * len] = '\0';
  return out;
}

unsigned char *Hex2Data(const char *text, int *outLen) {
  int dummy;
  if (!outLen) outLen = &dummy;
  *outLen = 0;
  if (!text) return nullptr;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  while (isTextSpace(*p)) ++p;
  // The prefix is recognised only after leading white space has been skipped, so that space does
  // not count as digits.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  const size_t maxBytes = strlen(reinterpret_cast<const char *>(p)) / 2;
  if (maxBytes > size_t(INT32_MAX)) {
    *outLen = -1;
    return nullptr;
  }
  // A single digit gives maxBytes 0 and no buffer; none is needed, because a byte is stored only
  // with its second digit.
  unsigned char *out = maxBytes ? static_cast<unsigned char *>(xmalloc(uint32_t(maxBytes))) : nullptr;
  int n = 0;
  int high = -1; // pending high nibble
  for (; *p; ++p) {
    int v = hexValue(*p);
    if (v < 0) {
      if (!isTextSpace(*p)) {
        xfree(out);
        *outLen = -1;
        return nullptr;
      }
      // Thus "4 " decodes to 0x40, and a trailing line feed counts towards the digit total, which
      // must be even.
      v = 0; // white space stands for a zero digit
    }
    if (high < 0) {
      high = v;
    } else {
      out[n++] = (unsigned char)(high << 4 | v);
      high = -1;
    }
  }
  if (high >= 0) {
    xfree(out);
    *outLen = -2;
    return nullptr;
  }
  if (n == 0) {
    xfree(out);
    return nullptr;
  }
  *outLen = n;
  return static_cast<unsigned char *>(xrealloc(out, uint32_t(n)));
}
