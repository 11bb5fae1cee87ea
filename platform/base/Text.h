// Text helpers over UTF-8 strings. Positions and lengths that callers count
// the platform's way are in UTF-16 code units (a character outside the Basic
// Multilingual Plane counts 2); conversions refuse invalid UTF-8. Digests,
// Base64 and identifiers follow their published definitions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat::text {

inline constexpr std::size_t notFound = static_cast<std::size_t>(-1);

bool isValidUtf8(std::string_view s);
std::optional<std::u16string> toUtf16(std::string_view utf8);
// Unpaired surrogates give nothing.
std::optional<std::string> fromUtf16(std::u16string_view utf16);
// Length in UTF-16 units (0 for invalid UTF-8).
std::size_t utf16Length(std::string_view utf8);
// The byte offset of a UTF-16 position, notFound when it is past the end or
// inside a surrogate pair.
std::size_t utf8Offset(std::string_view utf8, std::size_t utf16Pos);
// The UTF-16 position of a byte offset (which must start a character).
std::size_t utf16Offset(std::string_view utf8, std::size_t byteOffset);
// Units [start, end) as UTF-8; nothing when a bound is out of range or splits a pair.
std::optional<std::string> substringUtf16(std::string_view utf8, std::size_t start, std::size_t end);
// UTF-16 position of the first occurrence at or after from, notFound when absent.
std::size_t indexOf(std::string_view haystack, std::string_view needle, std::size_t fromUtf16 = 0);

// Unicode normalisation (canonical decomposition and composition).
std::string nfd(std::string_view s);
std::string nfc(std::string_view s);
// Full case folding: for comparisons that ignore case.
std::string caseFold(std::string_view s);
std::string toLower(std::string_view s);
// A to Z become a to z, every other byte stays: for names, extensions and
// protocol words, which compare without case in ASCII only.
std::string asciiLower(std::string s);
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// Unicode's Extended_Pictographic property: the emoji and the pictographs
// that may become emoji.
bool isExtendedPictographic(char32_t c);
// Some character of the UTF-8 text is (invalid UTF-8: false).
bool containsExtendedPictographic(std::string_view utf8);
// Like strcmp, but runs of ASCII digits compare by value ("file9" < "file10").
int compareNumeric(std::string_view a, std::string_view b);

// Every byte but the ASCII letters and digits and those of keep as "%" and
// two upper-case hexadecimal digits ("a b" -> "a%20b").
std::string percentEncode(std::string_view s, std::string_view keep);
// "%41" -> "A". Nothing for a "%" not followed by two hex digits or a result
// that is not UTF-8.
std::optional<std::string> percentDecode(std::string_view s);
// The same for the bytes of a file name, which need not be UTF-8.
std::optional<std::string> percentDecodeBytes(std::string_view s);

std::string base64Encode(std::string_view bytes);
// Standard alphabet with padding; white space is skipped, anything else refused.
std::optional<std::string> base64Decode(std::string_view text);

std::array<std::uint8_t, 32> sha256(std::string_view bytes);
// 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);
std::string hexLower(const std::uint8_t *bytes, std::size_t n);

// A random (version 4) UUID as 36 upper-case characters.
std::string uuid();

} // namespace plat::text
