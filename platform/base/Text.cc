/*
 * Text is held as UTF-8 bytes and converted here to UTF-16, normalised or folded forms, percent,
 * Base64 and hex codes, and digests. Callers give positions in UTF-16 units; utf8Offset() and
 * utf16Offset() translate them for the substring and search functions. isValidUtf8() guards the
 * loops that step through characters with GLib, which needs well-formed input. Invalid text has no
 * single outcome: depending on the function it gives nothing, zero, an empty string or the input
 * unchanged.
 */
#include "platform/base/Text.h"

#include <cstring>
#include <iterator>

#include <glib.h>

namespace plat::text {

namespace {

// Owns a string allocated by GLib and frees it with g_free; str() copies, so the result outlives
// it. A null pointer reads as empty text.
struct GFreeString {
  char *p;
  ~GFreeString() { g_free(p); }
  std::string str() const { return p ? std::string(p) : std::string(); }
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

} // namespace

// GLib counts a NUL byte within the given length as invalid, so text with an embedded NUL fails
// here and in the functions that check first.
bool isValidUtf8(std::string_view s) { return g_utf8_validate_len(s.data(), s.size(), nullptr); }

std::optional<std::u16string> toUtf16(std::string_view utf8) {
  if (!isValidUtf8(utf8)) return std::nullopt;
  std::u16string out;
  out.reserve(utf8.size());
  const char *p = utf8.data(), *end = p + utf8.size();
  while (p < end) {
    gunichar c = g_utf8_get_char(p);
    p = g_utf8_next_char(p);
    // Code points above 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose top
    // bits 0x3D and low ten bits 0x200 give D83D DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::optional<std::string> fromUtf16(std::u16string_view u) {
  std::string out;
  out.reserve(u.size());
  for (std::size_t i = 0; i < u.size(); ++i) {
    gunichar c = u[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A high surrogate needs a low one right after it; an unpaired half of either kind fails the
      // whole conversion, as UTF-8 cannot carry it.
      if (i + 1 >= u.size() || u[i + 1] < 0xDC00 || u[i + 1] > 0xDFFF) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
    char buf[6];
    out.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(c, buf)));
  }
  return out;
}

std::size_t utf16Length(std::string_view utf8) {
  if (!isValidUtf8(utf8)) return 0;
  std::size_t n = 0;
  for (unsigned char c : utf8) {
    // Continuation bytes (10xxxxxx) add nothing. A lead byte of 0xF0 or more starts a four-byte
    // character, which takes two UTF-16 units; other characters take one.
    if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}

std::size_t utf8Offset(std::string_view utf8, std::size_t utf16Pos) {
  std::size_t units = 0;
  // The loop includes i == size so that the end of the text is a valid position. In "a😀b" position
  // 3 is byte 5, while position 2 falls inside the pair and gives notFound.
  for (std::size_t i = 0; i <= utf8.size(); ++i) {
    if (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
    if (units == utf16Pos) return i;
    if (units > utf16Pos || i == utf8.size()) break;
    units += static_cast<unsigned char>(utf8[i]) >= 0xF0 ? 2 : 1;
  }
  return notFound;
}

// An offset inside a character counts that character in full, and one past the end gives the
// length of the text.
std::size_t utf16Offset(std::string_view utf8, std::size_t byteOffset) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < byteOffset && i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

// The range is half open, [start, end). Either end outside the text or inside a surrogate pair
// gives nothing, not a shortened result.
std::optional<std::string> substringUtf16(std::string_view utf8, std::size_t start, std::size_t end) {
  if (start > end || !isValidUtf8(utf8)) return std::nullopt;
  std::size_t a = utf8Offset(utf8, start), b = utf8Offset(utf8, end);
  if (a == notFound || b == notFound) return std::nullopt;
  return std::string(utf8.substr(a, b - a));
}

std::size_t indexOf(std::string_view haystack, std::string_view needle, std::size_t fromUtf16) {
  std::size_t from = utf8Offset(haystack, fromUtf16);
  if (from == notFound) return notFound;
  // The search compares bytes, so case and composition must agree. An empty needle is found at the
  // starting position.
  std::size_t at = haystack.find(needle, from);
  return at == std::string_view::npos ? notFound : utf16Offset(haystack, at);
}

// g_utf8_normalize returns null for invalid UTF-8, so such input comes back empty, unlike in
// caseFold() and toLower(), which return it as it was.
std::string nfd(std::string_view s) {
  GFreeString r{g_utf8_normalize(s.data(), static_cast<gssize>(s.size()), G_NORMALIZE_NFD)};
  return r.str();
}

std::string nfc(std::string_view s) {
  GFreeString r{g_utf8_normalize(s.data(), static_cast<gssize>(s.size()), G_NORMALIZE_NFC)};
  return r.str();
}

std::string caseFold(std::string_view s) {
  if (!isValidUtf8(s)) return std::string(s);
  GFreeString r{g_utf8_casefold(s.data(), static_cast<gssize>(s.size()))};
  return r.str();
}

std::string toLower(std::string_view s) {
  if (!isValidUtf8(s)) return std::string(s);
  GFreeString r{g_utf8_strdown(s.data(), static_cast<gssize>(s.size()))};
  return r.str();
}

std::string asciiLower(std::string s) {
  for (char &c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // Folded after composing, so "é" typed either way compares equal.
  return caseFold(nfc(a)) == caseFold(nfc(b));
}

// Orders digit runs by value and other bytes by their unsigned value. Leading zeros are skipped,
// so "a07" and "a7" return 0: equal here does not mean identical.
int compareNumeric(std::string_view a, std::string_view b) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      std::size_t si = i, sj = j;
      while (si < a.size() && a[si] == '0') ++si;
      while (sj < b.size() && b[sj] == '0') ++sj;
      std::size_t ei = si, ej = sj;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      // Without leading zeros the longer run is the larger number, so "10" beats "9" by length 2
      // to 1. Nothing is parsed, hence no run is too long to compare.
      if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
      int c = a.substr(si, ei - si).compare(b.substr(sj, ej - sj));
      if (c) return c < 0 ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

std::string percentEncode(std::string_view s, std::string_view keep) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    // ASCII only: the locale's own letters are bytes of a multi-byte name.
    bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // NUL is escaped even if keep contains it. Other bytes outside keep are escaped one by one, so
    // "é" becomes %C3%A9.
    if (alnum || (c && keep.find(static_cast<char>(c)) != std::string_view::npos)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> percentDecode(std::string_view s) {
  std::optional<std::string> out = percentDecodeBytes(s);
  // Checked after decoding, because one character may be spread over several escapes. "%00" is
  // refused too, as NUL fails the check.
  if (!out || !isValidUtf8(*out)) return std::nullopt;
  return out;
}

std::optional<std::string> percentDecodeBytes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // Both digits must be present: "%4" fails, while "%41" gives "A". A plus sign is not turned
    // into a space.
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hexDigit(s[i + 1]), lo = hexDigit(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

std::string base64Encode(std::string_view bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts to unsigned keep bytes of 0x80 and up from being sign-extended over their
    // neighbours in the 24-bit group.
    std::uint32_t v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  // One or two bytes remain, zero-filled to a group: "M" is 0x4D0000, giving digits 19 and 16, so
  // "TQ==".
  if (i < bytes.size()) {
    std::uint32_t v = std::uint8_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= std::uint8_t(bytes[i + 1]) << 8;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t acc = 0;
  int bits = 0, pad = 0;
  std::size_t symbols = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') continue;
    if (c == '=') {
      ++pad;
      ++symbols;
      continue;
    }
    int d = base64Digit(c);
    if (d < 0 || pad > 0) return std::nullopt; // no data after padding
    // Old bits may shift out of the top of acc: fewer than eight are still unread at this point,
    // and they sit at the bottom.
    acc = (acc << 6) | static_cast<std::uint32_t>(d);
    bits += 6;
    ++symbols;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Padding is required and counts as symbols, so "TQ" is refused where "TQ==" decodes to "M".
  // "TR==" fails the check below, since its four leftover bits are 0001.
  if (symbols % 4 != 0 || pad > 2) return std::nullopt;
  // Leftover bits must be the zero padding of the last group.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

std::array<std::uint8_t, 32> sha256(std::string_view bytes) {
  std::array<std::uint8_t, 32> digest{};
  GChecksum *c = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(c, reinterpret_cast<const guchar *>(bytes.data()), static_cast<gssize>(bytes.size()));
  // In and out: GLib needs the buffer's size here and replaces it with the number of bytes
  // written.
  gsize len = digest.size();
  g_checksum_get_digest(c, digest.data(), &len);
  g_checksum_free(c);
  return digest;
}

std::string hexLower(const std::uint8_t *bytes, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
  return out;
}

std::string sha256Hex(std::string_view bytes) {
  std::array<std::uint8_t, 32> d = sha256(bytes);
  return hexLower(d.data(), d.size());
}

std::string uuid() {
  GFreeString r{g_uuid_string_random()};
  std::string s = r.str();
  for (char &c : s) c = static_cast<char>(g_ascii_toupper(c));
  return s;
}

namespace {

// Extended_Pictographic, as ranges in code point order.
struct PictographicRange {
  char32_t first, last;
};
// Both ends are inclusive. The binary search relies on rows that ascend and do not overlap, so a
// new range must go in at its place.
constexpr PictographicRange pictographicRanges[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x231A, 0x231B},   {0x2328, 0x2328},
    {0x2388, 0x2388},   {0x23CF, 0x23CF},   {0x23E9, 0x23F3},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},
    {0x25AA, 0x25AB},   {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FE},   {0x2600, 0x2605},
    {0x2607, 0x2612},   {0x2614, 0x2685},   {0x2690, 0x2705},   {0x2708, 0x2712},   {0x2714, 0x2714},
    {0x2716, 0x2716},   {0x271D, 0x271D},   {0x2721, 0x2721},   {0x2728, 0x2728},   {0x2733, 0x2734},
    {0x2744, 0x2744},   {0x2747, 0x2747},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2763, 0x2767},   {0x2795, 0x2797},   {0x27A1, 0x27A1},   {0x27B0, 0x27B0},
    {0x27BF, 0x27BF},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},
    {0x2B55, 0x2B55},   {0x3030, 0x3030},   {0x303D, 0x303D},   {0x3297, 0x3297},   {0x3299, 0x3299},
    {0x1F000, 0x1F0FF}, {0x1F10D, 0x1F10F}, {0x1F12F, 0x1F12F}, {0x1F16C, 0x1F171}, {0x1F17E, 0x1F17F},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F1AD, 0x1F1E5}, {0x1F201, 0x1F20F}, {0x1F21A, 0x1F21A},
    {0x1F22F, 0x1F22F}, {0x1F232, 0x1F23A}, {0x1F23C, 0x1F23F}, {0x1F249, 0x1F3FA}, {0x1F400, 0x1F53D},
    {0x1F546, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F774, 0x1F77F}, {0x1F7D5, 0x1F7FF}, {0x1F80C, 0x1F80F},
    {0x1F848, 0x1F84F}, {0x1F85A, 0x1F85F}, {0x1F888, 0x1F88F}, {0x1F8AE, 0x1F8FF}, {0x1F90C, 0x1F93A},
    {0x1F93C, 0x1F945}, {0x1F947, 0x1FAFF}, {0x1FC00, 0x1FFFD},
};

} // namespace

bool isExtendedPictographic(char32_t c) {
  // The candidates are the rows in [lo, hi). A code point in a gap, such as 0x2606 between 0x2605
  // and 0x2607, narrows this to nothing and returns false.
  std::size_t lo = 0, hi = std::size(pictographicRanges);
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (c < pictographicRanges[mid].first) hi = mid;
    else if (c > pictographicRanges[mid].last) lo = mid + 1;
    else return true;
  }
  return false;
}

// One such character anywhere is enough, and that includes plain signs like © (0x00A9), not just
// colourful emoji. Empty or invalid text gives false.
bool containsExtendedPictographic(std::string_view utf8) {
  if (!isValidUtf8(utf8)) return false;
  const char *p = utf8.data();
  const char *end = p + utf8.size();
  while (p < end) {
    if (isExtendedPictographic(static_cast<char32_t>(g_utf8_get_char(p)))) return true;
    p = g_utf8_next_char(p);
  }
  return false;
}

} // namespace plat::text
