#include "Lib/Model/Util/LMStringUtil.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/base/DateFormatter.h"
#include "platform/base/FileManager.h"
#include "platform/base/Regex.h"

namespace lm {

namespace {

constexpr char32_t replacement = 0xfffd;
constexpr const char *datePattern = "yyyy-MM-dd HH:mm:ss.SSS";

bool isSurrogate(char32_t c) { return c >= 0xd800 && c <= 0xdfff; }
bool isHigh(char32_t c) { return c >= 0xd800 && c <= 0xdbff; }
bool isLow(char32_t c) { return c >= 0xdc00 && c <= 0xdfff; }

// Code points with surrogates written in three bytes kept as their values;
// any other bad sequence is U+FFFD, one for its longest valid start.
std::u32string decodeRaw(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int need = 0;
    // The bounds of the second byte only. Raising lo after E0 and F0 refuses overlong forms, and
    // lowering hi after F4 stops at U+10FFFF. ED gets no bound of its own, so surrogates in three
    // bytes reach joinSurrogates.
    unsigned char lo = 0x80, hi = 0xbf;
    char32_t c = 0;
    if (b >= 0xc2 && b <= 0xdf) {
      need = 1, c = b & 0x1f;
    } else if (b >= 0xe0 && b <= 0xef) {
      need = 2, c = b & 0x0f;
      if (b == 0xe0) lo = 0xa0;
    } else if (b >= 0xf0 && b <= 0xf4) {
      need = 3, c = b & 0x07;
      if (b == 0xf0) lo = 0x90;
      if (b == 0xf4) hi = 0x8f;
    } else {
      // A stray continuation byte, C0, C1 or anything from F5 up cannot start a sequence, so just
      // this byte is given up.
      out.push_back(replacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int got = 0;
    for (; got < need && j < s.size(); ++got, ++j) {
      const unsigned char t = static_cast<unsigned char>(s[j]);
      const unsigned char tlo = got == 0 ? lo : 0x80, thi = got == 0 ? hi : 0xbf;
      if (t < tlo || t > thi) break;
      // Six bits are added per byte: E2 82 AC grows from 0x2 to 0x82 to 0x20AC.
      c = (c << 6) | (t & 0x3f);
    }
    if (got < need) {
      out.push_back(replacement);
      // Resumes at the byte that did not fit, as it may start a character itself: E2 82 41 gives
      // one U+FFFD and then "A".
      i = j;
      continue;
    }
    out.push_back(c);
    i = j;
  }
  return out;
}

// Pairs of surrogates joined, lone ones replaced.
std::u32string joinSurrogates(const std::u32string &raw) {
  std::u32string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char32_t c = raw[i];
    if (!isSurrogate(c)) {
      out.push_back(c);
    } else if (isHigh(c) && i + 1 < raw.size() && isLow(raw[i + 1])) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      out.push_back(0x10000 + ((c - 0xd800) << 10) + (raw[i + 1] - 0xdc00));
      ++i;
    } else {
      out.push_back(replacement);
    }
  }
  return out;
}

std::u32string fromUnits(std::u16string_view units) {
  // Each unit is widened on its own, so surrogate halves are still separate when joinSurrogates
  // sees them.
  std::u32string raw(units.begin(), units.end());
  return joinSurrogates(raw);
}

std::string fromCodePoints(const std::u32string &cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t c : cps) appendUtf8(out, c);
  return out;
}

bool isHexDigit(char16_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Valid only for characters that passed isHexDigit. Setting bit 0x20 folds capitals to small
// letters, so "B" and "b" both give 11.
int hexValue(char16_t c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// White space and line breaks as the platform's character set has them.
bool isWhiteOrNewline(char32_t c) {
  if (c == ' ' || (c >= 0x09 && c <= 0x0d) || c == 0x85 || c == 0xa0 || c == 0x1680) return true;
  if (c >= 0x2000 && c <= 0x200a) return true;
  return c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// The index of the first byte that is no ASCII white space, or the size when there is none.
std::size_t skipSpaces(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= 0x09 && s[i] <= 0x0d))) ++i;
  return i;
}

} // namespace

std::string validUtf8(std::string_view bytes) {
  // Well-formed text is copied unchanged; only broken bytes pay for the round trip through code
  // points.
  if (plat::text::isValidUtf8(bytes)) return std::string(bytes);
  return fromCodePoints(joinSurrogates(decodeRaw(bytes)));
}

std::u32string codePoints(std::string_view utf8) { return joinSurrogates(decodeRaw(utf8)); }

std::u16string utf16(std::string_view utf8) {
  std::u16string out;
  // Enough for the whole result: a UTF-16 unit comes from at least one byte, and a pair from four
  // or more.
  out.reserve(utf8.size());
  for (char32_t c : codePoints(utf8)) {
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      // The reverse of the joining above: 0x1F600 leaves 0xF600, whose upper ten bits give D83D
      // and lower ten DE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xd800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xdc00 + (c & 0x3ff)));
    }
  }
  return out;
}

std::string utf8(std::u16string_view units) { return fromCodePoints(fromUnits(units)); }

void appendUtf8(std::string &out, char32_t c) {
  // Done before the length is chosen, so no branch below can write a sequence that is not valid
  // UTF-8.
  if (isSurrogate(c) || c > 0x10ffff) c = replacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
}

std::string docID(std::string_view pathOrURL) {
  // A path with a NUL names no file: it is only text.
  if (!pathOrURL.empty() && pathOrURL.find('\0') == std::string_view::npos) {
    const std::string path(pathOrURL);
    if (plat::FileManager::exists(path)) {
      // An existing file is known by its file number in decimal. When its attributes cannot be
      // read it falls through to the hash, as a missing path and an empty text do.
      if (std::optional<plat::FileAttributes> attributes = plat::FileManager::attributes(path))
        return std::to_string(attributes->fileNumber);
    }
  }
  // The whole text: two addresses that share a long prefix must not share
  // caches or notification names.
  return plat::text::sha256Hex(validUtf8(pathOrURL));
}

bool equals(std::string_view a, std::string_view b) { return a == b; }

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return plat::text::equalsIgnoringCase(validUtf8(a), validUtf8(b));
}

// A match anywhere in the text is enough here; testEqualsPattern is the one that asks for the
// whole text.
bool testEquals(std::string_view text, const std::string &pattern) { return testIncludePattern(text, pattern); }

bool startsWith(std::string_view text, std::string_view prefix) {
  // An empty prefix answers false, unlike the usual convention; endsWith treats an empty suffix
  // the same way. Both compare the bytes as given, without repair.
  return !prefix.empty() && text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return !suffix.empty() && text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::size_t indexOf(std::string_view text, std::string_view sub) {
  if (sub.empty()) return notFound;
  // Searched as UTF-16 so that the answer fits substring and charAt: a "b" after one character
  // above U+FFFF is found at 2, though its byte offset is 4.
  const std::u16string t = utf16(text), s = utf16(sub);
  const std::size_t at = t.find(s);
  return at == std::u16string::npos ? notFound : at;
}

std::size_t lastIndex_Of(std::string_view text, std::string_view sub) {
  if (sub.empty()) return notFound;
  const std::u16string t = utf16(text), s = utf16(sub);
  // The start of the last occurrence, in the same units as indexOf: "ab" in "abcab" gives 3.
  const std::size_t at = t.rfind(s);
  return at == std::u16string::npos ? notFound : at;
}

std::string substring(std::string_view text, std::int32_t start, std::int32_t end) {
  const std::u16string units = utf16(text);
  // The end is exclusive, so "hello" from 1 to 3 gives "el". A range reaching outside the text
  // answers the empty text, not a shortened piece.
  if (start < 0 || end < start || static_cast<std::size_t>(end) > units.size()) return {};
  return utf8(std::u16string_view(units).substr(start, end - start));
}

std::string substring(std::string_view text, std::int32_t start) {
  const std::u16string units = utf16(text);
  // A start equal to the length is allowed and leaves nothing to take.
  if (start < 0 || static_cast<std::size_t>(start) > units.size()) return {};
  return utf8(std::u16string_view(units).substr(start));
}

std::string charAt(std::string_view text, std::int32_t index) {
  const std::u16string units = utf16(text);
  if (index < 0 || static_cast<std::size_t>(index) >= units.size()) return {};
  // A character above U+FFFF fills two indices, and either one alone is a lone half, which comes
  // back as U+FFFD.
  return utf8(std::u16string_view(units).substr(index, 1));
}

std::string replace(std::string_view text, std::string_view target, std::string_view replacementText) {
  const std::string t = validUtf8(text);
  // An empty target would be found without moving pos forward, and the loop below would not end.
  if (target.empty()) return t;
  const std::string from = validUtf8(target);
  std::string out;
  std::size_t pos = 0;
  // The search goes on behind each match in the source, so inserted text is not searched again:
  // "aaa" with "aa" replaced by "b" gives "ba".
  for (std::size_t at; (at = t.find(from, pos)) != std::string::npos; pos = at + from.size()) {
    out.append(t, pos, at - pos);
    out.append(replacementText);
  }
  out.append(t, pos);
  return out;
}

std::string replaceAll(std::string_view text, const std::string &pattern, std::string_view replacementTemplate) {
  const std::string t = validUtf8(text);
  std::optional<plat::Regex> regex = plat::Regex::create(pattern);
  // A pattern that does not compile replaces nothing.
  if (!regex) return t;
  return regex->replaceAll(t, replacementTemplate);
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
  const std::string t = validUtf8(text);
  // Returned whole, because an empty separator would keep the loop below at the same position.
  if (separator.empty()) return {t};
  const std::string sep = validUtf8(separator);
  std::vector<std::string> pieces;
  std::size_t pos = 0;
  for (std::size_t at; (at = t.find(sep, pos)) != std::string::npos; pos = at + sep.size())
    pieces.push_back(t.substr(pos, at - pos));
  // The rest is a piece even when empty: "a,b," split at "," gives "a", "b" and "", and an empty
  // text gives one empty piece.
  pieces.push_back(t.substr(pos));
  return pieces;
}

std::string trim(std::string_view text) {
  const std::u32string cps = codePoints(text);
  // The kept part is [b, e). Working on code points lets wide spaces such as U+3000 go too, and a
  // text of nothing but white space ends with b equal to e.
  std::size_t b = 0, e = cps.size();
  while (b < e && isWhiteOrNewline(cps[b])) ++b;
  while (e > b && isWhiteOrNewline(cps[e - 1])) --e;
  return fromCodePoints(cps.substr(b, e - b));
}

std::string toLowerCase(std::string_view text) { return plat::text::toLower(validUtf8(text)); }

bool isEmpty(std::string_view text) { return text.empty(); }
bool isAssigned(std::string_view text) { return !text.empty(); }

std::int32_t parseInt(std::string_view text) {
  std::size_t i = skipSpaces(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // INT_MAX + 1 itself may pass, since with a minus sign it is exactly INT_MIN. Stopping beyond
    // it keeps long digit runs from overflowing value.
    if (value > static_cast<long long>(INT_MAX) + 1) break; // saturated either way
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<std::int32_t>(value);
}

double parseDouble(std::string_view text) {
  std::size_t i = skipSpaces(text);
  bool negative = false;
  // The sign is taken off here and put back at the end, because std::from_chars does not accept a
  // leading plus.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Only a plain decimal number: no "inf", "nan" or hexadecimal forms.
  const std::size_t start = i;
  // digits counts both sides of the point, so ".5" and "5." are numbers but "." is not; intDigits
  // serves the range check below.
  std::size_t digits = 0, intDigits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits, ++intDigits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return 0;
  std::size_t end = i;
  long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    bool expNegative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) expNegative = text[j++] == '-';
    // An "e" without a digit after it is not part of the number: "3e+" reads as 3.
    if (j < text.size() && text[j] >= '0' && text[j] <= '9') {
      // This copy only estimates the magnitude, so it can be capped against overflow;
      // std::from_chars reads the exponent's digits itself.
      for (; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j)
        exponent = std::min(exponent * 10 + (text[j] - '0'), 100000L);
      if (expNegative) exponent = -exponent;
      end = j;
    }
  }
  double value = 0;
  const std::from_chars_result r = std::from_chars(text.data() + start, text.data() + end, value);
  // The same error code covers both directions and leaves value unset, so the estimated magnitude
  // decides: 1e400 gives 1 + 400, above zero, and 1e-400 gives 1 - 400, below it.
  if (r.ec == std::errc::result_out_of_range) {
    // Too large becomes infinite, too small zero.
    value = static_cast<long>(intDigits) + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (r.ec != std::errc()) {
    value = 0;
  }
  return negative ? -value : value;
}

bool parseBool(std::string_view text) {
  std::size_t i = skipSpaces(text);
  while (i < text.size() && (text[i] == '+' || text[i] == '-' || text[i] == '0')) ++i;
  if (i >= text.size()) return false;
  const char c = text[i];
  // The first character after any signs and zeros decides alone: "007" and "yes" are true, "000"
  // and "on" false.
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::uint32_t hexToInt(std::string_view text) {
  std::size_t i = skipSpaces(text);
  // The prefix is skipped only when a hex digit follows; otherwise "0x" reads as its leading 0.
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && i + 2 < text.size() &&
      isHexDigit(static_cast<unsigned char>(text[i + 2])))
    i += 2;
  std::uint64_t value = 0;
  for (; i < text.size() && isHexDigit(static_cast<unsigned char>(text[i])); ++i) {
    value = (value << 4) | static_cast<unsigned>(hexValue(static_cast<unsigned char>(text[i])));
    // Checked after every digit, so value fits 32 bits before each shift and the 64-bit sum cannot
    // overflow. Longer numbers saturate.
    if (value > UINT32_MAX) return UINT32_MAX;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<plat::Date> date(std::string_view text) {
  std::optional<plat::DateFormatter> formatter = plat::DateFormatter::create(datePattern);
  if (!formatter) return std::nullopt;
  return formatter->parse(validUtf8(text));
}

std::string toString(plat::Date date) {
  // Writes with the pattern that date reads; the empty text means that no formatter could be made.
  std::optional<plat::DateFormatter> formatter = plat::DateFormatter::create(datePattern);
  return formatter ? formatter->format(date) : std::string();
}

std::string toString(double number) {
  // These spellings do not survive a round trip: parseDouble answers 0 for "nan", "inf" and
  // "-inf".
  if (std::isnan(number)) return "nan";
  if (std::isinf(number)) return number > 0 ? "inf" : "-inf";
  char buf[64];
  // Without a precision this writes the shortest form that reads back as the same double, such as
  // "0.1", which fits the buffer with room to spare.
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, number);
  return std::string(buf, r.ptr);
}

std::string valueOf(std::int64_t unit) {
  // Only the low 16 bits count, so 65 and 65601 both give "A"; a lone surrogate half becomes
  // U+FFFD.
  const char16_t u = static_cast<char16_t>(static_cast<std::uint64_t>(unit) & 0xffff);
  return utf8(std::u16string_view(&u, 1));
}

std::string toHexString(std::int64_t value) {
  char buf[16];
  // Negative values show as their low 32 bits: -1 gives "ffffffff".
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint32_t>(value), 16);
  return std::string(buf, r.ptr);
}

std::string numberDecimalDec(std::string_view number, std::int64_t decimals) {
  std::u16string t = utf16(number);
  const std::size_t point = t.find(u'.');
  if (point == std::u16string::npos) {
    if (decimals <= 0) return utf8(t);
    // A count beyond any sane number of decimals pads no further.
    const std::size_t pad = static_cast<std::size_t>(std::min<std::int64_t>(decimals, 4096));
    return utf8(t) + "." + std::string(pad, '0');
  }
  // With no decimals wanted the point goes as well: "3.7" gives "3".
  if (decimals <= 0) return utf8(t.substr(0, point));
  // The length up to the last wanted decimal. Extra digits are cut, not rounded: "1.999" with 2
  // has want = 4 and gives "1.99", while "2.5" with 3 is padded to "2.500".
  const std::size_t want = point + 1 + static_cast<std::size_t>(std::min<std::int64_t>(decimals, 4096));
  if (t.size() < want) {
    t.append(want - t.size(), u'0');
  } else {
    t.resize(want);
  }
  return utf8(t);
}

std::string numberSeparateSeparate(std::string_view number, std::string_view separator) {
  std::u16string t = utf16(number);
  const bool negative = !t.empty() && t[0] == u'-';
  // The sign must not count as a digit, or "-123" would be grouped as "-,123".
  if (negative) t.erase(0, 1);
  const std::size_t point = t.find(u'.');
  const std::u16string whole = point == std::u16string::npos ? t : t.substr(0, point);
  const std::u16string fraction = point == std::u16string::npos ? std::u16string() : t.substr(point);
  const std::u16string sep = utf16(separator);
  std::u16string grouped;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    grouped.push_back(whole[i]);
    const std::size_t left = whole.size() - 1 - i; // digits still to come
    // A separator goes in where a multiple of three digits remains, but not after the last one:
    // "1234567" with "," breaks at left = 6 and left = 3 into "1,234,567".
    if (left > 0 && left % 3 == 0) grouped += sep;
  }
  return (negative ? "-" : "") + utf8(grouped) + utf8(fraction);
}

std::string encode(std::string_view text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (char16_t u : utf16(text)) {
    if (u == u' ') {
      out.push_back(' ');
      continue;
    }
    const char esc[6] = {'\\',          'u', digits[(u >> 12) & 15], digits[(u >> 8) & 15], digits[(u >> 4) & 15],
                         digits[u & 15]};
    out.append(esc, 6);
  }
  return out;
}

std::string decode(std::string_view text) {
  const std::u16string t = utf16(text);
  std::u16string out;
  std::size_t pos = 0;
  while (pos < t.size()) {
    const std::size_t at = t.find(u"\\u", pos);
    // An escape takes six units. With none left, or one cut short by the end, the remaining text
    // is appended as it stands after the loop.
    if (at == std::u16string::npos || at + 6 > t.size()) break;
    out.append(t, pos, at - pos);
    bool hex = true;
    for (std::size_t k = at + 2; k < at + 6; ++k) hex = hex && isHexDigit(t[k]);
    if (!hex) {
      // Not an escape: keep it as written and look further on.
      out.append(t, at, 2);
      pos = at + 2;
      continue;
    }
    char16_t unit = 0;
    for (std::size_t k = at + 2; k < at + 6; ++k) unit = static_cast<char16_t>((unit << 4) | hexValue(t[k]));
    out.push_back(unit);
    pos = at + 6;
  }
  out.append(t, pos);
  // Halves from two neighbouring escapes lie side by side in out, and this conversion joins them
  // into one character.
  return utf8(out);
}

void insertString(std::string &text, std::int32_t index, std::string_view insert) {
  std::u16string units = utf16(text);
  // An index equal to the length appends; one outside the text leaves it untouched.
  if (index < 0 || static_cast<std::size_t>(index) > units.size()) return;
  units.insert(static_cast<std::size_t>(index), utf16(insert));
  text = utf8(units);
}

void append(std::string &text, std::string_view more) { text += validUtf8(more); }

bool testEqualsPattern(std::string_view text, const std::string &pattern) {
  plat::RegexOptions options;
  // Case is ignored here, whereas testIncludePattern passes no options.
  options.caseInsensitive = true;
  std::optional<plat::Regex> regex = plat::Regex::create(pattern, options);
  if (!regex) return false;
  const std::string t = validUtf8(text);
  std::optional<plat::RegexMatch> match = regex->firstMatch(t);
  // The match range counts UTF-16 units, so it is held against the text's UTF-16 length and not
  // its byte count.
  return match && match->range.location == 0 && match->range.length == plat::text::utf16Length(t);
}

bool testIncludePattern(std::string_view text, const std::string &pattern) {
  std::optional<plat::Regex> regex = plat::Regex::create(pattern);
  return regex && regex->contains(validUtf8(text));
}

std::optional<std::string> findFirstPattern(std::string_view text, const std::string &pattern) {
  std::optional<plat::Regex> regex = plat::Regex::create(pattern);
  if (!regex) return std::nullopt;
  const std::string t = validUtf8(text);
  std::optional<plat::RegexMatch> match = regex->firstMatch(t);
  if (!match) return std::nullopt;
  // The answer drops the first and last unit of the match, typically its delimiters, so a match of
  // fewer than two units has nothing inside.
  if (match->range.length < 2) return std::string();
  const std::u16string units = utf16(t);
  // For "[12]" matched at location 3 with length 4, this takes two units from 4 on, "12". The text
  // is widened first because the range counts UTF-16 units.
  return utf8(std::u16string_view(units).substr(match->range.location + 1, match->range.length - 2));
}

} // namespace lm
